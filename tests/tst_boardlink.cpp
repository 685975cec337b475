#include "dtmf/pollcycle.h"
#include "link/board.h"
#include "link/tblockserial.h"
#include "receiver/receiverio.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// The board's steps as every front end takes them, and the link's status when the board goes.
class TestBoardLink : public QObject
{
    Q_OBJECT

private slots:
    void boardStepsSendInOrder();
    void boardStepsSayWhatFailed();
    void keeperSaysDownUntilReopened();
    void unpluggedBoardEndsTheRun();
    void deviceThatIsNoTerminalIsNoSerialDevice();
};

// Connect and reset, drive a pin, read them back: what reaches the board, in order.
void TestBoardLink::boardStepsSendInOrder()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    QString error;
    QVERIFY2(board::connectAndReset(link, sim->slavePath(), &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(board::drivePin(link, 3, board::Drive::Set, &error));
    QCOMPARE(board::readPinLevel(link, 3), std::optional<char>(board::levelAfter(board::Drive::Set)));
    QVERIFY(board::drivePin(link, 0, board::Drive::Clear, &error));
    const board::PinLevels levels = board::readPinLevels(link);
    const board::PinLevels expected{'0', '0', '0', '1', '0', '0', '0', '0'};
    QCOMPARE(levels, expected);
    QCOMPARE(sim->commandTexts().mid(0, 5),
             (QList<QByteArray>{"gpio reset", "gpio set 3", "gpio read 3", "gpio clear 0", "gpio read 0"}));
    QCOMPARE(sim->commandTexts().size(), 4 + board::PinCount);
}

// The user's words for a link that did not open and a command the line did not take.
void TestBoardLink::boardStepsSayWhatFailed()
{
    TBlockSerial link;
    QString error;
    QVERIFY(!board::connectAndReset(link, MissingPort, &error));
    QCOMPARE(error, "Connection to " + MissingPort + " failed, error " + missingPortError());
    QVERIFY(!board::drivePin(link, 3, board::Drive::Clear, &error));
    QCOMPARE(error, QString("Sending CLEAR command to GPIO failed, error The port is not open"));

    auto sim = startBoard();
    QVERIFY(sim);
    QVERIFY(board::connect(link, sim->slavePath(), &error));
    QVERIFY(!board::connect(link, sim->slavePath(), &error));
    QCOMPARE(error, "Connection to " + sim->slavePath() + " failed, error Instance already in use");
    QCOMPARE(board::readPinLevel(link, 0), std::optional<char>('0'));
    // A plain connect leaves the pins as they are: no reset went out.
    QCOMPARE(sim->commandTexts(), QList<QByteArray>{"gpio read 0"});
}

namespace {

// Makes the link notice that its board went: a send and a receive find the device gone.
bool noticeGone(TBlockSerial &link)
{
    board::send(link, QByteArrayLiteral("gpio readall"));
    link.RecvPacket(1);
    return !link.Active();
}

} // namespace

// The status goes with the link, whether or not anyone logs what the keeper says.
void TestBoardLink::keeperSaysDownUntilReopened()
{
    QTemporaryDir dir;
    auto sim = startBoard();
    QVERIFY(sim);
    const QString port = sim->portFor(dir.filePath("board"));
    QVERIFY(sim->makeLink(port));
    TBlockSerial link;
    QString error;
    QVERIFY2(board::connect(link, port, &error), qPrintable(error));
    dtmf::TLinkKeeper keeper;
    auto now = std::chrono::steady_clock::now();
    QCOMPARE(keeper.keep(link, now), dtmf::LinkStatus::Up);

    sim->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(noticeGone(link), BoardTimeoutMs);
    QCOMPARE(keeper.keep(link, now), dtmf::LinkStatus::Down);
    QVERIFY(sim->replug(port));
    // Before its retry is due the keeper does not try, so the link is still down.
    QCOMPARE(keeper.keep(link, now), dtmf::LinkStatus::Down);
    now += dtmf::TLinkKeeper::RetryInterval;
    QCOMPARE(keeper.keep(link, now), dtmf::LinkStatus::Up);
    QVERIFY(link.Active());
}

// A receiver run polled as the monitor polls ends at the cycle that finds the link gone.
void TestBoardLink::unpluggedBoardEndsTheRun()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    QString error;
    QVERIFY2(board::connect(link, sim->slavePath(), &error), qPrintable(error));
    receiver::ReceiverIo io(link, QString(), 0, receiver::Sampling::Monitor);
    const receiver::RunIo run = io.io();
    QVERIFY2(run.pollOnce(&error), qPrintable(error));

    sim->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!run.pollOnce(&error), BoardTimeoutMs);
    QCOMPARE(error, dtmf::linkLostText(sim->slavePath()));
}

// A character device that opens but has no line settings: told apart by its error's kind.
void TestBoardLink::deviceThatIsNoTerminalIsNoSerialDevice()
{
#ifdef Q_OS_WIN
    QSKIP("Every Windows device here is opened as a serial port");
#else
    const QString device = QStringLiteral("/dev/null");
    TBlockSerial link;
    link.Connect(device);
    QVERIFY(!link.Active());
    QCOMPARE(link.LastError(), TBlockSerial::ErrNotSerial);
    QVERIFY2(link.LastErrorDesc().startsWith(device + " is not a serial device"), qPrintable(link.LastErrorDesc()));
#endif
}

QTEST_GUILESS_MAIN(TestBoardLink)
#include "tst_boardlink.moc"
