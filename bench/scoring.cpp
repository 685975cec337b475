#include "bench/scoring.h"

#include "common/units.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace bench {

namespace {

const QByteArray AllSymbols = QByteArrayLiteral("123A456B789C*0#D");
const QByteArray FirstBurstHead = QByteArrayLiteral("1100");
constexpr unsigned BurstSeed = 20240611;
constexpr int RepeatsPerBurst = 2;
constexpr double Percentile = 0.99;

int commonSubsequence(const QByteArray &a, const QByteArray &b)
{
    std::vector<int> row(static_cast<std::size_t>(b.size()) + 1, 0);
    for (const char ca : a) {
        int diagonal = 0;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int above = row[static_cast<std::size_t>(j) + 1];
            row[static_cast<std::size_t>(j) + 1] =
                ca == b.at(j) ? diagonal + 1 : std::max(above, row[static_cast<std::size_t>(j)]);
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

std::vector<QByteArray> makeBursts(int count)
{
    std::mt19937 random(BurstSeed);
    std::vector<QByteArray> bursts;
    for (int b = 0; b < count; ++b) {
        QByteArray burst;
        if (b == 0) {
            QByteArray rest = AllSymbols;
            for (const char c : QByteArrayLiteral("10"))
                rest.remove(rest.indexOf(c), 1);
            std::shuffle(rest.begin(), rest.end(), random);
            burst = FirstBurstHead + rest;
        } else {
            burst = AllSymbols;
            std::shuffle(burst.begin(), burst.end(), random);
            for (int r = 0; r < RepeatsPerBurst; ++r) {
                std::uniform_int_distribution<qsizetype> at(0, burst.size() - 1);
                const qsizetype i = at(random);
                burst.insert(i, burst.at(i));
            }
        }
        bursts.push_back(burst);
    }
    return bursts;
}

int symbolCount(const std::vector<QByteArray> &bursts)
{
    return std::accumulate(bursts.cbegin(), bursts.cend(), 0,
                           [](int sum, const QByteArray &b) { return sum + int(b.size()); });
}

Score score(const std::vector<QByteArray> &bursts, const std::vector<qint64> &burstToneNs,
            qint64 endNs, const QStringList &lines, const std::vector<qint64> &lineNs)
{
    Score s;
    s.bursts = int(bursts.size());
    s.played = symbolCount(bursts);
    s.linesTotal = int(lines.size());
    std::vector<QList<QByteArray>> shown(bursts.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray text = lines.at(i).toLatin1();
        const qint64 at = static_cast<std::size_t>(i) < lineNs.size() ? lineNs[static_cast<std::size_t>(i)] : endNs;
        // The burst whose window [first tone, next burst's first tone) holds the line.
        std::size_t owner = bursts.size();
        for (std::size_t b = 0; b < bursts.size() && b < burstToneNs.size(); ++b) {
            const qint64 until = b + 1 < burstToneNs.size() ? burstToneNs[b + 1] : endNs;
            if (at >= burstToneNs[b] && at < until)
                owner = b;
        }
        if (owner == bursts.size()) {
            ++s.linesOutside;
            s.spurious += int(text.size());
        } else {
            shown[owner].append(text);
        }
    }
    for (std::size_t b = 0; b < bursts.size(); ++b) {
        const QByteArray &played = bursts[b];
        int shownSymbols = 0;
        for (const QByteArray &line : shown[b])
            shownSymbols += int(line.size());
        int right = 0;
        if (shown[b].size() == 1) {
            right = commonSubsequence(played, shown[b].front());
            if (shown[b].front() == played)
                ++s.burstsExact;
        }
        s.right += right;
        s.missed += int(played.size()) - right;
        s.spurious += shownSymbols - right;
    }
    return s;
}

template <typename T>
Distribution distribution(std::vector<T> values)
{
    Distribution d;
    d.count = values.size();
    if (values.empty())
        return d;
    std::sort(values.begin(), values.end());
    const double sum = std::accumulate(values.cbegin(), values.cend(), 0.0);
    d.meanMs = sum / double(values.size()) / NsPerMs;
    const auto rank = static_cast<std::size_t>(std::ceil(Percentile * double(values.size())));
    d.p99Ms = double(values[std::max<std::size_t>(rank, 1) - 1]) / NsPerMs;
    d.maxMs = double(values.back()) / NsPerMs;
    return d;
}

template Distribution distribution<quint32>(std::vector<quint32>);
template Distribution distribution<qint64>(std::vector<qint64>);

} // namespace bench
