#include "link/tblockserial.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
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

// Writes what the line takes at once and returns how much that was. Qt's own write
// switches its write notifier on and off for every command, and each switch wakes
// the event loop: three system calls and an event dispatch more per monitor cycle.
qint64 writeWhatFits(QSerialPort &port, const QByteArray &data)
{
#ifdef Q_OS_UNIX
    if (port.bytesToWrite() > 0)
        return 0;
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(port.handle(), data.constData() + written, size_t(data.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written;
#else
    Q_UNUSED(port);
    Q_UNUSED(data);
    return 0;
#endif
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

TBlockSerial::TBlockSerial()
{
    m_port.setReadBufferSize(ReadBufferBytes);
    QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
        onPortError(error);
    });
}

TBlockSerial::~TBlockSerial() = default;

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
    if (failsBeforeOpen(m_device))
        return;
    // QSerialPort would put a relative path under /dev; keep it relative to here.
    QString location = m_device;
    if (!location.startsWith(QLatin1Char('/')) && location.contains(QLatin1Char('/'))
        && !location.startsWith(QLatin1String("./")) && !location.startsWith(QLatin1String("../")))
        location.prepend(QLatin1String("./"));
    m_port.setPortName(location);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        QString text = m_port.errorString();
        if (text.contains(QLatin1String("Inappropriate ioctl")))
            setError(ErrNotSerial, QStringLiteral("%1 is not a serial device (%2)").arg(m_device, text));
        else
            setError(ErrSerialPortBase + int(error), text);
        m_port.clearError();
        return;
    }
    m_gone = false;
    // A pseudo-terminal has no modem lines; its refusal does not make the open fail.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clear(QSerialPort::AllDirections);
    m_port.clearError();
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

// Qt reports an unplugged device as a resource, read or write error (which
// one depends on a stale errno), and a passing "try again" as a resource error
// too; only a device that is really gone drops the link.
void TBlockSerial::onPortError(QSerialPort::SerialPortError error)
{
    const bool mayBeGone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError
                           || error == QSerialPort::WriteError;
    if (mayBeGone && m_port.isOpen() && deviceGone())
        m_gone = true;
}

bool TBlockSerial::deviceGone() const
{
#ifdef Q_OS_UNIX
    pollfd line{int(m_port.handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return !QFileInfo::exists(m_device);
#else
    return true;
#endif
}

void TBlockSerial::dropIfGone()
{
    if (m_gone && m_port.isOpen()) {
        m_port.close();
        m_port.clearError();
    }
    m_gone = false;
}

bool TBlockSerial::Active() const
{
    return m_port.isOpen() && !m_gone;
}

void TBlockSerial::SendString(const QByteArray &data)
{
    dropIfGone();
    if (!Active() || data.isEmpty())
        return;
    // Whatever the line did not take (or a failure to report) goes Qt's way.
    const qint64 written = writeWhatFits(m_port, data);
    if (written == data.size())
        return;
    m_port.write(data.mid(written));
    const QDeadlineTimer deadline(SendTimeoutMs);
    while (Active() && m_port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_port.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    // Nobody is reading the line: what did not leave is dropped rather than piled up.
    if (Active() && m_port.bytesToWrite() > 0)
        m_port.clear(QSerialPort::Output);
    dropIfGone();
}

QByteArray TBlockSerial::RecvPacket(int timeoutMs)
{
    dropIfGone();
    if (!Active())
        return {};
    // Qt's buffer may hold only older bytes while newer ones wait in the system's:
    // take those too, so that a reply is never split at an arbitrary point.
    m_port.waitForReadyRead(0);
    if (m_port.bytesAvailable() == 0)
        m_port.waitForReadyRead(timeoutMs);
    const QByteArray data = m_port.readAll();
    dropIfGone();
    return data;
}

qint64 TBlockSerial::WaitingData()
{
    dropIfGone();
    if (!Active())
        return 0;
    qint64 waiting = m_port.bytesAvailable();
#ifdef Q_OS_UNIX
    int inSystem = 0;
    if (::ioctl(m_port.handle(), FIONREAD, &inSystem) == 0)
        waiting += inSystem;
#else
    m_port.waitForReadyRead(0);
    waiting = m_port.bytesAvailable();
#endif
    return waiting;
}

void TBlockSerial::Purge()
{
    dropIfGone();
    if (Active())
        m_port.clear(QSerialPort::AllDirections);
}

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
