#pragma once

// Measurements on recorded or rendered PCM, independent of how it was made.

#include <QtGlobal>

#include <cmath>

#include <vector>

namespace testsupport {

// Amplitude (peak, in sample units) of the component at hz in samples[begin, begin + count),
// Hann-windowed so that a second tone a few hundred hertz away does not leak in.
double toneAmplitude(const std::vector<qint16> &samples, int rate, double hz, qint64 begin, qint64 count);

// The frequency near hz (within ±spanPct) where toneAmplitude peaks, to about 0.01 Hz.
double peakFrequency(const std::vector<qint16> &samples, int rate, double hz, qint64 begin, qint64 count,
                     double spanPct = 3);

inline double toDbfs(double amplitude) { return 20 * std::log10(amplitude / 32767.0); }

struct Burst
{
    qint64 begin;
    qint64 end;   // one past the last loud sample
};

// Stretches where |sample| > threshold, quiet spells shorter than bridgeSamples
// (a sine's own zero crossings) counted as loud.
std::vector<Burst> findBursts(const std::vector<qint16> &samples, int threshold, qint64 bridgeSamples);

// Index at which needle starts inside haystack (compared sample for sample), or -1.
qint64 findExact(const std::vector<qint16> &haystack, const std::vector<qint16> &needle);

} // namespace testsupport
