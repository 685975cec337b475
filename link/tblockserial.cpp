#include "link/tblockserial.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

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
    if (!openDevice(m_device))
        return;
    m_gone = false;
    m_unsent.clear();
    setError(ErrNone, QString());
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
