#include "tests/support/testboard.h"

#include "sim/controlwire.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

namespace testsupport {

namespace {

const char ControlVariable[] = "DTMF_BOARD_CONTROL";
const char PortVariable[] = "DTMF_BOARD_PORT";

QString localName(const QString &port)
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\") + port;
#else
    return port;
#endif
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

std::unique_ptr<Board> Board::create(const sim::Options &options, QString *error)
{
    std::unique_ptr<Board> board(new Board);
    const QByteArray control = qgetenv(ControlVariable);
    if (control.isEmpty()) {
#ifdef DTMF_LOCAL_BOARD
        board->m_local = std::make_unique<sim::GpioBoardSim>(options);
        if (!board->m_local->start(error))
            return nullptr;
        return board;
#else
        setError(error, QStringLiteral("%1 is not set: no board program to reach").arg(QLatin1String(ControlVariable)));
        return nullptr;
#endif
    }
    board->m_port = qEnvironmentVariable(PortVariable);
    if (board->m_port.isEmpty()) {
        setError(error, QStringLiteral("%1 is not set").arg(QLatin1String(PortVariable)));
        return nullptr;
    }
    board->m_socket = std::make_unique<QTcpSocket>();
    board->m_socket->connectToHost(QHostAddress::LocalHost, quint16(control.toUInt()));
    if (!board->m_socket->waitForConnected(ControlTimeoutMs)) {
        setError(error, QStringLiteral("control channel on port %1: %2")
                            .arg(QString::fromLatin1(control), board->m_socket->errorString()));
        return nullptr;
    }
    if (!board->request("fresh", error) || !board->request("options " + sim::wire::options(options), error))
        return nullptr;
    return board;
}

Board::~Board()
{
    if (remote())
        request("hangup");
}

std::optional<QByteArray> Board::request(const QByteArray &line, QString *error) const
{
    // A socket serves only its own thread: a request from another one (a test's watchdog)
    // goes over a connection of its own.
    if (QThread::currentThread() != m_socket->thread()) {
        QTcpSocket own;
        own.connectToHost(QHostAddress::LocalHost, m_socket->peerPort());
        if (!own.waitForConnected(ControlTimeoutMs)) {
            qWarning("board control: no second connection: %s", qPrintable(own.errorString()));
            return std::nullopt;
        }
        return exchange(own, line, error);
    }
    return exchange(*m_socket, line, error);
}

std::optional<QByteArray> Board::exchange(QTcpSocket &socket, const QByteArray &line, QString *error)
{
    QString failure;
    const QDeadlineTimer deadline(ControlTimeoutMs);
    socket.write(line + sim::wire::EndOfLine);
    while (!socket.canReadLine() && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    if (socket.canReadLine()) {
        QByteArray reply = socket.readLine();
        reply.chop(1);
        if (reply == "ok")
            return QByteArray();
        if (reply.startsWith("ok "))
            return reply.mid(3);
        failure = QString::fromUtf8(reply);
    } else {
        failure = QStringLiteral("no reply (%1)").arg(socket.errorString());
    }
    failure = QStringLiteral("board control '%1': %2").arg(QString::fromLatin1(line.left(line.indexOf(' '))), failure);
    if (error)
        *error = failure;
    else
        qWarning("%s", qPrintable(failure));
    return std::nullopt;
}

bool Board::start(QString *error)
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->start(error);
#endif
    return request("plug", error).has_value();
}

void Board::stop()
{
    hangUp();
}

void Board::hangUp()
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->hangUp();
#endif
    request("hangup");
}

bool Board::isRunning() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->isRunning();
#endif
    return request("running") == QByteArray("1");
}

QString Board::slavePath() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->slavePath();
#endif
    return localName(m_port);
}

bool Board::makeLink(const QString &linkPath, QString *error)
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->makeLink(linkPath, error);
#endif
    Q_UNUSED(linkPath);
    Q_UNUSED(error);
    return true;
}

bool Board::replug(const QString &linkPath, QString *error)
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->replug(linkPath, error);
#endif
    return start(error) && makeLink(linkPath, error);
}

QString Board::portFor(const QString &linkPath) const
{
    return remote() ? slavePath() : linkPath;
}

void Board::setOptions(const sim::Options &options)
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->setOptions(options);
#endif
    request("options " + sim::wire::options(options));
}

sim::Options Board::options() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->options();
#endif
    return sim::wire::options(request("getoptions").value_or(QByteArray())).value_or(sim::Options{});
}

void Board::play(const sim::BurstPlan &plan)
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->play(plan);
#endif
    request("play " + sim::wire::plan(plan));
}

bool Board::planFinished() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->planFinished();
#endif
    return request("finished") == QByteArray("1");
}

void Board::setDriven(quint8 levels)
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->setDriven(levels);
#endif
    request("drive " + QByteArray::number(levels));
}

quint8 Board::levels() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->levels();
#endif
    return quint8(request("levels").value_or(QByteArray()).toUInt());
}

QList<sim::ReceivedCommand> Board::commands() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->commands();
#endif
    // Only what is new since the last look travels; the log only grows between clears.
    const auto since = sim::wire::commands(
        request("commands " + QByteArray::number(m_log.size())).value_or(QByteArray()));
    if (!since)
        return m_log;
    if (since->total < m_log.size()) {
        m_log.clear();
        return commands();
    }
    m_log += since->entries;
    return m_log;
}

QList<QByteArray> Board::commandTexts() const
{
    QList<QByteArray> texts;
    for (const sim::ReceivedCommand &command : commands())
        texts.append(command.text);
    return texts;
}

void Board::clearCommands()
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return m_local->clearCommands();
#endif
    request("clear");
    m_log.clear();
}

qint64 Board::nowNs() const
{
#ifdef DTMF_LOCAL_BOARD
    if (m_local)
        return sim::GpioBoardSim::nowNs();
#endif
    return request("now").value_or(QByteArray()).toLongLong();
}

} // namespace testsupport
