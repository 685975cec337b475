// The page is written by receiver/reportformat.h's element writer with its charts as inline SVG
// (receiver/chartsvg.h): it must stand alone (no script, no font from outside), and Qt Charts
// would bring widgets into a program that runs without a display.
#include "receiver/report.h"

#include "common/units.h"
#include "receiver/timingreport.h"
#include "receiver/chartsvg.h"
#include "receiver/reportformat.h"
#include "receiver/resultcharts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace receiver {

namespace {

// Two decimals unless the caller asks for another count. Whole hertz and percentages of trials
// take 0, seconds and delays take 1, and the small error rates take 3 or 6 so that they don't
// round to zero.
QString num(double v, int decimals = 2)
{
    return chart::number(v, decimals);
}

// Only the failing word is in capitals, so that it stands out in a plain text table. The page's
// cell class is chosen apart from this text, so a change of words here leaves the colours alone.
QString verdictText(bool passed)
{
    return passed ? QStringLiteral("pass") : QStringLiteral("FAIL");
}

const QString IncompleteText = QStringLiteral("Stopped before its end: what was measured until then.");

// The cause is put in brackets when there is one. With StopCause::Audio and no detail the text
// reads "Stopped before its end (the audio output failed): what was measured until then." With
// StopCause::None stopCauseText is empty and the plain sentence is used, without empty brackets.
QString incompleteText(const RunReport &report)
{
    const QString cause = stopCauseText(report);
    return cause.isEmpty() ? IncompleteText
                           : QStringLiteral("Stopped before its end (%1): what was measured until then.").arg(cause);
}

// The verdict's words for why a run ended early: a Stop, and only a Stop, reads "stopped".
QString stopHeadline(StopCause cause)
{
    // None and User leave the switch and share the last return. There is no default label, so that
    // a compiler can warn when a new cause is added without its words.
    switch (cause) {
    case StopCause::None:
    case StopCause::User:
        break;
    case StopCause::Board:
        return QStringLiteral("board disconnected");
    case StopCause::Audio:
        return QStringLiteral("audio output failed");
    case StopCause::Error:
        return QStringLiteral("failed");
    }
    return QStringLiteral("stopped");
}


QString detectionsText(int count)
{
    return count == 1 ? QStringLiteral("1 detection") : QStringLiteral("%1 detections").arg(count);
}

// Judges the interval of the error rate, not the bare rate, so a short run with few errors need
// not count as shown. The failure count, the JSON and the JUnit case take their verdict from here;
// verdictLine passes the same inputs to judgeRate itself and must stay in step.
RateVerdict errorVerdict(const ErrorRun &run)
{
    return judgeRate(wilsonInterval(run.errors.errors(), run.errors.played), run.maxRatePct);
}

// The digits' line of the table and the page, with its verdict.
QString errorRunText(const ErrorRun &e)
{
    // The play count appears from the second play on: three plays add " (3 plays)" after the
    // seconds, one play adds nothing. The last two texts go in through one arg call, which
    // replaces both markers in a single pass, so nothing inside the rate's text can be taken for
    // %8.
    return QStringLiteral("%1 digits in %2 s%3: %4 missed, %5 wrong, %6 extra; digit error rate %7 (95 % Wilson "
                          "interval): %8")
        .arg(e.errors.played)
        .arg(num(e.playedMs / 1000, 1))
        .arg(e.plays > 1 ? QStringLiteral(" (%1 plays)").arg(e.plays) : QString())
        .arg(e.errors.missed)
        .arg(e.errors.wrong)
        .arg(e.errors.extra)
        .arg(rateText(wilsonInterval(e.errors.errors(), e.errors.played), e.errors.played),
             rateVerdictText(e.errors, e.maxRatePct));
}

// Counts failures over the whole report. A vector or a sweep adds one each, while the map, the
// timing and the error run add at most one each: two failed vectors and an error run whose limit
// is not shown give 3. An error run that is not judged adds nothing, and whether the run was cut
// short is left to reportPassed.
int failures(const RunReport &report)
{
    const auto failedVectors = std::count_if(report.vectors.cbegin(), report.vectors.cend(),
                                             [](const VectorResult &v) { return !v.passed; });
    const auto failedSweeps = std::count_if(report.sweeps.cbegin(), report.sweeps.cend(),
                                            [](const SweepResult &s) { return !s.passed; });
    // A map run that ended before its first round has measured nothing to pass.
    const int failedMaps = (report.map && !report.map->passed()) || (!report.map && report.command == QLatin1String("map"))
        ? 1 : 0;
    const int failedTiming = report.receiverTiming && !timingPassed(*report.receiverTiming) ? 1 : 0;
    // A limit that could not be shown counts as a failure just as one that was exceeded: too few
    // digits must not pass for a good receiver. Without a highest rate the verdict is NotJudged
    // and adds nothing.
    const int failedErrors = report.errors && (errorVerdict(*report.errors) == RateVerdict::Failed
                                               || errorVerdict(*report.errors) == RateVerdict::NotShown)
        ? 1 : 0;
    return int(failedVectors + failedSweeps) + failedMaps + failedTiming + failedErrors;
}

QString bandText(const AcceptedBand &band)
{
    // An unresolved band has no edges worth printing, so it is answered before the figures are
    // used.
    if (band.unresolved)
        return QStringLiteral("%1 Hz: unresolved (the map stopped before its edge was found)").arg(num(band.nominalHz, 0));
    // QString has no escape for a percent sign. In "%%6" the first sign stays as text and %6 takes
    // the suffix, which is empty unless the band is open.
    return QStringLiteral("%1 Hz: %2 to %3 %, width %4 %, centre %5 %%6")
        .arg(num(band.nominalHz, 0), num(band.fromPct), num(band.toPct), num(band.widthPct()), num(band.centrePct()),
             band.open ? QStringLiteral(" (beyond the reach)") : QString());
}

// Whether the map was judged is asked first, because a pass means nothing where the profile states
// no limit to pass.
QString mapVerdict(bool judged, bool passed)
{
    return judged ? verdictText(passed) : QStringLiteral("not judged (the profile states no limit)");
}

// Words for one end of the accepted twist. The order of the tests matters: a rejected vertex has
// no limit at all, and an unresolved one has just a bracket, so neither may reach the single
// figure at the end.
QString twistLimitText(const MapVertex &v)
{
    if (v.rejected)
        return QStringLiteral("none accepted");
    // The bracket is the middle plus and minus the uncertainty: y at 4.5 with an uncertainty of
    // 0.5 reads as between 4 and 5 dB.
    if (v.unresolved)
        return QStringLiteral("unresolved: between %1 and %2 dB").arg(num(v.y - v.uncertainty), num(v.y + v.uncertainty));
    // A positive limit gets a plus sign, a negative one brings its own minus and zero has none. An
    // open limit was not reached by the map, so 6 dB reads "beyond +6 dB".
    return (v.open ? QStringLiteral("beyond ") : QString()) + (v.y > 0 ? QStringLiteral("+") : QString()) + num(v.y)
           + QStringLiteral(" dB");
}

// The caller names the two axes, so one layout serves both kinds of map: lowPct and highPct for a
// symbol's region, levelDbm0 and twistDb for a twist limit. The other keys are the same in both.
QJsonObject vertexJson(const MapVertex &v, const char *xName, const char *yName)
{
    return {{QStringLiteral("angleDeg"), v.angleDeg},
            {QLatin1String(xName), v.x},
            {QLatin1String(yName), v.y},
            {QStringLiteral("radius"), v.radius},
            {QStringLiteral("uncertainty"), v.uncertainty},
            {QStringLiteral("open"), v.open},
            {QStringLiteral("originRejected"), v.rejected},
            {QStringLiteral("plays"), v.plays},
            // Unresolved, the edge lies anywhere in the bracket: radius is only its middle.
            {QStringLiteral("resolved"), !v.unresolved},
            {QStringLiteral("bracketFrom"), v.bracketFrom()},
            {QStringLiteral("bracketTo"), v.bracketTo()}};
}

// The figures are written even for an unresolved band, so that the keys don't vary. A reader has
// to look at "resolved" before it uses the edges, the width or the centre.
QJsonObject bandJson(const AcceptedBand &b)
{
    return {{QStringLiteral("nominalHz"), b.nominalHz}, {QStringLiteral("fromPct"), b.fromPct},
            {QStringLiteral("toPct"), b.toPct},         {QStringLiteral("widthPct"), b.widthPct()},
            {QStringLiteral("centrePct"), b.centrePct()}, {QStringLiteral("open"), b.open},
            {QStringLiteral("resolved"), !b.unresolved}};
}

// Writes the figures that both kinds of map share, then the part that belongs to the kind:
// "symbols" for a frequency map, "levels" and the outline "polygon" when there is a level and
// twist result.
QJsonObject mapJson(const MapResult &m)
{
    QJsonObject o{{QStringLiteral("kind"), mapKindName(m.kind)},
                  {QStringLiteral("resolution"), m.resolution},
                  {QStringLiteral("reach"), m.reach},
                  {QStringLiteral("trials"), m.trials},
                  {QStringLiteral("rounds"), m.rounds},
                  {QStringLiteral("plays"), m.plays},
                  {QStringLiteral("seconds"), m.seconds},
                  {QStringLiteral("judged"), m.judged()},
                  {QStringLiteral("incomplete"), m.incomplete},
                  {QStringLiteral("passed"), m.passed()},
                  {QStringLiteral("resolutionReached"), m.resolutionReached()},
                  {QStringLiteral("points"), m.points()},
                  {QStringLiteral("unresolvedPoints"), m.unresolvedPoints()}};
    QJsonArray symbols;
    for (const FrequencyMap &f : m.frequency) {
        QJsonArray polygon;
        for (const MapVertex &v : f.vertices)
            polygon.append(vertexJson(v, "lowPct", "highPct"));
        symbols.append(QJsonObject{{QStringLiteral("symbol"), QString(f.symbol)},
                                   {QStringLiteral("polygon"), polygon},
                                   {QStringLiteral("lowBand"), bandJson(f.low)},
                                   {QStringLiteral("highBand"), bandJson(f.high)},
                                   {QStringLiteral("judged"), f.judged},
                                   {QStringLiteral("passed"), f.passed},
                                   {QStringLiteral("reason"), f.reason}});
    }
    // The kind decides here, not the number of symbols: a frequency map without a symbol still has
    // an empty "symbols" array, and another kind lacks the key.
    if (m.kind == MapKind::Frequency)
        o.insert(QStringLiteral("symbols"), symbols);
    if (m.levelTwist) {
        QJsonArray rows;
        for (const LevelTwistRow &r : m.levelTwist->rows) {
            QJsonObject row{{QStringLiteral("levelDbm0"), r.levelDbm0},
                            {QStringLiteral("forward"), vertexJson(r.forward, "levelDbm0", "twistDb")},
                            {QStringLiteral("reverse"), vertexJson(r.reverse, "levelDbm0", "twistDb")},
                            {QStringLiteral("judged"), r.judged},
                            {QStringLiteral("passed"), r.passed},
                            {QStringLiteral("reason"), r.reason}};
            // Without a required range the key is left out, so a reader can't mistake a missing
            // demand for a range of zero.
            if (r.required)
                row.insert(QStringLiteral("required"), QJsonArray{r.required->first, r.required->second});
            rows.append(row);
        }
        o.insert(QStringLiteral("levels"), rows);
        // The region only where it is known: an unresolved twist is in its row, not in the outline.
        QJsonArray polygon;
        for (const LevelTwistRow &r : m.levelTwist->rows)
            if (!r.forward.unresolved)
                polygon.append(QJsonArray{r.levelDbm0, r.forward.y});
        // The reverse limits are walked backwards so that the outline closes without crossing
        // itself. Levels -30 and -20 with forward 6 and reverse -8 give (-30, 6), (-20, 6), (-20,
        // -8), (-30, -8). In forward order the last two would swap and the shape would become a
        // bow tie.
        for (auto it = m.levelTwist->rows.crbegin(); it != m.levelTwist->rows.crend(); ++it)
            if (!it->reverse.unresolved)
                polygon.append(QJsonArray{it->levelDbm0, it->reverse.y});
        o.insert(QStringLiteral("polygon"), polygon);
    }
    return o;
}

QJsonObject profileObject(const Profile &p)
{
    // The profile's own JSON text is parsed again so that it nests as an object in the report
    // instead of as one quoted string. Text that doesn't parse gives an empty object.
    QJsonObject o = QJsonDocument::fromJson(profileJson(p)).object();
    if (!p.file.isEmpty())
        o.insert(QStringLiteral("file"), p.file);
    return o;
}

// The counts and the rate with its interval; the interval method is named so that a reader knows.
QJsonObject errorsJson(const DigitErrors &e)
{
    // The rate and its ends are fractions: 0.01 here is 1 %. The highest rate beside them in an
    // error run's JSON, maxRatePct, is a percentage, so the two can't be compared without a factor
    // of 100.
    const RateInterval r = wilsonInterval(e.errors(), e.played);
    return {{QStringLiteral("played"), e.played},   {QStringLiteral("missed"), e.missed},
            {QStringLiteral("wrong"), e.wrong},     {QStringLiteral("extra"), e.extra},
            {QStringLiteral("rate"), r.rate},       {QStringLiteral("low95"), r.low},
            {QStringLiteral("high95"), r.high},     {QStringLiteral("interval"), QStringLiteral("wilson")}};
}

// Each interval becomes a pair of start and end in milliseconds, in the order given. No interval
// gives an empty array.
QJsonArray intervalsJson(const QVector<Interval> &intervals)
{
    QJsonArray array;
    for (const Interval &i : intervals)
        array.append(QJsonArray{i.fromMs, i.toMs});
    return array;
}

// Marks a positive value with a plus, for twist and offsets, where the direction matters as much
// as the size. Zero stays without a sign.
QString signedNum(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) + num(v);
}

