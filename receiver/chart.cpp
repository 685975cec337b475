#include "receiver/chart.h"

#include <algorithm>
#include <cmath>

namespace receiver::chart {

namespace {

// Room between a label and what it names, in pixels.
constexpr double TickLengthPx = 5;
constexpr double XLabelBelowAxisPx = 18;
constexpr double YLabelGapPx = 6;
constexpr double YLabelBaselinePx = 4;   // half an 11 px label's x-height, to centre it on its line
constexpr double BandLabelBelowTopPx = 13;
constexpr double AxisLabelSizePx = 11;

} // namespace

QVector<double> niceTicks(double low, double high, int count)
{
    if (!(high > low) || count < 1)
        return {low};
    const double raw = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double factor : {2.0, 5.0, 10.0})
        if (std::abs(std::log(factor * power / raw)) < std::abs(std::log(step / raw)))
            step = factor * power;
    QVector<double> ticks;
    for (double t = std::ceil(low / step - 1e-9) * step; t <= high + step * 1e-9; t += step)
        ticks.append(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

QString number(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

bool Plot::band(Chart &chart, double from, double to, const QString &colour, double opacity, const QString &cls,
                const QString &label) const
{
    const double low = std::max(std::min(from, to), std::min(x.from, x.to));
    const double high = std::min(std::max(from, to), std::max(x.from, x.to));
    if (!(high > low))
        return false;
    const double left = std::min(x(low), x(high));
    const double right = std::max(x(low), x(high));
    Paint paint;
    paint.fill = colour;
    paint.fillOpacity = opacity;
    chart.add({Rect{QRectF(QPointF(left, area.top()), QPointF(right, area.bottom())), paint}, cls, {}});
    if (!label.isEmpty()) {
        Text text;
        text.at = {(left + right) / 2, area.top() + BandLabelBelowTopPx};
        text.text = label;
        text.anchor = Anchor::Middle;
        text.colour = colour;
        chart.add({text, {}, {}});
    }
    return true;
}

void Plot::xTicks(Chart &chart, const QVector<double> &ticks, const std::function<QString(double)> &label,
                  double axisY) const
{
    Paint tick;
    tick.stroke = QLatin1String(colours::Tick);
    for (const double t : ticks) {
        chart.add({Line{{x(t), axisY}, {x(t), axisY + TickLengthPx}, tick}, {}, {}});
        Text text;
        text.at = {x(t), axisY + XLabelBelowAxisPx};
        text.text = label(t);
        text.sizePx = AxisLabelSizePx;
        text.anchor = Anchor::Middle;
        chart.add({text, {}, {}});
    }
}

void Plot::yGrid(Chart &chart, const QVector<double> &values, const std::function<QString(double)> &label,
                 const std::function<bool(double)> &dashedAt) const
{
    for (const double v : values) {
        Paint grid;
        grid.stroke = QLatin1String(colours::Grid);
        if (dashedAt && dashedAt(v))
            grid.dash = {4, 3};
        chart.add({Line{{area.left(), y(v)}, {area.right(), y(v)}, grid}, {}, {}});
        Text text;
        text.at = {area.left() - YLabelGapPx, y(v) + YLabelBaselinePx};
        text.text = label(v);
        text.sizePx = AxisLabelSizePx;
        text.anchor = Anchor::End;
        chart.add({text, {}, {}});
    }
}

void Plot::frame(Chart &chart) const
{
    Paint paint;
    paint.stroke = QLatin1String(colours::Frame);
    chart.add({Rect{area, paint}, {}, {}});
}

} // namespace receiver::chart
