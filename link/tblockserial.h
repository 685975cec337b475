#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QString>
#include <QStringList>

class QThread;

#include <functional>
#include <memory>

// A blocking serial link in the style the tool's handlers expect: every call
// returns when it is done, failures are recorded (LastError/LastErrorDesc),
// never thrown, and an inactive link silently does nothing.
class TBlockSerial
{
public:
    static constexpr int ErrNone = 0;
    static constexpr int ErrNoPortName = 9990;
    static constexpr int ErrNotSerial = 9991;
    static constexpr int ErrAlreadyOwned = 9992;
    static constexpr int ErrSendTimeout = 9993;
    static constexpr int ErrSerialPortBase = 9900;   // plus QSerialPort::SerialPortError

    // A board that stops reading must not freeze the caller for longer than this;
    // a short command leaves at once unless the line's buffer is full. A command the
    // line did not take in time is recorded as ErrSendTimeout.
    static constexpr int SendTimeoutMs = 50;
    // Bounds what an unread link (or a chattering board) can pile up in memory.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    using PortSource = std::function<QStringList()>;

    TBlockSerial();
    ~TBlockSerial();
    TBlockSerial(const TBlockSerial &) = delete;
    TBlockSerial &operator=(const TBlockSerial &) = delete;

    // Only there because the handlers switch raising off before using the link; it never raises either way.
    bool RaiseExcept = false;

    void Connect(const QString &portName);
    bool Active() const;
    QString Device() const { return m_device; }

    void SendString(const QByteArray &data);
    // What has arrived, waiting up to timeoutMs for the first byte when nothing has.
    QByteArray RecvPacket(int timeoutMs);
    // Everything that arrives until it ends with last, or until timeoutMs have passed; a reply
    // in pieces comes back whole.
    QByteArray RecvUntil(char last, int timeoutMs);
    // Bytes received and not yet read, in Qt's buffer and the system's.
    qint64 WaitingData();
    void Purge();
    // Hands the port to another thread, from the thread that has it (the fast sampler's takes it
    // for its readings): a port closed or reopened there, as an unplug does, must be that
    // thread's own. Until it is handed back, the link is used from there alone.
    void MoveToThread(QThread *thread);
    // Windows: the calls into the serial driver this link has made (each one a request to the
    // system's serial service), so that a cycle's cost can be watched; 0 elsewhere.
    qint64 SystemCalls() const;

    int LastError() const { return m_lastError; }
    QString LastErrorDesc() const { return m_lastErrorDesc; }

    // The system's serial ports as one comma-separated text.
    static QString GetSerialPortNames();
    // Replaces where the port names come from (tests); an empty function restores the system's list.
    static void SetPortSource(PortSource source);

private:
    void setError(int code, const QString &description);
    void dropIfGone();
    // The platform's side (tblockserial_posix.cpp, tblockserial_win.cpp): open (errors set on
    // failure), close, the state of the device, writes and reads.
    bool openDevice(const QString &device);
    void closeDevice();
    bool isOpen() const;
    bool deviceGone() const;
    bool writeUnsent(const QDeadlineTimer &deadline);
    void refuseSend();
    void clearBuffers();

#ifdef Q_OS_WIN
    // The handle is driven directly, one call for each write and each receive: Qt's port
    // keeps a wait of its own on it and answers every received byte with further calls.
    struct Timeouts {
        int readMs = -1;
        int writeMs = -1;
    };
    bool useTimeouts(int readMs, int writeMs);
    // Everything the driver holds, waiting up to timeoutMs for a first byte when it holds none.
    QByteArray readOnce(int timeoutMs);
    QByteArray readQueued();
    int writeTimeoutMs() const;
    qint64 queuedInDriver() const;

    void *m_handle = nullptr;
    Timeouts m_timeouts;
    std::unique_ptr<char[]> m_readBuffer;
    mutable qint64 m_systemCalls = 0;
#else
    void onPortError(QSerialPort::SerialPortError error);
    void freshPort();

    std::unique_ptr<QSerialPort> m_port;
#endif
    QString m_device;
    int m_lastError = ErrNone;
    QString m_lastErrorDesc;
    bool m_gone = false;
    QByteArray m_unsent;
};

// "COM4" -> "\\.\COM4" on Windows; "ttyACM0" -> "/dev/ttyACM0" elsewhere; paths stay as they are.
QString serialDeviceName(const QString &portName);

// Joins port names with commas; an item holding a space, a control character,
// a comma or a double quote is quoted, inner quotes doubled.
QString joinPortNames(const QStringList &names);

// Port names longer than any real one are shortened in the middle, so that a
// message about them still fits on the screen.
inline constexpr int PortNameShownInFull = 64;
QString portNameForMessage(const QString &name);
