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
// The error-rate chart's axis: 0.1 % to 100 %, a decade a gridline; a point without errors sits on the floor.
constexpr double ErrorRateFloor = 1e-3;
constexpr int ErrorRateDecades = 3;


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

int failures(const RunReport &report)
{
    const auto failedVectors = std::count_if(report.vectors.cbegin(), report.vectors.cend(),
                                             [](const VectorResult &v) { return !v.passed; });
    const auto failedSweeps = std::count_if(report.sweeps.cbegin(), report.sweeps.cend(),
                                            [](const SweepResult &s) { return !s.passed; });
    return int(failedVectors + failedSweeps);
}

// The counts and the rate with its interval; the interval method is named so that a reader knows.
QJsonObject errorsJson(const DigitErrors &e)
{
    const RateInterval r = wilsonInterval(e.errors(), e.played);
    return {{QStringLiteral("played"), e.played},   {QStringLiteral("missed"), e.missed},
            {QStringLiteral("wrong"), e.wrong},     {QStringLiteral("extra"), e.extra},
            {QStringLiteral("rate"), r.rate},       {QStringLiteral("low95"), r.low},
            {QStringLiteral("high95"), r.high},     {QStringLiteral("interval"), QStringLiteral("wilson")}};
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

    for (const LimitBand &band : standardLimits(sweep.param)) {
        const double from = std::max(band.from, xFrom);
        const double to = std::min(band.to, xTo);
        if (!(to > from))
            continue;
        const QString colour = QLatin1String(band.operate ? OperateColour : NonOperateColour);
        const QString cls = band.operate ? QStringLiteral("band operate") : QStringLiteral("band non-operate");
        svg += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" "
                              "fill=\"%6\" fill-opacity=\"%7\"/>\n")
                   .arg(cls, num(x(from)), num(plotTop), num(x(to) - x(from)), num(plotBottom - plotTop),
                        colour, num(BandOpacity));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" fill=\"%3\" "
                              "text-anchor=\"middle\">%4</text>\n")
                   .arg(num((x(from) + x(to)) / 2), num(plotTop + 13), colour,
                        band.operate ? QStringLiteral("operate") : QStringLiteral("non-operate"));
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