// A condition of a play: its JSON key, its column's head, and its name and unit in a line.
struct ConditionColumn
{
    // The key does double duty: it is the JSON name and also what sweptKeys answers with, so a key
    // changed here must be changed there too, or a swept value would be listed among the shared
    // conditions.
    const char *key;
    const char *head;
    const char *name;
    const char *unit;
};
// The order is a contract. conditionCells lists its values by it, conditionsJson picks the keys by
// index 0 to 8, and vectorConditionCells puts a recording's name in the last column. A new column
// needs its value at the same place in both functions.
constexpr ConditionColumn ConditionColumns[] = {
    {"lowDbm0", "low dBm0", "low", "dBm0"},
    {"highDbm0", "high dBm0", "high", "dBm0"},
    {"twistDb", "twist dB", "twist", "dB"},
    {"lowOffsetPct", "low offset %", "low offset", "%"},
    {"highOffsetPct", "high offset %", "high offset", "%"},
    {"toneMs", "tone ms", "tone", "ms"},
    {"pauseMs", "pause ms", "pause", "ms"},
    {"breakMs", "break ms", "break", "ms"},
    {"impairments", "impairments", "impairments", ""},
};

QString componentText(const SteadyComponent &c)
{
    return QStringLiteral("%1 Hz at %2 dBm0").arg(num(c.hz), num(c.levelDbm0));
}

// Builds one cell from what is set, with semicolons between impairments and plus signs between the
// components of the dial tone, so that the two levels of the list stay apart: "noise at S/N 20 dB;
// dial tone 350 Hz at -13 dBm0 + 440 Hz at -13 dBm0".
QString impairmentsText(const Impairments &i)
{
    QStringList parts;
    if (i.snrDb)
        parts << QStringLiteral("noise at S/N %1 dB").arg(num(*i.snrDb));
    if (i.noiseDbm0)
        parts << QStringLiteral("noise at %1 dBm0").arg(num(*i.noiseDbm0));
    if (!i.dialTone.isEmpty()) {
        QStringList components;
        for (const SteadyComponent &c : i.dialTone)
            components << componentText(c);
        parts << QStringLiteral("dial tone ") + components.join(QStringLiteral(" + "));
    }
    if (i.thirdTone)
        parts << QStringLiteral("third tone ") + componentText(*i.thirdTone);
    if (i.mix)
        parts << QStringLiteral("speech %1 at %2 dBm0").arg(i.mixName, num(i.mixDbm0));
    // Returns before the lead-in is added: a lead-in tells how early the impairments begin, which
    // says nothing when there are none.
    if (parts.isEmpty())
        return QStringLiteral("none");
    return parts.join(QStringLiteral("; "))
           + (i.leadInMs > 0 ? QStringLiteral(" (from %1 ms before the first tone)").arg(num(i.leadInMs)) : QString());
}

QJsonObject componentJson(const SteadyComponent &c)
{
    return {{QStringLiteral("hz"), c.hz}, {QStringLiteral("levelDbm0"), c.levelDbm0}};
}

// Apart from the seed, the keys are there whatever is set. A missing third tone or speech is null
// and a missing dial tone is an empty array, so a reader can tell "not used" from a level of zero.
QJsonObject impairmentsJson(const Impairments &i)
{
    QJsonArray dialTone;
    for (const SteadyComponent &c : i.dialTone)
        dialTone.append(componentJson(c));
    QJsonObject o{{QStringLiteral("snrDb"), jsonNumber(i.snrDb)},
                  {QStringLiteral("noiseDbm0"), jsonNumber(i.noiseDbm0)},
                  {QStringLiteral("dialTone"), dialTone},
                  {QStringLiteral("thirdTone"), i.thirdTone ? QJsonValue(componentJson(*i.thirdTone)) : QJsonValue()},
                  {QStringLiteral("speech"), i.mix ? QJsonValue(QJsonObject{{QStringLiteral("name"), i.mixName},
                                                                            {QStringLiteral("levelDbm0"), i.mixDbm0}})
                                                   : QJsonValue()},
                  {QStringLiteral("leadInMs"), i.leadInMs}};
    // The same seed plays the same noise again.
    if (i.snrDb || i.noiseDbm0)
        o.insert(QStringLiteral("seed"), qint64(i.seed));
    return o;
}

// The tone and pause of the play's first step: a suite's vector plays them all alike.
ToneStep firstStep(const ToneParams &t)
{
    // value(0) gives a default step when the list is empty, where at(0) would be out of range. A
    // play without steps, such as one built by default, can thus still be described.
    return t.steps.value(0);
}

// Each condition's cell, in ConditionColumns' order.
QStringList conditionCells(const ToneParams &t)
{
    // The level of the tone set is that of the low tone, and the high tone's level follows from
    // the twist: -10 dBm0 with a twist of 3 dB gives -10 and -7. A positive twist therefore means
    // that the high tone is the louder one.
    const ToneStep step = firstStep(t);
    return {num(t.levelDbm0),
            num(t.levelDbm0 + t.twistDb),
            signedNum(t.twistDb),
            signedNum(t.lowOffsetPct),
            signedNum(t.highOffsetPct),
            num(step.toneMs),
            num(step.pauseMs),
            t.breakMs > 0 ? num(t.breakMs) : QStringLiteral("none"),
            impairmentsText(t.impairments)};
}

// The same conditions as conditionCells, but as bare numbers: a missing break is 0 here and "none"
// there. The keys come from ConditionColumns so that sweepConditionsJson can remove the swept ones
// by name.
QJsonObject conditionsJson(const ToneParams &t)
{
    const ToneStep step = firstStep(t);
    return {{QLatin1String(ConditionColumns[0].key), t.levelDbm0},
            {QLatin1String(ConditionColumns[1].key), t.levelDbm0 + t.twistDb},
            {QLatin1String(ConditionColumns[2].key), t.twistDb},
            {QLatin1String(ConditionColumns[3].key), t.lowOffsetPct},
            {QLatin1String(ConditionColumns[4].key), t.highOffsetPct},
            {QLatin1String(ConditionColumns[5].key), step.toneMs},
            {QLatin1String(ConditionColumns[6].key), step.pauseMs},
            {QLatin1String(ConditionColumns[7].key), t.breakMs},
            {QLatin1String(ConditionColumns[8].key), impairmentsJson(t.impairments)}};
}

