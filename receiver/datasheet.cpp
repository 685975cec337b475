#include "receiver/datasheet.h"

#include "common/units.h"
#include "receiver/impairmentfigures.h"
#include "receiver/plans.h"
#include "receiver/receiverio.h"
#include "receiver/report.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

// The sweeps' ranges: wide enough for any receiver a profile admits, so that each ends on
// either side of its boundary.
struct SweepRange
{
    SweepParam param;
    double from;
    double to;
};
constexpr SweepRange ToneRange{SweepParam::Duration, 5, 80};
constexpr SweepRange PauseRange{SweepParam::Pause, 5, 80};
constexpr SweepRange BreakRange{SweepParam::Break, 1, 40};
constexpr SweepRange SnrRange{SweepParam::Snr, 0, 30};
// Two dial-tone components 24 dB over tones at -25 dBm0 still fit under full scale at the
// loudest reference level a run takes (-7 dBFS).
constexpr SweepRange DialToneRange{SweepParam::DialTone, 0, 24};
constexpr SweepRange ThirdToneRange{SweepParam::ThirdTone, -40, 0};
// A quick look bisects to twice the parameter's default resolution.
constexpr double QuickResolutionShare = 2;
constexpr double QuickOffsetResolutionPct = 2 * DefaultOffsetResolutionPct;
constexpr double QuickTwistResolutionDb = 2 * DefaultTwistResolutionDb;
// Rough play lengths for the time left before a step has played: per tone of a map or sweep
// (tone and the trials' silence), per play (start-up and settling).
constexpr double ToneWithGapS = (nominal::ToneMs + TrialGapMs) / MsPerSecond;
constexpr double PerPlayS = 0.6;
constexpr double BisectionPlays = 10;
constexpr double MapRounds = 8;
// Speech plays at its own length; this stands in for it before the first recording played.
constexpr double SpeechSecondsGuess = 240;
constexpr double SecondsPerHour = 3600;

const QString StoppedDuring = QStringLiteral("the run was stopped while it was measured");
const QString NotAsked = QStringLiteral("not among the figures asked for");

// Why a figure was not measured when the run ended early: before its step, or during it.
QString endedText(StopCause cause, bool during)
{
    const QString when = during ? QStringLiteral("while") : QStringLiteral("before");
    switch (cause) {
    case StopCause::Board:
        return QStringLiteral("the board was disconnected or stopped answering %1 it was measured").arg(when);
    case StopCause::Audio:
        return QStringLiteral("the audio output failed %1 it was measured").arg(when);
    case StopCause::Error:
        return QStringLiteral("the run failed %1 it was measured").arg(when);
    case StopCause::None:
    case StopCause::User:
        break;
    }
    return QStringLiteral("the run was stopped %1 it was measured").arg(when);
}

Limit profileLimit(const Profile &p, const std::optional<Figure> Profile::*member, const char *key, Bound bound,
                   double sign = 1)
{
    return Limit{sign * (p.*member)->value, bound, QStringLiteral("%1 %2").arg(p.name, QLatin1String(key))};
}

Limits limitsFrom(const Profile &p)
{
    Limits l;
    l.source = p.name;
    return l;
}

Finding subjectFinding(const DatasheetFigure &f, std::optional<double> value, std::optional<double> uncertainty,
                       const Limits &limits, bool boundary)
{
    return judgedFinding({QLatin1String(f.id), QLatin1String(f.title), QLatin1String(f.unit)}, value, uncertainty,
                         limits, boundary);
}

const DatasheetFigure &figureById(const QString &id)
{
    for (const DatasheetFigure &f : datasheetFigures())
        if (id == QLatin1String(f.id))
            return f;
    Q_UNREACHABLE();
}

// A count is exact: none over its limit passes, one more fails; no band between.
Finding countFinding(const DatasheetFigure &f, int count, const Limits &limits)
{
    Finding finding = subjectFinding(f, count, std::nullopt, limits, false);
    const double limit = limits.operate->value;
    finding.margin = limit - count;
    finding.verdict = count <= limit ? Verdict::Pass : Verdict::Fail;
    finding.reason = count <= limit ? QStringLiteral("no more than the limit")
                                    : QStringLiteral("beyond the operate limit");
    return finding;
}

Finding notMeasured(const DatasheetFigure &f, const QString &reason)
{
    Finding finding = subjectFinding(f, std::nullopt, std::nullopt, {}, false);
    finding.reason = reason;
    return finding;
}

// The vertex whose ray points along angleDeg, for its uncertainty.
const MapVertex *vertexAt(const QVector<MapVertex> &vertices, double angleDeg)
{
    constexpr double Slack = 1e-6;
    for (const MapVertex &v : vertices)
        if (std::abs(std::fmod(v.angleDeg - angleDeg + 720, 360)) < Slack)
            return &v;
    return nullptr;
}

