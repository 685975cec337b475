// The charts are plain SVG written here: the page must stand alone (no script, no font from
// outside), and Qt Charts would bring widgets into a program that runs without a display.
#include "receiver/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

constexpr int ChartWidth = 640;
constexpr int ChartHeight = 320;
constexpr int MarginLeft = 60;
constexpr int MarginRight = 20;
constexpr int MarginTop = 34;
constexpr int MarginBottom = 48;
constexpr double RangePadShare = 0.05;
constexpr int XTickCount = 8;
constexpr int RateTickStep = 25;
constexpr int TimingWidth = 720;
constexpr int TimingLaneHeight = 28;
constexpr int TimingLaneGap = 14;
constexpr int TimingLabelWidth = 70;
constexpr int TimingTickCount = 10;
constexpr int MapChartSize = 420;


QString num(double v, int decimals = 2)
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

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// Maps [from, to] onto [pixelFrom, pixelTo].
struct Scale
{
    double from;
    double to;
    double pixelFrom;
    double pixelTo;
    double operator()(double v) const
    {
        return pixelFrom + (v - from) / (to - from) * (pixelTo - pixelFrom);
    }
};

QString boundaryText(const SweepResult &sweep)
{
    if (!sweep.boundary.found)
        return QStringLiteral("no 50 % crossing between %1 and %2 %3")
            .arg(num(sweep.from), num(sweep.to), sweepUnit(sweep.param));
    return QStringLiteral("boundary %1 ± %2 %3")
        .arg(num(sweep.boundary.value), num(sweep.boundary.uncertainty), sweepUnit(sweep.param));
}

QString verdictText(bool passed)
{
    return passed ? QStringLiteral("pass") : QStringLiteral("FAIL");
}

QString sweepVerdict(const SweepResult &sweep)
{
    return sweep.limits.isEmpty() ? QStringLiteral("not judged (the profile states no limit)") : verdictText(sweep.passed);
}

int failures(const RunReport &report)
{
    const auto failedVectors = std::count_if(report.vectors.cbegin(), report.vectors.cend(),
                                             [](const VectorResult &v) { return !v.passed; });
    const auto failedSweeps = std::count_if(report.sweeps.cbegin(), report.sweeps.cend(),
                                            [](const SweepResult &s) { return !s.passed; });
    const int failedMaps = report.map && !report.map->passed() ? 1 : 0;
    return int(failedVectors + failedSweeps) + failedMaps;
}

QString bandText(const AcceptedBand &band)
{
    return QStringLiteral("%1 Hz: %2 to %3 %, width %4 %, centre %5 %%6")
        .arg(num(band.nominalHz, 0), num(band.fromPct), num(band.toPct), num(band.widthPct()), num(band.centrePct()),
             band.open ? QStringLiteral(" (beyond the reach)") : QString());
}

QString mapVerdict(bool judged, bool passed)
{
    return judged ? verdictText(passed) : QStringLiteral("not judged (the profile states no limit)");
}

QString twistLimitText(const MapVertex &v)
{
    if (v.rejected)
        return QStringLiteral("none accepted");
    return (v.open ? QStringLiteral("beyond ") : QString()) + (v.y > 0 ? QStringLiteral("+") : QString()) + num(v.y)
           + QStringLiteral(" dB");
}

QJsonObject vertexJson(const MapVertex &v, const char *xName, const char *yName)
{
    return {{QStringLiteral("angleDeg"), v.angleDeg},
            {QLatin1String(xName), v.x},
            {QLatin1String(yName), v.y},
            {QStringLiteral("radius"), v.radius},
            {QStringLiteral("uncertainty"), v.uncertainty},
            {QStringLiteral("open"), v.open},
            {QStringLiteral("originRejected"), v.rejected},
            {QStringLiteral("plays"), v.plays}};
}

QJsonObject bandJson(const AcceptedBand &b)
{
    return {{QStringLiteral("nominalHz"), b.nominalHz}, {QStringLiteral("fromPct"), b.fromPct},
            {QStringLiteral("toPct"), b.toPct},         {QStringLiteral("widthPct"), b.widthPct()},
            {QStringLiteral("centrePct"), b.centrePct()}, {QStringLiteral("open"), b.open}};
}

