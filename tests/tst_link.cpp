/*
 * Exercises the serial link to a board against a simulated board, and checks the pure helpers
 * around it: device names, port lists, reply framing and termios settings. Tests that need a line
 * start a board of their own, open a TBlockSerial on its slave path, and compare both the bytes
 * the link hands back and the commands the board recorded. Faults set in the simulator's options
 * make it silent, split its replies or stop it reading, which brings out timeouts and stalled
 * sends. The call-count tests run on Windows only and hold the average cost of a cycle, an
 * exchange and a sampler reading below the limits set at the top.
 */
#include "dtmf/codetable.h"
#include "dtmf/decoder.h"
#include "dtmf/pollcycle.h"
#include "dtmf/sampler.h"
#include "link/linesettings.h"
#include "link/protocol.h"
#include "link/tblockserial.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace testsupport;

namespace {
constexpr int ReplyTimeoutMs = 10;
// Has to stay above SplitGapMs: with a gap of 8 ms the second piece of a split reply still falls
// inside a 20 ms receive.
constexpr int IdleReceiveMs = 20;
// Windows: the calls into the serial driver of one monitor cycle. With the reply there: a write,
// one read and the purge. On a quiet line: the write, the read that finds nothing, a wait for a
// first byte with its timeouts set and given back, and the question whether the device is gone.
constexpr double MaxCallsPerAnsweredCycle = 3;
constexpr double MaxCallsPerQuietCycle = 6;
// A command and its reply read whole as soon as it is there: the write, a wait for the first
// byte, the question how many follow, and their read.
constexpr double MaxCallsPerExchange = 4;
// An upper bound for one exchange. RecvUntil ends at the prompt, so an answering board does not
// use it up.
constexpr int ExchangeTimeoutMs = 20;
// One reading of the fast sampler: the write, a wait for the reply's first byte, the question
// how many follow and their read, and the sampler's two questions for stray bytes.
constexpr double MaxCallsPerReading = 6;
// The limits are compared with an average over this many rounds, so where the usual cost equals
// the limit a single extra call already fails: 601 calls in 200 cycles give 3.005, above 3.
constexpr int CountedCycles = 200;
// Wide enough that the second piece of a split reply comes after the first was read.
constexpr int SplitGapMs = 8;
} // namespace

// Qt Test runs the private slots in the order declared here and takes the rows of a test from the
// slot of the same name with _data added. Slots under an #ifdef need their definitions under the
// same condition. Because the class with Q_OBJECT lives in a source file, the moc output has to be
// included at the end.
class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void deviceName_data();
    void deviceName();
    void joinPortNames_data();
    void joinPortNames();
    void portSource();
    void replyFraming_data();
    void replyFraming();

    void openSendReceive();
    void openFailures_data();
    void openFailures();
    void secondOpenIsRefusedAndLinkKeepsWorking();
#ifdef Q_OS_LINUX
    void openKeepsLineSettings_data();
    void openKeepsLineSettings();
    void lineSettingsFromTermios_data();
    void lineSettingsFromTermios();
#endif
    void receiveReturnsWaitingBytesAtOnce();
    void receiveOnQuietLineIsEmpty();
    void receiveUntilLastCharacter_data();
    void receiveUntilLastCharacter();
    void monitorCycleCallsAtMost_data();
    void monitorCycleCallsAtMost();
    void exchangeCallsAtMost();
    void samplerReadingCallsAtMost();
    void purgeDiscardsPendingInput();
    void pollCycleDropsWhatCameAfterItsReply();
    void stalledLineKeepsEarlierCommands();
    void purgeDropsTheUnsentRestAndSaysSo();
    void inactiveLinkDoesNothing();
    void reopensAfterSendOnPulledCable();
};