QString errorRateChartSvg(const SweepResult &sweep)
{
    const double lowValue = std::min(sweep.from, sweep.to);
    const double highValue = std::max(sweep.from, sweep.to);
    const double span = highValue > lowValue ? highValue - lowValue : 1.0;
    const double plotLeft = MarginLeft;
    const double plotRight = ChartWidth - MarginRight;
    const double plotTop = MarginTop;
    const double plotBottom = ChartHeight - MarginBottom;
    const Scale x{lowValue - span * RangePadShare, highValue + span * RangePadShare, plotLeft, plotRight};
    const Scale y{std::log10(ErrorRateFloor), 0, plotBottom, plotTop};
    const auto yOf = [&](double rate) { return y(std::log10(std::max(rate, ErrorRateFloor))); };

    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart error-rate\" "
                          "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
               .arg(ChartWidth).arg(ChartHeight);
    svg += QStringLiteral("<title>%1 sweep: digit error rate</title>\n").arg(esc(sweepParamName(sweep.param)));
    svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
               .arg(ChartWidth).arg(ChartHeight);
    for (int decade = 0; decade <= ErrorRateDecades; ++decade) {
        const double rate = ErrorRateFloor * std::pow(10.0, decade);
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>\n")
                   .arg(num(plotLeft), num(yOf(rate)), num(plotRight));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"end\">%3 %</text>\n")
                   .arg(num(plotLeft - 6), num(yOf(rate) + 4), num(100 * rate, 1));
    }
    for (const double tick : niceTicks(lowValue, highValue, XTickCount))
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"middle\">%3</text>\n")
                   .arg(num(x(tick)), num(plotBottom + 16), num(tick));
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#888888\"/>\n")
               .arg(num(plotLeft), num(plotTop), num(plotRight - plotLeft), num(plotBottom - plotTop));
    QStringList path;
    for (const SweepPoint &p : sweep.points) {
        const RateInterval r = wilsonInterval(p.trials - p.successes, p.trials);
        svg += QStringLiteral("<line class=\"interval\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                              "stroke-width=\"3\"/>\n")
                   .arg(num(x(p.value)), num(yOf(r.low)), num(yOf(r.high)), QLatin1String(BoundaryColour));
        path << num(x(p.value)) + QLatin1Char(',') + num(yOf(r.rate));
    }
    if (path.size() > 1)
        svg += QStringLiteral("<polyline class=\"error-rate\" points=\"%1\" fill=\"none\" stroke=\"%2\" "
                              "stroke-width=\"2\"/>\n")
                   .arg(path.join(QLatin1Char(' ')), QLatin1String(CurveColour));
    for (const SweepPoint &p : sweep.points) {
        const RateInterval r = wilsonInterval(p.trials - p.successes, p.trials);
        svg += QStringLiteral("<circle class=\"rate-point\" cx=\"%1\" cy=\"%2\" r=\"4\" fill=\"%3\">"
                              "<title>%4 %5: %6</title></circle>\n")
                   .arg(num(x(p.value)), num(yOf(r.rate)), QLatin1String(CurveColour), num(p.value),
                        esc(sweepUnit(sweep.param)), esc(rateText(r, p.trials)));
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"18\" font-size=\"13\" font-weight=\"bold\">%2 sweep: digit error "
                          "rate, 95 % Wilson interval</text>\n")
               .arg(num(plotLeft), esc(sweepParamName(sweep.param)));
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" text-anchor=\"middle\">%3 (%4)</text>\n")
               .arg(num((plotLeft + plotRight) / 2), num(ChartHeight - 10), esc(sweepParamName(sweep.param)),
                    esc(sweepUnit(sweep.param)));
    svg += QStringLiteral("<text x=\"14\" y=\"%1\" font-size=\"12\" text-anchor=\"middle\" "
                          "transform=\"rotate(-90 14 %1)\">error rate</text>\n")
               .arg(num((plotTop + plotBottom) / 2));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

