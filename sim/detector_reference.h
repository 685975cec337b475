#pragma once

#include "sim/detector.h"

#include <QString>

#include <optional>

#include <vector>

namespace sim {

// Limits of the reference receiver. Tones of acceptMs or longer are reported, tones of rejectMs or
// shorter are not; in between it may do either. Breaks of bridgeMs or less inside a tone are bridged.
struct ReferenceLimits {
    double acceptMs = 40.0;
    double rejectMs = 20.0;
    double bridgeMs = 10.0;
    double tolerancePct = 2.5;      // each tone's offset from its nominal frequency, either way
    // Per group and sign, in place of tolerancePct when set: offsets up to abovePct over the nominal
    // frequency and belowPct under it (both not negative).
    struct Window {
        double abovePct;
        double belowPct;
    };
    std::optional<Window> lowTolerance;
    std::optional<Window> highTolerance;
    double forwardTwistDb = 8.0;    // high group louder than the low group by at most this
    double reverseTwistDb = 4.0;    // high group quieter than the low group by at most this
    double minLevelDbfs = -36.0;    // each tone's level; 0 dBFS is a full-scale sine
    double minSnrDb = 10.0;         // the weaker tone over everything else but the tones and a dial tone
    double maxDialToneDb = 22.0;    // a dial tone's strongest component above the weaker tone, at most
};

// What the reference receiver measures in a stretch of audio it takes for one tone pair.
struct PairMeasure {
    double lowHz = 0.0;
    double highHz = 0.0;
    double lowDbfs = 0.0;
    double highDbfs = 0.0;
    double purity = 0.0;   // share of the stretch's power that the two tones carry
    double snrDb = 0.0;    // the weaker tone's power over what is left without the two tones
};

// Block-wise receiver with exactly known limits.
//
// It works in blocks of 1 ms (ReferenceDetector::BlockMs): a block is loud when its power reaches a
// gate 20 dB under the lowest accepted level. A tone's length is counted in blocks from its first to
// its last loud block, bridging runs of quiet blocks that are short enough. A tone and a break are
// therefore known to 1 ms at each edge, so each time limit holds exactly once a tone or break is
// 3 ms beyond it: tones of acceptMs or more are reported, tones of rejectMs or less are not (the two
// must lie at least 4 ms apart), breaks of bridgeMs or less are bridged, breaks of bridgeMs + 4 ms or
// more end the tone. The report comes acceptMs (less up to 2 ms) after the tone began; the end is
// reported bridgeMs + 3 ms (within 1 ms) after the tone stopped.
//
// Once a tone is long enough, its longest stretch without a break (a whole tone that is not broken
// is at least 19 ms at that point, hence acceptMs >= 20) is measured under a Hann window: each
// group's strongest frequency to 0.2 % (0.02 % once 29 ms are measured), its level to 0.04 dB.
// The pair is a digit when each tone lies within tolerancePct of its nominal frequency (or its
// group's own window above and below it), both reach
// minLevelDbfs, the twist is within its limits and the two tones carry at least 80 % of the power.
// A tone judged once keeps that verdict to its end. The weaker tone must also stand minSnrDb above
// the rest of the stretch's power (noise, a third tone, speech), measured to about 0.5 dB on
// band-limited noise over the 38 ms judged with the default limits.
//
// Dial tones (350, 425 and 440 Hz) are cancelled before anything else: each is fitted by least
// squares over the last 200 ms (whole periods of all three, so the fits do not leak into each other)
// and its fit is taken out of every sample once it reaches DialPresentDbfs and a tenth of the
// window's power. A pair whose strongest
// dial component lies more than maxDialToneDb above the weaker tone is refused. The fit needs 200 ms
// of dial tone before a digit to be whole.
//
// Noise: a block is loud only when it also reaches NoiseGateDb over the background, the quietest
// 5 ms of the last 500 ms (silence counting as nothing); noise that starts with the audio is taken
// for background 500 ms after it began, and the tones must stand minSnrDb (at least MinSnrDb) over
// it. A steady tone that lasts beyond 500 ms without a break becomes background too.
class ReferenceDetector : public Detector {
public:
    static constexpr double BlockMs = 1.0;
    static constexpr double MinAcceptMs = 20.0;
    static constexpr double MaxTolerancePct = 5.0;
    // How far apart acceptMs and rejectMs must lie, and how far past bridgeMs a break surely ends a tone.
    static constexpr double TimeBandMs = 4.0;
    // Below this the noise gate starts to break tones up.
    static constexpr double MinSnrDb = 6.0;
    static constexpr double DialFitMs = 200.0;
    static constexpr double DialPresentDbfs = -50.0;
    static constexpr double NoiseWindowMs = 500.0;
    static constexpr double NoiseAverageMs = 5.0;
    static constexpr double NoiseGateDb = 9.0;

    ReferenceDetector(int sampleRate, const ReferenceLimits &limits);

    void process(const qint16 *samples, qsizetype count, std::vector<DetectorEvent> &events) override;
    int sampleRate() const override { return m_rate; }

private:
    enum class State { Idle, Tone, Rejected, Digit };

    void endBlock(std::vector<DetectorEvent> &events);
    char judge() const;
    double cancelDial(double x);
    double dialLevelDbfs() const;
    double backgroundPower();

    int m_rate;
    ReferenceLimits m_limits;
    int m_blockSamples;
    int m_acceptBlocks;
    int m_bridgeBlocks;
    double m_gatePower;
    State m_state = State::Idle;
    char m_symbol = 0;
    qint64 m_consumed = 0;
    double m_blockEnergy = 0.0;
    int m_inBlock = 0;
    int m_spanBlocks = 0;
    int m_quietBlocks = 0;
    std::vector<qint16> m_block;
    std::vector<qint16> m_tone;       // the tone's samples so far, bridged breaks included
    size_t m_runFrom = 0;             // where in m_tone the present stretch without a break began
    size_t m_longestFrom = 0;         // the longest such stretch so far
    size_t m_longestTo = 0;

    // The dial tones' running fits: sums of x[n] e^{-jwn} over the last DialFitMs.
    struct DialFit {
        std::vector<double> cosine;   // one period of the whole fit window
        std::vector<double> sine;
        double re = 0.0;
        double im = 0.0;
    };
    std::vector<DialFit> m_dial;
    std::vector<double> m_dialWindow;   // the raw samples of the fit window, as a ring
    size_t m_dialAt = 0;
    double m_dialEnergy = 0.0;
    double m_dialPresent = 0.0;         // amplitude from which a fit is taken out
    // The background: 5 ms averages of block power over the last NoiseWindowMs, as a ring.
    std::vector<double> m_averages;
    size_t m_averageAt = 0;
    double m_averageSum = 0.0;
    int m_averageBlocks = 0;
    int m_blocksPerAverage = 1;
    double m_background = 0.0;
};

// Empty when the limits are usable, else what is wrong with them (in terms of the option names).
QString checkReferenceLimits(const ReferenceLimits &limits);

// Measures the strongest low-group and high-group tone in the samples.
PairMeasure measurePair(const qint16 *samples, qsizetype count, int sampleRate);

} // namespace sim
