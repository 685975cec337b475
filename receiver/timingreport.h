#pragma once

// The timing run in every output: a table for the terminal, the delays' histograms and one
// tone's timing diagram with its times written on it (chart descriptions, as the report's other
// charts), its JUnit cases and its JSON.
//
//   std::fputs(qPrintable(timingTable(result)), stdout);
//   page.chart(delayHistogramChart(QStringLiteral("detect delay"), detectDelays(result.tones), result.resolutionMs()));

#include "receiver/chart.h"
#include "receiver/reportformat.h"
#include "receiver/timing.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

namespace receiver {

QString timingTable(const TimingResult &result);
// A histogram's bins: round widths over the band of the resolution around the values' median.
struct DelayBins
{
    double lowMs = 0;
    double widthMs = 1;
    QVector<int> counts;
    double highMs() const { return lowMs + widthMs * counts.size(); }
};
DelayBins delayBins(const QVector<double> &values, double resolutionMs);
// Counts of the values in round bins, over the band of the resolution around their median.
QString delayHistogramSvg(const QString &title, const QVector<double> &values, double resolutionMs);
// "±3.9 ms": how far off a delay may be, as the timing's text and the window state it.
QString resolutionFigure(double resolutionMs);
// The tone over pin 7 and the code, with the detect and release delay and the high time on it.
chart::Chart toneTimingChart(const ToneTiming &tone, double resolutionMs);
// The same for several tones under one heading (a vector's); a figure that does not fit its
// place on the chart is left to the shape's tooltip.
chart::Chart tonesTimingChart(const QString &heading, const QVector<ToneTiming> &tones, double resolutionMs);
// The tone the report draws: the first that failed, else the one whose detect delay is the median.
int shownTone(const TimingResult &result);
int shownTone(const QVector<ToneTiming> &tones);
// The timing's section of the page: its table, glitches, histograms and one tone's diagram.
void writeTimingHtml(HtmlWriter &page, const TimingResult &result);
QString timingHtml(const TimingResult &result);
// One JUnit case a table row.
QVector<JUnitCase> timingCases(const TimingResult &result);
QJsonObject timingJson(const TimingResult &result);
QJsonObject samplingJson(const SamplingStats &sampling);
QJsonObject audioJson(const AudioTimeBase &audio);

} // namespace receiver
