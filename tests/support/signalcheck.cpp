#include "tests/support/signalcheck.h"

#include "common/units.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testsupport {

namespace {

constexpr double CoarseStepHz = 0.5;
constexpr double FineStepHz = 0.01;

std::vector<double> hannWindowed(const std::vector<qint16> &samples, qint64 begin, qint64 count)
{
    std::vector<double> windowed(static_cast<std::size_t>(count));
    for (qint64 k = 0; k < count; ++k)
        windowed[std::size_t(k)] = (0.5 - 0.5 * std::cos(2 * Pi * double(k) / double(count - 1)))
            * samples[std::size_t(begin + k)];
    return windowed;
}

// Goertzel: the magnitude of the windowed block's DFT at hz, as an amplitude.
double amplitudeOf(const std::vector<double> &windowed, int rate, double hz)
{
    const double w = 2 * Pi * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (const double x : windowed) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // The Hann window's sum is half the block length.
    return 2 * std::sqrt(std::max(power, 0.0)) / (double(windowed.size() - 1) / 2);
}

} // namespace

double toneAmplitude(const std::vector<qint16> &samples, int rate, double hz, qint64 begin, qint64 count)
{
    return amplitudeOf(hannWindowed(samples, begin, count), rate, hz);
}

double peakFrequency(const std::vector<qint16> &samples, int rate, double hz, qint64 begin, qint64 count,
                     double spanPct)
{
    const std::vector<double> windowed = hannWindowed(samples, begin, count);
    auto best = [&](double from, double to, double step) {
        double bestHz = from;
        double bestAmplitude = -1;
        for (double f = from; f <= to; f += step) {
            const double a = amplitudeOf(windowed, rate, f);
            if (a > bestAmplitude) {
                bestAmplitude = a;
                bestHz = f;
            }
        }
        return bestHz;
    };
    const double coarse = best(hz * (1 - spanPct / 100), hz * (1 + spanPct / 100), CoarseStepHz);
    return best(coarse - CoarseStepHz, coarse + CoarseStepHz, FineStepHz);
}

std::vector<Burst> findBursts(const std::vector<qint16> &samples, int threshold, qint64 bridgeSamples)
{
    std::vector<Burst> bursts;
    const qint64 n = qint64(samples.size());
    for (qint64 i = 0; i < n; ++i) {
        if (std::abs(samples[std::size_t(i)]) <= threshold)
            continue;
        if (!bursts.empty() && i - bursts.back().end < bridgeSamples)
            bursts.back().end = i + 1;
        else
            bursts.push_back({i, i + 1});
    }
    return bursts;
}

qint64 findExact(const std::vector<qint16> &haystack, const std::vector<qint16> &needle)
{
    const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? -1 : qint64(at - haystack.begin());
}

} // namespace testsupport