// On Windows, COM followed by a number gets the device prefix and upper case, while other names
// pass unchanged. Elsewhere a name without a slash goes under /dev and one with a slash is kept as
// it is.
void TestLink::deviceName_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device");
#ifdef Q_OS_WIN
    // With the C++ escapes resolved, the expected device is \\.\COM4.
    QTest::newRow("COM4") << "COM4" << "\\\\.\\COM4";
    QTest::newRow("lower-case com12") << "com12" << "\\\\.\\COM12";
    QTest::newRow("COM without number") << "COM" << "COM";
    QTest::newRow("other name") << "CNCA0" << "CNCA0";
#else
    QTest::newRow("bare name goes under /dev") << "ttyACM0" << "/dev/ttyACM0";
    QTest::newRow("COM4 is just a name") << "COM4" << "/dev/COM4";
    QTest::newRow("absolute path") << "/dev/pts/3" << "/dev/pts/3";
    QTest::newRow("relative path") << "./board" << "./board";
#endif
}

void TestLink::deviceName()
{
    QFETCH(QString, port);
    QFETCH(QString, device);
    QCOMPARE(serialDeviceName(port), device);
}

// The joined form is a comma-separated line: a name holding a space, comma, quote or control
// character is wrapped in quotes, and quotes inside it are doubled. Order is kept as given, not
// sorted.
void TestLink::joinPortNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("joined");
    QTest::newRow("no ports") << QStringList{} << "";
    QTest::newRow("one port") << QStringList{"COM3"} << "COM3";
    QTest::newRow("two ports in system order") << QStringList{"COM3", "COM1"} << "COM3,COM1";
    QTest::newRow("space is quoted") << QStringList{"USB Serial", "COM1"} << "\"USB Serial\",COM1";
    QTest::newRow("comma is quoted") << QStringList{"a,b"} << "\"a,b\"";
    // The 8 characters of say "hi" grow to 10 when both quotes are doubled and to 12 with the
    // quotes around them.
    QTest::newRow("quote is doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("lone quote") << QStringList{"a\"b"} << "\"a\"\"b\"";
    QTest::newRow("control character is quoted") << QStringList{"tab\there"} << "\"tab\there\"";
    QTest::newRow("plain punctuation is not") << QStringList{"tty.usb-1:2"} << "tty.usb-1:2";
}

void TestLink::joinPortNames()
{
    QFETCH(QStringList, names);
    QFETCH(QString, joined);
    // The leading :: is needed because this slot has the same name as the free function and would
    // hide it.
    QCOMPARE(::joinPortNames(names), joined);
}

void TestLink::portSource()
{
    {
        // The override lasts as long as this object, so the inner block decides when the system's
        // list is back.
        PortListOverride ports({"COM1", "COM3"});
        QCOMPARE(TBlockSerial::GetSerialPortNames(), QString("COM1,COM3"));
    }
    // Back on the system's list: whatever it holds, it is not the test's.
    QVERIFY(TBlockSerial::GetSerialPortNames() != QString("COM1,COM3"));
}

// Framing goes by position, not content: the last three characters are taken as line end and
// prompt, the state is the one character before them and the key the two before them. The state
// needs at least 4 characters, the key at least 11. A null QByteArray() in a column means that no
// value is expected.
void TestLink::replyFraming_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("state");

    QTest::newRow("readall reply") << QByteArray("gpio readall\n\r90\n\r>") << QByteArray("90") << QByteArray("0");
    // Shows that the key is cut out unseen: before the closing three characters stands a single
    // digit, so the two-character key also picks up the carriage return of the echo's line end.
    QTest::newRow("read reply") << QByteArray("gpio read 3\n\r1\n\r>") << QByteArray("\r1") << QByteArray("1");
    QTest::newRow("eleven characters is long enough") << QByteArray("123456AB\n\r>") << QByteArray("AB") << QByteArray("B");
    QTest::newRow("ten characters is too short") << QByteArray("12345AB\n\r>") << QByteArray() << QByteArray("B");
    QTest::newRow("four characters") << QByteArray("1\n\r>") << QByteArray() << QByteArray("1");
    QTest::newRow("three characters") << QByteArray("\n\r>") << QByteArray() << QByteArray();
    QTest::newRow("one character") << QByteArray(">") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    // Eleven NULs are long enough for both results although no prompt is there. The explicit
    // lengths are needed, since a QByteArray built from a plain C string would end at the first
    // NUL and be empty.
    QTest::newRow("NUL bytes") << QByteArray("\0\0\0\0\0\0\0\0\0\0\0", 11) << QByteArray("\0\0", 2)
                               << QByteArray("\0", 1);
}