// The name's column comes before the nine conditions, which makes ten heads. The rows of
// vectorConditionCells must have ten cells to match.
QStringList conditionHead()
{
    QStringList head{QStringLiteral("vector")};
    for (const ConditionColumn &c : ConditionColumns)
        head << QLatin1String(c.head);
    return head;
}

// A recording plays in place of the tones: its file is its only condition.
QStringList vectorConditionCells(const VectorResult &v)
{
    // A row for a recording keeps the table's width: the name, eight dashes and the file in the
    // last column, ten cells in all. Printing v.tone here would state levels and lengths that were
    // not played.
    if (!v.recording.isEmpty()) {
        QStringList cells(std::size(ConditionColumns) - 1, QStringLiteral("-"));
        return QStringList{v.name} + cells + QStringList{QStringLiteral("recording ") + v.recording};
    }
    return QStringList{v.name} + conditionCells(v.tone);
}

QJsonObject vectorConditionsJson(const VectorResult &v)
{
    // A recording's conditions have the single key "recording", so a reader has to look for it
    // before it expects the tone keys.
    if (!v.recording.isEmpty())
        return {{QStringLiteral("recording"), v.recording}};
    return conditionsJson(v.tone);
}

// The keys a sweep's swept value sets, left out of what its trials share.
QStringList sweptKeys(SweepParam param)
{
    // The answers are keys of ConditionColumns. A swept value can move more than one of them, so
    // each case lists the conditions that would otherwise be stated with the sweep's first value
    // as if it held for the whole sweep.
    switch (param) {
    case SweepParam::Duration:
        return {QStringLiteral("toneMs")};
    case SweepParam::Pause:
        return {QStringLiteral("pauseMs")};
    case SweepParam::Break:
        // The length of the tone goes with the length of the break in such a sweep, so neither is
        // shared by the trials.
        return {QStringLiteral("breakMs"), QStringLiteral("toneMs")};
    case SweepParam::OffsetLow:
        return {QStringLiteral("lowOffsetPct")};
    case SweepParam::OffsetHigh:
        return {QStringLiteral("highOffsetPct")};
    case SweepParam::Twist:
        // The high level is the low level plus the twist, so it moves with the twist while the low
        // level stays.
        return {QStringLiteral("twistDb"), QStringLiteral("highDbm0")};
    case SweepParam::Level:
        // With a fixed twist both tones move together: a level 5 dB higher raises the low and the
        // high tone by 5 dB.
        return {QStringLiteral("lowDbm0"), QStringLiteral("highDbm0")};
    case SweepParam::Snr:
    case SweepParam::DialTone:
    case SweepParam::ThirdTone:
        // No column to drop: sweepTrial has already put the base impairments in place of the
        // trial's own, so the impairments cell holds what the trials share.
        return {};
    }
    return {};
}

// A trial as the sweep plays it, with only the impairments under every trial: the swept one is
// the sweep's own value.
ToneParams sweepTrial(const SweepResult &s)
{
    // Built from the sweep's first value, so the swept fields hold that one value. The callers
    // drop them by sweptKeys and must not show them as conditions of the whole sweep.
    ToneParams t = trialTones(s.param, s.from, QLatin1Char(TrialSymbols[0]), s.setup);
    // The lead-in has to be saved first, as the next assignment overwrites all the impairments
    // together with it. It is taken from the trial because that is what is played, swept
    // impairment included.
    const double leadInMs = t.impairments.leadInMs;
    t.impairments = s.setup.base;
    t.impairments.leadInMs = leadInMs;
    return t;
}

QJsonObject sweepConditionsJson(const SweepResult &s)
{
    // The swept keys are taken out before "symbols" and "swept" are added, so what is left are the
    // conditions common to the trials plus the name of the one that varies.
    QJsonObject o = conditionsJson(sweepTrial(s));
    for (const QString &key : sweptKeys(s.param))
        o.remove(key);
    o.insert(QStringLiteral("symbols"), QLatin1String(TrialSymbols));
    o.insert(QStringLiteral("swept"), sweepParamName(s.param));
    return o;
}

// The shared conditions as name and value pairs: "tone", "50 ms".
QVector<QStringList> sweepConditionRows(const SweepResult &s)
{
    QVector<QStringList> rows{{QStringLiteral("symbols"), QLatin1String(TrialSymbols)}};
    const QStringList cells = conditionCells(sweepTrial(s));
    const QStringList swept = sweptKeys(s.param);
    // The index walks the cells and ConditionColumns side by side, which is why the swept ones are
    // skipped here and not removed from either list beforehand: a removal would shift the rest
    // against their names.
    for (int c = 0; c < int(std::size(ConditionColumns)); ++c) {
        const ConditionColumn &column = ConditionColumns[c];
        if (swept.contains(QLatin1String(column.key)))
            continue;
        const QString unit = QLatin1String(column.unit);
        // The unit is left off where it would make no sense: the impairments have none, and a
        // missing break would read "none ms".
        const bool plain = unit.isEmpty() || cells.at(c) == QLatin1String("none");
        rows.append({QLatin1String(column.name), plain ? cells.at(c) : cells.at(c) + QLatin1Char(' ') + unit});
    }
    rows.append({QStringLiteral("swept"), sweepParamName(s.param)});
    return rows;
}

QString sweepConditionsLine(const SweepResult &s)
{
    // Each row holds a name and a value, so the pair "tone" and "50 ms" becomes "tone 50 ms" in a
    // line joined by commas.
    QStringList parts;
    for (const QStringList &row : sweepConditionRows(s))
        parts << row.at(0) + QLatin1Char(' ') + row.at(1);
    return QStringLiteral("conditions: ") + parts.join(QStringLiteral(", "));
}

// The profile's stated figures, as its table lists them.
QVector<QStringList> statedFigureRows(const Profile &p)
{
    // A figure without a value is left out, not shown as zero. The cells are key, value, unit,
    // meaning and source: reportHtml writes its head in this order and figuresLine takes the first
    // three by index.
    QVector<QStringList> rows;
    for (const FigureRow &f : figureRows(p))
        if (f.value)
            rows.append({f.key, num(*f.value), f.unit, f.meaning, f.source});
    return rows;
}

QString figuresLine(const Profile &p)
{
    QStringList parts;
    for (const QStringList &row : statedFigureRows(p))
        parts << row.at(0) + QLatin1Char(' ') + row.at(1) + QLatin1Char(' ') + row.at(2);
    // A profile without a name is called "the profile", and one without figures says "none", so
    // that the line never ends in an empty list.
    return QStringLiteral("figures of %1: %2")
        .arg(p.name.isEmpty() ? QStringLiteral("the profile") : profileLabel(p),
             parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", ")));
}

QString suiteText(const RunReport &report)
{
    return report.suite.isEmpty() ? QStringLiteral("none") : report.suite;
}

// The verdict cell's class: green for what passes, red for what fails, plain for the rest.
QString verdictClass(const Finding &f)
{
    // The page's style colours the cells whose class is pass or fail. A finding between the limits
    // may be either, so it asks passed() and carries that word beside "between"; with "between"
    // alone it would stay uncoloured.
    switch (f.verdict) {
    case Verdict::Pass:
    case Verdict::Fail:
        return QStringLiteral("verdict ") + verdictName(f.verdict);
    case Verdict::Between:
        return f.passed() ? QStringLiteral("verdict pass between") : QStringLiteral("verdict fail between");
    case Verdict::NotJudged:
    case Verdict::NotMeasured:
        return QStringLiteral("verdict ") + verdictName(f.verdict);
    }
    return {};
}

// Every finding in one table: what was measured, against what, by how much, and why so.
void writeFindings(HtmlWriter &page, const QVector<Finding> &findings)
{
    // Without a finding there is no heading either, so the page doesn't end in an empty table.
    if (findings.isEmpty())
        return;
    page.element(QStringLiteral("h2"), QStringLiteral("Findings"));
    page.begin(QStringLiteral("table"), QStringLiteral("findings"));
    page.headRow({QStringLiteral("result"), QStringLiteral("measured"), QStringLiteral("required"),
                  QStringLiteral("margin"), QStringLiteral("verdict"), QStringLiteral("reason")});
    page.begin(QStringLiteral("tbody"));
    for (const Finding &f : findings) {
        page.begin(QStringLiteral("tr"), QStringLiteral("finding"));
        // The id belongs to the row's opening tag, so it is set before the first cell is written.
        // It lets a link lead to one result: the finding "talk-off" is found at
        // "finding-talk-off".
        page.attribute(QStringLiteral("id"), QStringLiteral("finding-") + f.id);
        // The six cells follow the order of the head row. A finding that was not measured has no
        // value or margin and shows a dash; the uncertainty goes along with both figures so that
        // they are written to the same precision.
        for (const Cell &c : QVector<Cell>{
                 f.title, f.value ? valueText(*f.value, f.uncertainty, f.unit) : QStringLiteral("-"),
                 requirementText(f), f.margin ? figureText(*f.margin, f.uncertainty, f.unit) : QStringLiteral("-"),
                 Cell(verdictWords(f), verdictClass(f)), f.reason})
            page.element(QStringLiteral("td"), c.text, c.cls);
        page.end();
        page.text(QStringLiteral("\n"));
    }
    // The first end closes the table's body and the second the table itself.
    page.end();
    page.end();
}

} // namespace

