#include "tests/support/receiverloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

namespace testsupport {

namespace {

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

SimBoard::~SimBoard()
{
    stop(m_board);
}

bool SimBoard::start(const QStringList &arguments, QString *error)
{
    // Its messages go to the test's log; a pipe nobody reads could fill and stall it.
    m_board.setProcessChannelMode(m_logFile.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    if (!m_logFile.isEmpty())
        m_board.setStandardErrorFile(m_logFile);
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

RigResult runRig(const QStringList &arguments, int timeoutMs, const QProcessEnvironment &environment)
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
