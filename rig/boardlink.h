#pragma once

#include "link/tblockserial.h"
#include "rig/cli.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace rig {

// The link to the board on the port, or nothing after reporting the failure
// in the window's words. With reset the board is connected as the window
// connects it ("gpio reset" and its waits); without, its pins keep their levels.
enum class Reset { No, AsWindow };
std::unique_ptr<TBlockSerial> openBoard(const SubcommandParser &command, const QString &port, Reset reset);

// A pin's level from its reply: '0' or '1'; anything else (no reply, a garbled one) is none,
// so that a check never takes stray bytes for a level.
std::optional<char> pinLevel(const QByteArray &reply);
std::optional<char> readPinLevel(TBlockSerial &link, int pin);

// Each pin's level, indexed by pin, from one refresh pass (pin 0 first).
using PinLevels = std::array<std::optional<char>, PinCount>;
PinLevels readPinLevels(TBlockSerial &link);
// Pin 7 to pin 0, '?' for a pin that gave no state.
QString levelsText(const PinLevels &levels);
QString levelText(std::optional<char> level);

} // namespace rig
