/*
 * Tests GpioBoardSim, a simulated board behind a pseudo-terminal, from the client's side of the
 * line. Client opens the slave path, sends commands ended by a carriage return and collects the
 * echo, value and prompt that come back; the board answers while the test blocks in poll(), so it
 * runs on its own thread. init() starts a new board and connects a client, and cleanup() closes
 * the client before the board goes. Tests compare the received bytes with the board's command log
 * and pin levels, first for a sound board, then under faults and unplugging. The last group runs
 * the gpio-board-sim program as a child process and skips if it is not built beside the test.
 */
#include "common/units.h"
#include "sim/gpioboardsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using sim::GpioBoardSim;

namespace {

// An upper limit, not a fixed wait: the reads below return as soon as they have what they want.
constexpr int ReplyTimeoutMs = 2000;
constexpr int PlanStepMs = 30;
// Generous next to the plans below, which last well under a second.
constexpr qint64 PlanObserveLimitNs = 5'000'000'000;
constexpr int ReplyDelayUs = 20000;
constexpr int SplitSettleMs = 20;
// Replies to this many commands are several times what a pty buffers, so the board must wait for room.
constexpr int FloodCommands = 5000;
// Ends the replies with a value and those without one; for an empty command it is the whole reply.
// Counting it therefore counts replies.
const QByteArray ReplyEnd = QByteArrayLiteral("\n\r>");

// Long next to scheduling noise, so "not yet" and "only after" can be told apart without fixed waits.
constexpr int SlowTestMs = 400;
constexpr int SplitTestGapMs = 150;
constexpr int GarbageCommands = 40;
// Limit for one garbage reply, so 40 commands may give at most 40 * 64 = 2560 bytes.
constexpr int GarbageMaxBytes = 64;
// Well beyond what a pty buffers: the flood must be writing continuously, not just once.
constexpr qint64 FloodSampleBytes = 256 * 1024;
// The flood fills an unread line in far less than this; then it must sit idle on POLLOUT.
constexpr int FloodFillMs = 100;
constexpr int FloodIdleWindowMs = 300;
// Share of one CPU over the idle window: 0.2 * 300 ms allows 60 ms of work, while a loop that
// spins would use nearly the whole 300 ms.
constexpr double FloodIdleCpuShare = 0.2;
// After the flood is off and the line drained, this long without a byte counts as quiet.
constexpr int QuietCheckMs = 100;
// A deaf board's input backs up after some tens of kB; far more means the writes never block.
constexpr qint64 DeafWriteCapBytes = 16 * 1024 * 1024;
constexpr int UnplugLimitMs = 1000;
constexpr int ProgramTimeoutMs = 5000;
constexpr int ReadChunkBytes = 4096;
// Far beyond any command: a client that never sends a carriage return.
constexpr int EndlessLineBytes = 1024 * 1024;

// The tool's side of the line, with plain POSIX calls.
class Client {
public:
    // Non-blocking, so that waiting is left to poll() with a time limit. O_NOCTTY keeps the line
    // from becoming the test's controlling terminal. Raw mode switches off echo and the
    // translation of CR and LF, which would change the bytes the tests compare. If open() fails,
    // m_fd is -1 and the caller finds out through isOpen().
    explicit Client(const QString &path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios tio{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The descriptor has one owner; a copy would close it a second time.
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Reads until what came in ends with `tail`, or the timeout passes.
    QByteArray receiveUntil(const QByteArray &tail, int timeoutMs = ReplyTimeoutMs)
    {
        // A timeout returns what came in so far, so the caller has to check the ending itself.
        return receiveWhile([&tail](const QByteArray &got) { return !got.endsWith(tail); }, timeoutMs);
    }

    // Reads whatever arrives until `count` bytes came in or the timeout passes.
    QByteArray receiveBytes(qint64 count, int timeoutMs = ReplyTimeoutMs)
    {
        // May return more than `count` bytes, since the last read takes up to a full buffer.
        return receiveWhile([count](const QByteArray &got) { return got.size() < count; }, timeoutMs);
    }

    // Reads until wantMore, which is given everything received so far, says no. The time limit
    // covers the whole call and does not start again with each read, so a line that keeps talking
    // cannot extend it.
    QByteArray receiveWhile(const std::function<bool(const QByteArray &)> &wantMore, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (wantMore(got)) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0)
                break;
            // A timeout or an interrupted poll() goes back to the top, where the remaining time
            // decides whether to go on.
            if (!waitReadable(static_cast<int>(left)))
                continue;
            char buffer[ReadChunkBytes];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }

    // Consumes nothing, and with 0 it just looks. It is also true after a hang-up, which poll()
    // reports without being asked.
    bool waitReadable(int timeoutMs)
    {
        pollfd pfd{m_fd, POLLIN, 0};
        return ::poll(&pfd, 1, qMax(0, timeoutMs)) > 0;
    }

    // Writes `pattern` over and over without blocking until the line takes no more (true) or `cap`
    // bytes went in (false). `written` gets the bytes the line took.
    bool fillUntilBlocked(const QByteArray &pattern, qint64 cap, qint64 *written)
    {
        // Sixty-four copies make one write large, so the line fills in few calls.
        const QByteArray block = pattern.repeated(64);
        *written = 0;
        while (*written < cap) {
            // A write may stop inside the pattern, so the next one resumes at that byte. With a
            // 13-byte pattern and 100 bytes written it starts at 100 % 13 = 9, and the line still
            // carries an unbroken repetition.
            const qsizetype offset = static_cast<qsizetype>(*written % pattern.size());
            const ssize_t n = ::write(m_fd, block.constData() + offset, static_cast<size_t>(block.size() - offset));
            if (n > 0)
                *written += n;
            else if (n < 0 && errno == EAGAIN)
                return true;
            else if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    // Returns true once the line has taken all bytes, however many writes that needs. A full line
    // is waited on for up to ReplyTimeoutMs at a time, and that limit starts again after each bit
    // of progress. On false, part of the bytes may already be on the line.
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd pfd{m_fd, POLLOUT, 0};
                if (::poll(&pfd, 1, ReplyTimeoutMs) <= 0)
                    return false;
            } else if (n < 0 && errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` replies have ended or the timeout passes.
    QByteArray receiveReplies(int count = 1)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        // Counted over everything received, so an end that is split between two reads is still
        // found.
        while (got.count(ReplyEnd) < count) {
            const qint64 left = ReplyTimeoutMs - timer.elapsed();
            if (left <= 0)
                break;
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }

    // Takes the first reply end as the answer, so no earlier reply may still be under way. Returns
    // nothing if the command could not be sent.
    QByteArray ask(const QByteArray &command)
    {
        if (!send(command + '\r'))
            return {};
        return receiveReplies();
    }

    // The value of a readall reply, which stands three characters before its end.
    int readAll()
    {
        // "gpio readall\n\r90\n\r>" has 19 bytes, so the value starts at 19 - 5 = 14 and "90"
        // gives 0x90. A short reply, a wrong ending or digits that are not hex give -1, which no
        // pin byte can equal.
        const QByteArray reply = ask("gpio readall");
        if (reply.size() < 5 || !reply.endsWith(ReplyEnd))
            return -1;
        bool ok = false;
        const int value = reply.mid(reply.size() - 5, 2).toInt(&ok, 16);
        return ok ? value : -1;
    }

private:
    int m_fd;
};

// Switches the fault off, asks `command` and collects all the board sent before its sound `reply`.
bool bytesBeforeSoundReply(GpioBoardSim &board, Client &client, const QByteArray &command,
                           const QByteArray &reply, QByteArray *before)
{
    // Default options replace the current ones, so delays and seeds go as well as the fault. This
    // precedes the command, so its reply is sent by a sound board.
    board.setOptions({});
    if (!client.send(command + '\r'))
        return false;
    // Waits for the whole reply and not for a prompt, since faulty output may contain prompts too.
    // The caller has to pick a command whose reply has not come up earlier, or the read would end
    // too soon.
    const QByteArray got = client.receiveUntil(reply);
    if (!got.endsWith(reply))
        return false;
    *before = got.left(got.size() - reply.size());
    return true;
}

// The other options keep their defaults; tests that need short delays set them afterwards.
sim::Options withFault(sim::Fault fault)
{
    sim::Options options;
    options.fault = fault;
    return options;
}

// CPU time of all threads of the process, so the work of the board's thread is included.
qint64 processCpuNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QString simProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gpio-board-sim");
}

// Joins neighbouring equal values only: 90 90 10 90 becomes 90 10 90. A level that returns later
// is kept, which the plan with two bursts relies on.
QList<int> withoutRepeats(const QList<int> &values)
{
    QList<int> out;
    for (const int v : values) {
        if (out.isEmpty() || out.constLast() != v)
            out.append(v);
    }
    return out;
}

} // namespace

class TestSim : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyFraming_data();
    void replyFraming();
    void drivingPins_data();
    void drivingPins();
    void hexCase_data();
    void hexCase();
    void decoderPins_data();
    void decoderPins();
    void decoderRejects_data();
    void decoderRejects();
    void plan_data();
    void plan();
    void planFinished_data();
    void planFinished();
    void commandLog();
    void splitInput_data();
    void splitInput();
    void repliesOutgrowTheLine();
    void overLongLineIsCut();
    void replyDelay();
    void clientReopens();
    void stopIsIdempotent();
    void makeLink_data();
    void makeLink();
    void staleLinkToAReusedTerminalIsReplaced();

    void faultNames_data();
    void faultNames();
    void repliesUnderFault_data();
    void repliesUnderFault();
    void slowRepliesQueue();
    void splitReply_data();
    void splitReply();
    void garbageReplies();
    void flood();
    void deaf();
    void hangUp_data();
    void hangUp();
    void programRejectsBadFaultOptions_data();
    void programRejectsBadFaultOptions();
    void programReplugsOnSigusr1();
    void programKeepsARunningBoardsLink();
    void programHearsAWavAtItsRate_data();
    void programHearsAWavAtItsRate();
    void programRefusesARateTooLowForTheTones();

private:
    // Declared before m_client, so that even without cleanup() the client is destroyed first.
    std::unique_ptr<GpioBoardSim> m_sim;
    std::unique_ptr<Client> m_client;
};

// The path is asked for after start(), when the board has its terminal.
void TestSim::init()
{
    m_sim = std::make_unique<GpioBoardSim>();
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    QVERIFY(m_sim->isRunning());
    m_client = std::make_unique<Client>(m_sim->slavePath());
    QVERIFY(m_client->isOpen());
}

void TestSim::cleanup()
{
    m_client.reset();
    m_sim.reset();
}

// A reply is the echoed command, a value line where there is something to report, and the prompt.
// Set, clear, reset, unknown text and a bad pin number give no value line, and that is not
// reported as an error.
void TestSim::replyFraming_data()
{
    QTest::addColumn<int>("driven");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("readall") << 0x90 << QByteArray("gpio readall") << QByteArray("gpio readall\n\r90\n\r>");
    QTest::newRow("readall leading zero") << 0x05 << QByteArray("gpio readall") << QByteArray("gpio readall\n\r05\n\r>");
    QTest::newRow("read high") << 0x04 << QByteArray("gpio read 2") << QByteArray("gpio read 2\n\r1\n\r>");
    // 0xFB is 1111 1011: only bit 2 is low, so a read of a neighbouring pin would give 1 and be
    // noticed.
    QTest::newRow("read low") << 0xFB << QByteArray("gpio read 2") << QByteArray("gpio read 2\n\r0\n\r>");
    QTest::newRow("read pin 7") << 0x80 << QByteArray("gpio read 7") << QByteArray("gpio read 7\n\r1\n\r>");
    QTest::newRow("set") << 0x00 << QByteArray("gpio set 3") << QByteArray("gpio set 3\n\r>");
    QTest::newRow("clear") << 0xFF << QByteArray("gpio clear 3") << QByteArray("gpio clear 3\n\r>");
    QTest::newRow("reset") << 0xFF << QByteArray("gpio reset") << QByteArray("gpio reset\n\r>");
    QTest::newRow("unknown") << 0x00 << QByteArray("hello") << QByteArray("hello\n\r>");
    QTest::newRow("space") << 0x00 << QByteArray(" ") << QByteArray(" \n\r>");
    QTest::newRow("empty") << 0x00 << QByteArray() << QByteArray("\n\r>");
    QTest::newRow("read out of range") << 0xFF << QByteArray("gpio read 9") << QByteArray("gpio read 9\n\r>");
}

void TestSim::replyFraming()
{
    QFETCH(int, driven);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    m_sim->setDriven(static_cast<quint8>(driven));
    QCOMPARE(m_client->ask(command), reply);
    // The log holds the command without its carriage return, and an empty command is logged too.
    QCOMPARE(m_sim->commandTexts(), QList<QByteArray>{command});
}

void TestSim::drivingPins_data()
{
    QTest::addColumn<int>("driven");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("after");

    QTest::newRow("set raises a pin") << 0x00 << QByteArray("gpio set 6") << 0x40;
    QTest::newRow("set keeps the others") << 0x81 << QByteArray("gpio set 0") << 0x81;
    // Clearing bit 1 takes 0x02 from 0xFF and leaves 0xFD; the other pins must not move.
    QTest::newRow("clear lowers a pin") << 0xFF << QByteArray("gpio clear 1") << 0xFD;
    QTest::newRow("reset lowers all") << 0xFF << QByteArray("gpio reset") << 0x00;
    QTest::newRow("bad pin changes nothing") << 0x00 << QByteArray("gpio set 8") << 0x00;
}

void TestSim::drivingPins()
{
    QFETCH(int, driven);
    QFETCH(QByteArray, command);
    QFETCH(int, after);

    m_sim->setDriven(static_cast<quint8>(driven));
    // The command's own reply is consumed first; left on the line, it would be taken for the
    // readall answer.
    QVERIFY(m_client->ask(command).endsWith(ReplyEnd));
    QCOMPARE(m_client->readAll(), after);
    QCOMPARE(int(m_sim->levels()), after);
    for (int pin = 0; pin < 8; ++pin) {
        // Checks the bit order pin by pin: with 0xFD pin 1 must read 0 and the other seven 1.
        const QByteArray value = (after >> pin) & 1 ? "1" : "0";
        QCOMPARE(m_client->ask("gpio read " + QByteArray::number(pin)),
                 "gpio read " + QByteArray::number(pin) + "\n\r" + value + ReplyEnd);
    }
}

void TestSim::hexCase_data()
{
    QTest::addColumn<bool>("lower");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("upper by default") << false << QByteArray("AB");
    QTest::newRow("lower on request") << true << QByteArray("ab");
}

void TestSim::hexCase()
{
    QFETCH(bool, lower);
    QFETCH(QByteArray, value);

    // Both hex digits are letters, so the case shows in each of them.
    m_sim->setDriven(0xAB);
    sim::Options options;
    options.lowerCaseHex = lower;
    m_sim->setOptions(options);   // while running
    // The raw reply is compared because readAll() parses either case to the same number.
    QCOMPARE(m_client->ask("gpio readall"), "gpio readall\n\r" + value + ReplyEnd);
}

// Bit 7 marks a tone being present, and bits 4, 5, 3 and 6 carry the code with weights 1, 2, 4 and
// 8. For '5' that is 4 + 1, so 0x08 | 0x10 | 0x80 = 0x98. '0' counts as ten, and 'D' has no code
// bits, which leaves bit 7 alone.
void TestSim::decoderPins_data()
{
    QTest::addColumn<char>("symbol");
    QTest::addColumn<int>("pins");

    QTest::newRow("1") << '1' << 0x90;
    QTest::newRow("2") << '2' << 0xA0;
    QTest::newRow("3") << '3' << 0xB0;
    QTest::newRow("A") << 'A' << 0xD8;
    QTest::newRow("4") << '4' << 0x88;
    QTest::newRow("5") << '5' << 0x98;
    QTest::newRow("6") << '6' << 0xA8;
    QTest::newRow("B") << 'B' << 0xE8;
    QTest::newRow("7") << '7' << 0xB8;
    QTest::newRow("8") << '8' << 0xC0;
    QTest::newRow("9") << '9' << 0xD0;
    QTest::newRow("C") << 'C' << 0xF8;
    QTest::newRow("*") << '*' << 0xF0;
    QTest::newRow("0") << '0' << 0xE0;
    QTest::newRow("#") << '#' << 0xC8;
    QTest::newRow("D") << 'D' << 0x80;
    QTest::newRow("a lower case") << 'a' << 0xD8;
    QTest::newRow("b lower case") << 'b' << 0xE8;
    QTest::newRow("c lower case") << 'c' << 0xF8;
    QTest::newRow("d lower case") << 'd' << 0x80;
}

void TestSim::decoderPins()
{
    QFETCH(char, symbol);
    QFETCH(int, pins);

    const quint8 code = sim::decoderCode(symbol);
    // Has to come before the code is used, since 0xFF is the answer for an unknown symbol.
    QVERIFY(code < 16);
    QCOMPARE(int(sim::pinsForCode(code, true)), pins);
    // Without a tone bit 7 falls but the code bits stay: '1' goes from 0x90 to 0x10.
    QCOMPARE(int(sim::pinsForCode(code, false)), pins & 0x78);
}

void TestSim::decoderRejects_data()
{
    QTest::addColumn<char>("symbol");

    QTest::newRow("E") << 'E';
    QTest::newRow("e") << 'e';
    QTest::newRow("space") << ' ';
    QTest::newRow("plus") << '+';
    QTest::newRow("nul") << '\0';
}

void TestSim::decoderRejects()
{
    QFETCH(char, symbol);
    // Codes lie below 16, so 0xFF cannot be mistaken for one.
    QCOMPARE(int(sim::decoderCode(symbol)), 0xFF);
}

// `seen` lists the levels in order with neighbouring repeats joined: rest, then for each symbol
// the tone and the pause after it. For "12" that is 00, 90, 10, A0, 20. The gap after a burst
// keeps the level of the last pause and so adds no entry.
void TestSim::plan_data()
{
    QTest::addColumn<QByteArray>("symbols");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("driven");
    QTest::addColumn<QList<int>>("seen");

    QTest::newRow("two symbols") << QByteArray("12") << 1 << 0x00
                                 << QList<int>{0x00, 0x90, 0x10, 0xA0, 0x20};
    // 'x' has no code and takes up no phase, so the list is the same as for "12".
    QTest::newRow("unknown symbols skipped") << QByteArray("1x2") << 1 << 0x00
                                             << QList<int>{0x00, 0x90, 0x10, 0xA0, 0x20};
    QTest::newRow("two bursts") << QByteArray("1") << 2 << 0x00
                                << QList<int>{0x00, 0x90, 0x10, 0x90, 0x10};
    // A plan takes over pins 3 to 7 and leaves the rest as driven: 0xFF & 0x07 = 0x07 at rest, and
    // 0x07 | 0x90 = 0x97 during '1'.
    QTest::newRow("low pins stay driven") << QByteArray("12") << 1 << 0xFF
                                          << QList<int>{0x07, 0x97, 0x17, 0xA7, 0x27};
}

void TestSim::plan()
{
    QFETCH(QByteArray, symbols);
    QFETCH(int, repeat);
    QFETCH(int, driven);
    QFETCH(QList<int>, seen);

    m_sim->setDriven(static_cast<quint8>(driven));
    // Start delay, tone, pause and gap last equally long. The delay is needed so that the resting
    // level can be sampled before the first tone.
    sim::BurstPlan plan;
    plan.symbols = symbols;
    plan.toneMs = PlanStepMs;
    plan.pauseMs = PlanStepMs;
    plan.gapMs = PlanStepMs;
    plan.startDelayMs = PlanStepMs;
    plan.repeat = repeat;
    m_sim->play(plan);

    // Sample as fast as the line allows; every phase lasts far longer than one round trip.
    QList<int> values;
    // Ends the sampling if the plan does not finish, and the check after the loop then fails.
    const qint64 limitNs = GpioBoardSim::nowNs() + PlanObserveLimitNs;
    while (!m_sim->planFinished() && GpioBoardSim::nowNs() < limitNs)
        values.append(m_client->readAll());
    QVERIFY(m_sim->planFinished());
    // The last reading in the loop may come from before the final change, so one more is taken
    // once the plan is over.
    values.append(m_client->readAll());
    QCOMPARE(withoutRepeats(values), seen);
    QCOMPARE(int(m_sim->levels()), seen.constLast());
}

// A repeat of 0 plays without end, and the plan then never counts as finished.
void TestSim::planFinished_data()
{
    QTest::addColumn<int>("repeat");
    QTest::addColumn<bool>("finishes");

    QTest::newRow("one burst finishes") << 1 << true;
    QTest::newRow("forever never finishes") << 0 << false;
}

void TestSim::planFinished()
{
    QFETCH(int, repeat);
    QFETCH(bool, finishes);

    QVERIFY(m_sim->planFinished());   // no plan yet
    sim::BurstPlan plan;
    plan.symbols = "5";
    plan.toneMs = 1;
    plan.pauseMs = 1;
    plan.gapMs = 1;
    plan.repeat = repeat;
    m_sim->play(plan);
    if (finishes) {
        QTRY_VERIFY(m_sim->planFinished());
        // The code stays on the pins after the last burst with bit 7 low, so '5' ends at 0x18.
        QCOMPARE(int(m_sim->levels()), int(sim::pinsForCode(sim::decoderCode('5'), false)));
    } else {
        // Tone, pause and gap add up to 3 ms a round, so apart from the start delay this wait
        // covers several rounds.
        QTest::qWait(PlanStepMs);
        QVERIFY(!m_sim->planFinished());
    }
}

void TestSim::commandLog()
{
    const QList<QByteArray> sent{"gpio readall", "gpio set 1", "nonsense", "gpio read 1", "gpio reset"};
    const qint64 beforeNs = GpioBoardSim::nowNs();
    for (const QByteArray &command : sent)
        QVERIFY(m_client->ask(command).endsWith(ReplyEnd));
    const qint64 afterNs = GpioBoardSim::nowNs();

    QCOMPARE(m_sim->commandTexts(), sent);
    const QList<sim::ReceivedCommand> log = m_sim->commands();
    QCOMPARE(log.size(), sent.size());
    qint64 previousNs = beforeNs;
    for (const sim::ReceivedCommand &command : log) {
        // A command is sent after the previous reply has come, so the times must rise strictly and
        // lie between the two clock readings around the loop.
        QVERIFY(command.atNs > previousNs);
        previousNs = command.atNs;
    }
    QVERIFY(previousNs < afterNs);

    m_sim->clearCommands();
    QVERIFY(m_sim->commands().isEmpty());
    QVERIFY(m_client->ask("gpio readall").endsWith(ReplyEnd));
    QCOMPARE(m_sim->commandTexts(), QList<QByteArray>{"gpio readall"});

    // A board left running without its log still answers, and its hook still sees every command.
    sim::Options noLog;
    // This stops new entries and does not empty the log: the earlier readall is still there at the
    // end of the test.
    noLog.keepLog = false;
    m_sim->setOptions(noLog);
    // Atomic because the hook runs while this thread waits for the reply.
    std::atomic<int> hooked{0};
    m_sim->setCommandHook([&hooked](const sim::ReceivedCommand &) { ++hooked; });
    QVERIFY(m_client->ask("gpio read 2").endsWith(ReplyEnd));
    // Removed before the test returns, since the hook holds a reference to the local counter.
    m_sim->setCommandHook({});
    QCOMPARE(hooked.load(), 1);
    QCOMPARE(m_sim->commandTexts(), QList<QByteArray>{"gpio readall"});
}

void TestSim::splitInput_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QByteArray>("replies");

    QTest::newRow("split in a word") << QList<QByteArray>{"gpio re", "adall\r"}
                                     << QList<QByteArray>{"gpio readall"}
                                     << QByteArray("gpio readall\n\r00\n\r>");
    QTest::newRow("split before the CR") << QList<QByteArray>{"gpio read 0", "\r"}
                                         << QList<QByteArray>{"gpio read 0"}
                                         << QByteArray("gpio read 0\n\r0\n\r>");
    // Line feeds are dropped both after a carriage return and at the start of a line; kept, they
    // would turn the second command into "\ngpio read 0".
    QTest::newRow("line feeds dropped") << QList<QByteArray>{"gpio set 0\r\n", "\ngpio read 0\r"}
                                        << QList<QByteArray>{"gpio set 0", "gpio read 0"}
                                        << QByteArray("gpio set 0\n\r>gpio read 0\n\r1\n\r>");
    // One write may hold several commands, and their replies then follow each other in the same
    // order.
    QTest::newRow("two commands in one write") << QList<QByteArray>{"gpio set 7\rgpio readall\r"}
                                               << QList<QByteArray>{"gpio set 7", "gpio readall"}
                                               << QByteArray("gpio set 7\n\r>gpio readall\n\r80\n\r>");
}

void TestSim::splitInput()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QByteArray, replies);

    for (const QByteArray &chunk : chunks) {
        QVERIFY(m_client->send(chunk));
        // Nothing to observe until a CR; give the board time to read this part on its own.
        QTest::qWait(SplitSettleMs);
    }
    // Compares everything that came in, so a reply to half a command would show as extra bytes.
    QCOMPARE(m_client->receiveReplies(int(commands.size())), replies);
    QCOMPARE(m_sim->commandTexts(), commands);
}

void TestSim::repliesOutgrowTheLine()
{
    m_sim->setDriven(0x3C);
    const QByteArray command("gpio readall\r");
    const QByteArray reply("gpio readall\n\r3C\n\r>");
    // 5000 commands of 13 bytes are 65,000 bytes in, and the replies of 19 bytes are 95,000 bytes
    // out.
    QVERIFY(m_client->send(command.repeated(FloodCommands)));
    // Nothing is read until the log is complete, so the board has to go on taking commands while
    // its replies wait for room. Commands and replies must both survive that.
    QTRY_COMPARE(m_sim->commands().size(), FloodCommands);
    QCOMPARE(m_client->receiveReplies(FloodCommands), reply.repeated(FloodCommands));
}

void TestSim::overLongLineIsCut()
{
    // The board keeps the first MaxLineBytes and drops the rest up to the carriage return. The
    // second command shows that it then finds the start of the next line.
    QVERIFY(m_client->send(QByteArray(EndlessLineBytes, 'x') + "\rgpio read 0\r"));
    const QByteArray cut(sim::MaxLineBytes, 'x');
    QCOMPARE(m_client->receiveReplies(2), cut + "\n\r>gpio read 0\n\r0\n\r>");
    QCOMPARE(m_sim->commandTexts(), QList<QByteArray>({cut, "gpio read 0"}));
}

void TestSim::replyDelay()
{
    sim::Options options;
    options.replyDelayUs = ReplyDelayUs;
    m_sim->setOptions(options);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_client->ask("gpio readall"), QByteArray("gpio readall\n\r00\n\r>"));
    // The timer starts before the command is sent, so a correct delay cannot measure short: 20000
    // us * 1000 = 20,000,000 ns at least.
    QVERIFY(timer.nsecsElapsed() >= qint64(ReplyDelayUs) * 1000);
}

void TestSim::clientReopens()
{
    QCOMPARE(m_client->readAll(), 0);
    // Closing the last client looks like a hang-up on the board's end of a pseudo-terminal. The
    // board has to stay up through that and serve whoever opens the path next.
    m_client.reset();
    m_client = std::make_unique<Client>(m_sim->slavePath());
    QVERIFY(m_client->isOpen());
    m_sim->setDriven(0x42);
    QCOMPARE(m_client->readAll(), 0x42);
}

void TestSim::stopIsIdempotent()
{
    m_client.reset();
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    QVERIFY(m_sim->start());
    // The path is asked for again, because a restart may be given another terminal.
    m_client = std::make_unique<Client>(m_sim->slavePath());
    QCOMPARE(m_client->readAll(), 0);
}

void TestSim::makeLink_data()
{
    QTest::addColumn<QString>("existing");  // what is at the link's path before
    QTest::addColumn<bool>("made");

    QTest::newRow("fresh path") << "" << true;
    QTest::newRow("replaces an old symlink") << "old link" << true;
    QTest::newRow("leaves a regular file") << "file" << false;
    QTest::newRow("leaves a running board's link") << "running board" << false;
    QTest::newRow("replaces the link of a board that ended") << "ended board" << true;
    QTest::newRow("re-points its own link") << "own link" << true;
    QTest::newRow("replaces a link to a terminal no board holds") << "plain terminal" << true;
}

void TestSim::makeLink()
{
    QFETCH(QString, existing);
    QFETCH(bool, made);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ttyGPIO"));
    GpioBoardSim other;
    // The target does not exist, so this is a dangling link. A plain existence check follows links
    // and would miss it.
    if (existing == "old link")
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), linkPath));
    if (existing == "file") {
        QFile file(linkPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Matches "running board" and "ended board"; the second is stopped again below, once its link
    // is in place.
    if (existing.endsWith("board")) {
        QVERIFY(other.start());
        QVERIFY(other.makeLink(linkPath));
    }
    if (existing == "ended board")
        other.stop();
    if (existing == "own link")
        QVERIFY(m_sim->makeLink(linkPath));
    // The master end stays open to the end of the test, so the link leads to a live terminal that
    // does not belong to a board.
    const int plainTerminal = existing == "plain terminal" ? ::posix_openpt(O_RDWR | O_NOCTTY) : -1;
    // QVERIFY and QCOMPARE return from the function on failure, so closing is left to a scope
    // guard.
    const auto closePlain = qScopeGuard([plainTerminal] {
        if (plainTerminal >= 0)
            ::close(plainTerminal);
    });
    if (existing == "plain terminal") {
        QVERIFY(plainTerminal >= 0 && ::grantpt(plainTerminal) == 0 && ::unlockpt(plainTerminal) == 0);
        QVERIFY(QFile::link(QString::fromLocal8Bit(::ptsname(plainTerminal)), linkPath));
    }

    QString error;
    QCOMPARE(m_sim->makeLink(linkPath, &error), made);
    // The error text is filled on failure and left empty on success.
    QCOMPARE(error.isEmpty(), made);
    if (existing == "running board") {
        QVERIFY2(error.contains(other.slavePath()) && error.contains("still running"), qPrintable(error));
        // The refused call must not have touched the link, which still names the other board.
        QCOMPARE(QFileInfo(linkPath).symLinkTarget(), other.slavePath());
        QCOMPARE(sim::heldTerminal(linkPath), other.slavePath());
        return;
    }
    if (!made) {
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        return;
    }
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), m_sim->slavePath());
    // Reading back through the link shows that it leads to this board, beyond having the right
    // target text.
    Client viaLink(linkPath);
    QVERIFY(viaLink.isOpen());
    m_sim->setDriven(0x21);
    QCOMPARE(viaLink.readAll(), 0x21);
}

// A board that ended leaves its link; the system gives its terminal's number to the next one
// that asks, here another board. The link is stale all the same, and taken.
void TestSim::staleLinkToAReusedTerminalIsReplaced()
{
    // Other programs may take the freed number first; a few tries find a board that gets it.
    constexpr int Tries = 5;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ttyGPIO"));
    for (int i = 0; i < Tries; ++i) {
        // A bare terminal plays the board that ended: closing it later frees its number while the
        // link stays behind.
        const int ended = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(ended >= 0 && ::grantpt(ended) == 0 && ::unlockpt(ended) == 0);
        const QString endedPath = QString::fromLocal8Bit(::ptsname(ended));
        // QFile::link() does not overwrite, so the link of the previous round has to go first.
        QFile::remove(linkPath);
        QVERIFY(QFile::link(endedPath, linkPath));
        // File times move with the kernel's coarse clock: the next terminal must come a tick later.
        const auto changedNs = [](const QString &path) {
            // lstat() takes the time of the link itself; stat() would follow it to the terminal.
            struct stat st{};
            ::lstat(path.toLocal8Bit().constData(), &st);
            return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        };
        const QString tick = dir.filePath(QStringLiteral("tick"));
        // Rewrites a small file until its change time is later than the link's. A terminal opened
        // after that is then newer than the link, which is what tells a stale link from a valid
        // one here.
        QTRY_VERIFY([&] {
            QFile file(tick);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("t") == 1 && (file.close(), true)
                   && changedNs(tick) > changedNs(linkPath);
        }());
        ::close(ended);
        GpioBoardSim other;
        QVERIFY(other.start());
        // Another number proves nothing, so the round is repeated; `other` is destroyed first and
        // gives up its terminal.
        if (other.slavePath() != endedPath)
            continue;
        QString error;
        QVERIFY2(m_sim->makeLink(linkPath, &error), qPrintable(error));
        QCOMPARE(QFileInfo(linkPath).symLinkTarget(), m_sim->slavePath());
        return;
    }
    // Skipped and not failed, since the case to be tested did not arise.
    QSKIP("no board got the freed terminal's number");
}

void TestSim::faultNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("fault");

    QTest::newRow("none") << "none" << true << int(sim::Fault::None);
    QTest::newRow("silent") << "silent" << true << int(sim::Fault::Silent);
    QTest::newRow("slow") << "slow" << true << int(sim::Fault::Slow);
    QTest::newRow("split") << "split" << true << int(sim::Fault::Split);
    QTest::newRow("garbage") << "garbage" << true << int(sim::Fault::Garbage);
    QTest::newRow("flood") << "flood" << true << int(sim::Fault::Flood);
    QTest::newRow("deaf") << "deaf" << true << int(sim::Fault::Deaf);
    QTest::newRow("upper case") << "DEAF" << true << int(sim::Fault::Deaf);
    QTest::newRow("empty") << "" << false << -1;
    QTest::newRow("prefix") << "slo" << false << -1;
    QTest::newRow("padded") << " slow" << false << -1;
}

void TestSim::faultNames()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(int, fault);

    // Starts as Silent, so a refused name can be seen to leave the caller's value alone.
    sim::Fault parsed = sim::Fault::Silent;
    QCOMPARE(sim::faultFromName(name, &parsed), known);
    if (known) {
        QCOMPARE(int(parsed), fault);
        // The way back gives the lower-case name, so "DEAF" returns as "deaf".
        QCOMPARE(sim::faultName(parsed), name.toLower());
    } else {
        QCOMPARE(int(parsed), int(sim::Fault::Silent));
    }
}

void TestSim::repliesUnderFault_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("seen");

    // Setting pin 2 makes the byte 1 << 2 = 0x04, so the second reply depends on the first command
    // having been carried out.
    const QByteArray sound("gpio set 2\n\r>gpio readall\n\r04\n\r>");
    QTest::newRow("none") << int(sim::Fault::None) << sound;
    QTest::newRow("silent") << int(sim::Fault::Silent) << QByteArray();
    QTest::newRow("slow") << int(sim::Fault::Slow) << sound;
    QTest::newRow("split") << int(sim::Fault::Split) << sound;
}

// Under each fault commands are recorded and carried out; what the client sees before the fault is
// switched off (while running) is the sound replies, or nothing.
void TestSim::repliesUnderFault()
{
    QFETCH(int, fault);
    QFETCH(QByteArray, seen);

    m_sim->setOptions(withFault(sim::Fault(fault)));
    QVERIFY(m_client->send("gpio set 2\rgpio readall\r"));
    // Both commands must be in before the fault is switched off, or the board might answer them
    // soundly.
    QTRY_COMPARE(m_sim->commands().size(), 2);

    QByteArray before;
    // The 1 read here shows that pin 2 was set even when the fault kept the reply back. Slow and
    // split replies still pending at the switch have to arrive first, complete and in order.
    QVERIFY(bytesBeforeSoundReply(*m_sim, *m_client, "gpio read 2", "gpio read 2\n\r1\n\r>", &before));
    QCOMPARE(before, seen);
    QCOMPARE(m_sim->commandTexts(), (QList<QByteArray>{"gpio set 2", "gpio readall", "gpio read 2"}));
}

void TestSim::slowRepliesQueue()
{
    sim::Options options = withFault(sim::Fault::Slow);
    options.slowReplyMs = SlowTestMs;
    m_sim->setOptions(options);

    QVERIFY(m_client->send("gpio set 1\r"));
    // The second command waits until the first is logged, so the two have separate times and
    // separate due moments.
    QTRY_COMPARE(m_sim->commands().size(), 1);
    QVERIFY(m_client->send("gpio readall\r"));
    QTRY_COMPARE(m_sim->commands().size(), 2);
    const QList<sim::ReceivedCommand> log = m_sim->commands();
    const qint64 slowNs = qint64(SlowTestMs) * 1'000'000;
    // Both were recorded well before the first reply is due, and nothing has come yet.
    QVERIFY(GpioBoardSim::nowNs() < log.at(0).atNs + slowNs);
    QVERIFY(!m_client->waitReadable(0));

    const QByteArray first = m_client->receiveUntil(ReplyEnd, SlowTestMs + ReplyTimeoutMs);
    // Taken after the bytes are in, so a loaded machine can only make it later and the lower
    // limits below still hold.
    const qint64 firstNs = GpioBoardSim::nowNs();
    QByteArray all = first;
    // If both replies arrive in one read, `first` already holds the second, and another wait would
    // just run into its timeout.
    if (!all.endsWith("02\n\r>"))
        all += m_client->receiveUntil("02\n\r>", SlowTestMs + ReplyTimeoutMs);
    const qint64 secondNs = GpioBoardSim::nowNs();
    QCOMPARE(all, QByteArray("gpio set 1\n\r>gpio readall\n\r02\n\r>"));
    QVERIFY(firstNs >= log.at(0).atNs + slowNs);
    // The delay runs from each command's own arrival, not from the end of the reply before it.
    QVERIFY(secondNs >= log.at(1).atNs + slowNs);
}

void TestSim::splitReply_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("readall") << QByteArray("gpio readall") << QByteArray("gpio readall\n\r00\n\r>");
    QTest::newRow("set") << QByteArray("gpio set 0") << QByteArray("gpio set 0\n\r>");
    QTest::newRow("empty command") << QByteArray() << QByteArray("\n\r>");
}

void TestSim::splitReply()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    sim::Options options = withFault(sim::Fault::Split);
    options.splitGapMs = SplitTestGapMs;
    m_sim->setOptions(options);

    QElapsedTimer timer;
    timer.start();
    QVERIFY(m_client->send(command + '\r'));
    QVERIFY(m_client->waitReadable(ReplyTimeoutMs));
    char buffer[ReadChunkBytes];
    // One plain read, because receiveUntil() would go on collecting and hide where the first piece
    // ended.
    const ssize_t n = ::read(m_client->fd(), buffer, sizeof buffer);
    QVERIFY(n > 0);
    const QByteArray first(buffer, n);
    // The first piece is the first half, alone; the rest comes a gap later.
    QCOMPARE(first, reply.left(reply.size() / 2));
    const QByteArray rest = m_client->receiveUntil(reply.mid(first.size()), SplitTestGapMs + ReplyTimeoutMs);
    // Timed from before the send, so the total includes at least the full gap.
    QVERIFY(timer.elapsed() >= SplitTestGapMs);
    QCOMPARE(first + rest, reply);
}

void TestSim::garbageReplies()
{
    const QByteArray commands = QByteArray("gpio readall\r").repeated(GarbageCommands);
    // Collects the garbage for one batch under the given seed. The log is emptied first so that
    // its size counts this batch alone, and setting the options starts the random sequence afresh.
    // The batch must be fully logged before the fault goes off, or late commands would get sound
    // replies.
    auto garbageFor = [&](quint32 seed, QByteArray *garbage) {
        m_sim->clearCommands();
        sim::Options options = withFault(sim::Fault::Garbage);
        options.seed = seed;
        m_sim->setOptions(options);
        if (!m_client->send(commands))
            return false;
        if (!QTest::qWaitFor([&] { return m_sim->commands().size() == GarbageCommands; }, ReplyTimeoutMs))
            return false;
        return bytesBeforeSoundReply(*m_sim, *m_client, "gpio read 2", "gpio read 2\n\r0\n\r>", garbage);
    };

    QByteArray garbage;
    QVERIFY(garbageFor(1, &garbage));
    QVERIFY(!garbage.isEmpty());
    QVERIFY(garbage.size() <= GarbageCommands * GarbageMaxBytes);
    // Not even the echo of a command may come through.
    QVERIFY(!garbage.contains("gpio"));
    // Zero bytes and bytes above 127 have to occur, since those are what trips code that treats
    // the line as text.
    QVERIFY(garbage.contains('\0'));
    QVERIFY(std::any_of(garbage.cbegin(), garbage.cend(), [](char c) { return quint8(c) > 127; }));

    QByteArray again;
    QVERIFY(garbageFor(1, &again));
    // The same seed must repeat the bytes exactly, so that a failure seen under garbage can be
    // reproduced.
    QCOMPARE(again, garbage);
    QByteArray otherSeed;
    QVERIFY(garbageFor(2, &otherSeed));
    QVERIFY(otherSeed != garbage);
}

void TestSim::flood()
{
    m_sim->setOptions(withFault(sim::Fault::Flood));
    // Nothing has been sent yet, so these bytes come unasked.
    const QByteArray unasked = m_client->receiveBytes(FloodSampleBytes);
    QCOMPARE(unasked.size() >= FloodSampleBytes, true);
    QVERIFY(unasked.contains('\r'));
    QVERIFY(unasked.contains('\n'));
    QVERIFY(unasked.contains('>'));

    // Still recording while flooding.
    QVERIFY(m_client->send("gpio set 5\r"));
    // The log is the only way to see this, as a reply would be lost among the flood.
    QTRY_COMPARE(m_sim->commandTexts(), QList<QByteArray>{"gpio set 5"});

    // Nobody reads: the line fills and the board must wait for room instead of spinning.
    QTest::qWait(FloodFillMs);
    // Measured after the line has had time to fill; before that the board is rightly busy writing.
    const qint64 cpuBeforeNs = processCpuNs();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(FloodIdleWindowMs);
    const double cpuShare = double(processCpuNs() - cpuBeforeNs) / double(wall.nsecsElapsed());
    QVERIFY2(cpuShare < FloodIdleCpuShare, qPrintable(QStringLiteral("CPU share %1").arg(cpuShare)));

    // Off: what the line already held drains, then the sound reply, then quiet.
    QByteArray before;
    QVERIFY(bytesBeforeSoundReply(*m_sim, *m_client, "gpio read 5", "gpio read 5\n\r1\n\r>", &before));
    // bytesBeforeSoundReply() has read up to the end of the reply, so a byte arriving now would
    // mean the flood goes on.
    QVERIFY(!m_client->waitReadable(QuietCheckMs));
    QCOMPARE(m_sim->commandTexts(), (QList<QByteArray>{"gpio set 5", "gpio read 5"}));
}

void TestSim::deaf()
{
    m_sim->setOptions(withFault(sim::Fault::Deaf));
    const QByteArray command("gpio readall\r");
    qint64 written = 0;
    // Commands pile up unread until the line is full. Reaching the cap would mean that someone is
    // still reading them.
    QVERIFY2(m_client->fillUntilBlocked(command, DeafWriteCapBytes, &written), "writes never blocked");
    QVERIFY(written > 0);
    QVERIFY(m_sim->commands().isEmpty());

    // Hearing again: everything queued on the line is read, whole commands recorded and answered.
    const int whole = int(written / command.size());
    // If the line took 4100 bytes, that is 4100 / 13 = 315 whole commands and 5 bytes of another,
    // "gpio ".
    m_sim->setOptions({});
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), whole, ReplyTimeoutMs);
    const QByteArray reply("gpio readall\n\r00\n\r>");
    QCOMPARE(m_client->receiveReplies(whole), reply.repeated(whole));
    // The cut-off command is completed by the next CR.
    const QByteArray rest = command.mid(int(written % command.size()));
    // In that example the rest is "readall\r". If the count came out even, the rest is a whole
    // command, so one more is expected either way.
    QVERIFY(m_client->send(rest));
    QCOMPARE(m_client->receiveReplies(), reply);
    QCOMPARE(m_sim->commands().size(), whole + 1);
}

void TestSim::hangUp_data()
{
    QTest::addColumn<int>("fault");

    QTest::newRow("idle") << int(sim::Fault::None);
    QTest::newRow("slow replies queued") << int(sim::Fault::Slow);
    QTest::newRow("split reply half out") << int(sim::Fault::Split);
    QTest::newRow("flooding a full line") << int(sim::Fault::Flood);
    QTest::newRow("deaf with input backed up") << int(sim::Fault::Deaf);
}

// Unplugging works whatever the board is busy with; the client sees hang-up; plugging in again on the
// same link path gives a working board.
void TestSim::hangUp()
{
    QFETCH(int, fault);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ttyGPIO"));
    QVERIFY(m_sim->makeLink(linkPath));
    // The client now comes in through the link, the path that has to work again after replugging.
    m_client = std::make_unique<Client>(linkPath);
    QVERIFY(m_client->isOpen());

    sim::Options options = withFault(sim::Fault(fault));
    options.slowReplyMs = SlowTestMs;
    options.splitGapMs = SplitTestGapMs;
    m_sim->setOptions(options);
    // Each branch waits for the state its fault is meant to be caught in: input backed up, output
    // full, or replies still pending.
    if (fault == int(sim::Fault::Deaf)) {
        qint64 written = 0;
        QVERIFY(m_client->fillUntilBlocked("gpio readall\r", DeafWriteCapBytes, &written));
    } else if (fault == int(sim::Fault::Flood)) {
        QVERIFY(m_client->waitReadable(ReplyTimeoutMs));
        QTest::qWait(FloodFillMs);
    } else {
        // Two commands, so that a second reply is still queued behind the first.
        QVERIFY(m_client->send("gpio readall\rgpio readall\r"));
        QTRY_COMPARE(m_sim->commands().size(), 2);
    }
    const QList<QByteArray> logged = m_sim->commandTexts();

    QElapsedTimer timer;
    timer.start();
    m_sim->hangUp();
    // The board may be waiting for room, for a delay or for input, and hangUp() must get it out of
    // each without sitting the wait out.
    QVERIFY(timer.elapsed() < UnplugLimitMs);
    QVERIFY(!m_sim->isRunning());
    // Unplugging neither empties the log nor adds to it.
    QCOMPARE(m_sim->commandTexts(), logged);

    pollfd pfd{m_client->fd(), POLLIN, 0};
    QCOMPARE(::poll(&pfd, 1, ReplyTimeoutMs), 1);
    QVERIFY(pfd.revents & POLLHUP);
    char byte = 0;
    const ssize_t n = ::read(m_client->fd(), &byte, 1);
    // A terminal whose other end is gone gives end of file or EIO. Bytes left over from before the
    // unplugging would fail this check.
    QVERIFY2(n == 0 || (n < 0 && errno == EIO), qPrintable(QStringLiteral("read gave %1").arg(n)));
    QCOMPARE(::write(m_client->fd(), "\r", 1), ssize_t(-1));
    QCOMPARE(errno, EIO);

    m_sim->hangUp();   // unplugging twice is harmless
    m_client.reset();
    // Options and pins set while unplugged take effect when the board starts again; with the fault
    // still on, the read below could fail.
    m_sim->setOptions({});
    m_sim->setDriven(0x24);
    QString error;
    // start() after hangUp() may be given another terminal, so the link is made again and checked
    // against the new path.
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    QVERIFY2(m_sim->makeLink(linkPath, &error), qPrintable(error));
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), m_sim->slavePath());
    m_client = std::make_unique<Client>(linkPath);
    QVERIFY(m_client->isOpen());
    QCOMPARE(m_client->readAll(), 0x24);
    // The log carries on across the replugging.
    QCOMPARE(m_sim->commandTexts(), logged + QList<QByteArray>{"gpio readall"});

    m_sim->hangUp();
    m_sim->stop();   // and stop() after unplugging too; cleanup() then destroys it
    QVERIFY(!m_sim->isRunning());
}

void TestSim::programRejectsBadFaultOptions_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("unknown fault") << QStringList{"--fault", "wobbly"};
    QTest::newRow("fault without name") << QStringList{"--fault"};
    QTest::newRow("negative slow") << QStringList{"--slow-ms", "-1"};
    QTest::newRow("slow not a number") << QStringList{"--slow-ms", "soon"};
    QTest::newRow("split gap not a number") << QStringList{"--split-gap-ms", "3x"};
    QTest::newRow("negative seed") << QStringList{"--seed", "-1"};
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold.
    QTest::newRow("seed too big") << QStringList{"--seed", "4294967296"};
    QTest::newRow("control port beyond 65535") << QStringList{"--control", "70000"};
    // A day is 86,400,000 ms, so 90,000,000 lies just beyond it.
    QTest::newRow("tone longer than a day") << QStringList{"--tone", "90000000"};
    QTest::newRow("reply delay beyond a second") << QStringList{"--reply-delay-us", "2000000"};
    // The file does not exist, so a program that opened its input before checking the options
    // would report a different error.
    const QStringList reference{"--listen", "--wav", "/nonexistent.wav", "--receiver", "reference"};
    // In these rows the bad option has to stand first, because the test expects the error to name
    // the first argument. Values such as NaN parse as numbers and compare false with any limit, so
    // a simple range check can let them through.
    QTest::newRow("accept-ms NaN") << QStringList{"--accept-ms", "nan"} + reference;
    QTest::newRow("accept-ms 1e300") << QStringList{"--accept-ms", "1e300"} + reference;
    QTest::newRow("bridge-ms infinite") << QStringList{"--bridge-ms", "inf"} + reference;
    QTest::newRow("tolerance-pct NaN") << QStringList{"--tolerance-pct", "nan"} + reference;
    QTest::newRow("min-level-dbfs NaN") << QStringList{"--min-level-dbfs", "nan"} + reference;
    QTest::newRow("min-level-dbfs below 16 bits") << QStringList{"--min-level-dbfs", "-300"} + reference;
    QTest::newRow("twist-db NaN") << QStringList{"--twist-db", "+nan,-4"} + reference;
    QTest::newRow("negative min-high-ms") << QStringList{"--min-high-ms", "-5", "--listen"};
    QTest::newRow("stdin-rate beyond any card") << QStringList{"--stdin-rate", "1000000000", "--listen"};
}

void TestSim::programRejectsBadFaultOptions()
{
    QFETCH(QStringList, arguments);
    if (!QFileInfo::exists(simProgram()))
        QSKIP("gpio-board-sim is not built next to this test");

    QProcess program;
    program.start(simProgram(), arguments + QStringList{"--quiet"});
    QVERIFY(program.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // 2 is the exit code for a refused command line; a link that cannot be taken gives 3.
    QCOMPARE(program.exitCode(), 2);
    // Refused on the command line, naming the option, before any input is opened.
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.startsWith("gpio-board-sim: " + arguments.constFirst().toLatin1()), err.constData());
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// By hand: kill -USR1 unplugs, the next one plugs in again behind the same --link.
void TestSim::programReplugsOnSigusr1()
{
    if (!QFileInfo::exists(simProgram()))
        QSKIP("gpio-board-sim is not built next to this test");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ttyGPIO"));

    QProcess program;
    program.start(simProgram(), {"--quiet", "--fault", "slow", "--slow-ms", "1", "--link", linkPath});
    QVERIFY(program.waitForStarted(ProgramTimeoutMs));
    // The program prints the path of its terminal as one line, and the test takes that line as the
    // sign that the board is up.
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), ProgramTimeoutMs);
    const QString firstPath = QString::fromLocal8Bit(program.readLine()).trimmed();
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), firstPath);
    {
        // In a block of its own, so the client is closed before the board is plugged in again.
        Client client(linkPath);
        QVERIFY(client.isOpen());
        QCOMPARE(client.readAll(), 0);

        QCOMPARE(::kill(pid_t(program.processId()), SIGUSR1), 0);
        pollfd pfd{client.fd(), POLLIN, 0};
        QCOMPARE(::poll(&pfd, 1, ProgramTimeoutMs), 1);
        // The child process goes on after the signal; what ends is the terminal, and the client
        // notices through POLLHUP.
        QVERIFY(pfd.revents & POLLHUP);
    }

    QCOMPARE(::kill(pid_t(program.processId()), SIGUSR1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), ProgramTimeoutMs);
    // The system may hand out the same number again, so the second path is not required to differ
    // from the first.
    const QString secondPath = QString::fromLocal8Bit(program.readLine()).trimmed();
    QVERIFY(!secondPath.isEmpty());
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), secondPath);
    {
        Client client(linkPath);
        QVERIFY(client.isOpen());
        QCOMPARE(client.readAll(), 0);
    }

    // Ends the program with SIGTERM, on which it exits with 0 and removes its link.
    program.terminate();
    QVERIFY(program.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo(linkPath).isSymLink());
}

// A second board asked for the link of one still running leaves it; the link of one that was
// killed, left behind, is taken.
void TestSim::programKeepsARunningBoardsLink()
{
    if (!QFileInfo::exists(simProgram()))
        QSKIP("gpio-board-sim is not built next to this test");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ttyGPIO"));
    const QStringList arguments{"--quiet", "--link", linkPath};
    // Starts a board and returns the path it prints, or an empty string if it does not come up in
    // time. QVERIFY cannot be used in here because it returns without a value, so the callers
    // check for an empty path.
    const auto startBoard = [&arguments](QProcess &program) {
        program.start(simProgram(), arguments);
        if (!program.waitForStarted(ProgramTimeoutMs) || !program.waitForReadyRead(ProgramTimeoutMs))
            return QString();
        return QString::fromLocal8Bit(program.readLine()).trimmed();
    };

    QProcess first;
    const QString firstPath = startBoard(first);
    QVERIFY(!firstPath.isEmpty());
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), firstPath);

    QProcess second;
    second.start(simProgram(), arguments);
    QVERIFY(second.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // The command line itself is in order, hence 3 and not 2.
    QCOMPARE(second.exitCode(), 3);
    const QByteArray err = second.readAllStandardError();
    QVERIFY2(err.startsWith("gpio-board-sim: --link " + linkPath.toLocal8Bit()) && err.contains(firstPath.toLocal8Bit())
                 && err.contains("still running"),
             err.constData());
    QVERIFY(second.readAllStandardOutput().isEmpty());
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), firstPath);
    {
        Client client(linkPath);
        QVERIFY(client.isOpen());
        // The first board must still answer through the link after the refused attempt.
        QCOMPARE(client.readAll(), 0);
    }

    // SIGKILL cannot be handled, so the program has no chance to remove its link, and the next
    // check confirms that it is still there.
    first.kill();
    QVERIFY(first.waitForFinished(ProgramTimeoutMs));
    QVERIFY(QFileInfo(linkPath).isSymLink());

    QProcess third;
    const QString thirdPath = startBoard(third);
    QVERIFY(!thirdPath.isEmpty());
    // The link alone does not block a start: with no board holding the terminal, the third program
    // takes it over.
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), thirdPath);
    {
        Client client(linkPath);
        QVERIFY(client.isOpen());
        QCOMPARE(client.readAll(), 0);
    }
    third.terminate();
    QVERIFY(third.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(third.exitCode(), 0);
    QVERIFY(!QFileInfo(linkPath).isSymLink());
}

void TestSim::programHearsAWavAtItsRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("receiver");
    // The label "brought up" refers to a file whose rate lies below the one this receiver works
    // at; the other two rows run at the file's rate or above 8000.
    QTest::newRow("spandsp, 4000 Hz brought up to its 8000") << 4000 << "spandsp";
    QTest::newRow("spandsp, 11025 Hz") << 11025 << "spandsp";
    QTest::newRow("reference, 4000 Hz") << 4000 << "reference";
}

// Every rate whose half holds the high group, as the file has it.
void TestSim::programHearsAWavAtItsRate()
{
    QFETCH(int, rate);
    QFETCH(QString, receiver);
    if (!QFileInfo::exists(simProgram()))
        QSKIP("gpio-board-sim is not built next to this test");
    constexpr double ToneMs = 60;
    constexpr double PauseMs = 60;
    // Two sines of 6000 add up to at most 12,000, well inside the 16-bit limit of 32,767.
    constexpr double Amplitude = 6000;
    // 1: 697 + 1209 Hz; D: 941 + 1633 Hz, the highest pair.
    const QList<std::pair<double, double>> tones{{697, 1209}, {941, 1633}};
    QByteArray pcm;
    for (const auto &[low, high] : tones) {
        // 60 ms at 4000 Hz are 240 samples; at 11025 Hz 661.5 is cut to 661.
        const int toneSamples = int(ToneMs * rate / MsPerSecond);
        for (int i = 0; i < toneSamples; ++i) {
            const double t = double(i) / rate;
            const auto v = qint16(std::lround(Amplitude * (std::sin(2 * Pi * low * t) + std::sin(2 * Pi * high * t))));
            // WAV samples are little-endian, so the low byte goes first.
            pcm.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
        // Silence between the tones, at two bytes a sample: 240 samples are 480 zero bytes. It
        // lets pin 7 fall, so the next tone gives a new rise.
        pcm.append(QByteArray(int(PauseMs * rate / MsPerSecond) * 2, '\0'));
    }
    // Writes a number in the given count of bytes, lowest first: le(16, 4) gives 10 00 00 00 in
    // hex.
    const auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    // RIFF WAVE: a 16-byte format chunk (PCM, mono, the rate, bytes a second, 2 bytes a frame, 16 bits), then the data.
    const QByteArray wav = "RIFF" + le(quint32(36 + pcm.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2)
        + le(quint32(rate), 4) + le(quint32(rate * 2), 4) + le(2, 2) + le(16, 2)
        + "data" + le(quint32(pcm.size()), 4) + pcm;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tones.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav);
    file.close();

    QProcess program;
    program.start(simProgram(), {"--listen", "--wav", path, "--receiver", receiver, "--log"});
    QVERIFY(program.waitForStarted(ProgramTimeoutMs));
    QByteArray err;
    // Reading takes the text out of the process, so it is gathered in `err` inside the condition.
    // The second half ends the wait early if the program quits.
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("end of audio input")
                                 || program.state() != QProcess::Running,
                             ProgramTimeoutMs);
    // The end of the input must not end the program, which goes on as a board until it is told to
    // stop.
    QVERIFY2(program.state() == QProcess::Running, err.constData());
    program.terminate();
    QVERIFY(program.waitForFinished(ProgramTimeoutMs));
    err += program.readAllStandardError();
    // The program has to report the rate from the file's header, not the one its receiver works
    // at.
    QVERIFY2(err.contains(QStringLiteral("(%1 Hz)").arg(rate).toLatin1()), err.constData());
    QByteArray heard;
    // Picks the symbol out of each line that reports a rise of pin 7. "pin 7 rises, " is 13
    // characters long, so the symbol stands at `at` + 13.
    for (const QByteArray &line : err.split('\n'))
        if (const qsizetype at = line.indexOf("pin 7 rises, "); at >= 0)
            heard += line.at(at + 13);
    // Exactly one rise for each tone and in order; a tone heard twice or missed changes the
    // string.
    QVERIFY2(heard == "1D", err.constData());
}

// Below 4000 Hz half the rate no longer holds the high group's 1633 Hz: said, not heard wrong.
void TestSim::programRefusesARateTooLowForTheTones()
{
    if (!QFileInfo::exists(simProgram()))
        QSKIP("gpio-board-sim is not built next to this test");
    QProcess program;
    // Half of 3000 is 1500 Hz, below 1633, while 4000 gives 2000 and is the lowest rate the
    // message offers.
    program.start(simProgram(), {"--listen", "--stdin-rate", "3000"});
    QVERIFY(program.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(program.exitCode(), 2);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.contains("3000 samples a second") && err.contains("at least 4000") && err.contains("1633 Hz"),
             err.constData());
}

// No widgets are used, so an application object without a GUI is enough. The .moc include below is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