void TestLink::replyFraming()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, state);
    const std::optional<QByteArray> gotKey = board::allPinsKey(reply);
    // Tested with isNull rather than by content, so a missing value stays distinct from one made
    // of NUL bytes.
    QCOMPARE(gotKey.has_value(), !key.isNull());
    if (gotKey)
        QCOMPARE(*gotKey, key);
    const std::optional<char> gotState = board::pinState(reply);
    QCOMPARE(gotState.has_value(), !state.isNull());
    if (gotState)
        QCOMPARE(QByteArray(1, *gotState), state);
}

void TestLink::openSendReceive()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    QVERIFY(!link.Active());
    link.Connect(sim->slavePath());
    QCOMPARE(link.LastError(), 0);
    QVERIFY(link.Active());
    QCOMPARE(link.Device(), sim->slavePath());

    // 0x08 has only bit 3 set, so pin 3 reads 1 below. The reply is the command's echo, the value
    // and the prompt.
    sim->setDriven(0x08);
    const QByteArray reply = board::queryPin(link, 3);
    QCOMPARE(reply, QByteArray("gpio read 3\n\r1\n\r>"));
    QCOMPARE(sim->commandTexts(), QList<QByteArray>{"gpio read 3"});
}

void TestLink::openFailures_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("description");
    QTest::newRow("no such device") << MissingPort << missingPortError();
    // REGULAR is a marker, not a port: the test replaces it with the path of a file it creates in
    // its temporary directory.
    QTest::newRow("regular file") << "REGULAR" << "is not a serial device";
#ifndef Q_OS_WIN
    // As the deviceName rows show, the bare name becomes /dev/COM4 here, so the row relies on the
    // host having no such device.
    QTest::newRow("bare name not under /dev") << "COM4" << "No such file or directory";
#endif
}

void TestLink::openFailures()
{
    QFETCH(QString, port);
    QFETCH(QString, description);
    QTemporaryDir dir;
    // The file object goes out of scope with this block, so the file is closed but still on disk
    // when the link tries to open it.
    if (port == "REGULAR") {
        port = dir.filePath("plain.txt");
        QFile file(port);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TBlockSerial link;
    link.Connect(port);
    QVERIFY(!link.Active());
    QVERIFY(link.LastError() != 0);
    QVERIFY2(link.LastErrorDesc().contains(description), qPrintable(link.LastErrorDesc()));
}

// A second Connect must report its error without touching the open port. The closing query proves
// that the first connection still carries commands, which Active alone would not show.
void TestLink::secondOpenIsRefusedAndLinkKeepsWorking()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    QVERIFY(link.Active());
    link.Connect(sim->slavePath());
    QCOMPARE(link.LastError(), 9992);
    QCOMPARE(link.LastErrorDesc(), QString("Instance already in use"));
    QVERIFY(link.Active());
    QCOMPARE(board::pinState(board::queryPin(link, 0)), std::optional<char>('0'));
}

#ifdef Q_OS_LINUX
void TestLink::openKeepsLineSettings_data()
{
    // The speed columns hold termios codes such as B19200, not baud numbers. RTS/CTS is a control
    // flag and XON/XOFF a pair of input flags, hence the two flag columns.
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("cflags");
    QTest::addColumn<int>("iflags");
    // A pseudo-terminal holds speed, stop bits and flow control but forces 8 bits without parity.
    QTest::newRow("115200, RTS/CTS") << int(B115200) << int(CS8 | CRTSCTS) << 0;
    QTest::newRow("19200, two stop bits") << int(B19200) << int(CS8 | CSTOPB) << 0;
    QTest::newRow("2400, XON/XOFF") << int(B2400) << int(CS8) << int(IXON | IXOFF);
}

