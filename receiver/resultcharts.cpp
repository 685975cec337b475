/*
 * Builds the charts of sweeps, maps, error runs, timing traces and delays as lists of shapes and
 * texts. Each chart function finds the range of its values, sets up a Plot or Scale from values to
 * pixels, and adds its items in painting order, later ones over earlier ones. Many items also
 * carry a class name and a text with the values behind them. mapChartChoices and mapChart belong
 * together: the position of a name in the first is the choice the second takes. Nothing is kept
 * between calls.
 */
#include "receiver/resultcharts.h"

#include "common/units.h"
#include "receiver/timingreport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace receiver {

namespace {

using namespace chart;

// Sizes in pixels. The margins hold the heading above, the tick numbers and axis name below and
// the y labels on the left. For a 640 by 320 chart they leave a plot of 560 by 238.
constexpr int ChartWidth = 640;
constexpr int ChartHeight = 320;
constexpr int MarginLeft = 60;
constexpr int MarginRight = 20;
constexpr int MarginTop = 34;
constexpr int MarginBottom = 48;
// Share of the value range added at each end, so that points at the ends do not sit on the frame.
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
// The floor and the decades belong together: from 1e-3 up to a rate of 1 is three decades.
// Changing one needs the other changed too.
constexpr double ErrorRateFloor = 1e-3;
constexpr int ErrorRateDecades = 3;
// Height of the strip kept free at the foot of a logarithmic plot, where rates of 0 are drawn at
// mid-height.
constexpr double ZeroRowPx = 24;
constexpr double TitleSizePx = 13;
constexpr double LabelSizePx = 12;
// A label's gap from the line it names.
constexpr double BesideLinePx = 4;
constexpr int MapChartSize = 420;
constexpr double VertexRadiusPx = 3.5;
constexpr double RegionOpacity = 0.18;
constexpr double SideLabelX = 14;
// Dash and gap length, also used for the chosen level's line and the error run's limit.
constexpr double UnresolvedDashPx = 4;
// Levels are doubles, so the chosen one is matched to its row within this slack and not by
// equality.
constexpr double ChosenLevelSlackDb = 1e-6;

Text label(QPointF at, const QString &words, double sizePx, Anchor anchor = Anchor::Start)
{
    Text t;
    t.at = at;
    t.text = words;
    t.sizePx = sizePx;
    t.anchor = anchor;
    return t;
}

// A zone's tint over white, opaque, so that a zone drawn over another replaces it.
QString tintOverWhite(const QString &colour)
{
    // The colour must have the form "#rrggbb"; a pair that is not hexadecimal counts as 0.
    QString shown = QStringLiteral("#");
    for (int channel = 0; channel < 3; ++channel) {
        const int c = colour.mid(1 + 2 * channel, 2).toInt(nullptr, 16);
        // Mixes the channel with white by BandOpacity. At 0.16 a channel of 0 becomes 255 - 255 *
        // 0.16 = 214.2, rounded to 214 or "d6", while 255 stays "ff". The width of 2 with a zero
        // fill keeps every channel at two digits.
        shown += QStringLiteral("%1").arg(int(std::lround(255 - (255 - c) * BandOpacity)), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

// Two value axes with ticks, a frame, a heading and axis labels.
void planeAxes(Chart &c, const Plot &plot, const QString &heading, const QString &xLabel, const QString &yLabel)
{
    const QRectF &area = plot.area;
    plot.xTicks(c, niceTicks(plot.x.from, plot.x.to, XTickCount), [](double v) { return number(v); }, area.bottom());
    // niceTicks gets its limits in rising order, whichever way the y scale runs.
    const auto yFirst = std::min(plot.y.from, plot.y.to);
    const auto yLast = std::max(plot.y.from, plot.y.to);
    Paint tick;
    tick.stroke = QLatin1String(colours::Tick);
    for (const double v : niceTicks(yFirst, yLast, XTickCount)) {
        // The mark ends at the frame's left edge. Its number ends 2 px before the mark and is set
        // 4 px lower, which centres the 11 px text on it.
        c.add({Line{{area.left() - 5, plot.y(v)}, {area.left(), plot.y(v)}, tick}, {}, {}});
        c.add({label({area.left() - 7, plot.y(v) + 4}, number(v), 11, Anchor::End), {}, {}});
    }
    plot.frame(c);
    Text title = label({area.left(), 18}, heading, TitleSizePx);
    title.bold = true;
    c.add({title, {}, {}});
    c.add({label({area.center().x(), c.size.height() - 10}, xLabel, LabelSizePx, Anchor::Middle), {}, {}});
    Text side = label({SideLabelX, area.center().y()}, yLabel, LabelSizePx, Anchor::Middle);
    // Turned to read upwards; the middle anchor keeps it centred on the plot's height.
    side.rotationDeg = -90;
    c.add({side, {}, {}});
}

void zoneRect(Chart &c, const Plot &plot, Zone zone, double x0, double x1, double y0, double y1)
{
    // Clips the zone to the axes, so a limit beyond the shown range does not paint over the
    // margins. The x scale must rise from left to right; the y scale may be given either way
    // round.
    x0 = std::max(x0, plot.x.from);
    x1 = std::min(x1, plot.x.to);
    y0 = std::max(y0, std::min(plot.y.from, plot.y.to));
    y1 = std::min(y1, std::max(plot.y.from, plot.y.to));
    // Nothing is left after clipping. Written as a negated comparison, this also drops a zone
    // whose limits are not numbers.
    if (!(x1 > x0) || !(y1 > y0))
        return;
    Paint fill;
    fill.fill = tintOverWhite(zoneColour(zone));
    // Pixel y grows downwards, so the larger value y1 gives the top left corner and the rectangle
    // gets a positive height.
    c.add({Rect{QRectF(plot.at(x0, y1), plot.at(x1, y0)), fill}, QStringLiteral("zone ") + zoneName(zone), {}});
}

// A map vertex prepared for drawing, in the axes' units and not in pixels. The bracket's ends are
// filled in for every vertex but drawn only for an unresolved one.
struct RegionPoint
{
    QPointF value;
    bool open = false;
    bool unresolved = false;
    QPointF bracketFrom;  // along the ray, where an unresolved edge may lie
    QPointF bracketTo;
};

// Steps back from the vertex by its radius to find where the ray starts, then goes out again to
// both ends of the bracket. A vertex at (3, 2) with angle 90 and radius 2 has its origin at (3,
// 0); a bracket from 1 to 3 then runs from (3, 1) to (3, 3). The angle is in degrees, counted from
// the x axis towards y.
RegionPoint regionPoint(const MapVertex &v)
{
    const double c = std::cos(v.angleDeg * Pi / 180);
    const double s = std::sin(v.angleDeg * Pi / 180);
    const QPointF origin(v.x - v.radius * c, v.y - v.radius * s);
    return {{v.x, v.y}, v.open, v.unresolved, origin + v.bracketFrom() * QPointF(c, s),
            origin + v.bracketTo() * QPointF(c, s)};
}

// The accepted region as a filled outline with a dot per vertex (hollow where the ray ended
// still accepting). A point a stopped map left unresolved is no part of the outline: a hollow
// marker in the middle of its bracket, drawn as a dashed line along the ray.
void region(Chart &c, const Plot &plot, const QVector<RegionPoint> &points, const QString &xUnit,
            const QString &yUnit)
{
    // The outline joins the points in the order given and then closes, so the caller must pass
    // them in order round the region.
    Polyline outline;
    outline.closed = true;
    outline.paint.fill = QLatin1String(colours::Curve);
    outline.paint.fillOpacity = RegionOpacity;
    outline.paint.stroke = QLatin1String(colours::Curve);
    outline.paint.strokeWidth = CurveWidthPx;
    // The neighbours of an unresolved point are joined by a straight line past it.
    for (const RegionPoint &p : points)
        if (!p.unresolved)
            outline.points.append(plot.at(p.value.x(), p.value.y()));
    // With every point unresolved there is no outline, only the markers below.
    if (!outline.points.isEmpty())
        c.add({outline, QStringLiteral("region"), {}});
    const auto at = [&](const QPointF &v) { return QStringLiteral("%1 %2, %3 %4").arg(number(v.x()), xUnit, number(v.y()), yUnit); };
    // The markers follow the outline so that they lie on top of it.
    for (const RegionPoint &p : points) {
        Paint dot;
        if (p.unresolved) {
            Paint bracket;
            bracket.stroke = QLatin1String(colours::Boundary);
            bracket.strokeWidth = CurveWidthPx;
            bracket.dash = {UnresolvedDashPx, UnresolvedDashPx};
            const QString between = QStringLiteral("unresolved: between %1 and %2").arg(at(p.bracketFrom), at(p.bracketTo));
            c.add({Line{plot.at(p.bracketFrom.x(), p.bracketFrom.y()), plot.at(p.bracketTo.x(), p.bracketTo.y()), bracket},
                   QStringLiteral("bracket"), between});
            dot.fill = QLatin1String(colours::Background);
            dot.stroke = QLatin1String(colours::Boundary);
            c.add({Circle{plot.at(p.value.x(), p.value.y()), VertexRadiusPx, dot}, QStringLiteral("vertex unresolved"),
                   between});
            continue;
        }
        dot.fill = p.open ? QLatin1String(colours::Background) : QLatin1String(colours::Curve);
        dot.stroke = QLatin1String(colours::Curve);
        c.add({Circle{plot.at(p.value.x(), p.value.y()), VertexRadiusPx, dot},
               p.open ? QStringLiteral("vertex open") : QStringLiteral("vertex"),
               at(p.value) + (p.open ? QStringLiteral(", still accepted") : QString())});
    }
}

// A twist ray's edge for a heading: "+6 dB", "beyond +8 dB", "unresolved (0 to +8 dB)".
QString twistWords(const MapVertex &v)
{
    // Only the plus has to be added: a negative number brings its own sign and 0 gets none.
    const auto signedNumber = [](double y) { return (y > 0 ? QStringLiteral("+") : QString()) + number(y); };
    const auto db = [&signedNumber](double y) { return signedNumber(y) + QStringLiteral(" dB"); };
    // Tested first, since a rejected ray has no edge to name.
    if (v.rejected)
        return QStringLiteral("none accepted");
    // With y 4 and uncertainty 4 the ends are 0 and 8, giving "unresolved (0 to +8 dB)". The first
    // number leaves out its unit.
    if (v.unresolved)
        return QStringLiteral("unresolved (%1 to %2)")
            .arg(signedNumber(v.y - v.uncertainty), db(v.y + v.uncertainty));
    return (v.open ? QStringLiteral("beyond ") : QString()) + db(v.y);
}

// The plot inside the margins: for a 420 by 420 map it runs from (60, 34) to (400, 372), close to
// a square, so one unit is nearly as long on both axes.
QRectF plotArea(double width, double height)
{
    return QRectF(QPointF(MarginLeft, MarginTop), QPointF(width - MarginRight, height - MarginBottom));
}

} // namespace

Chart frequencyMapChart(const FrequencyMap &map, const Profile &profile, double reachPct)
{
    // The axes reach at least as far as the map was asked to look, and further if a vertex lies
    // outside that. One extent serves both axes, with 0 in the middle.
    double extent = reachPct;
    for (const MapVertex &v : map.vertices)
        extent = std::max({extent, std::abs(v.x), std::abs(v.y)});
    // The pad at each end is a share of the full width, which is twice the extent, hence the 2: a
    // reach of 5 gives axes from -5.5 to 5.5.
    extent *= 1 + 2 * RangePadShare;
    const QRectF area = plotArea(MapChartSize, MapChartSize);
    const Plot plot{area, {-extent, extent, area.left(), area.right()}, {-extent, extent, area.bottom(), area.top()}};
    const QString heading = QStringLiteral("%1: low %2 to %3 %, high %4 to %5 %")
                                .arg(map.symbol)
                                .arg(number(map.low.fromPct), number(map.low.toPct), number(map.high.fromPct),
                                     number(map.high.toPct));
    Chart c{QStringLiteral("chart map frequency"), heading, QSizeF(MapChartSize, MapChartSize), {}};
    // The squares are painted from the largest to the smallest, each opaque one replacing what
    // lies beneath. With limits of 2 and 4 on axes to 5.5, the operate zone reaches 2, the zone
    // between runs from 2 to 4 and the rest is non-operate. This order must be kept, or the larger
    // squares hide the smaller.
    if (profile.offsetNonOperatePct || profile.offsetOperatePct) {
        // Without a non-operate limit the zone between fills the whole plot.
        const double nonOperate = profile.offsetNonOperatePct ? profile.offsetNonOperatePct->value : extent;
        if (profile.offsetNonOperatePct)
            zoneRect(c, plot, Zone::NonOperate, -extent, extent, -extent, extent);
        zoneRect(c, plot, Zone::Between, -nonOperate, nonOperate, -nonOperate, nonOperate);
        if (profile.offsetOperatePct) {
            const double operate = profile.offsetOperatePct->value;
            zoneRect(c, plot, Zone::Operate, -operate, operate, -operate, operate);
        }
    }
    QVector<RegionPoint> points;
    for (const MapVertex &v : map.vertices)
        points.append(regionPoint(v));
    region(c, plot, points, QStringLiteral("%"), QStringLiteral("%"));
    // The axes come last, so the frame is not covered by the zones.
    planeAxes(c, plot, heading, QStringLiteral("low-group offset (%)"), QStringLiteral("high-group offset (%)"));
    return c;
}

Chart levelTwistChart(const LevelTwistMap &map, const Profile &profile, std::optional<double> chosenLevelDbm0)
{
    // The level range comes from the rows alone, so it starts inverted and the first row sets both
    // ends. The twist range starts at 0, which keeps zero twist in view.
    double xFrom = std::numeric_limits<double>::infinity();
    double xTo = -xFrom;
    double yFrom = 0;
    double yTo = 0;
    for (const LevelTwistRow &r : map.rows) {
        xFrom = std::min(xFrom, r.levelDbm0);
        xTo = std::max(xTo, r.levelDbm0);
        // Reverse is the lower edge and forward the upper one. The uncertainty is included so that
        // an unresolved edge's bracket fits in the plot.
        yFrom = std::min(yFrom, r.reverse.y - r.reverse.uncertainty);
        yTo = std::max(yTo, r.forward.y + r.forward.uncertainty);
    }
    // The twist limits are read as a pair: a profile with the forward one must have the reverse
    // one too.
    if (profile.twistForwardDb) {
        yFrom = std::min(yFrom, profile.twistReverseDb->value);
        yTo = std::max(yTo, profile.twistForwardDb->value);
    }
    // A single level has no width and would leave the scale without a range: -20 alone becomes -21
    // to -19 before padding.
    if (!(xTo > xFrom)) {
        xFrom -= 1;
        xTo += 1;
    }
    if (!(yTo > yFrom)) {
        yFrom -= 1;
        yTo += 1;
    }
    const double xPad = (xTo - xFrom) * RangePadShare;
    const double yPad = (yTo - yFrom) * RangePadShare;
    const QRectF area = plotArea(ChartWidth, MapChartSize);
    const Plot plot{area, {xFrom - xPad, xTo + xPad, area.left(), area.right()},
                    {yFrom - yPad, yTo + yPad, area.bottom(), area.top()}};
    QString heading = QStringLiteral("twist accepted at each level");
    // The general heading stays unless the chosen level matches a row; then that row's two edges
    // are named.
    for (const LevelTwistRow &r : map.rows)
        if (chosenLevelDbm0 && std::abs(r.levelDbm0 - *chosenLevelDbm0) < ChosenLevelSlackDb)
            heading = QStringLiteral("twist accepted at %1 dBm0: %2, %3")
                          .arg(number(r.levelDbm0), twistWords(r.forward), twistWords(r.reverse));
    Chart c{QStringLiteral("chart map level-twist"), heading, QSizeF(ChartWidth, MapChartSize), {}};
    // The level limits are a pair as well: a minimum must come with a maximum. Without both level
    // and twist limits no zone is drawn.
    if (profile.twistForwardDb && profile.levelMinDbm0) {
        const double low = profile.levelMinDbm0->value;
        const double high = profile.levelMaxDbm0->value;
        const double rev = profile.twistReverseDb->value;
        const double fwd = profile.twistForwardDb->value;
        Polyline operate;
        operate.closed = true;
        operate.paint.fill = tintOverWhite(QLatin1String(colours::Operate));
        // The zone where both groups' levels lie within the limits and the twist does too. The
        // high group's level is x + y, so its limits cut the corners off as slanted edges. With
        // levels -30 to 0 and twist -8 to +4 the corners are (-30, 0), (-30, 4), (-4, 4), (0, 0),
        // (0, -8) and (-22, -8). They must stay in this order round the shape.
        for (const auto &[x, y] : QVector<std::pair<double, double>>{
                 {low, std::max(rev, 0.0)}, {low, std::min(fwd, high - low)}, {std::max(low, high - fwd), fwd},
                 {high, std::min(fwd, 0.0)}, {high, std::max(rev, low - high)}, {std::min(high, low - rev), rev}})
            operate.points.append(plot.at(x, y));
        c.add({operate, QStringLiteral("zone operate"), {}});
    }
    // Forward edges along the rows, then reverse edges back again, so the outline runs once round
    // the region. In the same direction both times, it would cross itself. Rows at -30, -20 and
    // -10 give the forward edges at -30, -20, -10 and the reverse ones at -10, -20, -30.
    QVector<RegionPoint> points;
    for (const LevelTwistRow &r : map.rows)
        points.append(regionPoint(r.forward));
    for (auto it = map.rows.crbegin(); it != map.rows.crend(); ++it)
        points.append(regionPoint(it->reverse));
    region(c, plot, points, QStringLiteral("dBm0"), QStringLiteral("dB"));
    // The line is not clipped to the axes; mapChart passes a row's own level, which lies within
    // them.
    if (chosenLevelDbm0) {
        Paint mark;
        mark.stroke = QLatin1String(colours::Frame);
        mark.dash = {UnresolvedDashPx, UnresolvedDashPx};
        const double x = plot.x(*chosenLevelDbm0);
        c.add({Line{{x, area.top()}, {x, area.bottom()}, mark}, QStringLiteral("level chosen"), {}});
    }
    planeAxes(c, plot, heading, QStringLiteral("low-group level (dBm0)"), QStringLiteral("twist, high minus low (dB)"));
    return c;
}

// The order is what mapChart relies on. For frequency maps the position is the map's index; for a
// level and twist map 0 is the whole map and n is row n - 1. A change here needs the same change
// there.
QStringList mapChartChoices(const MapResult &map)
{
    QStringList choices;
    for (const FrequencyMap &f : map.frequency)
        choices << QStringLiteral("symbol %1").arg(f.symbol);
    if (map.levelTwist) {
        choices << QStringLiteral("all levels");
        for (const LevelTwistRow &r : map.levelTwist->rows)
            choices << QStringLiteral("%1 dBm0").arg(number(r.levelDbm0));
    }
    return choices;
}

Chart mapChart(const MapResult &map, const Profile &profile, int choice)
{
    // A choice out of range is moved to the nearest map: with two maps, -1 shows the first and 5
    // the second. The list is not empty here, so the clamp's limits are in order.
    if (!map.frequency.isEmpty())
        return frequencyMapChart(map.frequency.value(std::clamp(choice, 0, int(map.frequency.size()) - 1)), profile,
                                 map.reach);
    // With neither kind of map the result is an empty chart.
    if (!map.levelTwist)
        return {};
    const QVector<LevelTwistRow> &rows = map.levelTwist->rows;
    // Choice 0, or one past the rows, chooses no level: the chart then has its general heading and
    // no level line.
    return levelTwistChart(*map.levelTwist, profile,
                           choice >= 1 && choice <= rows.size() ? std::optional<double>(rows.at(choice - 1).levelDbm0)
                                                                : std::nullopt);
}

QString boundaryText(const SweepResult &sweep)
{
    // The ends are named in the sweep's own direction, so a falling sweep reads from its higher
    // value to its lower.
    if (!sweep.boundary.found)
        return QStringLiteral("no 50 % crossing between %1 and %2 %3")
            .arg(number(sweep.from), number(sweep.to), sweepUnit(sweep.param));
    return QStringLiteral("boundary ")
           + valueText(sweep.boundary.value, sweep.boundary.uncertainty, sweepUnit(sweep.param));
}

Chart sweepChart(const SweepResult &sweep)
{
    // A sweep may run downwards, but the axis rises. From 10 to 2 gives a span of 8 and, with the
    // pad, an axis from 1.6 to 10.4. A sweep of a single value takes a span of 1 so that the scale
    // keeps a width.
    const double lowValue = std::min(sweep.from, sweep.to);
    const double highValue = std::max(sweep.from, sweep.to);
    const double span = highValue > lowValue ? highValue - lowValue : 1.0;
    const double xFrom = lowValue - span * RangePadShare;
    const double xTo = highValue + span * RangePadShare;
    const QRectF area(QPointF(MarginLeft, MarginTop), QPointF(ChartWidth - MarginRight, ChartHeight - MarginBottom));
    // The y scale is in per cent and starts at the area's bottom, because pixel y grows downwards.
    const Plot plot{area, {xFrom, xTo, area.left(), area.right()}, {0, 100, area.bottom(), area.top()}};

    const QString heading =
        QStringLiteral("%1 sweep: %2").arg(sweepParamName(sweep.param), boundaryText(sweep));
    Chart c{QStringLiteral("chart sweep"), heading, QSizeF(ChartWidth, ChartHeight), {}};

    // The limit bands go first, so that the grid, curve and points lie over them.
    for (const LimitBand &band : sweep.limits)
        plot.band(c, band.from, band.to, zoneColour(band.zone), BandOpacity,
                  QStringLiteral("band ") + zoneName(band.zone), zoneName(band.zone));

    QVector<double> rates;
    for (int rate = 0; rate <= 100; rate += RateTickStep)
        rates.append(rate);
    // The second function picks out the 50 % line, the crossing that the boundary is named for.
    plot.yGrid(c, rates, [](double rate) { return number(rate) + QStringLiteral(" %"); },
               [](double rate) { return rate == 50; });
    plot.xTicks(c, niceTicks(xFrom, xTo, XTickCount), [](double v) { return number(v); }, area.bottom());
    plot.frame(c);

    if (sweep.boundary.found) {
        // The shade is cut at the axis ends, as a wide uncertainty may reach past them.
        const double from = std::max(xFrom, sweep.boundary.value - sweep.boundary.uncertainty);
        const double to = std::min(xTo, sweep.boundary.value + sweep.boundary.uncertainty);
        Paint shade;
        shade.fill = QLatin1String(colours::Boundary);
        shade.fillOpacity = UncertaintyOpacity;
        // At least 1 px wide, so a very small uncertainty does not vanish.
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
    // rate() is a share and the axis is in per cent, hence the 100. Points are joined in the order
    // they are stored.
    for (const SweepPoint &p : sweep.points)
        curve.points.append(plot.at(p.value, 100 * p.rate()));
    // One point makes no line; its dot below still shows it.
    if (curve.points.size() > 1)
        c.add({curve, QStringLiteral("rate"), {}});
    // A second loop, so that the dots lie over the curve.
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
    // A log axis has no 0: a rate of 0 gets a row of its own below the floor's decade.
    const double zeroY = area.bottom() - ZeroRowPx / 2;
    // The y scale holds exponents: log10 of the floor, about -3, sits 24 px above the area's
    // bottom and 0, a rate of 100 %, at the top. The three decades share the 214 px between.
    const Plot plot{area,
                    {xFrom, xTo, area.left(), area.right()},
                    {std::log10(ErrorRateFloor), 0, area.bottom() - ZeroRowPx, area.top()}};
    // Rates under the floor are drawn on the floor's line, which also keeps 0 out of log10. A rate
    // of 0.01 lands at -2, one of 0.0002 at the floor.
    const auto yOf = [&](double rate) { return plot.y(std::log10(std::max(rate, ErrorRateFloor))); };
    // No error seen: the rate and its interval's low end are 0 (the interval's may be a rounding above it).
    const auto noErrors = [](const SweepPoint &p) { return p.trials - p.successes <= 0; };

    const QString heading = QStringLiteral("%1 sweep: digit error rate, 95 % Wilson interval").arg(sweepParamName(sweep.param));
    Chart c{QStringLiteral("chart error-rate"), heading, QSizeF(ChartWidth, ChartHeight), {}};
    QVector<double> decades;
    for (int d = 0; d <= ErrorRateDecades; ++d)
        decades.append(std::log10(ErrorRateFloor) + d);
    // Turns an exponent back into per cent: -3, -2, -1 and 0 are labelled 0.1, 1, 10 and 100 %.
    plot.yGrid(c, decades, [](double exponent) { return number(100 * std::pow(10.0, exponent), 1) + QStringLiteral(" %"); },
               [](double) { return false; });
    // The zero row's line is dashed: the axis is broken between it and the floor.
    const Plot zeroRow{area, plot.x, {0, 1, zeroY, zeroY - 1}};
    // This scale is used for the value 0 alone, which it maps to zeroY; its second end, one pixel
    // higher, just gives it a length.
    zeroRow.yGrid(c, {0}, [](double) { return QStringLiteral("0 %"); }, [](double) { return true; });
    plot.xTicks(c, niceTicks(xFrom, xTo, XTickCount), [](double v) { return number(v); }, area.bottom());
    plot.frame(c);

    // The curve joins measured rates only; a point of no errors breaks it.
    QVector<Polyline> curves(1);
    for (const SweepPoint &p : sweep.points) {
        // The interval is taken over errors, not successes. Even without an error its upper end is
        // above 0: 0 of 100 gives about 3.7 %, so the bar rises from the zero row to there.
        const RateInterval r = wilsonInterval(p.trials - p.successes, p.trials);
        Paint bar;
        bar.stroke = QLatin1String(colours::Boundary);
        bar.strokeWidth = IntervalWidthPx;
        c.add({Line{{plot.x(p.value), noErrors(p) ? zeroY : yOf(r.low)}, {plot.x(p.value), yOf(r.high)}, bar},
               QStringLiteral("interval"), {}});
        // Points of 0, 2, 1, 0 and 3 errors give one curve through 2 and 1 and another holding 3.
        // A new curve is started only after one with points, so repeated zeros add no empty
        // curves. The vector starts with one curve, which makes last() valid.
        if (!noErrors(p))
            curves.last().points.append({plot.x(p.value), yOf(r.rate)});
        else if (!curves.last().points.isEmpty())
            curves.append(Polyline{});
    }
    for (Polyline &curve : curves) {
        curve.paint.stroke = QLatin1String(colours::Curve);
        curve.paint.strokeWidth = CurveWidthPx;
        // A measured rate between two points of no errors has nothing to join and is shown by its
        // dot alone.
        if (curve.points.size() > 1)
            c.add({curve, QStringLiteral("error-rate"), {}});
    }
    // Dots are added after all bars and curves so that they cover them; a hollow one on the zero
    // row stands for no errors.
    for (const SweepPoint &p : sweep.points) {
        const RateInterval r = wilsonInterval(p.trials - p.successes, p.trials);
        const bool none = noErrors(p);
        Paint dot;
        dot.fill = QLatin1String(none ? colours::Background : colours::Curve);
        dot.stroke = QLatin1String(colours::Curve);
        dot.strokeWidth = CurveWidthPx;
        c.add({Circle{{plot.x(p.value), none ? zeroY : yOf(r.rate)}, PointRadiusPx, dot},
               none ? QStringLiteral("rate-point zero") : QStringLiteral("rate-point"),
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

// Shows how the rate settles as a run goes on: each point counts all digits up to and including
// that play, not the play alone. Unlike the sweep's chart, the depth of its logarithmic axis
// follows the results and the limit.
Chart errorRunChart(const ErrorRun &run)
{
    // After each play: the digits so far and their errors.
    struct Tally
    {
        int digits = 0;
        int errors = 0;
    };
    QVector<Tally> tallies;
    Tally sum;
    // Running sums: plays of 16 digits with 0 errors and 16 with 1 give the points (16, 0) and
    // (32, 1).
    for (const DigitErrors &part : run.parts) {
        sum.digits += part.played;
        sum.errors += part.errors();
        tallies.append(sum);
    }
    // A share, as the rates are. Without a limit it is 1, the top of the axis, and so does not
    // lower the floor below.
    const double maxRate = run.maxRatePct ? *run.maxRatePct / PerCent : 1;
    double lowest = std::min(ErrorRateFloor, maxRate);
    for (const Tally &t : tallies) {
        const RateInterval r = wilsonInterval(t.errors, t.digits);
        // With errors the bar's lowest point is the interval's low end. Without them that end sits
        // on the zero row, so the high end is the lowest one the logarithmic axis has to show.
        lowest = std::min(lowest, t.errors > 0 ? r.low : r.high);
    }
    // Rounded down to a whole decade so that the grid starts on the floor: 0.0004 has a log10 of
    // about -3.4, giving -4, four decades and an axis from 0.01 % up. MinErrorRatePct limits how
    // deep the axis can go.
    const double floorExponent = std::floor(std::log10(std::max(lowest, MinErrorRatePct / PerCent)));
    const int decades = int(-floorExponent);
    // A run without digits still gets an axis with some width. Otherwise the pad is added at the
    // right end alone: 1000 digits give 0 to 1050.
    const double xTo = std::max(1, sum.digits) * (1 + RangePadShare);
    const QRectF area(QPointF(MarginLeft, MarginTop), QPointF(ChartWidth - MarginRight, ChartHeight - MarginBottom));
    const double zeroY = area.bottom() - ZeroRowPx / 2;
    const Plot plot{area, {0, xTo, area.left(), area.right()}, {floorExponent, 0, area.bottom() - ZeroRowPx, area.top()}};
    const double floorRate = std::pow(10.0, floorExponent);
    // Still needed although the floor follows the data, because MinErrorRatePct may have put it
    // above the lowest rate.
    const auto yOf = [&](double rate) { return plot.y(std::log10(std::max(rate, floorRate))); };

    const QString heading = QStringLiteral("digit error rate over the digits played, 95 % Wilson interval");
    Chart c{QStringLiteral("chart error-run"), heading, QSizeF(ChartWidth, ChartHeight), {}};
    QVector<double> grid;
    for (int d = 0; d <= decades; ++d)
        grid.append(floorExponent + d);
    // More digits than in the sweep's chart, since the floor may lie lower and a label such as
    // 0.01 % must not round to 0.
    plot.yGrid(c, grid, [](double exponent) { return number(100 * std::pow(10.0, exponent), 6) + QStringLiteral(" %"); },
               [](double) { return false; });
    const Plot zeroRow{area, plot.x, {0, 1, zeroY, zeroY - 1}};
    zeroRow.yGrid(c, {0}, [](double) { return QStringLiteral("0 %"); }, [](double) { return true; });
    plot.xTicks(c, niceTicks(0, xTo, XTickCount), [](double v) { return number(v); }, area.bottom());
    plot.frame(c);
    // Added before the bars and dots, so the limit's line does not hide a result that lies on it.
    if (run.maxRatePct) {
        Paint limit;
        limit.stroke = QLatin1String(colours::NonOperate);
        limit.strokeWidth = CurveWidthPx;
        limit.dash = {UnresolvedDashPx, UnresolvedDashPx};
        const double y = yOf(maxRate);
        c.add({Line{{area.left(), y}, {area.right(), y}, limit}, QStringLiteral("limit"),
               QStringLiteral("highest rate that passes: %1 %").arg(number(*run.maxRatePct, 6))});
        // The words end 4 px inside the frame's right edge and stand just above the line.
        Text words = label({area.right() - 4, y - 4},
                           QStringLiteral("highest %1 %").arg(number(*run.maxRatePct, 6)), LabelSizePx, Anchor::End);
        words.colour = QLatin1String(colours::NonOperate);
        c.add({words, {}, {}});
    }
    // As the sweep's: the curve joins measured rates only, a run of no errors breaks it.
    QVector<Polyline> curves(1);
    // Held back until the curves are added, so the dots lie over them without a second pass
    // through the tallies.
    QVector<Item> dots;
    for (const Tally &t : tallies) {
        const RateInterval r = wilsonInterval(t.errors, t.digits);
        const bool none = t.errors == 0;
        // A tally without errors goes to the zero row, as a logarithmic axis has no place for it.
        const QPointF at(plot.x(t.digits), none ? zeroY : yOf(r.rate));
        Paint bar;
        bar.stroke = QLatin1String(colours::Boundary);
        bar.strokeWidth = IntervalWidthPx;
        c.add({Line{{at.x(), none ? zeroY : yOf(r.low)}, {at.x(), yOf(r.high)}, bar}, QStringLiteral("interval"), {}});
        if (!none)
            curves.last().points.append(at);
        else if (!curves.last().points.isEmpty())
            curves.append(Polyline{});
        Paint dot;
        dot.fill = QLatin1String(none ? colours::Background : colours::Curve);
        dot.stroke = QLatin1String(colours::Curve);
        dot.strokeWidth = CurveWidthPx;
        dots.append({Circle{at, PointRadiusPx, dot}, none ? QStringLiteral("rate-point zero") : QStringLiteral("rate-point"),
                     QStringLiteral("after %1 digits: %2").arg(t.digits).arg(rateText(r, t.digits))});
    }
    for (Polyline &curve : curves) {
        curve.paint.stroke = QLatin1String(colours::Curve);
        curve.paint.strokeWidth = CurveWidthPx;
        if (curve.points.size() > 1)
            c.add({curve, QStringLiteral("error-rate"), {}});
    }
    for (const Item &dot : dots)
        c.add(dot);
    Text title = label({area.left(), 18}, heading, TitleSizePx);
    title.bold = true;
    c.add({title, {}, {}});
    c.add({label({area.center().x(), ChartHeight - 10.0}, QStringLiteral("digits played"), LabelSizePx, Anchor::Middle),
           {}, {}});
    Text yLabel = label({14, area.center().y()}, QStringLiteral("error rate"), LabelSizePx, Anchor::Middle);
    yLabel.rotationDeg = -90;
    c.add({yLabel, {}, {}});
    return c;
}

Chart timingChart(const TimingTrace &trace)
{
    // Starts inverted, so the first interval sets both ends. Both lanes count, since the pin may
    // go high before the first tone or stay high after the last.
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const QVector<Interval> *lane : {&trace.played, &trace.pinHigh})
        for (const Interval &i : *lane) {
            first = std::min(first, i.fromMs);
            last = std::max(last, i.toMs);
        }
    // Without an interval the ends are still infinite; 0 to 1 keeps the scale and its ticks
    // finite.
    if (!(last > first)) {
        first = 0;
        last = 1;
    }
    // The first played tone starts at 0 ms, and a pin that was high earlier gets negative times.
    // Without played tones the earliest time is used.
    const double origin = trace.played.isEmpty() ? first : trace.played.first().fromMs;
    const double span = last - first;
    // With a tone from 1000 to 1050 and the pin high from 1020 to 1070, the span is 70 and the
    // axis runs from -3.5 to 73.5 ms.
    const Scale x{first - span * RangePadShare - origin, last + span * RangePadShare - origin,
                  double(TimingLabelWidth), double(TimingWidth - MarginRight)};
    // Two lanes with one gap between them: 34 + 56 + 14 + 48 = 152 px. The lanes take 34 to 62 and
    // 76 to 104, and the axis lies 6 px under the second, at 110.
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
            // The bar starts 4 px under the lane's top and ends on its base line. Its width is at
            // least 1 px, so that a very short interval can still be seen.
            c.add({Rect{QRectF(left, laneTop + 4, std::max(1.0, x(i.toMs - origin) - left), TimingLaneHeight - 4),
                        bar},
                   QLatin1String(lane.cls),
                   QStringLiteral("%1 to %2 ms").arg(number(i.fromMs - origin, 1), number(i.toMs - origin, 1))});
        }
        laneTop += TimingLaneHeight + TimingLaneGap;
    }
    // Made for the time ticks alone, so its y scale is left at its defaults. It shares x with the
    // bars, which keeps them in line with the axis.
    const Plot plot{QRectF(QPointF(TimingLabelWidth, MarginTop), QPointF(TimingWidth - MarginRight, axisY)), x, {}};
    plot.xTicks(c, niceTicks(x.from, x.to, TimingTickCount), [](double v) { return number(v, 0); }, axisY);
    c.add({label({(TimingLabelWidth + TimingWidth - MarginRight) / 2.0, height - 6.0},
                 QStringLiteral("ms from the first tone"), LabelSizePx, Anchor::Middle),
           {}, {}});
    return c;
}

Chart delayHistogramChart(const QString &title, const QVector<double> &values, double resolutionMs)
{
    const DelayStats stats = delayStats(values);
    const DelayBins bins = delayBins(values, resolutionMs);
    // The bins must hold at least one entry, even without values, as the largest count is read
    // directly. The minimum of 1 keeps the y scale from running from 0 to 0.
    const int most = std::max(1, *std::max_element(bins.counts.cbegin(), bins.counts.cend()));
    const QString heading = stats.count == 0
        ? QStringLiteral("%1: none measured").arg(title)
        : QStringLiteral("%1: %2 tones, median %3 ms, p95 %4 ms, resolution ±%5 ms")
              .arg(title)
              .arg(stats.count)
              .arg(figureText(stats.median, resolutionMs, {}), figureText(stats.p95, resolutionMs, {}),
                   resolutionNumber(resolutionMs));
    Chart c{QStringLiteral("chart histogram"), heading, QSizeF(ChartWidth, ChartHeight), {}};
    // No pad here: the first bin starts at the left of the plot and the last ends at its right.
    const Plot plot{QRectF(QPointF(MarginLeft, MarginTop), QPointF(ChartWidth - MarginRight, ChartHeight - MarginBottom)),
                    Scale{bins.lowMs, bins.highMs(), double(MarginLeft), double(ChartWidth - MarginRight)},
                    Scale{0, double(most), double(ChartHeight - MarginBottom), double(MarginTop)}};
    Text head = label({double(MarginLeft), 18}, heading, TitleSizePx);
    head.bold = true;
    c.add({head, {}, {}});
    // Drawn before the bars so that it stays behind them. A median of 20 ms with a resolution of
    // 3.9 ms is shaded from 16.1 to 23.9 ms.
    if (stats.count > 0)
        plot.band(c, stats.median - resolutionMs, stats.median + resolutionMs, QLatin1String(colours::Between),
                  BandOpacity, QStringLiteral("resolution"), {});
    for (int b = 0; b < bins.counts.size(); ++b) {
        // An empty bin gets no bar, not even one without height.
        if (bins.counts.at(b) == 0)
            continue;
        // With a low end of 10 ms and bins of 4 ms, bin 2 covers 18 to 22 ms.
        const double from = bins.lowMs + b * bins.widthMs;
        const QPointF top = plot.at(from, bins.counts.at(b));
        Paint bar;
        bar.fill = QLatin1String(colours::Curve);
        // The right edge stops 1 px short to leave a gap before the next bar, but a narrow bin
        // still gets a bar of 1 px.
        c.add({Rect{QRectF(top, QPointF(std::max(top.x() + 1, plot.x(from + bins.widthMs) - 1), plot.y(0))), bar},
               QStringLiteral("bin"),
               QStringLiteral("%1 to %2 ms: %3").arg(number(from), number(from + bins.widthMs)).arg(bins.counts.at(b))});
    }
    // Without values there is no median to mark.
    if (stats.count > 0) {
        Paint median;
        median.stroke = QLatin1String(colours::Boundary);
        median.strokeWidth = CurveWidthPx;
        median.dash = {4, 3};
        c.add({Line{plot.at(stats.median, 0), plot.at(stats.median, most), median}, QStringLiteral("median"),
               QStringLiteral("median %1 ms").arg(figureText(stats.median, resolutionMs, {}))});
        // The band's name over the plot, where no bar reaches, beside the median's line on the side
        // with more room, never across it.
        const double lineX = plot.x(stats.median);
        // The plot runs from 60 to 620 px, so its middle is 340: a median at 200 has its name on
        // the right, one at 500 on the left, ending at the line.
        const bool right = lineX < (MarginLeft + ChartWidth - MarginRight) / 2.0;
        Text name = label({lineX + (right ? BesideLinePx : -BesideLinePx), MarginTop - BesideLinePx},
                          QStringLiteral("the median ± the resolution"), LabelSizePx,
                          right ? Anchor::Start : Anchor::End);
        name.colour = QLatin1String(colours::Between);
        c.add({name, QStringLiteral("resolution label"), {}});
    }
    // Added after the bars, so the grid's lines run over them and counts can be read off.
    plot.yGrid(c, niceTicks(0, most, 4), [](double v) { return number(v, 0); }, [](double) { return false; });
    plot.xTicks(c, niceTicks(bins.lowMs, bins.highMs(), XTickCount), [](double v) { return number(v); },
                ChartHeight - MarginBottom + 6.0);
    c.add({label({ChartWidth / 2.0, ChartHeight - 6.0}, QStringLiteral("ms"), LabelSizePx, Anchor::Middle), {}, {}});
    return c;
}

} // namespace receiver
