/*
 * Turns a request and the window's set-up into a RunPlan, then answers how many steps that plan
 * has, how long the rest takes and what the progress bar says. Each plan function lets the
 * engine's builder or checks judge the request: a refusal returns nothing, otherwise the set-up
 * and the kind's own part go into a new plan whose other parts keep their defaults. The step and
 * time functions choose by plan.kind, so the kind and the filled part must belong together.
 * Nothing is remembered between calls.
 */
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
// Added once for each play, however many tones it holds, and once for the calibration.
constexpr double PlayOverheadMs =
    PlayStartMs + tone::MinTrailingSilenceMs + 2 * tone::EndGuardMs + SettleMs;
constexpr int SecondsPerMinute = 60;
// A data sheet step's figures named in the progress; the rest are an ellipsis.
constexpr int MostIdsShown = 2;

double playMs(const ToneParams &tones)
{
    return playLengthMs(tones) + PlayOverheadMs;
}

// The calibration tone is twice the nominal one (receiver/receiverrun.cpp).
double calibrationMs()
{
    return 2 * nominal::ToneMs + nominal::PauseMs + PlayOverheadMs;
}

// The size of this list is also the sweep's step count, so plannedSteps and remainingMs agree on
// how many plays there are.
QVector<double> sweepValues(const SweepSettings &sweep)
{
    if (sweep.step)
        return stepValues(sweep.from, sweep.to, *sweep.step);
    // A bisection plays values between the ends; the middle stands for each of them.
    const Bisection bisection(sweep.from, sweep.to, sweep.resolution);
    // Round brackets ask for that many copies: a bisection from 10 to 20 gives plannedPlays()
    // times 15. Braces would mean a list of two values.
    return QVector<double>(bisection.plannedPlays(), (sweep.from + sweep.to) / 2);
}

QString clockText(double ms)
{
    // Rounded up, so that 0:00 appears only when no time is left: 61.2 s becomes 62 and reads
    // "1:02". A negative time counts as zero. Minutes are not carried into hours, so an hour reads
    // "60:00".
    const int seconds = int(std::ceil(std::max(0.0, ms) / MsPerSecond));
    return QStringLiteral("%1:%2").arg(seconds / SecondsPerMinute).arg(seconds % SecondsPerMinute, 2, 10, QLatin1Char('0'));
}

} // namespace

QString commandName(RunKind kind)
{
    // No default case, so a compiler that checks switches can point out a kind without a name.
    // These words are also what runKindNamed looks up, so changing one makes names stored earlier
    // unknown.
    switch (kind) {
    case RunKind::Suite:
        return QStringLiteral("test");
    case RunKind::Sweep:
        return QStringLiteral("sweep");
    case RunKind::Timing:
        return QStringLiteral("timing");
    case RunKind::Map:
        return QStringLiteral("map");
    case RunKind::Datasheet:
        return QStringLiteral("datasheet");
    case RunKind::Errors:
        return QStringLiteral("errors");
    case RunKind::Talkoff:
        return QStringLiteral("talkoff");
    }
    return QStringLiteral("test");
}

bool runsOnBoards(const Setup &setup)
{
    // No boards at all, or a single one without a serial, gives false; a single one with a serial
    // gives true.
    return setup.boards.size() > 1
        || std::any_of(setup.boards.cbegin(), setup.boards.cend(), [](const BoardSpec &b) { return !b.serial.isEmpty(); });
}

std::optional<RunKind> runKindNamed(const QString &name)
{
    // Compares against commandName, so the names are written in one place. A new kind has to join
    // this list too, or its name is never found. The match is case-sensitive, and an unknown or
    // empty name gives none.
    for (const RunKind kind : {RunKind::Suite, RunKind::Sweep, RunKind::Timing, RunKind::Map, RunKind::Errors,
                               RunKind::Talkoff, RunKind::Datasheet})
        if (commandName(kind) == name)
            return kind;
    return std::nullopt;
}

std::optional<RunPlan> suitePlan(const Setup &setup, const SuiteRequest &request, PlanError *error)
{
    const std::optional<SuitePlan> suite = buildSuitePlan(request, setup.profile, setup.referenceDbfs, error);
    if (!suite)
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Suite;
    plan.setup = setup;
    plan.vectors = suite->vectors;
    plan.suite = suite->suite;
    return plan;
}

std::optional<RunPlan> sweepPlan(const Setup &setup, const SweepRequest &request, PlanError *error)
{
    // The sweep's builder is not given the profile; it reaches the run through plan.setup.
    const std::optional<SweepPlan> sweep = buildSweepPlan(request, setup.referenceDbfs, error);
    if (!sweep)
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Sweep;
    plan.setup = setup;
    plan.sweep = *sweep;
    return plan;
}

