#pragma once

#include "receiver/outputs.h"
#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace rig {

inline constexpr int DefaultTrials = 4;
inline constexpr int MaxTrials = 1000;


struct ReceiverTestOptions
{
    bool help = false;
    QString port;
    QString device;
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Sampling sampling = receiver::Sampling::Fast;
    double outputLatencyMs = 0;
    QVector<receiver::TestVector> vectors;
    receiver::OutputOptions outputs;
};

struct SweepOptions
{
    bool help = false;
    QString port;
    QString device;
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Sampling sampling = receiver::Sampling::Fast;
    double outputLatencyMs = 0;
    receiver::SweepParam param = receiver::SweepParam::Duration;
    double from = 0;
    double to = 0;
    std::optional<double> step;  // none: bisect
    double resolution = 0;
    int trials = DefaultTrials;
    receiver::OutputOptions outputs;
};

struct TimingOptions
{
    bool help = false;
    QString port;
    QString device;
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Sampling sampling = receiver::Sampling::Fast;
    double outputLatencyMs = 0;
    receiver::TimingPlan plan;
    receiver::OutputOptions outputs;
};

// arguments[0] is the program's name; a bad option gives none and an error that names it.
std::optional<ReceiverTestOptions> parseReceiverTestOptions(const QStringList &arguments, QString *error);
std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error);
std::optional<TimingOptions> parseTimingOptions(const QStringList &arguments, QString *error);
QString receiverTestHelp();
QString timingHelp();
QString sweepHelp();


} // namespace rig
