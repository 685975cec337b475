#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The closed loop of a receiver test in separate processes: a headless audio server whose
// default output is a null sink, the simulated board listening to that output's monitor, and
// dtmf-rig playing into it.
namespace testsupport {

inline constexpr int AudioServerStartMs = 10000;
inline constexpr int BoardStartMs = 10000;
inline constexpr int ProcessStopMs = 5000;

// A program built next to the calling one.
QString builtProgram(const QString &name);

class AudioServer
{
public:
    AudioServer() = default;
    ~AudioServer();
    AudioServer(const AudioServer &) = delete;
    AudioServer &operator=(const AudioServer &) = delete;

    bool start(QString *error);
    // For the processes that play and listen: they find the server through it.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
};

class SimBoard
{
public:
    SimBoard() = default;
    ~SimBoard();
    SimBoard(const SimBoard &) = delete;
    SimBoard &operator=(const SimBoard &) = delete;

    // gpio-board-sim with these arguments ("--listen", "--receiver", "reference", ...).
    bool start(const QStringList &arguments, const QProcessEnvironment &environment, QString *error);
    QString port() const { return m_port; }

private:
    QProcess m_board;
    QString m_port;
};

struct RigResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// dtmf-rig with these arguments, to its end (or killed after timeoutMs, exit code -1).
RigResult runRig(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs);

} // namespace testsupport