void TestLink::lineSettingsFromTermios_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("cflags");
    QTest::addColumn<int>("iflags");
    // False means that no settings are expected at all. The test then stops before it looks at the
    // remaining columns, so their zeros are mere fillers.
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");

    QTest::newRow("9600 8N1") << int(B9600) << int(CS8) << 0 << true << 9600 << int(QSerialPort::Data8)
                              << int(QSerialPort::NoParity) << int(QSerialPort::OneStop)
                              << int(QSerialPort::NoFlowControl);
    // PARENB alone is even parity; PARODD turns it into odd, as in the next row.
    QTest::newRow("19200 7E1") << int(B19200) << int(CS7 | PARENB) << 0 << true << 19200 << int(QSerialPort::Data7)
                               << int(QSerialPort::EvenParity) << int(QSerialPort::OneStop)
                               << int(QSerialPort::NoFlowControl);
    QTest::newRow("1200 5O2") << int(B1200) << int(CS5 | PARENB | PARODD | CSTOPB) << 0 << true << 1200
                              << int(QSerialPort::Data5) << int(QSerialPort::OddParity) << int(QSerialPort::TwoStop)
                              << int(QSerialPort::NoFlowControl);
    // CMSPAR replaces the computed parity bit by a fixed one: mark with PARODD, space without it,
    // as in the row after this.
    QTest::newRow("mark parity") << int(B4800) << int(CS6 | PARENB | PARODD | CMSPAR) << 0 << true << 4800
                                 << int(QSerialPort::Data6) << int(QSerialPort::MarkParity)
                                 << int(QSerialPort::OneStop) << int(QSerialPort::NoFlowControl);
    QTest::newRow("space parity") << int(B4800) << int(CS8 | PARENB | CMSPAR) << 0 << true << 4800
                                  << int(QSerialPort::Data8) << int(QSerialPort::SpaceParity)
                                  << int(QSerialPort::OneStop) << int(QSerialPort::NoFlowControl);
    QTest::newRow("921600, RTS/CTS") << int(B921600) << int(CS8 | CRTSCTS) << 0 << true << 921600
                                     << int(QSerialPort::Data8) << int(QSerialPort::NoParity)
                                     << int(QSerialPort::OneStop) << int(QSerialPort::HardwareControl);
    QTest::newRow("XON/XOFF") << int(B9600) << int(CS8) << int(IXON | IXOFF) << true << 9600
                              << int(QSerialPort::Data8) << int(QSerialPort::NoParity) << int(QSerialPort::OneStop)
                              << int(QSerialPort::SoftwareControl);
    // Software flow control is reported when IXON and IXOFF are both set, as in the row above.
    // IXON by itself must not count, or a terminal left at its defaults would seem to use it.
    QTest::newRow("IXON alone is the cooked default") << int(B9600) << int(CS8) << int(IXON) << true << 9600
                                                       << int(QSerialPort::Data8) << int(QSerialPort::NoParity)
                                                       << int(QSerialPort::OneStop) << int(QSerialPort::NoFlowControl);
    // CBAUDEX alone is the kernel's BOTHER: a speed set by divisor, which has no name.
    QTest::newRow("custom divisor") << int(CBAUDEX) << int(CS8) << 0 << false << 0 << 0 << 0 << 0 << 0;
}