QVector<Finding> reportFindings(const RunReport &report)
{
    // Collects the findings in a fixed order: vectors, sweeps, map, receiver timing, error run and
    // talk-off. The page and the JSON both take their list from here, so they hold the same
    // findings in the same sequence.
    QVector<Finding> findings;
    for (const VectorResult &v : report.vectors)
        findings.append(vectorFinding(v));
    for (const SweepResult &s : report.sweeps)
        findings.append(sweepFinding(s, report.profile.name));
    if (report.map)
        findings += mapFindings(*report.map);
    if (report.receiverTiming)
        findings += timingFindings(*report.receiverTiming);
    if (report.errors)
        findings.append(errorRunFinding(*report.errors, report.incomplete));
    // The command decides, because a talk-off run keeps its recordings as ordinary vectors. Its
    // findings come on top of those of the single recordings and judge the speech as a whole.
    if (report.command == QLatin1String("talkoff"))
        findings += talkOffFindings(talkOff(report.vectors), report.incomplete);
    return findings;
}

// The one line that sums up a run. The branches are tried in order and the first that fits
// returns: error run, talk-off, receiver timing, map, sweep and then vectors. Within a branch an
// unfinished run is answered before a verdict is given, so a part of a run can't read as PASS or
// FAIL.
QString verdictLine(const RunReport &report)
{
    // Enough names to find them in the table; the rest are counted.
    constexpr int NamesShown = 3;
    // Shortens a long list of names: five failed vectors give the first three and " and 2 more",
    // while three or fewer are written in full.
    const auto names = [](const QStringList &all) {
        return all.size() <= NamesShown ? all.join(QStringLiteral(", "))
                                        : all.mid(0, NamesShown).join(QStringLiteral(", "))
                                              + QStringLiteral(" and %1 more").arg(all.size() - NamesShown);
    };
    const QString outcome = reportPassed(report) ? QStringLiteral("PASS: ") : QStringLiteral("FAIL: ");
    if (report.command == QLatin1String("errors")) {
        // Without a digit there is no rate to state, so this is settled before the interval is
        // worked out. It covers both a run without a result and a result that counted nothing.
        if (!report.errors || report.errors->errors.played == 0)
            return QStringLiteral("INCOMPLETE: %1 before a digit was counted").arg(stopHeadline(report.stopCause));
        const ErrorRun &e = *report.errors;
        const RateInterval interval = wilsonInterval(e.errors.errors(), e.errors.played);
        const QString measured = QStringLiteral("digit error rate %1 over %2 digits, %3 missed, %4 wrong, %5 extra")
                                     .arg(rateText(interval, e.errors.played))
                                     .arg(e.errors.played)
                                     .arg(e.errors.missed)
                                     .arg(e.errors.wrong)
                                     .arg(e.errors.extra);
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 plays; ").arg(stopHeadline(report.stopCause)).arg(e.plays)
                   + measured;
        // Stays empty without a highest rate. The text holds a literal percent sign directly
        // before %2, which takes the source in brackets or nothing.
        const QString limit = e.maxRatePct ? QStringLiteral("highest %1 %%2").arg(num(*e.maxRatePct, 6),
                                                                               e.maxRateSource.isEmpty()
                                                                                   ? QString()
                                                                                   : QStringLiteral(" (%1)").arg(e.maxRateSource))
                                           : QString();
        // The judgement is made on the interval that is printed, so the words and the figures
        // can't disagree. NotShown leaves the switch because its text needs more figures than the
        // others.
        switch (judgeRate(interval, e.maxRatePct)) {
        case RateVerdict::NotJudged:
            return QStringLiteral("NOT JUDGED: %1; no highest error rate given").arg(measured);
        case RateVerdict::Passed:
            return outcome + QStringLiteral("%1; %2: at or under it with 95 % confidence").arg(measured, limit);
        case RateVerdict::Failed:
            return outcome + QStringLiteral("%1; %2: above it").arg(measured, limit);
        case RateVerdict::NotShown:
            break;
        }
        // The interval's end is a fraction and is turned into a percentage for the text. Even
        // without an error in 100 digits the 95 % Wilson interval reaches about 3.7 %, so a limit
        // of 1 % is not shown by them. The line then says how many digits would do. maxRatePct is
        // read without a test here, so this point relies on NotJudged having returned above for a
        // missing limit.
        return outcome + QStringLiteral("%1; %2: not shown to be at or under it (the interval reaches %3 %); it takes "
                                        "at least %4 digits without an error to show it")
                             .arg(measured, limit, num(PerCent * interval.high, 3))
                             .arg(cleanDigitsToShow(*e.maxRatePct));
    }
    if (report.command == QLatin1String("talkoff")) {
        const TalkOff t = talkOff(report.vectors);
        QStringList symbols;
        for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
            symbols << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        // The rate and the list by symbol are given just when something was seen, as "by symbol"
        // with nothing after it would look like a lost list.
        const QString seen = t.detections == 0 ? QStringLiteral("no digit seen in %1 s of speech").arg(num(t.seconds, 1))
                                               : QStringLiteral("%1 digit%2 seen in %3 s of speech, %4 an hour; by symbol %5")
                                                     .arg(t.detections)
                                                     .arg(t.detections == 1 ? "" : "s")
                                                     .arg(num(t.seconds, 1), num(t.perHour(), 1),
                                                          symbols.join(QStringLiteral(", ")));
        const int played = int(report.vectors.size());
        const QString recordings = QStringLiteral("%1 recording%2").arg(played).arg(played == 1 ? "" : "s");
        // An unfinished run still says what was seen: a digit seen in the first recordings is of
        // use even if the rest was not played.
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2; ").arg(stopHeadline(report.stopCause), recordings) + seen;
        return outcome + seen + QStringLiteral(" (%1)").arg(recordings);
    }
    if (report.receiverTiming) {
        const TimingResult &t = *report.receiverTiming;
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 tones")
                .arg(stopHeadline(report.stopCause))
                .arg(t.tones.size());
        // Counts the tones that failed, for the wording below. The line starts from reportPassed,
        // which looks at the whole report, and so does the choice between the two wordings.
        const int bad = int(std::count_if(t.tones.cbegin(), t.tones.cend(), [](const ToneTiming &tone) {
            return !tone.passed();
        }));
        return outcome
               + (reportPassed(report) ? QStringLiteral("all %1 tones timed").arg(t.tones.size())
                                       : QStringLiteral("%1 of %2 tones failed").arg(bad).arg(t.tones.size()))
               + QStringLiteral("; every delay ±%1 ms").arg(num(t.resolutionMs(), 1));
    }
    // A map run stopped before its first round has no map. Without this test it would fall through
    // to the last branch and be told in terms of vectors, of which it has none.
    if (!report.map && report.command == QLatin1String("map"))
        return QStringLiteral("INCOMPLETE: %1 before the map measured a point").arg(stopHeadline(report.stopCause));
    if (report.map) {
        const MapResult &m = *report.map;
        const QString kind = mapKindName(m.kind);
        // The symbols or levels judged, so that a pass says what it covers.
        QStringList judged;
        QStringList failed;
        // Symbols without a judgement stay out of both lists, so the counts further down are those
        // of the judged symbols and a pass doesn't claim more than was tested.
        for (const FrequencyMap &f : m.frequency)
            if (f.judged) {
                judged << QString(f.symbol);
                if (!f.passed)
                    failed << QString(f.symbol);
            }
        if (m.levelTwist && m.levelTwist->judged)
            for (const LevelTwistRow &r : m.levelTwist->rows)
                if (r.judged) {
                    judged << num(r.levelDbm0);
                    if (!r.passed)
                        failed << num(r.levelDbm0);
                }
        // Names what the verdict covers. Three judged levels -40, -30 and -20 read "-40 to -20
        // dBm0 (3 levels)", which takes the rows to be in order of level; one or two are listed
        // singly. If nothing was judged, just the kind of map is named.
        const QString subject =
            judged.isEmpty() ? kind + QStringLiteral(" map")
            : m.levelTwist   ? QStringLiteral("%1 map at %2 dBm0 (%3 levels)")
                                 .arg(kind,
                                      judged.size() > 2 ? judged.first() + QStringLiteral(" to ") + judged.last()
                                                        : judged.join(QStringLiteral(", ")))
                                 .arg(judged.size())
                             : QStringLiteral("%1 map of %2").arg(kind, judged.join(QStringLiteral(", ")));
        const QString unit = m.levelTwist ? QStringLiteral(" dBm0") : QString();
        // Both flags are asked, as the report and its map each keep their own. Symbols or levels
        // that had failed by then are still named, but the line stays INCOMPLETE.
        if (report.incomplete || m.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 round%3; %4: %5")
                       .arg(stopHeadline(report.stopCause))
                       .arg(m.rounds)
                       .arg(m.rounds == 1 ? "" : "s")
                       .arg(subject, mapResolutionText(m))
                   + (failed.isEmpty() ? QString() : QStringLiteral("; fails at %1").arg(names(failed) + unit));
        // This has to come before the wording for a pass: a map without limits has no failed
        // symbol and would otherwise be reported as one whose regions lie between the limits.
        if (!reportJudged(report))
            return QStringLiteral("NOT JUDGED: %1 map: the profile states no limit").arg(kind);
        const QString what = m.levelTwist ? QStringLiteral("levels") : QStringLiteral("symbols");
        if (failed.isEmpty())
            return outcome + subject
                   + (m.levelTwist ? QStringLiteral(": the accepted twist lies between the limits")
                                   : QStringLiteral(": every region lies between the limits"));
        // The count is out of the judged ones: 2 failed of 16 judged symbols reads "2 of 16
        // symbols leave the zone between the limits" with their names after it.
        return outcome + subject
               + QStringLiteral(": %1 of %2 %3 leave the zone between the limits: %4")
                     .arg(failed.size())
                     .arg(judged.size())
                     .arg(what, names(failed) + unit);
    }
    QStringList failed;
    for (const VectorResult &v : report.vectors)
        if (!v.passed)
            failed << v.name;
    // The first sweep speaks for the run, here as in reportJudged: the points counted and the
    // finding printed are its own.
    if (!report.sweeps.isEmpty()) {
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 points")
                .arg(stopHeadline(report.stopCause))
                .arg(report.sweeps.first().points.size());
        const Finding f = sweepFinding(report.sweeps.first(), report.profile.name);
        // A finding without a judgement replaces the prefix, because reportPassed doesn't ask
        // whether there was a limit and would let the line start with PASS.
        return (f.verdict == Verdict::NotJudged ? QStringLiteral("NOT JUDGED: ") : outcome) + findingLine(f);
    }
    const int vectors = int(report.vectors.size());
    // The number of vectors is that of the results at hand, so for an unfinished run it tells how
    // far the run came. Those that failed by then are named too.
    if (report.incomplete)
        return QStringLiteral("INCOMPLETE: %1 after %2 vectors").arg(stopHeadline(report.stopCause)).arg(vectors)
               + (failed.isEmpty() ? QString() : QStringLiteral(", %1 failed: %2").arg(failed.size()).arg(names(failed)));
    if (failed.isEmpty())
        return outcome + QStringLiteral("all %1 vectors passed").arg(vectors);
    return outcome + QStringLiteral("%1 of %2 vectors failed: %3").arg(failed.size()).arg(vectors).arg(names(failed));
}


std::optional<double> delayResolutionMs(const RunReport &report)
{
    // Without sampling data no resolution can be given, and the callers then show plain
    // milliseconds. A missing audio time base is replaced by a default one, so the sampling alone
    // is enough for a figure.
    if (!report.sampling)
        return std::nullopt;
    return timingResolutionMs(*report.sampling, report.audio.value_or(AudioTimeBase{}));
}

// The head of a delay column. It has to be given the same resolution as the cells of delayCell
// below it: the head then carries the unit and the uncertainty once for the whole column.
QString delayHeading(const QString &edge, std::optional<double> resolutionMs)
{
    return resolutionMs ? edge + QLatin1Char(' ') + resolutionFigure(*resolutionMs) : edge + QStringLiteral(" ms");
}

QString delayCell(const std::optional<double> &ms, std::optional<double> resolutionMs)
{
    // A vector without a median delay, such as one in which nothing was detected, gets a dash
    // instead of a delay of zero.
    if (!ms)
        return QStringLiteral("-");
    // The unit is passed empty because the head already states it. With a known resolution the
    // figure is written to suit it; without one it gets one decimal.
    return resolutionMs ? figureText(*ms, resolutionMs, {}) : QString::number(*ms, 'f', 1);
}

// Short words for the JSON, apart from the wordings for people in stopHeadline and stopCauseText,
// so that those can be changed without breaking a program that reads the report. None gives an
// empty text, and reportJson leaves the key out in that case.
QString stopCauseName(StopCause cause)
{
    switch (cause) {
    case StopCause::None:
        break;
    case StopCause::User:
        return QStringLiteral("user");
    case StopCause::Board:
        return QStringLiteral("board");
    case StopCause::Audio:
        return QStringLiteral("audio");
    case StopCause::Error:
        return QStringLiteral("error");
    }
    return {};
}

// The full sentence for why a run ended early. With no cause it is empty even if there is a
// detail, which incompleteText relies on. Otherwise the detail follows a colon: an audio failure
// with the detail "device lost" reads "the audio output failed: device lost".
QString stopCauseText(const RunReport &report)
{
    QString text;
    switch (report.stopCause) {
    case StopCause::None:
        return {};
    case StopCause::User:
        text = QStringLiteral("the user stopped it");
        break;
    case StopCause::Board:
        text = QStringLiteral("the board was disconnected or stopped answering");
        break;
    case StopCause::Audio:
        text = QStringLiteral("the audio output failed");
        break;
    case StopCause::Error:
        text = QStringLiteral("it failed");
        break;
    }
    return report.stopDetail.isEmpty() ? text : text + QStringLiteral(": ") + report.stopDetail;
}

bool reportPassed(const RunReport &report)
{
    // An unfinished run can't pass, however good its results so far. A run without a limit can
    // come out true here, since a missing judgement is no failure; whoever needs a real pass must
    // also ask reportJudged, as reportJson does.
    return !report.incomplete && failures(report) == 0;
}

bool reportJudged(const RunReport &report)
{
    // The error run is asked first, then the map, and only then the sweep. A report with none of
    // these, such as a plain run of vectors, counts as judged, because a vector has its own
    // expectation to meet.
    if (report.errors && errorVerdict(*report.errors) == RateVerdict::NotJudged)
        return false;
    if (report.map)
        return report.map->judged();
    // A sweep is judged when it has limits to be held against, and the first one decides for the
    // report.
    return report.sweeps.isEmpty() || !report.sweeps.first().limits.isEmpty();
}

QString sweepChartSvg(const SweepResult &sweep)
{
    // Gives the chart as a text of its own. The page instead hands the same chart to its writer,
    // so both show the same drawing.
    return chart::chartSvg(sweepChart(sweep));
}

QString errorRateChartSvg(const SweepResult &sweep)
{
    return chart::chartSvg(errorRateChart(sweep));
}

QVector<Finding> talkOffFindings(const TalkOff &t, bool stopped)
{
    // The limit is zero digits, and the same limit applies to the total, the hourly rate and the
    // single symbols.
    Limits none;
    none.operate = Limit{0, Bound::AtMost, QStringLiteral("dtmf-rig talkoff: no digit in speech")};
    none.source = QStringLiteral("dtmf-rig talkoff");
    // Makes one finding from one number. The three uses differ in name, unit and value, while the
    // verdict and its reason follow the same rules for each.
    const auto counted = [&](const QString &id, const QString &title, const QString &unit, double value) {
        Finding f;
        f.id = id;
        f.title = title;
        f.unit = unit;
        f.limits = none;
        // Without speech played, zero digits would look like a pass. The finding returns here
        // without a value or margin, which the table then shows as dashes.
        if (t.seconds <= 0) {
            f.verdict = Verdict::NotMeasured;
            f.reason = stopped ? QStringLiteral("stopped before any speech was played")
                               : QStringLiteral("no speech was played");
            return f;
        }
        f.value = value;
        // The margin is the limit of zero less the value: three digits seen give a margin of -3,
        // and it is never above zero.
        f.margin = -value;
        f.verdict = value > 0 ? Verdict::Fail : Verdict::Pass;
        f.reason = value > 0 ? QStringLiteral("digits were seen in speech") : QStringLiteral("no digit was seen in speech");
        // A digit seen stands; none seen yet says nothing of the speech not played.
        if (stopped && value == 0) {
            // Takes back the Pass given above. The value and the margin stay in the finding, so
            // the count up to the stop can still be read beside the verdict.
            f.verdict = Verdict::NotMeasured;
            f.reason = QStringLiteral("stopped before all the speech was played");
        }
        return f;
    };
    QVector<Finding> findings{counted(QStringLiteral("talk-off"), QStringLiteral("digits seen in speech"),
                                      QStringLiteral("digits"), t.detections),
                              counted(QStringLiteral("talk-off-per-hour"), QStringLiteral("digits seen in speech an hour"),
                                      QStringLiteral("an hour"), t.perHour())};
    // Symbols are listed as talkOff counted them, and it makes an entry only for a symbol that was
    // seen. These findings therefore tell which digits the speech imitated; a symbol that stayed
    // quiet has none.
    for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
        findings.append(counted(QStringLiteral("talk-off-") + it.key(),
                                QStringLiteral("%1 seen in speech").arg(it.key()), QStringLiteral("digits"), it.value()));
    return findings;
}

TalkOff talkOff(const QVector<VectorResult> &speechResults)
{
    // Adds up over the recordings. The played time counts also where nothing was detected, as an
    // hourly rate needs the silent recordings too: 90 000 ms and 30 000 ms make 120 s. A symbol's
    // count starts from zero at its first detection.
    TalkOff t;
    for (const VectorResult &v : speechResults) {
        t.seconds += v.playedMs / 1000.0;
        for (const Detection &d : v.detections) {
            ++t.detections;
            ++t.bySymbol[d.symbol];
        }
    }
    return t;
}

QString zoneColour(Zone zone)
{
    // The operate and non-operate colours are the ones the page's style uses for pass and fail, so
    // a zone in a chart and a verdict in a table speak the same language.
    switch (zone) {
    case Zone::Operate:
        return QLatin1String(OperateColour);
    case Zone::Between:
        return QLatin1String(BetweenColour);
    case Zone::NonOperate:
        return QLatin1String(NonOperateColour);
    }
    return {};
}

QString frequencyMapSvg(const FrequencyMap &map, const Profile &profile, double reachPct)
{
    return chart::chartSvg(frequencyMapChart(map, profile, reachPct));
}

QStringList mapColumns(MapKind kind)
{
    // Heads for the cells that mapRows makes, five for either kind and in the same order. A column
    // added to one of the two functions has to be added to the other.
    if (kind == MapKind::Frequency)
        return {QStringLiteral("symbol"), QStringLiteral("low group accepted"), QStringLiteral("high group accepted"),
                QStringLiteral("points"), QStringLiteral("verdict")};
    return {QStringLiteral("level (dBm0)"), QStringLiteral("forward twist"), QStringLiteral("reverse twist"),
            QStringLiteral("operate asks"), QStringLiteral("verdict")};
}

QVector<MapRow> mapRows(const MapResult &map)
{
    // The findings are worked out once and then looked up for each row, so the verdict in a table
    // is the same as in the list of findings. Rows for symbols come first, in the order of
    // map.frequency, and the callers rely on it when they pair a row with its symbol by index.
    const QVector<Finding> findings = mapFindings(map);
    // Finds by id. An id that isn't there gives a default finding, so a mismatch shows as a row
    // without a proper verdict and not as a crash.
    const auto findingOf = [&findings](const QString &id) {
        const auto it = std::find_if(findings.cbegin(), findings.cend(), [&id](const Finding &f) { return f.id == id; });
        return it != findings.cend() ? *it : Finding{};
    };
    const auto band = [](const AcceptedBand &b) {
        return b.unresolved ? QStringLiteral("unresolved")
                            : QStringLiteral("%1 to %2 %%3").arg(num(b.fromPct), num(b.toPct),
                                                                  b.open ? QStringLiteral(" (open)") : QString());
    };
    QVector<MapRow> rows;
    for (const FrequencyMap &f : map.frequency) {
        // Counts the edge points that the map had not pinned down. With 3 of 32 the cell says "3
        // of 32 unresolved", and with none it holds just the number of points.
        const int unresolved = int(std::count_if(f.vertices.cbegin(), f.vertices.cend(),
                                                 [](const MapVertex &v) { return v.unresolved; }));
        MapRow row;
        row.finding = findingOf(QStringLiteral("map-") + f.symbol);
        row.cells = {QString(f.symbol), band(f.low), band(f.high),
                     unresolved > 0 ? QStringLiteral("%1 of %2 unresolved").arg(unresolved).arg(f.vertices.size())
                                    : QString::number(f.vertices.size()),
                     verdictWords(row.finding)};
        rows.append(row);
    }
    if (map.levelTwist)
        for (const LevelTwistRow &r : map.levelTwist->rows) {
            MapRow row;
            // The level's id contains the formatted number, so it must be formatted here just as
            // mapFindings does it; another count of decimals would find nothing.
            row.finding = findingOf(QStringLiteral("map-level-") + num(r.levelDbm0));
            row.cells = {num(r.levelDbm0), twistLimitText(r.forward), twistLimitText(r.reverse),
                         r.required ? QStringLiteral("%1 to %2 dB").arg(num(r.required->first), num(r.required->second))
                                    : QStringLiteral("-"),
                         verdictWords(row.finding)};
            rows.append(row);
        }
    return rows;
}

QString mapResolutionText(const MapResult &map)
{
    // The unit fills both places marked %2. In dB, with 0.5 reached and 0.25 asked, the text reads
    // "resolution reached ±0.5 dB (0.25 dB asked)", and the count of unresolved points follows
    // when there are some.
    const QString unit = mapUnit(map.kind);
    const int unresolved = map.unresolvedPoints();
    return QStringLiteral("resolution reached ±%1 %2 (%3 %2 asked)")
               .arg(num(map.resolutionReached()), unit, num(map.resolution))
           + (unresolved > 0 ? QStringLiteral(", %1 of %2 points unresolved").arg(unresolved).arg(map.points())
                             : QString());
}

// Writes the page from top to bottom into one string: setup, the parts that this run has, the
// profile's figures and the findings. A part without data is left out with its heading, so one
// function serves each kind of run.
QString reportHtml(const RunReport &report)
{
    // The order of the choices matters. An unfinished run would also count as not passed, so it is
    // asked first; and a run without a limit counts as passed, so a pass needs the further
    // question whether it was judged.
    const QString title = QStringLiteral("dtmf-rig %1: %2")
                              .arg(report.command, report.incomplete      ? QStringLiteral("incomplete")
                                                   : !reportPassed(report) ? QStringLiteral("FAIL")
                                                   : reportJudged(report)  ? QStringLiteral("pass")
                                                                           : QStringLiteral("not judged"));
    // This text goes through arg, so a percent sign followed by a digit would be taken for a
    // marker. A size in percent can't simply be added to it; the present sizes are in em and px.
    const QString style = QStringLiteral("\n"
                                         "body { font-family: sans-serif; margin: 1.5em; color: #222; }\n"
                                         "table { border-collapse: collapse; margin: 0.5em 0 1.5em; }\n"
                                         "th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }\n"
                                         "th { background: #f0f0f0; }\n"
                                         "td.pass { color: %1; font-weight: bold; }\n"
                                         "td.fail { color: %2; font-weight: bold; }\n"
                                         "code { font-family: monospace; }\n"
                                         "svg.chart { display: block; margin: 0.5em 0 1.5em; }\n")
                              .arg(QLatin1String(OperateColour), QLatin1String(NonOperateColour));
    QString html;
    HtmlWriter page(&html);
    page.beginPage(title, style);
    page.element(QStringLiteral("h1"), title);
    if (report.incomplete) {
        page.begin(QStringLiteral("p"), QStringLiteral("incomplete"));
        page.element(QStringLiteral("strong"), incompleteText(report));
        page.end();
    }
    // An empty device name is shown as "default" here, while the JSON keeps it empty. A missing
    // calibration is stated as such, so that nobody takes it for a delay of zero.
    QVector<QStringList> setup{
        {QStringLiteral("started"), report.started},
        {QStringLiteral("version"), QStringLiteral(DTMF_VERSION)},
        {QStringLiteral("suite"), suiteText(report)},
        {QStringLiteral("port"), report.port},
        {QStringLiteral("audio device"), report.device.isEmpty() ? QStringLiteral("default") : report.device},
        {QStringLiteral("profile"), profileLabel(report.profile) + QStringLiteral(" (") + report.profile.title + QLatin1Char(')')},
        {QStringLiteral("0 dBm0 per component"), num(report.referenceDbfs) + QStringLiteral(" dBFS")},
        {QStringLiteral("calibration"), report.calibrationMs
                                            ? QStringLiteral("pin 7 rose %1 ms after the tone began")
                                                  .arg(num(*report.calibrationMs, 1))
                                            : QStringLiteral("not measured")}};
    if (report.sampling)
        setup.append({QStringLiteral("sampling"), samplingLine(*report.sampling, report.audio)});
    page.setupTable(QStringLiteral("setup"), setup);

    if (!report.vectors.isEmpty()) {
        // Worked out once and handed to the heads and the cells alike, so that the uncertainty in
        // a head belongs to the figures below it.
        const std::optional<double> resolution = delayResolutionMs(report);
        page.element(QStringLiteral("h2"), QStringLiteral("Vectors"));
        page.begin(QStringLiteral("table"), QStringLiteral("vectors"));
        page.headRow({QStringLiteral("vector"), QStringLiteral("played"), QStringLiteral("expected"),
                      QStringLiteral("seen"), delayHeading(QStringLiteral("detect"), resolution),
                      delayHeading(QStringLiteral("release"), resolution),
                      QStringLiteral("verdict"), QStringLiteral("missed"), QStringLiteral("wrong"),
                      QStringLiteral("extra"), QStringLiteral("error rate (95 % Wilson)")});
        page.begin(QStringLiteral("tbody"));
        for (const VectorResult &v : report.vectors)
            page.row({v.name, v.played,
                      Cell(v.expected.isEmpty() ? QStringLiteral("none") : v.expected, {}, !v.expected.isEmpty()),
                      Cell(v.seen.isEmpty() ? QStringLiteral("none") : v.seen, {}, !v.seen.isEmpty()),
                      delayCell(v.medianDetectMs, resolution), delayCell(v.medianReleaseMs, resolution),
                      Cell(verdictText(v.passed), v.passed ? QStringLiteral("pass") : QStringLiteral("fail")),
                      QString::number(v.errors.missed), QString::number(v.errors.wrong),
                      QString::number(v.errors.extra),
                      rateText(wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played)},
                     QStringLiteral("vector"));
        page.end();
        page.end();
        QVector<QVector<Cell>> conditions;
        for (const VectorResult &v : report.vectors) {
            // The conditions stand in a table of their own, with the name repeated as the first
            // cell, because the results' table already has eleven columns.
            const QStringList cells = vectorConditionCells(v);
            conditions.append(QVector<Cell>(cells.cbegin(), cells.cend()));
        }
        page.element(QStringLiteral("h2"), QStringLiteral("Conditions"));
        page.table(QStringLiteral("conditions"), conditionHead(), conditions);
    }
    if (!report.untested.isEmpty())
        page.paragraph(QStringLiteral("Not tested: %1 (%2 states no figure for them)")
                           .arg(report.untested.join(QStringLiteral(", ")), profileLabel(report.profile)),
                       {}, QStringLiteral("untested"));
    if (report.map) {
        const MapResult &m = *report.map;
        page.element(QStringLiteral("h2"), QStringLiteral("Acceptance map: %1").arg(mapKindName(m.kind)));
        // The summary's verdict says "incomplete" in place of a judgement when the map was cut
        // short. The regions below still show what was measured.
        page.paragraph(QStringLiteral("%1 rounds in %2 plays, %3 s, %4, %5 trial(s) a point")
                           .arg(m.rounds)
                           .arg(m.plays)
                           .arg(num(m.seconds, 1), mapResolutionText(m))
                           .arg(m.trials),
                       m.incomplete ? QStringLiteral("incomplete") : mapVerdict(m.judged(), m.passed()),
                       QStringLiteral("map-summary"));
        // The rows are made once for the whole map. For a frequency map row i belongs to symbol i,
        // which the loop uses to fetch its finding.
        const QVector<MapRow> rows = mapRows(m);
        for (int i = 0; i < m.frequency.size(); ++i) {
            const FrequencyMap &f = m.frequency.at(i);
            const Finding &finding = rows.at(i).finding;
            page.element(QStringLiteral("h3"), QStringLiteral("Symbol %1").arg(f.symbol));
            page.begin(QStringLiteral("p"));
            page.text(QStringLiteral("low group ") + bandText(f.low));
            page.lineBreak();
            page.text(QStringLiteral("high group ") + bandText(f.high) + QStringLiteral(": "));
            page.element(QStringLiteral("strong"), verdictWords(finding));
            page.text(QStringLiteral(" (") + finding.reason + QLatin1Char(')'));
            page.end();
            page.chart(frequencyMapChart(f, report.profile, m.reach));
        }
        if (m.levelTwist) {
            page.chart(levelTwistChart(*m.levelTwist, report.profile));
            QVector<QVector<Cell>> cells;
            for (const MapRow &r : rows) {
                QVector<Cell> row;
                for (const QString &c : r.cells)
                    row.append(c);
                // The reason is added to both the head and each row, which makes six columns.
                // mapRows doesn't supply it because resultTable also builds its rows from those
                // cells and adds the reason itself.
                row.append(r.finding.reason);
                cells.append(row);
            }
            QStringList head = mapColumns(MapKind::LevelTwist);
            head << QStringLiteral("reason");
            page.table(QStringLiteral("levels"), head, cells);
        }
    }
    for (const SweepResult &s : report.sweeps) {
        page.element(QStringLiteral("h2"), QStringLiteral("Sweep of %1").arg(sweepParamName(s.param)));
        // The finding is worked out once, for the verdict beside the boundary and for the full
        // line below it.
        const Finding finding = sweepFinding(s, report.profile.name);
        page.paragraph(boundaryText(s) + QStringLiteral(", ")
                           + (s.bisect ? QStringLiteral("by bisection") : QStringLiteral("in steps")),
                       verdictWords(finding));
        page.paragraph({}, findingLine(finding), QStringLiteral("finding"));
        page.setupTable(QStringLiteral("conditions"), sweepConditionRows(s));
        page.chart(sweepChart(s));
        page.chart(errorRateChart(s));
        QVector<QVector<Cell>> rows;
        // The error rate counts the trials that were no success: 9 of 10 trials successful are
        // shown as a rate of 90 % and as 1 error in 10 with its interval. The interval tells how
        // much such a small number of trials is worth.
        for (const SweepPoint &p : s.points)
            rows.append({num(p.value), QString::number(p.trials), QString::number(p.successes),
                         num(100 * p.rate(), 0) + QStringLiteral(" %"), QString::number(p.missed),
                         QString::number(p.wrong), QString::number(p.extra),
                         rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)});
        page.table(QStringLiteral("points"),
                   {QStringLiteral("%1 (%2)").arg(sweepParamName(s.param), sweepUnit(s.param)),
                    QStringLiteral("trials"), successText(s.param), QStringLiteral("rate"), QStringLiteral("missed"),
                    QStringLiteral("wrong"), QStringLiteral("extra"), QStringLiteral("error rate (95 %)")},
                   rows);
    }
    if (report.errors) {
        page.element(QStringLiteral("h2"), QStringLiteral("Digit errors"));
        page.paragraph(errorRunText(*report.errors));
        page.chart(errorRunChart(*report.errors));
    }
    if (report.timing) {
        page.element(QStringLiteral("h2"), QStringLiteral("Timing of %1").arg(report.timing->vector));
        page.chart(timingChart(*report.timing));
    }
    if (report.receiverTiming)
        writeTimingHtml(page, *report.receiverTiming);
    // Last, below the charts: the page's top shows the run kind's own table and charts first.
    QVector<QVector<Cell>> figures;
    for (const QStringList &row : statedFigureRows(report.profile))
        figures.append(QVector<Cell>(row.cbegin(), row.cend()));
    // The heading is written even for a profile without figures, followed by a sentence that says
    // so. A missing section would leave open whether the figures had been forgotten.
    page.element(QStringLiteral("h2"), QStringLiteral("The profile's figures"));
    if (figures.isEmpty())
        page.paragraph(QStringLiteral("The profile states no figures."));
    else
        page.table(QStringLiteral("figures"),
                   {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("unit"), QStringLiteral("meaning"),
                    QStringLiteral("source")},
                   figures);
    writeFindings(page, reportFindings(report));
    page.endPage();
    return html;
}

