/*
 * Lists the serial ports that Qt reports, one line each, as tab-separated text or as a JSON object
 * per line. It only queries the system and opens no port.
 */
#include "rig/cli.h"
#include "rig/subcommands.h"

#include <QJsonObject>
#include <QSerialPortInfo>

namespace {

// Gives vendor and product as four hexadecimal digits each, padded with zeros: 0x2a and 0x1f3
// become "002a:01f3". If either is unknown the result is empty, as half an identifier would be
// misleading.
QString usbId(const QSerialPortInfo &info)
{
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return {};
    return QStringLiteral("%1:%2").arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
        .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

} // namespace

int runPorts(const QStringList &arguments)
{
    rig::SubcommandParser command(QStringLiteral("ports"),
        QStringLiteral("Lists every serial port the system shows, one a line: system location,\n"
                       "description, manufacturer, serial number and USB vendor:product,\n"
                       "separated by tabs; a field the system does not know is empty."));
    command.addJsonOption();
    if (const std::optional<int> exitCode = command.parse(arguments))
        return *exitCode;

    const auto ports = QSerialPortInfo::availablePorts();
    // With no ports the loop prints nothing and the exit code is still 0. In JSON mode each port
    // is an object of its own, not an element of an array, so the output is read line by line.
    for (const QSerialPortInfo &info : ports) {
        if (command.json()) {
            rig::printJson({{QStringLiteral("location"), info.systemLocation()},
                            {QStringLiteral("description"), info.description()},
                            {QStringLiteral("manufacturer"), info.manufacturer()},
                            {QStringLiteral("serial_number"), info.serialNumber()},
                            {QStringLiteral("usb_id"), usbId(info)}});
        } else {
            // Empty fields are joined too, so a line has five columns and four separating tabs
            // even if only the location is known; a script can pick a column by its position.
            rig::printLine(QStringList{info.systemLocation(), info.description(), info.manufacturer(),
                                       info.serialNumber(), usbId(info)}.join(QLatin1Char('\t')));
        }
    }
    return rig::ExitDone;
}
