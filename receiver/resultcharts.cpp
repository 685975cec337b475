#include "receiver/resultcharts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace receiver {

namespace {

using namespace chart;

constexpr int ChartWidth = 640;
constexpr int ChartHeight = 320;
constexpr int MarginLeft = 60;
constexpr int MarginRight = 20;
constexpr int MarginTop = 34;
constexpr int MarginBottom = 48;
constexpr double RangePadShare = 0.05;
constexpr int XTickCount = 8;
constexpr int RateTickStep = 25;
constexpr double PointRadiusPx = 4;
constexpr double CurveWidthPx = 2;
constexpr double UncertaintyOpacity = 0.25;
constexpr int TimingWidth = 720;
constexpr int TimingLaneHeight = 28;
constexpr int TimingLaneGap = 14;
constexpr int TimingLabelWidth = 70;
constexpr int TimingTickCount = 10;
constexpr double IntervalWidthPx = 3;
constexpr double ErrorRateFloor = 1e-3;
constexpr int ErrorRateDecades = 3;
constexpr double TitleSizePx = 13;
constexpr double LabelSizePx = 12;

Text label(QPointF at, const QString &words, double sizePx, Anchor anchor = Anchor::Start)
{
    Text t;
    t.at = at;
    t.text = words;
    t.sizePx = sizePx;
    t.anchor = anchor;
    return t;
}

} // namespace

QString boundaryText(const SweepResult &sweep)
{
    if (!sweep.boundary.found)
        return QStringLiteral("no 50 % crossing between %1 and %2 %3")
            .arg(number(sweep.from), number(sweep.to), sweepUnit(sweep.param));
    return QStringLiteral("boundary %1 ± %2 %3")
        .arg(number(sweep.boundary.value), number(sweep.boundary.uncertainty), sweepUnit(sweep.param));
}

Chart sweepChart(const SweepResult &sweep)
{
    const double lowValue = std::min(sweep.from, sweep.to);
    const double highValue = std::max(sweep.from, sweep.to);
    const double span = highValue > lowValue ? highValue - lowValue : 1.0;
    const double xFrom = lowValue - span * RangePadShare;
    const double xTo = highValue + span * RangePadShare;
    const QRectF area(QPointF(MarginLeft, MarginTop), QPointF(ChartWidth - MarginRight, ChartHeight - MarginBottom));
    const Plot plot{area, {xFrom, xTo, area.left(), area.right()}, {0, 100, area.bottom(), area.top()}};

    const QString heading =
        QStringLiteral("%1 sweep: %2").arg(sweepParamName(sweep.param), boundaryText(sweep));
    Chart c{QStringLiteral("chart sweep"), heading, QSizeF(ChartWidth, ChartHeight), {}};

    for (const LimitBand &band : standardLimits(sweep.param))
        plot.band(c, band.from, band.to, QLatin1String(band.operate ? colours::Operate : colours::NonOperate),
                  BandOpacity, band.operate ? QStringLiteral("band operate") : QStringLiteral("band non-operate"),
                  band.operate ? QStringLiteral("operate") : QStringLiteral("non-operate"));

    QVector<double> rates;
    for (int rate = 0; rate <= 100; rate += RateTickStep)
        rates.append(rate);
    plot.yGrid(c, rates, [](double rate) { return number(rate) + QStringLiteral(" %"); },
               [](double rate) { return rate == 50; });
    plot.xTicks(c, niceTicks(xFrom, xTo, XTickCount), [](double v) { return number(v); }, area.bottom());
    plot.frame(c);

    if (sweep.boundary.found) {
        const double from = std::max(xFrom, sweep.boundary.value - sweep.boundary.uncertainty);
        const double to = std::min(xTo, sweep.boundary.value + sweep.boundary.uncertainty);
        Paint shade;
        shade.fill = QLatin1String(colours::Boundary);
        shade.fillOpacity = UncertaintyOpacity;
        c.add({Rect{QRectF(plot.x(from), area.top(), std::max(1.0, plot.x(to) - plot.x(from)), area.height()), shade},
               QStringLiteral("uncertainty"), {}});
        Paint line;
        line.stroke = QLatin1String(colours::Boundary);
        line.strokeWidth = CurveWidthPx;
        const double at = plot.x(sweep.boundary.value);
        c.add({Line{{at, area.top()}, {at, area.bottom()}, line}, QStringLiteral("boundary"), {}});
    }

    Polyline curve;
    curve.paint.stroke = QLatin1String(colours::Curve);
    curve.paint.strokeWidth = CurveWidthPx;
    for (const SweepPoint &p : sweep.points)
        curve.points.append(plot.at(p.value, 100 * p.rate()));
    if (curve.points.size() > 1)
        c.add({curve, QStringLiteral("rate"), {}});
    for (const SweepPoint &p : sweep.points) {
        Paint dot;
        dot.fill = QLatin1String(colours::Curve);
        c.add({Circle{plot.at(p.value, 100 * p.rate()), PointRadiusPx, dot}, QStringLiteral("point"),
               QStringLiteral("%1 %2: %3 of %4")
                   .arg(number(p.value), sweepUnit(sweep.param))
                   .arg(p.successes)
                   .arg(p.trials)});
    }

    Text title = label({area.left(), 18}, heading, TitleSizePx);
    title.bold = true;
    c.add({title, {}, {}});
    c.add({label({area.center().x(), ChartHeight - 10.0},
                 QStringLiteral("%1 (%2)").arg(sweepParamName(sweep.param), sweepUnit(sweep.param)), LabelSizePx,
                 Anchor::Middle),
           {}, {}});
    Text yLabel = label({14, area.center().y()}, successText(sweep.param), LabelSizePx, Anchor::Middle);
    yLabel.rotationDeg = -90;
    c.add({yLabel, {}, {}});
    return c;
}

