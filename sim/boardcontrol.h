#pragma once

#include "sim/gpioboardsim.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace sim {

// Serves the control channel (sim/controlwire.h) on a local TCP port, so that a test in another
// process (a Windows program under wine, say) can drive the board the way in-process tests do.
// Every "fresh" request replaces the board with a new one on a new terminal, re-pointing the link.
class BoardControl : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<GpioBoardSim>()>;

    BoardControl(std::unique_ptr<GpioBoardSim> &board, Factory factory, QString linkPath,
                 QObject *parent = nullptr);

    // Port 0 takes any free one; only the loopback interface is served.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.serverPort(); }

    // One request line (without its end) in, its reply line (without its end) out.
    QByteArray answer(const QByteArray &request);

private:
    void onNewConnection();
    QByteArray plugIn();

    std::unique_ptr<GpioBoardSim> &m_board;
    Factory m_factory;
    QString m_linkPath;
    QTcpServer m_server;
};

} // namespace sim
