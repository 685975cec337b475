#include "sim/detector_reference.h"

#include "common/units.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double FullScale = 32768.0;
constexpr double GateBelowMinDb = 20.0;
constexpr double MinPurity = 0.8;
// Each group is searched from this far below its lowest to this far above its highest nominal tone.
constexpr double SearchMargin = 0.07;
constexpr double CoarseStepHz = 10.0;
constexpr double FineStepHz = 1.0;
// The precise dial tones: North American 350 + 440 Hz, European 425 Hz.
constexpr double DialHz[] = {350.0, 425.0, 440.0};
// A dial tone's component carries at least this share of the fit window's power.
constexpr double DialShare = 0.1;

double dbToAmplitude(double db)
{
    return FullScale * std::pow(10.0, db / 20.0);
}

// |X(f)|^2 of the (already windowed) samples, by Goertzel.
double goertzelPower(const std::vector<double> &x, double hz, int rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * Pi * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double v : x) {
        const double s = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

struct Peak {
    double hz;
    double amplitude;
};

// The strongest frequency in [fromHz, toHz]: a coarse scan finds the main lobe (far narrower than a
// Hann window's over the 19 ms or more measured), a fine one its top, and a parabola through the log
// powers places the peak between fine steps. The amplitude is then measured at that frequency.
Peak strongest(const std::vector<double> &windowed, double windowSum, double fromHz, double toHz, int rate)
{
    auto scan = [&](double from, double step, int steps) {
        std::vector<double> power(static_cast<size_t>(steps));
        for (int i = 0; i < steps; ++i)
            power[static_cast<size_t>(i)] = goertzelPower(windowed, from + i * step, rate);
        return power;
    };
    const int coarseSteps = static_cast<int>((toHz - fromHz) / CoarseStepHz) + 1;
    const std::vector<double> coarse = scan(fromHz, CoarseStepHz, coarseSteps);
    const auto top = std::max_element(coarse.begin(), coarse.end()) - coarse.begin();
    const double fineFrom = fromHz + static_cast<double>(top) * CoarseStepHz - CoarseStepHz;
    const int fineSteps = static_cast<int>(2 * CoarseStepHz / FineStepHz) + 1;
    const std::vector<double> power = scan(fineFrom, FineStepHz, fineSteps);
    const auto best = static_cast<int>(std::max_element(power.begin(), power.end()) - power.begin());
    double hz = fineFrom + best * FineStepHz;
    if (best > 0 && best < fineSteps - 1) {
        const double a = std::log(power[static_cast<size_t>(best - 1)] + 1e-30);
        const double b = std::log(power[static_cast<size_t>(best)] + 1e-30);
        const double c = std::log(power[static_cast<size_t>(best + 1)] + 1e-30);
        const double denominator = a - 2.0 * b + c;
        if (denominator < 0.0)
            hz += 0.5 * (a - c) / denominator * FineStepHz;
    }
    // A peak at the edge of the search lies outside it: far off any nominal frequency.
    if (top == 0 || top == coarseSteps - 1)
        hz = top == 0 ? fromHz - 1.0 : toHz + 1.0;
    const double amplitude = 2.0 * std::sqrt(goertzelPower(windowed, hz, rate)) / windowSum;
    return {hz, amplitude};
}

double amplitudeToDbfs(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-9) / FullScale);
}

// Index of the nominal frequency nearest to hz, and hz's offset from it in percent.
int nearest(const double (&nominal)[4], double hz, double *offsetPct)
{
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (std::abs(hz - nominal[i]) < std::abs(hz - nominal[best]))
            best = i;
    }
    *offsetPct = 100.0 * (hz - nominal[best]) / nominal[best];
    return best;
}

} // namespace

char dtmfSymbol(int row, int column)
{
    static const char Keys[4][5] = {"123A", "456B", "789C", "*0#D"};
    if (row < 0 || row > 3 || column < 0 || column > 3)
        return 0;
    return Keys[row][column];
}

