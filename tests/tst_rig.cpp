/*
 * Starts the command-line program, and in a few rows the window program, as child processes and
 * judges them from outside by standard output, standard error and exit code. Most tests first
 * start a simulated board, hand its port to the child, and afterwards also compare the commands
 * the board received and the levels it holds. Monitoring tests keep to an order: wait until the
 * child says it waits for data, play a burst, wait for the printed result, signal the child, then
 * collect its exit code. Run gathers the output while Qt's event loop or a blocking wait is
 * running, so the checks poll it rather than read once. The board is shared through one member and
 * is dropped after each test row.
 */
#include "common/units.h"
#include "rig/cli.h"
#include "tests/support/testsupport.h"
#include "tone/sequence.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace testsupport;

namespace {

// Backstops only: a run that never shows what the test waits for fails here.
constexpr int OutputTimeoutMs = 15000;
// Used for a normal end and also for the wait after a kill in Run's destructor.
constexpr int FinishTimeoutMs = 10000;
// Between bursts: more than the quiet second and the pin refresh after a line.
constexpr int BurstGapMs = 1300;
// A line counts as finished after this long without a new symbol. BurstGapMs must stay above it,
// or two bursts would run together into one line.
constexpr qint64 QuietMs = 1000;
// Longer than any test: the receiver holds its pins low all along.
constexpr int ReceiverSilentMs = 60 * 1000;

const QString RigProgram = QStringLiteral(DTMF_RIG_PROGRAM);
const QString WindowProgram = QStringLiteral(DTMF_WINDOW_PROGRAM);

// Neither program may need a display for what these tests ask of it.
QProcessEnvironment noDisplay()
{
    // Starts from the full system environment, so that library paths and the like still reach the
    // child, and takes out just the display settings. QT_QPA_PLATFORM goes too: a value such as
    // "offscreen" set on the test machine would otherwise hide a program that does need a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// One run of a program, its output gathered line by line as it comes.
class Run
{
public:
    // The child starts at once. Both output handlers are connected before that, so no early output
    // is missed. A start that fails is not reported here; it shows up later as a timeout or as -1
    // from runToEnd.
    explicit Run(const QStringList &arguments, const QString &program = RigProgram, const QString &folder = {})
    {
        m_process.setProcessEnvironment(noDisplay());
        // With no folder given the child runs in the test's own working directory. Tests whose
        // arguments hold relative output paths pass a temporary folder instead.
        m_process.setWorkingDirectory(folder);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_out += m_process.readAllStandardOutput();
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
            m_err += m_process.readAllStandardError();
        });
        m_process.start(program, arguments);
    }
    // A failed QVERIFY or QCOMPARE returns from the test function at once and may leave the child
    // running. It is killed and waited for here, while the buffers that the output handlers append
    // to still exist.
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(FinishTimeoutMs);
        }
    }
    // The output handlers hold this object's address, so a copy would leave them writing to the
    // original.
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Every complete line written so far.
    QStringList outLines() const { return lines(m_out); }
    // Unlike outLines, this keeps an unfinished last line, so a message can be found before its
    // newline has arrived.
    QString err() const { return QString::fromLocal8Bit(m_err).replace(QLatin1String("\r\n"), QLatin1String("\n")); }
    // The plain (not JSON) lines.
    QStringList textLines() const
    {
        // A line is taken for JSON by its first character alone, so a plain line must not begin
        // with a brace.
        QStringList text;
        for (const QString &line : outLines()) {
            if (!line.startsWith(QLatin1Char('{')))
                text << line;
        }
        return text;
    }
    QList<QJsonObject> jsonLines(const QString &type = {}) const
    {
        QList<QJsonObject> objects;
        for (const QString &line : outLines()) {
            // A line that does not parse gives a null document, whose object is empty, so plain
            // lines drop out here without a check of their own. With no type given, each non-empty
            // object is returned.
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (!object.isEmpty() && (type.isEmpty() || object.value(QLatin1String("type")).toString() == type))
                objects << object;
        }
        return objects;
    }

    // Does nothing outside Unix. Tests that end a run this way skip themselves or kill the process
    // there.
    void signal([[maybe_unused]] int signalNumber)
    {
#ifdef Q_OS_UNIX
        ::kill(pid_t(m_process.processId()), signalNumber);
#endif
    }
    // Blocks until the child ends and delivers its remaining output on the way. QProcess returns
    // false not only on a timeout but also for a process it already knows to have ended, so call
    // this once for each run.
    bool finished() { return m_process.waitForFinished(FinishTimeoutMs); }
    // This and exitCode mean something only after finished() has returned true.
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess &process() { return m_process; }

private:
    static QStringList lines(const QByteArray &bytes)
    {
        // Windows writes text with CR LF line ends.
        QStringList result = QString::fromUtf8(bytes).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
        result.removeLast();   // what follows the last newline is not a line yet
        return result;
    }

    // Declared before the buffers and therefore destroyed after them. That is why the process has
    // to be stopped in the destructor's body and not left to QProcess's own destructor.
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Runs to the end and returns the exit code (-1 when it crashed or hung).
int runToEnd(Run &run)
{
    // The order matters: the exit status is read only once the process has ended. A child killed
    // by a signal it did not handle gives -1 here, so comparing with 0 also proves that the signal
    // was handled.
    if (!run.finished() || !run.exitedNormally())
        return -1;
    return run.exitCode();
}

// The message is looked for on standard error, since standard output carries nothing but results.
// qWaitFor runs the event loop, without which the output handlers would not be called. A burst
// played before this returns true could be missed by the run.
bool waitUntilMonitoring(Run &run)
{
    return QTest::qWaitFor([&run] { return run.err().contains(QLatin1String("Waiting for data")); },
                           OutputTimeoutMs);
}

