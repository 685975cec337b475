#pragma once

#include <QStringList>

// Each subcommand gets what follows its name on the command line and returns the exit code.
int runPorts(const QStringList &arguments);
int runMonitor(const QStringList &arguments);
int runPins(const QStringList &arguments);
int runSet(const QStringList &arguments);
int runClear(const QStringList &arguments);
int runFlip(const QStringList &arguments);
int runDevices(const QStringList &arguments);
int runPlay(const QStringList &arguments);
int runTest(const QStringList &arguments);
int runSweep(const QStringList &arguments);
int runTiming(const QStringList &arguments);
int runErrors(const QStringList &arguments);
int runTalkoff(const QStringList &arguments);
int runMap(const QStringList &arguments);
int runProfiles(const QStringList &arguments);
int runDatasheet(const QStringList &arguments);
int runCompare(const QStringList &arguments);
