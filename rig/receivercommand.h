#pragma once

#include "rig/receiveroptions.h"
#include "receiver/boards.h"
#include "receiver/receiverrun.h"
#include "receiver/report.h"

#include <QString>

#include <functional>

namespace rig {

class SubcommandParser;

// True when the run was cut short by the board or the audio output: what it measured until then
// is kept, and the report is marked incomplete for runReceiverSession to write it as a stop does.
bool keepUnfinished(const receiver::ReceiverRun &run, receiver::RunReport &report);

// The boards a session's options name, with the bench they share.
receiver::BoardsSetup boardsSetup(const SessionOptions &options);

// Connects to the board, calibrates, lets body fill the report (false with the reason on a
// connection or audio error; when it also marks the report incomplete, what it kept is written
// as a stop writes it), prints the table and writes the files. Returns the exit code.
// With several ports (or a serial number) every board hears the same plays, body runs once per
// board on the board's own thread, and the results are the boards' (receiver/boardsreport.h).
int runReceiverSession(const SubcommandParser &command, const QString &name, const SessionOptions &options,
                       const std::function<bool(receiver::ReceiverRun &run, receiver::RunReport &report, QString *error)> &body);

} // namespace rig