// Starts a little later, so that the run has seen the pins low before.
sim::BurstPlan burst(const QByteArray &symbols, int repeat = 1, int gapMs = BurstGapMs)
{
    // The delay gives the run time for a first reading with no tone on the pins, which the event
    // test expects as its first key, "00".
    constexpr int StartDelayMs = 100;
    sim::BurstPlan plan;
    plan.startDelayMs = StartDelayMs;
    plan.symbols = symbols;
    plan.repeat = repeat;
    plan.gapMs = gapMs;
    return plan;
}

// Turns the board's bytes into strings, in the order the board gives them, so that a failed
// comparison prints readable lists.
QStringList commandTexts(const Board &board)
{
    QStringList texts;
    const QList<QByteArray> commands = board.commandTexts();
    for (const QByteArray &command : commands)
        texts << QString::fromLatin1(command);
    return texts;
}

} // namespace

// Qt Test calls each private slot as a test, apart from cleanup and the slots ending in _data. A
// slot X with an X_data partner runs once for each row that partner adds, and fetches the columns
// by name and type, so a renamed column has to change in both.
class TestRig : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void monitorPrintsTheBursts_data();
    void monitorPrintsTheBursts();
    void eventsShowEveryKeyChangeInOrder();
    void secondsEndTheRun();
    void monitorRidesOutAnUnplug();
    void signalEndsTheRunWithTheIncompleteLine_data();
    void signalEndsTheRunWithTheIncompleteLine();
    void pinsShowWhatTheBoardHolds_data();
    void pinsShowWhatTheBoardHolds();
    void drivingAPinIsChecked_data();
    void drivingAPinIsChecked();
    void connectionFailsInTheWindowsWords_data();
    void connectionFailsInTheWindowsWords();
    void badCommandLinesNameTheirFault_data();
    void badCommandLinesNameTheirFault();
    void twoOutputsOnOnePathAreRefused_data();
    void twoOutputsOnOnePathAreRefused();
    void isoTimesCarryTheirOffset_data();
    void isoTimesCarryTheirOffset();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void datasheetHelpListsEveryOutput();
    void portsListsWhatTheSystemShows();

private:
    // Created by the tests that need a board and null in the others. It is a member so that
    // cleanup can drop it even when a test returns early.
    std::unique_ptr<Board> m_board;
};

void TestRig::cleanup()
{
    // Runs after each row. The test's local Run objects are destroyed by then, so the child has
    // stopped before its board goes away.
    m_board.reset();
}

void TestRig::monitorPrintsTheBursts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("plain") << QStringList{};
    QTest::newRow("timestamps") << QStringList{"--timestamps"};
    QTest::newRow("json") << QStringList{"--json"};
}

void TestRig::monitorPrintsTheBursts()
{
#ifndef Q_OS_UNIX
    // QSKIP returns from the test, so nothing below runs where Run::signal has no effect.
    QSKIP("these runs are ended by a POSIX signal");
#endif
    QFETCH(QStringList, options);
    m_board = startBoard();
    QVERIFY(m_board);
    // Taken before the child starts, and paired with a second reading after it has ended. The
    // printed times have to lie between the two.
    const QDateTime before = QDateTime::currentDateTime();
    Run run(QStringList{"monitor", "--port", m_board->slavePath()} + options);
    QVERIFY(waitUntilMonitoring(run));
    m_board->play(burst("1A#0", 2));
    // Waits for at least two lines. The exact count is checked after the run has ended, so that a
    // surplus line printed on the way out is caught as well.
    QTRY_VERIFY_WITH_TIMEOUT(run.outLines().size() >= 2, OutputTimeoutMs);
    run.signal(SIGTERM);
    QCOMPARE(runToEnd(run), 0);
    const QDateTime after = QDateTime::currentDateTime();

    // Connected as the window connects, then polled.
    QCOMPARE(commandTexts(*m_board).mid(0, 3), QStringList({"gpio reset", " ", "gpio readall"}));
    const QStringList lines = run.outLines();
    QCOMPARE(lines.size(), 2);
    if (options.isEmpty()) {
        QCOMPARE(lines, QStringList({"1A#0", "1A#0"}));
    } else if (options.contains("--timestamps")) {
        // The pattern requires three digits of milliseconds and a numeric offset, so a time
        // written with a final Z, or with no offset, does not match.
        static const QRegularExpression stamped(
            QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) 1A#0$)"));
        // One millisecond is taken off so that the strict comparison below still accepts a first
        // line stamped in the same millisecond as the start. If the start is at .500, previous is
        // .499 and a stamp of .500 passes.
        QDateTime previous = before.addMSecs(-1);
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = stamped.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const QDateTime time = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
            // Compares the offset itself, as two QDateTime values with different offsets can still
            // be the same moment.
            QCOMPARE(time.offsetFromUtc(), before.offsetFromUtc());
            QVERIFY(time > previous);
            QVERIFY(time <= after);
            previous = time;
        }
    } else {
        // The key expected for each of the symbols 1, A, # and 0, in the order they are played.
        const QList<QByteArray> keys = {"90", "D8", "C8", "E0"};
        for (const QJsonObject &object : run.jsonLines()) {
            QCOMPARE(object.value("type").toString(), QStringLiteral("line"));
            QCOMPARE(object.value("line").toString(), QStringLiteral("1A#0"));
            QVERIFY(!object.contains("incomplete"));
            const QDateTime time = QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
            QVERIFY(time >= before.addMSecs(-1) && time <= after);
            const QJsonArray symbols = object.value("symbols").toArray();
            QCOMPARE(symbols.size(), keys.size());
            // Starts at -1 so that a first symbol at 0 ms passes the strict comparison. It is
            // reset for each line, so times must rise within a line but are not compared across
            // lines.
            qint64 previousMs = -1;
            for (qsizetype i = 0; i < symbols.size(); ++i) {
                const QJsonObject symbol = symbols.at(i).toObject();
                QCOMPARE(symbol.value("symbol").toString(), QString(QChar::fromLatin1("1A#0"[i])));
                QCOMPARE(symbol.value("key").toString().toLatin1(), keys.at(i));
                const qint64 atMs = symbol.value("at_ms").toInteger();
                QVERIFY(atMs > previousMs);
                previousMs = atMs;
            }
            // The line comes more than a quiet second after its last symbol.
            QVERIFY(object.value("at_ms").toInteger() > previousMs + QuietMs);
        }
    }
}