// The finding of the frequency with the least margin, or the narrowest when nothing judges it.
Finding worstOf(const QVector<Finding> &findings, bool narrowestIsLargest)
{
    Finding worst = findings.constFirst();
    for (const Finding &f : findings) {
        if (f.margin && (!worst.margin || *f.margin < *worst.margin))
            worst = f;
        else if (!f.margin && !worst.margin && f.value && worst.value
                 && (narrowestIsLargest ? *f.value > *worst.value : *f.value < *worst.value))
            worst = f;
    }
    return worst;
}

// At the digits the timing's resolution supports.
QString msText(double ms, double resolutionMs)
{
    return figureText(ms, resolutionMs, QStringLiteral("ms"));
}


} // namespace

QString datasheetStepName(DatasheetStep step)
{
    switch (step) {
    case DatasheetStep::Timing:
        return QStringLiteral("timing");
    case DatasheetStep::FrequencyMap:
        return QStringLiteral("frequency map");
    case DatasheetStep::LevelTwistMap:
        return QStringLiteral("level-twist map");
    case DatasheetStep::ToneMin:
        return QStringLiteral("duration sweep");
    case DatasheetStep::PauseMin:
        return QStringLiteral("pause sweep");
    case DatasheetStep::BreakBridged:
        return QStringLiteral("break sweep");
    case DatasheetStep::SnrMin:
        return QStringLiteral("snr sweep");
    case DatasheetStep::DialToneMax:
        return QStringLiteral("dial-tone sweep");
    case DatasheetStep::ThirdToneMax:
        return QStringLiteral("third-tone sweep");
    case DatasheetStep::Errors:
        return QStringLiteral("error rate");
    case DatasheetStep::Talkoff:
        return QStringLiteral("talk-off");
    }
    return {};
}

const QVector<DatasheetFigure> &datasheetFigures()
{
    using S = DatasheetStep;
    static const QVector<DatasheetFigure> figures = {
        {"detect-delay", "detect delay (median)", "ms",
         "timing run: every symbol's tones at the operate tone and pause, pin 7's rise from the stamped readings",
         "none (not judged)", S::Timing},
        {"release-delay", "release delay (median)", "ms", "timing run: pin 7's fall after each tone's end",
         "none (not judged)", S::Timing},
        {"code-valid-at-rise", "tones without a valid code at pin 7's rise", "count",
         "timing run: the code pins in the first reading with pin 7 high; glitches counted beside",
         "the rig's timing check: none", S::Timing},
        {"frequency-low-minus", "low group's lower acceptance edge", "%",
         "frequency map of 1 5 9 D: the ray along the low-group axis below nominal, the worst of the four",
         "offsetOperatePct, offsetNonOperatePct", S::FrequencyMap},
        {"frequency-low-plus", "low group's upper acceptance edge", "%",
         "frequency map of 1 5 9 D: the ray along the low-group axis above nominal, the worst of the four",
         "offsetOperatePct, offsetNonOperatePct", S::FrequencyMap},
        {"frequency-high-minus", "high group's lower acceptance edge", "%",
         "frequency map of 1 5 9 D: the ray along the high-group axis below nominal, the worst of the four",
         "offsetOperatePct, offsetNonOperatePct", S::FrequencyMap},
        {"frequency-high-plus", "high group's upper acceptance edge", "%",
         "frequency map of 1 5 9 D: the ray along the high-group axis above nominal, the worst of the four",
         "offsetOperatePct, offsetNonOperatePct", S::FrequencyMap},
        {"twist-forward", "forward twist accepted at the nominal level", "dB",
         "level-twist map: the twist-up ray at -10 dBm0", "twistForwardDb", S::LevelTwistMap},
        {"twist-reverse", "reverse twist accepted at the nominal level", "dB",
         "level-twist map: the twist-down ray at -10 dBm0", "twistReverseDb", S::LevelTwistMap},
        {"level-min", "weakest component accepted", "dBm0",
         "level-twist map: the quietest component over every level's reverse ray", "levelMinDbm0, levelNonOperateDbm0",
         S::LevelTwistMap},
        {"level-max", "strongest component accepted", "dBm0",
         "level-twist map: the loudest component over every level's forward ray", "levelMaxDbm0", S::LevelTwistMap},
        {"tone-min", "shortest tone accepted", "ms", "duration sweep, bisected", "toneOperateMs, toneNonOperateMs",
         S::ToneMin},
        {"pause-min", "shortest pause that separates two digits", "ms", "pause sweep, bisected",
         "pauseOperateMs, breakBridgedMs", S::PauseMin},
        {"break-bridged", "longest break bridged inside a tone", "ms", "break sweep, bisected",
         "breakBridgedMs, pauseOperateMs", S::BreakBridged},
        {"snr-min", "lowest S/N (against the weaker tone) still detected", "dB",
         "snr sweep, bisected, band-limited noise", "the impairment figures (15 dB)", S::SnrMin},
        {"dial-tone-max", "strongest dial tone tolerated", "dB above the tones",
         "dial-tone sweep (350 + 440 Hz, tones at -25 dBm0), bisected", "the impairment figures (18 dB)",
         S::DialToneMax},
        {"third-tone-max", "strongest third tone tolerated", "dB against the tones",
         "third-tone sweep (1000 Hz), bisected", "the impairment figures (-16 dB)", S::ThirdToneMax},
        {"error-rate", "digit error rate at the nominal level", "%",
         "seeded random digits at -10 dBm0 in one play, missed, wrong and extra counted, 95 % Wilson interval",
         "errorRateMaxPct", S::Errors},
        {"error-rate-noisy", "digit error rate at snr-min + 3 dB", "%",
         "the same digits under noise 3 dB above the S/N found", "errorRateMaxPct", S::Errors},
        {"talk-off", "false digits in speech", "count", "the packaged speech recordings, every digit seen counted",
         "the rig's talk-off check: none", S::Talkoff},
    };
    return figures;
}

