#pragma once

// The SVG backend of the chart description, for the report's page.
//
//   const chart::Chart c = sweepChart(result);
//   html += chart::chartSvg(c);

#include "receiver/chart.h"

#include <QString>

class QXmlStreamWriter;

namespace receiver::chart {

// The chart as one <svg> element (no XML declaration), for inline use in a page; each item's
// class and tooltip become its class attribute and its <title>.
QString chartSvg(const Chart &chart);
// The same element into a document being written: the report's page.
void writeChartSvg(QXmlStreamWriter &writer, const Chart &chart);

} // namespace receiver::chart
