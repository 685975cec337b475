/*
 * Turns the results of sweeps, test vectors, timing runs, maps and error runs into findings, one
 * common form that can be printed as a line or stored as JSON and read back. Sweep and timing
 * figures pass through judgedFinding to judge, which weighs the margin to the limits against the
 * uncertainty. Vectors, maps and error runs bring a verdict from their own pass flags or from
 * judgeRate, and stopped runs can replace a verdict afterwards. The text functions take their
 * decimals from the uncertainty, so a value, its uncertainty and its margin line up. The JSON
 * writer and reader share the names of verdicts and bounds, which makes those names part of the
 * file format.
 */
#include "receiver/finding.h"

#include "common/units.h"
#include "receiver/chart.h"
#include "receiver/reportformat.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

// Without an uncertainty a figure shows this many places at most.
constexpr int PlainDecimals = 2;
// The most places an uncertainty is shown to: finer than any figure the rig measures.
constexpr int MostDecimals = 6;

// findingFromJson looks verdicts up in this list. A new Verdict has to be added here as well as in
// verdictName, or findings that carry it are refused when read.
constexpr Verdict AllVerdicts[] = {Verdict::Pass, Verdict::Between, Verdict::Fail, Verdict::NotJudged,
                                   Verdict::NotMeasured};

QString limitName(bool operate)
{
    return operate ? QStringLiteral("operate") : QStringLiteral("non-operate");
}

// How far inside its limit the value lies.
double marginTo(const Limit &limit, double value)
{
    return limit.bound == Bound::AtLeast ? value - limit.value : limit.value - value;
}

// Rounding can leave a bare minus sign: -0.04 at one decimal prints as "-0.0", which becomes
// "0.0".
QString numberAt(double value, int decimals)
{
    const QString s = QString::number(value, 'f', decimals);
    return s.startsWith(QLatin1Char('-')) && s.toDouble() == 0 ? s.mid(1) : s;
}

QString withUnit(const QString &number, const QString &unit)
{
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// A missing limit is written as null, which limitFrom reads back as no limit.
QJsonValue limitJson(const std::optional<Limit> &limit)
{
    if (!limit)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("value"), limit->value},
                       {QStringLiteral("bound"), boundName(limit->bound)},
                       {QStringLiteral("source"), limit->source}};
}

// Null, a missing key and any other type all give none, so an absent figure does not turn into 0.
std::optional<double> numberFrom(const QJsonValue &v)
{
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

// Returns true and leaves *limit alone when there is none, and false only for a limit that is
// present but malformed. A value that is not an object becomes an empty one and fails the same
// check.
bool limitFrom(const QJsonValue &v, std::optional<Limit> *limit)
{
    if (v.isNull() || v.isUndefined())
        return true;
    const QJsonObject o = v.toObject();
    const QString bound = o.value(QStringLiteral("bound")).toString();
    if (!o.value(QStringLiteral("value")).isDouble() || (bound != boundName(Bound::AtLeast) && bound != boundName(Bound::AtMost)))
        return false;
    *limit = Limit{o.value(QStringLiteral("value")).toDouble(),
                   bound == boundName(Bound::AtLeast) ? Bound::AtLeast : Bound::AtMost,
                   o.value(QStringLiteral("source")).toString()};
    return true;
}

} // namespace

QString verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("pass");
    case Verdict::Between:
        return QStringLiteral("between");
    case Verdict::Fail:
        return QStringLiteral("fail");
    case Verdict::NotJudged:
        return QStringLiteral("not-judged");
    case Verdict::NotMeasured:
        return QStringLiteral("not-measured");
    }
    return {};
}

// These words are stored in the JSON and compared by limitFrom, so changing one stops older files
// from being read.
QString boundName(Bound bound)
{
    return bound == Bound::AtLeast ? QStringLiteral("at-least") : QStringLiteral("at-most");
}