QString checkReferenceLimits(const ReferenceLimits &limits)
{
    const double bm = ReferenceDetector::BlockMs;
    // NaN passes every comparison below, and an infinite time sizes the detector's history.
    for (const double value : {limits.acceptMs, limits.rejectMs, limits.bridgeMs, limits.tolerancePct,
                               limits.forwardTwistDb, limits.reverseTwistDb, limits.minLevelDbfs})
        if (!std::isfinite(value))
            return QStringLiteral("the reference receiver's limits must be finite numbers");
    if (limits.acceptMs < ReferenceDetector::MinAcceptMs)
        return QStringLiteral("--accept-ms must be at least %1").arg(ReferenceDetector::MinAcceptMs);
    if (limits.rejectMs < 0.0 || limits.bridgeMs < 0.0)
        return QStringLiteral("--reject-ms and --bridge-ms must not be negative");
    if (std::floor(limits.rejectMs / bm) + 2 >= std::floor(limits.acceptMs / bm) - 1)
        return QStringLiteral("--reject-ms must lie at least %1 ms under --accept-ms")
            .arg(ReferenceDetector::TimeBandMs);
    if (!(limits.tolerancePct >= 0.0 && limits.tolerancePct <= ReferenceDetector::MaxTolerancePct))
        return QStringLiteral("--tolerance-pct must lie from 0 to %1").arg(ReferenceDetector::MaxTolerancePct);
    const std::pair<const std::optional<ReferenceLimits::Window> *, const char *> windows[] = {
        {&limits.lowTolerance, "--low-tolerance-pct"}, {&limits.highTolerance, "--high-tolerance-pct"}};
    for (const auto &[window, option] : windows) {
        const auto fits = [](double pct) { return pct >= 0.0 && pct <= ReferenceDetector::MaxTolerancePct; };
        if (*window && (!fits((*window)->abovePct) || !fits((*window)->belowPct)))
            return QStringLiteral("%1 wants +A,-B with A and B from 0 to %2")
                .arg(QLatin1String(option))
                .arg(ReferenceDetector::MaxTolerancePct);
    }
    if (limits.forwardTwistDb < 0.0 || limits.reverseTwistDb < 0.0)
        return QStringLiteral("--twist-db wants +H,-L with H and L not negative");
    if (limits.minLevelDbfs > 0.0)
        return QStringLiteral("--min-level-dbfs must not lie above 0");
    if (!(limits.minSnrDb >= ReferenceDetector::MinSnrDb))
        return QStringLiteral("--min-snr-db must be at least %1").arg(ReferenceDetector::MinSnrDb);
    if (!(limits.maxDialToneDb >= 0.0))
        return QStringLiteral("--max-dial-tone-db must not be negative");
    return {};
}

PairMeasure measurePair(const qint16 *samples, qsizetype count, int sampleRate)
{
    PairMeasure measure;
    if (count < 2)
        return measure;
    std::vector<double> windowed(static_cast<size_t>(count));
    double windowSum = 0.0;
    double weightedPower = 0.0;
    for (qsizetype i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * Pi * static_cast<double>(i) / static_cast<double>(count - 1));
        const double x = samples[i];
        windowed[static_cast<size_t>(i)] = w * x;
        windowSum += w;
        weightedPower += w * x * x;
    }
    const Peak low = strongest(windowed, windowSum, DtmfRowHz[0] * (1.0 - SearchMargin),
                               DtmfRowHz[3] * (1.0 + SearchMargin), sampleRate);
    const Peak high = strongest(windowed, windowSum, DtmfColumnHz[0] * (1.0 - SearchMargin),
                                DtmfColumnHz[3] * (1.0 + SearchMargin), sampleRate);
    measure.lowHz = low.hz;
    measure.highHz = high.hz;
    measure.lowDbfs = amplitudeToDbfs(low.amplitude);
    measure.highDbfs = amplitudeToDbfs(high.amplitude);
    const double meanPower = weightedPower / windowSum;
    const double lowPower = 0.5 * low.amplitude * low.amplitude;
    const double highPower = 0.5 * high.amplitude * high.amplitude;
    const double tonePower = lowPower + highPower;
    measure.purity = meanPower > 0.0 ? tonePower / meanPower : 0.0;
    const double rest = std::max(meanPower - tonePower, meanPower * 1e-12);
    measure.snrDb = 10.0 * std::log10(std::max(std::min(lowPower, highPower), 1e-30) / std::max(rest, 1e-30));
    return measure;
}