QJsonObject mapJson(const MapResult &m)
{
    QJsonObject o{{QStringLiteral("kind"), mapKindName(m.kind)},
                  {QStringLiteral("resolution"), m.resolution},
                  {QStringLiteral("reach"), m.reach},
                  {QStringLiteral("trials"), m.trials},
                  {QStringLiteral("rounds"), m.rounds},
                  {QStringLiteral("plays"), m.plays},
                  {QStringLiteral("seconds"), m.seconds},
                  {QStringLiteral("judged"), m.judged()},
                  {QStringLiteral("passed"), m.passed()}};
    QJsonArray symbols;
    for (const FrequencyMap &f : m.frequency) {
        QJsonArray polygon;
        for (const MapVertex &v : f.vertices)
            polygon.append(vertexJson(v, "lowPct", "highPct"));
        symbols.append(QJsonObject{{QStringLiteral("symbol"), QString(f.symbol)},
                                   {QStringLiteral("polygon"), polygon},
                                   {QStringLiteral("lowBand"), bandJson(f.low)},
                                   {QStringLiteral("highBand"), bandJson(f.high)},
                                   {QStringLiteral("judged"), f.judged},
                                   {QStringLiteral("passed"), f.passed}});
    }
    if (m.kind == MapKind::Frequency)
        o.insert(QStringLiteral("symbols"), symbols);
    if (m.levelTwist) {
        QJsonArray rows;
        for (const LevelTwistRow &r : m.levelTwist->rows)
            rows.append(QJsonObject{{QStringLiteral("levelDbm0"), r.levelDbm0},
                                    {QStringLiteral("forward"), vertexJson(r.forward, "levelDbm0", "twistDb")},
                                    {QStringLiteral("reverse"), vertexJson(r.reverse, "levelDbm0", "twistDb")}});
        o.insert(QStringLiteral("levels"), rows);
        QJsonArray polygon;
        for (const LevelTwistRow &r : m.levelTwist->rows)
            polygon.append(QJsonArray{r.levelDbm0, r.forward.y});
        for (auto it = m.levelTwist->rows.crbegin(); it != m.levelTwist->rows.crend(); ++it)
            polygon.append(QJsonArray{it->levelDbm0, it->reverse.y});
        o.insert(QStringLiteral("polygon"), polygon);
    }
    return o;
}

QJsonObject profileObject(const Profile &p)
{
    return QJsonDocument::fromJson(profileJson(p)).object();
}

// The frame of a chart over two value axes, with ticks and labels.
struct PlaneFrame
{
    Scale x;
    Scale y;
    QString svg;
};

PlaneFrame planeFrame(int width, int height, double xFrom, double xTo, double yFrom, double yTo)
{
    const double left = MarginLeft;
    const double right = width - MarginRight;
    const double top = MarginTop;
    const double bottom = height - MarginBottom;
    PlaneFrame f{{xFrom, xTo, left, right}, {yFrom, yTo, bottom, top}, {}};
    f.svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart map\" "
                            "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
                 .arg(width).arg(height);
    f.svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
                 .arg(width).arg(height);
    return f;
}

void planeAxes(PlaneFrame &f, const QString &title, const QString &xLabel, const QString &yLabel, int height)
{
    const double left = f.x.pixelFrom;
    const double right = f.x.pixelTo;
    const double top = f.y.pixelTo;
    const double bottom = f.y.pixelFrom;
    for (const double tick : niceTicks(f.x.from, f.x.to, XTickCount)) {
        f.svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#888888\"/>\n")
                     .arg(num(f.x(tick)), num(bottom), num(bottom + 5));
        f.svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"middle\">%3</text>\n")
                     .arg(num(f.x(tick)), num(bottom + 18), num(tick));
    }
    for (const double tick : niceTicks(f.y.from, f.y.to, XTickCount)) {
        f.svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#888888\"/>\n")
                     .arg(num(left - 5), num(f.y(tick)), num(left));
        f.svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"end\">%3</text>\n")
                     .arg(num(left - 7), num(f.y(tick) + 4), num(tick));
    }
    f.svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" "
                            "stroke=\"#444444\"/>\n")
                 .arg(num(left), num(top), num(right - left), num(bottom - top));
    f.svg += QStringLiteral("<text x=\"%1\" y=\"18\" font-size=\"13\" font-weight=\"bold\">%2</text>\n")
                 .arg(num(left), esc(title));
    f.svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" text-anchor=\"middle\">%3</text>\n")
                 .arg(num((left + right) / 2), num(height - 10), esc(xLabel));
    f.svg += QStringLiteral("<text x=\"14\" y=\"%1\" font-size=\"12\" text-anchor=\"middle\" "
                            "transform=\"rotate(-90 14 %1)\">%2</text>\n")
                 .arg(num((top + bottom) / 2), esc(yLabel));
    f.svg += QStringLiteral("</svg>\n");
}

void zoneRect(PlaneFrame &f, Zone zone, double x0, double x1, double y0, double y1)
{
    x0 = std::max(x0, f.x.from);
    x1 = std::min(x1, f.x.to);
    y0 = std::max(y0, f.y.from);
    y1 = std::min(y1, f.y.to);
    if (!(x1 > x0) || !(y1 > y0))
        return;
    // Drawn opaque, as a zone's tint over white, so that a zone drawn over another replaces it.
    const QString tint = zoneColour(zone);
    QString shown = QStringLiteral("#");
    for (int channel = 0; channel < 3; ++channel) {
        const int c = tint.mid(1 + 2 * channel, 2).toInt(nullptr, 16);
        shown += QStringLiteral("%1").arg(int(std::lround(255 - (255 - c) * BandOpacity)), 2, 16, QLatin1Char('0'));
    }
    f.svg += QStringLiteral("<rect class=\"zone %1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" "
                            "fill=\"%6\"/>\n")
                 .arg(zoneName(zone), num(f.x(x0)), num(f.y(y1)), num(f.x(x1) - f.x(x0)), num(f.y(y0) - f.y(y1)),
                      shown);
}