// The margin is positive inside a limit and negative beyond it. With a limit of at most 40 and an
// uncertainty of 0.5, 38 has margin 2 and passes, 39.7 has margin 0.3 and is Between, and 41 has
// margin -1 and fails. A missing or non-finite value is settled before the limits are looked at,
// so it is NotMeasured even when nothing would have judged it.
Judgement judge(std::optional<double> value, std::optional<double> uncertainty, const Limits &limits)
{
    Judgement j;
    if (!value || !std::isfinite(*value)) {
        j.verdict = Verdict::NotMeasured;
        j.reason = QStringLiteral("nothing was measured");
        return j;
    }
    if (limits.isEmpty()) {
        j.verdict = Verdict::NotJudged;
        j.reason = QStringLiteral("the profile states no limit");
        return j;
    }
    std::optional<double> margin;
    bool nearerIsOperate = true;
    // The smaller margin governs, since a value must keep to both limits. On a tie the operate
    // limit is the one named, because it is tried first and the comparison is strict.
    for (const bool operate : {true, false}) {
        const std::optional<Limit> &limit = operate ? limits.operate : limits.nonOperate;
        if (!limit)
            continue;
        const double m = marginTo(*limit, *value);
        if (!margin || m < *margin) {
            margin = m;
            nearerIsOperate = operate;
        }
    }
    j.margin = margin;
    // Without an uncertainty the band shrinks to the limit itself, so only a margin of exactly 0
    // is Between.
    const double u = std::abs(uncertainty.value_or(0));
    const QString nearer = limitName(nearerIsOperate);
    if (*margin > u) {
        j.verdict = Verdict::Pass;
        j.reason = QStringLiteral("inside the limits by more than its uncertainty");
    } else if (*margin < -u) {
        j.verdict = Verdict::Fail;
        j.reason = QStringLiteral("beyond the %1 limit by more than its uncertainty").arg(nearer);
    } else {
        // On the limit itself is short of it: the standard's figure is a must.
        j.verdict = Verdict::Between;
        // Must agree with Finding::passed(), which also asks for a margin above 0 in the band.
        j.reason = QStringLiteral("within its uncertainty of the %1 limit: %2 as measured")
                       .arg(nearer, *margin > 0 ? QStringLiteral("passes") : QStringLiteral("fails"));
    }
    return j;
}

// What was not judged does not hold a run back, but what was not measured does. In the band the
// margin's sign decides, and a finding read back without a margin does not pass there.
bool Finding::passed() const
{
    switch (verdict) {
    case Verdict::Pass:
    case Verdict::NotJudged:
        return true;
    case Verdict::Between:
        return margin && *margin > 0;
    case Verdict::Fail:
    case Verdict::NotMeasured:
        return false;
    }
    return false;
}

// The boundary flag has no part in the verdict; it is kept for requirementText, which turns the
// comparison signs round for it.
Finding judgedFinding(const FindingSubject &subject, std::optional<double> value,
                      std::optional<double> uncertainty, const Limits &limits, bool boundary)
{
    Finding f;
    f.id = subject.id;
    f.title = subject.title;
    f.unit = subject.unit;
    f.value = value;
    f.uncertainty = uncertainty;
    f.limits = limits;
    f.boundary = boundary;
    const Judgement j = judge(value, uncertainty, limits);
    f.margin = j.margin;
    f.verdict = j.verdict;
    f.reason = j.reason;
    return f;
}

// Shows one significant digit of the uncertainty, or two when the first is 1: 0.5 and 0.25 give
// one decimal, 0.19 gives two, and 12 gives none. Zero, infinity and NaN fall back to the plain
// count.
int decimalsFor(double uncertainty)
{
    const double u = std::abs(uncertainty);
    if (!(u > 0) || !std::isfinite(u))
        return PlainDecimals;
    const int exponent = int(std::floor(std::log10(u)));
    // A leading 1 keeps a second digit: 0.19 is not 0.2.
    const bool leadingOne = u / std::pow(10.0, exponent) < 2;
    int decimals = std::clamp(leadingOne ? 1 - exponent : -exponent, 0, MostDecimals);
    QString shown = QString::number(u, 'f', decimals);
    // A second digit that came out as zero says nothing: 0.1 starts with two decimals as "0.10"
    // and ends with one. The loop stops at the decimal point, so zeros of the whole number stay.
    while (decimals > 0 && shown.endsWith(QLatin1Char('0'))) {
        shown.chop(1);
        --decimals;
    }
    return decimals;
}

