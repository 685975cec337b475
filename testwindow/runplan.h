#pragma once

// What the window is asked to run, from its set-up and the chosen tab, with the pure helpers
// the progress bar needs. No widgets here, so tests call them directly.
//
//   RunPlan plan = suitePlan(setup, receiver::Suite::Quick, {"nominal", "too-short"}, &error);
//   const double left = remainingMs(plan, 3);          // after three vectors
//   bar->setFormat(progressText(plan, 3, left));       // "vector 4 of 4 · 0:02 left"

#include "receiver/acceptmap.h"
#include "receiver/profile.h"
#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace testwindow {

enum class RunKind { Suite, Sweep, Timing, Map };

struct Setup
{
    QString port;
    QString device;  // empty: the default output
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Profile profile;  // what vectors are played and sweeps judged against
};

struct SweepSettings
{
    receiver::SweepParam param = receiver::SweepParam::Duration;
    double from = 16;
    double to = 46;
    std::optional<double> step = 2.0;  // none: bisection
    double resolution = 0.5;
    int trials = 4;
};

struct TimingSettings
{
    QString symbols = QStringLiteral("159D");
    double toneMs = 50;
    double pauseMs = 50;
    int repeats = 1;
};

// An acceptance map as dtmf-rig map makes one: a frequency map of symbols, or a level-twist map.
struct MapSettings
{
    receiver::MapKind kind = receiver::MapKind::Frequency;
    QString symbols = QString::fromLatin1(receiver::QuickSymbols);
    int rays = receiver::DefaultMapRays;
    double levelFromDbm0 = -25;
    double levelToDbm0 = 0;
    double levelStepDb = receiver::DefaultLevelStepDb;
    double reach = receiver::DefaultOffsetReachPct;  // % or dB
    double resolution = receiver::DefaultOffsetResolutionPct;
    int trials = 1;
};

struct RunPlan
{
    RunKind kind = RunKind::Suite;
    Setup setup;
    QVector<receiver::TestVector> vectors;  // the suite's
    receiver::Suite suite = receiver::Suite::Standard;
    receiver::TimingPlan timing;
    SweepSettings sweep;
    MapSettings map;
    QVector<receiver::Ray> rays;  // the map's
};

// The command the report is named for, as dtmf-rig's: "test", "sweep" or "timing".
QString commandName(RunKind kind);

// The suite's vectors under the set-up's profile that are checked, in suite order; none
// checked is an error.
std::optional<RunPlan> suitePlan(const Setup &setup, receiver::Suite suite, const QStringList &checked,
                                 QString *error);
// Every value's trials must be playable at the reference level, as dtmf-rig checks them.
std::optional<RunPlan> sweepPlan(const Setup &setup, const SweepSettings &sweep, QString *error);
// What dtmf-rig timing plays: one play of repeats per symbol.
std::optional<RunPlan> timingPlan(const Setup &setup, const TimingSettings &timing, QString *error);

// The timing run's tones as played over pin 7's highs (rise to fall), for its diagram.
receiver::TimingTrace toneTrace(const QVector<receiver::ToneTiming> &tones);

// The map's rays from the tab's settings; the reach and resolution must leave something to halve.
std::optional<RunPlan> mapPlan(const Setup &setup, const MapSettings &map, QString *error);

// How many steps the run makes (vectors, sweep points (a bisection's estimate), or timing tones).
int plannedSteps(const RunPlan &plan);
// What the rest takes from step done on (0: before the first), each play with its settling
// and the player's start and end; the calibration tone first when done is 0.
double remainingMs(const RunPlan &plan, int done);
// "vector 7 of 16 · 0:23 left", "point 3 of 16 · …", "tone 5 of 8 · …", "round 2 of 5 · …"; step is the one
// under way (from 1). A map's rounds and time left come from the run (its mapPlay event).
QString progressText(const RunPlan &plan, int step, double remainingMs);

} // namespace testwindow