void regionPath(PlaneFrame &f, const QVector<std::pair<double, double>> &points, const QVector<bool> &open)
{
    QStringList path;
    for (const auto &[px, py] : points)
        path << num(f.x(px)) + QLatin1Char(',') + num(f.y(py));
    f.svg += QStringLiteral("<polygon class=\"region\" points=\"%1\" fill=\"%2\" fill-opacity=\"0.18\" "
                            "stroke=\"%2\" stroke-width=\"2\"/>\n")
                 .arg(path.join(QLatin1Char(' ')), QLatin1String(CurveColour));
    for (int i = 0; i < points.size(); ++i)
        f.svg += QStringLiteral("<circle class=\"vertex%1\" cx=\"%2\" cy=\"%3\" r=\"3.5\" fill=\"%4\" "
                                "stroke=\"%5\"><title>%6, %7</title></circle>\n")
                     .arg(open.value(i) ? QStringLiteral(" open") : QString(), num(f.x(points.at(i).first)),
                          num(f.y(points.at(i).second)),
                          open.value(i) ? QStringLiteral("#ffffff") : QLatin1String(CurveColour),
                          QLatin1String(CurveColour), num(points.at(i).first), num(points.at(i).second));
}

QJsonArray intervalsJson(const QVector<Interval> &intervals)
{
    QJsonArray array;
    for (const Interval &i : intervals)
        array.append(QJsonArray{i.fromMs, i.toMs});
    return array;
}

} // namespace

bool reportPassed(const RunReport &report)
{
    return failures(report) == 0;
}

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

QString sweepChartSvg(const SweepResult &sweep)
{
    const double lowValue = std::min(sweep.from, sweep.to);
    const double highValue = std::max(sweep.from, sweep.to);
    const double span = highValue > lowValue ? highValue - lowValue : 1.0;
    const double xFrom = lowValue - span * RangePadShare;
    const double xTo = highValue + span * RangePadShare;
    const double plotLeft = MarginLeft;
    const double plotRight = ChartWidth - MarginRight;
    const double plotTop = MarginTop;
    const double plotBottom = ChartHeight - MarginBottom;
    const Scale x{xFrom, xTo, plotLeft, plotRight};
    const Scale y{0, 100, plotBottom, plotTop};

    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart sweep\" "
                          "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
               .arg(ChartWidth).arg(ChartHeight);
    svg += QStringLiteral("<title>%1 sweep: %2</title>\n")
               .arg(esc(sweepParamName(sweep.param)), esc(boundaryText(sweep)));
    svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
               .arg(ChartWidth).arg(ChartHeight);

    for (const LimitBand &band : sweep.limits) {
        const double from = std::max(band.from, xFrom);
        const double to = std::min(band.to, xTo);
        if (!(to > from))
            continue;
        const QString colour = zoneColour(band.zone);
        svg += QStringLiteral("<rect class=\"band %1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" "
                              "fill=\"%6\" fill-opacity=\"%7\"/>\n")
                   .arg(zoneName(band.zone), num(x(from)), num(plotTop), num(x(to) - x(from)),
                        num(plotBottom - plotTop), colour, num(BandOpacity));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" fill=\"%3\" "
                              "text-anchor=\"middle\">%4</text>\n")
                   .arg(num((x(from) + x(to)) / 2), num(plotTop + 13), colour, zoneName(band.zone));
    }

    for (int rate = 0; rate <= 100; rate += RateTickStep) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#bbbbbb\" "
                              "stroke-width=\"1\"%4/>\n")
                   .arg(num(plotLeft), num(y(rate)), num(plotRight),
                        rate == 50 ? QStringLiteral(" stroke-dasharray=\"4 3\"") : QString());
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"end\">%3 %</text>\n")
                   .arg(num(plotLeft - 6), num(y(rate) + 4)).arg(rate);
    }
    for (const double tick : niceTicks(xFrom, xTo, XTickCount)) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#888888\"/>\n")
                   .arg(num(x(tick)), num(plotBottom), num(plotBottom + 5));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"middle\">%3</text>\n")
                   .arg(num(x(tick)), num(plotBottom + 18), num(tick));
    }
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" "
                          "stroke=\"#444444\"/>\n")
               .arg(num(plotLeft), num(plotTop), num(plotRight - plotLeft), num(plotBottom - plotTop));

    if (sweep.boundary.found) {
        const double from = std::max(xFrom, sweep.boundary.value - sweep.boundary.uncertainty);
        const double to = std::min(xTo, sweep.boundary.value + sweep.boundary.uncertainty);
        svg += QStringLiteral("<rect class=\"uncertainty\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"%5\" fill-opacity=\"0.25\"/>\n")
                   .arg(num(x(from)), num(plotTop), num(std::max(1.0, x(to) - x(from))),
                        num(plotBottom - plotTop), QLatin1String(BoundaryColour));
        svg += QStringLiteral("<line class=\"boundary\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" "
                              "stroke=\"%4\" stroke-width=\"2\"/>\n")
                   .arg(num(x(sweep.boundary.value)), num(plotTop), num(plotBottom), QLatin1String(BoundaryColour));
    }

    QStringList path;
    for (const SweepPoint &p : sweep.points)
        path << num(x(p.value)) + QLatin1Char(',') + num(y(100 * p.rate()));
    if (path.size() > 1)
        svg += QStringLiteral("<polyline class=\"rate\" points=\"%1\" fill=\"none\" stroke=\"%2\" "
                              "stroke-width=\"2\"/>\n")
                   .arg(path.join(QLatin1Char(' ')), QLatin1String(CurveColour));
    for (const SweepPoint &p : sweep.points)
        svg += QStringLiteral("<circle class=\"point\" cx=\"%1\" cy=\"%2\" r=\"4\" fill=\"%3\">"
                              "<title>%4 %5: %6 of %7</title></circle>\n")
                   .arg(num(x(p.value)), num(y(100 * p.rate())), QLatin1String(CurveColour), num(p.value),
                        esc(sweepUnit(sweep.param)))
                   .arg(p.successes)
                   .arg(p.trials);

    svg += QStringLiteral("<text x=\"%1\" y=\"18\" font-size=\"13\" font-weight=\"bold\">%2 sweep: %3</text>\n")
               .arg(num(plotLeft), esc(sweepParamName(sweep.param)), esc(boundaryText(sweep)));
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" text-anchor=\"middle\">%3 (%4)</text>\n")
               .arg(num((plotLeft + plotRight) / 2), num(ChartHeight - 10),
                    esc(sweepParamName(sweep.param)), esc(sweepUnit(sweep.param)));
    svg += QStringLiteral("<text x=\"14\" y=\"%1\" font-size=\"12\" text-anchor=\"middle\" "
                          "transform=\"rotate(-90 14 %1)\">%2</text>\n")
               .arg(num((plotTop + plotBottom) / 2), esc(successText(sweep.param)));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