Chart errorRateChart(const SweepResult &sweep)
{
    const double lowValue = std::min(sweep.from, sweep.to);
    const double highValue = std::max(sweep.from, sweep.to);
    const double span = highValue > lowValue ? highValue - lowValue : 1.0;
    const double xFrom = lowValue - span * RangePadShare;
    const double xTo = highValue + span * RangePadShare;
    const QRectF area(QPointF(MarginLeft, MarginTop), QPointF(ChartWidth - MarginRight, ChartHeight - MarginBottom));
    const Plot plot{area, {xFrom, xTo, area.left(), area.right()}, {std::log10(ErrorRateFloor), 0, area.bottom(), area.top()}};
    const auto yOf = [&](double rate) { return std::log10(std::max(rate, ErrorRateFloor)); };

    const QString heading = QStringLiteral("%1 sweep: digit error rate, 95 % Wilson interval").arg(sweepParamName(sweep.param));
    Chart c{QStringLiteral("chart error-rate"), heading, QSizeF(ChartWidth, ChartHeight), {}};
    QVector<double> decades;
    for (int d = 0; d <= ErrorRateDecades; ++d)
        decades.append(std::log10(ErrorRateFloor) + d);
    plot.yGrid(c, decades, [](double exponent) { return number(100 * std::pow(10.0, exponent), 1) + QStringLiteral(" %"); },
               [](double) { return false; });
    plot.xTicks(c, niceTicks(xFrom, xTo, XTickCount), [](double v) { return number(v); }, area.bottom());
    plot.frame(c);

    Polyline curve;
    curve.paint.stroke = QLatin1String(colours::Curve);
    curve.paint.strokeWidth = CurveWidthPx;
    for (const SweepPoint &p : sweep.points) {
        const RateInterval r = wilsonInterval(p.trials - p.successes, p.trials);
        Paint bar;
        bar.stroke = QLatin1String(colours::Boundary);
        bar.strokeWidth = IntervalWidthPx;
        c.add({Line{plot.at(p.value, yOf(r.low)), plot.at(p.value, yOf(r.high)), bar}, QStringLiteral("interval"), {}});
        curve.points.append(plot.at(p.value, yOf(r.rate)));
    }
    if (curve.points.size() > 1)
        c.add({curve, QStringLiteral("error-rate"), {}});
    for (const SweepPoint &p : sweep.points) {
        const RateInterval r = wilsonInterval(p.trials - p.successes, p.trials);
        Paint dot;
        dot.fill = QLatin1String(colours::Curve);
        c.add({Circle{plot.at(p.value, yOf(r.rate)), PointRadiusPx, dot}, QStringLiteral("rate-point"),
               QStringLiteral("%1 %2: %3").arg(number(p.value), sweepUnit(sweep.param), rateText(r, p.trials))});
    }
    Text title = label({area.left(), 18}, heading, TitleSizePx);
    title.bold = true;
    c.add({title, {}, {}});
    c.add({label({area.center().x(), ChartHeight - 10.0},
                 QStringLiteral("%1 (%2)").arg(sweepParamName(sweep.param), sweepUnit(sweep.param)), LabelSizePx,
                 Anchor::Middle),
           {}, {}});
    Text yLabel = label({14, area.center().y()}, QStringLiteral("error rate"), LabelSizePx, Anchor::Middle);
    yLabel.rotationDeg = -90;
    c.add({yLabel, {}, {}});
    return c;
}

