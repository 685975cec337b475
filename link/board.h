#pragma once

// The steps every front end takes with the board, and their words for the user: connect,
// reset, drive a pin, read the pins. The monitor window, dtmf-rig and the receiver test's
// window all take them from here, so that they connect and drive alike.

#include "link/protocol.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

class TBlockSerial;

namespace board {

inline constexpr int PinCount = 8;

// After "gpio reset" the board is left alone twice: Reset All waits as after every command
// the board does not answer, and the connect procedure, which runs Reset All, waits once more
// before it returns. A board connected anywhere has had both before its first command.
inline constexpr int ResetWaitMs = AfterCommandWaitMs;
inline constexpr int ConnectSettleMs = AfterCommandWaitMs;

// Opens the link on port. False, with "Connection to PORT failed, error WHY" for the user,
// when the link did not open (an active link included: it stays open and usable).
bool connect(TBlockSerial &link, const QString &port, QString *error);
// "gpio reset" and Reset All's wait.
void reset(TBlockSerial &link);
// As the monitor window connects: open, reset and both waits.
bool connectAndReset(TBlockSerial &link, const QString &port, QString *error);

enum class Drive { Set, Clear };
// "set" or "clear", as the command spells it.
QByteArray driveVerb(Drive drive);
// "SET" or "CLEAR", as the user reads it.
QString driveName(Drive drive);
// The level a pin reads once the command took.
char levelAfter(Drive drive);
// "gpio set N" or "gpio clear N" and the wait after it. False, with "Sending SET command to
// GPIO failed, error WHY" for the user, when the line did not take the command; no wait then.
bool drivePin(TBlockSerial &link, int pin, Drive drive, QString *error);

// The state character of "gpio read N", whatever it is, or none when the reply holds none.
std::optional<char> readPinState(TBlockSerial &link, int pin);
// A pin's level from its reply: '0' or '1'; anything else (no reply, a garbled one) is none,
// so that a check never takes stray bytes for a level.
std::optional<char> pinLevel(const QByteArray &reply);
std::optional<char> readPinLevel(TBlockSerial &link, int pin);
// Each pin's level, indexed by pin, from one pass of "gpio read N" (pin 0 first).
using PinLevels = std::array<std::optional<char>, PinCount>;
PinLevels readPinLevels(TBlockSerial &link);
// A pin's state as the user reads it: its character, '?' for none.
QString stateText(std::optional<char> state);

} // namespace board
