// The Windows side of TBlockSerial: the handle is opened for blocking calls and driven
// directly, so that a monitor cycle costs one write, one read and the purge. Qt's port kept a
// wait of its own on received bytes and answered each with further calls, the receive asked
// the driver again in 1 ms slices, and the writes were overlapped ones beside Qt's notifier.
#include "link/tblockserial.h"

#include "common/units.h"

#include <QSerialPort>

#include <windows.h>

#include <cmath>

namespace {

// The kinds QSerialPort gives these failures, so that a caller sees the same codes as before.
QSerialPort::SerialPortError openErrorKind(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return QSerialPort::DeviceNotFoundError;
    case ERROR_ACCESS_DENIED:
        return QSerialPort::PermissionError;
    default:
        return QSerialPort::UnknownError;
    }
}

// Rounded up, so that a wait never ends before its deadline.
int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::ceil(double(qMax<qint64>(0, deadline.remainingTimeNSecs())) / NsPerMs));
}

} // namespace

TBlockSerial::TBlockSerial()
    : m_readBuffer(std::make_unique<char[]>(std::size_t(ReadBufferBytes)))
{
}

TBlockSerial::~TBlockSerial()
{
    if (isOpen())
        closeDevice();
}

bool TBlockSerial::openDevice(const QString &device)
{
    // The name as given ("COMn" already became "\\.\COMn"); a file opens, and then fails as no serial device.
    ++m_systemCalls;
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(device.utf16()),
                                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        setError(ErrSerialPortBase + int(openErrorKind(code)), qt_error_string(int(code)));
        return false;
    }
    // The line keeps its speed, framing and flow control; bytes pass unchanged, a line error
    // does not stop the driver, and the modem lines are raised.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ++m_systemCalls;
    if (!GetCommState(handle, &dcb)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        setError(ErrNotSerial, QStringLiteral("%1 is not a serial device (%2)").arg(device, qt_error_string(int(code))));
        return false;
    }
    const bool hardwareFlow = dcb.fOutxCtsFlow && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    const bool softwareFlow = dcb.fOutX && dcb.fInX;
    dcb.fBinary = TRUE;
    dcb.fAbortOnError = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxCtsFlow = hardwareFlow;
    dcb.fOutX = softwareFlow;
    dcb.fInX = softwareFlow;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = hardwareFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    ++m_systemCalls;
    if (!SetCommState(handle, &dcb)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        setError(ErrSerialPortBase + int(QSerialPort::UnsupportedOperationError), qt_error_string(int(code)));
        return false;
    }
    ++m_systemCalls;
    PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    m_handle = handle;
    m_timeouts = {};
    return true;
}

void TBlockSerial::closeDevice()
{
    ++m_systemCalls;
    CloseHandle(m_handle);
    m_handle = nullptr;
}

bool TBlockSerial::isOpen() const
{
    return m_handle != nullptr;
}

// A pulled cable leaves the handle, but the driver no longer answers for it.
bool TBlockSerial::deviceGone() const
{
    COMSTAT status{};
    DWORD errors = 0;
    ++m_systemCalls;
    return !ClearCommError(m_handle, &errors, &status);
}

qint64 TBlockSerial::queuedInDriver() const
{
    COMSTAT status{};
    DWORD errors = 0;
    ++m_systemCalls;
    return ClearCommError(m_handle, &errors, &status) ? qint64(status.cbInQue) : 0;
}

// The driver keeps one set of timeouts for the handle; they change only when a wait differs
// from the last one, which in a monitor run is almost never. readMs 0: a read returns at once
// with what the driver holds; above 0: a read returns when it has all it asked for, or at the
// timeout. (Windows' "return at the first byte" setting is not kept by wine, which waits out
// the whole timeout; a read of one byte returns at the first byte everywhere.)
bool TBlockSerial::useTimeouts(int readMs, int writeMs)
{
    if (readMs == m_timeouts.readMs && writeMs == m_timeouts.writeMs)
        return true;
    COMMTIMEOUTS timeouts{};
    if (readMs > 0)
        timeouts.ReadTotalTimeoutConstant = DWORD(readMs);
    else
        timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = DWORD(writeMs);
    ++m_systemCalls;
    if (!SetCommTimeouts(m_handle, &timeouts)) {
        m_timeouts = {};
        return false;
    }
    m_timeouts = {readMs, writeMs};
    return true;
}

