// The board hears real audio: played through a PulseAudio server with a null sink, decoded from the
// sink's monitor, shown on the pins, logged by the window's monitor.
#include "app/tform1.h"
#include "sim/listener.h"
#include "tests/support/testsupport.h"
#include "tests/support/testtones.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

using namespace testsupport;

namespace {

constexpr int Rate = 48000;
constexpr int ServerStartMs = 5000;
constexpr int PlayMs = 10000;
constexpr int ProgramMs = 10000;
constexpr int ReplyMs = 2000;
constexpr int RunBackstopMs = 20000;
constexpr double LeadMs = 100.0;
constexpr double TailMs = 300.0;
constexpr qint64 NsPerMs = 1000000;
// How far a report may stray from where the detector's own timing puts it: its block, plus the
// 5 ms pieces the audio comes in, plus scheduling.
constexpr double SpandspSlackMs = 8 + 5 + 5;
constexpr double ReferenceSlackMs = 2 + 5 + 5;
const QString SinkArguments = QStringLiteral("sink_name=bench rate=48000 channels=1 format=s16le norewinds=1");

// A PulseAudio server of our own, in a runtime folder of its own, with one null sink as default output.
class AudioServer {
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Never outlives the test, however the test ends.
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--system=false"),
                        QStringLiteral("-n"), QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("--load=module-null-sink ") + SinkArguments,
                        QStringLiteral("--load=module-native-protocol-unix")});
        if (!m_server.waitForStarted())
            return false;
        return QTest::qWaitFor([] { return pactl({QStringLiteral("info")}); }, ServerStartMs);
    }

    ~AudioServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished())
            m_server.kill();
    }

    static bool pactl(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), arguments);
        return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static bool unplugSink() { return pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}); }
    static bool plugSink()
    {
        return pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-null-sink")}
                     + SinkArguments.split(QLatin1Char(' ')))
            && pactl({QStringLiteral("set-default-sink"), QStringLiteral("bench")});
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
};