bool checkFigureIds(const QStringList &ids, QString *error)
{
    for (const QString &id : ids) {
        const bool known = std::any_of(datasheetFigures().cbegin(), datasheetFigures().cend(),
                                       [&](const DatasheetFigure &f) { return id == QLatin1String(f.id); });
        if (!known) {
            *error = QStringLiteral("no figure \"%1\" on the data sheet").arg(id);
            return false;
        }
    }
    return true;
}

bool Datasheet::passed() const
{
    return !stopped && std::none_of(figures.cbegin(), figures.cend(), [](const Finding &f) {
        return f.verdict == Verdict::Fail || (f.verdict == Verdict::Between && !f.passed());
    });
}

const Finding *Datasheet::figure(const QString &id) const
{
    for (const Finding &f : figures)
        if (f.id == id)
            return &f;
    return nullptr;
}

QVector<Finding> notMeasuredFigures(const QStringList &ids, const QString &reason)
{
    QVector<Finding> findings;
    for (const QString &id : ids)
        findings.append(notMeasured(figureById(id), reason));
    return findings;
}

QVector<Finding> frequencyFindings(const MapResult &map, const Profile &p, QMap<QString, QString> *details)
{
    struct Edge
    {
        const char *id;
        bool low;
        bool plus;
    };
    constexpr Edge edges[] = {{"frequency-low-minus", true, false},
                              {"frequency-low-plus", true, true},
                              {"frequency-high-minus", false, false},
                              {"frequency-high-plus", false, true}};
    QVector<Finding> findings;
    for (const Edge &e : edges) {
        const DatasheetFigure &figure = figureById(QLatin1String(e.id));
        Limits l = limitsFrom(p);
        // The plus edge must reach the operate offset and stop short of the non-operate one.
        const double sign = e.plus ? 1 : -1;
        const Bound operate = e.plus ? Bound::AtLeast : Bound::AtMost;
        const Bound nonOperate = e.plus ? Bound::AtMost : Bound::AtLeast;
        if (p.offsetOperatePct)
            l.operate = profileLimit(p, &Profile::offsetOperatePct, "offsetOperatePct", operate, sign);
        if (p.offsetNonOperatePct)
            l.nonOperate = profileLimit(p, &Profile::offsetNonOperatePct, "offsetNonOperatePct", nonOperate, sign);
        QVector<Finding> perFrequency;
        QStringList text;
        for (const FrequencyMap &m : map.frequency) {
            const AcceptedBand &band = e.low ? m.low : m.high;
            const double angle = (e.low ? 0 : 90) + (e.plus ? 0 : 180);
            const MapVertex *v = vertexAt(m.vertices, angle);
            if (!v || v->rejected)
                continue;
            const double value = e.plus ? band.toPct : band.fromPct;
            perFrequency.append(subjectFinding(figure, value, v->uncertainty, l, false));
            text << QStringLiteral("%1 Hz %2").arg(band.nominalHz).arg(valueText(value, v->uncertainty, QStringLiteral("%")))
                        + (v->open ? QStringLiteral(" (open)") : QString());
        }
        if (perFrequency.isEmpty()) {
            findings.append(notMeasured(figure, map.incomplete ? StoppedDuring
                                                               : QStringLiteral("no symbol was accepted at its nominal point")));
            continue;
        }
        Finding worst = worstOf(perFrequency, !e.plus);
        if (map.incomplete) {
            worst = notMeasured(figure, StoppedDuring);
        }
        findings.append(worst);
        details->insert(QLatin1String(e.id), text.join(QStringLiteral(", ")));
    }
    return findings;
}

