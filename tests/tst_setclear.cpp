/*
 * Presses the set/clear button of a TForm1 window connected to a test board and compares what
 * follows: dialogs answered, commands received, pin levels and log lines. init() opens window and
 * board, and cleanup() closes them, so the tests share no state. A test prepares the pins, the
 * cached states and the selected operation first, then clicks; the dialogs have been answered by
 * the time the click returns, so the results are compared straight after it.
 */
#include "app/tform1.h"
#include "app/tradiogroup.h"
#include "link/tblockserial.h"
#include "pins/tdrawgrid.h"
#include "tests/support/testsupport.h"

#include <QTest>

using namespace testsupport;

namespace {

constexpr int RunBackstopMs = 20000;
// An item's index is 7 minus its pin, so pin 3 is item 7 - 3 = 4. PortStates and the grid's
// circles use the same index.
constexpr int Pin3Item = 4;   // items run "7" .. "0"
constexpr quint8 Pin3 = 1 << 3;

// One full refresh, in the order the board receives it. Whole command lists are compared, so the
// order counts.
const QList<QByteArray> PinReads = {"gpio read 0", "gpio read 1", "gpio read 2", "gpio read 3",
                                    "gpio read 4", "gpio read 5", "gpio read 6", "gpio read 7"};

QList<QByteArray> setOrClearCommands(const Board &board)
{
    QList<QByteArray> found;
    for (const QByteArray &text : board.commandTexts())
        if (text.startsWith("gpio set") || text.startsWith("gpio clear"))
            found << text;
    return found;
}

} // namespace

class TestSetClear : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstGoWithoutOperation();
    void setOnLowPin3();
    void answeringNoSendsNothing();
    void setAndClearWhateverTheLevel_data();
    void setAndClearWhateverTheLevel();
    void flipDecidesFromCachedState_data();
    void flipDecidesFromCachedState();
    void flipOnUnknownPinAsksForOperation();
    void noPinSelectedEndsSilently();
    void noBoardShowsConnectionFailed();
    void shortStateReplyShowsQuestionMark();
    void goDuringMonitorEndsTheRun();

private:
    void choose(QRadioButton *operation, int item = Pin3Item);

    ConnectedWindow m_window;
    // Borrowed from m_window, like m_form; valid between init() and cleanup().
    Board *m_board = nullptr;
    TForm1 *m_form = nullptr;
};

void TestSetClear::init()
{
    QVERIFY(m_window.open());
    m_board = m_window.board.get();
    m_form = m_window.form.get();
}

// The borrowed pointers are dropped before close() destroys what they point to. The window check
// comes last, when a leftover window can only be a leak.
void TestSetClear::cleanup()
{
    m_board = nullptr;
    m_form = nullptr;
    m_window.close();
    QVERIFY(noWindowsLeft());
}

// A null operation leaves the radio buttons as they are; item -1 selects no pin.
void TestSetClear::choose(QRadioButton *operation, int item)
{
    m_form->GPIOGrp->SetItemIndex(item);
    if (operation)
        operation->setChecked(true);
}

void TestSetClear::firstGoWithoutOperation()
{
    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{"Select Set, Clear, or Flip operation"});
    QCOMPARE(m_form->logLines().last(), QString("Stopped by user"));
    QVERIFY(m_form->StopFlag);
    // The states are not yet known, so the first go reads the eight pins before it asks for an
    // operation.
    QCOMPARE(m_board->commandTexts(), PinReads);
    QCOMPARE(m_form->PortStates, (std::array<char, 8>{'0', '0', '0', '0', '0', '0', '0', '0'}));
}