// Writes what is held back until nothing is, or the deadline passes (false). A write the board
// does not take whole returns at the deadline with what went out; the rest stays held.
bool TBlockSerial::writeUnsent(const QDeadlineTimer &deadline)
{
    while (!m_unsent.isEmpty() && !deadline.hasExpired()) {
        if (!useTimeouts(qMax(0, m_timeouts.readMs), qBound(1, remainingMs(deadline), SendTimeoutMs))) {
            m_gone = deviceGone();
            break;
        }
        DWORD written = 0;
        ++m_systemCalls;
        const bool done = WriteFile(m_handle, m_unsent.constData(), DWORD(m_unsent.size()), &written, nullptr);
        m_unsent.remove(0, qsizetype(written));
        if (!done) {
            m_gone = deviceGone();
            break;
        }
    }
    dropIfGone();
    return Active() && m_unsent.isEmpty();
}

// What the driver holds, at once: one call when a reply is already there, as it is after a
// cycle's wait. Otherwise one byte is awaited, and what came with it taken after it.
QByteArray TBlockSerial::readOnce(int timeoutMs)
{
    QByteArray data = readQueued();
    if (!data.isEmpty() || timeoutMs <= 0 || m_gone)
        return data;
    if (!useTimeouts(timeoutMs, writeTimeoutMs())) {
        m_gone = deviceGone();
        return {};
    }
    DWORD read = 0;
    ++m_systemCalls;
    if (!ReadFile(m_handle, m_readBuffer.get(), 1, &read, nullptr) || read == 0) {
        // A quiet line and an unplugged device both read nothing; only then is the driver asked which.
        m_gone = deviceGone();
        return {};
    }
    data = QByteArray(m_readBuffer.get(), 1);
    return data + readQueued();
}

QByteArray TBlockSerial::readQueued()
{
    if (!useTimeouts(0, writeTimeoutMs())) {
        m_gone = deviceGone();
        return {};
    }
    DWORD read = 0;
    ++m_systemCalls;
    if (!ReadFile(m_handle, m_readBuffer.get(), DWORD(ReadBufferBytes), &read, nullptr)) {
        m_gone = deviceGone();
        return {};
    }
    return QByteArray(m_readBuffer.get(), qsizetype(read));
}

int TBlockSerial::writeTimeoutMs() const
{
    return m_timeouts.writeMs < 0 ? SendTimeoutMs : m_timeouts.writeMs;
}

QByteArray TBlockSerial::RecvPacket(int timeoutMs)
{
    dropIfGone();
    if (!Active())
        return {};
    const QByteArray data = readOnce(timeoutMs);
    dropIfGone();
    return data;
}

// Each round waits for one byte, then reads exactly what the driver holds behind it, which
// returns at once under the same timeouts: a reply costs a wait, a question and a read, and the
// next reply with the same timeout needs no new timeouts.
QByteArray TBlockSerial::RecvUntil(char last, int timeoutMs)
{
    dropIfGone();
    if (!Active())
        return {};
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QByteArray data;
    while (Active() && !data.endsWith(last)) {
        const int waitMs = data.isEmpty() ? qMax(0, timeoutMs) : remainingMs(deadline);
        if (!data.isEmpty() && waitMs <= 0)
            break;
        if (!useTimeouts(waitMs, writeTimeoutMs())) {
            m_gone = deviceGone();
            break;
        }
        DWORD read = 0;
        ++m_systemCalls;
        if (!ReadFile(m_handle, m_readBuffer.get(), 1, &read, nullptr) || read == 0) {
            m_gone = deviceGone();
            break;
        }
        data.append(m_readBuffer[0]);
        const DWORD queued = DWORD(qMin(queuedInDriver(), ReadBufferBytes));
        if (queued == 0)
            continue;
        ++m_systemCalls;
        if (!ReadFile(m_handle, m_readBuffer.get(), queued, &read, nullptr)) {
            m_gone = deviceGone();
            break;
        }
        data.append(m_readBuffer.get(), qsizetype(read));
    }
    dropIfGone();
    return data;
}

qint64 TBlockSerial::WaitingData()
{
    dropIfGone();
    return Active() ? queuedInDriver() : 0;
}

void TBlockSerial::clearBuffers()
{
    ++m_systemCalls;
    PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

// The handle is driven directly: no thread owns it.
void TBlockSerial::MoveToThread(QThread *)
{
}

qint64 TBlockSerial::SystemCalls() const
{
    return m_systemCalls;
}