QVector<Finding> levelTwistFindings(const MapResult &map, const Profile &p, QMap<QString, QString> *details)
{
    QVector<Finding> findings;
    const QStringList ids{QStringLiteral("twist-forward"), QStringLiteral("twist-reverse"), QStringLiteral("level-min"),
                          QStringLiteral("level-max")};
    if (map.incomplete || !map.levelTwist || map.levelTwist->rows.isEmpty())
        return notMeasuredFigures(ids, map.incomplete ? StoppedDuring : QStringLiteral("no level was mapped"));
    const QVector<LevelTwistRow> &rows = map.levelTwist->rows;
    const auto nominalRow = std::min_element(rows.cbegin(), rows.cend(), [](const LevelTwistRow &a, const LevelTwistRow &b) {
        return std::abs(a.levelDbm0 - nominal::LevelDbm0) < std::abs(b.levelDbm0 - nominal::LevelDbm0);
    });
    Limits forward = limitsFrom(p);
    Limits reverse = limitsFrom(p);
    if (p.twistForwardDb)
        forward.operate = profileLimit(p, &Profile::twistForwardDb, "twistForwardDb", Bound::AtLeast);
    if (p.twistReverseDb)
        reverse.operate = profileLimit(p, &Profile::twistReverseDb, "twistReverseDb", Bound::AtMost);
    const QString at = QStringLiteral("at %1 dBm0").arg(nominalRow->levelDbm0);
    if (nominalRow->forward.rejected) {
        findings += notMeasuredFigures(ids.mid(0, 2), QStringLiteral("the nominal level was not accepted"));
    } else {
        findings.append(subjectFinding(figureById(ids.at(0)), nominalRow->forward.y, nominalRow->forward.uncertainty,
                                       forward, false));
        findings.append(subjectFinding(figureById(ids.at(1)), nominalRow->reverse.y, nominalRow->reverse.uncertainty,
                                       reverse, false));
        details->insert(ids.at(0), at + (nominalRow->forward.open ? QStringLiteral(", open: accepted to the ray's end")
                                                                  : QString()));
        details->insert(ids.at(1), at + (nominalRow->reverse.open ? QStringLiteral(", open: accepted to the ray's end")
                                                                  : QString()));
    }
    // Each row's rays move the high group only: its level is the row's plus the twist.
    std::optional<std::pair<double, const MapVertex *>> weakest;
    std::optional<std::pair<double, const MapVertex *>> strongest;
    for (const LevelTwistRow &row : rows) {
        if (row.reverse.rejected)
            continue;
        const double low = std::min(row.levelDbm0, row.levelDbm0 + row.reverse.y);
        const double high = std::max(row.levelDbm0, row.levelDbm0 + row.forward.y);
        if (!weakest || low < weakest->first)
            weakest = std::pair{low, &row.reverse};
        if (!strongest || high > strongest->first)
            strongest = std::pair{high, &row.forward};
    }
    Limits minLimits = limitsFrom(p);
    Limits maxLimits = limitsFrom(p);
    if (p.levelMinDbm0)
        minLimits.operate = profileLimit(p, &Profile::levelMinDbm0, "levelMinDbm0", Bound::AtMost);
    if (p.levelNonOperateDbm0)
        minLimits.nonOperate = profileLimit(p, &Profile::levelNonOperateDbm0, "levelNonOperateDbm0", Bound::AtLeast);
    if (p.levelMaxDbm0)
        maxLimits.operate = profileLimit(p, &Profile::levelMaxDbm0, "levelMaxDbm0", Bound::AtLeast);
    if (!weakest) {
        findings += notMeasuredFigures(ids.mid(2), QStringLiteral("no level was accepted"));
        return findings;
    }
    findings.append(subjectFinding(figureById(ids.at(2)), weakest->first, weakest->second->uncertainty, minLimits, false));
    findings.append(
        subjectFinding(figureById(ids.at(3)), strongest->first, strongest->second->uncertainty, maxLimits, false));
    details->insert(ids.at(2), QStringLiteral("levels %1 to %2 dBm0 mapped").arg(rows.constFirst().levelDbm0).arg(rows.constLast().levelDbm0));
    if (strongest->second->open)
        details->insert(ids.at(3), QStringLiteral("at least: accepted to the headroom of the sound card"));
    return findings;
}

Finding sweepFinding(const DatasheetFigure &figure, const SweepResult &sweep, const Profile &profile)
{
    if (sweep.incomplete)
        return notMeasured(figure, StoppedDuring);
    // Judged as the sweep run judges its boundary, under the figure's own name.
    Finding f = sweepFinding(sweep, profile.name);
    f.id = QLatin1String(figure.id);
    f.title = QLatin1String(figure.title);
    f.unit = QLatin1String(figure.unit);
    return f;
}

