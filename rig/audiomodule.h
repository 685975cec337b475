#pragma once

#include <QStringList>

// The subcommands that play audio (devices, play, test, sweep, errors, talkoff) live in a module of their own,
// loaded only when one of them runs: Qt Multimedia brings Qt Gui and more with it, which would nearly double what
// every other subcommand keeps resident.
namespace rig {

inline constexpr char AudioModuleName[] = "dtmfrigaudio";
inline constexpr char AudioEntryName[] = "dtmfRigRunAudio";

// The module's entry: runs the named subcommand, or returns -1 when it has none of that name.
using AudioEntry = int (*)(const char *subcommand, const QStringList *arguments);

// A subcommand that draws a page (a PDF's fonts come from Qt Gui's platform) runs under a
// QGuiApplication that the module makes, once the program's own QCoreApplication is gone.
inline constexpr char DrawingEntryName[] = "dtmfRigRunDrawing";
using DrawingEntry = int (*)(int *argc, char **argv, const char *subcommand, const QStringList *arguments);

} // namespace rig
