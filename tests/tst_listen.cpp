// The board hears real audio: the tool's generator plays through a PulseAudio server with a null
// sink, the board decodes the sink's monitor, its pins show it, the window's monitor logs it.
#include "app/tform1.h"
#include "common/units.h"
#include "sim/listener.h"
#include "tests/support/audioserver.h"
#include "tests/support/testsupport.h"
#include "tone/player.h"
#include "tone/sequence.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

using namespace testsupport;

namespace {

// The rendered sequences and the player both use this rate, so a sample index in the audio
// converts directly to a playing time.
constexpr int Rate = 48000;
constexpr int PlayMs = 10000;
constexpr int EndMs = 5000;
constexpr int ProgramMs = 10000;
constexpr int ReplyMs = 2000;
constexpr int RunBackstopMs = 20000;
// Quiet before the first tone. The timing checks subtract it again, so it has to match what
// rendered() puts in front.
constexpr double LeadMs = 100.0;
// From the sink playing a sample to the board reading it from the monitor, at most.
constexpr double MaxCaptureLatencyMs = 100.0;
// How far a report may stray from where the detector's own timing puts it: its own spread, plus the
// 5 ms pieces the audio comes in, plus scheduling (and for the reference the time it takes to judge
// a tone, a few ms in a sanitizer build).
constexpr double SpandspSlackMs = 8 + 5 + 5;
constexpr double ReferenceSlackMs = 2 + 5 + 5 + 3;

// The symbols rendered by the tool's generator, after LeadMs of quiet.
std::vector<qint16> rendered(const std::vector<tone::Sequence> &parts)
{
    // At 48000 samples a second, 100 ms of lead is 4800 zero samples; the parts follow one after
    // another with nothing added between them.
    std::vector<qint16> audio(static_cast<size_t>(tone::samplesFor(LeadMs, Rate)), 0);
    for (const tone::Sequence &part : parts) {
        const std::vector<qint16> pcm = tone::render(part);
        audio.insert(audio.end(), pcm.begin(), pcm.end());
    }
    return audio;
}

// One offset goes to both groups, so 1.5 raises the low and the high frequency by 1.5 % each. The
// rate is set here because makeSequence() is not given one.
tone::Sequence part(const char *symbols, double toneMs, double pauseMs, double offsetPct = 0)
{
    tone::Sequence sequence = tone::makeSequence(QString::fromLatin1(symbols), toneMs, pauseMs);
    sequence.rate = Rate;
    sequence.lowOffsetPct = offsetPct;
    sequence.highOffsetPct = offsetPct;
    return sequence;
}

// An empty source leaves the default input in place; a name selects that device. The limits below
// also enter the expected rise and fall times of the reference receiver in
// windowLogsThePlayedBurst().
sim::ListenOptions listenOptions(sim::Receiver receiver, const QString &source = {})
{
    sim::ListenOptions options;
    if (!source.isEmpty())
        options.input = {sim::AudioInput::Kind::Device, source, 0};
    options.receiver = receiver;
    options.limits.acceptMs = 30;
    options.limits.rejectMs = 20;
    options.limits.bridgeMs = 10;
    return options;
}

// One "gpio readall" over the board's terminal; true once its prompt came back.
bool boardAnswers(const QString &path)
{
    // O_NOCTTY keeps the board's terminal from becoming the controlling terminal of the test.
    // O_NONBLOCK leaves the waiting to poll(), which has a time limit.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const char command[] = "gpio readall\r";
    // The size less one leaves out the terminating zero; a partly written command counts as no
    // answer.
    bool answered = ::write(fd, command, sizeof command - 1) == static_cast<ssize_t>(sizeof command - 1);
    QByteArray reply;
    // The reply may come in pieces, so they are collected until the prompt's '>' appears. ReplyMs
    // bounds the wait for each piece, not for the whole reply.
    while (answered && !reply.contains('>')) {
        pollfd p{fd, POLLIN, 0};
        char buffer[64];
        ssize_t n = 0;
        // A timeout, a read error and an end of file each end the loop with false. The read runs
        // only once poll() has reported something.
        answered = ::poll(&p, 1, ReplyMs) > 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;
        if (answered)
            reply.append(buffer, n);
    }
    ::close(fd);
    return answered;
}

} // namespace

