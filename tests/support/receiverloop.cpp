#include "tests/support/receiverloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace testsupport {

namespace {

constexpr int ReadyPollMs = 20;

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(ProcessStopMs)) {
        process.kill();
        process.waitForFinished(ProcessStopMs);
    }
}

} // namespace

QString builtProgram(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

AudioServer::~AudioServer()
{
    stop(m_server);
}

bool AudioServer::start(QString *error)
{
    if (!m_runtime.isValid()) {
        *error = QStringLiteral("no runtime folder for the audio server");
        return false;
    }
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_server.setProcessEnvironment(environment());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--system=false"), QStringLiteral("-n"), QStringLiteral("--log-target=stderr"),
                    QStringLiteral("--load=module-null-sink sink_name=receiver rate=48000 channels=1 "
                                   "format=s16le norewinds=1"),
                    QStringLiteral("--load=module-native-protocol-unix")});
    if (!m_server.waitForStarted(AudioServerStartMs)) {
        *error = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }
    const QString socket = m_runtime.filePath(QStringLiteral("pulse/native"));
    const QDeadlineTimer deadline(AudioServerStartMs);
    while (!QFile::exists(socket)) {
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning) {
            *error = QStringLiteral("pulseaudio is not ready: ") + QString::fromLocal8Bit(m_server.readAll());
            return false;
        }
        QThread::msleep(ReadyPollMs);
    }
    return true;
}

QProcessEnvironment AudioServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_runtime.filePath(QStringLiteral("pulse/native")));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

SimBoard::~SimBoard()
{
    stop(m_board);
}

bool SimBoard::start(const QStringList &arguments, const QProcessEnvironment &environment, QString *error)
{
    m_board.setProcessEnvironment(environment);
    // Its messages go to the test's log; a pipe nobody reads could fill and stall it.
    m_board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_board.start(builtProgram(QStringLiteral("gpio-board-sim")), arguments);
    const QDeadlineTimer deadline(BoardStartMs);
    while (!m_board.canReadLine()) {
        if (deadline.hasExpired() || !m_board.waitForReadyRead(int(deadline.remainingTime()))) {
            *error = QStringLiteral("the simulated board did not start (its messages are above)");
            return false;
        }
    }
    m_port = QString::fromLocal8Bit(m_board.readLine()).trimmed();
    return true;
}

RigResult runRig(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess rig;
    rig.setProcessEnvironment(environment);
    rig.start(builtProgram(QStringLiteral("dtmf-rig")), arguments);
    RigResult result;
    if (!rig.waitForFinished(timeoutMs)) {
        rig.kill();
        rig.waitForFinished(ProcessStopMs);
    } else if (rig.exitStatus() == QProcess::NormalExit) {
        result.exitCode = rig.exitCode();
    }
    result.out = rig.readAllStandardOutput();
    result.err = rig.readAllStandardError();
    return result;
}

} // namespace testsupport