TalkOff talkOff(const QVector<VectorResult> &speechResults)
{
    TalkOff t;
    for (const VectorResult &v : speechResults) {
        t.seconds += v.playedMs / 1000.0;
        for (const Detection &d : v.detections) {
            ++t.detections;
            ++t.bySymbol[d.symbol];
        }
    }
    return t;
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
    for (const SweepResult &s : report.sweeps) {
        html += QStringLiteral("<h2>Sweep of %1</h2>\n<p>%2, %3: <strong>%4</strong></p>\n")
                    .arg(esc(sweepParamName(s.param)), esc(boundaryText(s)),
                         s.bisect ? QStringLiteral("by bisection") : QStringLiteral("in steps"),
                         verdictText(s.passed));
        html += sweepChartSvg(s);
        html += errorRateChartSvg(s);
        html += QStringLiteral("<table class=\"points\">\n<thead><tr><th>%1 (%2)</th><th>trials</th>"
                               "<th>%3</th><th>rate</th><th>missed</th><th>wrong</th><th>extra</th>"
                               "<th>error rate (95 %)</th></tr></thead>\n<tbody>\n")
                    .arg(esc(sweepParamName(s.param)), esc(sweepUnit(s.param)), esc(successText(s.param)));
        for (const SweepPoint &p : s.points)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4 %</td><td>%5</td><td>%6</td>"
                                   "<td>%7</td><td>%8</td></tr>\n")
                        .arg(num(p.value))
                        .arg(p.trials)
                        .arg(p.successes)
                        .arg(num(100 * p.rate(), 0))
                        .arg(p.missed)
                        .arg(p.wrong)
                        .arg(p.extra)
                        .arg(esc(rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)));
        html += QStringLiteral("</tbody>\n</table>\n");
    }
    if (report.errors) {
        const ErrorRun &e = *report.errors;
        html += QStringLiteral("<h2>Digit errors</h2>\n<p>%1 digits in %2 s: %3 missed, %4 wrong, %5 extra; "
                               "digit error rate %6 (95 % Wilson interval)</p>\n")
                    .arg(e.errors.played)
                    .arg(num(e.playedMs / 1000, 1))
                    .arg(e.errors.missed)
                    .arg(e.errors.wrong)
                    .arg(e.errors.extra)
                    .arg(esc(rateText(wilsonInterval(e.errors.errors(), e.errors.played), e.errors.played)));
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
                     {QStringLiteral("passed"), reportPassed(report)}};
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
                                   {QStringLiteral("detections"), detections},
                                   {QStringLiteral("errors"), errorsJson(v.errors)}});
    }
    root.insert(QStringLiteral("vectors"), vectors);
    QJsonArray sweeps;
    for (const SweepResult &s : report.sweeps) {
        QJsonArray points;
        for (const SweepPoint &p : s.points)
            points.append(QJsonObject{{QStringLiteral("value"), p.value},
                                      {QStringLiteral("trials"), p.trials},
                                      {QStringLiteral("successes"), p.successes},
                                      {QStringLiteral("rate"), p.rate()},
                                      {QStringLiteral("errors"),
                                       errorsJson({p.trials, p.missed, p.wrong, p.extra})}});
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
                                  {QStringLiteral("passed"), s.passed}});
    }
    root.insert(QStringLiteral("sweeps"), sweeps);
    if (report.errors)
        root.insert(QStringLiteral("errors"), errorsJson(report.errors->errors));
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
    const QString tests = QString::number(report.vectors.size() + report.sweeps.size());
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
                 s.boundary.found ? boundaryText(s) + QStringLiteral(", inside a limit of the standard")
                                  : boundaryText(s));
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
                     QStringLiteral("seen"), QStringLiteral("verdict"), QStringLiteral("missed/wrong/extra")});
        for (const VectorResult &v : report.vectors)
            rows.append({v.name, v.played, v.expected.isEmpty() ? QStringLiteral("none") : v.expected,
                         v.seen.isEmpty() ? QStringLiteral("none") : v.seen, verdictText(v.passed),
                         QStringLiteral("%1/%2/%3").arg(v.errors.missed).arg(v.errors.wrong).arg(v.errors.extra)});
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
    for (const SweepResult &s : report.sweeps) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        rows.append({sweepParamName(s.param) + QStringLiteral(" (") + sweepUnit(s.param) + QLatin1Char(')'),
                     QStringLiteral("trials"), successText(s.param), QStringLiteral("rate"),
                     QStringLiteral("missed/wrong/extra"), QStringLiteral("error rate (95 % Wilson)")});
        for (const SweepPoint &p : s.points)
            rows.append({num(p.value), QString::number(p.trials), QString::number(p.successes),
                         num(100 * p.rate(), 0) + QStringLiteral(" %"),
                         QStringLiteral("%1/%2/%3").arg(p.missed).arg(p.wrong).arg(p.extra),
                         rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)});
        flush();
        text += boundaryText(s) + QStringLiteral(": ") + verdictText(s.passed) + QLatin1Char('\n');
    }
    if (report.errors) {
        const ErrorRun &e = *report.errors;
        text += QStringLiteral("%1 digits in %2 s: %3 missed, %4 wrong, %5 extra; digit error rate %6 (95 % Wilson "
                               "interval)\n")
                    .arg(e.errors.played)
                    .arg(num(e.playedMs / 1000, 1))
                    .arg(e.errors.missed)
                    .arg(e.errors.wrong)
                    .arg(e.errors.extra)
                    .arg(rateText(wilsonInterval(e.errors.errors(), e.errors.played), e.errors.played));
    }
    if (report.command == QLatin1String("talkoff")) {
        const TalkOff t = talkOff(report.vectors);
        QStringList symbols;
        for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
            symbols << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        text += QStringLiteral("talk-off: %1 detections in %2 s of speech, %3 an hour%4\n")
                    .arg(t.detections)
                    .arg(num(t.seconds, 1))
                    .arg(num(t.perHour(), 1))
                    .arg(symbols.isEmpty() ? QString() : QStringLiteral("; by symbol ") + symbols.join(QStringLiteral(", ")));
    }
    return text;
}

} // namespace receiver