std::optional<RunPlan> timingPlan(const Setup &setup, const TimingRequest &request, PlanError *error)
{
    const std::optional<TimingPlan> timing = buildTimingPlan(request, setup.profile, error);
    if (!timing)
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Timing;
    plan.setup = setup;
    plan.timing = *timing;
    return plan;
}

TimingTrace toneTrace(const QVector<ToneTiming> &tones)
{
    TimingTrace trace;
    trace.vector = QStringLiteral("timing");
    for (const ToneTiming &t : tones) {
        trace.played.append({t.startMs, t.endMs});
        // A tone without a rise is listed as played but adds no high. A missing fall is made up
        // from the high's length: a rise at 120 with 40 high ends at 160, and without a length the
        // interval is empty, 120 to 120.
        if (t.riseMs)
            trace.pinHigh.append({*t.riseMs, t.fallMs.value_or(*t.riseMs + t.highMs.value_or(0))});
    }
    return trace;
}

std::optional<RunPlan> mapPlan(const Setup &setup, const MapRequest &request, PlanError *error)
{
    const std::optional<MapPlan> map = buildMapPlan(request, setup.profile, setup.referenceDbfs, error);
    if (!map)
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Map;
    plan.setup = setup;
    plan.map = *map;
    // plannedSteps counts the rounds from plan.rays and not from the map's own directions.
    plan.rays = map->directions;
    return plan;
}

std::optional<RunPlan> datasheetPlan(const Setup &setup, const DatasheetRequest &request, PlanError *error)
{
    DatasheetPlan sheet;
    sheet.profile = setup.profile;
    sheet.referenceDbfs = setup.referenceDbfs;
    sheet.quick = request.quick;
    sheet.only = request.only.value_or(QStringList());
    // Has to be caught here: in the sheet an empty list means every figure, so a request for no
    // figure would otherwise become a full sheet.
    if (request.only && request.only->isEmpty()) {
        *error = {QStringLiteral("only"), QStringLiteral("{only} names no figure")};
        return std::nullopt;
    }
    // The check is handed only the text, so the field is named here. The error's address is formed
    // even when the check passes, so callers must pass a real PlanError.
    if (!checkFigureIds(sheet.only, &error->text)) {
        error->field = QStringLiteral("only");
        return std::nullopt;
    }
    // Speech is needed only for a full sheet that includes talk-off; an empty list includes it. A
    // quick sheet, or one limited to "tone-min", therefore never depends on the recordings being
    // there.
    if (!sheet.quick && (sheet.only.isEmpty() || sheet.only.contains(QStringLiteral("talk-off")))) {
        const std::optional<TalkoffPlan> speech = buildTalkoffPlan({}, error);
        if (!speech) {
            // Appended, so the builder's own reason stays in front of the hint.
            error->text += QStringLiteral(" (talk-off plays codec2-examples' speech: install it, or take a quick look)");
            return std::nullopt;
        }
        sheet.speech = speech->speech;
    }
    if (!checkDatasheetPlan(sheet, &error->text))
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Datasheet;
    plan.setup = setup;
    plan.datasheet = sheet;
    plan.sheetSetup.model = request.model;
    plan.sheetSetup.serial = request.serial;
    plan.sheetSetup.testedBy = request.testedBy;
    plan.sheetSetup.notes = request.notes;
    // quick and the profile are held by both the plan and the sheet's set-up; both copies come
    // from the same source and have to stay equal.
    plan.sheetSetup.quick = request.quick;
    plan.sheetSetup.profile = setup.profile;
    return plan;
}

QString datasheetProgressText(const QStringList &ids, int first, int count, double secondsLeft)
{
    QStringList shown = ids.mid(0, MostIdsShown);
    if (ids.size() > MostIdsShown)
        shown << QStringLiteral("…");
    // Four ids from figure 4 on end at 4 + 4 - 1 = 7, so "figures 4–7"; a lone id gets the
    // singular without a range.
    const QString figures = ids.size() > 1
        ? QStringLiteral("figures %1–%2").arg(first).arg(first + ids.size() - 1)
        : QStringLiteral("figure %1").arg(first);
    // The last two texts go in with one arg call, which fills both places in a single pass, so a
    // percent sign in an id cannot be mistaken for the next place.
    return QStringLiteral("%1 of %2 · %3 · %4 left")
        .arg(figures)
        .arg(count)
        .arg(shown.join(QStringLiteral(", ")), clockText(secondsLeft * MsPerSecond));
}

