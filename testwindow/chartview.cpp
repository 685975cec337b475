#include "testwindow/chartview.h"

#include "receiver/chartpainter.h"
#include "receiver/chartsvg.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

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
// One wheel notch (120 eighths of a degree) zooms by this much, up to the most.
constexpr double ZoomPerNotch = 1.25;
constexpr double MostZoom = 16;
constexpr double WheelNotch = 120;
} // namespace

ChartView::ChartView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(LeastWidthPx, LeastHeightPx);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ChartView::setChart(receiver::chart::Chart chart)
{
    m_chart = std::move(chart);
    m_zoom.reset();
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
    if (!isEmpty()) {
        painter.setTransform(m_zoom);
        receiver::chart::paintChart(painter, m_chart, rect());
    }
}

bool ChartView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = receiver::chart::chartTooltipAt(m_chart, rect(), m_zoom.inverted().map(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void ChartView::wheelEvent(QWheelEvent *event)
{
    const double factor = std::pow(ZoomPerNotch, event->angleDelta().y() / WheelNotch);
    const double scale = std::clamp(m_zoom.m11() * factor, 1.0, MostZoom);
    const QPointF at = event->position();
    const double step = scale / m_zoom.m11();
    m_zoom = scale == 1.0 ? QTransform()
                          : m_zoom * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(step, step)
                                * QTransform::fromTranslate(at.x(), at.y());
    event->accept();
    update();
}

void ChartView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Save chart…"), this, &ChartView::saveWithDialog)->setEnabled(!isEmpty());
    menu.addAction(QStringLiteral("&Reset zoom"), this, [this] {
        m_zoom.reset();
        update();
    });
    menu.exec(event->globalPos());
}

bool ChartView::saveTo(const QString &path, QString *error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        if (grab().save(path))
            return true;
        *error = QStringLiteral("chart file %1: cannot be written").arg(path);
        return false;
    }
    if (suffix != QLatin1String("svg")) {
        *error = QStringLiteral("chart file %1: neither .png nor .svg").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(receiver::chart::chartSvg(m_chart).toUtf8()) < 0
        || !file.commit()) {
        *error = QStringLiteral("chart file %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void ChartView::saveWithDialog()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the chart"), QString(),
                                                      QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
    QString error;
    if (!path.isEmpty() && !saveTo(path, &error))
        QMessageBox::warning(this, QStringLiteral("Save the chart"), QStringLiteral("Cannot save the %1").arg(error));
}

} // namespace testwindow
