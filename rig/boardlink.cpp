#include "rig/boardlink.h"

#include "link/protocol.h"
#include "rig/cli.h"

namespace rig {

std::unique_ptr<TBlockSerial> openBoard(const SubcommandParser &command, const QString &port, Reset reset)
{
    auto link = std::make_unique<TBlockSerial>();
    link->RaiseExcept = false;
    link->Connect(port);
    if (link->LastError() != TBlockSerial::ErrNone) {
        command.fail(ExitUsage, QStringLiteral("Connection to %1 failed, error %2")
                                    .arg(portNameForMessage(port), link->LastErrorDesc()));
        return nullptr;
    }
    if (reset == Reset::AsWindow) {
        board::send(*link, QByteArrayLiteral("gpio reset"));
        board::sleepMs(board::AfterCommandWaitMs);
        board::sleepMs(board::AfterCommandWaitMs);
    }
    return link;
}

std::optional<char> pinLevel(const QByteArray &reply)
{
    const std::optional<char> state = board::pinState(reply);
    if (state == '0' || state == '1')
        return state;
    return std::nullopt;
}

std::optional<char> readPinLevel(TBlockSerial &link, int pin)
{
    return pinLevel(board::queryPin(link, pin));
}

PinLevels readPinLevels(TBlockSerial &link)
{
    PinLevels levels;
    for (int pin = 0; pin < PinCount; ++pin)
        levels[size_t(pin)] = readPinLevel(link, pin);
    return levels;
}

QString levelText(std::optional<char> level)
{
    return QString(QChar::fromLatin1(level.value_or('?')));
}

QString levelsText(const PinLevels &levels)
{
    QString text;
    for (int pin = PinCount - 1; pin >= 0; --pin)
        text += levelText(levels[size_t(pin)]);
    return text;
}

} // namespace rig
