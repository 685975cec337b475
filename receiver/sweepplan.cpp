/*
 * Plans a sweep of one signal parameter and finds the value at which a receiver starts or stops
 * succeeding in half its trials. A value from stepValues or Bisection::next becomes tones in
 * trialsPlay, and scoreTrials turns the detections into a SweepPoint. The points lead to a
 * Boundary, by interpolation in boundaryFromPoints or by halving in Bisection, and
 * boundaryMeetsLimits judges it against the bands of profileLimits. Playing and scoring both build
 * on trialTones and trialSymbol, so they need the same parameter, value, trial count and setup, or
 * the windows would not fit the play.
 */
#include "receiver/sweepplan.h"

#include "receiver/impairmentfigures.h"


#include <algorithm>
#include <cmath>

namespace receiver {

using namespace impairmentfigures;

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// Used by passes and by the interpolation in boundaryFromPoints, so that both mean the same
// crossing.
constexpr double PassingRate = 0.5;
// Absorbs rounding in quotients that should be whole: 0.3 / 0.1 comes out just under 3 in doubles
// and would lose a step when floored.
constexpr double StepSlack = 1e-9;

// One row for each SweepParam; names, units, default resolutions and help texts are all read from
// here.
struct ParamInfo
{
    SweepParam param;
    const char *name;
    const char *unit;
    const char *success;
    double resolution;
    const char *measure;  // what the value is taken against, when the name does not say
    SuggestedRange suggested;
};

// The suggested ranges lie around where receivers usually turn (README): the profiles' tone,
// offset, twist and level limits, and for the impairments the figures of impairmentfigures.h.
constexpr ParamInfo Params[] = {
    {SweepParam::Duration, "duration", "ms", "seen once", 0.5, nullptr, {16, 46, 2}},
    {SweepParam::Pause, "pause", "ms", "seen as two", 0.5, nullptr, {16, 46, 2}},
    {SweepParam::Break, "break", "ms", "seen once (bridged)", 0.5, nullptr, {4, 24, 2}},
    {SweepParam::OffsetLow, "offset-low", "%", "seen once", 0.05, nullptr, {0, 5, 0.5}},
    {SweepParam::OffsetHigh, "offset-high", "%", "seen once", 0.05, nullptr, {0, 5, 0.5}},
    {SweepParam::Twist, "twist", "dB", "seen once", 0.25, nullptr, {0, 12, 1}},
    {SweepParam::Level, "level", "dBm0", "seen once", 0.5, nullptr, {-60, -20, 2.5}},
    {SweepParam::Snr, "snr", "dB", "seen once", 0.25, nullptr, {2, 20, 2}},
    {SweepParam::DialTone, "dial-tone", "dB", "seen once", 0.25, "above the tones", {0, 24, 2}},
    {SweepParam::ThirdTone, "third-tone", "dB", "seen once", 0.25, "against the tones", {-30, 0, 2}},
};

// Every enumerator needs a row in Params, because the search result is dereferenced without a test
// for the end.
const ParamInfo &info(SweepParam param)
{
    return *std::find_if(std::begin(Params), std::end(Params),
                         [&](const ParamInfo &p) { return p.param == param; });
}

// Starts over after the sixteenth symbol, so trial 16 plays '1' again; i must not be negative.
QChar trialSymbol(int i)
{
    return QLatin1Char(TrialSymbols[i % TrialSymbolCount]);
}

// Exactly half is a pass, so 5 of 10 passes; a point without trials has rate 0 and fails.
bool passes(const SweepPoint &point)
{
    return point.rate() >= PassingRate;
}

} // namespace

QVector<SweepParam> sweepParams()
{
    QVector<SweepParam> params;
    for (const ParamInfo &p : Params)
        params.append(p.param);
    return params;
}

SuggestedRange suggestedRange(SweepParam param)
{
    return info(param).suggested;
}

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<SweepParam> parseSweepParam(const QString &name)
{
    for (const ParamInfo &p : Params)
        if (name == QLatin1String(p.name))
            return p.param;
    return std::nullopt;
}

QString sweepParamName(SweepParam param)
{
    return QLatin1String(info(param).name);
}

QString sweepUnit(SweepParam param)
{
    return QLatin1String(info(param).unit);
}

QString successText(SweepParam param)
{
    return QLatin1String(info(param).success);
}

