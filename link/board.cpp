/*
 * Builds the board's text commands into steps that wait, check and word their failures for the
 * user. Connecting and driving return false and fill *error, which must not be null and is left
 * alone on success; reads return an empty optional instead. The calls block for their waits.
 */
#include "link/board.h"

#include "link/tblockserial.h"

namespace board {

bool connect(TBlockSerial &link, const QString &port, QString *error)
{
    link.Connect(port);
    // Judged by the last error, not by Active(), because a link that was already open stays active
    // although this call failed.
    if (link.LastError() == TBlockSerial::ErrNone)
        return true;
    *error = QStringLiteral("Connection to %1 failed, error %2").arg(portNameForMessage(port), link.LastErrorDesc());
    return false;
}

void reset(TBlockSerial &link)
{
    send(link, QByteArrayLiteral("gpio reset"));
    sleepMs(ResetWaitMs);
}

bool connectAndReset(TBlockSerial &link, const QString &port, QString *error)
{
    if (!connect(link, port, error))
        return false;
    reset(link);
    sleepMs(ConnectSettleMs);
    return true;
}

QByteArray driveVerb(Drive drive)
{
    return drive == Drive::Set ? QByteArrayLiteral("set") : QByteArrayLiteral("clear");
}

QString driveName(Drive drive)
{
    return QString::fromLatin1(driveVerb(drive).toUpper());
}

char levelAfter(Drive drive)
{
    return drive == Drive::Set ? '1' : '0';
}

bool drivePin(TBlockSerial &link, int pin, Drive drive, QString *error)
{
    // Remembered before sending, so the message can tell a closed port, where nothing was sent,
    // from a send that failed. Drive::Set on pin 3 sends "gpio set 3".
    const bool linkUp = link.Active();
    if (linkUp)
        send(link, QByteArrayLiteral("gpio ") + driveVerb(drive) + ' ' + QByteArray::number(pin));
    if (!linkUp || link.LastError() != TBlockSerial::ErrNone) {
        const QString why = linkUp ? link.LastErrorDesc() : QStringLiteral("The port is not open");
        *error = QStringLiteral("Sending %1 command to GPIO failed, error %2").arg(driveName(drive), why);
        return false;
    }
    sleepMs(AfterCommandWaitMs);
    return true;
}

std::optional<char> readPinState(TBlockSerial &link, int pin)
{
    return pinState(queryPin(link, pin));
}

std::optional<char> pinLevel(const QByteArray &reply)
{
    const std::optional<char> state = pinState(reply);
    if (state == '0' || state == '1')
        return state;
    return std::nullopt;
}

std::optional<char> readPinLevel(TBlockSerial &link, int pin)
{
    return pinLevel(queryPin(link, pin));
}

PinLevels readPinLevels(TBlockSerial &link)
{
    PinLevels levels;
    // Each pin is a separate exchange, so the eight levels are not from one instant, and one
    // failed read leaves only its own entry empty.
    for (int pin = 0; pin < PinCount; ++pin)
        levels[size_t(pin)] = readPinLevel(link, pin);
    return levels;
}

QString stateText(std::optional<char> state)
{
    return QString(QChar::fromLatin1(state.value_or('?')));
}

} // namespace board
