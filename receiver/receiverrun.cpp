/*
 * Plays tones through a RunIo and judges what the pins did, for calibration, vectors, sweeps,
 * error runs, maps and timing. Each goes through play(), which polls the board until the sound has
 * ended and settled, and returns the window in which detections count. A null window means a stop
 * when m_stopped is set, and otherwise a failure with its reason in error: after a stop the longer
 * runs return what they have, after a failure they return null and fill unfinished if it is given.
 * Sweeps and maps score with the delay calibrate() found, or 0 without one, so calibration belongs
 * first.
 */
#include "receiver/receiverrun.h"

#include "common/units.h"

#include <algorithm>
#include <limits>

namespace receiver {

namespace {

const QString CalibrationSymbol = QStringLiteral("5");
// Twice the nominal tone, so that a receiver too slow for the standard is still timed (and then
// fails its vectors) instead of ending the run.
constexpr double CalibrationToneMs = 2 * nominal::ToneMs;
// A receiver that misses one tone (its first after power-up, or one in ten) still gets timed.
constexpr int CalibrationTones = 3;
// The pins' state before the first tone must be known, or its rise cannot be told from a high
// that was there already; a board that answers none of this is lost anyway.
constexpr double PinsKnownWithinMs = 2000;
constexpr double SecondsPerMinute = 60;
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The start is included and the end is not, so a change exactly at the end of one window falls to
// the next when they adjoin.
QVector<KeyChange> changesBetween(const QVector<KeyChange> &changes, double fromMs, double toMs)
{
    QVector<KeyChange> inside;
    for (const KeyChange &c : changes)
        if (c.atMs >= fromMs && c.atMs < toMs)
            inside.append(c);
    return inside;
}

// The decoder's key changes as readings, for a run whose readings are not stamped: one reading
// at each change, of unknown round trip.
QVector<PinSample> samplesFromChanges(const QVector<KeyChange> &changes, double fromMs, double toMs)
{
    QVector<PinSample> samples;
    for (const KeyChange &c : changesBetween(changes, fromMs, toMs)) {
        bool ok = false;
        const uint pins = c.key.toUInt(&ok, 16);
        // A key that is no hex byte stays in as an invalid sample, so the moment it came is not
        // lost.
        samples.append({double(c.atMs), 0, quint8(pins), ok && pins <= 0xFF});
    }
    return samples;
}

QString delayText(const std::optional<double> &ms)
{
    return ms ? QStringLiteral("%1 ms").arg(*ms, 0, 'f', 1) : QStringLiteral("-");
}

QString gapText(double gapMs)
{
    return QStringLiteral("readings %1 ms apart during the play").arg(gapMs, 0, 'f', 0);
}

} // namespace

// Finds the longest stretch of the window without a valid reading and returns it only if it stands
// out from the usual pace. With valid readings at 90, 110, 130 and 400 ms and a window from 100 to
// 420, the longest is 270 and the median period 20. The samples must be in order of time.
std::optional<double> hidingGapMs(const QVector<PinSample> &samples, double fromMs, double toMs)
{
    QVector<double> periods;
    std::optional<double> lastValid;
    double longest = 0;
    for (int i = 0; i < samples.size(); ++i) {
        const PinSample &s = samples.at(i);
        if (s.atMs > toMs)
            break;
        // Invalid readings count here, since the pace is that of asking the board. The gap itself
        // is measured between valid ones.
        if (i > 0)
            periods.append(s.atMs - samples.at(i - 1).atMs);
        if (!s.valid)
            continue;
        // The first stretch begins at the last valid reading before the window, or at the window's
        // start when there was none.
        if (s.atMs > fromMs)
            longest = std::max(longest, s.atMs - lastValid.value_or(fromMs));
        lastValid = s.atMs;
    }
    // The stretch after the last valid reading counts too. With no valid reading at all it is the
    // whole window.
    longest = std::max(longest, toMs - std::max(lastValid.value_or(fromMs), fromMs));
    // Fewer than two readings give no period to compare with, so no gap is reported.
    if (periods.isEmpty())
        return std::nullopt;
    // The median hardly moves for one long gap, where a mean would grow with the very gap looked
    // for. For an even count this is the upper of the two middle periods.
    const auto middle = periods.begin() + periods.size() / 2;
    std::nth_element(periods.begin(), middle, periods.end());
    // Both limits must be passed: the floor lets short hiccups of a fast sampler through, the
    // multiple lets the ordinary pace of a slow one through.
    if (longest > HidingGapFloorMs && longest > HidingGapPeriods * *middle)
        return longest;
    return std::nullopt;
}

ReceiverRun::ReceiverRun(RunIo io, RunEvents events)
    : m_io(std::move(io)), m_events(std::move(events))
{
}

void ReceiverRun::progress(const QString &line) const
{
    if (m_events.progress)
        m_events.progress(line);
}

bool ReceiverRun::stopAsked()
{
    // A stop is latched: once seen, the callback is not asked again, and callers can go by
    // m_stopped to tell a stop from a failure.
    if (!m_stopped && m_io.stopRequested && m_io.stopRequested())
        m_stopped = true;
    return m_stopped;
}

bool ReceiverRun::failed(StopCause cause)
{
    // The first cause is kept, as later ones may only follow from it. The false returned lets a
    // caller fail and return in one statement.
    if (m_failure == StopCause::None)
        m_failure = cause;
    return false;
}

std::optional<PlayWindow> ReceiverRun::play(const ToneParams &tones, const QString &recording, QString *error)
{
    // The limit is tested before the count goes up, so there are at most GappedPlayReplays + 1
    // plays, and the message gives that number.
    for (int replays = 0;; ++replays) {
        const std::optional<PlayWindow> window = playOnce(tones, recording, error);
        // Without stamped readings the key changes are all there is: nothing tells a gap.
        if (!window || !m_io.samples)
            return window;
        // Readings are fetched from the request on but judged from the sound's start, so that the
        // last one before the sound is known.
        const std::optional<double> gap = hidingGapMs(m_io.samples(window->requestMs), window->startMs, window->endMs);
        if (!gap)
            return window;
        if (!m_io.canReplay) {
            *error = gapText(*gap) + QStringLiteral(": not judged, and not played again (the boards share every play)");
            return std::nullopt;
        }
        if (replays == GappedPlayReplays) {
            *error = gapText(*gap) + QStringLiteral(", %1 times in a row: not judged").arg(replays + 1);
            return std::nullopt;
        }
        // Only the gap of a discarded play reaches the tally here. Its readings do not, since
        // callers tally just the window they get back.
        m_tally.addReplay(*gap);
        progress(gapText(*gap) + QStringLiteral(": played again"));
    }
}

std::optional<PlayWindow> ReceiverRun::playOnce(const ToneParams &tones, const QString &recording, QString *error)
{
    PlayWindow window;
    if (stopAsked())
        return std::nullopt;
    // Taken before the play starts, so that no reading of the play can be earlier than the window.
    window.requestMs = m_io.nowMs();
    if (!m_io.startPlay(tones, recording, &window.lengthMs, error)) {
        failed(StopCause::Audio);
        return std::nullopt;
    }
    // Counts every play that was started in full, even one that is later stopped, fails or is
    // played again.
    m_playedMs += window.lengthMs;
    // A play of 1500 ms asked for at 10000 must finish by 11500 plus PlayOverrunMs. When several
    // boards share a play, the span of the whole replaces the length of this part.
    const double deadline =
        window.requestMs + (m_io.playSpanMs ? m_io.playSpanMs() : window.lengthMs) + PlayOverrunMs;
    QString playError;
    bool stopSent = false;
    while (!m_io.playFinished(&playError)) {
        // The player is told once, and the loop goes on until it reports the end, so that a
        // stopped run does not leave it playing. The deadline still holds meanwhile.
        if (!stopSent && stopAsked()) {
            if (m_io.stopPlay)
                m_io.stopPlay();
            stopSent = true;
        }
        if (!m_io.pollOnce(error)) {
            failed(StopCause::Board);
            return std::nullopt;
        }
        if (m_io.nowMs() > deadline) {
            *error = QStringLiteral("The audio device did not finish playing");
            failed(StopCause::Audio);
            return std::nullopt;
        }
    }
    // A play cut short gives no window, so it is never judged.
    if (stopSent)
        return std::nullopt;
    // The end of the play was reported, but with an error: what sounded is not known to be what
    // was asked for.
    if (!playError.isEmpty()) {
        *error = playError;
        failed(StopCause::Audio);
        return std::nullopt;
    }
    const std::optional<double> start = m_io.playStartMs();
    if (!start) {
        *error = QStringLiteral("The audio device did not report when playing began");
        failed(StopCause::Audio);
        return std::nullopt;
    }
    window.startMs = *start;
    // From the signal's end, which the player's trailing silence (or, in a shared play, the
    // later parts) may already have covered.
    const double settled = window.startMs + window.lengthMs + SettleMs;
    // Polling goes on through the settling time, or a late detection or release would go unread.
    while (m_io.nowMs() < settled) {
        if (stopAsked())
            return std::nullopt;
        if (!m_io.pollOnce(error)) {
            failed(StopCause::Board);
            return std::nullopt;
        }
    }
    // However late the play's end was told: what the pins did after the settling is not this play's.
    window.endMs = settled;
    return window;
}

std::optional<SamplingStats> ReceiverRun::sampling() const
{
    if (m_tally.isEmpty())
        return std::nullopt;
    // A RunIo that does not say how it samples counts as the monitor's polling.
    return m_tally.stats(m_io.sampling ? m_io.sampling() : Sampling::Monitor);
}

// Call this once per judged play: a second call would add the same readings to the tally again.
QVector<PinSample> ReceiverRun::tallyPlay(const PlayWindow &window)
{
    QVector<PinSample> samples;
    if (m_io.samples) {
        for (const PinSample &s : m_io.samples(window.requestMs))
            if (s.atMs <= window.endMs)
                samples.append(s);
    } else {
        samples = samplesFromChanges(m_io.changes(), window.requestMs, window.endMs);
    }
    m_tally.add(samples);
    if (m_io.audioTimeBase) {
        const AudioTimeBase base = m_io.audioTimeBase();
        // The worst play of the run bounds every result.
        if (!m_audio || base.uncertaintyMs > m_audio->uncertaintyMs)
            m_audio = base;
    }
    return samples;
}

QVector<ToneTiming> ReceiverRun::timeTones(const ToneParams &tones, const PlayWindow &window, int firstIndex,
                                           QVector<Glitch> *glitches)
{
    // Measuring also tallies the play, so a caller of timeTones() must not call tallyPlay() as
    // well. Calibration and sweeps call it for the tally and drop the timings.
    const QVector<PinSample> samples = tallyPlay(window);
    return measureTones(samples, playedTones(tones, window.startMs), window.endMs, glitches, firstIndex);
}

bool ReceiverRun::knowPins(QString *error)
{
    const double deadline = m_io.nowMs() + PinsKnownWithinMs;
    // The key changes are kept for the whole run, so once one is known this returns at once.
    while (m_io.changes().isEmpty()) {
        if (stopAsked())
            return false;
        if (!m_io.pollOnce(error))
            return failed(StopCause::Board);
        if (m_io.nowMs() > deadline) {
            *error = QStringLiteral("the board gave no whole reading in %1 ms").arg(PinsKnownWithinMs);
            return failed(StopCause::Board);
        }
    }
    return true;
}

bool ReceiverRun::calibrate(QString *error)
{
    if (!knowPins(error))
        return false;
    const ToneParams tone = uniformTones(CalibrationSymbol, CalibrationToneMs, nominal::PauseMs);
    for (int attempt = 1; attempt <= CalibrationTones; ++attempt) {
        progress(QStringLiteral("calibration: one %1 ms tone (%2 of at most %3)")
                     .arg(CalibrationToneMs).arg(attempt).arg(CalibrationTones));
        const std::optional<PlayWindow> window = play(tone, {}, error);
        if (!window)
            return false;
        QVector<Glitch> glitches;
        timeTones(tone, *window, 0, &glitches);
        // Every change so far: the state before the tone tells a rise from a high already there.
        const QVector<KeyChange> changes = changesBetween(m_io.changes(), -Infinity, window->endMs);
        m_calibrationMs = calibrationDelayMs(changes, window->startMs);
        // The first tone that shows a rise settles it, and the remaining ones are not played.
        if (m_calibrationMs) {
            m_calibrationTones = attempt;
            progress(QStringLiteral("calibration: pin 7 rose %1 ms after the tone began (tone %2 of at most %3)")
                         .arg(*m_calibrationMs, 0, 'f', 1).arg(attempt).arg(CalibrationTones));
            return true;
        }
        // A rise inside the latency given is no miss: more tones would show the same.
        const double latencyMs = m_audio ? m_audio->outputLatencyMs : 0;
        if (latencyMs > 0) {
            // startMs already holds the latency. With a start at 1000 and a latency of 200, a rise
            // at 850 comes before the start, but counted from 800 it is found at 50 ms, which
            // shows that the latency given is too large.
            if (const std::optional<double> early = calibrationDelayMs(changes, window->startMs - latencyMs)) {
                *error = QStringLiteral("Calibration failed: pin 7 rose %1 ms after the tone, before the %2 ms "
                                        "output latency given")
                             .arg(*early, 0, 'f', 1).arg(latencyMs);
                return failed(StopCause::Error);
            }
        }
    }
    *error = QStringLiteral("Calibration failed: pin 7 did not rise after any of %1 tones of %2 ms")
                 .arg(CalibrationTones).arg(CalibrationToneMs);
    return failed(StopCause::Error);
}

std::optional<QVector<VectorResult>> ReceiverRun::runVectors(const QVector<TestVector> &vectors, QString *error,
                                                             QVector<VectorResult> *unfinished)
{
    QVector<VectorResult> results;
    for (int i = 0; i < vectors.size(); ++i) {
        const TestVector &v = vectors.at(i);
        progress(QStringLiteral("vector %1/%2: %3 (%4)").arg(i + 1).arg(vectors.size()).arg(v.name, v.played));
        if (m_events.vectorStarted)
            m_events.vectorStarted(i, int(vectors.size()), v);
        const std::optional<PlayWindow> window = play(v.tone, v.recording, error);
        // A stop hands back the vectors judged so far as a normal result. The one that was
        // interrupted is not among them.
        if (!window && m_stopped)
            return results;
        if (!window) {
            if (unfinished)
                *unfinished = results;
            return std::nullopt;
        }
        const QVector<KeyChange> changes = m_io.changes();
        // Detections are worked out from the whole history and then cut to the window. Cutting the
        // changes first would lose the state the pins were in when it opened.
        const QVector<Detection> seen =
            detectionsBetween(detectionsFrom(changes), window->requestMs, window->endMs);
        results.append(judgeVector(v, seen));
        VectorResult &result = results.last();
        QVector<Glitch> glitches;
        // A recording goes through this as well, to have its readings tallied, but has no tones to
        // time, so its delays are left unset.
        const QVector<ToneTiming> timed = timeTones(v.tone, *window, 0, &glitches);
        if (v.recording.isEmpty()) {
            const MedianDelays medians = medianDelays(timed);
            result.medianDetectMs = medians.detectMs;
            result.medianReleaseMs = medians.releaseMs;
            result.tones = timed;
        }
        result.playedMs = window->lengthMs;
        if (!v.recording.isEmpty()) {
            const double seconds = window->lengthMs / MsPerSecond;
            // Each detection in a recording is a false one. Three in 90 s give 3 * 60 / 90 = 2.0 a
            // minute. A clip under a second counts as a whole one, which keeps the rate from
            // blowing up.
            result.played = QStringLiteral("%1: %2 false %3 in %4 s, %5 a minute")
                                .arg(v.recording)
                                .arg(seen.size())
                                .arg(seen.size() == 1 ? QStringLiteral("detection") : QStringLiteral("detections"))
                                .arg(seconds, 0, 'f', 1)
                                .arg(seen.size() * SecondsPerMinute / std::max(seconds, 1.0), 0, 'f', 1);
        }
        progress(QStringLiteral("vector %1/%2: %3 %4")
                       .arg(i + 1)
                       .arg(vectors.size())
                       .arg(v.name, result.passed ? QStringLiteral("pass") : failureText(result)));
        if (m_events.vectorDone)
            m_events.vectorDone(i, int(vectors.size()), result);
        // Keeps the trace of the first vector that fails, or of the first vector of all while none
        // has. With pass, fail, fail the second one's trace stays.
        if (!m_timing || (!result.passed && !m_timingFromFailure)) {
            const QVector<KeyChange> inside = changesBetween(changes, window->requestMs, window->endMs);
            m_timing = TimingTrace{v.name, toneIntervals(v.tone, window->startMs),
                                   pinHighIntervals(inside, ToneValidPin, window->endMs)};
            m_timingFromFailure = !result.passed;
        }
    }
    return results;
}

std::optional<SweepPoint> ReceiverRun::runSweepPoint(SweepParam param, double value, int trials, QString *error,
                                                     const TrialSetup &setup)
{
    // The tones timed are the tones played, set-up and its lead-in included.
    const ToneParams tones = trialsPlay(param, value, trials, setup);
    const std::optional<PlayWindow> window = play(tones, {}, error);
    // Null covers both a stop and a failure, and runSweep() tells them apart by m_stopped.
    if (!window)
        return std::nullopt;
    const QVector<Detection> seen = detectionsBetween(detectionsFrom(m_io.changes()),
                                                      window->requestMs, window->endMs);
    QVector<Glitch> glitches;
    timeTones(tones, *window, 0, &glitches);
    return scoreTrials(param, value, trials, window->startMs, m_calibrationMs.value_or(0), seen, setup);
}

std::optional<ErrorRun> ReceiverRun::runErrors(const ToneParams &digits, QString *error, double partMs,
                                               ErrorRun *unfinished)
{
    // Each part is a play of its own, so a gap in the readings costs a replay of that part and not
    // of all the digits.
    const QVector<ToneParams> parts = errorParts(digits, partMs);
    ErrorRun run;
    for (int i = 0; i < parts.size(); ++i) {
        const ToneParams &part = parts.at(i);
        progress(QStringLiteral("errors %1/%2: %3 digits, %4 s")
                     .arg(i + 1).arg(parts.size()).arg(part.steps.size())
                     .arg(playLengthMs(part) / MsPerSecond, 0, 'f', 1));
        const std::optional<PlayWindow> window = play(part, {}, error);
        if (!window && m_stopped)
            break;
        if (!window) {
            if (unfinished)
                *unfinished = run;
            return std::nullopt;
        }
        tallyPlay(*window);
        // Each part's window runs to the end of its settling, so a late digit is its own part's.
        const QString played = symbolsOf(part);
        const QString seen =
            seenSymbols(detectionsBetween(detectionsFrom(m_io.changes()), window->requestMs, window->endMs));
        // Played and seen digits are compared part by part, so a digit missed in one cannot upset
        // the count of the next. The totals are sums over the parts.
        const DigitErrors e = countDigitErrors(played, seen);
        run.played += played;
        run.seen += seen;
        run.errors.played += e.played;
        run.errors.missed += e.missed;
        run.errors.wrong += e.wrong;
        run.errors.extra += e.extra;
        run.playedMs += window->lengthMs;
        ++run.plays;
        run.parts.append(e);
        // The listener gets the totals so far, not this part's figures alone, which are the last
        // entry of run.parts.
        if (m_events.errorsPart)
            m_events.errorsPart(i + 1, int(parts.size()), run);
    }
    return run;
}

std::optional<SweepResult> ReceiverRun::runSweep(const Profile &profile, SweepParam param, double from, double to,
                                                 std::optional<double> step, double resolution, int trials,
                                                 QString *error, const TrialSetup &setup, SweepResult *unfinished)
{
    SweepResult result;
    result.param = param;
    result.setup = setup;
    result.from = from;
    result.to = to;
    result.bisect = !step;
    std::optional<Bisection> bisection;
    if (!step)
        bisection.emplace(from, to, resolution);
    const auto finish = [&](bool incomplete) {
        // A bisection keeps its own points, while a stepped sweep collects them in result. Only
        // the stepped ones are sorted here, after the boundary has been taken from them in the
        // order played.
        if (bisection) {
            result.points = bisection->points();
            result.boundary = bisection->boundary();
        } else {
            result.boundary = boundaryFromPoints(result.points);
            std::sort(result.points.begin(), result.points.end(),
                      [](const SweepPoint &a, const SweepPoint &b) { return a.value < b.value; });
        }
        result.incomplete = incomplete;
        result.limits = profileLimits(profile, param);
        // A parameter the profile states nothing about is measured, not judged.
        result.passed = !result.incomplete
                        && (result.limits.isEmpty() || boundaryMeetsLimits(result.limits, result.boundary));
        return result;
    };
    // Whatever was measured before the failure goes out marked as incomplete.
    const auto fail = [&]() -> std::optional<SweepResult> {
        if (unfinished)
            *unfinished = finish(true);
        return std::nullopt;
    };
    const auto measure = [&](double value, int index, int planned) -> std::optional<SweepPoint> {
        const std::optional<SweepPoint> point = runSweepPoint(param, value, trials, error, setup);
        if (point) {
            progress(QStringLiteral("%1 %2/%3: %4 %5: %6 of %7")
                         .arg(sweepParamName(param))
                         .arg(index)
                         .arg(planned)
                         .arg(value)
                         .arg(sweepUnit(param))
                         .arg(point->successes)
                         .arg(point->trials));
            if (m_events.sweepPoint)
                m_events.sweepPoint(*point, index, planned);
        }
        return point;
    };
    if (step) {
        const QVector<double> values = stepValues(from, to, *step);
        // A sweep that played nothing must not come out as a verdict.
        if (values.isEmpty()) {
            *error = QStringLiteral("a step of %1 %2 from %3 to %4 gives no values to play (at most %5)")
                         .arg(*step).arg(sweepUnit(param)).arg(from).arg(to).arg(MaxSweepPoints);
            failed(StopCause::Error);
            return fail();
        }
        for (int i = 0; i < values.size(); ++i) {
            const std::optional<SweepPoint> point = measure(values.at(i), i + 1, int(values.size()));
            // After a stop the sweep falls through to finish() with the points it has. The point
            // that was interrupted is not added.
            if (!point && m_stopped)
                break;
            if (!point)
                return fail();
            result.points.append(*point);
        }
    } else {
        const int planned = bisection->plannedPlays();
        int index = 0;
        // Each value depends on the results before it, so a point must be recorded before the next
        // value is asked for.
        while (const std::optional<double> value = bisection->next()) {
            const std::optional<SweepPoint> point = measure(*value, ++index, planned);
            if (!point && m_stopped)
                break;
            if (!point)
                return fail();
            bisection->record(*point);
        }
    }
    return finish(m_stopped);
}

std::optional<MapResult> ReceiverRun::runMap(RayMap map, const Profile &profile, int trials, QString *error,
                                              MapResult *unfinished)
{
    // The map is a copy, so rounds recorded here do not show in the caller's own.
    MapResult result;
    result.kind = map.kind();
    result.resolution = map.resolution();
    result.trials = trials;
    for (const Ray &r : map.rays())
        result.reach = std::max(result.reach, r.reach);
    const double began = m_io.nowMs();
    const auto finish = [&] {
        // This reflects only a stop, so the failure path below has to set the flag itself after
        // calling finish().
        result.incomplete = m_stopped;
        result.rounds = map.roundsDone();
        result.seconds = (m_io.nowMs() - began) / MsPerSecond;
        if (map.kind() == MapKind::Frequency)
            result.frequency = frequencyMaps(map, profile);
        else
            result.levelTwist = levelTwistMap(map, profile);
        return result;
    };
    const int planned = map.plannedRounds();
    int probesPlayed = 0;
    while (!map.finished()) {
        const QVector<Probe> round = map.nextRound();
        // A round may need several plays, as one play holds a limited number of tones. The answers
        // are appended in the order of the probes, which is how record() gets them.
        const QVector<QVector<Probe>> plays = splitRound(round, trials, MaxTonesPerMapPlay);
        QVector<bool> accepted;
        for (int i = 0; i < plays.size(); ++i) {
            const QVector<Probe> &probes = plays.at(i);
            const std::optional<PlayWindow> window = play(probesPlay(probes, trials), {}, error);
            // This leaves only the loop over the plays. The test after it ends the map before the
            // half-answered round is recorded.
            if (!window && m_stopped)
                break;
            if (!window) {
                if (unfinished) {
                    *unfinished = finish();
                    unfinished->incomplete = true;
                }
                return std::nullopt;
            }
            ++result.plays;
            tallyPlay(*window);
            const QVector<Detection> seen = detectionsBetween(detectionsFrom(m_io.changes()), window->requestMs,
                                                              window->endMs);
            accepted += scoreProbes(probes, trials, window->startMs, m_calibrationMs.value_or(0), seen);
            // Each later round holds at most one tone per ray: the time per tone so far bounds the rest.
            probesPlayed += int(probes.size());
            // The first round's size is no guide to later ones, so the number of rays stands in
            // for it. With 24 rays, 6 rounds planned and 48 of 96 probes scored, 48 + 5 * 24 = 168
            // are left. If those 48 took 60 s, that is 1.25 s each, about 210 s.
            const int laterRound = map.roundsDone() == 0 ? int(map.rays().size()) : int(round.size());
            const int probesLeft = int(round.size() - accepted.size()) + (planned - map.roundsDone() - 1) * laterRound;
            const double secondsLeft = std::max(0.0, (m_io.nowMs() - began) / probesPlayed * probesLeft / MsPerSecond);
            progress(QStringLiteral("%1 map: round %2/%3, play %4/%5 of %6 tones, about %7 s left")
                           .arg(mapKindName(map.kind()))
                           .arg(map.roundsDone() + 1)
                           .arg(planned)
                           .arg(i + 1)
                           .arg(plays.size())
                           .arg(probes.size() * trials)
                           .arg(secondsLeft, 0, 'f', 0));
            if (m_events.mapPlay)
                m_events.mapPlay(map.roundsDone() + 1, planned, secondsLeft);
        }
        if (m_stopped)
            break;
        map.record(accepted);
    }
    return finish();
}

std::optional<TimingResult> ReceiverRun::runTiming(const TimingPlan &plan, QString *error, TimingResult *unfinished)
{
    TimingResult result;
    result.toneMs = plan.toneMs;
    result.pauseMs = plan.pauseMs;
    result.profile = plan.profile;
    result.toneFrom = plan.toneFrom;
    result.pauseFrom = plan.pauseFrom;
    const auto finish = [&](bool incomplete) {
        result.incomplete = incomplete;
        // The figures cover all plays tallied by this object, calibration included, not just the
        // timing rounds. With none tallied the defaults stay.
        if (const std::optional<SamplingStats> stats = sampling())
            result.sampling = *stats;
        if (m_audio)
            result.audio = *m_audio;
        return result;
    };
    // The number of tones planned, for showing progress: 16 symbols repeated 5 times make 80.
    const int count = int(plan.symbols.size()) * plan.repeat;
    // One round plays every symbol once, so that the code changes on every tone of a plan with
    // more than one symbol: a chip late with its code shows the last tone's.
    for (int round = 1; round <= plan.repeat; ++round) {
        ToneParams tones = uniformTones(plan.symbols, plan.toneMs, plan.pauseMs);
        tones.levelDbm0 = plan.levelDbm0;
        progress(QStringLiteral("timing %1/%2: %3 tones (%4)").arg(round).arg(plan.repeat).arg(plan.symbols.size()).arg(plan.symbols));
        const std::optional<PlayWindow> window = play(tones, {}, error);
        if (!window && m_stopped)
            break;
        if (!window) {
            if (unfinished)
                *unfinished = finish(true);
            return std::nullopt;
        }
        // The tones already measured give the first index, so numbering runs on across rounds:
        // with 16 symbols the third round starts at 32. Glitches of all rounds gather in one list.
        const QVector<ToneTiming> timed = timeTones(tones, *window, int(result.tones.size()), &result.glitches);
        for (const ToneTiming &t : timed) {
            result.tones.append(t);
            if (m_events.timingTone)
                m_events.timingTone(t.index, count, t);
        }
        // These medians are of this round alone and serve only the progress line.
        const MedianDelays medians = medianDelays(timed);
        progress(QStringLiteral("timing %1/%2: detect median %3, release median %4")
                     .arg(round)
                     .arg(plan.repeat)
                     .arg(delayText(medians.detectMs), delayText(medians.releaseMs)));
    }
    return finish(m_stopped);
}

} // namespace receiver
