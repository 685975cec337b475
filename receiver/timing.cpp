/*
 * Measures how fast a receiver's tone-valid pin follows the tones played to it. Timestamped pin
 * readings become pulses, measureTones assigns each pulse to a tone from playedTones, and the
 * delays and glitches that result are summed up by timingRows and judged by timingPassed. Readings
 * and tones must be on the same clock, since delays are plain differences between the two.
 * SamplingTally separately gathers how densely the pins were read, which limits how exact an edge
 * can be.
 */
#include "receiver/timing.h"

#include "dtmf/codetable.h"

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

// A rise this long after its tone ended is no tone's: data sheets give detect delays of up to
// about 14 ms plus a guard time of a few tens of ms.
constexpr double LateRiseMs = 100;
constexpr double OverallPct = 95;
constexpr double P99Pct = 99;

bool high(const PinSample &s)
{
    return (s.pins >> dtmf::ToneValidPin) & 1;
}

// Pins that stand for no symbol give a null QChar, which then matches no played symbol.
QChar symbolOf(quint8 pins)
{
    const std::optional<char> symbol = dtmf::symbolOfPins(pins);
    return symbol ? QChar::fromLatin1(*symbol) : QChar();
}

// One high of pin 7 as the readings show it.
struct Pulse
{
    double riseMs = 0;
    double riseUncertaintyMs = 0;
    // Stays empty when the pin was still high at the last reading used.
    std::optional<double> fallMs;
    double fallUncertaintyMs = 0;
    // The code at the first high reading, against which the later ones of the same pulse are
    // compared.
    quint8 firstHighPins = 0;
    bool steady = true;
};

// The edge lies somewhere between the two readings, so half their distance counts, plus half the
// longer round trip for the moment of reading itself. Readings at 10 and 12 ms with trips of 1 and
// 1.4 ms give 1 + 0.7 = 1.7 ms.
double edgeUncertainty(const PinSample &before, const PinSample &after)
{
    return (after.atMs - before.atMs) / 2 + std::max(before.roundTripMs, after.roundTripMs) / 2;
}

// Follows the pin through readings in time order and places each edge halfway between the valid
// readings around it.
QVector<Pulse> pulsesOf(const QVector<PinSample> &samples, double windowEndMs)
{
    QVector<Pulse> pulses;
    const PinSample *previous = nullptr;
    bool inHigh = false;
    for (const PinSample &s : samples) {
        // An invalid reading says nothing about the pin, so an edge beside it spans the wider
        // distance between its valid neighbours and gets a larger uncertainty.
        if (!s.valid)
            continue;
        if (s.atMs > windowEndMs)
            break;
        if (high(s) && !inHigh) {
            // With no whole reading before, the rise lies anywhere after the window's first one.
            const PinSample *before = previous ? previous : &samples.first() != &s ? &samples.first() : nullptr;
            Pulse p;
            // A pin that is high at the very first reading has no earlier time to average with, so
            // the pulse starts at that reading.
            p.riseMs = before ? (before->atMs + s.atMs) / 2 : s.atMs;
            p.riseUncertaintyMs = before ? edgeUncertainty(*before, s) : s.roundTripMs / 2;
            p.firstHighPins = s.pins;
            pulses.append(p);
            inHigh = true;
        } else if (high(s) && inHigh) {
            // Only the code bits are compared, so a change on another pin does not make the pulse
            // unsteady.
            if ((s.pins & dtmf::CodeMask) != (pulses.last().firstHighPins & dtmf::CodeMask))
                pulses.last().steady = false;
        } else if (!high(s) && inHigh) {
            // previous is set here, because inHigh means that a valid high reading came before.
            pulses.last().fallMs = (previous->atMs + s.atMs) / 2;
            pulses.last().fallUncertaintyMs = edgeUncertainty(*previous, s);
            inHigh = false;
        }
        previous = &s;
    }
    return pulses;
}

} // namespace

std::optional<Sampling> parseSampling(const QString &name)
{
    if (name == QLatin1String("fast"))
        return Sampling::Fast;
    if (name == QLatin1String("monitor"))
        return Sampling::Monitor;
    return std::nullopt;
}

QString samplingName(Sampling sampling)
{
    return sampling == Sampling::Fast ? QStringLiteral("fast") : QStringLiteral("monitor");
}

// Nearest rank, without interpolation: for 95 % of ten values the rank 9.5 goes up to 10, which is
// index 9. The list must be sorted ascending and not empty.
double percentile(const QVector<double> &sorted, double pct)
{
    const qsizetype rank = qsizetype(std::ceil(pct / 100 * double(sorted.size())));
    return sorted.at(std::clamp<qsizetype>(rank - 1, 0, sorted.size() - 1));
}

