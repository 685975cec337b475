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

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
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

TBlockSerial::TBlockSerial()
{
    freshPort();
}

// Windows' Qt keeps the state of a write that failed on a pulled cable past close(); the
// reopened port then never sends again. A gone device leaves nothing of its port behind.
void TBlockSerial::freshPort()
{
    m_port = std::make_unique<QSerialPort>();
    m_port->setReadBufferSize(ReadBufferBytes);
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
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
    m_port->setPortName(location);
    // QSerialPort's open would impose 9600 8N1 without flow control; the line keeps what it had.
    const LineSettingsProbe probe(m_device);
    if (const std::optional<LineSettings> settings = probe.settings())
        applyLineSettings(*m_port, *settings);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port->error();
        QString text = m_port->errorString();
        if (text.contains(QLatin1String("Inappropriate ioctl")))
            setError(ErrNotSerial, QStringLiteral("%1 is not a serial device (%2)").arg(m_device, text));
        else
            setError(ErrSerialPortBase + int(error), text);
        m_port->clearError();
        return;
    }
    m_gone = false;
    m_unsent.clear();
    // A pseudo-terminal has no modem lines; its refusal does not make the open fail.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clear(QSerialPort::AllDirections);
    m_port->clearError();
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
    if (mayBeGone && m_port->isOpen() && deviceGone())
        m_gone = true;
}

bool TBlockSerial::deviceGone() const
{
#ifdef Q_OS_UNIX
    pollfd line{int(m_port->handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return !QFileInfo::exists(m_device);
#elif defined(Q_OS_WIN)
    // A pulled cable leaves the handle, but the driver no longer answers for it.
    COMSTAT status{};
    DWORD errors = 0;
    return !ClearCommError(m_port->handle(), &errors, &status);
#else
    return true;
#endif
}

void TBlockSerial::dropIfGone()
{
    if (m_gone && m_port->isOpen()) {
        m_port->close();
        m_unsent.clear();
        freshPort();
    }
    m_gone = false;
}

bool TBlockSerial::Active() const
{
    return m_port->isOpen() && !m_gone;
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

// Writes what is held back until nothing is, or the deadline passes (false). On Unix it goes
// straight to the line: Qt's own write switches its write notifier on and off for every
// command, and each switch wakes the event loop, three system calls more per monitor cycle.
bool TBlockSerial::writeUnsent(const QDeadlineTimer &deadline)
{
#ifdef Q_OS_UNIX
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
#elif defined(Q_OS_WIN)
    // Straight to the handle as well, with a write of our own that is over (done, or cancelled
    // at the deadline) when this returns: Qt's own writes stay pending in the background, and
    // one pending when its port closes completes into a port object that is gone.
    while (!m_unsent.isEmpty()) {
        const HANDLE handle = m_port->handle();
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        OVERLAPPED write{};
        // The low bit keeps the completion off Qt's completion port.
        write.hEvent = HANDLE(quintptr(done) | 1);
        const bool started = WriteFile(handle, m_unsent.constData(), DWORD(m_unsent.size()), nullptr, &write)
                             || GetLastError() == ERROR_IO_PENDING;
        DWORD written = 0;
        bool finished = false;
        if (started) {
            if (WaitForSingleObject(done, DWORD(qMax<qint64>(0, deadline.remainingTime()))) != WAIT_OBJECT_0)
                CancelIoEx(handle, &write);
            finished = GetOverlappedResult(handle, &write, &written, TRUE);
        }
        const DWORD failure = finished ? ERROR_SUCCESS : GetLastError();
        CloseHandle(done);
        m_unsent.remove(0, qsizetype(written));
        if (!started || (!finished && failure != ERROR_OPERATION_ABORTED)) {
            m_gone = deviceGone();
            break;
        }
        if (deadline.hasExpired())
            break;
    }
    dropIfGone();
    return Active() && m_unsent.isEmpty();
#endif
}

void TBlockSerial::refuseSend()
{
    if (Active())
        setError(ErrSendTimeout,
                 QStringLiteral("The board did not take the command within %1 ms").arg(SendTimeoutMs));
    else
        setError(ErrSerialPortBase + int(QSerialPort::ResourceError), QStringLiteral("The device is gone"));
}

QByteArray TBlockSerial::RecvPacket(int timeoutMs)
{
    dropIfGone();
    if (!Active())
        return {};
    // Qt's buffer may hold only older bytes while newer ones wait in the system's:
    // take those too, so that a reply is never split at an arbitrary point.
#ifdef Q_OS_WIN
    // Windows announces received bytes only when the driver's queue was empty before, and the
    // first announcement after opening goes missing; Qt's read (with a bounded buffer, as here)
    // asks the driver again. So the wait goes in slices, each one after a read.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray data = m_port->readAll();
    // Every read that has already ended, and whatever the driver holds behind them.
    const auto takeWhatIsThere = [&] {
        do {
            if (!m_port->waitForReadyRead(0))
                break;
            data += m_port->readAll();
        } while (!deadline.hasExpired());
        while (!deadline.hasExpired() && queuedInDriver() > 0) {
            m_port->waitForReadyRead(int(qMin<qint64>(ReceiveSliceMs, deadline.remainingTime())));
            data += m_port->readAll();
        }
    };
    takeWhatIsThere();
    while (data.isEmpty() && Active() && !deadline.hasExpired()) {
        m_port->waitForReadyRead(int(qMin<qint64>(ReceiveSliceMs, deadline.remainingTime())));
        data += m_port->readAll();
        if (!data.isEmpty())
            takeWhatIsThere();
    }
    // Qt does not always report the hang-up of a device that sends nothing.
    if (data.isEmpty() && m_port->isOpen() && deviceGone())
        m_gone = true;
#else
    m_port->waitForReadyRead(0);
    if (m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(timeoutMs);
    const QByteArray data = m_port->readAll();
#endif
    dropIfGone();
    return data;
}

qint64 TBlockSerial::WaitingData()
{
    dropIfGone();
    if (!Active())
        return 0;
    qint64 waiting = m_port->bytesAvailable();
#ifdef Q_OS_UNIX
    int inSystem = 0;
    if (::ioctl(m_port->handle(), FIONREAD, &inSystem) == 0)
        waiting += inSystem;
#elif defined(Q_OS_WIN)
    waiting += queuedInDriver();
#endif
    return waiting;
}

#ifdef Q_OS_WIN
qint64 TBlockSerial::queuedInDriver() const
{
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(m_port->handle(), &errors, &status) ? qint64(status.cbInQue) : 0;
}
#endif

void TBlockSerial::Purge()
{
    dropIfGone();
    if (Active()) {
        m_port->clear(QSerialPort::AllDirections);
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