ReferenceDetector::ReferenceDetector(int sampleRate, const ReferenceLimits &limits)
    : m_rate(sampleRate)
    , m_limits(limits)
    , m_blockSamples(std::max(1, static_cast<int>(std::lround(sampleRate * BlockMs / 1000.0))))
    , m_acceptBlocks(std::max(1, static_cast<int>(std::floor(limits.acceptMs / BlockMs)) - 1))
    , m_bridgeBlocks(static_cast<int>(std::floor(limits.bridgeMs / BlockMs)) + 2)
{
    const double gate = dbToAmplitude(limits.minLevelDbfs - GateBelowMinDb);
    m_gatePower = gate * gate / 2.0;
    m_edgeAmplitude = gate;
    m_block.reserve(static_cast<size_t>(m_blockSamples));
    m_tone.reserve(static_cast<size_t>(m_blockSamples) * static_cast<size_t>(m_acceptBlocks + m_bridgeBlocks));

    // The fit window holds whole periods of every dial tone: 200 ms is 70, 85 and 88 of them.
    const size_t window = static_cast<size_t>(std::lround(sampleRate * DialFitMs / MsPerSecond));
    m_dialWindow.assign(window, 0.0);
    for (const double hz : DialHz) {
        DialFit fit;
        fit.cosine.resize(window);
        fit.sine.resize(window);
        for (size_t n = 0; n < window; ++n) {
            fit.cosine[n] = std::cos(2.0 * Pi * hz * static_cast<double>(n) / sampleRate);
            fit.sine[n] = std::sin(2.0 * Pi * hz * static_cast<double>(n) / sampleRate);
        }
        m_dial.push_back(std::move(fit));
    }
    m_dialPresent = dbToAmplitude(DialPresentDbfs);
    m_blocksPerAverage = std::max(1, static_cast<int>(std::lround(NoiseAverageMs / BlockMs)));
    m_averages.assign(static_cast<size_t>(std::lround(NoiseWindowMs / NoiseAverageMs)), 0.0);
}

double ReferenceDetector::cancelDial(double x)
{
    const double old = m_dialWindow[m_dialAt];
    m_dialWindow[m_dialAt] = x;
    m_dialEnergy += x * x - old * old;
    const double size = static_cast<double>(m_dialWindow.size());
    const double scale = 2.0 / size;
    // A fit counts as a dial tone only when it carries a good share of the window's power: a burst of
    // DTMF leaks into the fits at some 40 dB under itself, which must not be taken out.
    const double present = std::max(m_dialPresent * m_dialPresent / 2.0, DialShare * m_dialEnergy / size);
    double fitted = 0.0;
    for (DialFit &fit : m_dial) {
        // Whole periods: the sample leaving the window had the same phase as the one coming in.
        fit.re += (x - old) * fit.cosine[m_dialAt];
        fit.im += (x - old) * fit.sine[m_dialAt];
        const double a = scale * fit.re;
        const double b = scale * fit.im;
        if ((a * a + b * b) / 2.0 >= present)
            fitted += a * fit.cosine[m_dialAt] + b * fit.sine[m_dialAt];
    }
    m_dialAt = (m_dialAt + 1) % m_dialWindow.size();
    // Once a window, the sums are made again from the samples, so that rounding cannot pile up.
    if (m_dialAt == 0) {
        m_dialEnergy = 0.0;
        for (const double v : m_dialWindow)
            m_dialEnergy += v * v;
        for (DialFit &fit : m_dial) {
            fit.re = 0.0;
            fit.im = 0.0;
            for (size_t n = 0; n < m_dialWindow.size(); ++n) {
                fit.re += m_dialWindow[n] * fit.cosine[n];
                fit.im += m_dialWindow[n] * fit.sine[n];
            }
        }
    }
    return x - fitted;
}

double ReferenceDetector::dialLevelDbfs() const
{
    const double scale = 2.0 / static_cast<double>(m_dialWindow.size());
    double strongest = 0.0;
    for (const DialFit &fit : m_dial)
        strongest = std::max(strongest, scale * std::hypot(fit.re, fit.im));
    return amplitudeToDbfs(strongest);
}

double ReferenceDetector::backgroundPower()
{
    m_averageSum += m_blockEnergy / m_blockSamples;
    if (++m_averageBlocks < m_blocksPerAverage)
        return m_background;
    // Silence is no background: a 5 ms average under the gate counts as nothing.
    const double average = m_averageSum / m_averageBlocks;
    m_averages[m_averageAt] = average >= m_gatePower ? average : 0.0;
    m_averageAt = (m_averageAt + 1) % m_averages.size();
    m_averageSum = 0.0;
    m_averageBlocks = 0;
    m_background = *std::min_element(m_averages.begin(), m_averages.end());
    return m_background;
}