void TestSetClear::setOnLowPin3()
{
    choose(m_form->SetRBtn);

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{"Port 3 is 0, proceed with SET?"});
    // A refresh, a new read of pin 3 for the question, the command, then another refresh: 8 + 1 +
    // 1 + 8 = 18 commands.
    const QList<QByteArray> expected = PinReads + QList<QByteArray>{"gpio read 3", "gpio set 3"} + PinReads;
    QCOMPARE(m_board->commandTexts(), expected);
    QCOMPARE(m_board->levels() & Pin3, Pin3);
    // The stop is logged before the command goes out. Only the last two lines are compared, as
    // opening the window may have logged others.
    QCOMPARE(m_form->logLines().mid(m_form->logLines().size() - 2),
             QStringList({"Stopped by user", "Sending SET command to GPIO"}));
    QCOMPARE(m_form->PortStates[Pin3Item], '1');
    QCOMPARE(m_form->DrawGrid1->circle(Pin3Item), std::optional<QColor>(QColor(Qt::red)));
    // Item 5 is pin 2, which is still low and so stays black.
    QCOMPARE(m_form->DrawGrid1->circle(Pin3Item + 1), std::optional<QColor>(QColor(Qt::black)));
}

void TestSetClear::answeringNoSendsNothing()
{
    m_window.answerer->setConfirmAnswer(QMessageBox::No);
    choose(m_form->ClearRBtn);
    const int linesBefore = int(m_form->logLines().size());

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{"Port 3 is 0, proceed with CLEAR?"});
    QVERIFY(setOrClearCommands(*m_board).isEmpty());
    // Saying No comes after the stop, so that line is logged, but no "Sending" line follows.
    QCOMPARE(m_form->logLines().mid(linesBefore), QStringList{"Stopped by user"});
}

void TestSetClear::setAndClearWhateverTheLevel_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("set on a high pin") << "Set" << true << "Port 3 is 1, proceed with SET?" << QByteArray("gpio set 3");
    QTest::newRow("clear on a high pin") << "Clear" << true << "Port 3 is 1, proceed with CLEAR?" << QByteArray("gpio clear 3");
    QTest::newRow("clear on a low pin") << "Clear" << false << "Port 3 is 0, proceed with CLEAR?" << QByteArray("gpio clear 3");
}

void TestSetClear::setAndClearWhateverTheLevel()
{
    QFETCH(QString, operation);
    QFETCH(bool, high);
    QFETCH(QString, question);
    QFETCH(QByteArray, command);
    m_board->setDriven(high ? Pin3 : 0);
    choose(operation == "Set" ? m_form->SetRBtn : m_form->ClearRBtn);

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{question});
    QCOMPARE(setOrClearCommands(*m_board), QList<QByteArray>{command});
    // The final level depends on the operation alone, not on the level the pin started with.
    QCOMPARE(bool(m_board->levels() & Pin3), operation == "Set");
    QCOMPARE(m_form->logLines().last(), QString("Sending %1 command to GPIO").arg(operation.toUpper()));
}

void TestSetClear::flipDecidesFromCachedState_data()
{
    QTest::addColumn<char>("cached");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("command");

    // The question quotes the level just read, while the operation comes from the cached
    // character: a cached '0' gives SET although the pin reads 1.
    QTest::newRow("cached low, really high") << '0' << true << "Port 3 is 1, proceed with SET?" << QByteArray("gpio set 3");
    QTest::newRow("cached high, really low") << '1' << false << "Port 3 is 0, proceed with CLEAR?" << QByteArray("gpio clear 3");
    QTest::newRow("cached high, high") << '1' << true << "Port 3 is 1, proceed with CLEAR?" << QByteArray("gpio clear 3");
}

void TestSetClear::flipDecidesFromCachedState()
{
    QFETCH(char, cached);
    QFETCH(bool, high);
    QFETCH(QString, question);
    QFETCH(QByteArray, command);
    m_board->setDriven(high ? Pin3 : 0);
    // Pin 7 read already, so no refresh comes before the decision; the other pins do not matter.
    m_form->PortStates = {'0', '?', '?', '?', cached, '?', '?', '?'};
    choose(m_form->FlipRBtn);

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{question});
    // Without the first refresh 1 + 1 + 8 = 10 commands remain.
    QCOMPARE(m_board->commandTexts(), QList<QByteArray>({"gpio read 3", command}) + PinReads);
}