// An empty list leaves count at 0, which callers test before they use the median.
DelayStats delayStats(QVector<double> values)
{
    DelayStats s;
    s.count = int(values.size());
    if (values.isEmpty())
        return s;
    std::sort(values.begin(), values.end());
    s.min = values.first();
    s.max = values.last();
    const qsizetype n = values.size();
    // An even number of values has no middle one, so the two around the centre are averaged:
    // indices 1 and 2 of four.
    s.median = n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
    s.p95 = percentile(values, OverallPct);
    return s;
}

// A histogram keeps the memory fixed however many readings come in, at the price of rounding to
// BinMs. Longer times all land in the last bin and negative ones in the first.
void SamplingTally::count(std::vector<qint64> &bins, double ms)
{
    if (bins.empty())
        bins.assign(size_t(LongestBinnedMs / BinMs) + 1, 0);
    const double bin = std::clamp(std::round(ms / BinMs), 0.0, double(bins.size() - 1));
    ++bins[size_t(bin)];
}

// total must be the number of values in the bins. With 3, 5 and 2 values in the first bins, 50 %
// of 10 is rank 5; the running sum goes 3, 8, so bin 1 holds it.
double SamplingTally::percentileOf(const std::vector<qint64> &bins, qint64 total, double pct)
{
    // At least 1, since a rank of 0 would be reached in the first bin even when that is empty.
    const qint64 rank = std::max<qint64>(1, qint64(std::ceil(pct / 100 * double(total))));
    qint64 seen = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        seen += bins[i];
        if (seen >= rank)
            return double(i) * BinMs;
    }
    return LongestBinnedMs;
}

// Each call is a stretch of its own: no period or gap is counted from the end of one call to the
// start of the next.
void SamplingTally::add(const QVector<PinSample> &samples)
{
    m_readings += int(samples.size());
    const PinSample *lastValid = nullptr;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const PinSample &s = samples.at(i);
        if (i > 0) {
            // Periods run between all neighbouring readings, valid or not, while the longest gap
            // runs between valid ones. Valid readings at 0 and 4 ms with an invalid one at 2 ms
            // give two periods of 2 and a gap of 4.
            count(m_periods, s.atMs - samples.at(i - 1).atMs);
            ++m_periodCount;
        }
        if (!s.valid) {
            ++m_invalid;
            continue;
        }
        count(m_trips, s.roundTripMs);
        ++m_tripCount;
        if (lastValid)
            m_longestGapMs = std::max(m_longestGapMs, s.atMs - lastValid->atMs);
        lastValid = &s;
    }
}

// Replayed plays keep their own longest gap, apart from the one that add maintains.
void SamplingTally::addReplay(double gapMs)
{
    ++m_replays;
    m_longestReplayedGapMs = std::max(m_longestReplayedGapMs, gapMs);
}

SamplingStats SamplingTally::stats(Sampling mode) const
{
    SamplingStats stats;
    stats.mode = mode;
    stats.readings = m_readings;
    stats.invalid = m_invalid;
    stats.longestGapMs = m_longestGapMs;
    stats.replayedPlays = m_replays;
    stats.longestReplayedGapMs = m_longestReplayedGapMs;
    // A single reading has no period, and invalid readings alone have no round trip; those figures
    // then keep their defaults.
    if (m_periodCount > 0) {
        stats.medianPeriodMs = percentileOf(m_periods, m_periodCount, 50);
        stats.p99PeriodMs = percentileOf(m_periods, m_periodCount, P99Pct);
    }
    if (m_tripCount > 0) {
        stats.medianRoundTripMs = percentileOf(m_trips, m_tripCount, 50);
        stats.p99RoundTripMs = percentileOf(m_trips, m_tripCount, P99Pct);
    }
    return stats;
}

SamplingStats samplingStats(Sampling mode, const QVector<PinSample> &samples)
{
    SamplingTally tally;
    tally.add(samples);
    return tally.stats(mode);
}

// Adds up the steps after the lead-in. A start of 1000, a lead-in of 500 and steps of 50 ms tone
// and 50 ms pause put the tones at 1500 to 1550 and 1600 to 1650.
QVector<PlayedTone> playedTones(const ToneParams &params, double startMs)
{
    QVector<PlayedTone> tones;
    double t = startMs + params.impairments.leadInMs;
    for (const ToneStep &step : params.steps) {
        tones.append({step.symbol, t, t + step.toneMs});
        t += step.toneMs + step.pauseMs;
    }
    return tones;
}

QString glitchName(GlitchKind kind)
{
    switch (kind) {
    case GlitchKind::NoTone: return QStringLiteral("high with no tone");
    case GlitchKind::Double: return QStringLiteral("double registration");
    case GlitchKind::Short: return QStringLiteral("short high");
    }
    return {};
}