QString resolutionNumber(double resolution)
{
    return chart::number(resolution, std::max(1, decimalsFor(resolution)));
}

// Rounds as valueText does but leaves the uncertainty out. findingLine uses it for the margin,
// which then has as many decimals as the value it belongs to.
QString figureText(double value, std::optional<double> uncertainty, const QString &unit)
{
    if (!uncertainty || !(*uncertainty > 0))
        return withUnit(chart::number(value, PlainDecimals), unit);
    return withUnit(numberAt(value, decimalsFor(*uncertainty)), unit);
}

// Both numbers get the same decimals, so 32.04 with an uncertainty of 0.5 reads "32.0 ± 0.5" and
// keeps its trailing zero.
QString valueText(double value, std::optional<double> uncertainty, const QString &unit)
{
    if (!uncertainty || !(*uncertainty > 0))
        return withUnit(chart::number(value, PlainDecimals), unit);
    const int decimals = decimalsFor(*uncertainty);
    return withUnit(numberAt(value, decimals) + QStringLiteral(" ± ") + numberAt(std::abs(*uncertainty), decimals),
                    unit);
}

// For a boundary the stored bound says where the crossing must lie, while the text says where the
// receiver must operate. A crossing that must be at most 40 ms means it operates from 40 ms up, so
// the sign turns to "≥". A plain figure keeps the sign of its bound.
QString requirementText(const Finding &f)
{
    QStringList parts;
    for (const bool operate : {true, false}) {
        const std::optional<Limit> &limit = operate ? f.limits.operate : f.limits.nonOperate;
        if (!limit)
            continue;
        // A boundary's zone lies beyond the side it must keep to.
        const bool atLeast = (limit->bound == Bound::AtLeast) != f.boundary;
        parts << QStringLiteral("%1 %2 %3")
                     .arg(limitName(operate), atLeast ? QStringLiteral("≥") : QStringLiteral("≤"),
                          withUnit(chart::number(limit->value, PlainDecimals), f.unit));
    }
    return parts.join(QStringLiteral(", "));
}

QString verdictWords(const Finding &f)
{
    switch (f.verdict) {
    case Verdict::Pass:
        return QStringLiteral("pass");
    case Verdict::Between:
        // Asks passed() instead of testing the margin again, so the words and the outcome of a run
        // cannot drift apart.
        return f.passed() ? QStringLiteral("in the band between (passes)")
                          : QStringLiteral("in the band between (fails)");
    case Verdict::Fail:
        return QStringLiteral("FAIL");
    case Verdict::NotJudged:
        return QStringLiteral("not judged");
    case Verdict::NotMeasured:
        return QStringLiteral("not measured");
    }
    return {};
}

// Joins the requirement, the title with its value, and the margin with semicolons, then closes
// with a colon and the verdict. Pieces that do not exist are left out, so a finding without limits
// starts with its title.
QString findingLine(const Finding &f)
{
    QStringList parts;
    const QString requirement = requirementText(f);
    if (!requirement.isEmpty())
        parts << requirement;
    QString measured = f.title;
    if (f.value)
        measured += QLatin1Char(' ') + valueText(*f.value, f.uncertainty, f.unit);
    parts << measured;
    if (f.margin)
        parts << QStringLiteral("margin ") + figureText(*f.margin, f.uncertainty, f.unit);
    // Without a verdict of its own the reason is the point.
    const bool withReason = f.verdict == Verdict::NotJudged || f.verdict == Verdict::NotMeasured;
    return parts.join(QStringLiteral("; ")) + QStringLiteral(": ") + verdictWords(f)
           + (withReason ? QStringLiteral(" (%1)").arg(f.reason) : QString());
}

