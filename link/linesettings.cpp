#include "link/linesettings.h"

#include <QFile>

#include <array>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <qt_windows.h>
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
    if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0)
        m_settings = lineSettingsFromTermios(tio);
}

LineSettingsProbe::~LineSettingsProbe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

#elif defined(Q_OS_WIN)

namespace {

std::optional<LineSettings> lineSettingsFromDcb(const DCB &dcb)
{
    LineSettings settings;
    settings.baudRate = qint32(dcb.BaudRate);
    switch (dcb.ByteSize) {
    case 5: settings.dataBits = QSerialPort::Data5; break;
    case 6: settings.dataBits = QSerialPort::Data6; break;
    case 7: settings.dataBits = QSerialPort::Data7; break;
    default: settings.dataBits = QSerialPort::Data8; break;
    }
    switch (dcb.Parity) {
    case ODDPARITY: settings.parity = QSerialPort::OddParity; break;
    case EVENPARITY: settings.parity = QSerialPort::EvenParity; break;
    case MARKPARITY: settings.parity = QSerialPort::MarkParity; break;
    case SPACEPARITY: settings.parity = QSerialPort::SpaceParity; break;
    default: settings.parity = QSerialPort::NoParity; break;
    }
    switch (dcb.StopBits) {
    case ONE5STOPBITS: settings.stopBits = QSerialPort::OneAndHalfStop; break;
    case TWOSTOPBITS: settings.stopBits = QSerialPort::TwoStop; break;
    default: settings.stopBits = QSerialPort::OneStop; break;
    }
    if (dcb.fOutxCtsFlow && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        settings.flowControl = QSerialPort::HardwareControl;
    else if (dcb.fOutX && dcb.fInX)
        settings.flowControl = QSerialPort::SoftwareControl;
    return settings;
}

} // namespace

// A COM port opens only once at a time: its state is read and the handle closed before Qt opens it.
LineSettingsProbe::LineSettingsProbe(const QString &device)
{
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(device.utf16()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(handle, &dcb))
        m_settings = lineSettingsFromDcb(dcb);
    ::CloseHandle(handle);
}

LineSettingsProbe::~LineSettingsProbe() = default;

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