QByteArray reportJson(const RunReport &report)
{
    // An absent suite is null, while the port and the device stay as text even when empty. What a
    // run may or may not have measured, such as a map or a calibration, is added further down and
    // its key is left out if it is missing.
    QJsonObject root{{QStringLiteral("command"), report.command},
                     {QStringLiteral("suite"), report.suite.isEmpty() ? QJsonValue() : QJsonValue(report.suite)},
                     {QStringLiteral("version"), QStringLiteral(DTMF_VERSION)},
                     {QStringLiteral("port"), report.port},
                     {QStringLiteral("device"), report.device},
                     {QStringLiteral("started"), report.started},
                     {QStringLiteral("referenceDbfs"), report.referenceDbfs},
                     {QStringLiteral("profile"), profileObject(report.profile)},
                     {QStringLiteral("untested"), QJsonArray::fromStringList(report.untested)},
                     // Never passed by default: a run without a criterion is not judged.
                     {QStringLiteral("passed"), reportPassed(report) && reportJudged(report)},
                     {QStringLiteral("judged"), reportJudged(report)},
                     {QStringLiteral("incomplete"), report.incomplete}};
    if (report.map)
        root.insert(QStringLiteral("map"), mapJson(*report.map));
    if (report.calibrationMs)
        root.insert(QStringLiteral("calibrationMs"), *report.calibrationMs);
    // The arrays of vectors, sweeps and findings are written for each kind of run, empty if there
    // is nothing, so a reader can loop over them without asking first.
    QJsonArray vectors;
    for (const VectorResult &v : report.vectors) {
        QJsonArray detections;
        for (const Detection &d : v.detections)
            detections.append(QJsonObject{{QStringLiteral("ms"), d.ms}, {QStringLiteral("symbol"), d.symbol}});
        vectors.append(QJsonObject{{QStringLiteral("name"), v.name},
                                   {QStringLiteral("played"), v.played},
                                   {QStringLiteral("conditions"), vectorConditionsJson(v)},
                                   {QStringLiteral("expected"), v.expected},
                                   {QStringLiteral("seen"), v.seen},
                                   {QStringLiteral("passed"), v.passed},
                                   {QStringLiteral("medianDetectMs"), jsonNumber(v.medianDetectMs)},
                                   {QStringLiteral("medianReleaseMs"), jsonNumber(v.medianReleaseMs)},
                                   {QStringLiteral("detections"), detections},
                                   {QStringLiteral("errors"), errorsJson(v.errors)}});
    }
    root.insert(QStringLiteral("vectors"), vectors);
    QJsonArray sweeps;
    for (const SweepResult &s : report.sweeps) {
        QJsonArray points;
        for (const SweepPoint &p : s.points)
            points.append(QJsonObject{{QStringLiteral("value"), p.value},
                                      {QStringLiteral("trials"), p.trials},
                                      {QStringLiteral("successes"), p.successes},
                                      {QStringLiteral("rate"), p.rate()},
                                      {QStringLiteral("errors"),
                                       errorsJson({p.trials, p.missed, p.wrong, p.extra})}});
        // Each zone has its name and the ends that are finite. A zone open downwards has just
        // "to", and one open upwards just "from".
        QJsonArray zones;
        for (const LimitBand &b : s.limits) {
            QJsonObject zone{{QStringLiteral("zone"), zoneName(b.zone)}};
            // JSON has no infinity: an open end is left out.
            if (std::isfinite(b.from))
                zone.insert(QStringLiteral("from"), b.from);
            if (std::isfinite(b.to))
                zone.insert(QStringLiteral("to"), b.to);
            zones.append(zone);
        }
        // A sweep that didn't cross its boundary says found: false and gives no value, so a
        // default number can't be read as a result.
        QJsonObject boundary{{QStringLiteral("found"), s.boundary.found}};
        if (s.boundary.found) {
            boundary.insert(QStringLiteral("value"), s.boundary.value);
            boundary.insert(QStringLiteral("uncertainty"), s.boundary.uncertainty);
        }
        sweeps.append(QJsonObject{{QStringLiteral("param"), sweepParamName(s.param)},
                                  {QStringLiteral("unit"), sweepUnit(s.param)},
                                  {QStringLiteral("from"), s.from},
                                  {QStringLiteral("to"), s.to},
                                  {QStringLiteral("conditions"), sweepConditionsJson(s)},
                                  {QStringLiteral("method"), s.bisect ? QStringLiteral("bisect")
                                                                      : QStringLiteral("step")},
                                  {QStringLiteral("points"), points},
                                  {QStringLiteral("boundary"), boundary},
                                  {QStringLiteral("zones"), zones},
                                  {QStringLiteral("judged"), !s.limits.isEmpty()},
                                  {QStringLiteral("passed"), s.passed},
                                  {QStringLiteral("incomplete"), s.incomplete},
                                  {QStringLiteral("finding"), findingJson(sweepFinding(s, report.profile.name))}});
    }
    root.insert(QStringLiteral("sweeps"), sweeps);
    QJsonArray findings;
    for (const Finding &f : reportFindings(report))
        findings.append(findingJson(f));
    root.insert(QStringLiteral("findings"), findings);
    // The same totals as in the verdict line and the findings, worked out again from the vectors,
    // so they can't differ from the detections listed above.
    if (report.command == QLatin1String("talkoff")) {
        const TalkOff t = talkOff(report.vectors);
        QJsonObject bySymbol;
        for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
            bySymbol.insert(it.key(), it.value());
        root.insert(QStringLiteral("talkOff"), QJsonObject{{QStringLiteral("detections"), t.detections},
                                                           {QStringLiteral("seconds"), t.seconds},
                                                           {QStringLiteral("perHour"), t.perHour()},
                                                           {QStringLiteral("bySymbol"), bySymbol}});
    }
    if (report.errors) {
        const ErrorRun &e = *report.errors;
        // The three keys on the judgement follow from one verdict. A limit that was not shown
        // gives judged true and passed false, with the verdict's name to tell it from a limit
        // exceeded; without a limit both are false and maxRatePct is null.
        const RateVerdict verdict = errorVerdict(e);
        QJsonObject errors = errorsJson(e.errors);
        errors.insert(QStringLiteral("plays"), e.plays);
        errors.insert(QStringLiteral("playedMs"), e.playedMs);
        errors.insert(QStringLiteral("maxRatePct"), e.maxRatePct ? QJsonValue(*e.maxRatePct) : QJsonValue());
        errors.insert(QStringLiteral("maxRateSource"), e.maxRateSource);
        errors.insert(QStringLiteral("judged"), verdict != RateVerdict::NotJudged);
        errors.insert(QStringLiteral("verdict"), rateVerdictName(verdict));
        errors.insert(QStringLiteral("passed"), verdict == RateVerdict::Passed);
        root.insert(QStringLiteral("errors"), errors);
    }
    // The raw intervals of one vector, what was played and when pin 7 was high, so that a reader
    // can work out the delays or draw the chart anew.
    if (report.timing)
        root.insert(QStringLiteral("timing"),
                    QJsonObject{{QStringLiteral("vector"), report.timing->vector},
                                {QStringLiteral("played"), intervalsJson(report.timing->played)},
                                {QStringLiteral("pin7High"), intervalsJson(report.timing->pinHigh)}});
    if (report.receiverTiming)
        root.insert(QStringLiteral("receiverTiming"), timingJson(*report.receiverTiming));
    if (report.sampling)
        root.insert(QStringLiteral("sampling"), samplingJson(*report.sampling));
    if (report.audio)
        root.insert(QStringLiteral("audioTimeBase"), audioJson(*report.audio));
    if (report.incomplete)
        root.insert(QStringLiteral("incomplete"), true);
    // A run that reached its end has no "stopCause" key at all, which spares a reader an empty
    // word.
    if (report.stopCause != StopCause::None)
        root.insert(QStringLiteral("stopCause"), stopCauseName(report.stopCause));
    if (!report.stopDetail.isEmpty())
        root.insert(QStringLiteral("stopDetail"), report.stopDetail);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray junitXml(const RunReport &report)
{
    // One test case for each vector, for each sweep, for the map and for the error run, and those
    // that the timing adds. Each has its message whether it passed or not, so the text is at hand
    // where a result needs explaining.
    QVector<JUnitCase> cases;
    for (const VectorResult &v : report.vectors)
        cases.append({QStringLiteral("receiver.vector"), v.name, v.passed, vectorFinding(v).reason});
    for (const SweepResult &s : report.sweeps)
        cases.append({QStringLiteral("receiver.sweep"), sweepParamName(s.param), s.passed,
                      findingLine(sweepFinding(s, report.profile.name))});
    if (report.map) {
        // Gathers the failed and the unmeasured findings alone, as they explain why the map didn't
        // pass. The message ends with the resolution in any case, so it isn't empty when there are
        // no reasons.
        QStringList reasons;
        for (const Finding &f : mapFindings(*report.map))
            if (f.verdict == Verdict::Fail || f.verdict == Verdict::NotMeasured)
                reasons << f.title + QStringLiteral(": ") + f.reason;
        cases.append({QStringLiteral("receiver.map"), mapKindName(report.map->kind), report.map->passed(),
                      QStringLiteral("%1: %2%3")
                          .arg(profileLabel(report.profile),
                               reasons.isEmpty() ? QString() : reasons.join(QStringLiteral("; ")) + QStringLiteral("; "),
                               mapResolutionText(*report.map))});
    }
    // An error-rate run without a highest rate is skipped: neither passed nor failed.
    if (report.errors) {
        // Passed holds for a limit that was shown to be kept and for nothing else, so a run with
        // too few digits is a failed case. The case without a limit is then taken out of this pair
        // by being skipped.
        JUnitCase errors{QStringLiteral("receiver.errors"), QStringLiteral("digit error rate"),
                         errorVerdict(*report.errors) == RateVerdict::Passed, errorRunText(*report.errors)};
        if (!reportJudged(report)) {
            errors.skipped = true;
            errors.message = rateVerdictText(report.errors->errors, report.errors->maxRatePct);
        }
        cases.append(errors);
    }
    if (report.receiverTiming)
        cases += timingCases(*report.receiverTiming);
    // An unfinished run hands its reason on for the document as a whole, because the cases list
    // just what was played and could all have passed.
    return junitDocument(QStringLiteral("dtmf-rig ") + report.command, report.started, cases,
                         report.incomplete ? std::optional<QString>(incompleteText(report)) : std::nullopt);
}

// The result as plain text for a terminal, built from the same rows, findings and cells as the
// page. The parts for this run come first; the program's version, the profile's figures and the
// note on an early stop follow at the end.
QString resultTable(const RunReport &report)
{
    QString text;
    if (!report.vectors.isEmpty()) {
        const std::optional<double> resolution = delayResolutionMs(report);
        TextTable table;
        table.add({QStringLiteral("vector"), QStringLiteral("played"), QStringLiteral("expected"),
                   QStringLiteral("seen"), delayHeading(QStringLiteral("detect"), resolution),
                   delayHeading(QStringLiteral("release"), resolution),
                   QStringLiteral("verdict"), QStringLiteral("missed/wrong/extra"),
                   QStringLiteral("error rate (95 % Wilson)")});
        for (const VectorResult &v : report.vectors)
            table.add({v.name, v.played, v.expected.isEmpty() ? QStringLiteral("none") : v.expected,
                       v.seen.isEmpty() ? QStringLiteral("none") : v.seen, delayCell(v.medianDetectMs, resolution),
                       delayCell(v.medianReleaseMs, resolution), verdictText(v.passed),
                       QStringLiteral("%1/%2/%3").arg(v.errors.missed).arg(v.errors.wrong).arg(v.errors.extra),
                       rateText(wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played)});
        text += table.text();
        TextTable conditions;
        conditions.add(conditionHead());
        for (const VectorResult &v : report.vectors)
            conditions.add(vectorConditionCells(v));
        text += QLatin1Char('\n') + conditions.text();
    }
    if (!report.untested.isEmpty())
        text += QStringLiteral("not tested under %1: %2\n").arg(profileLabel(report.profile), report.untested.join(QStringLiteral(", ")));
    if (report.map) {
        const MapResult &m = *report.map;
        const QVector<MapRow> rows = mapRows(m);
        // The row's index goes up once for each symbol and not for each line of the table: a
        // symbol takes two lines, one for each group, and both show the same verdict.
        int symbol = 0;
        TextTable table;
        for (const FrequencyMap &f : m.frequency) {
            // The head goes in with the first symbol. A map without symbols leaves the table
            // empty, so that the level map can use it with its own head.
            if (table.isEmpty())
                table.add({QStringLiteral("symbol"), QStringLiteral("group"), QStringLiteral("Hz"),
                           QStringLiteral("from %"), QStringLiteral("to %"), QStringLiteral("width %"),
                           QStringLiteral("centre %"), QStringLiteral("verdict")});
            // Runs over the addresses of both bands so that one expression serves them, and tells
            // low from high by comparing the address. An unresolved band fills its edges and its
            // centre with words and dashes to keep eight cells, as many as the head has.
            for (const AcceptedBand *b : {&f.low, &f.high})
                table.add(b->unresolved
                              ? QStringList{QString(f.symbol), b == &f.low ? QStringLiteral("low") : QStringLiteral("high"),
                                            num(b->nominalHz, 0), QStringLiteral("unresolved"), QStringLiteral("-"),
                                            QStringLiteral("-"), QStringLiteral("-"), verdictWords(rows.at(symbol).finding)}
                              : QStringList{QString(f.symbol), b == &f.low ? QStringLiteral("low") : QStringLiteral("high"),
                                            num(b->nominalHz, 0), num(b->fromPct), num(b->toPct), num(b->widthPct()),
                                            num(b->centrePct()) + (b->open ? QStringLiteral(" (open)") : QString()),
                                            verdictWords(rows.at(symbol).finding)});
            ++symbol;
        }
        if (m.levelTwist) {
            QStringList head = mapColumns(MapKind::LevelTwist);
            head << QStringLiteral("reason");
            table.add(head);
            for (const MapRow &r : rows)
                table.add(r.cells + QStringList{r.finding.reason});
        }
        text += table.text();
        text += QStringLiteral("%1 map: %2 rounds, %3 plays, %4 s, %5: %6\n")
                    .arg(mapKindName(m.kind))
                    .arg(m.rounds)
                    .arg(m.plays)
                    .arg(num(m.seconds, 1), mapResolutionText(m),
                         m.incomplete ? QStringLiteral("incomplete") : mapVerdict(m.judged(), m.passed()));
    }
    for (const SweepResult &s : report.sweeps) {
        // A blank line sets a sweep apart from what stands above it, but not at the very top of
        // the text.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        TextTable table;
        table.add({sweepParamName(s.param) + QStringLiteral(" (") + sweepUnit(s.param) + QLatin1Char(')'),
                   QStringLiteral("trials"), successText(s.param), QStringLiteral("rate"),
                   QStringLiteral("missed/wrong/extra"), QStringLiteral("error rate (95 % Wilson)")});
        for (const SweepPoint &p : s.points)
            table.add({num(p.value), QString::number(p.trials), QString::number(p.successes),
                       num(100 * p.rate(), 0) + QStringLiteral(" %"),
                       QStringLiteral("%1/%2/%3").arg(p.missed).arg(p.wrong).arg(p.extra),
                       rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)});
        text += table.text();
        text += findingLine(sweepFinding(s, report.profile.name)) + QLatin1Char('\n');
        text += sweepConditionsLine(s) + QLatin1Char('\n');
    }
    if (report.errors)
        text += errorRunText(*report.errors) + QLatin1Char('\n');
    if (report.command == QLatin1String("talkoff")) {
        const TalkOff t = talkOff(report.vectors);
        QStringList symbols;
        for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
            symbols << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        // The part by symbol is left out when nothing was detected, as its list would be empty.
        text += QStringLiteral("talk-off: %1 in %2 s of speech, %3 an hour%4\n")
                    .arg(detectionsText(t.detections))
                    .arg(num(t.seconds, 1))
                    .arg(num(t.perHour(), 1))
                    .arg(symbols.isEmpty() ? QString() : QStringLiteral("; by symbol ") + symbols.join(QStringLiteral(", ")));
    }
    // The sampling gets a line of its own only when there is no timing table. The page differs in
    // this: it lists the sampling in its setup whenever it is known.
    if (report.receiverTiming)
        text += timingTable(*report.receiverTiming);
    else if (report.sampling)
        text += samplingLine(*report.sampling, report.audio) + QLatin1Char('\n');
    // Version, command, suite and figures are written for each run, so that a table copied out of
    // a terminal still tells what it was measured with and against.
    text += QStringLiteral("dtmf-rig %1 %2, suite %3\n").arg(QStringLiteral(DTMF_VERSION), report.command, suiteText(report));
    text += figuresLine(report.profile) + QLatin1Char('\n');
    if (report.incomplete)
        text += QStringLiteral("incomplete: ") + incompleteText(report) + QLatin1Char('\n');
    return text;
}

} // namespace receiver