void TestRig::eventsShowEveryKeyChangeInOrder()
{
#ifndef Q_OS_UNIX
    QSKIP("these runs are ended by a POSIX signal");
#endif
    m_board = startBoard();
    QVERIFY(m_board);
    // With --events and no --json, standard output mixes two kinds: key changes as JSON objects
    // and finished lines as plain text. That is why the test reads them through jsonLines and
    // textLines separately.
    Run run({"monitor", "--port", m_board->slavePath(), "--events"});
    QVERIFY(waitUntilMonitoring(run));
    m_board->play(burst("1A1"));
    QTRY_VERIFY_WITH_TIMEOUT(!run.textLines().isEmpty(), OutputTimeoutMs);
    run.signal(SIGINT);
    QCOMPARE(runToEnd(run), 0);

    // Pins low at the start, then each tone and the pause after it (tone valid cleared).
    const QStringList keys = {"00", "90", "10", "D8", "58", "90", "10"};
    const QStringList symbols = {"", "1", "", "A", "", "1", ""};
    const QList<QJsonObject> events = run.jsonLines("key");
    QCOMPARE(events.size(), keys.size());
    qint64 previousMs = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        QCOMPARE(events.at(i).value("key").toString(), keys.at(i));
        QCOMPARE(events.at(i).value("symbol").toString(), symbols.at(i));
        const qint64 atMs = events.at(i).value("at_ms").toInteger();
        QVERIFY(atMs > previousMs);
        previousMs = atMs;
    }
    // Every event is out before the line it belongs to.
    QCOMPARE(run.outLines().constLast(), QStringLiteral("1A1"));
}

void TestRig::secondsEndTheRun()
{
    m_board = startBoard();
    QVERIFY(m_board);
    Run run({"monitor", "--port", m_board->slavePath(), "--seconds", "1"});
    // No signal is sent, so an exit code of 0 shows that the run ended by itself. This also lets
    // the test run on platforms without POSIX signals.
    QCOMPARE(runToEnd(run), 0);

    QVERIFY(run.outLines().isEmpty());
    // The length of the run is measured from the board's side, as the span between its first and
    // last poll. Measured around the process, it would include the time the child takes to start.
    const QList<sim::ReceivedCommand> commands = m_board->commands();
    QList<qint64> readalls;
    for (const sim::ReceivedCommand &command : commands) {
        if (command.text == "gpio readall")
            readalls << command.atNs;
    }
    // With a single poll the first and the last would be the same, and the span below would be 0.
    QVERIFY(readalls.size() > 1);
    // Well short of the second, as the board may see the first command late.
    constexpr qint64 MinimumRunNs = 500 * NsPerMs;
    QVERIFY2(readalls.constLast() - readalls.constFirst() >= MinimumRunNs, "the run ended early");
}

void TestRig::monitorRidesOutAnUnplug()
{
    QTemporaryDir dir;
    m_board = startBoard();
    QVERIFY(m_board);
    // The run gets a port name inside the temporary folder rather than the board's slave path, so
    // that the same name can be passed to replug after the board has hung up.
    const QString port = m_board->portFor(dir.filePath("board"));
    QVERIFY(m_board->makeLink(port));
    Run run({"monitor", "--port", port});
    QVERIFY(waitUntilMonitoring(run));

    m_board->hangUp();
    // The loss must have been reported before the board returns. Plugged in again sooner, it might
    // never be seen as gone.
    QTRY_VERIFY_WITH_TIMEOUT(run.err().contains(port + " disconnected\n"), OutputTimeoutMs);
    QVERIFY(m_board->replug(port));
    // Drops the reset sent by the first connection, so that the check at the end of the test does
    // not find it.
    m_board->clearCommands();
    // The two messages must follow each other directly, so a run that also reported its failed
    // attempts in between would not pass.
    QTRY_VERIFY_WITH_TIMEOUT(run.err().contains(port + " disconnected\n" + port + " connected\n"), OutputTimeoutMs);
    // A burst after the return proves that data flows again, not just that the port was reopened.
    m_board->play(burst("147"));
    QTRY_COMPARE_WITH_TIMEOUT(run.outLines(), QStringList{"147"}, OutputTimeoutMs);
    // Over a second later (the line needs its quiet second): one loss, one return, nothing more.
    QCOMPARE(run.err().count(port + " disconnected\n"), 1);
    // Two, because the first connection prints this message too. The leading space keeps
    // "disconnected" from being counted.
    QCOMPARE(run.err().count(port + " connected\n"), 2);
#ifdef Q_OS_UNIX
    run.signal(SIGTERM);
    QCOMPARE(runToEnd(run), 0);
#else
    // Nothing here can signal a Windows console program; what it printed is checked already.
    run.process().kill();
    // Only the end is awaited here. runToEnd would not do, as a killed process does not give the
    // exit code 0 of an orderly stop.
    QVERIFY(run.finished());
#endif
    // Opened again as it was, not connected anew: no reset.
    QVERIFY(!commandTexts(*m_board).contains("gpio reset"));
}