// Works on a termios built in memory, so it can cover 5 to 7 data bits and the parities that a
// pseudo-terminal would not hold.
void TestLink::lineSettingsFromTermios()
{
    QFETCH(int, speed);
    QFETCH(int, cflags);
    QFETCH(int, iflags);
    QFETCH(bool, named);
    termios tio{};
    ::cfmakeraw(&tio);
    // The old bits must be cleared first. cfmakeraw sets CS8, which fills the whole CSIZE field,
    // so adding CS5 or CS7 on top would still read as 8 data bits.
    tio.c_cflag = (tio.c_cflag & ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)) | tcflag_t(cflags);
    tio.c_iflag |= tcflag_t(iflags);
    // The speed goes straight into the CBAUD field, so CBAUDEX alone can be set in the same way as
    // the named speeds.
    tio.c_cflag = (tio.c_cflag & ~tcflag_t(CBAUD)) | tcflag_t(speed);
    const std::optional<LineSettings> settings = ::lineSettingsFromTermios(tio);
    QCOMPARE(settings.has_value(), named);
    if (!settings)
        return;
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(int(settings->baudRate), "baud");
    QTEST(int(settings->dataBits), "dataBits");
    QTEST(int(settings->parity), "parity");
    QTEST(int(settings->stopBits), "stopBits");
    QTEST(int(settings->flowControl), "flow");
}

// Terminal settings belong to the device and not to a descriptor. The test can therefore set them
// through its own descriptor, let the link open the same device, and read back through the first
// one what the open left in place.
void TestLink::openKeepsLineSettings()
{
    QFETCH(int, speed);
    QFETCH(int, cflags);
    QFETCH(int, iflags);
    // c_cflag also holds bits outside this mask, which the test does not compare. The speed and
    // the two flow-control input flags are checked separately.
    constexpr tcflag_t Kept = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    auto sim = startBoard();
    QVERIFY(sim);
    // Set as the system would hold a UART, on a descriptor of the test's own that stays open.
    const int line = ::open(sim->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(line >= 0);
    termios tio{};
    QCOMPARE(::tcgetattr(line, &tio), 0);
    ::cfmakeraw(&tio);
    tio.c_cflag = (tio.c_cflag & ~Kept) | tcflag_t(cflags);
    tio.c_iflag |= tcflag_t(iflags);
    ::cfsetispeed(&tio, speed_t(speed));
    ::cfsetospeed(&tio, speed_t(speed));
    QCOMPARE(::tcsetattr(line, TCSANOW, &tio), 0);

    TBlockSerial link;
    link.Connect(sim->slavePath());
    QVERIFY(link.Active());
    termios after{};
    // Read while the link is still open, since what matters is the state the link works with, not
    // what might remain after it closes.
    QCOMPARE(::tcgetattr(line, &after), 0);
    ::close(line);
    QCOMPARE(int(::cfgetospeed(&after)), speed);
    QCOMPARE(int(after.c_cflag & Kept), cflags & int(Kept));
    QCOMPARE(int(after.c_iflag & (IXON | IXOFF)), iflags);
    QCOMPARE(board::queryPin(link, 0), QByteArray("gpio read 0\n\r0\n\r>"));
}
#endif

void TestLink::receiveReturnsWaitingBytesAtOnce()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    board::send(link, "gpio read 1");
    board::send(link, "gpio read 2");
    const QByteArray both("gpio read 1\n\r0\n\r>gpio read 2\n\r0\n\r>");
    // Each reply has 17 bytes, so 34 must be waiting. Holding the receive back until then keeps
    // the result independent of its timeout, and shows that one RecvPacket takes all that waits
    // instead of stopping at the first prompt.
    QTRY_COMPARE_WITH_TIMEOUT(link.WaitingData(), qint64(both.size()), BoardTimeoutMs);
    QCOMPARE(link.RecvPacket(ReplyTimeoutMs), both);
}

void TestLink::receiveOnQuietLineIsEmpty()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    QVERIFY(link.RecvPacket(IdleReceiveMs).isEmpty());
    // Hearing nothing is an ordinary outcome: the link must not take a timeout for a lost device.
    QVERIFY(link.Active());
}

void TestLink::receiveUntilLastCharacter_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("whole reply") << sim::Fault::None << QByteArray("gpio readall\n\r08\n\r>");
    // Expects the same bytes as the unbroken reply, so RecvUntil has to go on past the first piece
    // until the prompt is there.
    QTest::newRow("reply in two pieces") << sim::Fault::Split << QByteArray("gpio readall\n\r08\n\r>");
    QTest::newRow("quiet line") << sim::Fault::Silent << QByteArray();
}

