#pragma once

// A finding is one judged result as a person reads it: what was measured, its value and
// uncertainty, the limits that apply with their sources, the signed margin to the nearer
// limit and the verdict with its reason. Every run kind gives its results as findings and
// every output renders them the same way.
//
//   Limits limits;
//   limits.operate = Limit{40, Bound::AtMost, QStringLiteral("q24-na toneOperateMs")};
//   const Finding f = judgedFinding({QStringLiteral("duration"), QStringLiteral("duration boundary"),
//                                    QStringLiteral("ms")}, 39, 1, limits, true);
//   // f.verdict == Verdict::Between; findingLine(f) ==
//   // "operate ≥ 40 ms; duration boundary 39 ± 1 ms; margin 1 ms: in the band between (passes)"

#include "receiver/acceptmap.h"
#include "receiver/errorrate.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"
#include "receiver/verdict.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace receiver {

enum class Verdict { Pass, Between, Fail, NotJudged, NotMeasured };
// "pass", "between", "fail", "not-judged", "not-measured"
QString verdictName(Verdict verdict);

// The side of its limit the value must lie on.
enum class Bound { AtLeast, AtMost };
QString boundName(Bound bound);  // "at-least", "at-most"

struct Limit
{
    double value = 0;
    Bound bound = Bound::AtLeast;
    QString source;  // the profile and its figure's key: "q24-na toneOperateMs"
};

struct Limits
{
    std::optional<Limit> operate;
    std::optional<Limit> nonOperate;
    QString source;  // the profile the figures come from
    bool isEmpty() const { return !operate && !nonOperate; }
};

struct Judgement
{
    std::optional<double> margin;  // to the nearer limit, positive inside
    Verdict verdict = Verdict::NotMeasured;
    QString reason;
};

// Pass when the margin exceeds the uncertainty, between when within it of a limit either way,
// fail beyond it; not judged without a limit, not measured without a value.
Judgement judge(std::optional<double> value, std::optional<double> uncertainty, const Limits &limits);

struct Finding
{
    QString id;     // "duration", "tone-min", a vector's name
    QString title;  // "duration boundary"
    QString unit;
    std::optional<double> value;
    std::optional<double> uncertainty;
    Limits limits;
    // The value is where the receiver's behaviour changes: each limit's zone lies beyond it, so
    // a boundary at most 40 ms reads "operate ≥ 40 ms" (tones of 40 ms and more operate).
    bool boundary = false;
    std::optional<double> margin;
    Verdict verdict = Verdict::NotMeasured;
    QString reason;

    // Counts as passed: a pass, between limits as measured, or nothing to judge against.
    bool passed() const;
};

struct FindingSubject
{
    QString id;
    QString title;
    QString unit;
};
Finding judgedFinding(const FindingSubject &subject, std::optional<double> value,
                      std::optional<double> uncertainty, const Limits &limits, bool boundary = false);

// Decimal places that show an uncertainty to one significant digit, two when that digit is 1,
// trailing zeros dropped: 1 -> 0, 0.19 -> 2, 3.9 -> 0, 0.01 -> 2.
int decimalsFor(double uncertainty);
// A resolution's own digits: at least a tenth, and as many as the figures it bounds are shown with.
QString resolutionNumber(double resolution);
// "39 ± 1 ms", "-3.94 ± 0.19 dB", "0.05 ± 0.01 %"; without an uncertainty, at most two places.
QString valueText(double value, std::optional<double> uncertainty, const QString &unit);
// A figure at the decimals of an uncertainty, with its unit: a margin, a limit.
QString figureText(double value, std::optional<double> uncertainty, const QString &unit);

// "operate ≥ 40 ms, non-operate ≤ 23 ms"; empty without limits.
QString requirementText(const Finding &finding);
// "pass", "in the band between (passes)", "FAIL", "not judged", "not measured"
QString verdictWords(const Finding &finding);
// "operate ≥ 40 ms; duration boundary 39 ± 1 ms; margin 1 ms: in the band between (passes)";
// a finding not judged or not measured ends with its reason: "...: not judged (the profile ...)".
QString findingLine(const Finding &finding);

QJsonObject findingJson(const Finding &finding);
// A finding as findingJson wrote it; none when a key it needs is missing or of the wrong kind.
std::optional<Finding> findingFromJson(const QJsonObject &json, QString *error);

// Each run kind's results as findings.
// The limits on a boundary near at: the edges of the band between the zones that holds it, or
// the nearest such band; a boundary must lie strictly inside one.
Limits boundaryLimits(const QVector<LimitBand> &zones, double at, const QString &profileName);
// A sweep's boundary against the profile's zones; not measured when stopped or without a crossing.
Finding sweepFinding(const SweepResult &sweep, const QString &profileName);
// A vector passes or fails on what was seen; the reason names what was missed, wrong or extra.
Finding vectorFinding(const VectorResult &vector);
// The delays' medians and p95s at the run's resolution (no profile states a limit on them), and
// the tones' verdict.
QVector<Finding> timingFindings(const TimingResult &result);
// A map's verdict per symbol, or for its level-twist region.
QVector<Finding> mapFindings(const MapResult &map);
// The digit error rate in percent, its uncertainty the reach of its 95 % interval above it, judged
// as judgeRate judges (a rate not shown to lie at or under the highest fails); stopped, only a
// rate above the highest is judged, the rest not measured.
Finding errorRunFinding(const ErrorRun &run, bool stopped);

} // namespace receiver
