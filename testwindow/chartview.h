#pragma once

// A widget that shows one chart description, scaled to its size, with each item's tooltip.
//
//   auto *view = new ChartView(this);
//   view->setChart(receiver::sweepChart(result));

#include "receiver/chart.h"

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

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    receiver::chart::Chart m_chart;
};

} // namespace testwindow
