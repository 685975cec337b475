#include "tests/support/audioserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace testsupport {

namespace {

// The server and the recorders end with the test program even when it crashes.
void endWithThisProcess(QProcess &process)
{
#ifdef Q_OS_LINUX
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    Q_UNUSED(process);
#endif
}

std::optional<QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(AudioToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(AudioToolTimeoutMs);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

int sourceOutputs(const QString &pulseServer)
{
    const std::optional<QString> list =
        runTool(QStringLiteral("pactl"), {"--server=" + pulseServer, "list", "short", "source-outputs"});
    return list ? int(list->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) : -1;
}

} // namespace

Recording::Recording(const QString &pulseServer, const QString &source, int rate, const QString &path)
    : m_rate(rate), m_path(path)
{
    const int before = sourceOutputs(pulseServer);
    m_parec.setStandardOutputFile(path);
    endWithThisProcess(m_parec);
    m_parec.start(QStringLiteral("parec"),
                  {"--server=" + pulseServer, "--device=" + source, "--format=s16le",
                   QStringLiteral("--rate=%1").arg(rate), "--channels=1", "--latency-msec=10"});
    if (!m_parec.waitForStarted(RecordingStartTimeoutMs)) {
        m_error = QStringLiteral("parec did not start: %1").arg(m_parec.errorString());
        return;
    }
    // Recording has begun once the server lists parec's stream.
    const QDeadlineTimer deadline(RecordingStartTimeoutMs);
    while (sourceOutputs(pulseServer) <= before) {
        if (deadline.hasExpired() || m_parec.state() != QProcess::Running) {
            m_error = QStringLiteral("parec did not connect to %1").arg(source);
            return;
        }
        QThread::msleep(RecordingPollMs);
    }
}

Recording::~Recording()
{
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished(AudioServerStopTimeoutMs);
    }
    QFile::remove(m_path);
}

qint64 Recording::samplesSoFar() const
{
    return QFileInfo(m_path).size() / qint64(sizeof(qint16));
}

std::vector<qint16> Recording::stop(int tailMs)
{
    const qint64 due = samplesSoFar() + qint64(tailMs) * m_rate / 1000;
    const QDeadlineTimer deadline(RecordingStartTimeoutMs + tailMs);
    while (samplesSoFar() < due && !deadline.hasExpired() && m_parec.state() == QProcess::Running)
        QThread::msleep(RecordingPollMs);
    m_parec.terminate();
    if (!m_parec.waitForFinished(AudioServerStopTimeoutMs)) {
        m_parec.kill();
        m_parec.waitForFinished(AudioServerStopTimeoutMs);
    }
    QFile file(m_path);
    std::vector<qint16> samples;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        samples.resize(std::size_t(bytes.size()) / sizeof(qint16));
        memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(qint16));
    }
    return samples;
}

AudioServer::AudioServer() = default;

AudioServer::~AudioServer()
{
    stop();
}

bool AudioServer::isInstalled()
{
    for (const char *program : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    }
    return true;
}

QString AudioServer::address() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

bool AudioServer::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the audio server");
        return false;
    }
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    endWithThisProcess(m_server);
    m_server.start(QStringLiteral("pulseaudio"),
                   {"--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "--log-level=error",
                    "--log-target=stderr", "--disable-shm=true",
                    QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2 channels=1 format=s16le norewinds=1")
                        .arg(sinkName()).arg(AudioServerRate),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
                        .arg(m_dir.filePath(QStringLiteral("native")))});
    if (!m_server.waitForStarted(AudioServerStartTimeoutMs)) {
        m_error = QStringLiteral("pulseaudio did not start: %1").arg(m_server.errorString());
        return false;
    }
    // Clients of this process and its children reach the server through this.
    qputenv("PULSE_SERVER", address().toLocal8Bit());

    const QDeadlineTimer deadline(AudioServerStartTimeoutMs);
    for (;;) {
        const std::optional<QString> info = pactl({"info"});
        if (info && info->contains(QStringLiteral("Default Sink: ") + sinkName()))
            return true;
        if (deadline.hasExpired() || m_server.state() != QProcess::Running) {
            m_error = QStringLiteral("pulseaudio did not come up with its null sink within %1 ms")
                          .arg(AudioServerStartTimeoutMs);
            stop();
            return false;
        }
        QThread::msleep(RecordingPollMs);
    }
}

void AudioServer::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(AudioServerStopTimeoutMs)) {
        m_server.kill();
        m_server.waitForFinished(AudioServerStopTimeoutMs);
    }
}

std::optional<QString> AudioServer::pactl(const QStringList &arguments) const
{
    return runTool(QStringLiteral("pactl"), QStringList{"--server=" + address()} + arguments);
}

int AudioServer::loadNullSink(const QString &name)
{
    const std::optional<QString> index = pactl(
        {"load-module", "module-null-sink", "sink_name=" + name,
         QStringLiteral("rate=%1").arg(AudioServerRate), "channels=1", "format=s16le", "norewinds=1"});
    bool ok = false;
    const int value = index ? index->trimmed().toInt(&ok) : -1;
    return ok ? value : -1;
}

bool AudioServer::unloadModule(int index)
{
    return pactl({"unload-module", QString::number(index)}).has_value();
}

std::unique_ptr<Recording> AudioServer::record(const QString &source, int rate)
{
    const QString path = m_dir.filePath(QStringLiteral("recording-%1.raw").arg(++m_recordings));
    return std::make_unique<Recording>(address(), source, rate, path);
}

} // namespace testsupport