void TestRig::signalEndsTheRunWithTheIncompleteLine_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestRig::signalEndsTheRunWithTheIncompleteLine()
{
#ifndef Q_OS_UNIX
    QSKIP("these runs are ended by a POSIX signal");
#endif
    QFETCH(int, signalNumber);
    m_board = startBoard();
    QVERIFY(m_board);
    Run run({"monitor", "--port", m_board->slavePath(), "--events"});
    QVERIFY(waitUntilMonitoring(run));
    // Played without a pause between bursts, the pins are never quiet for a second.
    m_board->play(burst("12", 0, 0));
    // A pause carries an empty symbol, so this holds only while the newest event is the tone of a
    // 2. By then at least one whole "12" has been received, which the pattern below relies on.
    QTRY_VERIFY_WITH_TIMEOUT(!run.jsonLines("key").isEmpty()
                                 && run.jsonLines("key").constLast().value("symbol").toString() == "2",
                             OutputTimeoutMs);
    run.signal(signalNumber);
    QCOMPARE(runToEnd(run), 0);

    const QStringList text = run.textLines();
    QCOMPARE(text.size(), 1);
    // The signal may arrive after further symbols, so the length is left open: "12", "121" and
    // "1212" all match. A gap or a doubled symbol such as "122" does not.
    static const QRegularExpression incomplete(QStringLiteral(R"(^(12)+1? \(incomplete\)$)"));
    QVERIFY2(incomplete.match(text.constFirst()).hasMatch(), qPrintable(text.constFirst()));
    // The incomplete line comes out after the events, just as a finished line does.
    QCOMPARE(run.outLines().constLast(), text.constFirst());
}

void TestRig::pinsShowWhatTheBoardHolds_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("exitCode");

    // 0x83 is 1000 0011 in binary, so the text shows pin 7 at the left and pin 0 at the right.
    QTest::newRow("pins 7, 1 and 0 high") << 0x83 << "none" << false << "10000011" << 0;
    QTest::newRow("as JSON") << 0x83 << "none" << true << "10000011" << 0;
    // A pin without a usable answer is shown as a question mark, and the exit code is 1. The board
    // is still asked about all eight pins.
    QTest::newRow("board that never answers") << 0x83 << "silent" << false << "????????" << 1;
    QTest::newRow("board that answers garbage") << 0x83 << "garbage" << false << "????????" << 1;
}

void TestRig::pinsShowWhatTheBoardHolds()
{
    QFETCH(int, levels);
    QFETCH(QString, fault);
    QFETCH(bool, json);
    QFETCH(QString, shown);
    QFETCH(int, exitCode);

    m_board = startBoard();
    QVERIFY(m_board);
    m_board->setDriven(quint8(levels));
    sim::Options options;
    // "none" must be a known name as well, since its rows pass through this same check.
    QVERIFY(sim::faultFromName(fault, &options.fault));
    // Set before the child starts, so that the fault already applies to the first command.
    m_board->setOptions(options);
    QStringList arguments{"pins", "--port", m_board->slavePath()};
    if (json)
        arguments << "--json";
    Run run(arguments);
    QCOMPARE(runToEnd(run), exitCode);

    // Pin 0 first, and no reset: the board keeps its levels.
    QCOMPARE(commandTexts(*m_board), QStringList({"gpio read 0", "gpio read 1", "gpio read 2", "gpio read 3",
                                                  "gpio read 4", "gpio read 5", "gpio read 6", "gpio read 7"}));
    QCOMPARE(m_board->levels(), quint8(levels));
    if (!json) {
        QCOMPARE(run.outLines(), QStringList{shown});
        return;
    }
    const QList<QJsonObject> objects = run.jsonLines();
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.constFirst().value("levels").toString(), shown);
    const QJsonObject pins = objects.constFirst().value("pins").toObject();
    // Three pins of 0x83 are enough to show that the JSON keys are pin numbers: 0 and 7 are high,
    // 2 is low. Counted from the other end, pin 0 would be right by chance but pin 2 would still
    // be low, so the "levels" text above is what fixes the order.
    QCOMPARE(pins.value("0").toString(), QStringLiteral("1"));
    QCOMPARE(pins.value("2").toString(), QStringLiteral("0"));
    QCOMPARE(pins.value("7").toString(), QStringLiteral("1"));
}