QVector<Finding> timingFindings(const TimingResult &timing, QMap<QString, QString> *details)
{
    const QStringList ids{QStringLiteral("detect-delay"), QStringLiteral("release-delay"),
                          QStringLiteral("code-valid-at-rise")};
    if (timing.incomplete)
        return notMeasuredFigures(ids, StoppedDuring);
    QVector<Finding> findings;
    const double resolution = timing.resolutionMs();
    const QVector<TimingRow> rows = timingRows(timing);
    for (const bool detect : {true, false}) {
        const QVector<double> delays = detect ? detectDelays(timing.tones) : releaseDelays(timing.tones);
        const QString id = ids.at(detect ? 0 : 1);
        if (delays.isEmpty()) {
            findings.append(notMeasured(figureById(id), QStringLiteral("pin 7 never rose")));
            continue;
        }
        const DelayStats s = delayStats(delays);
        findings.append(subjectFinding(figureById(id), s.median, resolution, {}, false));
        QStringList perSymbol;
        for (const TimingRow &row : rows) {
            const DelayStats &r = detect ? row.detect : row.release;
            if (row.label.size() == 1 && r.count > 0)
                perSymbol << QStringLiteral("%1 %2").arg(row.label, msText(r.median, resolution));
        }
        details->insert(id, QStringLiteral("p95 %1, min %2, max %3; per symbol: %4")
                                .arg(msText(s.p95, resolution), msText(s.min, resolution), msText(s.max, resolution),
                                     perSymbol.join(QStringLiteral(", "))));
    }
    int invalid = 0;
    int missed = 0;
    int doubles = 0;
    int shorts = 0;
    int unsteady = 0;
    for (const ToneTiming &t : timing.tones) {
        if (!t.detected()) {
            ++missed;
            continue;
        }
        invalid += t.codeValidAtRise ? 0 : 1;
        doubles += t.doubleRegistration() ? 1 : 0;
        shorts += t.shortHigh ? 1 : 0;
        unsteady += t.codeSteady ? 0 : 1;
    }
    Limits none;
    none.operate = Limit{0, Bound::AtMost, QStringLiteral("dtmf-rig timing: every tone's code valid at the rise")};
    none.source = QStringLiteral("dtmf-rig timing");
    findings.append(countFinding(figureById(ids.at(2)), invalid, none));
    const int noTone = int(std::count_if(timing.glitches.cbegin(), timing.glitches.cend(),
                                         [](const Glitch &g) { return g.kind == GlitchKind::NoTone; }));
    details->insert(ids.at(2), QStringLiteral("of %1 tones: %2 missed, %3 double, %4 short, %5 code changed while high; "
                                              "%6 rises with no tone")
                                   .arg(timing.tones.size())
                                   .arg(missed)
                                   .arg(doubles)
                                   .arg(shorts)
                                   .arg(unsteady)
                                   .arg(noTone));
    return findings;
}

Finding errorRateFinding(const QString &id, const ErrorRun &run, const Profile &profile,
                         QMap<QString, QString> *details)
{
    constexpr double PerCent = 100;
    const RateInterval r = wilsonInterval(run.errors.errors(), run.errors.played);
    Limits l = limitsFrom(profile);
    const std::optional<double> maxPct = profile.errorRateMaxPct ? std::optional(profile.errorRateMaxPct->value) : std::nullopt;
    if (maxPct)
        l.operate = profileLimit(profile, &Profile::errorRateMaxPct, "errorRateMaxPct", Bound::AtMost);
    // The interval is not symmetric: its upper side is what a data sheet's "better than" bounds.
    Finding f = subjectFinding(figureById(id), PerCent * r.rate, PerCent * (r.high - r.rate), l, false);
    // As the error-rate run judges it: shown under the limit, over it, or too few digits to tell.
    switch (judgeRate(r, maxPct)) {
    case RateVerdict::Passed:
        f.verdict = Verdict::Pass;
        f.reason = QStringLiteral("the interval's top lies at or under the limit");
        break;
    case RateVerdict::Failed:
        f.verdict = Verdict::Fail;
        f.reason = QStringLiteral("the rate lies over the limit");
        break;
    case RateVerdict::NotShown:
        f.verdict = Verdict::Between;
        f.reason = QStringLiteral("too few digits to show the rate under the limit");
        break;
    case RateVerdict::NotJudged:
        break;
    }
    details->insert(id, QStringLiteral("%1 of %2 digits (missed %3, wrong %4, extra %5); 95 % interval %6")
                            .arg(run.errors.errors())
                            .arg(run.errors.played)
                            .arg(run.errors.missed)
                            .arg(run.errors.wrong)
                            .arg(run.errors.extra)
                            .arg(rateText(r, run.errors.played)));
    return f;
}

Finding talkoffFinding(const QVector<VectorResult> &speech, QMap<QString, QString> *details)
{
    const TalkOff t = talkOff(speech);
    Limits none;
    none.operate = Limit{0, Bound::AtMost, QStringLiteral("dtmf-rig talkoff: no digit in speech")};
    none.source = QStringLiteral("dtmf-rig talkoff");
    Finding f = countFinding(figureById(QStringLiteral("talk-off")), t.detections, none);
    QStringList bySymbol;
    for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
        bySymbol << QStringLiteral("%1 ×%2").arg(it.key()).arg(it.value());
    details->insert(f.id, QStringLiteral("%1 recordings, %2 s: %3 an hour%4")
                              .arg(speech.size())
                              .arg(t.seconds, 0, 'f', 0)
                              .arg(t.seconds > 0 ? t.detections * SecondsPerHour / t.seconds : 0, 0, 'f', 1)
                              .arg(bySymbol.isEmpty() ? QString() : QStringLiteral("; ") + bySymbol.join(QStringLiteral(", "))));
    return f;
}

