// Written with QXmlStreamWriter, which escapes text and attributes; the page must stand alone,
// so there is no font or style sheet from outside, only attributes.
#include "receiver/chartsvg.h"

#include <QXmlStreamWriter>

namespace receiver::chart {

namespace {

QString num(double v)
{
    return number(v);
}

void writePaint(QXmlStreamWriter &w, const Paint &paint)
{
    w.writeAttribute(QStringLiteral("fill"), paint.fill.isEmpty() ? QStringLiteral("none") : paint.fill);
    if (!paint.fill.isEmpty() && paint.fillOpacity < 1)
        w.writeAttribute(QStringLiteral("fill-opacity"), num(paint.fillOpacity));
    if (paint.stroke.isEmpty())
        return;
    w.writeAttribute(QStringLiteral("stroke"), paint.stroke);
    w.writeAttribute(QStringLiteral("stroke-width"), num(paint.strokeWidth));
    if (!paint.dash.isEmpty()) {
        QStringList dash;
        for (const double d : paint.dash)
            dash << num(d);
        w.writeAttribute(QStringLiteral("stroke-dasharray"), dash.join(QLatin1Char(' ')));
    }
}

QString anchorName(Anchor anchor)
{
    switch (anchor) {
    case Anchor::Start:
        return QStringLiteral("start");
    case Anchor::Middle:
        return QStringLiteral("middle");
    case Anchor::End:
        return QStringLiteral("end");
    }
    return QStringLiteral("start");
}

struct ShapeWriter
{
    QXmlStreamWriter &w;

    void operator()(const Rect &r) const
    {
        w.writeAttribute(QStringLiteral("x"), num(r.rect.x()));
        w.writeAttribute(QStringLiteral("y"), num(r.rect.y()));
        w.writeAttribute(QStringLiteral("width"), num(r.rect.width()));
        w.writeAttribute(QStringLiteral("height"), num(r.rect.height()));
        writePaint(w, r.paint);
    }
    void operator()(const Line &l) const
    {
        w.writeAttribute(QStringLiteral("x1"), num(l.from.x()));
        w.writeAttribute(QStringLiteral("y1"), num(l.from.y()));
        w.writeAttribute(QStringLiteral("x2"), num(l.to.x()));
        w.writeAttribute(QStringLiteral("y2"), num(l.to.y()));
        writePaint(w, l.paint);
    }
    void operator()(const Polyline &p) const
    {
        QStringList points;
        for (const QPointF &point : p.points)
            points << num(point.x()) + QLatin1Char(',') + num(point.y());
        w.writeAttribute(QStringLiteral("points"), points.join(QLatin1Char(' ')));
        writePaint(w, p.paint);
    }
    void operator()(const Circle &c) const
    {
        w.writeAttribute(QStringLiteral("cx"), num(c.centre.x()));
        w.writeAttribute(QStringLiteral("cy"), num(c.centre.y()));
        w.writeAttribute(QStringLiteral("r"), num(c.radius));
        writePaint(w, c.paint);
    }
    void operator()(const Text &t) const
    {
        w.writeAttribute(QStringLiteral("x"), num(t.at.x()));
        w.writeAttribute(QStringLiteral("y"), num(t.at.y()));
        w.writeAttribute(QStringLiteral("font-size"), num(t.sizePx));
        if (t.bold)
            w.writeAttribute(QStringLiteral("font-weight"), QStringLiteral("bold"));
        w.writeAttribute(QStringLiteral("fill"), t.colour);
        if (t.anchor != Anchor::Start)
            w.writeAttribute(QStringLiteral("text-anchor"), anchorName(t.anchor));
        if (t.rotationDeg != 0)
            w.writeAttribute(QStringLiteral("transform"), QStringLiteral("rotate(%1 %2 %3)")
                                                              .arg(num(t.rotationDeg), num(t.at.x()), num(t.at.y())));
    }
};

QString elementName(const Item &item)
{
    switch (item.shape.index()) {
    case 0:
        return QStringLiteral("rect");
    case 1:
        return QStringLiteral("line");
    case 2:
        return std::get<Polyline>(item.shape).closed ? QStringLiteral("polygon") : QStringLiteral("polyline");
    case 3:
        return QStringLiteral("circle");
    default:
        return QStringLiteral("text");
    }
}

} // namespace

QString chartSvg(const Chart &chart)
{
    QString svg;
    QXmlStreamWriter w(&svg);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(0);
    writeChartSvg(w, chart);
    svg += QLatin1Char('\n');
    return svg;
}

void writeChartSvg(QXmlStreamWriter &w, const Chart &chart)
{
    w.writeStartElement(QStringLiteral("svg"));
    w.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    w.writeAttribute(QStringLiteral("class"), chart.cls);
    w.writeAttribute(QStringLiteral("width"), num(chart.size.width()));
    w.writeAttribute(QStringLiteral("height"), num(chart.size.height()));
    w.writeAttribute(QStringLiteral("viewBox"),
                     QStringLiteral("0 0 %1 %2").arg(num(chart.size.width()), num(chart.size.height())));
    w.writeAttribute(QStringLiteral("role"), QStringLiteral("img"));
    if (!chart.title.isEmpty())
        w.writeTextElement(QStringLiteral("title"), chart.title);
    w.writeEmptyElement(QStringLiteral("rect"));
    w.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("width"), num(chart.size.width()));
    w.writeAttribute(QStringLiteral("height"), num(chart.size.height()));
    w.writeAttribute(QStringLiteral("fill"), QLatin1String(colours::Background));
    for (const Item &item : chart.items) {
        const Text *text = std::get_if<Text>(&item.shape);
        const bool empty = !text && item.tooltip.isEmpty();
        if (empty)
            w.writeEmptyElement(elementName(item));
        else
            w.writeStartElement(elementName(item));
        if (!item.cls.isEmpty())
            w.writeAttribute(QStringLiteral("class"), item.cls);
        std::visit(ShapeWriter{w}, item.shape);
        if (!item.tooltip.isEmpty())
            w.writeTextElement(QStringLiteral("title"), item.tooltip);
        if (text)
            w.writeCharacters(text->text);
        if (!empty)
            w.writeEndElement();
    }
    w.writeEndElement();
}

} // namespace receiver::chart