// findingFromJson reads these same keys; a key renamed here must be renamed there too. Both limits
// are written even when absent, as null.
QJsonObject findingJson(const Finding &f)
{
    return {{QStringLiteral("id"), f.id},
            {QStringLiteral("title"), f.title},
            {QStringLiteral("unit"), f.unit},
            {QStringLiteral("value"), jsonNumber(f.value)},
            {QStringLiteral("uncertainty"), jsonNumber(f.uncertainty)},
            {QStringLiteral("limits"), QJsonObject{{QStringLiteral("operate"), limitJson(f.limits.operate)},
                                                   {QStringLiteral("nonOperate"), limitJson(f.limits.nonOperate)},
                                                   {QStringLiteral("source"), f.limits.source}}},
            {QStringLiteral("boundary"), f.boundary},
            {QStringLiteral("margin"), jsonNumber(f.margin)},
            {QStringLiteral("verdict"), verdictName(f.verdict)},
            {QStringLiteral("reason"), f.reason}};
}

// Strict about what a finding cannot do without: an id, a known verdict and well-formed limits.
// Other fields fall back to an empty text, no number or false. Nothing is judged again: the
// verdict, margin and reason are taken as stored. The error pointer must not be null, since each
// refusal writes through it.
std::optional<Finding> findingFromJson(const QJsonObject &json, QString *error)
{
    Finding f;
    f.id = json.value(QStringLiteral("id")).toString();
    if (f.id.isEmpty()) {
        *error = QStringLiteral("a finding has no id");
        return std::nullopt;
    }
    const QString verdict = json.value(QStringLiteral("verdict")).toString();
    const auto named = std::find_if(std::begin(AllVerdicts), std::end(AllVerdicts),
                                    [&](Verdict v) { return verdictName(v) == verdict; });
    if (named == std::end(AllVerdicts)) {
        *error = QStringLiteral("finding %1 has no verdict this reads (\"%2\")").arg(f.id, verdict);
        return std::nullopt;
    }
    f.verdict = *named;
    const QJsonObject limits = json.value(QStringLiteral("limits")).toObject();
    if (!limitFrom(limits.value(QStringLiteral("operate")), &f.limits.operate)
        || !limitFrom(limits.value(QStringLiteral("nonOperate")), &f.limits.nonOperate)) {
        *error = QStringLiteral("finding %1 has a limit without a value or a bound").arg(f.id);
        return std::nullopt;
    }
    f.limits.source = limits.value(QStringLiteral("source")).toString();
    f.title = json.value(QStringLiteral("title")).toString();
    f.unit = json.value(QStringLiteral("unit")).toString();
    f.value = numberFrom(json.value(QStringLiteral("value")));
    f.uncertainty = numberFrom(json.value(QStringLiteral("uncertainty")));
    f.margin = numberFrom(json.value(QStringLiteral("margin")));
    f.boundary = json.value(QStringLiteral("boundary")).toBool();
    f.reason = json.value(QStringLiteral("reason")).toString();
    return f;
}

// Takes the Between band nearest to the given place and turns its edges into limits for a
// boundary. With non-operate up to 20, between from 20 to 40 and operate above, a boundary at 32
// gets "non-operate at least 20" and "operate at most 40"; judge then finds margins of 12 and 8
// and uses 8. The zones must be in ascending order, because the neighbours in the list are taken
// as the zones beyond each edge. Without a Between band only the source is filled in.
Limits boundaryLimits(const QVector<LimitBand> &zones, double at, const QString &profileName)
{
    Limits limits;
    limits.source = profileName;
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < zones.size(); ++i) {
        const LimitBand &band = zones.at(i);
        if (band.zone != Zone::Between)
            continue;
        // Zero inside the band, otherwise the gap to its nearer edge. The strict comparison below
        // keeps the first of two equally near bands.
        const double distance = at < band.from ? band.from - at : at > band.to ? at - band.to : 0;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return limits;
    const LimitBand &band = zones.at(best);
    // The neighbour's zone picks the slot, since operate may lie above the band or below it. Any
    // zone other than Operate fills the non-operate slot.
    const auto place = [&limits](Zone beyond, const Limit &limit) {
        std::optional<Limit> &slot = beyond == Zone::Operate ? limits.operate : limits.nonOperate;
        slot = limit;
    };
    // An edge at infinity, or one with no zone beyond it, sets no limit.
    if (std::isfinite(band.from) && best > 0)
        place(zones.at(best - 1).zone, {band.from, Bound::AtLeast, band.fromSource});
    if (std::isfinite(band.to) && best + 1 < zones.size())
        place(zones.at(best + 1).zone, {band.to, Bound::AtMost, band.toSource});
    return limits;
}

