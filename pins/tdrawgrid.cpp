/*
 * Paints a row of outlined cells with an optional circle in each. PaintCircle stores a colour and
 * repaints that cell at once, while paintEvent rebuilds everything from the stored colours, so
 * both paths share m_circles. CellRect gives both the same geometry.
 */
#include "pins/tdrawgrid.h"

#include <QPainter>
#include <QPalette>

namespace {
constexpr int RowHeight = 24;
constexpr int CircleInset = 2;
constexpr int CircleEnd = 20;
} // namespace

TDrawGrid::TDrawGrid(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect TDrawGrid::CellRect(int col) const
{
    // Each column takes its width plus one grid line, after a leading line: column 1 starts at 1 *
    // (43 + 1) + 1 = 45.
    const int left = col * (DefaultColWidth + GridLineWidth) + GridLineWidth;
    return QRect(left, GridLineWidth, DefaultColWidth, RowHeight);
}

void TDrawGrid::PaintCircle(int col, const QColor &fill)
{
    if (col < 0 || col >= ColCount)
        return;
    m_circles[col] = fill;
    repaint(CellRect(col));
}

void TDrawGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from clearing the background, so the whole widget must be
    // filled here.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int col = 0; col < ColCount; ++col) {
        const QRect cell = CellRect(col);
        painter.setPen(palette().color(QPalette::Midlight));
        painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom());
        painter.drawLine(cell.left(), cell.bottom() + 1, cell.right(), cell.bottom() + 1);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    for (int col = 0; col < ColCount; ++col) {
        // An empty entry draws nothing, unlike an invalid colour, which still gets an outline.
        if (!m_circles[col])
            continue;
        const QRect cell = CellRect(col);
        const QRectF box(cell.left() + CircleInset, cell.top() + CircleInset,
                         CircleEnd - CircleInset, CircleEnd - CircleInset);
        painter.setPen(QPen(Qt::black, 1));
        const QColor &fill = *m_circles[col];
        painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        painter.drawEllipse(box);
    }
}
