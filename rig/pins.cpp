/*
 * Reads the eight pins of the board once and prints their levels, as text or as one JSON object.
 * The result is printed before it is judged, so a run that exits with 1 still shows which pins did
 * not answer.
 */
#include "rig/boardlink.h"
#include "rig/cli.h"
#include "rig/subcommands.h"

#include <QJsonObject>

#include <algorithm>

int runPins(const QStringList &arguments)
{
    rig::SubcommandParser command(QStringLiteral("pins"),
        QStringLiteral("Reads the eight pins once, pin 0 first, with the window's timing, and prints\n"
                       "their levels from pin 7 to pin 0 (1 high, 0 low, ? no answer). The board is\n"
                       "not reset. Exits 1 when a pin gave no state."));
    command.addPortOption();
    command.addJsonOption();
    if (const std::optional<int> exitCode = command.parse(arguments))
        return *exitCode;

    // Without a reset the pins are seen as they stand, instead of in the state a reset would
    // leave.
    const std::unique_ptr<TBlockSerial> link = rig::openBoard(command, command.port(), rig::Reset::No);
    if (!link)
        return rig::ExitUsage;
    const board::PinLevels levels = board::readPinLevels(*link);
    if (command.json()) {
        QJsonObject pins;
        for (int pin = 0; pin < board::PinCount; ++pin) {
            // A pin that gave no state becomes a JSON null under its number, so the object has a
            // member for each pin whatever the board answered.
            const std::optional<char> level = levels[size_t(pin)];
            pins.insert(QString::number(pin), level ? QJsonValue(board::stateText(level)) : QJsonValue());
        }
        rig::printJson({{QStringLiteral("levels"), rig::levelsText(levels)},
                        {QStringLiteral("pins"), pins},
                        {QStringLiteral("time"), rig::isoTimeNow()}});
    } else {
        rig::printLine(rig::levelsText(levels));
    }
    // One pin without an answer is enough for exit code 1, even if the other seven gave a level.
    const bool allAnswered = std::all_of(levels.cbegin(), levels.cend(), [](auto level) { return level.has_value(); });
    return allAnswered ? rig::ExitDone : rig::ExitCheckFailed;
}