namespace {

QStringList idsOf(DatasheetStep step)
{
    QStringList ids;
    for (const DatasheetFigure &f : datasheetFigures())
        if (f.step == step)
            ids << QLatin1String(f.id);
    return ids;
}

constexpr DatasheetStep StepOrder[] = {DatasheetStep::Timing,       DatasheetStep::FrequencyMap,
                                       DatasheetStep::LevelTwistMap, DatasheetStep::ToneMin,
                                       DatasheetStep::PauseMin,     DatasheetStep::BreakBridged,
                                       DatasheetStep::SnrMin,       DatasheetStep::DialToneMax,
                                       DatasheetStep::ThirdToneMax, DatasheetStep::Errors,
                                       DatasheetStep::Talkoff};

SweepRange sweepRangeOf(DatasheetStep step)
{
    switch (step) {
    case DatasheetStep::ToneMin:
        return ToneRange;
    case DatasheetStep::PauseMin:
        return PauseRange;
    case DatasheetStep::BreakBridged:
        return BreakRange;
    case DatasheetStep::SnrMin:
        return SnrRange;
    case DatasheetStep::DialToneMax:
        return DialToneRange;
    default:
        return ThirdToneRange;
    }
}

QVector<double> levelTwistLevels(const Profile &p, double referenceDbfs)
{
    const double from = p.levelMinDbm0 ? p.levelMinDbm0->value : -25;
    const double to = p.levelMaxDbm0 ? p.levelMaxDbm0->value : 0;
    QVector<double> levels = mapLevels(from, to, DatasheetLevelStepDb);
    if (!levels.contains(nominal::LevelDbm0))
        levels.append(nominal::LevelDbm0);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::remove_if(levels.begin(), levels.end(),
                                [&](double l) { return twistHeadroomDb(l, referenceDbfs) <= 0; }),
                 levels.end());
    return levels;
}

class SheetRun
{
public:
    SheetRun(ReceiverRun &run, const DatasheetPlan &plan, const DatasheetEvents &events)
        : m_plan(plan), m_events(events), m_run(run)
    {
    }

    Datasheet run();

private:
    bool wanted(const QString &id) const { return m_plan.only.isEmpty() || m_plan.only.contains(id); }
    bool stepWanted(DatasheetStep step) const;
    double estimateSeconds(DatasheetStep step) const;
    // False on a connection or audio error, with what the step measured before it in findings;
    // a stop returns true with the run's stopped() set.
    bool measure(DatasheetStep step, QVector<Finding> *findings, QString *error);
    int trials() const { return m_plan.quick ? QuickDatasheetTrials : DatasheetTrials; }

    const DatasheetPlan &m_plan;
    const DatasheetEvents &m_events;
    ReceiverRun &m_run;
    Datasheet m_sheet;
};

bool SheetRun::stepWanted(DatasheetStep step) const
{
    if (step == DatasheetStep::Talkoff && m_plan.speech.isEmpty())
        return false;
    const QStringList ids = idsOf(step);
    if (std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return wanted(id); }))
        return true;
    // The noisy error rate plays at the S/N found.
    return step == DatasheetStep::SnrMin && wanted(QStringLiteral("error-rate-noisy"));
}

double SheetRun::estimateSeconds(DatasheetStep step) const
{
    const double sweep = BisectionPlays * (trials() * (nominal::ToneMs + TrialGapMs) / MsPerSecond + PerPlayS);
    switch (step) {
    case DatasheetStep::Timing: {
        const int repeat = m_plan.quick ? QuickDatasheetTimingRepeat : DatasheetTimingRepeat;
        return int(qstrlen(StandardSymbols)) * (repeat * 2 * nominal::ToneMs / MsPerSecond + PerPlayS);
    }
    case DatasheetStep::FrequencyMap: {
        const int rays = int(qstrlen(DatasheetMapSymbols)) * (m_plan.quick ? QuickDatasheetRays : DefaultMapRays);
        return MapRounds * (rays * ToneWithGapS + PerPlayS);
    }
    case DatasheetStep::LevelTwistMap:
        return MapRounds * (2 * levelTwistLevels(m_plan.profile, m_plan.referenceDbfs).size() * ToneWithGapS + PerPlayS);
    case DatasheetStep::Errors: {
        const int digits = m_plan.quick ? QuickDatasheetErrorDigits : DatasheetErrorDigits;
        return 2 * (digits * (nominal::ToneMs + nominal::PauseMs) / MsPerSecond + PerPlayS);
    }
    case DatasheetStep::Talkoff:
        return SpeechSecondsGuess;
    default:
        return sweep;
    }
}

