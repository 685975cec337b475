// The page is written by receiver/reportformat.h's element writer with its charts as inline SVG
// (receiver/chartsvg.h): it must stand alone (no script, no font from outside), and Qt Charts
// would bring widgets into a program that runs without a display.
#include "receiver/report.h"

#include "receiver/timingreport.h"
#include "receiver/chartsvg.h"
#include "receiver/reportformat.h"
#include "receiver/resultcharts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

QString num(double v, int decimals = 2)
{
    return chart::number(v, decimals);
}

QString verdictText(bool passed)
{
    return passed ? QStringLiteral("pass") : QStringLiteral("FAIL");
}

const QString IncompleteText = QStringLiteral("Stopped before its end: what was measured until then.");

QString incompleteText(const RunReport &report)
{
    const QString cause = stopCauseText(report);
    return cause.isEmpty() ? IncompleteText
                           : QStringLiteral("Stopped before its end (%1): what was measured until then.").arg(cause);
}

// The verdict's words for why a run ended early: a Stop, and only a Stop, reads "stopped".
QString stopHeadline(StopCause cause)
{
    switch (cause) {
    case StopCause::None:
    case StopCause::User:
        break;
    case StopCause::Board:
        return QStringLiteral("board disconnected");
    case StopCause::Audio:
        return QStringLiteral("audio output failed");
    case StopCause::Error:
        return QStringLiteral("failed");
    }
    return QStringLiteral("stopped");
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

QString detectionsText(int count)
{
    return count == 1 ? QStringLiteral("1 detection") : QStringLiteral("%1 detections").arg(count);
}

RateVerdict errorVerdict(const ErrorRun &run)
{
    return judgeRate(wilsonInterval(run.errors.errors(), run.errors.played), run.maxRatePct);
}

// The digits' line of the table and the page, with its verdict.
QString errorRunText(const ErrorRun &e)
{
    return QStringLiteral("%1 digits in %2 s%3: %4 missed, %5 wrong, %6 extra; digit error rate %7 (95 % Wilson "
                          "interval): %8")
        .arg(e.errors.played)
        .arg(num(e.playedMs / 1000, 1))
        .arg(e.plays > 1 ? QStringLiteral(" (%1 plays)").arg(e.plays) : QString())
        .arg(e.errors.missed)
        .arg(e.errors.wrong)
        .arg(e.errors.extra)
        .arg(rateText(wilsonInterval(e.errors.errors(), e.errors.played), e.errors.played),
             rateVerdictText(e.errors, e.maxRatePct));
}

int failures(const RunReport &report)
{
    const auto failedVectors = std::count_if(report.vectors.cbegin(), report.vectors.cend(),
                                             [](const VectorResult &v) { return !v.passed; });
    const auto failedSweeps = std::count_if(report.sweeps.cbegin(), report.sweeps.cend(),
                                            [](const SweepResult &s) { return !s.passed; });
    const int failedMaps = report.map && !report.map->passed() ? 1 : 0;
    const int failedTiming = report.receiverTiming && !timingPassed(*report.receiverTiming) ? 1 : 0;
    const int failedErrors = report.errors && (errorVerdict(*report.errors) == RateVerdict::Failed
                                               || errorVerdict(*report.errors) == RateVerdict::NotShown)
        ? 1 : 0;
    return int(failedVectors + failedSweeps) + failedMaps + failedTiming + failedErrors;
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
    QJsonObject o = QJsonDocument::fromJson(profileJson(p)).object();
    if (!p.file.isEmpty())
        o.insert(QStringLiteral("file"), p.file);
    return o;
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

// The verdict cell's class: green for what passes, red for what fails, plain for the rest.
QString verdictClass(const Finding &f)
{
    switch (f.verdict) {
    case Verdict::Pass:
    case Verdict::Fail:
        return QStringLiteral("verdict ") + verdictName(f.verdict);
    case Verdict::Between:
        return f.passed() ? QStringLiteral("verdict pass between") : QStringLiteral("verdict fail between");
    case Verdict::NotJudged:
    case Verdict::NotMeasured:
        return QStringLiteral("verdict ") + verdictName(f.verdict);
    }
    return {};
}

// Every finding in one table: what was measured, against what, by how much, and why so.
void writeFindings(HtmlWriter &page, const QVector<Finding> &findings)
{
    if (findings.isEmpty())
        return;
    page.element(QStringLiteral("h2"), QStringLiteral("Findings"));
    page.begin(QStringLiteral("table"), QStringLiteral("findings"));
    page.headRow({QStringLiteral("result"), QStringLiteral("measured"), QStringLiteral("required"),
                  QStringLiteral("margin"), QStringLiteral("verdict"), QStringLiteral("reason")});
    page.begin(QStringLiteral("tbody"));
    for (const Finding &f : findings) {
        page.begin(QStringLiteral("tr"), QStringLiteral("finding"));
        page.attribute(QStringLiteral("id"), QStringLiteral("finding-") + f.id);
        for (const Cell &c : QVector<Cell>{
                 f.title, f.value ? valueText(*f.value, f.uncertainty, f.unit) : QStringLiteral("-"),
                 requirementText(f), f.margin ? figureText(*f.margin, f.uncertainty, f.unit) : QStringLiteral("-"),
                 Cell(verdictWords(f), verdictClass(f)), f.reason})
            page.element(QStringLiteral("td"), c.text, c.cls);
        page.end();
        page.text(QStringLiteral("\n"));
    }
    page.end();
    page.end();
}

} // namespace

QVector<Finding> reportFindings(const RunReport &report)
{
    QVector<Finding> findings;
    for (const VectorResult &v : report.vectors)
        findings.append(vectorFinding(v));
    for (const SweepResult &s : report.sweeps)
        findings.append(sweepFinding(s, report.profile.name));
    if (report.map)
        findings += mapFindings(*report.map);
    if (report.receiverTiming)
        findings += timingFindings(*report.receiverTiming);
    return findings;
}

QString verdictLine(const RunReport &report)
{
    // Enough names to find them in the table; the rest are counted.
    constexpr int NamesShown = 3;
    const auto names = [](const QStringList &all) {
        return all.size() <= NamesShown ? all.join(QStringLiteral(", "))
                                        : all.mid(0, NamesShown).join(QStringLiteral(", "))
                                              + QStringLiteral(" and %1 more").arg(all.size() - NamesShown);
    };
    const QString outcome = reportPassed(report) ? QStringLiteral("PASS: ") : QStringLiteral("FAIL: ");
    if (report.receiverTiming) {
        const TimingResult &t = *report.receiverTiming;
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 tones")
                .arg(stopHeadline(report.stopCause))
                .arg(t.tones.size());
        const int bad = int(std::count_if(t.tones.cbegin(), t.tones.cend(), [](const ToneTiming &tone) {
            return !tone.passed();
        }));
        return outcome
               + (reportPassed(report) ? QStringLiteral("all %1 tones timed").arg(t.tones.size())
                                       : QStringLiteral("%1 of %2 tones failed").arg(bad).arg(t.tones.size()))
               + QStringLiteral("; every delay ±%1 ms").arg(num(t.resolutionMs(), 1));
    }
    if (report.map) {
        const MapResult &m = *report.map;
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 rounds").arg(stopHeadline(report.stopCause)).arg(m.rounds);
        if (!reportJudged(report))
            return QStringLiteral("NOT JUDGED: %1 map: the profile states no limit").arg(mapKindName(m.kind));
        if (m.levelTwist)
            return outcome + QStringLiteral("%1 map over %2 levels: %3")
                                 .arg(mapKindName(m.kind))
                                 .arg(m.levelTwist->rows.size())
                                 .arg(m.passed() ? QStringLiteral("the accepted twist lies between the limits")
                                                 : QStringLiteral("the accepted twist leaves the zone between the limits"));
        QStringList judged;
        QStringList failed;
        for (const FrequencyMap &f : m.frequency) {
            if (!f.judged)
                continue;
            judged << QString(f.symbol);
            if (!f.passed)
                failed << QString(f.symbol);
        }
        return outcome + (failed.isEmpty()
                              ? QStringLiteral("%1 map of %2: every region lies between the limits")
                                    .arg(mapKindName(m.kind), judged.join(QStringLiteral(", ")))
                              : QStringLiteral("%1 map: %2 of %3 symbols leave the zone between the limits: %4")
                                    .arg(mapKindName(m.kind))
                                    .arg(failed.size())
                                    .arg(judged.size())
                                    .arg(names(failed)));
    }
    QStringList failed;
    for (const VectorResult &v : report.vectors)
        if (!v.passed)
            failed << v.name;
    if (!report.sweeps.isEmpty()) {
        if (report.incomplete)
            return QStringLiteral("INCOMPLETE: %1 after %2 points")
                .arg(stopHeadline(report.stopCause))
                .arg(report.sweeps.first().points.size());
        const Finding f = sweepFinding(report.sweeps.first(), report.profile.name);
        return (f.verdict == Verdict::NotJudged ? QStringLiteral("NOT JUDGED: ") : outcome) + findingLine(f);
    }
    const int vectors = int(report.vectors.size());
    if (report.incomplete)
        return QStringLiteral("INCOMPLETE: %1 after %2 vectors").arg(stopHeadline(report.stopCause)).arg(vectors)
               + (failed.isEmpty() ? QString() : QStringLiteral(", %1 failed: %2").arg(failed.size()).arg(names(failed)));
    if (failed.isEmpty())
        return outcome + QStringLiteral("all %1 vectors passed").arg(vectors);
    return outcome + QStringLiteral("%1 of %2 vectors failed: %3").arg(failed.size()).arg(vectors).arg(names(failed));
}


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

bool reportJudged(const RunReport &report)
{
    if (report.errors && errorVerdict(*report.errors) == RateVerdict::NotJudged)
        return false;
    if (report.map)
        return report.map->judged();
    return report.sweeps.isEmpty() || !report.sweeps.first().limits.isEmpty();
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

QString reportHtml(const RunReport &report)
{
    const QString title = QStringLiteral("dtmf-rig %1: %2")
                              .arg(report.command, report.incomplete      ? QStringLiteral("incomplete")
                                                   : !reportPassed(report) ? QStringLiteral("FAIL")
                                                   : reportJudged(report)  ? QStringLiteral("pass")
                                                                           : QStringLiteral("not judged"));
    const QString style = QStringLiteral("\n"
                                         "body { font-family: sans-serif; margin: 1.5em; color: #222; }\n"
                                         "table { border-collapse: collapse; margin: 0.5em 0 1.5em; }\n"
                                         "th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; }\n"
                                         "th { background: #f0f0f0; }\n"
                                         "td.pass { color: %1; font-weight: bold; }\n"
                                         "td.fail { color: %2; font-weight: bold; }\n"
                                         "code { font-family: monospace; }\n"
                                         "svg.chart { display: block; margin: 0.5em 0 1.5em; }\n")
                              .arg(QLatin1String(OperateColour), QLatin1String(NonOperateColour));
    QString html;
    HtmlWriter page(&html);
    page.beginPage(title, style);
    page.element(QStringLiteral("h1"), title);
    if (report.incomplete) {
        page.begin(QStringLiteral("p"), QStringLiteral("incomplete"));
        page.element(QStringLiteral("strong"), incompleteText(report));
        page.end();
    }
    QVector<QStringList> setup{
        {QStringLiteral("started"), report.started},
        {QStringLiteral("port"), report.port},
        {QStringLiteral("audio device"), report.device.isEmpty() ? QStringLiteral("default") : report.device},
        {QStringLiteral("profile"), profileLabel(report.profile) + QStringLiteral(" (") + report.profile.title + QLatin1Char(')')},
        {QStringLiteral("0 dBm0 per component"), num(report.referenceDbfs) + QStringLiteral(" dBFS")},
        {QStringLiteral("calibration"), report.calibrationMs
                                            ? QStringLiteral("pin 7 rose %1 ms after the tone began")
                                                  .arg(num(*report.calibrationMs, 1))
                                            : QStringLiteral("not measured")}};
    if (report.sampling)
        setup.append({QStringLiteral("sampling"), samplingLine(*report.sampling, report.audio)});
    page.setupTable(QStringLiteral("setup"), setup);

    if (!report.vectors.isEmpty()) {
        page.element(QStringLiteral("h2"), QStringLiteral("Vectors"));
        page.begin(QStringLiteral("table"), QStringLiteral("vectors"));
        page.headRow({QStringLiteral("vector"), QStringLiteral("played"), QStringLiteral("expected"),
                      QStringLiteral("seen"), QStringLiteral("detect ms"), QStringLiteral("release ms"),
                      QStringLiteral("verdict"), QStringLiteral("missed"), QStringLiteral("wrong"),
                      QStringLiteral("extra"), QStringLiteral("error rate (95 % Wilson)")});
        page.begin(QStringLiteral("tbody"));
        for (const VectorResult &v : report.vectors)
            page.row({v.name, v.played,
                      Cell(v.expected.isEmpty() ? QStringLiteral("none") : v.expected, {}, !v.expected.isEmpty()),
                      Cell(v.seen.isEmpty() ? QStringLiteral("none") : v.seen, {}, !v.seen.isEmpty()),
                      delayCell(v.medianDetectMs), delayCell(v.medianReleaseMs),
                      Cell(verdictText(v.passed), v.passed ? QStringLiteral("pass") : QStringLiteral("fail")),
                      QString::number(v.errors.missed), QString::number(v.errors.wrong),
                      QString::number(v.errors.extra),
                      rateText(wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played)},
                     QStringLiteral("vector"));
        page.end();
        page.end();
    }
    if (!report.untested.isEmpty())
        page.paragraph(QStringLiteral("Not tested: %1 (%2 states no figure for them)")
                           .arg(report.untested.join(QStringLiteral(", ")), profileLabel(report.profile)),
                       {}, QStringLiteral("untested"));
    if (report.map) {
        const MapResult &m = *report.map;
        page.element(QStringLiteral("h2"), QStringLiteral("Acceptance map: %1").arg(mapKindName(m.kind)));
        page.paragraph(QStringLiteral("%1 rounds in %2 plays, %3 s, resolution %4 %5, %6 trial(s) a point")
                           .arg(m.rounds)
                           .arg(m.plays)
                           .arg(num(m.seconds, 1), num(m.resolution),
                                m.kind == MapKind::Frequency ? QStringLiteral("%") : QStringLiteral("dB"))
                           .arg(m.trials),
                       mapVerdict(m.judged(), m.passed()));
        for (const FrequencyMap &f : m.frequency) {
            page.element(QStringLiteral("h3"), QStringLiteral("Symbol %1").arg(f.symbol));
            page.begin(QStringLiteral("p"));
            page.text(QStringLiteral("low group ") + bandText(f.low));
            page.lineBreak();
            page.text(QStringLiteral("high group ") + bandText(f.high) + QStringLiteral(": "));
            page.element(QStringLiteral("strong"), mapVerdict(f.judged, f.passed));
            page.end();
            page.chart(frequencyMapChart(f, report.profile, m.reach));
        }
        if (m.levelTwist) {
            page.chart(levelTwistChart(*m.levelTwist, report.profile));
            QVector<QVector<Cell>> rows;
            for (const LevelTwistRow &r : m.levelTwist->rows)
                rows.append({num(r.levelDbm0), twistLimitText(r.forward), twistLimitText(r.reverse)});
            page.table(QStringLiteral("levels"),
                       {QStringLiteral("level (dBm0)"), QStringLiteral("forward twist"), QStringLiteral("reverse twist")},
                       rows);
        }
    }
    for (const SweepResult &s : report.sweeps) {
        page.element(QStringLiteral("h2"), QStringLiteral("Sweep of %1").arg(sweepParamName(s.param)));
        const Finding finding = sweepFinding(s, report.profile.name);
        page.paragraph(boundaryText(s) + QStringLiteral(", ")
                           + (s.bisect ? QStringLiteral("by bisection") : QStringLiteral("in steps")),
                       verdictWords(finding));
        page.paragraph({}, findingLine(finding), QStringLiteral("finding"));
        page.chart(sweepChart(s));
        page.chart(errorRateChart(s));
        QVector<QVector<Cell>> rows;
        for (const SweepPoint &p : s.points)
            rows.append({num(p.value), QString::number(p.trials), QString::number(p.successes),
                         num(100 * p.rate(), 0) + QStringLiteral(" %"), QString::number(p.missed),
                         QString::number(p.wrong), QString::number(p.extra),
                         rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)});
        page.table(QStringLiteral("points"),
                   {QStringLiteral("%1 (%2)").arg(sweepParamName(s.param), sweepUnit(s.param)),
                    QStringLiteral("trials"), successText(s.param), QStringLiteral("rate"), QStringLiteral("missed"),
                    QStringLiteral("wrong"), QStringLiteral("extra"), QStringLiteral("error rate (95 %)")},
                   rows);
    }
    if (report.errors) {
        page.element(QStringLiteral("h2"), QStringLiteral("Digit errors"));
        page.paragraph(errorRunText(*report.errors));
    }
    if (report.timing) {
        page.element(QStringLiteral("h2"), QStringLiteral("Timing of %1").arg(report.timing->vector));
        page.chart(timingChart(*report.timing));
    }
    if (report.receiverTiming)
        writeTimingHtml(page, *report.receiverTiming);
    // Last, below the charts: the page's top shows the run kind's own table and charts first.
    writeFindings(page, reportFindings(report));
    page.endPage();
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
                     // Never passed by default: a run without a criterion is not judged.
                     {QStringLiteral("passed"), reportPassed(report) && reportJudged(report)},
                     {QStringLiteral("judged"), reportJudged(report)},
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
                                   {QStringLiteral("medianDetectMs"), jsonNumber(v.medianDetectMs)},
                                   {QStringLiteral("medianReleaseMs"), jsonNumber(v.medianReleaseMs)},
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
                                  {QStringLiteral("incomplete"), s.incomplete},
                                  {QStringLiteral("finding"), findingJson(sweepFinding(s, report.profile.name))}});
    }
    root.insert(QStringLiteral("sweeps"), sweeps);
    QJsonArray findings;
    for (const Finding &f : reportFindings(report))
        findings.append(findingJson(f));
    root.insert(QStringLiteral("findings"), findings);
    if (report.command == QLatin1String("talkoff")) {
        const TalkOff t = talkOff(report.vectors);
        QJsonObject bySymbol;
        for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
            bySymbol.insert(it.key(), it.value());
        root.insert(QStringLiteral("talkOff"), QJsonObject{{QStringLiteral("detections"), t.detections},
                                                           {QStringLiteral("seconds"), t.seconds},
                                                           {QStringLiteral("perHour"), t.perHour()},
                                                           {QStringLiteral("bySymbol"), bySymbol}});
    }
    if (report.errors) {
        const ErrorRun &e = *report.errors;
        const RateVerdict verdict = errorVerdict(e);
        QJsonObject errors = errorsJson(e.errors);
        errors.insert(QStringLiteral("plays"), e.plays);
        errors.insert(QStringLiteral("playedMs"), e.playedMs);
        errors.insert(QStringLiteral("maxRatePct"), e.maxRatePct ? QJsonValue(*e.maxRatePct) : QJsonValue());
        errors.insert(QStringLiteral("judged"), verdict != RateVerdict::NotJudged);
        errors.insert(QStringLiteral("verdict"), rateVerdictName(verdict));
        errors.insert(QStringLiteral("passed"), verdict == RateVerdict::Passed);
        root.insert(QStringLiteral("errors"), errors);
    }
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
    QVector<JUnitCase> cases;
    for (const VectorResult &v : report.vectors)
        cases.append({QStringLiteral("receiver.vector"), v.name, v.passed, vectorFinding(v).reason});
    for (const SweepResult &s : report.sweeps)
        cases.append({QStringLiteral("receiver.sweep"), sweepParamName(s.param), s.passed,
                      findingLine(sweepFinding(s, report.profile.name))});
    if (report.map)
        cases.append({QStringLiteral("receiver.map"), mapKindName(report.map->kind), report.map->passed(),
                      QStringLiteral("the accepted region leaves the zone between %1's operate and non-operate limits")
                          .arg(profileLabel(report.profile))});
    // An error-rate run without a highest rate is skipped: neither passed nor failed.
    if (report.errors) {
        JUnitCase errors{QStringLiteral("receiver.errors"), QStringLiteral("digit error rate"),
                         errorVerdict(*report.errors) == RateVerdict::Passed, errorRunText(*report.errors)};
        if (!reportJudged(report)) {
            errors.skipped = true;
            errors.message = rateVerdictText(report.errors->errors, report.errors->maxRatePct);
        }
        cases.append(errors);
    }
    if (report.receiverTiming)
        cases += timingCases(*report.receiverTiming);
    return junitDocument(QStringLiteral("dtmf-rig ") + report.command, report.started, cases,
                         report.incomplete ? std::optional<QString>(incompleteText(report)) : std::nullopt);
}

