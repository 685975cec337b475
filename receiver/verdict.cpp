/*
 * Turns the decoder's time-stamped key changes into what the receiver tests judge: detected
 * symbols, the spans a pin was high, and pass or fail against a test vector. A change's symbol
 * decides whether it is a detection, while pin levels come from its key. detectionsFrom yields the
 * list that detectionsBetween narrows and judgeVector compares. No state is kept between calls,
 * and the pin functions rely on changes in time order.
 */
#include "receiver/verdict.h"

namespace receiver {

namespace {

// Bit n of the number is pin n, so "80" has pin 7 high and the rest low. A key that is not
// hexadecimal, an empty one included, gives no level instead of a low one.
std::optional<bool> pinLevel(const QByteArray &key, int pin)
{
    bool ok = false;
    const uint value = key.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return ((value >> pin) & 1U) != 0;
}

} // namespace

QVector<Detection> detectionsFrom(const QVector<KeyChange> &changes)
{
    QVector<Detection> detections;
    for (const KeyChange &change : changes)
        if (!change.symbol.isEmpty())
            detections.append({double(change.atMs), change.symbol});
    return detections;
}

// The window holds fromMs but not toMs, so adjoining windows do not count one detection twice.
QVector<Detection> detectionsBetween(const QVector<Detection> &detections, double fromMs, double toMs)
{
    QVector<Detection> inside;
    for (const Detection &d : detections)
        if (d.ms >= fromMs && d.ms < toMs)
            inside.append(d);
    return inside;
}

QString seenSymbols(const QVector<Detection> &detections)
{
    QString symbols;
    for (const Detection &d : detections)
        symbols += d.symbol;
    return symbols;
}

QVector<Interval> pinHighIntervals(const QVector<KeyChange> &changes, int pin, double endMs)
{
    QVector<Interval> intervals;
    std::optional<double> riseMs;
    for (const KeyChange &change : changes) {
        const std::optional<bool> high = pinLevel(change.key, pin);
        // An unreadable key leaves an open interval open; taking it as low would split one high
        // stretch in two.
        if (!high)
            continue;
        if (*high && !riseMs) {
            riseMs = double(change.atMs);
        } else if (!*high && riseMs) {
            intervals.append({*riseMs, double(change.atMs)});
            riseMs.reset();
        }
    }
    if (riseMs)
        intervals.append({*riseMs, endMs});
    return intervals;
}

QVector<Interval> toneIntervals(const ToneParams &params, double startMs)
{
    QVector<Interval> intervals;
    double t = startMs + params.impairments.leadInMs;
    for (const ToneStep &step : params.steps) {
        // A 100 ms tone with a 20 ms break sounds from 0 to 40 and from 60 to 100. A break as long
        // as the tone or longer is not cut out.
        if (params.breakMs > 0 && params.breakMs < step.toneMs) {
            const double half = (step.toneMs - params.breakMs) / 2;
            intervals.append({t, t + half});
            intervals.append({t + half + params.breakMs, t + step.toneMs});
        } else {
            intervals.append({t, t + step.toneMs});
        }
        t += step.toneMs + step.pauseMs;
    }
    return intervals;
}

VectorResult judgeVector(const TestVector &vector, const QVector<Detection> &detections)
{
    VectorResult result;
    result.name = vector.name;
    result.played = vector.played;
    result.expected = vector.expect == Expect::EachOnce ? symbolsOf(vector.tone) : QString();
    result.seen = seenSymbols(detections);
    // Order and repeats count too; when nothing is expected, a single detection fails the vector.
    result.passed = result.seen == result.expected;
    result.detections = detections;
    result.tone = vector.tone;
    result.recording = vector.recording;
    if (vector.expect == Expect::EachOnce) {
        result.errors = countDigitErrors(result.expected, result.seen);
    } else {
        result.errors.played = int(vector.tone.steps.size());
        result.errors.extra = int(result.seen.size());
    }
    return result;
}

QString failureText(const VectorResult &result)
{
    const auto shown = [](const QString &s) {
        return s.isEmpty() ? QStringLiteral("nothing") : s;
    };
    return QStringLiteral("expected %1, seen %2").arg(shown(result.expected), shown(result.seen));
}

std::optional<double> calibrationDelayMs(const QVector<KeyChange> &changes, double toneStartMs)
{
    std::optional<bool> wasHigh;
    for (const KeyChange &change : changes) {
        const std::optional<bool> high = pinLevel(change.key, ToneValidPin);
        if (!high)
            continue;
        // The first readable level only sets the baseline: an empty wasHigh does not equal false,
        // so a pin already high gives no rise.
        const bool rose = *high && wasHigh == false;
        wasHigh = *high;
        if (rose && change.atMs >= toneStartMs)
            return change.atMs - toneStartMs;
    }
    return std::nullopt;
}

} // namespace receiver