// The figure is the place of the 50 % crossing. It is judged like any other figure first, and then
// the cases judge cannot know of replace its verdict or its reason.
Finding sweepFinding(const SweepResult &s, const QString &profileName)
{
    const QString name = sweepParamName(s.param);
    const FindingSubject subject{name, name + QStringLiteral(" boundary"), sweepUnit(s.param)};
    std::optional<double> value;
    std::optional<double> uncertainty;
    if (s.boundary.found) {
        value = s.boundary.value;
        uncertainty = s.boundary.uncertainty;
    }
    // Without a crossing the middle of the sweep picks the band, so the finding can still state
    // its requirement.
    const Limits limits = boundaryLimits(s.limits, value.value_or((s.from + s.to) / 2), profileName);
    Finding f = judgedFinding(subject, value, uncertainty, limits, true);
    const QString noCrossing = QStringLiteral("no 50 % crossing between %1 and %2 %3")
                                   .arg(chart::number(s.from), chart::number(s.to), subject.unit);
    // Comes before the other cases, so a stopped sweep is NotMeasured even if it had found a
    // boundary. The value and margin stay in the finding.
    if (s.incomplete) {
        f.verdict = Verdict::NotMeasured;
        f.reason = QStringLiteral("stopped before its end");
    } else if (s.limits.isEmpty()) {
        // Measured, not judged: the run passes whatever was found.
        f.verdict = Verdict::NotJudged;
        // With no limits a missing crossing is still NotJudged, which passes; with limits the same
        // sweep is NotMeasured and does not.
        f.reason = QStringLiteral("the profile states no limit") + (value ? QString() : QStringLiteral("; ") + noCrossing);
    } else if (!value) {
        // judge has already set NotMeasured for the missing value; only its general reason is made
        // specific.
        f.reason = noCrossing;
    }
    return f;
}

// A vector has no figure, limits or margin, so its verdict is just whether it passed.
Finding vectorFinding(const VectorResult &v)
{
    Finding f;
    f.id = v.name;
    f.title = QStringLiteral("vector ") + v.name;
    f.verdict = v.passed ? Verdict::Pass : Verdict::Fail;
    f.reason = v.passed ? QStringLiteral("seen as expected")
                        : QStringLiteral("%1 (%2 missed, %3 wrong, %4 extra)")
                              .arg(failureText(v))
                              .arg(v.errors.missed)
                              .arg(v.errors.wrong)
                              .arg(v.errors.extra);
    return f;
}