// Plays rendered audio to the default output; returns at once.
class Player {
public:
    void play(const std::vector<qint16> &samples)
    {
        startedNs = sim::GpioBoardSim::nowNs();
        m_process.start(QStringLiteral("pacat"),
                        {QStringLiteral("--playback"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        m_process.write(reinterpret_cast<const char *>(samples.data()), static_cast<qint64>(samples.size() * sizeof(qint16)));
        m_process.closeWriteChannel();
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    ~Player()
    {
        if (!m_process.waitForFinished(PlayMs))
            m_process.kill();
    }
    qint64 startedNs = 0;

private:
    QProcess m_process;
};

sim::ListenOptions listenOptions(sim::Receiver receiver)
{
    sim::ListenOptions options;
    options.receiver = receiver;
    options.limits.acceptMs = 30;
    options.limits.rejectMs = 20;
    options.limits.bridgeMs = 10;
    return options;
}

QByteArray risen(const QList<sim::ToneEvent> &events)
{
    QByteArray symbols;
    for (const sim::ToneEvent &e : events)
        if (e.rise)
            symbols += e.symbol;
    return symbols;
}

// One "gpio readall" over the board's terminal; true once its prompt came back.
bool boardAnswers(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const char command[] = "gpio readall\r";
    bool answered = ::write(fd, command, sizeof command - 1) == static_cast<ssize_t>(sizeof command - 1);
    QByteArray reply;
    while (answered && !reply.contains('>')) {
        pollfd p{fd, POLLIN, 0};
        char buffer[64];
        ssize_t n = 0;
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
    void cleanup();

    void windowLogsThePlayedBurst_data();
    void windowLogsThePlayedBurst();
    void spandspLimitsThroughTheServer();
    void vanishingInputIsReportedAndTheBoardAnswers();
    void programExitsWithoutAudio_data();
    void programExitsWithoutAudio();

private:
    std::unique_ptr<AudioServer> m_server;
};

void TestListen::initTestCase()
{
    m_server = std::make_unique<AudioServer>();
    QVERIFY(m_server->start());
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
    const QByteArray burst = "123A456B789C*0#D";
    constexpr double ToneMs = 40;
    constexpr double SlotMs = 80;

    ConnectedWindow window;
    QVERIFY(window.open());
    const sim::ListenOptions options = listenOptions(receiver);
    sim::Listener listener(options);
    QVERIFY(window.board->local());
    window.board->local()->setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    Player player;
    TForm1 &form = *window.form;
    when(&form, [&form] { return form.logLines().size() == 1; },
         [&player, &burst] { player.play(testtones::renderAll(testtones::burst(burst, ToneMs, ToneMs), Rate, LeadMs, TailMs)); });
    when(&form, [&form] { return form.logLines().size() >= 2; }, [&form] { form.StopBtnClick(); });
    QTimer::singleShot(RunBackstopMs, &form, [&form] { form.StopBtnClick(); });

    QTest::mouseClick(form.MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(form.logLines(), QStringList({"Waiting for data", QString::fromLatin1(burst), "Stopped by user"}));
    const QList<sim::ToneEvent> events = listener.toneEvents();
    QCOMPARE(risen(events), burst);
    QCOMPARE(events.size(), 2 * burst.size());

    // The report of tone i comes riseMs after it began, its end fallMs after it stopped (or when the
    // minimum high time is over); the audio path adds one latency to all, measured on the first tone.
    const bool spandsp = receiver == sim::Receiver::Spandsp;
    const double slack = spandsp ? SpandspSlackMs : ReferenceSlackMs;
    const double riseMs = spandsp ? 31.5 : options.limits.acceptMs - 1;
    const double fallMs = spandsp ? 21 : options.limits.bridgeMs + 3;
    const double latencyMs = (events[0].atNs - player.startedNs) / double(NsPerMs) - LeadMs - riseMs;
    qInfo("audio latency %.1f ms (pacat start included)", latencyMs);
    QVERIFY(latencyMs > -slack);
    for (int i = 0; i < burst.size(); ++i) {
        const double rise = (events[2 * i].atNs - events[0].atNs) / double(NsPerMs);
        const double fall = (events[2 * i + 1].atNs - events[0].atNs) / double(NsPerMs);
        const double expectedFall = qMax(i * SlotMs + ToneMs + fallMs - riseMs, rise + options.minHighMs);
        QVERIFY2(qAbs(rise - i * SlotMs) <= slack, qPrintable(QStringLiteral("tone %1 rose at %2 ms").arg(i).arg(rise)));
        QVERIFY2(qAbs(fall - expectedFall) <= slack, qPrintable(QStringLiteral("tone %1 fell at %2 ms").arg(i).arg(fall)));
        QVERIFY(fall - rise >= options.minHighMs);
    }
    QVERIFY(window.answerer->texts().isEmpty());
    listener.stop();
    window.close();
}

void TestListen::spandspLimitsThroughTheServer()
{
    auto board = std::make_unique<sim::GpioBoardSim>();
    QVERIFY(board->start());
    sim::Listener listener(listenOptions(sim::Receiver::Spandsp));
    board->setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    // Last a plain tone, so the test knows when everything before it has been heard.
    const std::vector<testtones::Segment> segments = {
        {'5', 20}, {0, 100}, {'6', 40, 1.5, 1.5}, {0, 100}, {'7', 40, -1.5, -1.5}, {0, 100},
        {'8', 40, 3.5, 3.5}, {0, 100}, {'9', 40, -3.5, -3.5}, {0, 100}, {'D', 40}};
    Player player;
    player.play(testtones::renderAll(segments, Rate, LeadMs, TailMs));
    QTRY_VERIFY_WITH_TIMEOUT(risen(listener.toneEvents()).endsWith('D'), PlayMs);
    QCOMPARE(risen(listener.toneEvents()), QByteArray("67D"));
}

void TestListen::vanishingInputIsReportedAndTheBoardAnswers()
{
    auto board = std::make_unique<sim::GpioBoardSim>();
    QVERIFY(board->start());
    sim::Listener listener(listenOptions(sim::Receiver::Spandsp));
    board->setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    QVERIFY(!listener.ended());
    QVERIFY(AudioServer::unplugSink());
    QTRY_VERIFY_WITH_TIMEOUT(listener.ended(), ServerStartMs);
    QVERIFY2(listener.failure().contains(QLatin1String("vanished")), qPrintable(listener.failure()));
    QVERIFY(boardAnswers(board->slavePath()));
    QVERIFY(AudioServer::plugSink());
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
    if (!serverThere) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), empty.path());
        program.setProcessEnvironment(env);
    }
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/gpio-board-sim"), {QStringLiteral("--listen")});
    QVERIFY(program.waitForStarted());
    if (serverThere) {
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += program.readAllStandardOutput()).startsWith("/dev/"),
                                  program.readAllStandardError().constData(), ProgramMs);
        QVERIFY(AudioServer::unplugSink());
    }
    const bool finished = program.waitForFinished(ProgramMs);
    if (serverThere)
        QVERIFY(AudioServer::plugSink());
    QVERIFY(finished);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(stderrText.contains(message), qPrintable(stderrText));
}

QTEST_MAIN(TestListen)
#include "tst_listen.moc"
