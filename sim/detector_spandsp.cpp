#include "sim/detector_spandsp.h"

#include "common/units.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double CutoffHz = 3000.0;
// Width of the filter's transition band: anything above toRate - 1.8 kHz may fold, but not into the tones.
constexpr double TransitionHz = 3000.0;
constexpr double BlackmanTapsPerWidth = 5.5;
// Up, what must pass: the high group's top, 1633 Hz, and beyond the 3.5 % off it that a receiver must
// reject (ITU-T Q.24), so that it is rejected for its frequency, not for a filter's loss.
constexpr double PassHz = 1700.0;
// spandsp is fed 1 ms at a time so its reports are placed to 1 ms.
constexpr int FeedSamples = SpandspDetector::NativeRate / 1000;

} // namespace

Resampler::Resampler(int fromRate, int toRate)
    : m_from(fromRate)
    , m_to(toRate)
{
    Q_ASSERT(m_from >= MinInputRate);
    if (m_from == m_to)
        return;
    if (m_from < m_to) {
        // The skirt fits between PassHz and its image about half the input rate.
        const double transitionHz = std::min(TransitionHz, m_from - 2.0 * PassHz);
        m_halfWidth = static_cast<qint64>(std::ceil(BlackmanTapsPerWidth * m_from / (2.0 * transitionHz)));
        return;
    }
    int length = static_cast<int>(std::ceil(BlackmanTapsPerWidth * m_from / TransitionHz)) | 1;
    const double fc = CutoffHz / m_from;
    const int middle = length / 2;
    double sum = 0.0;
    m_taps.resize(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        const int k = i - middle;
        const double sinc = k == 0 ? 2.0 * fc : std::sin(2.0 * Pi * fc * k) / (Pi * k);
        const double window = 0.42 - 0.5 * std::cos(2.0 * Pi * i / (length - 1)) + 0.08 * std::cos(4.0 * Pi * i / (length - 1));
        m_taps[static_cast<size_t>(i)] = sinc * window;
        sum += sinc * window;
    }
    for (double &tap : m_taps)
        tap /= sum;
}

double Resampler::filteredAt(qint64 index) const
{
    const auto middle = static_cast<qint64>(m_taps.size() / 2);
    double y = 0.0;
    for (size_t i = 0; i < m_taps.size(); ++i) {
        const qint64 at = index - middle + static_cast<qint64>(i) - m_historyStart;
        if (at >= 0)
            y += m_taps[i] * m_history[static_cast<size_t>(at)];
    }
    return y;
}

double Resampler::interpolatedAt(qint64 left, double fraction) const
{
    double y = 0.0;
    double weights = 0.0;
    for (qint64 k = left - m_halfWidth + 1; k <= left + m_halfWidth; ++k) {
        const double u = static_cast<double>(k - left) - fraction;
        const double v = u / static_cast<double>(m_halfWidth);
        const double sinc = u == 0.0 ? 1.0 : std::sin(Pi * u) / (Pi * u);
        const double h = sinc * (0.42 + 0.5 * std::cos(Pi * v) + 0.08 * std::cos(2.0 * Pi * v));
        weights += h;
        const qint64 at = k - m_historyStart;
        if (at >= 0)
            y += h * m_history[static_cast<size_t>(at)];
    }
    return y / weights;
}

void Resampler::process(const qint16 *samples, qsizetype count, std::vector<qint16> &out)
{
    if (m_from == m_to) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    m_history.insert(m_history.end(), samples, samples + count);
    m_taken += count;
    const bool up = m_from < m_to;
    // How far either way of its position an output reaches into the input.
    const qint64 reach = up ? m_halfWidth : static_cast<qint64>(m_taps.size() / 2) + 1;
    for (;;) {
        // Output n sits at input position n * from / to; down, it needs the filter at both neighbours.
        const qint64 numerator = m_produced * m_from;
        const qint64 left = numerator / m_to;
        if (left + reach >= m_taken)
            break;
        const double fraction = static_cast<double>(numerator % m_to) / m_to;
        const double y = up ? interpolatedAt(left, fraction)
                            : (1.0 - fraction) * filteredAt(left) + fraction * filteredAt(left + 1);
        out.push_back(static_cast<qint16>(std::clamp(std::lround(y), -32768L, 32767L)));
        ++m_produced;
    }
    // Keep only what the next output can still reach.
    const qint64 keepFrom = (m_produced * m_from) / m_to - reach;
    if (keepFrom > m_historyStart) {
        const auto drop = static_cast<size_t>(std::min<qint64>(keepFrom - m_historyStart,
                                                               static_cast<qint64>(m_history.size())));
        m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(drop));
        m_historyStart += static_cast<qint64>(drop);
    }
}

struct SpandspDetector::State {
    explicit State(int rate)
        : resampler(rate, NativeRate)
    {
        receiver = dtmf_rx_init(nullptr, nullptr, nullptr);
        dtmf_rx_set_realtime_callback(receiver, &State::report, this);
    }
    ~State() { dtmf_rx_free(receiver); }

    static void report(void *self, int code, int, int)
    {
        auto *state = static_cast<State *>(self);
        state->pending.push_back(static_cast<char>(code));
    }

    Resampler resampler;
    dtmf_rx_state_t *receiver = nullptr;
    std::vector<qint16> native;
    size_t nativeFed = 0;
    qint64 nativeTotal = 0;
    std::vector<char> pending;
};

SpandspDetector::SpandspDetector(int sampleRate)
    : m_rate(sampleRate)
    , d(std::make_unique<State>(sampleRate))
{
}

SpandspDetector::~SpandspDetector() = default;

void SpandspDetector::process(const qint16 *samples, qsizetype count, std::vector<DetectorEvent> &events)
{
    d->resampler.process(samples, count, d->native);
    while (d->native.size() - d->nativeFed >= static_cast<size_t>(FeedSamples)) {
        dtmf_rx(d->receiver, d->native.data() + d->nativeFed, FeedSamples);
        d->nativeFed += FeedSamples;
        d->nativeTotal += FeedSamples;
        for (const char code : d->pending)
            events.push_back({d->nativeTotal * m_rate / NativeRate, code});
        d->pending.clear();
    }
    d->native.erase(d->native.begin(), d->native.begin() + static_cast<std::ptrdiff_t>(d->nativeFed));
    d->nativeFed = 0;
}

} // namespace sim
