#pragma once

// A widget that shows one chart description, scaled to its size, with each item's tooltip.
//
//   auto *view = new ChartView(this);
//   view->setChart(receiver::sweepChart(result));

#include "receiver/chart.h"

#include <QTransform>
#include <QWidget>

namespace testwindow {

class ChartView : public QWidget
{
    Q_OBJECT

public:
    explicit ChartView(QWidget *parent = nullptr);

    void setChart(receiver::chart::Chart chart);
    void clear();
    const receiver::chart::Chart &chart() const { return m_chart; }
    bool isEmpty() const { return m_chart.items.isEmpty(); }

    QSize sizeHint() const override;
    // The wheel's zoom, about the point under the pointer; identity when not zoomed.
    const QTransform &zoom() const { return m_zoom; }
    // As PNG (the view as drawn) or SVG (the chart's description), by the file's suffix.
    bool saveTo(const QString &path, QString *error);
    void saveWithDialog();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    receiver::chart::Chart m_chart;
    QTransform m_zoom;
};

} // namespace testwindow