QString zoneColour(Zone zone)
{
    switch (zone) {
    case Zone::Operate:
        return QLatin1String(OperateColour);
    case Zone::Between:
        return QLatin1String(BetweenColour);
    case Zone::NonOperate:
        return QLatin1String(NonOperateColour);
    }
    return {};
}

QString frequencyMapSvg(const FrequencyMap &map, const Profile &profile, double reachPct)
{
    double extent = reachPct;
    for (const MapVertex &v : map.vertices)
        extent = std::max({extent, std::abs(v.x), std::abs(v.y)});
    extent *= 1 + 2 * RangePadShare;
    PlaneFrame f = planeFrame(MapChartSize, MapChartSize, -extent, extent, -extent, extent);
    if (profile.offsetNonOperatePct || profile.offsetOperatePct) {
        const double nonOperate = profile.offsetNonOperatePct ? profile.offsetNonOperatePct->value : extent;
        if (profile.offsetNonOperatePct)
            zoneRect(f, Zone::NonOperate, -extent, extent, -extent, extent);
        zoneRect(f, Zone::Between, -nonOperate, nonOperate, -nonOperate, nonOperate);
        if (profile.offsetOperatePct) {
            const double operate = profile.offsetOperatePct->value;
            zoneRect(f, Zone::Operate, -operate, operate, -operate, operate);
        }
    }
    QVector<std::pair<double, double>> points;
    QVector<bool> open;
    for (const MapVertex &v : map.vertices) {
        points.append({v.x, v.y});
        open.append(v.open);
    }
    regionPath(f, points, open);
    const QString title = QStringLiteral("%1: low %2 to %3 %, high %4 to %5 %")
                              .arg(map.symbol)
                              .arg(num(map.low.fromPct), num(map.low.toPct), num(map.high.fromPct),
                                   num(map.high.toPct));
    planeAxes(f, title, QStringLiteral("low-group offset (%)"), QStringLiteral("high-group offset (%)"),
              MapChartSize);
    return f.svg;
}

