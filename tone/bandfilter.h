#pragma once

// The telephone band as a cascade of biquads: Chebyshev type I high-pass and low-pass
// sections, made by the bilinear transform with the corners prewarped. Noise played as
// "band-limited" goes through it.
//
//   tone::BiquadCascade band(tone::telephoneBand(48000));
//   const double y = band.process(x);                        // one sample in, one out
//   const double gain = tone::powerGain(tone::telephoneBand(48000), 48000);  // white noise in, power out
//
// The corners are the band's edges, 300 and 3400 Hz (ITU-T G.712, the channel's
// pass band); the response is 0.5 dB of ripple inside and falls by more than 30 dB
// within 60 Hz below 300 Hz and 300 Hz above 3400 Hz.

#include <vector>

namespace tone {

inline constexpr double BandLowHz = 300;
inline constexpr double BandHighHz = 3400;
// Ripple and orders chosen so that the band's skirts reach 30 dB down at 240 and 3700 Hz.
inline constexpr double BandRippleDb = 0.5;
inline constexpr int BandHighPassOrder = 8;
inline constexpr int BandLowPassOrder = 14;

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0;
    double a1 = 0, a2 = 0;  // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
};

// Even orders only: each conjugate pole pair is one section.
std::vector<Biquad> chebyshevLowPass(int order, double rippleDb, double cornerHz, int rate);
std::vector<Biquad> chebyshevHighPass(int order, double rippleDb, double cornerHz, int rate);
std::vector<Biquad> telephoneBand(int rate);

// The cascade's gain at hz, in dB.
double responseDb(const std::vector<Biquad> &sections, double hz, int rate);
// Output power over input power for white noise: the sum of the squared impulse response.
double powerGain(const std::vector<Biquad> &sections, int rate);

class BiquadCascade
{
public:
    explicit BiquadCascade(std::vector<Biquad> sections);
    double process(double x);

private:
    struct State
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::vector<Biquad> m_sections;
    std::vector<State> m_state;
};

} // namespace tone
