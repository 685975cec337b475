/*
 * Opens the serial link to the board, with its reset or without, and spells out pin levels as
 * text.
 */
#include "rig/boardlink.h"

#include "rig/cli.h"

namespace rig {

std::unique_ptr<TBlockSerial> openBoard(const SubcommandParser &command, const QString &port, Reset reset)
{
    auto link = std::make_unique<TBlockSerial>();
    QString error;
    const bool connected = reset == Reset::AsWindow ? board::connectAndReset(*link, port, &error)
                                                    : board::connect(*link, port, &error);
    if (!connected) {
        // The reason is printed here, so a caller that gets null need not report it again.
        command.fail(ExitUsage, error);
        return nullptr;
    }
    return link;
}

QString levelsText(const board::PinLevels &levels)
{
    QString text;
    for (int pin = board::PinCount - 1; pin >= 0; --pin)
        text += board::stateText(levels[size_t(pin)]);
    return text;
}

} // namespace rig