void TestRig::drivingAPinIsChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("levelsBefore");
    // "", "receiver" (it drives pins 3 to 7), or a fault's name
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("levelsAfter");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("error");

    // A pin is read, driven and read again, and the text shows both readings. Setting pin 3 adds
    // 0x08 to the levels.
    QTest::newRow("set a low pin") << QStringList{"set", "3"} << 0x00 << "" << QStringList{"pin 3: 0 -> 1"} << 0
                                   << 0x08 << QStringList{"gpio read 3", "gpio set 3", "gpio read 3"} << "";
    // The command is sent even though the pin is already high, so a set does not depend on the
    // first reading.
    QTest::newRow("set a high pin") << QStringList{"set", "3"} << 0x08 << "" << QStringList{"pin 3: 1 -> 1"} << 0
                                    << 0x08 << QStringList{"gpio read 3", "gpio set 3", "gpio read 3"} << "";
    QTest::newRow("clear a high pin") << QStringList{"clear", "0"} << 0x81 << "" << QStringList{"pin 0: 1 -> 0"}
                                      << 0 << 0x80 << QStringList{"gpio read 0", "gpio clear 0", "gpio read 0"} << "";
    // The board is never sent a flip. The program picks set or clear from the first reading, here
    // set for a low pin, giving 0x20.
    QTest::newRow("flip a low pin") << QStringList{"flip", "5"} << 0x00 << "" << QStringList{"pin 5: 0 -> 1"} << 0
                                    << 0x20 << QStringList{"gpio read 5", "gpio set 5", "gpio read 5"} << "";
    // Clearing pin 5 takes 0x20 from 0xFF, which leaves 0xDF. The other pins must stay as they
    // were.
    QTest::newRow("flip a high pin") << QStringList{"flip", "5"} << 0xFF << "" << QStringList{"pin 5: 1 -> 0"}
                                     << 0 << 0xDF << QStringList{"gpio read 5", "gpio clear 5", "gpio read 5"} << "";
    // The board takes the command, but the pin reads back low. An exit code of 1 shows that
    // success is judged by the second reading and not by having sent the command.
    QTest::newRow("pin held low by the receiver")
        << QStringList{"set", "7"} << 0x00 << "receiver" << QStringList{"pin 7: 0 -> 0"} << 1 << 0x00
        << QStringList{"gpio read 7", "gpio set 7", "gpio read 7"} << "pin 7 reads 0 after SET";
    // A silent board still carries out what it is told: 0x04 becomes 0x00 although both readings
    // are unknown. A failed first reading does not stop a set or a clear.
    QTest::newRow("board that never answers")
        << QStringList{"clear", "2"} << 0x04 << "silent" << QStringList{"pin 2: ? -> ?"} << 1 << 0x00
        << QStringList{"gpio read 2", "gpio clear 2", "gpio read 2"} << "did not answer, before or after CLEAR";
    // A flip has nothing to choose from when the first reading fails, so it stops after one
    // command and the levels keep their 0x04.
    QTest::newRow("flip with no level to flip from")
        << QStringList{"flip", "2"} << 0x04 << "silent" << QStringList{} << 1 << 0x04
        << QStringList{"gpio read 2"} << "pin 2 gave no level to flip from";
    QTest::newRow("board that answers garbage")
        << QStringList{"set", "2"} << 0x00 << "garbage" << QStringList{"pin 2: ? -> ?"} << 1 << 0x04
        << QStringList{"gpio read 2", "gpio set 2", "gpio read 2"} << "pin 2 reads ? after SET";
    QTest::newRow("board that answers garbage, flip")
        << QStringList{"flip", "2"} << 0x00 << "garbage" << QStringList{} << 1 << 0x00
        << QStringList{"gpio read 2"} << "pin 2 gave no level to flip from";
    // This board records no commands and keeps its levels. To the program it looks like the silent
    // one, which is why the message says only that the command may not have been taken.
    QTest::newRow("board that does not read")
        << QStringList{"set", "2"} << 0x00 << "deaf" << QStringList{"pin 2: ? -> ?"} << 1 << 0x00
        << QStringList{} << "did not answer, before or after SET: it may not have taken the command";
}

void TestRig::drivingAPinIsChecked()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, levelsBefore);
    QFETCH(QString, board);
    QFETCH(QStringList, out);
    QFETCH(int, exitCode);
    QFETCH(int, levelsAfter);
    QFETCH(QStringList, commands);
    QFETCH(QString, error);

    m_board = startBoard();
    QVERIFY(m_board);
    m_board->setDriven(quint8(levelsBefore));
    sim::Options options;
    // False for a text that names no fault, which leads on to the receiver case. Rows that want an
    // ordinary board match neither branch.
    if (sim::faultFromName(board, &options.fault)) {
        m_board->setOptions(options);
    } else if (board == "receiver") {
        // A burst set to start only after 60 seconds. The receiver is present and holds its pins
        // low, but no tone comes while the test runs.
        sim::BurstPlan quiet = burst("1");
        quiet.startDelayMs = ReceiverSilentMs;
        m_board->play(quiet);
    }
    Run run(arguments + QStringList{"--port", m_board->slavePath()});
    QCOMPARE(runToEnd(run), exitCode);

    QCOMPARE(run.outLines(), out);
    QCOMPARE(commandTexts(*m_board), commands);
    QCOMPARE(m_board->levels(), quint8(levelsAfter));
    // Checked in both directions: success must leave standard error empty, and a failure must not
    // pass without a message.
    QCOMPARE(run.err().isEmpty(), exitCode == 0);
    QVERIFY2(run.err().contains(error), qPrintable(run.err()));
}

void TestRig::connectionFailsInTheWindowsWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("monitor") << QStringList{"monitor"};
    QTest::newRow("pins") << QStringList{"pins"};
    QTest::newRow("set") << QStringList{"set", "3"};
    QTest::newRow("flip") << QStringList{"flip", "1"};
}

void TestRig::connectionFailsInTheWindowsWords()
{
    QFETCH(QStringList, arguments);
    Run missing(arguments + QStringList{"--port", MissingPort});
    // Exit code 2 means the port could not be opened, while 1 is kept for a board that was reached
    // but did not do or answer as asked.
    QCOMPARE(runToEnd(missing), 2);
    QVERIFY(missing.outLines().isEmpty());
    QVERIFY2(missing.err().contains(
                 QStringLiteral("Connection to %1 failed, error %2").arg(MissingPort, missingPortError())),
             qPrintable(missing.err()));

#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    // An ordinary file exists and can be opened, so this takes the program past the missing-file
    // case to the test for a serial device.
    const QString plainFile = dir.filePath(QStringLiteral("not-a-port"));
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Run notSerial(arguments + QStringList{"--port", plainFile});
    QCOMPARE(runToEnd(notSerial), 2);
    // Both places marked %1 are filled by the single arg call, so the path is expected twice in
    // the message.
    QVERIFY2(notSerial.err().contains(QStringLiteral("Connection to %1 failed, error %1 is not a serial device")
                                          .arg(plainFile)),
             qPrintable(notSerial.err()));
#endif
}

