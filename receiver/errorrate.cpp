/*
 * Counts how the digits seen differ from the digits played and judges the resulting error rate.
 * The counts from countDigitErrors go into wilsonInterval as errors against digits played, and
 * judgeRate compares that interval with the highest rate allowed. rateVerdictText runs these last
 * two steps itself and words the outcome. Separately, errorParts cuts a long sequence into plays
 * before anything is counted. The functions share no state, only the constants above them and the
 * 95 % quantile.
 */
#include "receiver/errorrate.h"

#include "common/units.h"
#include "tone/sequence.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace receiver {

namespace {

// The normal quantile for a two-sided 95 % interval.
constexpr double Z95 = 1.959963985;
// Under 1 %, a rate shows three decimals: 0.010 % is 1 in 10 000.
constexpr double FineBelowPct = 1;
// The generator takes any part: its longest digit and the lead-in on top of a full part.
static_assert(ErrorPartMs + tone::MaxToneMs + tone::MaxPauseMs + tone::MaxLeadInMs <= tone::MaxSequenceMs);

// The cheapest way to a table position, where cost equals missed + wrong + extra. Carrying the
// tallies along spares a walk back through the whole table, so two rows are enough.
struct Cell
{
    int cost = 0;
    int missed = 0;
    int wrong = 0;
    int extra = 0;
};

QString percent(double share, int decimals)
{
    return QString::number(PerCent * share, 'f', decimals) + QStringLiteral(" %");
}

} // namespace

// Classic edit distance, filled row by row over the played digits. A tie goes to a substitution:
// "12" seen as "21" costs 2 either way and counts as two wrong, not as one missed and one extra.
DigitErrors countDigitErrors(const QString &played, const QString &seen)
{
    const qsizetype n = played.size();
    const qsizetype m = seen.size();
    // Two rows of the edit-distance table, each cell carrying how its cost was made up.
    std::vector<Cell> previous(std::size_t(m + 1));
    std::vector<Cell> current(std::size_t(m + 1));
    // Against no played digit, every seen digit is extra.
    for (qsizetype j = 0; j <= m; ++j)
        previous[std::size_t(j)] = {int(j), 0, 0, int(j)};
    for (qsizetype i = 1; i <= n; ++i) {
        // Against no seen digit, every digit played so far is missed.
        current[0] = {int(i), int(i), 0, 0};
        for (qsizetype j = 1; j <= m; ++j) {
            const Cell &diagonal = previous[std::size_t(j - 1)];
            const bool same = played.at(i - 1) == seen.at(j - 1);
            Cell best = diagonal;
            best.cost += same ? 0 : 1;
            best.wrong += same ? 0 : 1;
            Cell miss = previous[std::size_t(j)];
            ++miss.cost;
            ++miss.missed;
            Cell insert = current[std::size_t(j - 1)];
            ++insert.cost;
            ++insert.extra;
            for (const Cell &c : {miss, insert})
                if (c.cost < best.cost)
                    best = c;
            current[std::size_t(j)] = best;
        }
        // The finished row becomes previous, which is why the result is read from there; with
        // nothing played it is still the starting row.
        std::swap(previous, current);
    }
    const Cell &end = previous[std::size_t(m)];
    return {int(n), end.missed, end.wrong, end.extra};
}