QString levelTwistSvg(const LevelTwistMap &map, const Profile &profile)
{
    double xFrom = std::numeric_limits<double>::infinity();
    double xTo = -xFrom;
    double yFrom = 0;
    double yTo = 0;
    for (const LevelTwistRow &r : map.rows) {
        xFrom = std::min(xFrom, r.levelDbm0);
        xTo = std::max(xTo, r.levelDbm0);
        yFrom = std::min(yFrom, r.reverse.y);
        yTo = std::max(yTo, r.forward.y);
    }
    if (profile.twistForwardDb) {
        yFrom = std::min(yFrom, profile.twistReverseDb->value);
        yTo = std::max(yTo, profile.twistForwardDb->value);
    }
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
    PlaneFrame f = planeFrame(ChartWidth, MapChartSize, xFrom - xPad, xTo + xPad, yFrom - yPad, yTo + yPad);
    if (profile.twistForwardDb && profile.levelMinDbm0) {
        // The rectangle of level range and twist limits, its corners cut where the high group
        // would leave the level range.
        const double low = profile.levelMinDbm0->value;
        const double high = profile.levelMaxDbm0->value;
        const double rev = profile.twistReverseDb->value;
        const double fwd = profile.twistForwardDb->value;
        const QVector<std::pair<double, double>> corners = {
            {low, std::max(rev, 0.0)}, {low, std::min(fwd, high - low)}, {std::max(low, high - fwd), fwd},
            {high, std::min(fwd, 0.0)}, {high, std::max(rev, low - high)}, {std::min(high, low - rev), rev}};
        QStringList path;
        for (const auto &[cx, cy] : corners)
            path << num(f.x(cx)) + QLatin1Char(',') + num(f.y(cy));
        f.svg += QStringLiteral("<polygon class=\"zone operate\" points=\"%1\" fill=\"%2\" fill-opacity=\"%3\"/>\n")
                     .arg(path.join(QLatin1Char(' ')), QLatin1String(OperateColour), num(BandOpacity));
    }
    QVector<std::pair<double, double>> points;
    QVector<bool> open;
    for (const LevelTwistRow &r : map.rows) {
        points.append({r.levelDbm0, r.forward.y});
        open.append(r.forward.open);
    }
    for (auto it = map.rows.crbegin(); it != map.rows.crend(); ++it) {
        points.append({it->levelDbm0, it->reverse.y});
        open.append(it->reverse.open);
    }
    regionPath(f, points, open);
    planeAxes(f, QStringLiteral("twist accepted at each level"), QStringLiteral("low-group level (dBm0)"),
              QStringLiteral("twist, high minus low (dB)"), MapChartSize);
    return f.svg;
}

QString timingDiagramSvg(const TimingTrace &trace)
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

    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart timing\" "
                          "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
               .arg(TimingWidth).arg(height);
    svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
               .arg(TimingWidth).arg(height);
    svg += QStringLiteral("<text x=\"%1\" y=\"18\" font-size=\"13\" font-weight=\"bold\">"
                          "%2: played tones over pin 7 (tone valid)</text>\n")
               .arg(TimingLabelWidth).arg(esc(trace.vector));
    const struct
    {
        const char *label;
        const char *cls;
        const QVector<Interval> *intervals;
        const char *colour;
    } lanes[] = {{"played", "played", &trace.played, CurveColour},
                 {"pin 7", "pin-high", &trace.pinHigh, PinColour}};
    int laneTop = MarginTop;
    for (const auto &lane : lanes) {
        svg += QStringLiteral("<text x=\"6\" y=\"%1\" font-size=\"12\">%2</text>\n")
                   .arg(laneTop + TimingLaneHeight / 2 + 4)
                   .arg(QLatin1String(lane.label));
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#999999\"/>\n")
                   .arg(TimingLabelWidth).arg(laneTop + TimingLaneHeight).arg(TimingWidth - MarginRight);
        for (const Interval &i : *lane.intervals)
            svg += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" "
                                  "fill=\"%6\"><title>%7 to %8 ms</title></rect>\n")
                       .arg(QLatin1String(lane.cls), num(x(i.fromMs - origin)), QString::number(laneTop + 4),
                            num(std::max(1.0, x(i.toMs - origin) - x(i.fromMs - origin))),
                            QString::number(TimingLaneHeight - 4), QLatin1String(lane.colour),
                            num(i.fromMs - origin, 1), num(i.toMs - origin, 1));
        laneTop += TimingLaneHeight + TimingLaneGap;
    }
    for (const double tick : niceTicks(x.from, x.to, TimingTickCount)) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#888888\"/>\n")
                   .arg(num(x(tick))).arg(axisY).arg(axisY + 5);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"middle\">%3</text>\n")
                   .arg(num(x(tick))).arg(axisY + 18).arg(num(tick, 0));
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" text-anchor=\"middle\">"
                          "ms from the first tone</text>\n")
               .arg(num((TimingLabelWidth + TimingWidth - MarginRight) / 2.0))
               .arg(height - 6);
    svg += QStringLiteral("</svg>\n");
    return svg;
}