bool SheetRun::measure(DatasheetStep step, QVector<Finding> *findings, QString *error)
{
    const Profile &p = m_plan.profile;
    switch (step) {
    case DatasheetStep::Timing: {
        TimingPlan plan = timingPlan(p);
        plan.repeat = m_plan.quick ? QuickDatasheetTimingRepeat : DatasheetTimingRepeat;
        const std::optional<TimingResult> timing = m_run.runTiming(plan, error);
        if (!timing)
            return m_run.stopped();
        m_sheet.timing = timing;
        *findings = timingFindings(*timing, &m_sheet.details);
        return true;
    }
    case DatasheetStep::FrequencyMap: {
        const int rays = m_plan.quick ? QuickDatasheetRays : DefaultMapRays;
        RayMap map(MapKind::Frequency, frequencyRays(QLatin1String(DatasheetMapSymbols), rays, offsetReachPct(p)),
                   m_plan.quick ? QuickOffsetResolutionPct : DefaultOffsetResolutionPct);
        const std::optional<MapResult> result = m_run.runMap(std::move(map), p, 1, error);
        if (!result)
            return m_run.stopped();
        m_sheet.frequencyMap = result;
        *findings = frequencyFindings(*result, p, &m_sheet.details);
        return true;
    }
    case DatasheetStep::LevelTwistMap: {
        RayMap map(MapKind::LevelTwist,
                   levelTwistRays(levelTwistLevels(p, m_plan.referenceDbfs), twistReachDb(p), m_plan.referenceDbfs),
                   m_plan.quick ? QuickTwistResolutionDb : DefaultTwistResolutionDb);
        const std::optional<MapResult> result = m_run.runMap(std::move(map), p, 1, error);
        if (!result)
            return m_run.stopped();
        m_sheet.levelTwistMap = result;
        *findings = levelTwistFindings(*result, p, &m_sheet.details);
        return true;
    }
    case DatasheetStep::Errors: {
        const int digits = m_plan.quick ? QuickDatasheetErrorDigits : DatasheetErrorDigits;
        ToneParams tones = uniformTones(randomDigits(digits, m_plan.seed), nominal::ToneMs, nominal::PauseMs);
        tones.levelDbm0 = nominal::LevelDbm0;
        if (wanted(QStringLiteral("error-rate"))) {
            m_sheet.errorsNominal = m_run.runErrors(tones, error);
            if (!m_sheet.errorsNominal)
                return m_run.stopped();
            findings->append(
                errorRateFinding(QStringLiteral("error-rate"), *m_sheet.errorsNominal, p, &m_sheet.details));
        }
        if (wanted(QStringLiteral("error-rate-noisy"))) {
            const Finding *snr = m_sheet.figure(QStringLiteral("snr-min"));
            if (!snr || !snr->value) {
                findings->append(notMeasured(figureById(QStringLiteral("error-rate-noisy")),
                                             QStringLiteral("snr-min was not measured")));
                return true;
            }
            m_sheet.noisySnrDb = *snr->value + ErrorSnrMarginDb;
            Impairments noise;
            noise.snrDb = m_sheet.noisySnrDb;
            noise.seed = m_plan.seed;
            noise.leadInMs = impairmentfigures::ImpairmentLeadInMs;
            tones.impairments = mergeImpairments(noise, {});
            m_sheet.errorsNoisy = m_run.runErrors(tones, error);
            if (!m_sheet.errorsNoisy)
                return m_run.stopped();
            findings->append(
                errorRateFinding(QStringLiteral("error-rate-noisy"), *m_sheet.errorsNoisy, p, &m_sheet.details));
            m_sheet.details[QStringLiteral("error-rate-noisy")] +=
                QStringLiteral("; at %1 dB S/N").arg(*m_sheet.noisySnrDb, 0, 'f', 1);
        }
        return true;
    }
    case DatasheetStep::Talkoff: {
        const std::optional<QVector<VectorResult>> speech = m_run.runVectors(m_plan.speech, error);
        if (!speech)
            return false;
        if (m_run.stopped()) {
            findings->append(notMeasured(figureById(QStringLiteral("talk-off")), StoppedDuring));
            return true;
        }
        m_sheet.talkoff = *speech;
        findings->append(talkoffFinding(*speech, &m_sheet.details));
        return true;
    }
    default: {
        const SweepRange range = sweepRangeOf(step);
        const double resolution = defaultResolution(range.param) * (m_plan.quick ? QuickResolutionShare : 1);
        const std::optional<SweepResult> sweep =
            m_run.runSweep(p, range.param, range.from, range.to, std::nullopt, resolution, trials(), error);
        if (!sweep)
            return m_run.stopped();
        m_sheet.sweeps.append(*sweep);
        findings->append(sweepFinding(figureById(idsOf(step).constFirst()), *sweep, p));
        return true;
    }
    }
}