void TestRig::badCommandLinesNameTheirFault_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    // "x" stands where a port belongs but is no device. A failed connection ends with code 2 as
    // well, so it is the text in the second column that shows the arguments were refused before
    // the port was tried.
    QTest::newRow("unknown option") << QStringList{"monitor", "--port", "x", "--bogus"} << "'bogus'";
    QTest::newRow("no port") << QStringList{"pins"} << "--port";
    QTest::newRow("seconds not a number") << QStringList{"monitor", "--port", "x", "--seconds", "soon"} << "--seconds";
    QTest::newRow("seconds not above 0") << QStringList{"monitor", "--port", "x", "--seconds", "0"} << "--seconds";
    QTest::newRow("no such pin") << QStringList{"set", "8", "--port", "x"} << "'8'";
    QTest::newRow("no pin") << QStringList{"clear", "--port", "x"} << "N is missing";
    // NaN compares false with both ends of a range, so a check written as "below the least or
    // above the most" would let it through.
    QTest::newRow("seconds NaN") << QStringList{"monitor", "--port", "x", "--seconds", "nan"} << "--seconds";
    QTest::newRow("seconds beyond the longest run") << QStringList{"monitor", "--port", "x", "--seconds", "1e300"}
                                                    << "--seconds";
    const QStringList play{"play", "1", "--wav", "never-written.wav"};
    // 1e12 is a valid number but far above 2147483647, the largest 32-bit int. The range has to be
    // checked before the conversion, as converting a double that does not fit is undefined in C++.
    QTest::newRow("rate beyond an int") << play + QStringList{"--rate", "1e12"}
                                        << "--rate wants a number from 8000 to 48000, not '1e12'";
    QTest::newRow("tone time NaN") << play + QStringList{"--tone-ms", "nan"} << "--tone-ms";
    QTest::newRow("pause infinite") << play + QStringList{"--pause-ms", "inf"} << "--pause-ms";
    QTest::newRow("level above full scale") << play + QStringList{"--level-dbfs", "3"} << "--level-dbfs";
    QTest::newRow("repeat beyond an int") << play + QStringList{"--repeat", "1e300"} << "--repeat";
    // One number reader: every number option says its range, NaN and infinities included.
    QTest::newRow("timing tone NaN") << QStringList{"timing", "--port", "x", "--tone-ms", "nan"}
                                     << "--tone-ms wants a number from 5 to 2000, not 'nan'";
    QTest::newRow("timing level NaN") << QStringList{"timing", "--port", "x", "--level-dbm0", "nan"}
                                      << "--level-dbm0 wants a number from -60 to 0, not 'nan'";
    // 101 is one past the limit, so this row pins the upper end itself.
    QTest::newRow("timing repeats past a play") << QStringList{"timing", "--port", "x", "--repeat", "101"}
                                                << "--repeat wants a whole number from 1 to 100, not '101'";
    QTest::newRow("reference infinite") << QStringList{"test", "--port", "x", "--reference-dbfs", "inf"}
                                        << "--reference-dbfs wants a number from -40 to -7, not 'inf'";
    QTest::newRow("reference too loud") << QStringList{"test", "--port", "x", "--reference-dbfs", "-3"}
                                        << "--reference-dbfs wants a number from -40 to -7, not '-3'";
    // The limits in the expected text come from the tone constants, so this row follows when those
    // change. The other ranges are written out and have to be edited by hand.
    QTest::newRow("S/N NaN") << QStringList{"test", "--port", "x", "--snr-db", "nan"}
                             << QStringLiteral("--snr-db wants a number from %1 to %2, not 'nan'")
                                    .arg(tone::MinSnrDb).arg(tone::MaxSnrDb);
    // 4294967295 is the largest unsigned 32-bit value. A -1 that was converted without a check
    // would wrap round to just that and be accepted.
    QTest::newRow("seed negative") << QStringList{"test", "--port", "x", "--seed", "-1"}
                                   << "--seed wants a whole number from 0 to 4294967295, not '-1'";
    QTest::newRow("half a digit") << QStringList{"errors", "--port", "x", "--digits", "1.5"}
                                  << "--digits wants a whole number from 1 to 100000, not '1.5'";
    // The same option has a different range in another subcommand: -75 to 0 here, but -60 to 0 for
    // timing.
    QTest::newRow("errors level not a number") << QStringList{"errors", "--port", "x", "--level-dbm0", "loud"}
                                               << "--level-dbm0 wants a number from -75 to 0, not 'loud'";
    QTest::newRow("no sweep trials") << QStringList{"sweep", "--port", "x", "--param", "twist", "--from", "0", "--to",
                                                    "3", "--bisect", "--trials", "0"}
                                     << "--trials wants a whole number from 1 to 1000, not '0'";
    // The message gives no range here, unlike the rows for other number options.
    QTest::newRow("sweep from NaN") << QStringList{"sweep", "--port", "x", "--param", "twist", "--from", "nan", "--to",
                                                   "3", "--bisect"}
                                    << "--from wants a number, not 'nan'";
    QTest::newRow("map trials past nine") << QStringList{"map", "--port", "x", "--kind", "frequency", "--trials", "10"}
                                          << "--trials wants a whole number from 1 to 9, not '10'";
    QTest::newRow("seconds infinite") << QStringList{"monitor", "--port", "x", "--seconds", "inf"}
                                      << "--seconds wants a number from 0.001 to 1000000, not 'inf'";
    // A value given twice is refused, not taken as the last.
    QTest::newRow("seconds twice") << QStringList{"monitor", "--port", "x", "--seconds", "1", "--seconds", "2"}
                                   << "--seconds is given more than once";
    QTest::newRow("port twice") << QStringList{"pins", "--port", "x", "--port", "y"} << "--port is given more than once";
    QTest::newRow("tone twice") << QStringList{"timing", "--port", "x", "--tone-ms", "40", "--tone-ms", "50"}
                                << "--tone-ms is given more than once";
    QTest::newRow("suite twice") << QStringList{"test", "--port", "x", "--suite", "quick", "--suite", "standard"}
                                 << "--suite is given more than once";
    QTest::newRow("json flag twice") << QStringList{"profiles", "--json", "--json"}
                                        << "--json is given more than once";
    // An --only that names nothing is refused, not taken for every vector.
    QTest::newRow("only a comma") << QStringList{"test", "--port", "x", "--only", ","} << "--only names no vector";
    QTest::newRow("only empty") << QStringList{"test", "--port", "x", "--only", ""} << "--only names no vector";
    QTest::newRow("unknown subcommand") << QStringList{"frob"} << "'frob'";
    // Without a subcommand the usage text goes to standard error with exit code 2. When help is
    // asked for, it goes to standard output with exit code 0.
    QTest::newRow("no subcommand") << QStringList{} << "Usage: dtmf-rig";
}

