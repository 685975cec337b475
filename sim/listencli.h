#pragma once

#include "sim/listener.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

// The board program's options for listening, kept with the library so their parsing is tested.
namespace sim {

QList<QCommandLineOption> listenCommandLineOptions();
// Whether --listen was given; fills options, or says what is wrong with them.
bool listenFromCommandLine(const QCommandLineParser &parser, ListenOptions *options, QString *error);
// "+H,-L" (signs optional): the high group may be H dB louder and L dB quieter than the low group.
bool parseTwist(const QString &text, double *forwardDb, double *reverseDb);

} // namespace sim
