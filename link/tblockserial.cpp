#include "link/tblockserial.h"

#include "link/linesettings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TBlockSerial::PortSource &portSource()
{
    static TBlockSerial::PortSource source;
    return source;
}

QStringList systemPortNames()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

} // namespace

void TBlockSerial::Connect(const QString &portName)
{
    dropIfGone();
    if (Active()) {
        setError(ErrAlreadyOwned, QStringLiteral("Instance already in use"));
        return;
    }
    m_device = serialDeviceName(portName);
    if (portName.trimmed().isEmpty()) {
        setError(ErrNoPortName, QStringLiteral("No port name given"));
        return;
    }
    if (failsBeforeOpen(m_device) || !openDevice(m_device))
        return;
    m_gone = false;
    m_unsent.clear();
    setError(ErrNone, QString());
}

// The system's own words for a path that cannot be opened at all; Qt would
// report some of these as a failure to lock the device.
bool TBlockSerial::failsBeforeOpen(const QString &device)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0) {
        const int error = errno;
        setError(error, QString::fromLocal8Bit(std::strerror(error)));
        return true;
    }
    if (!S_ISCHR(info.st_mode)) {
        setError(ErrNotSerial, QStringLiteral("%1 is not a serial device").arg(device));
        return true;
    }
#else
    Q_UNUSED(device);
#endif
    return false;
}

void TBlockSerial::dropIfGone()
{
    if (m_gone && isOpen()) {
        closeDevice();
        m_unsent.clear();
    }
    m_gone = false;
}

bool TBlockSerial::Active() const
{
    return isOpen() && !m_gone;
}

void TBlockSerial::SendString(const QByteArray &data)
{
    dropIfGone();
    if (!Active() || data.isEmpty())
        return;
    const QDeadlineTimer deadline(SendTimeoutMs);
    // The rest of an earlier command goes out before any byte of this one, so the board never
    // sees two commands mixed; until it has, this one is refused whole. So at most one
    // command's rest is ever held, and none is dropped.
    if (!writeUnsent(deadline)) {
        refuseSend();
        return;
    }
    m_unsent = data;
    if (!writeUnsent(deadline)) {
        refuseSend();
        return;
    }
    setError(ErrNone, QString());
}

void TBlockSerial::refuseSend()
{
    if (Active())
        setError(ErrSendTimeout,
                 QStringLiteral("The board did not take the command within %1 ms").arg(SendTimeoutMs));
    else
        setError(ErrSerialPortBase + int(QSerialPort::ResourceError), QStringLiteral("The device is gone"));
}

void TBlockSerial::Purge()
{
    dropIfGone();
    if (Active()) {
        clearBuffers();
        if (!m_unsent.isEmpty())
            setError(ErrSendTimeout, QStringLiteral("The rest of a command the board did not take was purged"));
        m_unsent.clear();
    }
}

#ifndef Q_OS_WIN   // the Windows side is in tblockserial_win.cpp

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

bool TBlockSerial::openDevice(const QString &device)
{
    // QSerialPort would put a relative path under /dev; keep it relative to here.
    QString location = device;
    if (!location.startsWith(QLatin1Char('/')) && location.contains(QLatin1Char('/'))
        && !location.startsWith(QLatin1String("./")) && !location.startsWith(QLatin1String("../")))
        location.prepend(QLatin1String("./"));
    m_port->setPortName(location);
    // QSerialPort's open would impose 9600 8N1 without flow control; the line keeps what it had.
    const LineSettingsProbe probe(device);
    if (const std::optional<LineSettings> settings = probe.settings())
        applyLineSettings(*m_port, *settings);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port->error();
        QString text = m_port->errorString();
        if (text.contains(QLatin1String("Inappropriate ioctl")))
            setError(ErrNotSerial, QStringLiteral("%1 is not a serial device (%2)").arg(device, text));
        else
            setError(ErrSerialPortBase + int(error), text);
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

qint64 TBlockSerial::SystemCalls() const
{
    return 0;
}

#endif

QString TBlockSerial::GetSerialPortNames()
{
    const PortSource &source = portSource();
    return joinPortNames(source ? source() : systemPortNames());
}

void TBlockSerial::SetPortSource(PortSource source)
{
    portSource() = std::move(source);
}

void TBlockSerial::setError(int code, const QString &description)
{
    m_lastError = code;
    m_lastErrorDesc = description;
}

QString serialDeviceName(const QString &portName)
{
#ifdef Q_OS_WIN
    static const QRegularExpression comPort(QStringLiteral("^COM(\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comPort.match(portName);
    if (match.hasMatch())
        return QStringLiteral("\\\\.\\COM") + match.captured(1);
    return portName;
#else
    if (portName.contains(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
#endif
}

QString joinPortNames(const QStringList &names)
{
    QStringList items;
    items.reserve(names.size());
    for (const QString &name : names) {
        const bool needsQuotes = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
            return c.unicode() <= 0x20 || c == QLatin1Char(',') || c == QLatin1Char('"');
        });
        if (needsQuotes) {
            QString quoted = name;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            items << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            items << name;
        }
    }
    return items.join(QLatin1Char(','));
}

QString portNameForMessage(const QString &name)
{
    if (name.size() <= PortNameShownInFull)
        return name;
    const int keep = (PortNameShownInFull - 1) / 2;
    return name.left(keep) + QChar(0x2026) + name.right(keep);
}