// Extra digits can push failures above trials, hence the clamp. 0 failures in 100 trials give 0 to
// about 0.037, and no trials give the whole range from 0 to 1.
RateInterval wilsonInterval(int failures, int trials)
{
    if (trials <= 0)
        return {0, 0, 1};
    const double n = trials;
    const double p = std::clamp(double(failures), 0.0, n) / n;
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    return {p, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

QString rateText(const RateInterval &interval, int trials)
{
    if (trials <= 0)
        return QStringLiteral("no digits");
    // One precision for the rate and both bounds, each with its unit (as ISO 80000-1 writes a range).
    const int decimals = PerCent * interval.high < FineBelowPct ? 3 : 2;
    return QStringLiteral("%1 (%2 to %3)")
        .arg(percent(interval.rate, decimals), percent(interval.low, decimals), percent(interval.high, decimals));
}

// The interval's top is tested first, so equality passes. A rate exactly at the maximum with a top
// above it is NotShown, not Failed.
RateVerdict judgeRate(const RateInterval &interval, std::optional<double> maxRatePct)
{
    if (!maxRatePct)
        return RateVerdict::NotJudged;
    const double max = *maxRatePct / PerCent;
    if (interval.high <= max)
        return RateVerdict::Passed;
    return interval.rate > max ? RateVerdict::Failed : RateVerdict::NotShown;
}

int cleanDigitsToShow(double maxRatePct)
{
    // With no error the interval's top is z²/(n + z²); the search settles the rounding.
    const double max = maxRatePct / PerCent;
    // Solving z²/(n + z²) ≤ max for n gives z²(1 - max)/max, so max must be above zero. For 1 %
    // that is 380.3; the search starts at 379 and stops at 381.
    int n = std::max(1, int(std::floor(Z95 * Z95 * (1 - max) / max)) - 1);
    while (wilsonInterval(0, n).high > max)
        ++n;
    return n;
}

QString rateVerdictName(RateVerdict verdict)
{
    switch (verdict) {
    case RateVerdict::NotJudged:
        return QStringLiteral("not-judged");
    case RateVerdict::Passed:
        return QStringLiteral("pass");
    case RateVerdict::NotShown:
        return QStringLiteral("not-shown");
    case RateVerdict::Failed:
        return QStringLiteral("fail");
    }
    return {};
}

QString rateVerdictText(const DigitErrors &errors, std::optional<double> maxRatePct)
{
    const RateInterval interval = wilsonInterval(errors.errors(), errors.played);
    const QString max = maxRatePct ? QString::number(*maxRatePct) + QStringLiteral(" %") : QString();
    switch (judgeRate(interval, maxRatePct)) {
    case RateVerdict::NotJudged:
        return QStringLiteral("not judged (no highest error rate given)");
    case RateVerdict::Passed:
        return QStringLiteral("pass: at or under %1 with 95 % confidence").arg(max);
    case RateVerdict::Failed:
        return QStringLiteral("FAIL: above %1").arg(max);
    case RateVerdict::NotShown:
        // judgeRate answers NotJudged without a maximum, so maxRatePct holds a value here.
        return QStringLiteral("FAIL: not shown to be at or under %1 (the interval reaches %2 %); "
                              "it takes at least %3 digits without an error to show it")
            .arg(max, QString::number(PerCent * interval.high, 'g', 3))
            .arg(cleanDigitsToShow(*maxRatePct));
    }
    return {};
}

// With a lead-in of 100 ms, steps of 200 ms and a limit of 1000 ms, four steps fill a part (900
// ms), so ten steps make parts of 4, 4 and 2. No steps give no parts.
QVector<ToneParams> errorParts(const ToneParams &digits, double maxPartMs)
{
    QVector<ToneParams> parts;
    ToneParams part = digits;
    part.steps.clear();
    double lengthMs = digits.impairments.leadInMs;
    for (const ToneStep &step : digits.steps) {
        const double stepMs = step.toneMs + step.pauseMs;
        // The check for an empty part lets a step longer than the limit through as a part of its
        // own instead of appending an empty one.
        if (!part.steps.isEmpty() && lengthMs + stepMs > maxPartMs) {
            parts.append(part);
            part.steps.clear();
            // Noise of its own: the same noise in every part would repeat its errors.
            ++part.impairments.seed;
            // Each part is played with its own lead-in, so its length counts from there again.
            lengthMs = digits.impairments.leadInMs;
        }
        part.steps.append(step);
        lengthMs += stepMs;
    }
    if (!part.steps.isEmpty())
        parts.append(part);
    return parts;
}

} // namespace receiver