void TestRig::badCommandLinesNameTheirFault()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    Run run(arguments);
    QCOMPARE(runToEnd(run), 2);
    // Standard output must stay empty on a refusal, so that a script reading it does not take an
    // error for a result.
    QVERIFY(run.outLines().isEmpty());
    QVERIFY2(run.err().contains(named), qPrintable(run.err()));
}

void TestRig::twoOutputsOnOnePathAreRefused_data()
{
    // The outputs' paths are relative to a fresh folder; "named" are the options the message must name.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("named");

    QTest::newRow("json and junit, one file") << QStringList{"test", "--json", "x", "--junit", "x"}
                                               << QStringList{"--junit", "--json"};
    // The report option names a folder, and its page is index.html inside it, so the clash shows
    // only once the page's path has been worked out.
    QTest::newRow("json on the report's page") << QStringList{"test", "--report", "d", "--json", "d/index.html"}
                                                << QStringList{"--report", "--json"};
    // Once tidied, d/../d/./index.html is d/index.html. The folder d does not exist yet, so the
    // paths have to be compared as text: Qt's canonical path is empty for a file that is not
    // there.
    QTest::newRow("junit on the page, spelt another way")
        << QStringList{"test", "--report", "d", "--junit", "d/../d/./index.html"} << QStringList{"--report", "--junit"};
    // One path cannot be both a folder and a file, so this is refused although the names differ
    // from the page's.
    QTest::newRow("json on the report's folder") << QStringList{"test", "--report", "d", "--json", "d"}
                                                  << QStringList{"--report", "--json"};
    QTest::newRow("sweep") << QStringList{"sweep", "--param", "duration", "--from", "20", "--to", "40", "--step", "5",
                                          "--json", "x", "--junit", "x"}
                           << QStringList{"--junit", "--json"};
    QTest::newRow("timing") << QStringList{"timing", "--report", "d", "--json", "d/index.html"}
                            << QStringList{"--report", "--json"};
    QTest::newRow("map") << QStringList{"map", "--kind", "frequency", "--json", "x", "--junit", "x"}
                         << QStringList{"--junit", "--json"};
    QTest::newRow("errors") << QStringList{"errors", "--json", "x", "--junit", "x"} << QStringList{"--junit", "--json"};
    QTest::newRow("talkoff") << QStringList{"talkoff", "--synthetic", "--json", "x", "--junit", "x"}
                             << QStringList{"--junit", "--json"};
}

// Refused before the board is touched or a tone plays, whatever the subcommand.
void TestRig::twoOutputsOnOnePathAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, named);
    m_board = startBoard();
    QVERIFY(m_board);
    QTemporaryDir dir;
    // The subcommand is taken off the front so that the port can go in right after it: "map",
    // "--kind" becomes "map", "--port", the path, "--kind". The temporary folder is the working
    // directory, so anything written to a relative path would land there.
    Run run(QStringList{arguments.takeFirst(), "--port", m_board->slavePath()} + arguments, RigProgram, dir.path());
    QCOMPARE(runToEnd(run), 2);
    QVERIFY(run.outLines().isEmpty());
    for (const QString &option : named)
        QVERIFY2(run.err().contains(option), qPrintable(run.err()));
    QVERIFY2(run.err().contains(QLatin1String("would both write")), qPrintable(run.err()));
    // Not even a reset may reach the board, so the clash must be found before the port is used.
    QCOMPARE(commandTexts(*m_board), QStringList());
    // The folder must still be empty, which also rules out an output file or report folder created
    // before the refusal.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestRig::isoTimesCarryTheirOffset_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("text");

    // UTC is written as +00:00 and not as Z, so all times have the same form and length.
    QTest::newRow("UTC") << 0 << "2026-03-01T00:00:00.007+00:00";
    // 19800 seconds are 5 hours and 30 minutes. An offset of whole hours would not show whether
    // the minutes are written.
    QTest::newRow("ahead with minutes") << 19800 << "2026-03-01T05:30:00.007+05:30";
    // -12600 seconds are 3 hours and 30 minutes behind, which moves midnight on 1 March back to
    // 20:30 on 28 February. The date has to shift with the time.
    QTest::newRow("behind") << -12600 << "2026-02-28T20:30:00.007-03:30";
}