void ReferenceDetector::process(const qint16 *samples, qsizetype count, std::vector<DetectorEvent> &events)
{
    for (qsizetype i = 0; i < count; ++i) {
        const double x = cancelDial(samples[i]);
        m_blockEnergy += x * x;
        m_block.push_back(static_cast<qint16>(std::clamp(std::lround(x), -32768L, 32767L)));
        ++m_consumed;
        if (++m_inBlock == m_blockSamples)
            endBlock(events);
    }
}

void ReferenceDetector::endBlock(std::vector<DetectorEvent> &events)
{
    const double power = m_blockEnergy / m_blockSamples;
    const double background = backgroundPower();
    const bool loud = power >= m_gatePower && power >= background * std::pow(10.0, NoiseGateDb / 10.0);
    m_blockEnergy = 0.0;
    m_inBlock = 0;
    // The edges to the sample, for the board's log of its true delays: the first and the last
    // sample of the loud blocks that rise above a sine at the gate.
    const qint64 blockStart = m_consumed - qint64(m_block.size());
    const auto aboveGate = [this](qint16 x) { return std::abs(double(x)) >= m_edgeAmplitude; };
    qint64 firstAbove = blockStart;
    if (loud) {
        const auto first = std::find_if(m_block.begin(), m_block.end(), aboveGate);
        const auto last = std::find_if(m_block.rbegin(), m_block.rend(), aboveGate);
        firstAbove = blockStart + (first - m_block.begin());
        m_lastLoudEnd = m_consumed - (last - m_block.rbegin());
    }

    switch (m_state) {
    case State::Idle:
        if (loud) {
            m_state = State::Tone;
            m_toneStart = firstAbove;
            m_spanBlocks = 1;
            m_quietBlocks = 0;
            m_tone.assign(m_block.begin(), m_block.end());
            m_runFrom = 0;
            m_longestFrom = 0;
            m_longestTo = m_tone.size();
        }
        break;
    case State::Tone:
        if (loud && m_quietBlocks > 0)
            m_runFrom = m_tone.size();
        m_tone.insert(m_tone.end(), m_block.begin(), m_block.end());
        if (loud) {
            if (m_tone.size() - m_runFrom > m_longestTo - m_longestFrom) {
                m_longestFrom = m_runFrom;
                m_longestTo = m_tone.size();
            }
            m_spanBlocks += m_quietBlocks + 1;
            m_quietBlocks = 0;
        } else if (++m_quietBlocks > m_bridgeBlocks) {
            m_state = State::Idle;
        }
        break;
    case State::Rejected:
    case State::Digit:
        if (loud) {
            m_quietBlocks = 0;
        } else if (++m_quietBlocks > m_bridgeBlocks) {
            if (m_state == State::Digit)
                events.push_back({m_consumed, 0, m_lastLoudEnd});
            m_state = State::Idle;
        }
        break;
    }
    if (m_state == State::Tone && loud && m_spanBlocks >= m_acceptBlocks) {
        m_symbol = judge();
        m_state = m_symbol ? State::Digit : State::Rejected;
        if (m_symbol)
            events.push_back({m_consumed, m_symbol, m_toneStart});
    }
    m_block.clear();
}

char ReferenceDetector::judge() const
{
    // The longest stretch without a break: pieces of a bridged tone need not keep their phase.
    const PairMeasure m = measurePair(m_tone.data() + m_longestFrom,
                                      static_cast<qsizetype>(m_longestTo - m_longestFrom), m_rate);
    double lowOffset = 0.0;
    double highOffset = 0.0;
    const int row = nearest(DtmfRowHz, m.lowHz, &lowOffset);
    const int column = nearest(DtmfColumnHz, m.highHz, &highOffset);
    const double twist = m.highDbfs - m.lowDbfs;
    const auto within = [&](const std::optional<ReferenceLimits::Window> &window, double offset) {
        if (!window)
            return std::abs(offset) <= m_limits.tolerancePct;
        return offset <= window->abovePct && -offset <= window->belowPct;
    };
    const bool valid = within(m_limits.lowTolerance, lowOffset) && within(m_limits.highTolerance, highOffset)
        && std::min(m.lowDbfs, m.highDbfs) >= m_limits.minLevelDbfs && twist <= m_limits.forwardTwistDb
        && -twist <= m_limits.reverseTwistDb && m.purity >= MinPurity && m.snrDb >= m_limits.minSnrDb
        && dialLevelDbfs() - std::min(m.lowDbfs, m.highDbfs) <= m_limits.maxDialToneDb;
    return valid ? dtmfSymbol(row, column) : 0;
}

} // namespace sim
