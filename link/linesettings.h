#pragma once

#include <QSerialPort>
#include <QString>

#include <optional>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

// Speed, framing and flow control of a serial line, as QSerialPort names them.
struct LineSettings {
    qint32 baudRate = QSerialPort::Baud9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
};

#ifdef Q_OS_UNIX
// Nothing for a speed without a name of its own (a custom divisor). Software flow control
// counts only with both IXON and IXOFF: IXON alone is the cooked default that raw mode drops.
std::optional<LineSettings> lineSettingsFromTermios(const termios &tio);
#endif

// The line as the system holds it, read before QSerialPort's open imposes its own defaults.
// Holds the device open until it is destroyed, so that closing it is never the device's last
// close (which would drop the modem lines).
class LineSettingsProbe
{
public:
    explicit LineSettingsProbe(const QString &device);
    ~LineSettingsProbe();
    LineSettingsProbe(const LineSettingsProbe &) = delete;
    LineSettingsProbe &operator=(const LineSettingsProbe &) = delete;

    std::optional<LineSettings> settings() const { return m_settings; }
    // The device opened but holds no line settings (ENOTTY): a character device that is no
    // serial line, such as /dev/null.
    bool notATerminal() const { return m_notATerminal; }

private:
    std::optional<LineSettings> m_settings;
    bool m_notATerminal = false;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#endif
};

// Hands the settings to the port; an open applies them to the line.
void applyLineSettings(QSerialPort &port, const LineSettings &settings);
