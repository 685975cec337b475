#include "testwindow/chartview.h"

#include "testwindow/chartpainter.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace testwindow {

namespace {
// Room for the report's charts at their own size.
constexpr int HintWidthPx = 640;
constexpr int HintHeightPx = 320;
// The least a chart is readable at; it grows with the window from there.
constexpr int LeastWidthPx = 400;
constexpr int LeastHeightPx = 250;
} // namespace

ChartView::ChartView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(LeastWidthPx, LeastHeightPx);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ChartView::setChart(receiver::chart::Chart chart)
{
    m_chart = std::move(chart);
    setAccessibleDescription(m_chart.title);
    update();
}

void ChartView::clear()
{
    setChart({});
}

QSize ChartView::sizeHint() const
{
    return {HintWidthPx, HintHeightPx};
}

void ChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!isEmpty())
        paintChart(painter, m_chart, rect());
}

bool ChartView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = chartTooltipAt(m_chart, rect(), help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace testwindow
