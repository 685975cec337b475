#pragma once

// A chart as a list of shapes in pixels, drawn the same way by every backend: the report's
// inline SVG (chartSvg) and QPainter (paintChart, for the window and the PDF). A chart is
// built from data once; a backend only draws it, so both show the same thing. The SVG
// writer is receiver/chartsvg.h.
//
//   Chart c{QStringLiteral("chart rate"), QStringLiteral("rate"), {640, 320}, {}};
//   const Plot plot{{60, 34, 560, 238}, {0, 10, 60, 620}, {0, 100, 272, 34}};
//   plot.band(c, 2, 5, colours::Operate, BandOpacity, QStringLiteral("band"));
//   const QString svg = chartSvg(c);

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <functional>
#include <variant>

namespace receiver::chart {

// Colours by role, shared by the charts, the report's page and the window.
namespace colours {
inline constexpr char Background[] = "#ffffff";
inline constexpr char Text[] = "#000000";
inline constexpr char Grid[] = "#bbbbbb";
inline constexpr char Tick[] = "#888888";
inline constexpr char Lane[] = "#999999";
inline constexpr char Frame[] = "#444444";
inline constexpr char Operate[] = "#2e7d32";
inline constexpr char NonOperate[] = "#c62828";
inline constexpr char Between[] = "#f9a825";
inline constexpr char Curve[] = "#1565c0";
inline constexpr char Boundary[] = "#ef6c00";
inline constexpr char Pin[] = "#6a1b9a";
} // namespace colours

// Fill and outline; an empty colour is not drawn.
struct Paint
{
    QString fill;
    double fillOpacity = 1;
    QString stroke;
    double strokeWidth = 1;
    QVector<double> dash;  // on and off lengths in pixels; empty for a solid line
};

struct Rect
{
    QRectF rect;
    Paint paint;
};

struct Line
{
    QPointF from;
    QPointF to;
    Paint paint;
};

struct Polyline
{
    QVector<QPointF> points;
    Paint paint;
    bool closed = false;  // a polygon: the last point joins the first, the inside filled
};

struct Circle
{
    QPointF centre;
    double radius = 0;
    Paint paint;
};

enum class Anchor { Start, Middle, End };

// A label; at is its baseline's anchor point, rotated about it.
struct Text
{
    QPointF at;
    QString text;
    double sizePx = 11;
    Anchor anchor = Anchor::Start;
    bool bold = false;
    double rotationDeg = 0;
    QString colour = QLatin1String(colours::Text);
};

struct Item
{
    std::variant<Rect, Line, Polyline, Circle, Text> shape;
    QString cls;      // what the shape shows, as the SVG's class ("band operate", "point")
    QString tooltip;  // the SVG's <title>, the window's tool tip
};

struct Chart
{
    QString cls;    // "chart sweep"
    QString title;  // in words, for a screen reader
    QSizeF size;
    QVector<Item> items;  // drawn in order, later over earlier

    void add(Item item) { items.append(std::move(item)); }
};

// Maps [from, to] onto [pixelFrom, pixelTo]; pixelTo may be less than pixelFrom (a y axis).
struct Scale
{
    double from = 0;
    double to = 1;
    double pixelFrom = 0;
    double pixelTo = 1;
    double operator()(double v) const { return pixelFrom + (v - from) / (to - from) * (pixelTo - pixelFrom); }
};

// Round steps (1, 2 or 5 times a power of ten) inside [low, high], the step nearest to a count of them.
QVector<double> niceTicks(double low, double high, int count);

// A number for a label or an attribute: at most decimals places, no trailing zeros, no "-0".
QString number(double v, int decimals = 2);

// A plotting area with its two scales; the helpers draw data values, cut to the area.
struct Plot
{
    QRectF area;
    Scale x;
    Scale y;

    QPointF at(double xValue, double yValue) const { return {x(xValue), y(yValue)}; }
    // A full-height band over [from, to] in x, cut to the area; false when nothing of it shows.
    bool band(Chart &chart, double from, double to, const QString &colour, double opacity, const QString &cls,
              const QString &label = {}) const;
    // Ticks below the area with their labels.
    void xTicks(Chart &chart, const QVector<double> &ticks, const std::function<QString(double)> &label,
                double axisY) const;
    // Grid lines across the area with labels on the left; dashed where dashedAt says.
    void yGrid(Chart &chart, const QVector<double> &values, const std::function<QString(double)> &label,
               const std::function<bool(double)> &dashedAt) const;
    void frame(Chart &chart) const;
};

} // namespace receiver::chart
