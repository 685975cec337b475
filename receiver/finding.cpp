#include "receiver/finding.h"

#include "receiver/chart.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

// Without an uncertainty a figure shows this many places at most.
constexpr int PlainDecimals = 2;
// The most places an uncertainty is shown to: finer than any figure the rig measures.
constexpr int MostDecimals = 6;

QString limitName(bool operate)
{
    return operate ? QStringLiteral("operate") : QStringLiteral("non-operate");
}

// How far inside its limit the value lies.
double marginTo(const Limit &limit, double value)
{
    return limit.bound == Bound::AtLeast ? value - limit.value : limit.value - value;
}

QString numberAt(double value, int decimals)
{
    const QString s = QString::number(value, 'f', decimals);
    return s.startsWith(QLatin1Char('-')) && s.toDouble() == 0 ? s.mid(1) : s;
}

QString withUnit(const QString &number, const QString &unit)
{
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QJsonValue optional(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonValue limitJson(const std::optional<Limit> &limit)
{
    if (!limit)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("value"), limit->value},
                       {QStringLiteral("bound"), boundName(limit->bound)},
                       {QStringLiteral("source"), limit->source}};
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

QString boundName(Bound bound)
{
    return bound == Bound::AtLeast ? QStringLiteral("at-least") : QStringLiteral("at-most");
}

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
        j.reason = QStringLiteral("within its uncertainty of the %1 limit: %2 as measured")
                       .arg(nearer, *margin > 0 ? QStringLiteral("passes") : QStringLiteral("fails"));
    }
    return j;
}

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
    while (decimals > 0 && shown.endsWith(QLatin1Char('0'))) {
        shown.chop(1);
        --decimals;
    }
    return decimals;
}

QString figureText(double value, std::optional<double> uncertainty, const QString &unit)
{
    if (!uncertainty || !(*uncertainty > 0))
        return withUnit(chart::number(value, PlainDecimals), unit);
    return withUnit(numberAt(value, decimalsFor(*uncertainty)), unit);
}

QString valueText(double value, std::optional<double> uncertainty, const QString &unit)
{
    if (!uncertainty || !(*uncertainty > 0))
        return withUnit(chart::number(value, PlainDecimals), unit);
    const int decimals = decimalsFor(*uncertainty);
    return withUnit(numberAt(value, decimals) + QStringLiteral(" ± ") + numberAt(std::abs(*uncertainty), decimals),
                    unit);
}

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
        return f.passed() ? QStringLiteral("in the band between (passes)")
                          : QStringLiteral("in the band between (fails)");
    case Verdict::Fail:
        return QStringLiteral("FAIL");
    case Verdict::NotJudged:
        return QStringLiteral("not judged (%1)").arg(f.reason);
    case Verdict::NotMeasured:
        return QStringLiteral("not measured (%1)").arg(f.reason);
    }
    return {};
}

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
    return parts.join(QStringLiteral("; ")) + QStringLiteral(": ") + verdictWords(f);
}

QJsonObject findingJson(const Finding &f)
{
    return {{QStringLiteral("id"), f.id},
            {QStringLiteral("title"), f.title},
            {QStringLiteral("unit"), f.unit},
            {QStringLiteral("value"), optional(f.value)},
            {QStringLiteral("uncertainty"), optional(f.uncertainty)},
            {QStringLiteral("limits"), QJsonObject{{QStringLiteral("operate"), limitJson(f.limits.operate)},
                                                   {QStringLiteral("nonOperate"), limitJson(f.limits.nonOperate)},
                                                   {QStringLiteral("source"), f.limits.source}}},
            {QStringLiteral("margin"), optional(f.margin)},
            {QStringLiteral("verdict"), verdictName(f.verdict)},
            {QStringLiteral("reason"), f.reason}};
}

} // namespace receiver
