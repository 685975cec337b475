#pragma once

#include "receiver/errorrate.h"
#include "receiver/suite.h"
#include "receiver/verdict.h"

#include <QString>
#include <QVector>

#include <limits>
#include <optional>

namespace receiver {

// Silence after each trial: longer than any receiver's release and hold times.
inline constexpr double TrialGapMs = 200;
// Detections may come a little before the calibrated delay (a longer tone is seen sooner).
inline constexpr double TrialWindowLeadMs = 20;
// One symbol per trial, all sixteen before one repeats, neighbours on different rows and columns.
inline constexpr char TrialSymbols[] = "159D26C*37A#48B0";
inline constexpr int TrialSymbolCount = 16;

enum class SweepParam { Duration, Pause, Break, OffsetLow, OffsetHigh, Twist, Level, Snr, DialTone, ThirdTone };

// What a sweep's trials share beyond the swept value.
struct TrialSetup
{
    double thirdToneHz = 1000;
    Impairments base;  // under every trial, beside the swept one
};

// Every parameter a sweep takes, in the order a front end offers them.
QVector<SweepParam> sweepParams();
// Where a front end that offers a starting range begins.
struct SuggestedRange
{
    double from = 0;
    double to = 0;
    double step = 0;
};
SuggestedRange suggestedRange(SweepParam param);
std::optional<SweepParam> parseSweepParam(const QString &name);
QString sweepParamName(SweepParam param);
QString sweepUnit(SweepParam param);
// What a trial that succeeds shows, for the chart's axis.
QString successText(SweepParam param);
// The finest step a bisection goes to unless told otherwise.
double defaultResolution(SweepParam param);
// For a front end's help, from the parameter table: "duration, pause, … or third-tone (against
// the tones)", and the default resolutions "0.5 ms, 0.05 %, …".
QString sweepParamsHelp();
QString defaultResolutionsHelp();
// The finest resolution worth asking for: below it the played values no longer differ.
double finestResolution(SweepParam param);

// More points than any bench run needs: a step that gives more is a typing error.
inline constexpr int MaxSweepPoints = 1000;

// Operate: the receiver must succeed; non-operate: it must not; between: either is right.
enum class Zone { Operate, Between, NonOperate };
QString zoneName(Zone zone);

struct LimitBand
{
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    Zone zone = Zone::Between;
    // Where each finite edge comes from: the profile and its figure's key ("q24-na toneOperateMs").
    QString fromSource;
    QString toSource;
};
// The profile's zones for a parameter, in order and covering every value; none when the
// profile states nothing about it.
QVector<LimitBand> profileLimits(const Profile &profile, SweepParam param);
// The bands between the stated ones filled with Between, from -infinity to +infinity.
QVector<LimitBand> withBetween(QVector<LimitBand> stated);

// One trial: a nominal tone (two for a pause) with the swept value in place, then silence.
// The impairments' values are dB: S/N against the weaker tone, the dial tone above the tones
// (played at the standard's lowest level), the third tone against the tones.
ToneParams trialTones(SweepParam param, double value, QChar symbol, const TrialSetup &setup = {});
// A sweep point's trials in one play, each on its own symbol, with room to settle between them.
ToneParams trialsPlay(SweepParam param, double value, int trials, const TrialSetup &setup = {});
// Where each trial of trialsPlay begins, relative to the play's start.
QVector<double> trialStartsMs(SweepParam param, double value, int trials, const TrialSetup &setup = {});
bool trialSucceeded(SweepParam param, QChar symbol, const QVector<Detection> &seen);

struct SweepPoint
{
    double value = 0;
    int trials = 0;
    int successes = 0;
    // Why the other trials failed: nothing seen, another symbol, more than was played.
    int missed = 0;
    int wrong = 0;
    int extra = 0;
    double rate() const { return trials > 0 ? double(successes) / trials : 0.0; }
};

// Counts the successes of one point's trials; detections belong to the trial whose window
// [start + delay, next start + delay) holds them.
SweepPoint scoreTrials(SweepParam param, double value, int trials, double playStartMs,
                       double delayMs, const QVector<Detection> &detections, const TrialSetup &setup = {});

struct Boundary
{
    bool found = false;
    double value = 0;
    double uncertainty = 0;
};

// Where the rate first crosses 50 % between neighbouring points (sorted by value),
// interpolated; the uncertainty is half the distance between the two points.
Boundary boundaryFromPoints(QVector<SweepPoint> points);

// Halves [from, to] around the 50 % crossing until it is at most twice the resolution wide.
class Bisection
{
public:
    Bisection(double from, double to, double resolution);
    // The next value to play; none once finished.
    std::optional<double> next() const;
    void record(const SweepPoint &point);
    bool finished() const { return !next().has_value(); }
    // Plays until finished when the ends lie on either side of the boundary.
    int plannedPlays() const;
    Boundary boundary() const;
    const QVector<SweepPoint> &points() const { return m_points; }

private:
    double m_low;
    double m_high;
    double m_resolution;
    std::optional<bool> m_lowPasses;
    std::optional<bool> m_highPasses;
    bool m_noCrossing = false;
    QVector<SweepPoint> m_points;
};

// How many values a step sweep plays (both ends included), as a double so that a tiny step
// cannot overflow it.
double stepCount(double from, double to, double step);
// The values from from to to in steps; none beyond MaxSweepPoints.
QVector<double> stepValues(double from, double to, double step);

struct SweepResult
{
    SweepParam param = SweepParam::Duration;
    TrialSetup setup;
    double from = 0;
    double to = 0;
    bool bisect = false;
    QVector<SweepPoint> points;  // sorted by value
    Boundary boundary;
    QVector<LimitBand> limits;   // the profile's; empty: not judged
    bool passed = false;
    bool incomplete = false;  // stopped before its last point
};

// A boundary passes when it was found and lies in a band between operate and non-operate.
bool boundaryMeetsLimits(const QVector<LimitBand> &limits, const Boundary &boundary);

} // namespace receiver