QString resultTable(const RunReport &report)
{
    QString text;
    if (!report.vectors.isEmpty()) {
        TextTable table;
        table.add({QStringLiteral("vector"), QStringLiteral("played"), QStringLiteral("expected"),
                   QStringLiteral("seen"), QStringLiteral("detect ms"), QStringLiteral("release ms"),
                   QStringLiteral("verdict"), QStringLiteral("missed/wrong/extra"),
                   QStringLiteral("error rate (95 % Wilson)")});
        for (const VectorResult &v : report.vectors)
            table.add({v.name, v.played, v.expected.isEmpty() ? QStringLiteral("none") : v.expected,
                       v.seen.isEmpty() ? QStringLiteral("none") : v.seen, delayCell(v.medianDetectMs),
                       delayCell(v.medianReleaseMs), verdictText(v.passed),
                       QStringLiteral("%1/%2/%3").arg(v.errors.missed).arg(v.errors.wrong).arg(v.errors.extra),
                       rateText(wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played)});
        text += table.text();
    }
    if (!report.untested.isEmpty())
        text += QStringLiteral("not tested under %1: %2\n").arg(profileLabel(report.profile), report.untested.join(QStringLiteral(", ")));
    if (report.map) {
        const MapResult &m = *report.map;
        TextTable table;
        for (const FrequencyMap &f : m.frequency) {
            if (table.isEmpty())
                table.add({QStringLiteral("symbol"), QStringLiteral("group"), QStringLiteral("Hz"),
                           QStringLiteral("from %"), QStringLiteral("to %"), QStringLiteral("width %"),
                           QStringLiteral("centre %"), QStringLiteral("verdict")});
            for (const AcceptedBand *b : {&f.low, &f.high})
                table.add({QString(f.symbol), b == &f.low ? QStringLiteral("low") : QStringLiteral("high"),
                           num(b->nominalHz, 0), num(b->fromPct), num(b->toPct), num(b->widthPct()),
                           num(b->centrePct()) + (b->open ? QStringLiteral(" (open)") : QString()),
                           mapVerdict(f.judged, f.passed)});
        }
        if (m.levelTwist) {
            table.add({QStringLiteral("level (dBm0)"), QStringLiteral("forward twist"), QStringLiteral("reverse twist")});
            for (const LevelTwistRow &r : m.levelTwist->rows)
                table.add({num(r.levelDbm0), twistLimitText(r.forward), twistLimitText(r.reverse)});
        }
        text += table.text();
        text += QStringLiteral("%1 map: %2 rounds, %3 plays, %4 s: %5\n")
                    .arg(mapKindName(m.kind))
                    .arg(m.rounds)
                    .arg(m.plays)
                    .arg(num(m.seconds, 1), mapVerdict(m.judged(), m.passed()));
    }
    for (const SweepResult &s : report.sweeps) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        TextTable table;
        table.add({sweepParamName(s.param) + QStringLiteral(" (") + sweepUnit(s.param) + QLatin1Char(')'),
                   QStringLiteral("trials"), successText(s.param), QStringLiteral("rate"),
                   QStringLiteral("missed/wrong/extra"), QStringLiteral("error rate (95 % Wilson)")});
        for (const SweepPoint &p : s.points)
            table.add({num(p.value), QString::number(p.trials), QString::number(p.successes),
                       num(100 * p.rate(), 0) + QStringLiteral(" %"),
                       QStringLiteral("%1/%2/%3").arg(p.missed).arg(p.wrong).arg(p.extra),
                       rateText(wilsonInterval(p.trials - p.successes, p.trials), p.trials)});
        text += table.text();
        text += findingLine(sweepFinding(s, report.profile.name)) + QLatin1Char('\n');
    }
    if (report.errors)
        text += errorRunText(*report.errors) + QLatin1Char('\n');
    if (report.command == QLatin1String("talkoff")) {
        const TalkOff t = talkOff(report.vectors);
        QStringList symbols;
        for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
            symbols << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        text += QStringLiteral("talk-off: %1 in %2 s of speech, %3 an hour%4\n")
                    .arg(detectionsText(t.detections))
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