// Every tone gets an entry, even when no pulse belongs to it. tones must be in order of time, and
// glitches must not be null, as it is appended to. firstIndex lets the numbering run on over
// several plays.
QVector<ToneTiming> measureTones(const QVector<PinSample> &samples, const QVector<PlayedTone> &tones,
                                 double windowEndMs, QVector<Glitch> *glitches, int firstIndex)
{
    QVector<ToneTiming> timings;
    for (qsizetype i = 0; i < tones.size(); ++i) {
        ToneTiming t;
        t.index = firstIndex + int(i);
        t.symbol = tones.at(i).symbol;
        t.startMs = tones.at(i).startMs;
        t.endMs = tones.at(i).endMs;
        timings.append(t);
    }
    // Searches backwards for the latest tone that had started by the rise. For a tone from 1000 to
    // 1050 a rise at 1150 still belongs to it and one at 1151 to none, but a next tone starting at
    // 1100 would take both.
    const auto toneOf = [&](double riseMs) -> int {
        for (qsizetype i = tones.size() - 1; i >= 0; --i) {
            if (tones.at(i).startMs > riseMs)
                continue;
            const bool beforeNext = i + 1 >= tones.size() || riseMs < tones.at(i + 1).startMs;
            return beforeNext && riseMs <= tones.at(i).endMs + LateRiseMs ? int(i) : -1;
        }
        return -1;
    };
    for (const Pulse &p : pulsesOf(samples, windowEndMs)) {
        // A pulse without a fall is counted up to the window's end, so its length is a lower
        // bound.
        const double highMs = p.fallMs.value_or(windowEndMs) - p.riseMs;
        const int i = toneOf(p.riseMs);
        if (i < 0) {
            glitches->append({GlitchKind::NoTone, p.riseMs, highMs, -1});
            continue;
        }
        ToneTiming &t = timings[i];
        const int index = t.index;
        // Needs a fall: a pulse cut off by the window's end may look short without being so.
        if (highMs < ShortHighMs && p.fallMs) {
            t.shortHigh = true;
            glitches->append({GlitchKind::Short, p.riseMs, highMs, index});
        }
        // The first rise sets the detect delay and the code; later ones are double registrations.
        // A short second pulse is therefore reported twice, as Short and as Double.
        if (++t.rises > 1) {
            glitches->append({GlitchKind::Double, p.riseMs, highMs, index});
        } else {
            t.riseMs = p.riseMs;
            t.riseUncertaintyMs = p.riseUncertaintyMs;
            t.detectMs = p.riseMs - t.startMs;
            t.highMs = highMs;
            t.seenAtRise = symbolOf(p.firstHighPins);
            t.codeValidAtRise = t.seenAtRise.toUpper() == t.symbol.toUpper();
        }
        // One unsteady pulse marks the tone for good, even when later pulses are steady.
        t.codeSteady = t.codeSteady && p.steady;
        // Overwritten by each pulse, so the release delay runs to the last fall. It is negative
        // when the pin fell before the tone ended, and empty when the last pulse has no fall.
        t.fallMs = p.fallMs;
        t.fallUncertaintyMs = p.fallUncertaintyMs;
        t.releaseMs = p.fallMs ? std::optional<double>(*p.fallMs - t.endMs) : std::nullopt;
    }
    return timings;
}

// The same reckoning as for a single edge, with 99th percentiles in place of two readings: a
// period of 2 ms, a trip of 1 ms and an audio uncertainty of 1 ms give 2.5 ms.
double timingResolutionMs(const SamplingStats &sampling, const AudioTimeBase &audio)
{
    return sampling.p99PeriodMs / 2 + sampling.p99RoundTripMs / 2 + audio.uncertaintyMs;
}

// A missed tone gives no value instead of a zero, which would pull the statistics down.
QVector<double> detectDelays(const QVector<ToneTiming> &tones)
{
    QVector<double> delays;
    for (const ToneTiming &t : tones)
        if (t.detectMs)
            delays.append(*t.detectMs);
    return delays;
}

// May be shorter than the detect list, so the two cannot be paired by index.
QVector<double> releaseDelays(const QVector<ToneTiming> &tones)
{
    QVector<double> delays;
    for (const ToneTiming &t : tones)
        if (t.releaseMs)
            delays.append(*t.releaseMs);
    return delays;
}