class TestListen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void windowLogsThePlayedBurst_data();
    void windowLogsThePlayedBurst();
    void rigMonitorPrintsThePlayedBurst_data();
    void rigMonitorPrintsThePlayedBurst();
    void spandspLimitsThroughTheServer();
    void vanishingInputIsReportedAndTheBoardAnswers_data();
    void vanishingInputIsReportedAndTheBoardAnswers();
    void programExitsWithoutAudio_data();
    void programExitsWithoutAudio();

private:
    // One server serves the whole class. Modules a test loads stay in it until they are unloaded,
    // so a row must not leave its own behind for the next.
    AudioServer m_server;
};

void TestListen::initTestCase()
{
    // A skip in initTestCase() makes Qt Test skip the test functions too, so a machine without
    // these programs does not report failures.
    if (!AudioServer::isInstalled())
        QSKIP("pulseaudio, pactl and parec are needed");
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
}

void TestListen::cleanupTestCase()
{
    m_server.stop();
}

void TestListen::cleanup()
{
    QVERIFY(noWindowsLeft());
}

void TestListen::windowLogsThePlayedBurst_data()
{
    QTest::addColumn<sim::Receiver>("receiver");
    QTest::newRow("spandsp") << sim::Receiver::Spandsp;
    QTest::newRow("reference") << sim::Receiver::Reference;
}

