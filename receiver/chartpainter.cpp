#include "receiver/chartpainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <variant>

namespace receiver::chart {

namespace {

// A tooltip's reach around a thin shape (a point, a line), in chart pixels.
constexpr double HitSlopPx = 3;

QTransform fitting(const Chart &chart, const QRectF &target)
{
    if (chart.size.isEmpty() || target.isEmpty())
        return {};
    const double scale = std::min(target.width() / chart.size.width(), target.height() / chart.size.height());
    const double dx = target.left() + (target.width() - chart.size.width() * scale) / 2;
    const double dy = target.top() + (target.height() - chart.size.height() * scale) / 2;
    return QTransform(scale, 0, 0, scale, dx, dy);
}

QPen penOf(const Paint &paint)
{
    if (paint.stroke.isEmpty())
        return Qt::NoPen;
    QPen pen{QColor(paint.stroke), paint.strokeWidth};
    pen.setCapStyle(Qt::FlatCap);
    if (!paint.dash.isEmpty()) {
        // Qt counts dashes in pen widths, SVG in pixels.
        QVector<qreal> pattern;
        for (const double d : paint.dash)
            pattern.append(d / paint.strokeWidth);
        pen.setDashPattern(pattern);
    }
    return pen;
}

QBrush brushOf(const Paint &paint)
{
    if (paint.fill.isEmpty())
        return Qt::NoBrush;
    QColor colour(paint.fill);
    colour.setAlphaF(float(paint.fillOpacity));
    return colour;
}

struct ShapePainter
{
    QPainter &p;

    void apply(const Paint &paint) const
    {
        p.setPen(penOf(paint));
        p.setBrush(brushOf(paint));
    }
    // Bands, bars and axis lines keep crisp edges at any scale (as SVG's crispEdges): blended
    // over two pixel columns a thin line would show none of its own colour.
    void operator()(const Rect &r) const
    {
        apply(r.paint);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawRect(r.rect);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    void operator()(const Line &l) const
    {
        apply(l.paint);
        const bool axisAligned = l.from.x() == l.to.x() || l.from.y() == l.to.y();
        p.setRenderHint(QPainter::Antialiasing, !axisAligned);
        p.drawLine(l.from, l.to);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    void operator()(const Polyline &l) const
    {
        apply(l.paint);
        if (l.closed)
            p.drawPolygon(QPolygonF(l.points));
        else
            p.drawPolyline(QPolygonF(l.points));
    }
    void operator()(const Circle &c) const
    {
        apply(c.paint);
        p.drawEllipse(c.centre, c.radius, c.radius);
    }
    void operator()(const Text &t) const
    {
        QFont font = p.font();
        font.setPixelSize(std::max(1, int(t.sizePx + 0.5)));
        font.setBold(t.bold);
        p.setFont(font);
        p.setPen(QColor(t.colour));
        const double width = QFontMetricsF(font).horizontalAdvance(t.text);
        const double shift = t.anchor == Anchor::Start ? 0 : t.anchor == Anchor::Middle ? width / 2 : width;
        p.save();
        p.translate(t.at);
        p.rotate(t.rotationDeg);
        p.drawText(QPointF(-shift, 0), t.text);
        p.restore();
    }
};

struct ShapeArea
{
    QPainterPath operator()(const Rect &r) const
    {
        QPainterPath path;
        path.addRect(r.rect.adjusted(-HitSlopPx, -HitSlopPx, HitSlopPx, HitSlopPx));
        return path;
    }
    QPainterPath operator()(const Line &l) const
    {
        QPainterPath path;
        path.addRect(QRectF(l.from, l.to).normalized().adjusted(-HitSlopPx, -HitSlopPx, HitSlopPx, HitSlopPx));
        return path;
    }
    QPainterPath operator()(const Polyline &) const { return {}; }
    QPainterPath operator()(const Circle &c) const
    {
        QPainterPath path;
        path.addEllipse(c.centre, c.radius + HitSlopPx, c.radius + HitSlopPx);
        return path;
    }
    QPainterPath operator()(const Text &) const { return {}; }
};

} // namespace

void paintChart(QPainter &painter, const Chart &chart, const QRectF &target)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(fitting(chart, target), true);
    painter.fillRect(QRectF(QPointF(0, 0), chart.size), QColor(colours::Background));
    for (const Item &item : chart.items)
        std::visit(ShapePainter{painter}, item.shape);
    painter.restore();
}

QString chartTooltipAt(const Chart &chart, const QRectF &target, const QPointF &point)
{
    bool invertible = false;
    const QPointF at = fitting(chart, target).inverted(&invertible).map(point);
    if (!invertible)
        return {};
    for (auto it = chart.items.crbegin(); it != chart.items.crend(); ++it)
        if (!it->tooltip.isEmpty() && std::visit(ShapeArea{}, it->shape).contains(at))
            return it->tooltip;
    return {};
}

} // namespace receiver::chart
