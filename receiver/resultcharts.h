#pragma once

// The run's charts as chart descriptions: the report writes them as SVG, the window paints
// them. A sweep in progress (its points so far) draws as a finished one does.
//
//   const chart::Chart c = sweepChart(result);
//   html += chart::chartSvg(c);          // or chart::paintChart(painter, c, rect())

#include "receiver/chart.h"
#include "receiver/report.h"
#include "receiver/sweepplan.h"

namespace receiver {

// The rate against the swept value with the standard's operate and non-operate bands, the
// boundary with its uncertainty, and the points.
chart::Chart sweepChart(const SweepResult &sweep);
// Each point's digit error rate (failed trials against trials) and its 95 % Wilson interval as a
// bar, on a logarithmic axis from 0.1 % to 100 %; a point without errors sits on the floor.
chart::Chart errorRateChart(const SweepResult &sweep);
// An error-rate run's rate after each play against the digits counted so far, with its 95 %
// Wilson interval as a bar and the highest rate that passes as a dashed line, on a logarithmic
// axis reaching down to the smallest of them; a rate of 0 sits on a row of its own below the axis.
chart::Chart errorRunChart(const ErrorRun &run);
// The played tones above pin 7's high times, in ms from the first tone.
chart::Chart timingChart(const TimingTrace &trace);
// A delay's histogram as the timing report bins it (delayBins), its median dashed.
chart::Chart delayHistogramChart(const QString &title, const QVector<double> &values, double resolutionMs);

// One symbol's accepted region (low- against high-group offset) over the profile's non-operate
// square, the ring between and the operate square.
chart::Chart frequencyMapChart(const FrequencyMap &map, const Profile &profile, double reachPct);
// The twist accepted at each level over the profile's operate region (its level range and twist
// limits, the corners cut where the high group would leave the level range); a chosen level is
// marked and its twists given in the heading.
chart::Chart levelTwistChart(const LevelTwistMap &map, const Profile &profile,
                             std::optional<double> chosenLevelDbm0 = std::nullopt);
// What a map's chart can show, in mapChart's order: each symbol of a frequency map; all levels,
// then each level, of a level-twist map.
QStringList mapChartChoices(const MapResult &map);
chart::Chart mapChart(const MapResult &map, const Profile &profile, int choice);

QString boundaryText(const SweepResult &sweep);

} // namespace receiver