// All sixteen symbols at 40 ms tone / 40 ms pause; each rise and fall where the played tone puts it.
void TestListen::windowLogsThePlayedBurst()
{
    QFETCH(sim::Receiver, receiver);
    const char burst[] = "123A456B789C*0#D";
    constexpr double ToneMs = 40;
    constexpr double SlotMs = 80;

    ConnectedWindow window;
    QVERIFY(window.open());
    QVERIFY(window.board->local());
    const sim::ListenOptions options = listenOptions(receiver);
    sim::Listener listener(options);
    window.board->local()->setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    tone::Player player;
    TForm1 &form = *window.form;
    // These hooks must be in place before the click below, which does not return until the run has
    // ended. Playing waits for the first log line, "Waiting for data", so that the first tone is
    // not over before the window polls.
    when(&form, [&form] { return form.logLines().size() == 1; },
         [&player, &burst] { player.start(rendered({part(burst, ToneMs, ToneMs)}), Rate); });
    when(&form, [&form] { return form.logLines().size() >= 2; }, [&form] { form.StopBtnClick(); });
    QTimer::singleShot(RunBackstopMs, &form, [&form] { form.StopBtnClick(); });

    QTest::mouseClick(form.MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(form.logLines(), QStringList({"Waiting for data", QString::fromLatin1(burst), "Stopped by user"}));
    // The report is read once the player has finished; its firstSampleNs is the zero point of the
    // times below.
    QVERIFY(player.wait(PlayMs));
    const tone::PlayReport played = player.report();
    QVERIFY2(played.ok(), qPrintable(played.error));
    const QList<sim::ToneEvent> events = listener.toneEvents();
    QCOMPARE(sim::risenSymbols(events), QByteArray(burst));
    // Sixteen symbols give 32 events, a rise at index 2i and its fall at 2i + 1; the size less one
    // leaves out the string's terminating zero.
    QCOMPARE(events.size(), 2 * qsizetype(sizeof burst - 1));

    // Tone i is reported riseMs after it began and ends fallMs after it stopped (or when the minimum
    // high time is over), all later by the one capture latency, measured on the first tone.
    const bool spandsp = receiver == sim::Receiver::Spandsp;
    const double slack = spandsp ? SpandspSlackMs : ReferenceSlackMs;
    // The spandsp figures are fixed, while the reference receiver's follow the limits set in
    // listenOptions(): 30 - 1 = 29 ms to the rise and 10 + 3 = 13 ms to the fall.
    const double riseMs = spandsp ? 31.5 : options.limits.acceptMs - 1;
    const double fallMs = spandsp ? 21 : options.limits.bridgeMs + 3;
    const auto sinceFirstSample = [&played](qint64 ns) { return double(ns - played.firstSampleNs) / NsPerMs; };
    // With spandsp, a first rise 141.5 ms after the first sample gives 141.5 - 100 - 31.5 = 10 ms.
    // This makes tone 0 match its expected rise by construction; the later tones show whether the
    // latency holds.
    const double latencyMs = sinceFirstSample(events[0].atNs) - LeadMs - riseMs;
    qInfo("reports after the player's first sample by %.1f ms more than the detector's own delay; play start latency %.1f ms", latencyMs, played.startLatencyMs);
    // The latency comes from a single report with its own spread, so it may come out slightly
    // below zero.
    QVERIFY2(latencyMs > -slack && latencyMs < MaxCaptureLatencyMs, qPrintable(QString::number(latencyMs)));
    for (qsizetype i = 0; i < events.size() / 2; ++i) {
        // With 10 ms of latency, tone 2 starts at 100 + 10 + 2 * 80 = 270 ms, so spandsp should
        // report its rise near 301.5 ms and its fall near 331 ms, unless the minimum high time
        // ends later.
        const double start = LeadMs + latencyMs + i * SlotMs;
        const double rise = sinceFirstSample(events[2 * i].atNs);
        const double fall = sinceFirstSample(events[2 * i + 1].atNs);
        const double expectedFall = qMax(start + ToneMs + fallMs, rise + options.minHighMs);
        QVERIFY2(qAbs(rise - (start + riseMs)) <= slack, qPrintable(QStringLiteral("tone %1 rose at %2 ms").arg(i).arg(rise)));
        QVERIFY2(qAbs(fall - expectedFall) <= slack, qPrintable(QStringLiteral("tone %1 fell at %2 ms").arg(i).arg(fall)));
        // The minimum high time gets no slack: both times come from the same list of events, so no
        // capture latency lies between them.
        QVERIFY(events[2 * i + 1].atNs - events[2 * i].atNs >= options.minHighMs * NsPerMs);
    }
    QVERIFY(window.answerer->texts().isEmpty());
    window.close();
}

void TestListen::rigMonitorPrintsThePlayedBurst_data()
{
    QTest::addColumn<sim::Receiver>("receiver");
    QTest::addColumn<QString>("source");   // empty: the default output's monitor
    QTest::newRow("spandsp") << sim::Receiver::Spandsp << QString();
    QTest::newRow("reference") << sim::Receiver::Reference << QString();
    // The monitor remapped into a plain source, which Qt lists, so QAudioSource records it.
    QTest::newRow("spandsp through QAudioSource") << sim::Receiver::Spandsp << "heard";
}

void TestListen::rigMonitorPrintsThePlayedBurst()
{
    QFETCH(sim::Receiver, receiver);
    QFETCH(QString, source);
    // Stays empty when the row names no source, which tells the guard below that there is nothing
    // to unload.
    std::optional<QString> remap;
    if (!source.isEmpty()) {
        remap = m_server.pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                QStringLiteral("master=") + AudioServer::monitorName(),
                                QStringLiteral("source_name=") + source});
        QVERIFY(remap);
    }
    // Runs on an early return from a failed check as well, so the remapped source does not outlive
    // its row. The text pactl returned for the load is the module's index.
    const auto unloadRemap = qScopeGuard([this, &remap] {
        if (remap)
            m_server.unloadModule(remap->trimmed().toInt());
    });
    const char burst[] = "0123456789*#ABCD";
    sim::GpioBoardSim board;
    QVERIFY(board.start());
    sim::Listener listener(listenOptions(receiver, source));
    board.setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    QProcess rig;
    rig.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dtmf-rig"),
              {QStringLiteral("monitor"), QStringLiteral("--port"), board.slavePath()});
    QVERIFY(rig.waitForStarted());
    // The rig has to be polling before the tones begin, or the first symbols could pass unseen.
    QTRY_VERIFY_WITH_TIMEOUT(board.commandTexts().contains("gpio readall"), ProgramMs);
    const tone::PlayReport played = tone::play(rendered({part(burst, 40, 40)}), Rate);
    QVERIFY2(played.ok(), qPrintable(played.error));
    QByteArray out;
    // The macro evaluates its condition repeatedly and each read empties the process's buffer, so
    // the pieces have to be added up in out.
    QTRY_VERIFY_WITH_TIMEOUT((out += rig.readAllStandardOutput()).contains('\n'), ProgramMs);
    rig.terminate();
    QVERIFY(rig.waitForFinished(ProgramMs));
    // Whatever the rig wrote up to its end is included, so an extra line or symbol fails the exact
    // comparison below.
    out += rig.readAllStandardOutput();
    QCOMPARE(out, QByteArray(burst) + '\n');
    QCOMPARE(sim::risenSymbols(listener.toneEvents()), QByteArray(burst));
}

