#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// The closed loop of a receiver test in separate processes, under an AudioServer of this
// process: the simulated board listening to the default output's monitor, and dtmf-rig
// playing into that output.
namespace testsupport {

inline constexpr int BoardStartMs = 10000;
inline constexpr int ProcessStopMs = 5000;

// A program built next to the calling one.
QString builtProgram(const QString &name);

class SimBoard
{
public:
    SimBoard() = default;
    ~SimBoard();
    SimBoard(const SimBoard &) = delete;
    SimBoard &operator=(const SimBoard &) = delete;

    // gpio-board-sim with these arguments ("--listen", "--receiver", "reference", ...).
    bool start(const QStringList &arguments, QString *error);
    // Before start: its standard error goes into this file (with --log, what it stamped), not the test's log.
    void logTo(const QString &path) { m_logFile = path; }
    QString port() const { return m_port; }
    // For signals: SIGUSR1 unplugs the board and plugs it in again.
    qint64 processId() const { return m_board.processId(); }

private:
    QProcess m_board;
    QString m_port;
    QString m_logFile;
};

struct RigResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// dtmf-rig with these arguments, to its end (or killed after timeoutMs, exit code -1).
RigResult runRig(const QStringList &arguments, int timeoutMs,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace testsupport
