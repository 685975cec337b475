#include "testwindow/runplan.h"

#include "common/units.h"
#include "receiver/profile.h"
#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "tone/player.h"

#include <algorithm>
#include <cmath>

namespace testwindow {

using namespace receiver;

namespace {

// Around each play beyond its signal: the player's start (its first sample is heard about
// this late on a local sound server) and its trailing silence, then the run's settling.
constexpr double PlayStartMs = 100;
constexpr double PlayOverheadMs =
    PlayStartMs + tone::MinTrailingSilenceMs + 2 * tone::EndGuardMs + SettleMs;
constexpr int SecondsPerMinute = 60;
// A timing run's tones and repeats stay inside what one play of the player can hold.
constexpr int MaxTimingRepeats = 100;
constexpr double MinTimingToneMs = 1;
constexpr double MaxTimingToneMs = 10000;

double playMs(const ToneParams &tones)
{
    return playLengthMs(tones) + PlayOverheadMs;
}

// The calibration tone is twice the nominal one (receiver/receiverrun.cpp).
double calibrationMs()
{
    return 2 * nominal::ToneMs + nominal::PauseMs + PlayOverheadMs;
}

QVector<double> sweepValues(const SweepSettings &sweep)
{
    if (sweep.step)
        return stepValues(sweep.from, sweep.to, *sweep.step);
    // A bisection plays values between the ends; the middle stands for each of them.
    const Bisection bisection(sweep.from, sweep.to, sweep.resolution);
    return QVector<double>(bisection.plannedPlays(), (sweep.from + sweep.to) / 2);
}

QString clockText(double ms)
{
    const int seconds = int(std::ceil(std::max(0.0, ms) / MsPerSecond));
    return QStringLiteral("%1:%2").arg(seconds / SecondsPerMinute).arg(seconds % SecondsPerMinute, 2, 10, QLatin1Char('0'));
}

} // namespace

QString commandName(RunKind kind)
{
    switch (kind) {
    case RunKind::Suite:
        return QStringLiteral("test");
    case RunKind::Sweep:
        return QStringLiteral("sweep");
    case RunKind::Timing:
        return QStringLiteral("timing");
    case RunKind::Map:
        return QStringLiteral("map");
    }
    return QStringLiteral("test");
}

std::optional<RunPlan> suitePlan(const Setup &setup, Suite suite, const QStringList &checked, QString *error)
{
    if (checked.isEmpty()) {
        *error = QStringLiteral("No vector is checked");
        return std::nullopt;
    }
    const std::optional<QVector<TestVector>> vectors = selectVectors(suiteVectors(setup.profile, suite), checked, error);
    if (!vectors || !checkVectors(*vectors, setup.referenceDbfs, error))
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Suite;
    plan.setup = setup;
    plan.vectors = *vectors;
    return plan;
}

std::optional<RunPlan> sweepPlan(const Setup &setup, const SweepSettings &sweep, QString *error)
{
    if (!(sweep.to > sweep.from)) {
        *error = QStringLiteral("The sweep's range is empty: from %1 to %2").arg(sweep.from).arg(sweep.to);
        return std::nullopt;
    }
    if (sweep.step && !(*sweep.step > 0)) {
        *error = QStringLiteral("The sweep's step must be more than 0");
        return std::nullopt;
    }
    if (!sweep.step && !(sweep.resolution > 0)) {
        *error = QStringLiteral("The bisection's resolution must be more than 0");
        return std::nullopt;
    }
    if (sweep.trials < 1) {
        *error = QStringLiteral("A sweep needs at least one trial per value");
        return std::nullopt;
    }
    if (sweep.step && !checkSweepValues(sweep.param, stepValues(sweep.from, sweep.to, *sweep.step), sweep.trials,
                                        setup.referenceDbfs, error))
        return std::nullopt;
    if (!sweep.step && !checkSweepValues(sweep.param, {sweep.from, sweep.to}, sweep.trials, setup.referenceDbfs, error))
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Sweep;
    plan.setup = setup;
    plan.sweep = sweep;
    return plan;
}

std::optional<RunPlan> timingPlan(const Setup &setup, const TimingSettings &timing, QString *error)
{
    const QString known = QLatin1String(StandardSymbols);
    if (timing.symbols.isEmpty()
        || std::any_of(timing.symbols.cbegin(), timing.symbols.cend(), [&](QChar c) { return !known.contains(c); })) {
        *error = QStringLiteral("The symbols must be some of %1, not \"%2\"").arg(known, timing.symbols);
        return std::nullopt;
    }
    if (timing.toneMs < MinTimingToneMs || timing.toneMs > MaxTimingToneMs || timing.pauseMs < 0
        || timing.pauseMs > MaxTimingToneMs) {
        *error = QStringLiteral("Tone and pause must lie between %1 and %2 ms").arg(MinTimingToneMs).arg(MaxTimingToneMs);
        return std::nullopt;
    }
    if (timing.repeats < 1 || timing.repeats > MaxTimingRepeats) {
        *error = QStringLiteral("Repeats must lie between 1 and %1").arg(MaxTimingRepeats);
        return std::nullopt;
    }
    RunPlan plan;
    plan.kind = RunKind::Timing;
    plan.setup = setup;
    plan.timing.symbols = timing.symbols;
    plan.timing.toneMs = timing.toneMs;
    plan.timing.pauseMs = timing.pauseMs;
    plan.timing.repeat = timing.repeats;
    return plan;
}

TimingTrace toneTrace(const QVector<ToneTiming> &tones)
{
    TimingTrace trace;
    trace.vector = QStringLiteral("timing");
    for (const ToneTiming &t : tones) {
        trace.played.append({t.startMs, t.endMs});
        if (t.riseMs)
            trace.pinHigh.append({*t.riseMs, t.fallMs.value_or(*t.riseMs + t.highMs.value_or(0))});
    }
    return trace;
}

std::optional<RunPlan> mapPlan(const Setup &setup, const MapSettings &map, QString *error)
{
    if (!(map.reach > 0) || !(map.resolution > 0) || map.resolution > map.reach / 2) {
        *error = QStringLiteral("The map's resolution must lie above 0 and at most half its reach");
        return std::nullopt;
    }
    if (map.trials < 1) {
        *error = QStringLiteral("A map needs at least one trial per tone");
        return std::nullopt;
    }
    RunPlan plan;
    plan.kind = RunKind::Map;
    plan.setup = setup;
    plan.map = map;
    if (map.kind == MapKind::Frequency) {
        QString symbols;
        for (const QChar c : map.symbols.toUpper())
            if (!symbols.contains(c))
                symbols += c;
        const QString known = QLatin1String(StandardSymbols);
        if (symbols.isEmpty() || std::any_of(symbols.cbegin(), symbols.cend(), [&](QChar c) { return !known.contains(c); })) {
            *error = QStringLiteral("The map's symbols must be some of %1, not \"%2\"").arg(known, map.symbols);
            return std::nullopt;
        }
        plan.map.symbols = symbols;
        plan.rays = frequencyRays(symbols, map.rays, map.reach);
    } else {
        const QVector<double> levels = mapLevels(map.levelFromDbm0, map.levelToDbm0, map.levelStepDb);
        if (levels.isEmpty()) {
            *error = QStringLiteral("The map's levels are empty: from %1 to %2 dBm0").arg(map.levelFromDbm0).arg(map.levelToDbm0);
            return std::nullopt;
        }
        plan.rays = levelTwistRays(levels, map.reach, setup.referenceDbfs);
    }
    return plan;
}

int plannedSteps(const RunPlan &plan)
{
    if (plan.kind == RunKind::Map)
        return RayMap(plan.map.kind, plan.rays, plan.map.resolution).plannedRounds();
    if (plan.kind == RunKind::Sweep)
        return int(sweepValues(plan.sweep).size());
    if (plan.kind == RunKind::Timing)
        return int(plan.timing.symbols.size()) * plan.timing.repeat;
    return int(plan.vectors.size());
}

double remainingMs(const RunPlan &plan, int done)
{
    double ms = done == 0 ? calibrationMs() : 0;
    if (plan.kind == RunKind::Map)
        return ms;  // the run tells its own estimate as it goes
    if (plan.kind == RunKind::Sweep) {
        const QVector<double> values = sweepValues(plan.sweep);
        for (int i = std::max(0, done); i < values.size(); ++i)
            ms += playMs(trialsPlay(plan.sweep.param, values.at(i), plan.sweep.trials));
        return ms;
    }
    if (plan.kind == RunKind::Timing) {
        // One play per symbol; the one under way is left in proportion to its tones.
        const TimingPlan &t = plan.timing;
        const double perPlay = playMs(uniformTones(QString(t.repeat, QLatin1Char('1')), t.toneMs, t.pauseMs));
        const int total = plannedSteps(plan);
        return ms + perPlay * std::max(0, total - std::max(0, done)) / t.repeat;
    }
    for (int i = std::max(0, done); i < plan.vectors.size(); ++i)
        ms += playMs(plan.vectors.at(i).tone);
    return ms;
}

QString progressText(const RunPlan &plan, int step, double remaining)
{
    const QString unit = plan.kind == RunKind::Sweep ? QStringLiteral("point")
                         : plan.kind == RunKind::Map    ? QStringLiteral("round")
                         : plan.kind == RunKind::Timing ? QStringLiteral("tone")
                                                     : QStringLiteral("vector");
    return QStringLiteral("%1 %2 of %3 · %4 left").arg(unit).arg(step).arg(plannedSteps(plan)).arg(clockText(remaining));
}

} // namespace testwindow
