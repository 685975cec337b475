#pragma once

// A receiver's times, tone by tone: how long after a tone's first sample pin 7 (tone valid)
// rose, how long after its last sample it fell, whether the code was right at the rise, and
// what went wrong in between. Pure functions over stamped readings and played tones, so that
// tests call them with hand-made readings.
//
//   QVector<Glitch> glitches;
//   const QVector<ToneTiming> tones = measureTones(samples, playedTones(params, startMs), endMs, &glitches);
//   const DelayStats detect = delayStats(detectDelays(tones));

#include "receiver/suite.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>
#include <vector>

namespace receiver {

// One reading of all pins, on the run's clock (ms since the run began).
struct PinSample
{
    double atMs = 0;         // the middle of the command's send and the reply's end
    double roundTripMs = 0;  // send to the reply's end; the reading lies somewhere inside it
    quint8 pins = 0;         // bit n is pin n
    bool valid = true;       // false: no whole reply (none came, or it was garbled or mixed with others)
};

// How the pins are read: as fast as the board answers, or with the monitor's own cycle.
enum class Sampling { Fast, Monitor };
std::optional<Sampling> parseSampling(const QString &name);
QString samplingName(Sampling sampling);

// How a stretch of readings was taken.
struct SamplingStats
{
    Sampling mode = Sampling::Fast;
    int readings = 0;
    int invalid = 0;               // readings without a whole reply
    double medianPeriodMs = 0;     // between consecutive readings
    double p99PeriodMs = 0;
    double longestGapMs = 0;       // between consecutive valid readings
    double medianRoundTripMs = 0;
    double p99RoundTripMs = 0;
    // Plays played again because their readings had a gap that could hide an edge; the gapped
    // plays' readings are in none of the figures above.
    int replayedPlays = 0;
    double longestReplayedGapMs = 0;
};
SamplingStats samplingStats(Sampling mode, const QVector<PinSample> &samples);

// Adds up the sampling of several plays; the time between two plays is no period. Periods and
// round trips are counted in bins of a microsecond, so that a run of hours stays small.
class SamplingTally
{
public:
    static constexpr double BinMs = 0.001;
    // Longer ones count in the last bin: a period this long is a stall, told by the longest gap.
    static constexpr double LongestBinnedMs = 100;

    void add(const QVector<PinSample> &samples);
    // A play not judged for a gap in its readings, and played again.
    void addReplay(double gapMs);
    bool isEmpty() const { return m_readings == 0; }
    SamplingStats stats(Sampling mode) const;

private:
    static void count(std::vector<qint64> &bins, double ms);
    // The nearest-rank percentile of what was counted, to the bin.
    static double percentileOf(const std::vector<qint64> &bins, qint64 total, double pct);

    std::vector<qint64> m_periods;
    std::vector<qint64> m_trips;
    qint64 m_periodCount = 0;
    qint64 m_tripCount = 0;
    int m_readings = 0;
    int m_invalid = 0;
    double m_longestGapMs = 0;
    int m_replays = 0;
    double m_longestReplayedGapMs = 0;
};

// How well the tones' first samples are known on the run's clock.
struct AudioTimeBase
{
    double uncertaintyMs = 0;      // the play start's error either way, as far as it is known
    double outputLatencyMs = 0;    // the sound card's own, subtracted (--output-latency-ms)
    QString method;                // how the play start was estimated
};

// A tone as it sounded, on the run's clock.
struct PlayedTone
{
    QChar symbol;
    double startMs = 0;  // first sample
    double endMs = 0;    // just after the last sample
};

// Where the tones of a play sound when its first sample (the lead-in's, if any) sounded at startMs.
QVector<PlayedTone> playedTones(const ToneParams &params, double startMs);

// Shorter than this, a high of pin 7 is a glitch, not a registration (a receiver's own guard
// time keeps a real one longer).
inline constexpr double ShortHighMs = 5;

struct ToneTiming
{
    int index = 0;                     // in the run, from 0
    QChar symbol;
    double startMs = 0;                // as played
    double endMs = 0;
    std::optional<double> riseMs;      // pin 7's first rise for this tone, on the run's clock
    std::optional<double> fallMs;      // the fall after its last rise
    std::optional<double> detectMs;    // riseMs - startMs
    std::optional<double> releaseMs;   // fallMs - endMs
    std::optional<double> highMs;      // the first high's length
    // Half the time between the readings either side of the rise and of the fall: the edge lies
    // somewhere in there.
    double riseUncertaintyMs = 0;
    double fallUncertaintyMs = 0;
    QChar seenAtRise;                  // the code's symbol in the first reading with pin 7 high
    bool codeValidAtRise = false;
    bool codeSteady = true;            // the code did not change while pin 7 was high
    int rises = 0;                     // two or more: a double registration
    bool shortHigh = false;            // a high under ShortHighMs

