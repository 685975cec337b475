#pragma once

// The QPainter backend of the chart description (receiver/chart.h): the window's charts and
// the data sheet's PDF; the report's SVG comes from the same description, so all show the
// same chart.
//
//   QPainter painter(this);
//   chart::paintChart(painter, receiver::sweepChart(result), rect());

#include "receiver/chart.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace receiver::chart {

// Draws the chart scaled to fit target, its aspect kept and centred.
void paintChart(QPainter &painter, const Chart &chart, const QRectF &target);
// The tooltip of the topmost item under a point of target, as painted there.
QString chartTooltipAt(const Chart &chart, const QRectF &target, const QPointF &point);

} // namespace receiver::chart