// One row per symbol in the order of first appearance, then one over all tones.
QVector<TimingRow> timingRows(const TimingResult &result)
{
    QString order;
    for (const ToneTiming &t : result.tones)
        if (!order.contains(t.symbol))
            order += t.symbol;
    const auto rowOf = [&](const QString &label, const auto &take) {
        TimingRow row;
        row.label = label;
        QVector<ToneTiming> mine;
        for (const ToneTiming &t : result.tones) {
            if (!take(t))
                continue;
            mine.append(t);
            ++row.tones;
            row.missed += t.detected() ? 0 : 1;
            // Counted for detected tones alone, so that a missed tone does not show up as a code
            // failure too.
            row.codeFailures += t.detected() && !(t.codeValidAtRise && t.codeSteady) ? 1 : 0;
        }
        for (const Glitch &g : result.glitches) {
            // A glitch belongs to the row that holds its tone. One with no tone has index -1 and
            // appears in the "all" row, which is recognised by its label.
            const bool ours = g.tone >= 0 ? std::any_of(mine.cbegin(), mine.cend(),
                                                        [&](const ToneTiming &t) { return t.index == g.tone; })
                                          : label == QLatin1String("all");
            row.glitches += ours ? 1 : 0;
        }
        row.detect = delayStats(detectDelays(mine));
        row.release = delayStats(releaseDelays(mine));
        return row;
    };
    QVector<TimingRow> rows;
    for (const QChar symbol : order)
        rows.append(rowOf(QString(symbol), [symbol](const ToneTiming &t) { return t.symbol == symbol; }));
    rows.append(rowOf(QStringLiteral("all"), [](const ToneTiming &) { return true; }));
    return rows;
}

// An empty result has to be refused here, because all_of is true for no tones.
bool timingPassed(const TimingResult &result)
{
    if (result.incomplete || !result.glitches.isEmpty() || result.tones.isEmpty())
        return false;
    return std::all_of(result.tones.cbegin(), result.tones.cend(), [](const ToneTiming &t) { return t.passed(); });
}

MedianDelays medianDelays(const QVector<ToneTiming> &tones)
{
    MedianDelays m;
    const DelayStats detect = delayStats(detectDelays(tones));
    const DelayStats release = delayStats(releaseDelays(tones));
    // Without a measured value the field keeps its default, so a median of 0 from no data is not
    // passed on.
    if (detect.count > 0)
        m.detectMs = detect.median;
    if (release.count > 0)
        m.releaseMs = release.median;
    return m;
}

QString samplingLine(const SamplingStats &sampling, const std::optional<AudioTimeBase> &audio)
{
    QString line = QStringLiteral("sampling %1: period median %2 ms, p99 %3 ms, longest gap %4 ms, %5 readings")
                       .arg(samplingName(sampling.mode))
                       .arg(sampling.medianPeriodMs, 0, 'f', 2)
                       .arg(sampling.p99PeriodMs, 0, 'f', 2)
                       .arg(sampling.longestGapMs, 0, 'f', 2)
                       .arg(sampling.readings);
    if (sampling.invalid > 0)
        line += QStringLiteral(" (%1 without a whole reply)").arg(sampling.invalid);
    if (sampling.replayedPlays > 0)
        line += QStringLiteral("; %1 played again, readings up to %2 ms apart")
                    .arg(sampling.replayedPlays == 1 ? QStringLiteral("1 play") : QStringLiteral("%1 plays").arg(sampling.replayedPlays))
                    .arg(sampling.longestReplayedGapMs, 0, 'f', 0);
    if (audio) {
        // The method text is inserted last, so a percent sign with a digit in it is not taken for
        // a placeholder.
        line += QStringLiteral("; audio time base ±%1 ms (%2)").arg(audio->uncertaintyMs, 0, 'f', 1).arg(audio->method);
        if (audio->outputLatencyMs != 0)
            line += QStringLiteral(", output latency %1 ms subtracted").arg(audio->outputLatencyMs, 0, 'f', 1);
    }
    return line;
}

TimingPlan timingPlan(const Profile &profile)
{
    TimingPlan plan;
    plan.profile = profileLabel(profile);
    // Without a figure the plan's default length stays in place, and the text says that it is
    // nominal.
    const auto from = [&](const std::optional<Figure> &figure, double *ms, QString *text, const QString &what) {
        if (figure) {
            *ms = figure->value;
            *text = QStringLiteral("operate %1 (%2)").arg(what, figure->source);
        } else {
            *text = QStringLiteral("nominal (%1 states no operate %2)").arg(profileLabel(profile), what);
        }
    };
    from(profile.toneOperateMs, &plan.toneMs, &plan.toneFrom, QStringLiteral("tone"));
    from(profile.pauseOperateMs, &plan.pauseMs, &plan.pauseFrom, QStringLiteral("pause"));
    return plan;
}

QString timingFigures(const TimingResult &result)
{
    return QStringLiteral("under %1: tone = %2, pause = %3").arg(result.profile, result.toneFrom, result.pauseFrom);
}

} // namespace receiver