void TestRig::isoTimesCarryTheirOffset()
{
    QFETCH(int, offsetSeconds);
    QFETCH(QString, text);
    // Seven milliseconds, so that the text has to be padded to .007.
    const QDateTime utc(QDate(2026, 3, 1), QTime(0, 0, 0, 7), Qt::UTC);
    // Calls the function directly, with no child process and no board.
    QCOMPARE(rig::isoTime(utc.toOffsetFromUtc(offsetSeconds)), text);
}

void TestRig::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    const QString version = QStringLiteral(DTMF_VERSION);
    // The expected version comes from the same macro for both programs, so they have to report the
    // same one.
    QTest::newRow("rig --version") << RigProgram << QStringList{"--version"} << "dtmf-rig " + version;
    QTest::newRow("rig --help") << RigProgram << QStringList{"--help"} << "Usage: dtmf-rig <subcommand> [options]";
    QTest::newRow("rig monitor --help") << RigProgram << QStringList{"monitor", "--help"}
                                        << "Usage: dtmf-rig monitor [options]";
    QTest::newRow("rig flip --help") << RigProgram << QStringList{"flip", "--help"}
                                     << "Usage: dtmf-rig flip [options] N";
    // It runs under a QGuiApplication, for its PDF's fonts.
    QTest::newRow("rig datasheet --help") << RigProgram << QStringList{"datasheet", "--help"}
                                          << "Usage: dtmf-rig datasheet [options]";
    QTest::newRow("window --version") << WindowProgram << QStringList{"--version"}
                                      << "dtmf-hardware-test " + version;
    QTest::newRow("window --help") << WindowProgram << QStringList{"--help"}
                                   << "Usage: dtmf-hardware-test [options]";
}

void TestRig::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    Run run(arguments, program);
    QCOMPARE(runToEnd(run), 0);
    // Checked before the first line is taken, as constFirst must not be called on an empty list.
    // On failure the message shows what the program wrote to standard error.
    QVERIFY2(!run.outLines().isEmpty(), qPrintable(run.err()));
    QCOMPARE(run.outLines().constFirst(), firstLine);
    // A copy, because on Windows some lines are taken out before the comparison. Elsewhere it is
    // compared as it came, so even a harmless warning fails the test.
    QString err = run.err();
#ifdef Q_OS_WIN
    // Under wine Qt's Windows platform warns that it cannot set the DPI awareness; not the tool's.
    err.remove(QRegularExpression(QStringLiteral("^qt\\.qpa\\.windows: [^\n]*\n"),
                                  QRegularExpression::MultilineOption));
#endif
    QCOMPARE(err, QString());
}

void TestRig::datasheetHelpListsEveryOutput()
{
    Run run({"datasheet", "--help"});
    QCOMPARE(runToEnd(run), 0);
    // Joined into one text, so the checks do not depend on which line an option stands on.
    const QString help = run.outLines().join('\n');
    for (const char *option : {"--json <FILE>", "--csv <FILE>", "--report <DIR>", "--pdf <FILE>", "--paper <SIZE>"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    QVERIFY2(help.contains("datasheet.csv, datasheet.pdf"), qPrintable(help));
}

// A pseudo-terminal is not listed as a serial port, so no port of a test's own can be shown
// here: what is checked is that the listing is the one Qt gives this process, field by field
// (on a machine without serial ports, that both are empty), and that text and JSON agree.
void TestRig::portsListsWhatTheSystemShows()
{
    // The list Qt gives the test process serves as the reference. Entries are matched by position,
    // so the program has to keep Qt's order too.
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    Run text({"ports"});
    QCOMPARE(runToEnd(text), 0);
    Run json({"ports", "--json"});
    QCOMPARE(runToEnd(json), 0);

    const QStringList lines = text.outLines();
    const QList<QJsonObject> objects = json.jsonLines();
    // Equal sizes are needed before the loop, which uses one index for both lists.
    QCOMPARE(objects.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char('\t'));
        // Five fields separated by tabs. Splitting keeps empty ones, so a port without a
        // description or serial number still has to have five.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields.at(0), objects.at(i).value("location").toString());
#ifdef Q_OS_WIN
        QVERIFY(fields.at(0).startsWith(QLatin1String("\\\\.\\COM")));
#else
        QVERIFY(fields.at(0).startsWith(QLatin1Char('/')));
#endif
        // The USB id is compared only between text and JSON. The first four fields are also held
        // against Qt's own values below.
        QCOMPARE(fields.at(4), objects.at(i).value("usb_id").toString());
    }
    // Has to come before the loop that indexes the lines by the system's ports.
    QCOMPARE(lines.size(), system.size());
    for (qsizetype i = 0; i < system.size(); ++i) {
        const QSerialPortInfo &port = system.at(i);
        QCOMPARE(lines.at(i).split(QLatin1Char('\t')).mid(0, 4),
                 (QStringList{port.systemLocation(), port.description(), port.manufacturer(), port.serialNumber()}));
    }
}

// Makes a main with a QCoreApplication: enough for the event loop that QProcess and the timed
// waits need, without a display for the test itself.
QTEST_GUILESS_MAIN(TestRig)
#include "tst_rig.moc"