QString reportHtml(const RunReport &report)
{
    QString html;
    const QString title = QStringLiteral("dtmf-rig %1: %2")
                              .arg(esc(report.command), reportPassed(report) ? QStringLiteral("pass")
                                                                             : QStringLiteral("FAIL"));
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                           "<title>%1</title>\n<style>\n"
                           "body { font-family: sans-serif; margin: 1.5em; color: #222; }\n"
                           "table { border-collapse: collapse; margin: 0.5em 0 1.5em; }\n"
                           "th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }\n"
                           "th { background: #f0f0f0; }\n"
                           "td.pass { color: #2e7d32; font-weight: bold; }\n"
                           "td.fail { color: #c62828; font-weight: bold; }\n"
                           "code { font-family: monospace; }\n"
                           "svg.chart { display: block; margin: 0.5em 0 1.5em; }\n"
                           "</style>\n</head>\n<body>\n")
                .arg(title);
    html += QStringLiteral("<h1>%1</h1>\n<table class=\"setup\">\n").arg(title);
    const auto setupRow = [&](const QString &name, const QString &value) {
        html += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(esc(name), esc(value));
    };
    setupRow(QStringLiteral("started"), report.started);
    setupRow(QStringLiteral("port"), report.port);
    setupRow(QStringLiteral("audio device"), report.device.isEmpty() ? QStringLiteral("default") : report.device);
    setupRow(QStringLiteral("profile"), report.profile.name + QStringLiteral(" (") + report.profile.title + QLatin1Char(')'));
    setupRow(QStringLiteral("0 dBm0 per component"), num(report.referenceDbfs) + QStringLiteral(" dBFS"));
    setupRow(QStringLiteral("calibration"),
             report.calibrationMs ? QStringLiteral("pin 7 rose %1 ms after the tone began")
                                        .arg(num(*report.calibrationMs, 1))
                                  : QStringLiteral("not measured"));
    html += QStringLiteral("</table>\n");

    if (!report.vectors.isEmpty()) {
        html += QStringLiteral("<h2>Vectors</h2>\n<table class=\"vectors\">\n<thead><tr><th>vector</th>"
                               "<th>played</th><th>expected</th><th>seen</th><th>verdict</th></tr></thead>\n"
                               "<tbody>\n");
        for (const VectorResult &v : report.vectors)
            html += QStringLiteral("<tr class=\"vector\"><td>%1</td><td>%2</td><td><code>%3</code></td>"
                                   "<td><code>%4</code></td><td class=\"%5\">%6</td></tr>\n")
                        .arg(esc(v.name), esc(v.played),
                             v.expected.isEmpty() ? QStringLiteral("none") : esc(v.expected),
                             v.seen.isEmpty() ? QStringLiteral("none") : esc(v.seen),
                             v.passed ? QStringLiteral("pass") : QStringLiteral("fail"), verdictText(v.passed));
        html += QStringLiteral("</tbody>\n</table>\n");
    }
    if (!report.untested.isEmpty())
        html += QStringLiteral("<p class=\"untested\">Not tested: %1 (%2 states no figure for them)</p>\n")
                    .arg(esc(report.untested.join(QStringLiteral(", "))), esc(report.profile.name));
    if (report.map) {
        const MapResult &m = *report.map;
        html += QStringLiteral("<h2>Acceptance map: %1</h2>\n<p>%2 rounds in %3 plays, %4 s, resolution %5 %6, "
                               "%7 trial(s) a point: <strong>%8</strong></p>\n")
                    .arg(mapKindName(m.kind))
                    .arg(m.rounds)
                    .arg(m.plays)
                    .arg(num(m.seconds, 1), num(m.resolution),
                         m.kind == MapKind::Frequency ? QStringLiteral("%") : QStringLiteral("dB"))
                    .arg(m.trials)
                    .arg(mapVerdict(m.judged(), m.passed()));
        for (const FrequencyMap &f : m.frequency) {
            html += QStringLiteral("<h3>Symbol %1</h3>\n<p>low group %2<br/>high group %3: <strong>%4</strong></p>\n")
                        .arg(esc(QString(f.symbol)), esc(bandText(f.low)), esc(bandText(f.high)),
                             mapVerdict(f.judged, f.passed));
            html += frequencyMapSvg(f, report.profile, m.reach);
        }
        if (m.levelTwist) {
            html += levelTwistSvg(*m.levelTwist, report.profile);
            html += QStringLiteral("<table class=\"levels\">\n<thead><tr><th>level (dBm0)</th><th>forward twist</th>"
                                   "<th>reverse twist</th></tr></thead>\n<tbody>\n");
            for (const LevelTwistRow &r : m.levelTwist->rows)
                html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                            .arg(num(r.levelDbm0), twistLimitText(r.forward), twistLimitText(r.reverse));
            html += QStringLiteral("</tbody>\n</table>\n");
        }
    }
    for (const SweepResult &s : report.sweeps) {
        html += QStringLiteral("<h2>Sweep of %1</h2>\n<p>%2, %3: <strong>%4</strong></p>\n")
                    .arg(esc(sweepParamName(s.param)), esc(boundaryText(s)),
                         s.bisect ? QStringLiteral("by bisection") : QStringLiteral("in steps"),
                         sweepVerdict(s));
        html += sweepChartSvg(s);
        html += QStringLiteral("<table class=\"points\">\n<thead><tr><th>%1 (%2)</th><th>trials</th>"
                               "<th>%3</th><th>rate</th></tr></thead>\n<tbody>\n")
                    .arg(esc(sweepParamName(s.param)), esc(sweepUnit(s.param)), esc(successText(s.param)));
        for (const SweepPoint &p : s.points)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4 %</td></tr>\n")
                        .arg(num(p.value))
                        .arg(p.trials)
                        .arg(p.successes)
                        .arg(num(100 * p.rate(), 0));
        html += QStringLiteral("</tbody>\n</table>\n");
    }
    if (report.timing) {
        html += QStringLiteral("<h2>Timing of %1</h2>\n").arg(esc(report.timing->vector));
        html += timingDiagramSvg(*report.timing);
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

QByteArray reportJson(const RunReport &report)
{
    QJsonObject root{{QStringLiteral("command"), report.command},
                     {QStringLiteral("port"), report.port},
                     {QStringLiteral("device"), report.device},
                     {QStringLiteral("started"), report.started},
                     {QStringLiteral("referenceDbfs"), report.referenceDbfs},
                     {QStringLiteral("profile"), profileObject(report.profile)},
                     {QStringLiteral("untested"), QJsonArray::fromStringList(report.untested)},
                     {QStringLiteral("passed"), reportPassed(report)}};
    if (report.map)
        root.insert(QStringLiteral("map"), mapJson(*report.map));
    if (report.calibrationMs)
        root.insert(QStringLiteral("calibrationMs"), *report.calibrationMs);
    QJsonArray vectors;
    for (const VectorResult &v : report.vectors) {
        QJsonArray detections;
        for (const Detection &d : v.detections)
            detections.append(QJsonObject{{QStringLiteral("ms"), d.ms}, {QStringLiteral("symbol"), d.symbol}});
        vectors.append(QJsonObject{{QStringLiteral("name"), v.name},
                                   {QStringLiteral("played"), v.played},
                                   {QStringLiteral("expected"), v.expected},
                                   {QStringLiteral("seen"), v.seen},
                                   {QStringLiteral("passed"), v.passed},
                                   {QStringLiteral("detections"), detections}});
    }
    root.insert(QStringLiteral("vectors"), vectors);
    QJsonArray sweeps;
    for (const SweepResult &s : report.sweeps) {
        QJsonArray points;
        for (const SweepPoint &p : s.points)
            points.append(QJsonObject{{QStringLiteral("value"), p.value},
                                      {QStringLiteral("trials"), p.trials},
                                      {QStringLiteral("successes"), p.successes},
                                      {QStringLiteral("rate"), p.rate()}});
        QJsonArray zones;
        for (const LimitBand &b : s.limits) {
            QJsonObject zone{{QStringLiteral("zone"), zoneName(b.zone)}};
            // JSON has no infinity: an open end is left out.
            if (std::isfinite(b.from))
                zone.insert(QStringLiteral("from"), b.from);
            if (std::isfinite(b.to))
                zone.insert(QStringLiteral("to"), b.to);
            zones.append(zone);
        }
        QJsonObject boundary{{QStringLiteral("found"), s.boundary.found}};
        if (s.boundary.found) {
            boundary.insert(QStringLiteral("value"), s.boundary.value);
            boundary.insert(QStringLiteral("uncertainty"), s.boundary.uncertainty);
        }
        sweeps.append(QJsonObject{{QStringLiteral("param"), sweepParamName(s.param)},
                                  {QStringLiteral("unit"), sweepUnit(s.param)},
                                  {QStringLiteral("from"), s.from},
                                  {QStringLiteral("to"), s.to},
                                  {QStringLiteral("method"), s.bisect ? QStringLiteral("bisect")
                                                                      : QStringLiteral("step")},
                                  {QStringLiteral("points"), points},
                                  {QStringLiteral("boundary"), boundary},
                                  {QStringLiteral("zones"), zones},
                                  {QStringLiteral("judged"), !s.limits.isEmpty()},
                                  {QStringLiteral("passed"), s.passed}});
    }
    root.insert(QStringLiteral("sweeps"), sweeps);
    if (report.timing)
        root.insert(QStringLiteral("timing"),
                    QJsonObject{{QStringLiteral("vector"), report.timing->vector},
                                {QStringLiteral("played"), intervalsJson(report.timing->played)},
                                {QStringLiteral("pin7High"), intervalsJson(report.timing->pinHigh)}});
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray junitXml(const RunReport &report)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    const QString tests = QString::number(report.vectors.size() + report.sweeps.size() + (report.map ? 1 : 0));
    const QString failed = QString::number(failures(report));
    const QString suiteName = QStringLiteral("dtmf-rig ") + report.command;
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failed);
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failed);
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    if (!report.started.isEmpty())
        w.writeAttribute(QStringLiteral("timestamp"), report.started);
    const auto testCase = [&](const QString &cls, const QString &name, bool passed, const QString &message) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), cls);
        w.writeAttribute(QStringLiteral("name"), name);
        if (!passed) {
            w.writeStartElement(QStringLiteral("failure"));
            w.writeAttribute(QStringLiteral("message"), message);
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("verdict"));
            w.writeCharacters(message);
            w.writeEndElement();
        }
        w.writeEndElement();
    };
    for (const VectorResult &v : report.vectors)
        testCase(QStringLiteral("receiver.vector"), v.name, v.passed, failureText(v));
    for (const SweepResult &s : report.sweeps)
        testCase(QStringLiteral("receiver.sweep"), sweepParamName(s.param), s.passed,
                 s.boundary.found ? boundaryText(s) + QStringLiteral(", inside a limit of ") + report.profile.name
                                  : boundaryText(s));
    if (report.map)
        testCase(QStringLiteral("receiver.map"), mapKindName(report.map->kind), report.map->passed(),
                 QStringLiteral("the accepted region leaves the zone between %1's operate and non-operate limits")
                     .arg(report.profile.name));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QString resultTable(const RunReport &report)
{
    QVector<QStringList> rows;
    if (!report.vectors.isEmpty()) {
        rows.append({QStringLiteral("vector"), QStringLiteral("played"), QStringLiteral("expected"),
                     QStringLiteral("seen"), QStringLiteral("verdict")});
        for (const VectorResult &v : report.vectors)
            rows.append({v.name, v.played, v.expected.isEmpty() ? QStringLiteral("none") : v.expected,
                         v.seen.isEmpty() ? QStringLiteral("none") : v.seen, verdictText(v.passed)});
    }
    QString text;
    const auto flush = [&] {
        QVector<int> widths;
        for (const QStringList &row : rows)
            for (int c = 0; c < row.size(); ++c) {
                if (widths.size() <= c)
                    widths.append(0);
                widths[c] = std::max(widths[c], int(row.at(c).size()));
            }
        for (const QStringList &row : rows) {
            QString line;
            for (int c = 0; c < row.size(); ++c)
                line += c + 1 < row.size() ? row.at(c).leftJustified(widths.at(c) + 2) : row.at(c);
            text += line + QLatin1Char('\n');
        }
        rows.clear();
    };
    flush();
    if (!report.untested.isEmpty())
        text += QStringLiteral("not tested under %1: %2\n").arg(report.profile.name, report.untested.join(QStringLiteral(", ")));
    if (report.map) {
        const MapResult &m = *report.map;
        for (const FrequencyMap &f : m.frequency) {
            if (rows.isEmpty())
                rows.append({QStringLiteral("symbol"), QStringLiteral("group"), QStringLiteral("Hz"),
                             QStringLiteral("from %"), QStringLiteral("to %"), QStringLiteral("width %"),
                             QStringLiteral("centre %"), QStringLiteral("verdict")});
            for (const AcceptedBand *b : {&f.low, &f.high})
                rows.append({QString(f.symbol), b == &f.low ? QStringLiteral("low") : QStringLiteral("high"),
                             num(b->nominalHz, 0), num(b->fromPct), num(b->toPct), num(b->widthPct()),
                             num(b->centrePct()) + (b->open ? QStringLiteral(" (open)") : QString()),
                             mapVerdict(f.judged, f.passed)});
        }
        if (m.levelTwist) {
            rows.append({QStringLiteral("level (dBm0)"), QStringLiteral("forward twist"), QStringLiteral("reverse twist")});
            for (const LevelTwistRow &r : m.levelTwist->rows)
                rows.append({num(r.levelDbm0), twistLimitText(r.forward), twistLimitText(r.reverse)});
        }
        flush();
        text += QStringLiteral("%1 map: %2 rounds, %3 plays, %4 s: %5\n")
                    .arg(mapKindName(m.kind))
                    .arg(m.rounds)
                    .arg(m.plays)
                    .arg(num(m.seconds, 1), mapVerdict(m.judged(), m.passed()));
    }
    for (const SweepResult &s : report.sweeps) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        rows.append({sweepParamName(s.param) + QStringLiteral(" (") + sweepUnit(s.param) + QLatin1Char(')'),
                     QStringLiteral("trials"), successText(s.param), QStringLiteral("rate")});
        for (const SweepPoint &p : s.points)
            rows.append({num(p.value), QString::number(p.trials), QString::number(p.successes),
                         num(100 * p.rate(), 0) + QStringLiteral(" %")});
        flush();
        text += boundaryText(s) + QStringLiteral(": ") + sweepVerdict(s) + QLatin1Char('\n');
    }
    return text;
}

} // namespace receiver
