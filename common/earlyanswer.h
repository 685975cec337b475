#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <optional>

// Both windowed programs answer --help and --version before any QApplication exists, so they
// need no display. parser holds the program's options; it is left parsed for the caller's own
// checks. Qt's own options (-platform ...) are unknown here and left for QApplication.
std::optional<int> answerHelpOrVersion(QCommandLineParser &parser, const QCommandLineOption &help,
                                       const QCommandLineOption &version, const QString &programName,
                                       int argc, char *argv[]);
