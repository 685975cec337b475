#include "sim/boardcontrol.h"

#include "sim/controlwire.h"

#include <QTcpSocket>

namespace sim {

namespace {

// A request line longer than this is not from our client; the connection is dropped.
constexpr qsizetype MaxRequestBytes = 64 * 1024;

const QByteArray Ok = QByteArrayLiteral("ok");

QByteArray ok(const QByteArray &value)
{
    return Ok + ' ' + value;
}

QByteArray failure(const QString &text)
{
    return QByteArrayLiteral("error ") + text.toUtf8();
}

} // namespace

BoardControl::BoardControl(std::unique_ptr<GpioBoardSim> &board, Factory factory, QString linkPath, QObject *parent)
    : QObject(parent)
    , m_board(board)
    , m_factory(std::move(factory))
    , m_linkPath(std::move(linkPath))
{
    connect(&m_server, &QTcpServer::newConnection, this, &BoardControl::onNewConnection);
}

bool BoardControl::listen(quint16 port, QString *error)
{
    if (m_server.listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void BoardControl::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray request = socket->readLine();
                request.chop(1);
                socket->write(answer(request) + wire::EndOfLine);
            }
            if (socket->bytesAvailable() > MaxRequestBytes)
                socket->abort();
        });
    }
}

QByteArray BoardControl::plugIn()
{
    QString error;
    if (!m_board->start(&error))
        return failure(error);
    if (!m_linkPath.isEmpty() && !m_board->makeLink(m_linkPath, &error))
        return failure(error);
    return Ok;
}

QByteArray BoardControl::answer(const QByteArray &request)
{
    const qsizetype space = request.indexOf(' ');
    const QByteArray verb = space < 0 ? request : request.left(space);
    const QByteArray argument = space < 0 ? QByteArray() : request.mid(space + 1);
    GpioBoardSim &board = *m_board;

    if (verb == "fresh") {
        m_board.reset();
        m_board = m_factory();
        return plugIn();
    }
    if (verb == "options") {
        const std::optional<Options> options = wire::options(argument);
        if (!options)
            return failure(QStringLiteral("bad options"));
        Options withLog = *options;
        withLog.keepLog = true;
        board.setOptions(withLog);
        return Ok;
    }
    if (verb == "getoptions")
        return ok(wire::options(board.options()));
    if (verb == "play") {
        const std::optional<BurstPlan> plan = wire::plan(argument);
        if (!plan)
            return failure(QStringLiteral("bad plan"));
        board.play(*plan);
        return Ok;
    }
    if (verb == "finished")
        return ok(board.planFinished() ? "1" : "0");
    if (verb == "drive") {
        bool valid = false;
        const uint levels = argument.toUInt(&valid);
        if (!valid || levels > 0xFF)
            return failure(QStringLiteral("bad levels"));
        board.setDriven(quint8(levels));
        return ok(QByteArray::number(GpioBoardSim::nowNs()));
    }
    if (verb == "levels")
        return ok(QByteArray::number(board.levels()));
    if (verb == "now")
        return ok(QByteArray::number(GpioBoardSim::nowNs()));
    if (verb == "commands")
        return ok(wire::commands(board.commands(), argument.toLongLong()));
    if (verb == "clear") {
        board.clearCommands();
        return Ok;
    }
    if (verb == "hangup") {
        board.hangUp();
        return Ok;
    }
    if (verb == "plug")
        return plugIn();
    if (verb == "running")
        return ok(board.isRunning() ? "1" : "0");
    return failure(QStringLiteral("unknown request"));
}

} // namespace sim