// The four delay figures are given no limits and so come out as NotJudged or NotMeasured. The pass
// or fail of the run rests on the last finding, which covers missed tones, code failures and
// glitches.
QVector<Finding> timingFindings(const TimingResult &result)
{
    const QVector<TimingRow> rows = timingRows(result);
    // The last row is used as the totals over all tones, so timingRows must return at least one
    // row and keep the totals at the end.
    const TimingRow &all = rows.constLast();
    const double resolution = result.resolutionMs();
    QVector<Finding> findings;
    // The member pointer picks which statistic to report. With a count of zero the value is left
    // out, so a default in stats is not shown as a delay. The run's time resolution serves as the
    // uncertainty.
    const auto figure = [&](const QString &id, const QString &title, const DelayStats &stats, double DelayStats::*field) {
        const std::optional<double> value = stats.count > 0 ? std::optional<double>(stats.*field) : std::nullopt;
        Finding f = judgedFinding({id, title, QStringLiteral("ms")}, value, resolution, {});
        if (!value)
            f.reason = QStringLiteral("pin 7 never rose or fell with a tone");
        findings.append(f);
    };
    figure(QStringLiteral("detect-median"), QStringLiteral("median detect delay"), all.detect, &DelayStats::median);
    figure(QStringLiteral("detect-p95"), QStringLiteral("p95 detect delay"), all.detect, &DelayStats::p95);
    figure(QStringLiteral("release-median"), QStringLiteral("median release delay"), all.release, &DelayStats::median);
    figure(QStringLiteral("release-p95"), QStringLiteral("p95 release delay"), all.release, &DelayStats::p95);
    Finding tones;
    tones.id = QStringLiteral("timing-tones");
    tones.title = QStringLiteral("tones timed");
    const bool passed = timingPassed(result);
    // A stopped run is NotMeasured whatever it had counted, so incomplete is asked before passed.
    // The reason below follows the same order.
    tones.verdict = result.incomplete ? Verdict::NotMeasured : passed ? Verdict::Pass : Verdict::Fail;
    tones.reason = result.incomplete ? QStringLiteral("stopped after %1 tones").arg(result.tones.size())
                   : result.tones.isEmpty() ? QStringLiteral("no tone was played")
                   : QStringLiteral("%1 of %2 tones missed, %3 code failures, %4 glitches")
                         .arg(all.missed)
                         .arg(all.tones)
                         .arg(all.codeFailures)
                         .arg(result.glitches.size());
    // A clean result would otherwise read as a row of zeros. A stopped or empty run keeps the
    // reason it was given above.
    if (!result.incomplete && !result.tones.isEmpty() && passed)
        tones.reason = QStringLiteral("all %1 tones timed: none missed, no code failure, no glitch").arg(all.tones);
    findings.append(tones);
    return findings;
}

// Gives one finding per frequency map, then one for the level-twist map as a whole, followed by
// one for each of its levels. They carry a verdict and a reason but no value, since a region is
// not a single figure.
QVector<Finding> mapFindings(const MapResult &map)
{
    QVector<Finding> findings;
    // Built for complete maps too, but used only where something was not measured.
    const QString stopped = QStringLiteral("stopped after %1 round%2").arg(map.rounds).arg(map.rounds == 1 ? "" : "s");
    // A known failure stands even in a stopped map; what its brackets leave open is not measured.
    const auto judged = [&](Finding f, bool isJudged, bool passed, bool undecided, bool measured,
                            const QString &reason) {
        // The order of these tests is the rule: without a limit nothing else counts, a failure
        // outranks points still open, and Pass is left for a map that was judged, measured, not
        // failed and fully decided.
        if (!isJudged) {
            f.verdict = Verdict::NotJudged;
            f.reason = reason.isEmpty() ? QStringLiteral("the profile states no limit") : reason;
        } else if (!measured) {
            f.verdict = Verdict::NotMeasured;
            f.reason = stopped + QStringLiteral(" before any of its points");
        } else if (!passed) {
            f.verdict = Verdict::Fail;
            f.reason = reason.isEmpty() ? QStringLiteral("the accepted region leaves the zone between the operate and "
                                                         "non-operate limits")
                                        : reason;
        } else if (undecided) {
            f.verdict = Verdict::NotMeasured;
            // Points can stay open in a map that ran to its end, so the note about stopping is
            // added only for an incomplete one.
            f.reason = (map.incomplete ? stopped + QStringLiteral(": ") : QString()) + reason;
        } else {
            f.verdict = Verdict::Pass;
            f.reason = reason.isEmpty()
                           ? QStringLiteral("the accepted region lies between the operate and non-operate limits")
                           : reason;
        }
        return f;
    };
    for (const FrequencyMap &m : map.frequency) {
        Finding f;
        f.id = QStringLiteral("map-") + m.symbol;
        f.title = QStringLiteral("frequency map of %1").arg(m.symbol);
        f.unit = QStringLiteral("%");
        // A complete map counts as measured even without vertices; a stopped one needs at least
        // one.
        findings.append(judged(f, m.judged, m.passed, m.undecided > 0, !map.incomplete || !m.vertices.isEmpty(),
                               m.reason));
    }
    if (map.levelTwist) {
        const LevelTwistMap &t = *map.levelTwist;
        Finding f;
        f.id = QStringLiteral("map-level-twist");
        f.title = QStringLiteral("level-twist map");
        f.unit = QStringLiteral("dB");
        const bool undecided = std::any_of(t.rows.cbegin(), t.rows.cend(), [](const LevelTwistRow &r) { return r.undecided; });
        // Collects the judged levels that fell short, so the reason for the whole map can name
        // them all.
        QStringList failed;
        for (const LevelTwistRow &r : t.rows)
            if (r.judged && !r.passed)
                failed << chart::number(r.levelDbm0);
        // Failed levels are named before unresolved ones are mentioned. An empty reason lets
        // judged() use its stock wording.
        findings.append(judged(f, t.judged, t.passed, undecided, !map.incomplete || !t.rows.isEmpty(),
                               !failed.isEmpty() ? QStringLiteral("the accepted twist falls short at %1 dBm0")
                                                       .arg(failed.join(QStringLiteral(", ")))
                               : undecided ? QStringLiteral("a level's twist is still unresolved")
                                           : QString()));
        for (const LevelTwistRow &r : t.rows) {
            Finding level;
            level.id = QStringLiteral("map-level-") + chart::number(r.levelDbm0);
            level.title = QStringLiteral("level-twist map at %1 dBm0").arg(chart::number(r.levelDbm0));
            level.unit = QStringLiteral("dB");
            // A row exists only once its level was worked on, so it counts as measured. It is
            // judged only if the map as a whole is judged too.
            findings.append(judged(level, t.judged && r.judged, r.passed, r.undecided, true, r.reason));
        }
    }
    return findings;
}