void TestLink::receiveUntilLastCharacter()
{
    QFETCH(sim::Fault, fault);
    QFETCH(QByteArray, expected);
    sim::Options options;
    options.fault = fault;
    options.splitGapMs = SplitGapMs;
    auto sim = startBoard(options);
    QVERIFY(sim);
    // The mask comes back as two hex digits, hence the 08 in the expected reply.
    sim->setDriven(0x08);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    board::send(link, "gpio readall");
    QCOMPARE(link.RecvUntil(board::Prompt, IdleReceiveMs), expected);
    QVERIFY(link.Active());
}

void TestLink::monitorCycleCallsAtMost_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<double>("maxCalls");
    QTest::newRow("board answers") << sim::Fault::None << MaxCallsPerAnsweredCycle;
    QTest::newRow("board silent") << sim::Fault::Silent << MaxCallsPerQuietCycle;
}

// What one cycle costs in calls to the system, so that the serial path cannot grow chatty unseen.
void TestLink::monitorCycleCallsAtMost()
{
#ifndef Q_OS_WIN
    QSKIP("The calls are counted on Windows only");
#endif
    QFETCH(sim::Fault, fault);
    QFETCH(double, maxCalls);
    sim::Options options;
    options.fault = fault;
    auto sim = startBoard(options);
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    QVERIFY(link.Active());
    TDtmfDecoder decoder(buildDtmfCodes(), DecoderClock::now());
    dtmf::TLinkKeeper keeper([](const QString &) {});
    // The first cycle after the open also sets the driver's timeouts.
    dtmf::pollCycle(link, decoder, keeper);
    int keys = 0;
    // Taken after the uncounted first cycle. Otherwise the one-time setup calls would be spread
    // over the average and could push it above the limit.
    const qint64 before = link.SystemCalls();
    for (int i = 0; i < CountedCycles; ++i)
        keys += dtmf::pollCycle(link, decoder, keeper) ? 1 : 0;
    const double perCycle = double(link.SystemCalls() - before) / CountedCycles;
    // Ties the cost to the right case: all 200 cycles must give a key when the board answers, and
    // none when it is silent. Without this, a few missed replies would mix the two kinds of cycle
    // in one average.
    QCOMPARE(keys, fault == sim::Fault::None ? CountedCycles : 0);
    QVERIFY2(perCycle <= maxCalls, qPrintable(QString::number(perCycle)));
    QVERIFY(link.Active());
}

void TestLink::exchangeCallsAtMost()
{
#ifndef Q_OS_WIN
    QSKIP("The calls are counted on Windows only");
#endif
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    const QByteArray reply("gpio readall\n\r00\n\r>");
    // The first exchange also sets the driver's timeouts.
    board::send(link, "gpio readall");
    QCOMPARE(link.RecvUntil(board::Prompt, ExchangeTimeoutMs), reply);
    const qint64 before = link.SystemCalls();
    for (int i = 0; i < CountedCycles; ++i) {
        board::send(link, "gpio readall");
        // Checking the whole reply each time also makes sure that no leftover bytes reach the next
        // exchange and change its number of calls.
        QCOMPARE(link.RecvUntil(board::Prompt, ExchangeTimeoutMs), reply);
    }
    const double perExchange = double(link.SystemCalls() - before) / CountedCycles;
    QVERIFY2(perExchange <= MaxCallsPerExchange, qPrintable(QString::number(perExchange)));
}

