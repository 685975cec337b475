#include "receiver/errorrate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace receiver {

namespace {

// The normal quantile for a two-sided 95 % interval.
constexpr double Z95 = 1.959963985;

struct Cell
{
    int cost = 0;
    int missed = 0;
    int wrong = 0;
    int extra = 0;
};

QString percent(double share)
{
    const double pct = 100 * share;
    return QString::number(pct, 'f', pct != 0 && pct < 1 ? 3 : 2);
}

} // namespace

DigitErrors countDigitErrors(const QString &played, const QString &seen)
{
    const qsizetype n = played.size();
    const qsizetype m = seen.size();
    // Two rows of the edit-distance table, each cell carrying how its cost was made up.
    std::vector<Cell> previous(std::size_t(m + 1));
    std::vector<Cell> current(std::size_t(m + 1));
    for (qsizetype j = 0; j <= m; ++j)
        previous[std::size_t(j)] = {int(j), 0, 0, int(j)};
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = {int(i), int(i), 0, 0};
        for (qsizetype j = 1; j <= m; ++j) {
            const Cell &diagonal = previous[std::size_t(j - 1)];
            const bool same = played.at(i - 1) == seen.at(j - 1);
            Cell best = diagonal;
            best.cost += same ? 0 : 1;
            best.wrong += same ? 0 : 1;
            Cell miss = previous[std::size_t(j)];
            ++miss.cost;
            ++miss.missed;
            Cell insert = current[std::size_t(j - 1)];
            ++insert.cost;
            ++insert.extra;
            for (const Cell &c : {miss, insert})
                if (c.cost < best.cost)
                    best = c;
            current[std::size_t(j)] = best;
        }
        std::swap(previous, current);
    }
    const Cell &end = previous[std::size_t(m)];
    return {int(n), end.missed, end.wrong, end.extra};
}

RateInterval wilsonInterval(int failures, int trials)
{
    if (trials <= 0)
        return {0, 0, 1};
    const double n = trials;
    const double p = std::clamp(double(failures), 0.0, n) / n;
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    return {p, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

QString rateText(const RateInterval &interval, int trials)
{
    if (trials <= 0)
        return QStringLiteral("no digits");
    return QStringLiteral("%1 % (%2-%3 %)").arg(percent(interval.rate), percent(interval.low), percent(interval.high));
}

} // namespace receiver