// The verdict comes from judgeRate and not from judge, so Between does not occur here. A positive
// margin can therefore go with Fail: 0 errors in 100 digits against 1 % leave a margin of 1, but
// the interval reaches about 3.7 %, so the rate is not shown.
Finding errorRunFinding(const ErrorRun &run, bool stopped)
{
    const RateInterval interval = wilsonInterval(run.errors.errors(), run.errors.played);
    Finding f;
    f.id = QStringLiteral("digit-error-rate");
    f.title = QStringLiteral("digit error rate");
    f.unit = QStringLiteral("%");
    if (run.errors.played > 0) {
        f.value = PerCent * interval.rate;
        // The interval is lopsided; its upper arm is kept because the verdict depends on the top.
        // 0 errors in 100 digits give 0 with an uncertainty of about 3.7.
        f.uncertainty = PerCent * (interval.high - interval.rate);
    }
    if (run.maxRatePct) {
        f.limits.operate = Limit{*run.maxRatePct, Bound::AtMost, run.maxRateSource};
        f.limits.source = run.maxRateSource;
        if (f.value)
            f.margin = *run.maxRatePct - *f.value;
    }
    // Returns before any rate is judged, as there is none without a played digit, but keeps the
    // limit set above so the requirement can still be shown.
    if (run.errors.played == 0) {
        f.verdict = Verdict::NotMeasured;
        f.reason = stopped ? QStringLiteral("stopped before a digit was counted") : QStringLiteral("no digit was played");
        return f;
    }
    f.reason = rateVerdictText(run.errors, run.maxRatePct);
    switch (judgeRate(interval, run.maxRatePct)) {
    case RateVerdict::NotJudged:
        f.verdict = Verdict::NotJudged;
        // Shorter than the text from rateVerdictText, because findingLine already puts "not
        // judged" in front of the reason.
        f.reason = QStringLiteral("no highest error rate given");
        break;
    case RateVerdict::Passed:
        f.verdict = Verdict::Pass;
        break;
    // Too few digits to show the rate is a failure just like a rate above it; only the reason
    // tells them apart.
    case RateVerdict::NotShown:
    case RateVerdict::Failed:
        f.verdict = Verdict::Fail;
        break;
    }
    // A rate already above the highest stands; any other verdict waited for the digits not played.
    if (stopped && judgeRate(interval, run.maxRatePct) != RateVerdict::Failed) {
        // This also covers a run with no maximum, which turns from NotJudged to NotMeasured when
        // stopped. The rate so far and its margin stay in the finding.
        f.verdict = Verdict::NotMeasured;
        f.reason = QStringLiteral("stopped after %1 digits").arg(run.errors.played);
    }
    return f;
}

} // namespace receiver
