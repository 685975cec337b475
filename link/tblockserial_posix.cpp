// The POSIX side of TBlockSerial: Qt's port opens the device and reads it; writes go straight
// to the descriptor.
#include "link/tblockserial.h"

#include "link/linesettings.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

TBlockSerial::TBlockSerial()
{
    freshPort();
}

TBlockSerial::~TBlockSerial() = default;

// A gone device leaves nothing of its port behind: the reopen starts from a new port object.
void TBlockSerial::freshPort()
{
    m_port = std::make_unique<QSerialPort>();
    m_port->setReadBufferSize(ReadBufferBytes);
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
        onPortError(error);
    });
}

// The system's own words for a path that cannot be opened at all (Qt would report some of
// these as a failure to lock the device), and a device that is no terminal named as such.
bool TBlockSerial::openDevice(const QString &device)
{
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0) {
        const int error = errno;
        setError(error, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    if (!S_ISCHR(info.st_mode)) {
        setError(ErrNotSerial, QStringLiteral("%1 is not a serial device").arg(device));
        return false;
    }
    // QSerialPort would put a relative path under /dev; keep it relative to here.
    QString location = device;
    if (!location.startsWith(QLatin1Char('/')) && location.contains(QLatin1Char('/'))
        && !location.startsWith(QLatin1String("./")) && !location.startsWith(QLatin1String("../")))
        location.prepend(QLatin1String("./"));
    m_port->setPortName(location);
    // QSerialPort's open would impose 9600 8N1 without flow control; the line keeps what it had.
    const LineSettingsProbe probe(device);
    if (probe.notATerminal()) {
        setError(ErrNotSerial, QStringLiteral("%1 is not a serial device (%2)")
                                   .arg(device, QString::fromLocal8Bit(std::strerror(ENOTTY))));
        return false;
    }
    if (const std::optional<LineSettings> settings = probe.settings())
        applyLineSettings(*m_port, *settings);
    if (!m_port->open(QIODevice::ReadWrite)) {
        setError(ErrSerialPortBase + int(m_port->error()), m_port->errorString());
        m_port->clearError();
        return false;
    }
    // A pseudo-terminal has no modem lines; its refusal does not make the open fail.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clear(QSerialPort::AllDirections);
    m_port->clearError();
    return true;
}

void TBlockSerial::closeDevice()
{
    m_port->close();
    freshPort();
}

bool TBlockSerial::isOpen() const
{
    return m_port->isOpen();
}

// Qt reports an unplugged device as a resource, read or write error (which
// one depends on a stale errno), and a passing "try again" as a resource error
// too; only a device that is really gone drops the link.
void TBlockSerial::onPortError(QSerialPort::SerialPortError error)
{
    const bool mayBeGone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError
                           || error == QSerialPort::WriteError;
    if (mayBeGone && m_port->isOpen() && deviceGone())
        m_gone = true;
}

bool TBlockSerial::deviceGone() const
{
    pollfd line{int(m_port->handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return !QFileInfo::exists(m_device);
}

// Writes what is held back until nothing is, or the deadline passes (false). It goes straight
// to the line: Qt's own write switches its write notifier on and off for every command, and
// each switch wakes the event loop, three system calls more per monitor cycle.
bool TBlockSerial::writeUnsent(const QDeadlineTimer &deadline)
{
    while (!m_unsent.isEmpty()) {
        const ssize_t n = ::write(m_port->handle(), m_unsent.constData(), size_t(m_unsent.size()));
        if (n > 0) {
            m_unsent.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_gone = deviceGone();
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        pollfd line{int(m_port->handle()), POLLOUT, 0};
        if (::poll(&line, 1, int(left)) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            m_gone = deviceGone();
            break;
        }
    }
    dropIfGone();
    return Active() && m_unsent.isEmpty();
}

QByteArray TBlockSerial::RecvPacket(int timeoutMs)
{
    dropIfGone();
    if (!Active())
        return {};
    // Qt's buffer may hold only older bytes while newer ones wait in the system's:
    // take those too, so that a reply is never split at an arbitrary point.
    m_port->waitForReadyRead(0);
    if (m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(timeoutMs);
    const QByteArray data = m_port->readAll();
    dropIfGone();
    return data;
}

QByteArray TBlockSerial::RecvUntil(char last, int timeoutMs)
{
    dropIfGone();
    if (!Active())
        return {};
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    m_port->waitForReadyRead(0);
    QByteArray data = m_port->readAll();
    while (!data.endsWith(last) && Active() && !deadline.hasExpired()) {
        m_port->waitForReadyRead(int(deadline.remainingTime()));
        data += m_port->readAll();
    }
    dropIfGone();
    return data;
}

qint64 TBlockSerial::WaitingData()
{
    dropIfGone();
    if (!Active())
        return 0;
    qint64 waiting = m_port->bytesAvailable();
    int inSystem = 0;
    if (::ioctl(m_port->handle(), FIONREAD, &inSystem) == 0)
        waiting += inSystem;
    return waiting;
}

void TBlockSerial::clearBuffers()
{
    m_port->clear(QSerialPort::AllDirections);
}

void TBlockSerial::MoveToThread(QThread *thread)
{
    m_port->moveToThread(thread);
}

qint64 TBlockSerial::SystemCalls() const
{
    return 0;
}