void TestLink::samplerReadingCallsAtMost()
{
#ifndef Q_OS_WIN
    QSKIP("The calls are counted on Windows only");
#endif
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    dtmf::FastSampler sampler(link);
    // The first reading also sets the driver's timeouts.
    QCOMPARE(sampler.read().status, dtmf::ReadingStatus::Whole);
    const qint64 before = link.SystemCalls();
    // A reading that is not Whole fails at once, so the average covers complete readings alone.
    for (int i = 0; i < CountedCycles; ++i)
        QCOMPARE(sampler.read().status, dtmf::ReadingStatus::Whole);
    const double perReading = double(link.SystemCalls() - before) / CountedCycles;
    QVERIFY2(perReading <= MaxCallsPerReading, qPrintable(QString::number(perReading)));
}

void TestLink::purgeDiscardsPendingInput()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    board::send(link, "gpio read 1");
    const qint64 replyLength = QByteArray("gpio read 1\n\r0\n\r>").size();
    // The purge must come after the entire reply has arrived. Bytes still on their way would come
    // in later and make the checks below fail by chance.
    QTRY_COMPARE_WITH_TIMEOUT(link.WaitingData(), replyLength, BoardTimeoutMs);
    link.Purge();
    QCOMPARE(link.WaitingData(), 0);
    QVERIFY(link.RecvPacket(IdleReceiveMs).isEmpty());
    // The reply has to begin with its own echo; anything left from pin 1 would stand in front of
    // it.
    QCOMPARE(board::queryPin(link, 2), QByteArray("gpio read 2\n\r0\n\r>"));
}

// Bytes that come in while a cycle handles its reply are dropped with it, so the next cycle
// reads only its own reply.
void TestLink::pollCycleDropsWhatCameAfterItsReply()
{
    auto sim = startBoard();
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    QVERIFY(link.Active());
    TDtmfDecoder decoder(buildDtmfCodes(), DecoderClock::now());
    dtmf::TLinkKeeper keeper([](const QString &) {});
    const QByteArray late("gpio read 1\n\r0\n\r>");
    // Proves that the hook ran and that the late reply was really there. Without it, an empty line
    // after the cycle would say nothing. A failed QTRY_COMPARE inside the lambda leaves only the
    // lambda, so the flag then stays false.
    bool arrived = false;
    // The change hook runs after the cycle's receive and before its purge.
    decoder.setChangeHook([&](const KeyChange &) {
        board::send(link, "gpio read 1");
        QTRY_COMPARE_WITH_TIMEOUT(link.WaitingData(), qint64(late.size()), BoardTimeoutMs);
        arrived = true;
    });
    // The cycle returns the key of its own reply, 00 with no pin driven, although a second reply
    // was waiting before it ended.
    QCOMPARE(dtmf::pollCycle(link, decoder, keeper), std::optional<QByteArray>("00"));
    QVERIFY(arrived);
    QCOMPARE(link.WaitingData(), 0);
    QVERIFY(link.RecvPacket(IdleReceiveMs).isEmpty());
}

void TestLink::stalledLineKeepsEarlierCommands()
{
    sim::Options deaf;
    deaf.fault = sim::Fault::Deaf;
    auto sim = startBoard(deaf);
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    // The commands are named c0, c1 and so on. The result is the number taken whole, and so also
    // the number of the command that stalled: with 3, c0 to c2 went through and c3 is stuck.
    const int taken = fillLine(link);
    QVERIFY(taken > 0);
    QCOMPARE(link.LastError(), TBlockSerial::ErrSendTimeout);
    QCOMPARE(link.LastErrorDesc(), QString("The board did not take the command within 50 ms"));
    // While the stalled command's rest waits, a new one is refused whole.
    link.SendString("refused\r");
    QCOMPARE(link.LastError(), TBlockSerial::ErrSendTimeout);
    QVERIFY(link.Active());

    // Once the board reads again, the stalled command's rest goes out ahead of the next one.
    sim->setOptions({});
    // The stalled command is not counted yet, because its rest stays with the link until the next
    // send. Waiting here gives the board time to empty the line, so that send finds room.
    QTRY_COMPARE_WITH_TIMEOUT(sim->commandTexts().size(), taken, BoardTimeoutMs);
    link.SendString("last\r");
    QCOMPARE(link.LastError(), TBlockSerial::ErrNone);
    QList<QByteArray> expected;
    // Runs up to and including taken, since the stalled command is completed after all. With 3
    // taken the list is c0, c1, c2, c3, last; the refused command must not appear in it.
    for (int i = 0; i <= taken; ++i)
        expected << "c" + QByteArray::number(i);
    expected << "last";
    QTRY_COMPARE_WITH_TIMEOUT(sim->commandTexts(), expected, BoardTimeoutMs);
}

