#pragma once

#include "sim/gpioboardsim.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QTcpSocket;

namespace testsupport {

inline constexpr int ControlTimeoutMs = 5000;

// The simulated board a test drives, with GpioBoardSim's methods. Where pseudo-terminals exist it
// runs in this process; with DTMF_BOARD_CONTROL=<port> set (always on Windows) it is the board
// program on the POSIX host, reached through its control channel on 127.0.0.1, its terminal known
// to this system as DTMF_BOARD_PORT (a COM port name on Windows, a path elsewhere).
class Board
{
public:
    // A fresh board, plugged in; nullptr with the reason in error when there is none.
    static std::unique_ptr<Board> create(const sim::Options &options, QString *error);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    bool remote() const { return m_socket != nullptr; }

    bool start(QString *error = nullptr);
    void stop();
    void hangUp();
    bool isRunning() const;
    // What the tool opens: the terminal's path, or on Windows the port's device name ("\\.\COM7").
    QString slavePath() const;
    // A remote board has the one link its program was started with; it follows every plug-in.
    bool makeLink(const QString &linkPath, QString *error = nullptr);
    // After hangUp(): plugged in again, linkPath pointing at the new terminal.
    bool replug(const QString &linkPath, QString *error = nullptr);
    // The name a window opens for a board linked at linkPath (the link itself in this process).
    QString portFor(const QString &linkPath) const;

    void setOptions(const sim::Options &options);
    sim::Options options() const;
    void play(const sim::BurstPlan &plan);
    bool planFinished() const;
    void setDriven(quint8 levels);
    quint8 levels() const;

    QList<sim::ReceivedCommand> commands() const;
    QList<QByteArray> commandTexts() const;
    void clearCommands();
    // The board's clock, the one its command log is stamped with.
    qint64 nowNs() const;
#ifdef DTMF_LOCAL_BOARD
    // The board itself when it runs in this process, else nullptr.
    sim::GpioBoardSim *local() const { return m_local.get(); }
#endif

private:
    Board() = default;
    // The reply's values after "ok", or nothing (with a warning) when the request failed.
    std::optional<QByteArray> request(const QByteArray &line, QString *error = nullptr) const;
    static std::optional<QByteArray> exchange(QTcpSocket &socket, const QByteArray &line, QString *error);

#ifdef DTMF_LOCAL_BOARD
    std::unique_ptr<sim::GpioBoardSim> m_local;
#endif
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_port;
    mutable QList<sim::ReceivedCommand> m_log;
};

} // namespace testsupport
