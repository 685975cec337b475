#pragma once

// Renders DTMF test audio until the tool's own generator is on main.
#include "sim/detector.h"

#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <vector>

namespace testtones {

inline constexpr double DefaultLevelDbfs = -10.0;

struct Segment {
    char symbol;     // 0 for silence
    double ms;
    double lowOffsetPct = 0.0;
    double highOffsetPct = 0.0;
    double lowDbfs = DefaultLevelDbfs;
    double highDbfs = DefaultLevelDbfs;
};

inline void render(std::vector<qint16> &out, const Segment &s, int rate)
{
    constexpr double Pi = 3.14159265358979323846;
    constexpr double FullScale = 32767.0;
    const auto n = static_cast<qint64>(std::lround(s.ms * rate / 1000.0));
    int key = -1;
    for (int k = 0; k < 16 && s.symbol; ++k)
        if (sim::dtmfSymbol(k / 4, k % 4) == s.symbol)
            key = k;
    if (key < 0) {
        out.insert(out.end(), static_cast<size_t>(n), 0);
        return;
    }
    const double low = sim::DtmfRowHz[key / 4] * (1.0 + s.lowOffsetPct / 100.0);
    const double high = sim::DtmfColumnHz[key % 4] * (1.0 + s.highOffsetPct / 100.0);
    const double a = FullScale * std::pow(10.0, s.lowDbfs / 20.0);
    const double b = FullScale * std::pow(10.0, s.highDbfs / 20.0);
    for (qint64 i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        out.push_back(static_cast<qint16>(std::lround(a * std::sin(2 * Pi * low * t) + b * std::sin(2 * Pi * high * t))));
    }
}

inline std::vector<qint16> renderAll(const std::vector<Segment> &segments, int rate, double leadMs, double tailMs)
{
    std::vector<qint16> out;
    render(out, {0, leadMs}, rate);
    for (const Segment &s : segments)
        render(out, s, rate);
    render(out, {0, tailMs}, rate);
    return out;
}

// Tones of toneMs, each followed by pauseMs.
inline std::vector<Segment> burst(const QByteArray &symbols, double toneMs, double pauseMs)
{
    std::vector<Segment> segments;
    for (const char symbol : symbols) {
        segments.push_back({symbol, toneMs});
        segments.push_back({0, pauseMs});
    }
    return segments;
}

} // namespace testtones
