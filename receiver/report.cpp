// The charts are plain SVG from receiver/chartsvg.h: the page must stand alone (no script, no
// font from outside), and Qt Charts would bring widgets into a program that runs without a display.
#include "receiver/report.h"

#include "receiver/timingreport.h"
#include "receiver/chartsvg.h"
#include "receiver/resultcharts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

QString num(double v, int decimals = 2)
{
    return chart::number(v, decimals);
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString verdictText(bool passed)
{
    return passed ? QStringLiteral("pass") : QStringLiteral("FAIL");
}

QString sweepVerdict(const SweepResult &sweep)
{
    if (sweep.incomplete)
        return QStringLiteral("incomplete");
    return sweep.limits.isEmpty() ? QStringLiteral("not judged (the profile states no limit)") : verdictText(sweep.passed);
}

const QString IncompleteText = QStringLiteral("Stopped before its end: what was measured until then.");

QString incompleteText(const RunReport &report)
{
    const QString cause = stopCauseText(report);
    return cause.isEmpty() ? IncompleteText
                           : QStringLiteral("Stopped before its end (%1): what was measured until then.").arg(cause);
}

QString stopCauseName(StopCause cause)
{
    switch (cause) {
    case StopCause::None:
        break;
    case StopCause::User:
        return QStringLiteral("user");
    case StopCause::Board:
        return QStringLiteral("board");
    case StopCause::Audio:
        return QStringLiteral("audio");
    case StopCause::Error:
        return QStringLiteral("error");
    }
    return {};
}

int failures(const RunReport &report)
{
    const auto failedVectors = std::count_if(report.vectors.cbegin(), report.vectors.cend(),
                                             [](const VectorResult &v) { return !v.passed; });
    const auto failedSweeps = std::count_if(report.sweeps.cbegin(), report.sweeps.cend(),
                                            [](const SweepResult &s) { return !s.passed; });
    const int failedMaps = report.map && !report.map->passed() ? 1 : 0;
    const int failedTiming = report.receiverTiming && !timingPassed(*report.receiverTiming) ? 1 : 0;
    return int(failedVectors + failedSweeps) + failedMaps + failedTiming;
}

QString delayCell(const std::optional<double> &ms)
{
    return ms ? QString::number(*ms, 'f', 1) : QStringLiteral("-");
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
                  {QStringLiteral("incomplete"), m.incomplete},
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

QString stopCauseText(const RunReport &report)
{
    QString text;
    switch (report.stopCause) {
    case StopCause::None:
        return {};
    case StopCause::User:
        text = QStringLiteral("the user stopped it");
        break;
    case StopCause::Board:
        text = QStringLiteral("the board was disconnected or stopped answering");
        break;
    case StopCause::Audio:
        text = QStringLiteral("the audio output failed");
        break;
    case StopCause::Error:
        text = QStringLiteral("it failed");
        break;
    }
    return report.stopDetail.isEmpty() ? text : text + QStringLiteral(": ") + report.stopDetail;
}

bool reportPassed(const RunReport &report)
{
    return !report.incomplete && failures(report) == 0;
}

QString sweepChartSvg(const SweepResult &sweep)
{
    return chart::chartSvg(sweepChart(sweep));
}

QString errorRateChartSvg(const SweepResult &sweep)
{
    return chart::chartSvg(errorRateChart(sweep));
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
    return chart::chartSvg(frequencyMapChart(map, profile, reachPct));
}

QString levelTwistSvg(const LevelTwistMap &map, const Profile &profile)
{
    return chart::chartSvg(levelTwistChart(map, profile));
}

QString timingDiagramSvg(const TimingTrace &trace)
{
    return chart::chartSvg(timingChart(trace));
}

QString reportHtml(const RunReport &report)
{
    QString html;
    const QString title = QStringLiteral("dtmf-rig %1: %2")
                              .arg(esc(report.command), report.incomplete ? QStringLiteral("incomplete")
                                                        : reportPassed(report) ? QStringLiteral("pass")
                                                                               : QStringLiteral("FAIL"));
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                           "<title>%1</title>\n<style>\n"
                           "body { font-family: sans-serif; margin: 1.5em; color: #222; }\n"
                           "table { border-collapse: collapse; margin: 0.5em 0 1.5em; }\n"
                           "th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }\n"
                           "th { background: #f0f0f0; }\n"
                           "td.pass { color: %2; font-weight: bold; }\n"
                           "td.fail { color: %3; font-weight: bold; }\n"
                           "code { font-family: monospace; }\n"
                           "svg.chart { display: block; margin: 0.5em 0 1.5em; }\n"
                           "</style>\n</head>\n<body>\n")
                .arg(title, QLatin1String(OperateColour), QLatin1String(NonOperateColour));
    html += QStringLiteral("<h1>%1</h1>\n").arg(title);
    if (report.incomplete)
        html += QStringLiteral("<p class=\"incomplete\"><strong>%1</strong></p>\n").arg(esc(incompleteText(report)));
    html += QStringLiteral("<table class=\"setup\">\n");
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
    if (report.sampling)
        setupRow(QStringLiteral("sampling"), samplingLine(*report.sampling, report.audio));
    html += QStringLiteral("</table>\n");

    if (!report.vectors.isEmpty()) {
        html += QStringLiteral("<h2>Vectors</h2>\n<table class=\"vectors\">\n<thead><tr><th>vector</th>"
                               "<th>played</th><th>expected</th><th>seen</th><th>detect ms</th><th>release ms</th>"
                               "<th>verdict</th><th>missed</th><th>wrong</th><th>extra</th>"
                               "<th>error rate (95 % Wilson)</th></tr></thead>\n<tbody>\n");
        for (const VectorResult &v : report.vectors)
            html += QStringLiteral("<tr class=\"vector\"><td>%1</td><td>%2</td><td><code>%3</code></td>"
                                   "<td><code>%4</code></td><td>%5</td><td>%6</td><td class=\"%7\">%8</td><td>%9</td>")
                        .arg(esc(v.name), esc(v.played),
                             v.expected.isEmpty() ? QStringLiteral("none") : esc(v.expected),
                             v.seen.isEmpty() ? QStringLiteral("none") : esc(v.seen),
                             delayCell(v.medianDetectMs), delayCell(v.medianReleaseMs),
                             v.passed ? QStringLiteral("pass") : QStringLiteral("fail"), verdictText(v.passed),
                             QString::number(v.errors.missed))
                    + QStringLiteral("<td>%1</td><td>%2</td><td>%3</td></tr>\n")
                          .arg(QString::number(v.errors.wrong), QString::number(v.errors.extra),
                               esc(rateText(wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played)));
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
    if (report.receiverTiming)
        html += timingHtml(*report.receiverTiming);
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
                     {QStringLiteral("passed"), reportPassed(report)},
                     {QStringLiteral("incomplete"), report.incomplete}};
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
                                   {QStringLiteral("medianDetectMs"),
                                    v.medianDetectMs ? QJsonValue(*v.medianDetectMs) : QJsonValue()},
                                   {QStringLiteral("medianReleaseMs"),
                                    v.medianReleaseMs ? QJsonValue(*v.medianReleaseMs) : QJsonValue()},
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
                                  {QStringLiteral("passed"), s.passed},
                                  {QStringLiteral("incomplete"), s.incomplete}});
    }
    root.insert(QStringLiteral("sweeps"), sweeps);
    if (report.errors)
        root.insert(QStringLiteral("errors"), errorsJson(report.errors->errors));
    if (report.timing)
        root.insert(QStringLiteral("timing"),
                    QJsonObject{{QStringLiteral("vector"), report.timing->vector},
                                {QStringLiteral("played"), intervalsJson(report.timing->played)},
                                {QStringLiteral("pin7High"), intervalsJson(report.timing->pinHigh)}});
    if (report.receiverTiming)
        root.insert(QStringLiteral("receiverTiming"), timingJson(*report.receiverTiming));
    if (report.sampling)
        root.insert(QStringLiteral("sampling"), samplingJson(*report.sampling));
    if (report.audio)
        root.insert(QStringLiteral("audioTimeBase"), audioJson(*report.audio));
    if (report.incomplete)
        root.insert(QStringLiteral("incomplete"), true);
    if (report.stopCause != StopCause::None)
        root.insert(QStringLiteral("stopCause"), stopCauseName(report.stopCause));
    if (!report.stopDetail.isEmpty())
        root.insert(QStringLiteral("stopDetail"), report.stopDetail);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray junitXml(const RunReport &report)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    const QVector<TimingRow> timingRowsShown =
        report.receiverTiming ? timingRows(*report.receiverTiming) : QVector<TimingRow>();
    // A stopped run is one more case, in error: CI must not take what it measured for a whole run.
    const QString tests = QString::number(report.vectors.size() + report.sweeps.size() + (report.map ? 1 : 0)
                                          + timingRowsShown.size() + (report.incomplete ? 1 : 0));
    const QString errors = report.incomplete ? QStringLiteral("1") : QStringLiteral("0");
    const auto failedRows = std::count_if(timingRowsShown.cbegin(), timingRowsShown.cend(), [](const TimingRow &r) {
        return r.missed > 0 || r.codeFailures > 0 || r.glitches > 0;
    });
    // The timing run counts once in failures(); here it counts per row.
    const int timingOnce = report.receiverTiming && !timingPassed(*report.receiverTiming) ? 1 : 0;
    const QString failed = QString::number(failures(report) - timingOnce + int(failedRows));
    const QString suiteName = QStringLiteral("dtmf-rig ") + report.command;
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failed);
    w.writeAttribute(QStringLiteral("errors"), errors);
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failed);
    w.writeAttribute(QStringLiteral("errors"), errors);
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
    for (const TimingRow &r : timingRowsShown)
        testCase(QStringLiteral("receiver.timing"), r.label,
                 r.missed == 0 && r.codeFailures == 0 && r.glitches == 0,
                 QStringLiteral("%1 of %2 tones missed, %3 code failures, %4 glitches")
                     .arg(r.missed).arg(r.tones).arg(r.codeFailures).arg(r.glitches));
    if (report.incomplete) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), QStringLiteral("receiver.run"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("complete"));
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), incompleteText(report));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("incomplete"));
        w.writeEndElement();
        w.writeEndElement();
    }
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
                     QStringLiteral("seen"), QStringLiteral("detect ms"), QStringLiteral("release ms"),
                     QStringLiteral("verdict"), QStringLiteral("missed/wrong/extra"),
                     QStringLiteral("error rate (95 % Wilson)")});
        for (const VectorResult &v : report.vectors)
            rows.append({v.name, v.played, v.expected.isEmpty() ? QStringLiteral("none") : v.expected,
                         v.seen.isEmpty() ? QStringLiteral("none") : v.seen, delayCell(v.medianDetectMs),
                         delayCell(v.medianReleaseMs), verdictText(v.passed),
                         QStringLiteral("%1/%2/%3").arg(v.errors.missed).arg(v.errors.wrong).arg(v.errors.extra),
                         rateText(wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played)});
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
                     QStringLiteral("trials"), successText(s.param), QStringLiteral("rate"),
                     QStringLiteral("missed/wrong/extra"), QStringLiteral("error rate (95 % Wilson)")});
        for (const SweepPoint &p : s.points)
            rows.append({num(p.value), QString::number(p.trials), QString::number(p.successes),
                         num(100 * p.rate(), 0) + QStringLiteral(" %"),
                         QStringLiteral("%1/%2/%3").arg(p.missed).arg(p.wrong).arg(p.extra),
                         rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)});
        flush();
        text += boundaryText(s) + QStringLiteral(": ") + sweepVerdict(s) + QLatin1Char('\n');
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
    if (report.receiverTiming)
        text += timingTable(*report.receiverTiming);
    else if (report.sampling)
        text += samplingLine(*report.sampling, report.audio) + QLatin1Char('\n');
    if (report.incomplete)
        text += QStringLiteral("incomplete: ") + incompleteText(report) + QLatin1Char('\n');
    return text;
}

} // namespace receiver
