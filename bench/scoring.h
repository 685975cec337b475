#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace bench {

// Bursts that together use all sixteen symbols, each with repeated neighbours
// (the first one starts with "1 1 0 0"); the same for every run of the bench.
std::vector<QByteArray> makeBursts(int count);
int symbolCount(const std::vector<QByteArray> &bursts);

struct Score {
    int bursts = 0;
    int burstsExact = 0;   // shown as exactly one line, and that line right
    int played = 0;
    int right = 0;
    int missed = 0;
    int spurious = 0;
    int linesOutside = 0;  // lines that belong to no burst (all their symbols are spurious)
    int linesTotal = 0;
};

// Lines go to the burst whose time window holds the line's moment (the start of the
// indicator refresh that follows it). A burst that shows as one line scores the longest
// common subsequence of played and shown symbols; a burst that shows as several lines
// scores nothing right: all its symbols count as missed and all shown ones as spurious.
Score score(const std::vector<QByteArray> &bursts, const std::vector<qint64> &burstToneNs,
            qint64 endNs, const QStringList &lines, const std::vector<qint64> &lineNs);

struct Distribution {
    std::size_t count = 0;
    double meanMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

template <typename T>
Distribution distribution(std::vector<T> values);

} // namespace bench
