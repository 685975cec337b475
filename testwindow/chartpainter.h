#pragma once

// The QPainter backend of the chart description (receiver/chart.h), for the window; the
// report's SVG comes from the same description, so both show the same chart.
//
//   QPainter painter(this);
//   testwindow::paintChart(painter, receiver::sweepChart(result), rect());

#include "receiver/chart.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace testwindow {

// Draws the chart scaled to fit target, its aspect kept and centred.
void paintChart(QPainter &painter, const receiver::chart::Chart &chart, const QRectF &target);
// The tooltip of the topmost item under a point of target, as painted there.
QString chartTooltipAt(const receiver::chart::Chart &chart, const QRectF &target, const QPointF &point);

} // namespace testwindow
