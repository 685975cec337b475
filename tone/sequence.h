#pragma once

// DTMF signals as sample-exact 16-bit PCM: the frequency table, a description of
// a sequence of tones, its check, its sample layout and its rendering.
//
//   tone::Sequence seq = tone::makeSequence("123A", 40, 40);
//   seq.twistDb = 4;
//   const QString problem = tone::checkSequence(seq);   // empty when it can be played
//   const std::vector<qint16> pcm = tone::render(seq);  // mono, seq.rate samples per second
//
// Every tone of T ms at rate R has round(T*R/1000) samples, ramps included, and so
// has every pause. Each symbol's two sines start at phase zero. The same sequence
// (noise seed included) always renders to the same samples.
//
// Impairments run under the whole sequence, lead-in and pauses included: Gaussian noise
// in the telephone band (tone/bandfilter.h), a dial tone, a third tone and a recording:
//
//   seq.snrDb = 15;                                   // the weaker sine 15 dB over the noise
//   seq.dialTone = {{350, -17}, {440, -17}};          // Hz, dBFS per component
//   seq.mix = std::make_shared<tone::Recording>(*tone::readRecording(path, seq.rate, ...));

#include "tone/recording.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tone {

inline constexpr std::array<double, 4> LowGroupHz = {697, 770, 852, 941};
inline constexpr std::array<double, 4> HighGroupHz = {1209, 1336, 1477, 1633};
// Row r is sounded by LowGroupHz[r], column c by HighGroupHz[c].
inline constexpr std::array<std::array<char, 4>, 4> Keypad = {{
    {'1', '2', '3', 'A'},
    {'4', '5', '6', 'B'},
    {'7', '8', '9', 'C'},
    {'*', '0', '#', 'D'},
}};
inline constexpr char AllSymbols[] = "0123456789*#ABCD";

inline constexpr std::array<int, 4> SupportedRates = {8000, 16000, 44100, 48000};
// The largest sample value; a sine of this amplitude is 0 dBFS.
inline constexpr double FullScale = 32767;

// Limits beyond which a value is taken for a mistake.
inline constexpr double MaxToneMs = 60000;
inline constexpr double MaxPauseMs = 60000;
inline constexpr double MaxSequenceMs = 600000;
inline constexpr double MinLevelDbfs = -100;
inline constexpr double MaxTwistDb = 40;
inline constexpr double MaxOffsetPct = 10;
inline constexpr double MaxRampMs = 50;
inline constexpr double MinSnrDb = -20;
inline constexpr double MaxSnrDb = 120;
// Noise is Gaussian, redrawn beyond this many standard deviations before the band filter;
// the filtered noise's peak is checked on the rendered samples.
inline constexpr double NoisePeakSigmas = 4;
inline constexpr double MinNoiseDbfs = -100;
inline constexpr double MinSteadyHz = 20;
inline constexpr double MaxLeadInMs = 10000;
// The band filter is run this long on noise before the first sample is kept, so that the
// noise is stationary from the start.
inline constexpr double NoiseWarmUpMs = 250;

struct Frequencies
{
    double lowHz;
    double highHz;
};

// Nominal frequencies of a symbol (0-9 * # A-D, a-d accepted); nothing for any other character.
std::optional<Frequencies> nominalFrequencies(QChar symbol);

// A sine under the whole sequence (a dial tone's component, a third tone), from phase zero.
struct SteadyTone
{
    double hz = 0;
    double levelDbfs = 0;
};

struct SymbolTiming
{
    QChar symbol;
    double toneMs = 40;
    double pauseMs = 40;   // silence after the tone
};

struct Sequence
{
    std::vector<SymbolTiming> symbols;
    // Level of the low-group sine; the high-group sine is at levelDbfs + twistDb.
    double levelDbfs = -10;
    double twistDb = 0;           // high group minus low group
    double lowOffsetPct = 0;      // each low-group frequency times (1 + pct/100)
    double highOffsetPct = 0;
    // A silent gap of interruptMs starting interruptAtMs after the start of every
    // tone; the sines run on through it, so the tone resumes in phase.
    double interruptMs = 0;
    double interruptAtMs = 0;
    // Gaussian noise in the telephone band, when one of the two is set: the weaker sine's
    // power over the noise's (how receiver data sheets state it), or the noise's power in
    // dBFS (0 dBFS: the power of a full-scale sine).
    std::optional<double> snrDb;
    std::optional<double> noiseDbfs;
    quint32 noiseSeed = 1;
    std::vector<SteadyTone> dialTone;
    std::optional<SteadyTone> thirdTone;
    // A recording at rate, looped under the sequence, its sounding parts at mixDbfs.
    std::shared_ptr<const Recording> mix;
    double mixDbfs = -25;
    // The impairments alone before the first tone, so that a receiver hears them settle.
    double leadInMs = 0;
    int rate = 48000;
    // Raised-cosine rise and fall inside every tone segment (and at the gap's edges).
    double rampMs = 1;
};

// Every symbol with the same tone and pause times; the other fields keep their defaults.
Sequence makeSequence(const QString &symbols, double toneMs = 40, double pauseMs = 40);

// Empty when the sequence can be rendered; otherwise one sentence naming the
// first offending value. Nothing is ever clipped: levels, twist and noise whose
// peaks add up beyond full scale are refused.
QString checkSequence(const Sequence &sequence);

inline qint64 samplesFor(double ms, int rate) { return qRound64(ms * rate / 1000.0); }

// Where each symbol lies in the rendered buffer, in samples from its start.
struct SymbolSpan
{
    QChar symbol;
    double lowHz;           // offsets applied
    double highHz;
    double lowAmplitude;    // peak, in sample units
    double highAmplitude;
    qint64 toneStart;
    qint64 toneSamples;
    qint64 gapStart;        // absolute; gapSamples is 0 when there is no interruption
    qint64 gapSamples;
    qint64 pauseSamples;    // follow the tone
};

bool hasImpairments(const Sequence &sequence);
// The noise's power in dBFS, from snrDb or noiseDbfs; none without noise.
std::optional<double> noisePowerDbfs(const Sequence &sequence);

// The spans of a checked sequence (empty when checkSequence refuses it).
std::vector<SymbolSpan> layout(const Sequence &sequence);
qint64 totalSamples(const Sequence &sequence);

// The sequence as mono 16-bit PCM at sequence.rate; empty, with the reason in
// *error when given, when checkSequence refuses it.
std::vector<qint16> render(const Sequence &sequence, QString *error = nullptr);

} // namespace tone
