#pragma once

#include "sim/gpioboardsim.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The simulated board's control channel: one request line, one reply line, both ending in '\n'.
// A reply is "ok" plus its values, or "error" plus a text. Requests:
//   fresh                          a new board on a new terminal, the link pointed at it
//   options <wire>   getoptions    set / read the Options
//   play <wire>      finished      start a BurstPlan / has it ended
//   drive <levels>                 driven pins; answers the board's clock at the change
//   levels           now           pins as read now / the board's clock in ns
//   commands <from>  clear         the command log from entry <from> (answers the total first)
//   hangup           plug          pull the cable / plug in again on the same link
//   running
namespace sim::wire {

inline constexpr char EndOfLine = '\n';

QByteArray options(const Options &options);
std::optional<Options> options(const QByteArray &text);

QByteArray plan(const BurstPlan &plan);
std::optional<BurstPlan> plan(const QByteArray &text);

// "<total> <ns>:<hex text> ..." for the entries from index from on.
QByteArray commands(const QList<ReceivedCommand> &log, qsizetype from);
struct CommandsSince {
    qsizetype total = 0;
    QList<ReceivedCommand> entries;
};
std::optional<CommandsSince> commands(const QByteArray &text);

} // namespace sim::wire