void TestSetClear::flipOnUnknownPinAsksForOperation()
{
    // Item 0 is known, so no refresh replaces the '?' at item 4. Flip then has nothing to invert
    // and is treated as if no operation were chosen.
    m_form->PortStates = {'1', '0', '0', '0', '?', '0', '0', '0'};
    choose(m_form->FlipRBtn);

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{"Select Set, Clear, or Flip operation"});
    QVERIFY(m_board->commandTexts().isEmpty());
    QVERIFY(m_form->StopFlag);
    QCOMPARE(m_form->logLines().last(), QString("Stopped by user"));
}

void TestSetClear::noPinSelectedEndsSilently()
{
    choose(m_form->SetRBtn, -1);
    QCOMPARE(m_form->GPIOGrp->ItemIndex(), -1);
    const QStringList linesBefore = m_form->logLines();
    // Cleared beforehand, so that the last check shows the go returned before it stopped anything.
    m_form->StopFlag = false;

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QVERIFY(m_window.answerer->texts().isEmpty());
    QVERIFY(m_board->commandTexts().isEmpty());
    QCOMPARE(m_form->logLines(), linesBefore);
    QVERIFY(!m_form->StopFlag);
}

void TestSetClear::noBoardShowsConnectionFailed()
{
    auto form = openForm(MissingPort);
    // A new answerer starts with an empty list, so the texts compared below come from the click
    // and not from opening the form.
    m_window.answerer = std::make_unique<ModalAnswerer>();
    form->SetRBtn->setChecked(true);

    QTest::mouseClick(form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(),
             QStringList({"Connection to " + MissingPort + " failed, error " + missingPortError(),
                          "Device connection failed"}));
    QCOMPARE(form->logLines(), QStringList({"", ""}));
}

void TestSetClear::shortStateReplyShowsQuestionMark()
{
    // A line that takes commands but gives no reply, so the read of pin 3 ends as '?' and the set
    // is still offered.
    SilentLine line;
    m_form->Serial = std::make_unique<TBlockSerial>();
    m_form->Serial->Connect(line.path());
    QVERIFY(m_form->Serial->Active());
    // Known states keep the refresh from running before the question; otherwise eight more reads
    // would lead the expected bytes.
    m_form->PortStates.fill('0');
    choose(m_form->SetRBtn);

    QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{"Port 3 is ?, proceed with SET?"});
    QCOMPARE(line.drain(), QByteArray("gpio read 3\rgpio set 3\r") + PinReads.join('\r') + '\r');
    QCOMPARE(m_form->logLines().last(), QString("Sending SET command to GPIO"));
}

void TestSetClear::goDuringMonitorEndsTheRun()
{
    choose(m_form->SetRBtn);
    int readallsAtGo = 0;
    // The go is pressed from inside the monitor run, once five readalls show that it is well under
    // way.
    when(m_form, [this] { return countCommand(*m_board, "gpio readall") >= 5; }, [&, this] {
        readallsAtGo = countCommand(*m_board, "gpio readall");
        QTest::mouseClick(m_form->SetClearBtn, Qt::LeftButton);
    });
    // Ends a run that the go failed to stop, so the test fails instead of hanging. With m_form as
    // context the timer dies with the form.
    QTimer::singleShot(RunBackstopMs, m_form, [this] { m_form->StopBtnClick(); });

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(), QStringList{"Port 3 is 0, proceed with SET?"});
    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "Stopped by user", "Sending SET command to GPIO"}));
    // One readall more is allowed, for a poll already begun when the go was pressed.
    QVERIFY(countCommand(*m_board, "gpio readall") <= readallsAtGo + 1);
    QCOMPARE(setOrClearCommands(*m_board), QList<QByteArray>{"gpio set 3"});
    QCOMPARE(m_board->levels() & Pin3, Pin3);
}

QTEST_MAIN(TestSetClear)
#include "tst_setclear.moc"
