#pragma once

#include "sim/detector.h"

#include <memory>
#include <vector>

namespace sim {

// Brings audio to another rate (fromRate at least MinInputRate). Down: a Blackman-windowed low-pass
// at the input rate (flat to about 2 kHz, nothing folded back into the DTMF band), then linear
// interpolation between its outputs. Up: a Blackman-windowed sinc cut at half the input rate,
// evaluated where each output falls, so that no image of the tones comes through.
class Resampler {
public:
    Resampler(int fromRate, int toRate);
    void process(const qint16 *samples, qsizetype count, std::vector<qint16> &out);

private:
    double filteredAt(qint64 index) const;
    double interpolatedAt(qint64 left, double fraction) const;

    int m_from;
    int m_to;
    std::vector<double> m_taps;
    qint64 m_halfWidth = 0;          // up: input samples the sinc reaches either way
    std::vector<double> m_history;   // input samples from m_historyStart on
    qint64 m_historyStart = 0;
    qint64 m_taken = 0;              // input samples seen
    qint64 m_produced = 0;           // output samples made
};

// The DTMF receiver of spandsp (ITU-T Q.23/Q.24 limits, its defaults). It runs at 8 kHz, so other
// rates are resampled first, up or down. It decides in blocks of 102 samples (12.75 ms) and wants a
// digit in two blocks running before it reports it: a report comes 24 to 39 ms after a tone began,
// its end 13 to 29 ms after the tone stopped. It is fed 1 ms at a time, so that is where its reports are placed.
class SpandspDetector : public Detector {
public:
    static constexpr int NativeRate = 8000;

    explicit SpandspDetector(int sampleRate);
    ~SpandspDetector() override;
    SpandspDetector(const SpandspDetector &) = delete;
    SpandspDetector &operator=(const SpandspDetector &) = delete;

    void process(const qint16 *samples, qsizetype count, std::vector<DetectorEvent> &events) override;
    int sampleRate() const override { return m_rate; }

private:
    struct State;
    int m_rate;
    std::unique_ptr<State> d;
};

} // namespace sim