void TestLink::purgeDropsTheUnsentRestAndSaysSo()
{
    sim::Options deaf;
    deaf.fault = sim::Fault::Deaf;
    auto sim = startBoard(deaf);
    QVERIFY(sim);
    TBlockSerial link;
    link.Connect(sim->slavePath());
    const int taken = fillLine(link);
    QVERIFY(taken > 0);
    link.Purge();
    // The rest is gone, and the error says so rather than vanishing with it.
    QCOMPARE(link.LastError(), TBlockSerial::ErrSendTimeout);
    QCOMPARE(link.LastErrorDesc(), QString("The rest of a command the board did not take was purged"));
    QVERIFY(link.Active());

    // The board never reads the purged command whole (what the line had already taken of it
    // cannot be called back, so the next command may follow that piece).
    sim->setOptions({});
    link.SendString("last\r");
    QCOMPARE(link.LastError(), TBlockSerial::ErrNone);
    // Compares the end only, because a piece of the purged command may stand in front: with 3
    // taken, the board might read c3last as one command. The empty check comes first, as constLast
    // needs an element.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->commandTexts().isEmpty() && sim->commandTexts().constLast().endsWith("last"),
                             BoardTimeoutMs);
    // contains compares whole entries, so c3last does not count as c3.
    QVERIFY(!sim->commandTexts().contains("c" + QByteArray::number(taken)));
}

// On a link that was never opened, sending, receiving and purging return without effect and
// without setting an error.
void TestLink::inactiveLinkDoesNothing()
{
    TBlockSerial link;
    link.SendString("gpio reset\r");
    QVERIFY(link.RecvPacket(ReplyTimeoutMs).isEmpty());
    link.Purge();
    QVERIFY(!link.Active());
    QCOMPARE(link.LastError(), 0);
}

// A send that fails on the pulled cable must leave nothing that stops the reopened port sending.
void TestLink::reopensAfterSendOnPulledCable()
{
    QTemporaryDir dir;
    auto sim = startBoard();
    QVERIFY(sim);
    // The link opens the board under a name in the temporary directory, so the replugged board can
    // come back under the same name.
    const QString port = sim->portFor(dir.filePath("board"));
    QVERIFY(sim->makeLink(port));
    TBlockSerial link;
    link.Connect(port);
    QVERIFY(link.Active());
    QCOMPARE(board::queryPin(link, 1), QByteArray("gpio read 1\n\r0\n\r>"));

    sim->hangUp();
    // The loss shows up through use, so each try sends and receives before it asks for Active; the
    // comma expression yields that last value. The extra parentheses keep the macro from taking
    // the commas as argument separators.
    QTRY_VERIFY_WITH_TIMEOUT((board::send(link, "gpio readall"), link.RecvPacket(1), !link.Active()), BoardTimeoutMs);
    QVERIFY(sim->replug(port));
    // Forgets what was recorded before the cable was pulled, so the final list holds only what the
    // reopened port sent.
    sim->clearCommands();
    // The same object is used again. This Connect is accepted because the link has gone inactive;
    // on an active one it would be refused with 9992.
    link.Connect(port);
    QCOMPARE(link.LastError(), 0);

    QCOMPARE(board::queryPin(link, 2), QByteArray("gpio read 2\n\r0\n\r>"));
    // A rest of gpio readall kept from the failed send would show up here as an extra or garbled
    // command.
    QCOMPARE(sim->commandTexts(), QList<QByteArray>{"gpio read 2"});
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