Datasheet SheetRun::run()
{
    QElapsedTimer wall;
    wall.start();
    const double playedBefore = m_run.playedMs();
    const int count = int(datasheetFigures().size());
    QMap<QString, Finding> measured;
    // The step under way when the run ended on an error: its figures are the ones cut short.
    QStringList cutShort;
    const auto finish = [&] {
        const QString before = endedText(m_sheet.stopCause, false);
        for (const DatasheetFigure &f : datasheetFigures()) {
            const QString id = QLatin1String(f.id);
            if (measured.contains(id))
                m_sheet.figures.append(measured.value(id));
            else if (cutShort.contains(id) && wanted(id))
                m_sheet.figures.append(notMeasured(f, endedText(m_sheet.stopCause, true)
                                                          + QStringLiteral(": ") + m_sheet.stopDetail));
            else if (m_sheet.stopped && wanted(id))
                m_sheet.figures.append(notMeasured(f, before));
            else if (!wanted(id))
                m_sheet.figures.append(notMeasured(f, NotAsked));
            else
                m_sheet.figures.append(notMeasured(f, QStringLiteral("no speech to play (talk-off is left out of a "
                                                                     "quick look)")));
        }
        m_sheet.calibrationMs = m_run.calibrationMs();
        m_sheet.sampling = m_run.sampling();
        m_sheet.audio = m_run.audioTimeBase();
        m_sheet.seconds = wall.elapsed() / MsPerSecond;
        m_sheet.playedSeconds = (m_run.playedMs() - playedBefore) / MsPerSecond;
        return m_sheet;
    };
    QVector<DatasheetStep> steps;
    for (const DatasheetStep step : StepOrder)
        if (stepWanted(step))
            steps.append(step);
    double estimated = 0;
    for (const DatasheetStep step : steps)
        estimated += estimateSeconds(step);
    double estimatedDone = 0;
    for (const DatasheetStep step : steps) {
        if (m_run.stopped())
            break;
        const QStringList ids = idsOf(step);
        int first = 1;
        for (const DatasheetFigure &f : datasheetFigures()) {
            if (QLatin1String(f.id) == ids.constFirst())
                break;
            ++first;
        }
        // The estimate scaled by how the steps so far compared with theirs.
        const double elapsed = wall.elapsed() / MsPerSecond;
        const double scale = estimatedDone > 0 ? elapsed / estimatedDone : 1;
        if (m_events.stepStarted)
            m_events.stepStarted(ids, first, count, (estimated - estimatedDone) * scale);
        const double stepStart = elapsed;
        const double stepPlayedMs = m_run.playedMs();
        QVector<Finding> findings;
        QString error;
        const bool ok = measure(step, &findings, &error);
        m_sheet.times.append({step, wall.elapsed() / MsPerSecond - stepStart, (m_run.playedMs() - stepPlayedMs) / MsPerSecond});
        estimatedDone += estimateSeconds(step);
        for (const Finding &f : findings) {
            measured.insert(f.id, f);
            if (m_events.figureDone)
                m_events.figureDone(f);
        }
        if (!ok) {
            // What was measured stays; the rest is marked with what ended the run.
            m_sheet.stopped = true;
            m_sheet.stopCause = m_run.failure() == StopCause::None ? StopCause::Error : m_run.failure();
            m_sheet.stopDetail = error;
            cutShort = ids;
            break;
        }
        // The sheet's later steps look at what is measured so far.
        m_sheet.figures = measured.values().toVector();
    }
    if (m_run.stopped()) {
        m_sheet.stopped = true;
        m_sheet.stopCause = StopCause::User;
    }
    m_sheet.figures.clear();
    return finish();
}

} // namespace

bool checkDatasheetPlan(const DatasheetPlan &plan, QString *error)
{
    if (!checkFigureIds(plan.only, error))
        return false;
    const int trials = plan.quick ? QuickDatasheetTrials : DatasheetTrials;
    for (const DatasheetStep step : {DatasheetStep::ToneMin, DatasheetStep::PauseMin, DatasheetStep::BreakBridged,
                                     DatasheetStep::SnrMin, DatasheetStep::DialToneMax, DatasheetStep::ThirdToneMax}) {
        const SweepRange range = sweepRangeOf(step);
        if (!checkSweepValues(range.param, {range.from, range.to}, trials, plan.referenceDbfs, error))
            return false;
    }
    if (levelTwistLevels(plan.profile, plan.referenceDbfs).isEmpty()) {
        *error = QStringLiteral("no level of %1 fits under full scale at %2 dBFS for 0 dBm0")
                     .arg(plan.profile.name)
                     .arg(plan.referenceDbfs);
        return false;
    }
    return true;
}

std::optional<Datasheet> runDatasheet(const RunIo &io, const RunEvents &runEvents, const DatasheetPlan &plan,
                                      const DatasheetEvents &events, QString *error)
{
    QElapsedTimer wall;
    wall.start();
    ReceiverRun run(io, runEvents);
    const bool calibrated = run.calibrate(error);
    if (!calibrated && !run.stopped())
        return std::nullopt;
    Datasheet sheet = measureDatasheet(run, plan, events);
    sheet.seconds = wall.elapsed() / MsPerSecond;
    sheet.playedSeconds = run.playedMs() / MsPerSecond;
    return sheet;
}

Datasheet measureDatasheet(ReceiverRun &run, const DatasheetPlan &plan, const DatasheetEvents &events)
{
    SheetRun sheet(run, plan, events);
    return sheet.run();
}

} // namespace receiver