std::optional<RunPlan> errorsPlan(const Setup &setup, const ErrorsRequest &request, PlanError *error)
{
    const std::optional<ErrorsPlan> errors = buildErrorsPlan(request, setup.profile, setup.referenceDbfs, error);
    if (!errors)
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Errors;
    plan.setup = setup;
    plan.errors = *errors;
    return plan;
}

std::optional<RunPlan> talkoffPlan(const Setup &setup, const TalkoffRequest &request, PlanError *error)
{
    const std::optional<TalkoffPlan> talkoff = buildTalkoffPlan(request, error);
    if (!talkoff)
        return std::nullopt;
    RunPlan plan;
    plan.kind = RunKind::Talkoff;
    plan.setup = setup;
    plan.talkoff = *talkoff;
    // The recordings double as the plan's vectors, because plannedSteps has no case for talk-off
    // and counts the vectors.
    plan.vectors = talkoff->speech;
    return plan;
}

int plannedSteps(const RunPlan &plan)
{
    if (plan.kind == RunKind::Datasheet)
        return int(datasheetFigures().size());
    if (plan.kind == RunKind::Errors)
        return int(errorParts(plan.errors.digits).size());
    if (plan.kind == RunKind::Map)
        return RayMap(plan.map.kind, plan.rays, plan.map.resolution).plannedRounds();
    if (plan.kind == RunKind::Sweep)
        return int(sweepValues(plan.sweep).size());
    // A step is one tone here and not one play: 16 symbols repeated 3 times make 48 steps.
    if (plan.kind == RunKind::Timing)
        return int(plan.timing.symbols.size()) * plan.timing.repeat;
    return int(plan.vectors.size());
}

double remainingMs(const RunPlan &plan, int done)
{
    // Only a run that has not begun still has its calibration ahead. The loops below start at 0
    // for a negative done and add nothing once done reaches the end.
    double ms = done == 0 ? calibrationMs() : 0;
    if (plan.kind == RunKind::Map || plan.kind == RunKind::Datasheet)
        return ms;  // the run tells its own estimate as it goes
    if (plan.kind == RunKind::Errors) {
        const QVector<ToneParams> parts = errorParts(plan.errors.digits);
        for (int i = std::max(0, done); i < parts.size(); ++i)
            ms += playMs(parts.at(i));
        return ms;
    }
    if (plan.kind == RunKind::Talkoff) {
        for (int i = std::max(0, done); i < plan.talkoff.lengthsMs.size(); ++i)
            ms += plan.talkoff.lengthsMs.at(i) + PlayOverheadMs;
        return ms;
    }
    if (plan.kind == RunKind::Sweep) {
        const QVector<double> values = sweepValues(plan.sweep);
        // One step is one play holding all of that value's trials.
        for (int i = std::max(0, done); i < values.size(); ++i)
            ms += playMs(trialsPlay(plan.sweep.param, values.at(i), plan.sweep.trials));
        return ms;
    }
    if (plan.kind == RunKind::Timing) {
        // One play per round of every symbol; the one under way is left in proportion to its tones.
        const TimingPlan &t = plan.timing;
        const double perPlay = playMs(uniformTones(t.symbols, t.toneMs, t.pauseMs));
        const int total = plannedSteps(plan);
        // total counts tones while perPlay covers a round of all symbols, hence the division. With
        // 16 symbols, 48 tones and 20 done, 28 / 16 = 1.75 plays are left. perPlay is a double and
        // comes first, so the fraction is kept. The symbols must not be empty, as their count
        // divides.
        return ms + perPlay * std::max(0, total - std::max(0, done)) / int(t.symbols.size());
    }
    for (int i = std::max(0, done); i < plan.vectors.size(); ++i)
        ms += playMs(plan.vectors.at(i).tone);
    return ms;
}

QString progressText(const RunPlan &plan, int step, double remaining)
{
    // A sheet tells its steps and the time left once it has calibrated.
    if (plan.kind == RunKind::Datasheet)
        return QStringLiteral("calibrating");
    // A kind without its own word falls through to "vector", which is meant for the suite.
    const QString unit = plan.kind == RunKind::Sweep     ? QStringLiteral("point")
                         : plan.kind == RunKind::Map     ? QStringLiteral("round")
                         : plan.kind == RunKind::Timing  ? QStringLiteral("tone")
                         : plan.kind == RunKind::Errors  ? QStringLiteral("play")
                         : plan.kind == RunKind::Talkoff ? QStringLiteral("recording")
                                                         : QStringLiteral("vector");
    // Step 1 of an error-rate run with 2 plays and 61.2 s left reads "play 1 of 2 · 1:02 left".
    return QStringLiteral("%1 %2 of %3 · %4 left").arg(unit).arg(step).arg(plannedSteps(plan)).arg(clockText(remaining));
}

} // namespace testwindow
