#pragma once

#include "rig/report.h"
#include "rig/suite.h"
#include "rig/sweepplan.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace rig {

inline constexpr int DefaultTrials = 4;
inline constexpr int MaxTrials = 1000;

struct OutputOptions
{
    QString reportDir;
    QString junitFile;
    QString jsonFile;
};

struct ReceiverTestOptions
{
    bool help = false;
    QString port;
    QString device;
    double referenceDbfs = DefaultReferenceDbfs;
    QVector<TestVector> vectors;
    OutputOptions outputs;
};

struct SweepOptions
{
    bool help = false;
    QString port;
    QString device;
    double referenceDbfs = DefaultReferenceDbfs;
    SweepParam param = SweepParam::Duration;
    double from = 0;
    double to = 0;
    std::optional<double> step;  // none: bisect
    double resolution = 0;
    int trials = DefaultTrials;
    OutputOptions outputs;
};

// arguments[0] is the program's name; a bad option gives none and an error that names it.
std::optional<ReceiverTestOptions> parseReceiverTestOptions(const QStringList &arguments, QString *error);
std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error);
QString receiverTestHelp();
QString sweepHelp();

// The report folder's index.html, the JSON and the JUnit file, as asked for.
bool writeOutputs(const RunReport &report, const OutputOptions &outputs, QString *error);

} // namespace rig
