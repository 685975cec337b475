#pragma once

// What the window is asked to run, from its set-up and the chosen tab, with the pure helpers
// the progress bar needs. No widgets here, so tests call them directly.
//
//   RunPlan plan = *suitePlan(setup, {receiver::Suite::Quick, QStringList{"nominal", "too-short"}}, &why);
//   const double left = remainingMs(plan, 3);          // after three vectors
//   bar->setFormat(progressText(plan, 3, left));       // "vector 4 of 4 · 0:02 left"

#include "receiver/acceptmap.h"
#include "receiver/datasheet.h"
#include "receiver/datasheetreport.h"
#include "receiver/boards.h"
#include "receiver/plans.h"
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

enum class RunKind { Suite, Sweep, Timing, Map, Errors, Talkoff, Datasheet };

struct Setup
{
    QString port;  // the first board's
    QString device;  // empty: the default output
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Profile profile;  // what vectors are played and sweeps judged against
    // Every board, in the order given: one without a serial is today's one-board run.
    QVector<receiver::BoardSpec> boards;
    bool skipMissing = false;  // a board that does not answer is left out instead of ending the run
};

// Whether the plan runs through receiver::runBoards: several boards, or one with its serial, as dtmf-rig's.
bool runsOnBoards(const Setup &setup);

// What the run session reads of a sweep: the engine's plan.
using SweepSettings = receiver::SweepPlan;

struct RunPlan
{
    RunKind kind = RunKind::Suite;
    Setup setup;
    QVector<receiver::TestVector> vectors;  // the suite's
    receiver::Suite suite = receiver::Suite::Standard;
    receiver::TimingPlan timing;
    SweepSettings sweep;
    receiver::MapPlan map;
    QVector<receiver::Ray> rays;  // the map's directions
    receiver::ErrorsPlan errors;
    receiver::TalkoffPlan talkoff;
    receiver::DatasheetPlan datasheet;
    receiver::DatasheetSetup sheetSetup;  // what was tested and by whom; the session adds the bench
};

// A data sheet as the window asks for it.
struct DatasheetRequest
{
    QString model;
    QString serial;
    QString testedBy;
    QString notes;
    bool quick = false;
    std::optional<QStringList> only;  // figure ids; none: every figure
};

// The command the report is named for, as dtmf-rig's: "test", "sweep", "timing", "map",
// "errors", "talkoff" or "datasheet"; also the kind's name in the settings.
QString commandName(RunKind kind);
std::optional<RunKind> runKindNamed(const QString &name);

// The engine's plans from the window's requests under the set-up's profile and reference
// level; a refusal names the request's field.
std::optional<RunPlan> suitePlan(const Setup &setup, const receiver::SuiteRequest &request,
                                 receiver::PlanError *error);
std::optional<RunPlan> sweepPlan(const Setup &setup, const receiver::SweepRequest &request, receiver::PlanError *error);
std::optional<RunPlan> timingPlan(const Setup &setup, const receiver::TimingRequest &request,
                                  receiver::PlanError *error);
std::optional<RunPlan> mapPlan(const Setup &setup, const receiver::MapRequest &request, receiver::PlanError *error);
// A full sheet plays the packaged speech for talk-off, as dtmf-rig datasheet does; a refusal
// names the request's field ("only") or none.
std::optional<RunPlan> datasheetPlan(const Setup &setup, const DatasheetRequest &request, receiver::PlanError *error);
std::optional<RunPlan> errorsPlan(const Setup &setup, const receiver::ErrorsRequest &request,
                                  receiver::PlanError *error);
std::optional<RunPlan> talkoffPlan(const Setup &setup, const receiver::TalkoffRequest &request,
                                   receiver::PlanError *error);

// The timing run's tones as played over pin 7's highs (rise to fall), for its diagram.
receiver::TimingTrace toneTrace(const QVector<receiver::ToneTiming> &tones);

// How many steps the run makes (vectors, sweep points (a bisection's estimate), timing tones,
// an error-rate run's plays or talk-off's recordings).
int plannedSteps(const RunPlan &plan);
// What the rest takes from step done on (0: before the first), each play with its settling
// and the player's start and end; the calibration tone first when done is 0.
double remainingMs(const RunPlan &plan, int done);
// "vector 7 of 16 · 0:23 left", "point 3 of 16 · …", "tone 5 of 8 · …", "round 2 of 5 · …", "play 1 of 2 · …",
// "recording 3 of 11 · …"; step is the one under way (from 1). A map's rounds and time left come
// from the run (its mapPlay event); a data sheet's "calibrating" until it tells its first step.
QString progressText(const RunPlan &plan, int step, double remainingMs);
// A data sheet's step as the run tells it: "figure 13 of 20 · tone-min · 0:25 left", or
// "figures 4–7 of 20 · detect-delay, release-delay, … · 1:10 left".
QString datasheetProgressText(const QStringList &ids, int first, int count, double secondsLeft);

} // namespace testwindow
