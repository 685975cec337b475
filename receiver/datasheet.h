#pragma once

// A receiver's data sheet: every figure an engineer designs and buys by, measured in one
// unattended run over the engine's own runs (the maps, the bisection sweeps, the timing run,
// the error count and talk-off), each figure a finding judged against the profile.
//
//   DatasheetPlan plan;
//   plan.profile = *findProfile("q24-na", &error);
//   const std::optional<Datasheet> sheet = runDatasheet(io, plan, events, &error);
//   for (const Finding &f : sheet->figures) ... findingLine(f) ...;

#include "receiver/acceptmap.h"
#include "receiver/errorrate.h"
#include "receiver/finding.h"
#include "receiver/profile.h"
#include "receiver/receiverrun.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"
#include "receiver/verdict.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

namespace receiver {

// The runs a data sheet is made of, in the order they play: each calibrates nothing of its
// own, and the impairment sweeps come last before the counts that need the S/N found.
enum class DatasheetStep { Timing, FrequencyMap, LevelTwistMap, ToneMin, PauseMin, BreakBridged, SnrMin,
                           DialToneMax, ThirdToneMax, Errors, Talkoff };
QString datasheetStepName(DatasheetStep step);

// One row of the data sheet's figure table.
struct DatasheetFigure
{
    const char *id;          // the JSON's "frequency-low-minus"
    const char *title;
    const char *unit;
    const char *method;      // how it is measured
    const char *limitsFrom;  // the profile's figures that give its limits
    DatasheetStep step;
};
const QVector<DatasheetFigure> &datasheetFigures();
// Every id known; false with the first that is not.
bool checkFigureIds(const QStringList &ids, QString *error);

// The frequency map's symbols: each of the eight frequencies once.
inline constexpr char DatasheetMapSymbols[] = "159D";
// A full sheet's trials per sweep point and tones per symbol in the timing run; --quick plays fewer.
// The trials are odd in number: a point that ties at half counts as passed, and under noise, where
// each trial's tone has a threshold of its own, a tie would put the figure at its most lenient trial.
inline constexpr int DatasheetTrials = 5;
inline constexpr int QuickDatasheetTrials = 3;
static_assert(DatasheetTrials % 2 == 1 && QuickDatasheetTrials % 2 == 1, "a sweep point's trials must not tie");
inline constexpr int DatasheetTimingRepeat = 4;
inline constexpr int QuickDatasheetTimingRepeat = 2;
inline constexpr int QuickDatasheetRays = 8;
// Digits per error-rate play: 400 tell 1 % from 0 at 95 % in 40 s; a quick look plays 100.
inline constexpr int DatasheetErrorDigits = 400;
inline constexpr int QuickDatasheetErrorDigits = 100;
// The error rate is counted again this far above the S/N found, where a data sheet states it.
inline constexpr double ErrorSnrMarginDb = 3;
// Between level-twist rows: the level figures come from the rays, finer than this.
inline constexpr double DatasheetLevelStepDb = 5;

struct DatasheetPlan
{
    Profile profile;
    double referenceDbfs = DefaultReferenceDbfs;
    bool quick = false;
    QStringList only;               // figure ids; empty: every figure
    QVector<TestVector> speech;     // talk-off's recordings; none: talk-off is not measured
    quint32 seed = 1;               // of the error-rate digits
};

// What a front end hears as the sheet goes; any may be empty.
struct DatasheetEvents
{
    // A step begins: its figures, the first's number (from 1) of count, and the time left.
    std::function<void(const QStringList &ids, int first, int count, double secondsLeft)> stepStarted;
    std::function<void(const Finding &finding)> figureDone;
};

// How long a step took and how much of it sounded.
struct StepTime
{
    DatasheetStep step = DatasheetStep::Timing;
    double seconds = 0;
    double playedSeconds = 0;
};

struct Datasheet
{
    QVector<Finding> figures;          // in the table's order, every figure
    QMap<QString, QString> details;    // by id: what stands beside the value (p95, per symbol, ...)
    std::optional<MapResult> frequencyMap;
    std::optional<MapResult> levelTwistMap;
    QVector<SweepResult> sweeps;
    std::optional<TimingResult> timing;
    std::optional<ErrorRun> errorsNominal;
    std::optional<ErrorRun> errorsNoisy;
    std::optional<double> noisySnrDb;  // where the noisy error rate was counted
    QVector<VectorResult> talkoff;
    std::optional<double> calibrationMs;
    std::optional<SamplingStats> sampling;
    std::optional<AudioTimeBase> audio;
    bool stopped = false;
    double seconds = 0;
    double playedSeconds = 0;
    QVector<StepTime> times;

    // Fail when any judged figure fails; a stopped sheet has not passed either.
    bool passed() const;
    const Finding *figure(const QString &id) const;
};

// The figures measured so far and the rest not measured with the reason; pure, for the tests.
QVector<Finding> notMeasuredFigures(const QStringList &ids, const QString &reason);

// Whether every play of the plan can be played at its reference level, before any plays; false
// with the first that cannot.
bool checkDatasheetPlan(const DatasheetPlan &plan, QString *error);

// Calibrates once, then plays every step that holds an asked-for figure; a stop keeps what was
// measured and marks the rest not measured. None on a connection or audio error.
std::optional<Datasheet> runDatasheet(const RunIo &io, const RunEvents &runEvents, const DatasheetPlan &plan,
                                      const DatasheetEvents &events, QString *error);

// The findings of each run kind, as the data sheet judges them.
QVector<Finding> frequencyFindings(const MapResult &map, const Profile &profile, QMap<QString, QString> *details);
QVector<Finding> levelTwistFindings(const MapResult &map, const Profile &profile, QMap<QString, QString> *details);
Finding sweepFinding(const DatasheetFigure &figure, const SweepResult &sweep, const Profile &profile);
QVector<Finding> timingFindings(const TimingResult &timing, QMap<QString, QString> *details);
Finding errorRateFinding(const QString &id, const ErrorRun &run, const Profile &profile,
                         QMap<QString, QString> *details);
Finding talkoffFinding(const QVector<VectorResult> &speech, QMap<QString, QString> *details);

} // namespace receiver
