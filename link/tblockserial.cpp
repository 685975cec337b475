#include "link/tblockserial.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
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

// Qt's own texts name the failing call; a bench user needs to know that the
// path is simply not a serial device.
QString describeOpenFailure(const QString &device, const QSerialPort &port)
{
    const QFileInfo info(device);
    if (info.exists() && (info.isFile() || info.isDir()))
        return QStringLiteral("%1 is not a serial device").arg(device);
    QString text = port.errorString();
    if (text.contains(QLatin1String("Inappropriate ioctl")))
        return QStringLiteral("%1 is not a serial device (%2)").arg(device, text);
    return text;
}

} // namespace

TBlockSerial::TBlockSerial()
{
    m_port.setReadBufferSize(ReadBufferBytes);
}

TBlockSerial::~TBlockSerial() = default;

void TBlockSerial::Connect(const QString &portName)
{
    if (Active()) {
        setError(ErrAlreadyOwned, QStringLiteral("Instance already in use"));
        return;
    }
    m_device = serialDeviceName(portName);
    // QSerialPort would put a relative path under /dev; keep it relative to here.
    QString location = m_device;
    if (!location.startsWith(QLatin1Char('/')) && location.contains(QLatin1Char('/'))
        && !location.startsWith(QLatin1String("./")) && !location.startsWith(QLatin1String("../")))
        location.prepend(QLatin1String("./"));
    m_port.setPortName(location);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const int code = m_port.error() == QSerialPort::NoError ? int(QSerialPort::UnknownError)
                                                                : int(m_port.error());
        setError(code, describeOpenFailure(m_device, m_port));
        m_port.clearError();
        return;
    }
    // A pseudo-terminal has no modem lines; its refusal does not make the open fail.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clear(QSerialPort::AllDirections);
    m_port.clearError();
    setError(ErrNone, QString());
}

bool TBlockSerial::Active() const
{
    return m_port.isOpen();
}

void TBlockSerial::SendString(const QByteArray &data)
{
    if (!Active() || data.isEmpty())
        return;
    m_port.write(data);
    const QDeadlineTimer deadline(SendTimeoutMs);
    while (m_port.isOpen() && m_port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_port.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
}

QByteArray TBlockSerial::RecvPacket(int timeoutMs)
{
    if (!Active())
        return {};
    // Qt's buffer may hold only older bytes while newer ones wait in the system's:
    // take those too, so that a reply is never split at an arbitrary point.
    m_port.waitForReadyRead(0);
    if (m_port.bytesAvailable() == 0)
        m_port.waitForReadyRead(timeoutMs);
    if (!m_port.isOpen())
        return {};
    return m_port.readAll();
}

qint64 TBlockSerial::WaitingData()
{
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