    bool detected() const { return riseMs.has_value(); }
    bool doubleRegistration() const { return rises > 1; }
    bool passed() const { return detected() && fallMs && codeValidAtRise && codeSteady && rises == 1 && !shortHigh; }
};

enum class GlitchKind { NoTone, Double, Short };
QString glitchName(GlitchKind kind);

struct Glitch
{
    GlitchKind kind = GlitchKind::NoTone;
    double atMs = 0;        // the rise
    double highMs = 0;
    int tone = -1;          // the tone it came with, if any
};

// Pin 7's highs over the tones: each rise goes to the last tone that began before it; a rise
// before any tone is a glitch with no tone playing. Invalid readings are skipped. Readings
// after windowEndMs are not looked at; a high still on then is closed there.
QVector<ToneTiming> measureTones(const QVector<PinSample> &samples, const QVector<PlayedTone> &tones,
                                 double windowEndMs, QVector<Glitch> *glitches, int firstIndex = 0);

struct DelayStats
{
    int count = 0;
    double min = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
};
DelayStats delayStats(QVector<double> values);
// The nearest-rank percentile of sorted values (pct in 0..100); values must not be empty.
double percentile(const QVector<double> &sorted, double pct);

QVector<double> detectDelays(const QVector<ToneTiming> &tones);
QVector<double> releaseDelays(const QVector<ToneTiming> &tones);

// What dtmf-rig timing plays.
struct TimingPlan
{
    QString symbols = QString::fromLatin1(StandardSymbols);
    double toneMs = nominal::ToneMs;
    double pauseMs = nominal::PauseMs;
    QString profile;    // the profile's name, for the report
    QString toneFrom;   // where toneMs came from, in words
    QString pauseFrom;
    int repeat = 8;
    double levelDbm0 = -10;
    double outputLatencyMs = 0;
};

// How far off a single delay may be: what each edge's own bound holds (half the time between
// the readings either side, half their round trip) at the 99th percentile, and the audio time base.
double timingResolutionMs(const SamplingStats &sampling, const AudioTimeBase &audio);

struct TimingResult
{
    QVector<ToneTiming> tones;
    QVector<Glitch> glitches;      // every one: with no tone, double, short
    SamplingStats sampling;
    AudioTimeBase audio;
    double toneMs = 0;
    double pauseMs = 0;
    QString profile;
    QString toneFrom;
    QString pauseFrom;
    bool incomplete = false;       // stopped by the user

    double resolutionMs() const { return timingResolutionMs(sampling, audio); }
};

// The plan's tone and pause under a profile: its operate figures (the shortest tone and pause
// it must accept, so the delays are those at the edge of operation), else the rig's nominal ones.
TimingPlan timingPlan(const Profile &profile);
// "tone = ..., pause = ..." under the profile, for the report's heading.
QString timingFigures(const TimingResult &result);

// One table row: a symbol's tones, or all of them.
struct TimingRow
{
    QString label;
    int tones = 0;
    int missed = 0;
    DelayStats detect;
    DelayStats release;
    int codeFailures = 0;
    int glitches = 0;
};
QVector<TimingRow> timingRows(const TimingResult &result);
bool timingPassed(const TimingResult &result);

// Every delay in one line, for a vector's row: the medians, or none when nothing rose.
struct MedianDelays
{
    std::optional<double> detectMs;
    std::optional<double> releaseMs;
};
MedianDelays medianDelays(const QVector<ToneTiming> &tones);

// How the readings were taken and how well the tones are placed, in one line.
QString samplingLine(const SamplingStats &sampling, const std::optional<AudioTimeBase> &audio);

} // namespace receiver
