#include "link/linesettings.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

struct NamedSpeed {
    speed_t code;
    qint32 baud;
};

// Every speed the termios interface names; the higher ones exist on Linux only.
constexpr NamedSpeed NamedSpeeds[] = {
    {B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
    {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
#ifdef B460800
    {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600},
    {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000},
    {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
#endif
};

std::optional<qint32> baudOf(speed_t code)
{
    for (const NamedSpeed &speed : NamedSpeeds) {
        if (speed.code == code)
            return speed.baud;
    }
    return std::nullopt;
}

} // namespace

std::optional<LineSettings> lineSettingsFromTermios(const termios &tio)
{
    const std::optional<qint32> baud = baudOf(cfgetospeed(&tio));
    if (!baud)
        return std::nullopt;
    LineSettings settings;
    settings.baudRate = *baud;
    switch (tio.c_cflag & CSIZE) {
    case CS5: settings.dataBits = QSerialPort::Data5; break;
    case CS6: settings.dataBits = QSerialPort::Data6; break;
    case CS7: settings.dataBits = QSerialPort::Data7; break;
    default: settings.dataBits = QSerialPort::Data8; break;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
#ifdef CMSPAR
        if (tio.c_cflag & CMSPAR)
            settings.parity = odd ? QSerialPort::MarkParity : QSerialPort::SpaceParity;
        else
#endif
            settings.parity = odd ? QSerialPort::OddParity : QSerialPort::EvenParity;
    }
    settings.stopBits = (tio.c_cflag & CSTOPB) ? QSerialPort::TwoStop : QSerialPort::OneStop;
    if (tio.c_cflag & CRTSCTS)
        settings.flowControl = QSerialPort::HardwareControl;
    else if ((tio.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF))
        settings.flowControl = QSerialPort::SoftwareControl;
    return settings;
}

LineSettingsProbe::LineSettingsProbe(const QString &device)
    : m_fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
    termios tio{};
    if (m_fd < 0)
        return;
    if (::tcgetattr(m_fd, &tio) == 0)
        m_settings = lineSettingsFromTermios(tio);
    else
        m_notATerminal = errno == ENOTTY;
}

LineSettingsProbe::~LineSettingsProbe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

#else

LineSettingsProbe::LineSettingsProbe(const QString &) {}
LineSettingsProbe::~LineSettingsProbe() = default;

#endif

void applyLineSettings(QSerialPort &port, const LineSettings &settings)
{
    port.setBaudRate(settings.baudRate);
    port.setDataBits(settings.dataBits);
    port.setParity(settings.parity);
    port.setStopBits(settings.stopBits);
    port.setFlowControl(settings.flowControl);
}