Chart timingChart(const TimingTrace &trace)
{
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const QVector<Interval> *lane : {&trace.played, &trace.pinHigh})
        for (const Interval &i : *lane) {
            first = std::min(first, i.fromMs);
            last = std::max(last, i.toMs);
        }
    if (!(last > first)) {
        first = 0;
        last = 1;
    }
    const double origin = trace.played.isEmpty() ? first : trace.played.first().fromMs;
    const double span = last - first;
    const Scale x{first - span * RangePadShare - origin, last + span * RangePadShare - origin,
                  double(TimingLabelWidth), double(TimingWidth - MarginRight)};
    const int height = MarginTop + 2 * TimingLaneHeight + TimingLaneGap + MarginBottom;
    const int axisY = MarginTop + 2 * TimingLaneHeight + TimingLaneGap + 6;
    const QString heading = QStringLiteral("%1: played tones over pin 7 (tone valid)").arg(trace.vector);
    Chart c{QStringLiteral("chart timing"), heading, QSizeF(TimingWidth, height), {}};

    Text title = label({double(TimingLabelWidth), 18}, heading, TitleSizePx);
    title.bold = true;
    c.add({title, {}, {}});
    const struct
    {
        const char *label;
        const char *cls;
        const QVector<Interval> *intervals;
        const char *colour;
    } lanes[] = {{"played", "played", &trace.played, colours::Curve},
                 {"pin 7", "pin-high", &trace.pinHigh, colours::Pin}};
    int laneTop = MarginTop;
    for (const auto &lane : lanes) {
        c.add({label({6, laneTop + TimingLaneHeight / 2 + 4.0}, QLatin1String(lane.label), LabelSizePx), {}, {}});
        Paint base;
        base.stroke = QLatin1String(colours::Lane);
        c.add({Line{{double(TimingLabelWidth), double(laneTop + TimingLaneHeight)},
                    {double(TimingWidth - MarginRight), double(laneTop + TimingLaneHeight)}, base},
               {}, {}});
        for (const Interval &i : *lane.intervals) {
            Paint bar;
            bar.fill = QLatin1String(lane.colour);
            const double left = x(i.fromMs - origin);
            c.add({Rect{QRectF(left, laneTop + 4, std::max(1.0, x(i.toMs - origin) - left), TimingLaneHeight - 4),
                        bar},
                   QLatin1String(lane.cls),
                   QStringLiteral("%1 to %2 ms").arg(number(i.fromMs - origin, 1), number(i.toMs - origin, 1))});
        }
        laneTop += TimingLaneHeight + TimingLaneGap;
    }
    const Plot plot{QRectF(QPointF(TimingLabelWidth, MarginTop), QPointF(TimingWidth - MarginRight, axisY)), x, {}};
    plot.xTicks(c, niceTicks(x.from, x.to, TimingTickCount), [](double v) { return number(v, 0); }, axisY);
    c.add({label({(TimingLabelWidth + TimingWidth - MarginRight) / 2.0, height - 6.0},
                 QStringLiteral("ms from the first tone"), LabelSizePx, Anchor::Middle),
           {}, {}});
    return c;
}

} // namespace receiver
