#pragma once

#include "link/board.h"
#include "link/tblockserial.h"
#include "rig/cli.h"

#include <QString>

#include <memory>

namespace rig {

// The link to the board on the port, or nothing after reporting the failure
// in the window's words. With reset the board is connected as the window
// connects it ("gpio reset" and its waits); without, its pins keep their levels.
enum class Reset { No, AsWindow };
std::unique_ptr<TBlockSerial> openBoard(const SubcommandParser &command, const QString &port, Reset reset);

// Pin 7 to pin 0, '?' for a pin that gave no state.
QString levelsText(const board::PinLevels &levels);

} // namespace rig