void TestListen::spandspLimitsThroughTheServer()
{
    sim::GpioBoardSim board;
    QVERIFY(board.start());
    sim::Listener listener(listenOptions(sim::Receiver::Spandsp));
    board.setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    // Last a plain tone, so the test knows when everything before it has been heard.
    const std::vector<qint16> audio = rendered({part("5", 20, 100), part("6", 40, 100, 1.5), part("7", 40, 100, -1.5),
                                                part("8", 40, 100, 3.5), part("9", 40, 100, -3.5), part("D", 40, 100)});
    const tone::PlayReport played = tone::play(audio, Rate);
    QVERIFY2(played.ok(), qPrintable(played.error));
    QTRY_VERIFY_WITH_TIMEOUT(sim::risenSymbols(listener.toneEvents()).endsWith('D'), EndMs);
    // The 5 lasts 20 ms, too short, and 8 and 9 are off by 3.5 % up and down, so they must be
    // missing. 6 and 7 are off by 1.5 % and must be there.
    QCOMPARE(sim::risenSymbols(listener.toneEvents()), QByteArray("67D"));
}

void TestListen::vanishingInputIsReportedAndTheBoardAnswers_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("source");
    // A monitor is recorded from PulseAudio itself, a plain source through QAudioSource.
    QTest::newRow("monitor") << "module-null-sink sink_name=vanishing" << "vanishing.monitor";
    QTest::newRow("Qt input") << "module-null-source source_name=vanishing_in rate=48000 channels=1" << "vanishing_in";
}

void TestListen::vanishingInputIsReportedAndTheBoardAnswers()
{
    QFETCH(QString, module);
    QFETCH(QString, source);
    // The row's text becomes separate pactl arguments at its spaces, so "module-null-sink
    // sink_name=vanishing" is passed as two after load-module.
    const std::optional<QString> index = m_server.pactl(QStringList{QStringLiteral("load-module")} + module.split(QLatin1Char(' ')));
    QVERIFY(index);
    sim::GpioBoardSim board;
    QVERIFY(board.start());
    sim::Listener listener(listenOptions(sim::Receiver::Spandsp, source));
    board.setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    // Shows that the listener was running before the unload, so its end below comes from the input
    // going away.
    QVERIFY(!listener.ended());
    QVERIFY(m_server.unloadModule(index->trimmed().toInt()));
    QTRY_VERIFY_WITH_TIMEOUT(listener.ended(), EndMs);
    QVERIFY2(listener.failure().contains(QLatin1String("vanished")), qPrintable(listener.failure()));
    // Losing the audio ends the listener but not the board, whose terminal must still answer a
    // command.
    QVERIFY(boardAnswers(board.slavePath()));
}

void TestListen::programExitsWithoutAudio_data()
{
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<QString>("message");
    QTest::newRow("no audio server") << false << "no audio input";
    QTest::newRow("input vanishes") << true << "vanished";
}

void TestListen::programExitsWithoutAudio()
{
    QFETCH(bool, serverThere);
    QFETCH(QString, message);
    QTemporaryDir empty;
    QProcess program;
    QStringList arguments{QStringLiteral("--listen")};
    int module = -1;
    if (serverThere) {
        const QString sink = QStringLiteral("unplugged");
        module = m_server.loadNullSink(sink);
        QVERIFY(module >= 0);
        arguments << QStringLiteral("--source") << sink + QStringLiteral(".monitor");
    } else {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The path names a socket in a fresh, empty directory, so there is no server to connect
        // to, even if the machine runs one of its own.
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + empty.filePath(QStringLiteral("none")));
        program.setProcessEnvironment(env);
    }
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/gpio-board-sim"), arguments);
    QVERIFY(program.waitForStarted());
    if (serverThere) {
        QByteArray out;
        // The program has to be up before its source is removed; otherwise the row could end up
        // testing a source that was missing from the start.
        QTRY_VERIFY2_WITH_TIMEOUT((out += program.readAllStandardOutput()).startsWith("/dev/"),
                                  program.readAllStandardError().constData(), ProgramMs);
        QVERIFY(m_server.unloadModule(module));
    }
    QVERIFY(program.waitForFinished(ProgramMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Both rows expect a normal exit with code 2, so a crash does not pass for the reported
    // failure; the message tells the two causes apart.
    QCOMPARE(program.exitCode(), 2);
    const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(stderrText.contains(message), qPrintable(stderrText));
}

QTEST_MAIN(TestListen)
#include "tst_listen.moc"