QString sweepParamsHelp()
{
    QStringList names;
    for (const ParamInfo &p : Params)
        names << (p.measure ? QStringLiteral("%1 (%2)").arg(QLatin1String(p.name), QLatin1String(p.measure))
                            : QLatin1String(p.name));
    // Taken off so that it can follow "or" instead of a comma; takeLast needs a non-empty list,
    // which the fixed table ensures.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString defaultResolutionsHelp()
{
    QStringList resolutions;
    for (const ParamInfo &p : Params) {
        // Parameters that share a resolution and unit are listed once, so the ten rows come down
        // to 0.5 ms, 0.05 %, 0.25 dB and 0.5 dBm0.
        const QString r = QStringLiteral("%1 %2").arg(p.resolution).arg(QLatin1String(p.unit));
        if (!resolutions.contains(r))
            resolutions << r;
    }
    return resolutions.join(QStringLiteral(", "));
}

double defaultResolution(SweepParam param)
{
    return info(param).resolution;
}

double finestResolution(SweepParam param)
{
    // Times: a little over two samples at 48 kHz (0.0208 ms each), so that both sides of the
    // last interval are rendered differently. Offsets and levels: a tenth of what the
    // reference receiver resolves (0.02 % and 0.04 dB).
    constexpr double FinestMs = 0.05;
    constexpr double FinestPct = 0.002;
    constexpr double FinestDb = 0.004;
    switch (param) {
    case SweepParam::Duration:
    case SweepParam::Pause:
    case SweepParam::Break:
        return FinestMs;
    case SweepParam::OffsetLow:
    case SweepParam::OffsetHigh:
        return FinestPct;
    case SweepParam::Twist:
    case SweepParam::Level:
    case SweepParam::Snr:
    case SweepParam::DialTone:
    case SweepParam::ThirdTone:
        return FinestDb;
    }
    return FinestMs;
}

QString zoneName(Zone zone)
{
    switch (zone) {
    case Zone::Operate:
        return QStringLiteral("operate");
    case Zone::Between:
        return QStringLiteral("between");
    case Zone::NonOperate:
        return QStringLiteral("non-operate");
    }
    return {};
}

// Walks the sorted bands with at on the end of the last one and fills each gap up to the next.
// Non-operate up to 20 and operate from 40 give a Between band 20 to 40, whose edges take their
// sources from those two neighbours. The stated bands should not overlap. An empty list gives one
// Between band over all values.
QVector<LimitBand> withBetween(QVector<LimitBand> stated)
{
    std::sort(stated.begin(), stated.end(), [](const LimitBand &a, const LimitBand &b) { return a.from < b.from; });
    QVector<LimitBand> bands;
    double at = -Infinity;
    QString atSource;
    for (const LimitBand &band : stated) {
        if (band.from > at)
            bands.append({at, band.from, Zone::Between, atSource, band.fromSource});
        bands.append(band);
        at = band.to;
        atSource = band.toSource;
    }
    // A last band that is open upwards leaves nothing to fill.
    if (at < Infinity)
        bands.append({at, Infinity, Zone::Between, atSource, {}});
    return bands;
}

QVector<LimitBand> profileLimits(const Profile &p, SweepParam param)
{
    // Finds the figure's key by comparing member pointers with the profile's field table; a member
    // not listed there is named by the profile alone.
    const auto from = [&p](const std::optional<Figure> Profile::*member) {
        for (const FigureField &field : figureFields())
            if (field.member == member)
                return p.name + QLatin1Char(' ') + QLatin1String(field.key);
        return p.name;
    };
    const auto fixed = [](const char *name) { return QStringLiteral("impairment figures ") + QLatin1String(name); };
    QVector<LimitBand> stated;
    switch (param) {
    case SweepParam::Duration:
        if (p.toneNonOperateMs)
            stated.append({-Infinity, p.toneNonOperateMs->value, Zone::NonOperate, {}, from(&Profile::toneNonOperateMs)});
        if (p.toneOperateMs)
            stated.append({p.toneOperateMs->value, Infinity, Zone::Operate, from(&Profile::toneOperateMs), {}});
        break;
    case SweepParam::Pause:
        // A pause as short as a bridged break must not part two digits.
        if (p.breakBridgedMs)
            stated.append({-Infinity, p.breakBridgedMs->value, Zone::NonOperate, {}, from(&Profile::breakBridgedMs)});
        if (p.pauseOperateMs)
            stated.append({p.pauseOperateMs->value, Infinity, Zone::Operate, from(&Profile::pauseOperateMs), {}});
        break;
    // The same two figures as for a pause with the zones swapped, since success here means that
    // the tone is still seen once: short breaks must be bridged, long ones must not.
    case SweepParam::Break:
        if (p.breakBridgedMs)
            stated.append({-Infinity, p.breakBridgedMs->value, Zone::Operate, {}, from(&Profile::breakBridgedMs)});
        if (p.pauseOperateMs)
            stated.append({p.pauseOperateMs->value, Infinity, Zone::NonOperate, from(&Profile::pauseOperateMs), {}});
        break;
    case SweepParam::OffsetLow:
    case SweepParam::OffsetHigh:
        // The figures are magnitudes and apply to both signs. Operate 1.5 and non-operate 3.5
        // would give non-operate below -3.5, operate from -1.5 to 1.5 and non-operate above 3.5,
        // with Between in the two gaps.
        if (p.offsetNonOperatePct) {
            const QString source = from(&Profile::offsetNonOperatePct);
            stated.append({-Infinity, -p.offsetNonOperatePct->value, Zone::NonOperate, {}, source});
            stated.append({p.offsetNonOperatePct->value, Infinity, Zone::NonOperate, source, {}});
        }
        if (p.offsetOperatePct) {
            const QString source = from(&Profile::offsetOperatePct);
            stated.append({-p.offsetOperatePct->value, p.offsetOperatePct->value, Zone::Operate, source, source});
        }
        break;
    case SweepParam::Twist:
        // The forward figure's presence stands for both. The reverse figure is the lower edge as
        // it is, without a change of sign.
        if (p.twistForwardDb)
            stated.append({p.twistReverseDb->value, p.twistForwardDb->value, Zone::Operate,
                           from(&Profile::twistReverseDb), from(&Profile::twistForwardDb)});
        break;
    case SweepParam::Level:
        if (p.levelNonOperateDbm0)
            stated.append({-Infinity, p.levelNonOperateDbm0->value, Zone::NonOperate, {},
                           from(&Profile::levelNonOperateDbm0)});
        if (p.levelMinDbm0)
            stated.append({p.levelMinDbm0->value, p.levelMaxDbm0->value, Zone::Operate, from(&Profile::levelMinDbm0),
                           from(&Profile::levelMaxDbm0)});
        break;
    // The impairments' figures are the same under every profile (receiver/impairmentfigures.h).
    case SweepParam::Snr:
        stated.append({NoiseSnrDb, Infinity, Zone::Operate, fixed("NoiseSnrDb"), {}});
        break;
    case SweepParam::DialTone:
        stated.append({-Infinity, DialToneOverTonesDb, Zone::Operate, {}, fixed("DialToneOverTonesDb")});
        break;
    case SweepParam::ThirdTone:
        // The figure is a distance below the tones while the swept value is the third tone's level
        // against them, hence the minus: a figure of 20 puts the edge at -20.
        stated.append({-Infinity, -ThirdToneUnderDb, Zone::Operate, {}, fixed("ThirdToneUnderDb")});
        break;
    }
    // An empty list must stay empty: withBetween would turn it into one Between band over
    // everything, and any boundary found would then meet the limits.
    return stated.isEmpty() ? stated : withBetween(stated);
}

// Starts from a nominal tone with its gap and lets the swept value replace one property. The
// shared step is appended after the switch, so a case that adds a step of its own puts it in
// front.
ToneParams trialTones(SweepParam param, double value, QChar symbol, const TrialSetup &setup)
{
    ToneParams p;
    p.levelDbm0 = nominal::LevelDbm0;
    ToneStep step{symbol, nominal::ToneMs, TrialGapMs, {}};
    switch (param) {
    case SweepParam::Duration:
        step.toneMs = value;
        break;
    case SweepParam::Pause:
        // The first of two equal tones, with the swept pause after it; the shared step below is
        // the second and carries the settling gap.
        p.steps.append({symbol, nominal::ToneMs, value, {}});
        break;
    case SweepParam::Break:
        // Two nominal halves around the break, so that a long break is a plain pause.
        step.toneMs = 2 * nominal::ToneMs + value;
        // The break lies in the middle of the lengthened tone. With a nominal tone of 50 ms and a
        // break of 10 ms the step lasts 110 ms, which leaves 50 ms on either side.
        p.breakMs = value;
        break;
    case SweepParam::OffsetLow:
        p.lowOffsetPct = value;
        break;
    case SweepParam::OffsetHigh:
        p.highOffsetPct = value;
        break;
    case SweepParam::Twist:
        p.twistDb = value;
        break;
    case SweepParam::Level:
        p.levelDbm0 = value;
        break;
    case SweepParam::Snr:
        p.impairments.snrDb = value;
        break;
    case SweepParam::DialTone:
        // The tones take this case's own level, and both sines are set from it. The swept value is
        // therefore the height of each sine over a tone component, not of the two sines' sum.
        p.levelDbm0 = DialToneTonesDbm0;
        p.impairments.dialTone = {{NorthAmericanDialLowHz, DialToneTonesDbm0 + value},
                                  {NorthAmericanDialHighHz, DialToneTonesDbm0 + value}};
        break;
    case SweepParam::ThirdTone:
        // Relative to the nominal level, which the tones keep in this case.
        p.impairments.thirdTone = SteadyComponent{setup.thirdToneHz, nominal::LevelDbm0 + value};
        break;
    }
    p.steps.append(step);
    // The trial's own impairments go first because they win where both set a field; the other way
    // round, a base S/N would replace the swept one. Merging last also gives the play its lead-in.
    p.impairments = mergeImpairments(p.impairments, setup.base);
    return p;
}

// Only the symbol differs between trials, so the first one supplies the levels, break and
// impairments and the others add just their steps. The lead-in is thus played once. No trials give
// an empty play.
ToneParams trialsPlay(SweepParam param, double value, int trials, const TrialSetup &setup)
{
    ToneParams play;
    for (int i = 0; i < trials; ++i) {
        const ToneParams trial = trialTones(param, value, trialSymbol(i), setup);
        if (i == 0) {
            play = trial;
            continue;
        }
        play.steps += trial.steps;
    }
    return play;
}

// One trial's length serves for all, since it does not depend on the symbol.
QVector<double> trialStartsMs(SweepParam param, double value, int trials, const TrialSetup &setup)
{
    QVector<double> starts;
    const ToneParams one = trialTones(param, value, trialSymbol(0), setup);
    double t = one.impairments.leadInMs;
    for (int i = 0; i < trials; ++i) {
        starts.append(t);
        // The lead-in comes once, before the first trial, and is taken out of the spacing. With a
        // lead-in of 500 ms and trials of 250 ms the starts are 500, 750 and 1000.
        t += playLengthMs(one) - one.impairments.leadInMs;
    }
    return starts;
}

// The symbols seen must equal the wanted ones exactly, so a doubled or additional detection fails
// the trial. A pause succeeds when its two tones are seen apart, which takes the symbol twice.
bool trialSucceeded(SweepParam param, QChar symbol, const QVector<Detection> &seen)
{
    const QString wanted = param == SweepParam::Pause ? QString(2, symbol) : QString(symbol);
    return seenSymbols(seen) == wanted;
}

SweepPoint scoreTrials(SweepParam param, double value, int trials, double playStartMs,
                       double delayMs, const QVector<Detection> &detections, const TrialSetup &setup)
{
    SweepPoint point{value, trials, 0};
    const QVector<double> starts = trialStartsMs(param, value, trials, setup);
    // Windows open a little before the calibrated delay but not before the trial itself: a delay
    // of 30 ms shifts them by 10, one of 15 ms by 0.
    const double shift = playStartMs + std::max(0.0, delayMs - TrialWindowLeadMs);
    for (int i = 0; i < trials; ++i) {
        const double from = shift + starts.at(i);
        // Each window ends where the next begins, so that a detection counts for one trial; the
        // last stays open for late ones.
        const double to = i + 1 < trials ? shift + starts.at(i + 1) : Infinity;
        const QChar symbol = trialSymbol(i);
        const QVector<Detection> seen = detectionsBetween(detections, from, to);
        if (trialSucceeded(param, symbol, seen)) {
            ++point.successes;
            continue;
        }
        const QString wanted = param == SweepParam::Pause ? QString(2, symbol) : QString(symbol);
        const DigitErrors errors = countDigitErrors(wanted, seenSymbols(seen));
        // A failed trial is counted under one reason, extra before wrong before missed, so that
        // successes and the three reasons add up to the trials.
        if (errors.extra > 0)
            ++point.extra;
        else if (errors.wrong > 0)
            ++point.wrong;
        else
            ++point.missed;
    }
    return point;
}

// Works for rates that rise or fall with the value. When there are several crossings, the one at
// the lowest value is returned.
Boundary boundaryFromPoints(QVector<SweepPoint> points)
{
    std::sort(points.begin(), points.end(),
              [](const SweepPoint &a, const SweepPoint &b) { return a.value < b.value; });
    for (int i = 0; i + 1 < points.size(); ++i) {
        const SweepPoint &a = points.at(i);
        const SweepPoint &b = points.at(i + 1);
        if (passes(a) == passes(b))
            continue;
        // The divisor cannot be zero, as one rate is below half and the other is not. Rates of 0.2
        // at 24 and 0.8 at 26 give a share of 0.5, so the boundary is 25 with an uncertainty of 1.
        const double share = (PassingRate - a.rate()) / (b.rate() - a.rate());
        return {true, a.value + share * (b.value - a.value), (b.value - a.value) / 2};
    }
    return {};
}

// from may be the larger end: m_low is simply the end played first, and widths are taken as
// absolute values.
Bisection::Bisection(double from, double to, double resolution)
    : m_low(from), m_high(to), m_resolution(resolution)
{
}

// Asks for both ends first, then for middles. It changes nothing, so it repeats the same value
// until record is called.
std::optional<double> Bisection::next() const
{
    if (!m_lowPasses)
        return m_low;
    if (!m_highPasses)
        return m_high;
    // At this width the middle lies within one resolution of both ends.
    if (m_noCrossing || std::abs(m_high - m_low) <= 2 * m_resolution)
        return std::nullopt;
    const double middle = (m_low + m_high) / 2;
    // Doubles this close together have no value between them: the interval stopped shrinking.
    if (middle == m_low || middle == m_high)
        return std::nullopt;
    return middle;
}

// Expects the point for the value that next last gave: the first two are taken as the low and high
// end by their order, without a look at their values.
void Bisection::record(const SweepPoint &point)
{
    m_points.append(point);
    std::sort(m_points.begin(), m_points.end(),
              [](const SweepPoint &a, const SweepPoint &b) { return a.value < b.value; });
    const bool pass = passes(point);
    if (!m_lowPasses) {
        m_lowPasses = pass;
    } else if (!m_highPasses) {
        m_highPasses = pass;
        // Two ends with the same outcome enclose no crossing to halve towards, so next stops and
        // boundary reports nothing found.
        m_noCrossing = pass == *m_lowPasses;
    } else if (pass == *m_lowPasses) {
        // The middle replaces the end that shares its outcome, so the two ends keep differing and
        // the crossing stays between them.
        m_low = point.value;
    } else {
        m_high = point.value;
    }
}

// Two plays for the ends plus the halvings. From 16 to 46 at 0.5 the width 30 must come down to 1,
// which takes 5 halvings and 7 plays. Ask before middles are recorded, since the interval shrinks
// with them.
int Bisection::plannedPlays() const
{
    const double halvings = std::log2(std::abs(m_high - m_low) / (2 * m_resolution));
    return 2 + std::max(0, int(std::ceil(halvings - StepSlack)));
}

// Usable before the search has finished; the uncertainty is then half of a wider interval.
Boundary Bisection::boundary() const
{
    if (!m_lowPasses || !m_highPasses || m_noCrossing)
        return {};
    return {true, (m_low + m_high) / 2, std::abs(m_high - m_low) / 2};
}

// Counts the start as well: 16 to 46 by 2 gives 16 values. When the step does not fit, the last
// value falls short of to, as in 0, 2, 4 for 0 to 5 by 2.
double stepCount(double from, double to, double step)
{
    return std::floor(std::abs(to - from) / step + StepSlack) + 1;
}

QVector<double> stepValues(double from, double to, double step)
{
    // Written as negations so that NaN is refused too. The count is checked as a double, before
    // the conversion to int below could overflow.
    if (!(step > 0) || !(stepCount(from, to, step) <= MaxSweepPoints))
        return {};
    const double direction = to >= from ? 1 : -1;
    const int count = int(stepCount(from, to, step));
    QVector<double> values;
    // Multiplied out from the start instead of added up, so that rounding errors do not pile up
    // along the sweep.
    for (int i = 0; i < count; ++i)
        values.append(from + direction * i * step);
    return values;
}

bool boundaryMeetsLimits(const QVector<LimitBand> &limits, const Boundary &boundary)
{
    if (!boundary.found)
        return false;
    // On an edge counts as inside the stated band: the standard's figure is a must.
    const auto inside = [&](const LimitBand &band) {
        return boundary.value >= band.from && boundary.value <= band.to;
    };
    const bool inBetween = std::any_of(limits.cbegin(), limits.cend(), [&](const LimitBand &band) {
        return band.zone == Zone::Between && inside(band);
    });
    const bool inStated = std::any_of(limits.cbegin(), limits.cend(), [&](const LimitBand &band) {
        return band.zone != Zone::Between && inside(band);
    });
    // Neighbouring bands share their edges, so a value on one is inside both and the stated band
    // decides. With Between from 20 to 40, a boundary at 30 passes and one at 40 does not. The
    // boundary's uncertainty plays no part, and empty limits give false.
    return inBetween && !inStated;
}

} // namespace receiver
