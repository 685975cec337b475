#pragma once

// Ctrl-C, SIGINT and SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and
// close) ask the running subcommand to finish its cycle and end cleanly; a
// second one ends the program at once.
namespace rig {

void installStopHandlers();
bool stopRequested();

} // namespace rig
