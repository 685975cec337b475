#include "tone/bandfilter.h"

#include "common/units.h"

#include <cmath>
#include <complex>

namespace tone {

namespace {

// The impulse response summed for the power gain: the slowest section has died away long before.
constexpr double ImpulseSeconds = 1.0;

enum class Kind { LowPass, HighPass };

// The normalised Chebyshev type I poles of the upper half plane (cutoff 1 rad/s at the ripple's edge).
std::vector<std::complex<double>> chebyshevPoles(int order, double rippleDb)
{
    const double epsilon = std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
    const double mu = std::asinh(1.0 / epsilon) / order;
    std::vector<std::complex<double>> poles;
    for (int k = 0; k < order / 2; ++k) {
        const double theta = Pi * (2 * k + 1) / (2.0 * order);
        poles.emplace_back(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
    }
    return poles;
}

std::vector<Biquad> design(Kind kind, int order, double rippleDb, double cornerHz, int rate)
{
    const double k = 2.0 * rate;
    const double omega = k * std::tan(Pi * cornerHz / rate);
    std::vector<Biquad> sections;
    for (const std::complex<double> &p : chebyshevPoles(order, rippleDb)) {
        const double magnitude2 = std::norm(p);
        // The analogue section's denominator s^2 + a s + b.
        const double a = kind == Kind::LowPass ? -2.0 * p.real() * omega : -2.0 * p.real() * omega / magnitude2;
        const double b = kind == Kind::LowPass ? magnitude2 * omega * omega : omega * omega / magnitude2;
        const double d = k * k + a * k + b;
        Biquad q;
        if (kind == Kind::LowPass) {
            q.b0 = b / d;
            q.b1 = 2 * b / d;
            q.b2 = b / d;
        } else {
            q.b0 = k * k / d;
            q.b1 = -2 * k * k / d;
            q.b2 = k * k / d;
        }
        q.a1 = 2 * (b - k * k) / d;
        q.a2 = (k * k - a * k + b) / d;
        sections.push_back(q);
    }
    return sections;
}

} // namespace

std::vector<Biquad> chebyshevLowPass(int order, double rippleDb, double cornerHz, int rate)
{
    return design(Kind::LowPass, order, rippleDb, cornerHz, rate);
}

std::vector<Biquad> chebyshevHighPass(int order, double rippleDb, double cornerHz, int rate)
{
    return design(Kind::HighPass, order, rippleDb, cornerHz, rate);
}

std::vector<Biquad> telephoneBand(int rate)
{
    std::vector<Biquad> sections = chebyshevHighPass(BandHighPassOrder, BandRippleDb, BandLowHz, rate);
    for (const Biquad &q : chebyshevLowPass(BandLowPassOrder, BandRippleDb, BandHighHz, rate))
        sections.push_back(q);
    return sections;
}

double responseDb(const std::vector<Biquad> &sections, double hz, int rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * Pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (const Biquad &q : sections)
        h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

double powerGain(const std::vector<Biquad> &sections, int rate)
{
    BiquadCascade cascade(sections);
    double sum = 0;
    const int samples = int(ImpulseSeconds * rate);
    for (int n = 0; n < samples; ++n) {
        const double y = cascade.process(n == 0 ? 1.0 : 0.0);
        sum += y * y;
    }
    return sum;
}

BiquadCascade::BiquadCascade(std::vector<Biquad> sections)
    : m_sections(std::move(sections)), m_state(m_sections.size())
{
}

double BiquadCascade::process(double x)
{
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Biquad &q = m_sections[i];
        State &s = m_state[i];
        const double y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = y;
    }
    return x;
}

} // namespace tone
