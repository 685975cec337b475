/*
 * Turns a finished or stopped data sheet into its outputs: a JSON document, CSV rows, an HTML page
 * and a folder name, and reads the JSON back. The HTML goes through datasheetPage, which first
 * reduces the sheet to plain display strings and chart descriptions; datasheetHtml then only
 * escapes and lays them out. JSON and CSV are built straight from the findings, so they keep
 * numbers where the page has formatted text. datasheetJson and readDatasheetJson share their key
 * names, so a key has to change in both. The functions keep no state between calls; texts that
 * belong to a figure are looked up by its id.
 */
#include "receiver/datasheetreport.h"

#include "receiver/chartsvg.h"
#include "receiver/report.h"
#include "receiver/resultcharts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace receiver {

namespace {

// Also covers double quotes, so the result fits inside a double-quoted attribute as well as in
// element text.
QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// An absent number is written as JSON null rather than 0, so the key stays in the file and a
// reader can tell "none" from a real zero.
QJsonValue optionalNumber(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    // Works on a copy because replace() edits in place. Inner quotes are doubled before the outer
    // pair goes on: 5" tone, low becomes "5"" tone, low".
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// As requirementText words it: a boundary's zone lies beyond the side it must keep to, so a
// shortest tone at most 40 ms reads "≥ 40" (tones of 40 ms and more operate).
QString limitCell(const std::optional<Limit> &limit, bool boundary)
{
    if (!limit)
        return {};
    // The != acts as an exclusive or: a boundary figure flips the sign. AtMost 40 with boundary
    // set gives false != true, so "≥ 40"; without it, false != false, so "≤ 40".
    const bool atLeast = (limit->bound == Bound::AtLeast) != boundary;
    return QStringLiteral("%1 %2").arg(atLeast ? QStringLiteral("≥") : QStringLiteral("≤"), chart::number(limit->value));
}

// Looks the id up in the figure table; an id the table does not hold gives an empty string, not an
// error.
QString methodOf(const QString &id)
{
    for (const DatasheetFigure &f : datasheetFigures())
        if (id == QLatin1String(f.id))
            return QLatin1String(f.method);
    return {};
}

QString limitsFromOf(const QString &id)
{
    for (const DatasheetFigure &f : datasheetFigures())
        if (id == QLatin1String(f.id))
            return QLatin1String(f.limitsFrom);
    return {};
}

// A figure without a value shows a dash here, while a missing margin leaves its cell blank.
QString valueCell(const Finding &f)
{
    return f.value ? valueText(*f.value, f.uncertainty, f.unit) : QStringLiteral("—");
}

QString marginCell(const Finding &f)
{
    return f.margin ? figureText(*f.margin, f.uncertainty, f.unit) : QString();
}

QString samplingText(const Datasheet &sheet)
{
    return sheet.sampling ? samplingLine(*sheet.sampling, sheet.audio) : QStringLiteral("no stamped readings");
}

// For the page's own words: the finding's verdict, the stopped one told apart.
QString verdictClass(const Finding &f)
{
    // Between alone does not settle the colour: the finding's own passed() decides whether the
    // cell reads as a tolerated result or as a failure.
    if (f.verdict == Verdict::Between)
        return f.passed() ? QStringLiteral("between") : QStringLiteral("fail");
    // The name goes straight into the class attribute, so a colour applies only where PageStyle
    // has a td selector with the same word.
    return verdictName(f.verdict);
}

// The verdict in a table cell; a reason goes in the row below.
QString shortVerdict(const Finding &f)
{
    // Only the two verdicts that carry a separate reason get fixed short words; datasheetPage puts
    // that reason into the row's detail.
    switch (f.verdict) {
    case Verdict::NotJudged:
        return QStringLiteral("not judged");
    case Verdict::NotMeasured:
        return QStringLiteral("not measured");
    default:
        return verdictWords(f);
    }
}

// The figures table has a fixed layout, and its column widths add up to the full width: 22 + 17 +
// 2 × 10 + 15 + 11 + 15 = 100%, the limit class being used by two columns. In print, charts are
// capped at 85 mm so that two and their gap fit side by side in the 180 mm body. The class names
// here are the ones datasheetHtml and verdictClass write, so rename them together.
const char *const PageStyle =
    "body { font-family: sans-serif; margin: 1.5em; color: #222; font-size: 10.5pt; }\n"
    "h1 { font-size: 16pt; margin-bottom: 0.2em; }\n"
    "h2 { font-size: 13pt; margin-top: 1.2em; }\n"
    "table { border-collapse: collapse; margin: 0.4em 0 1em; }\n"
    "th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }\n"
    "th { background: #f0f0f0; }\n"
    "td.num { text-align: right; white-space: nowrap; }\n"
    "td.pass { color: #2e7d32; font-weight: bold; }\n"
    "td.between { color: #a06000; font-weight: bold; }\n"
    "td.fail { color: #c62828; font-weight: bold; }\n"
    "td.not-measured, td.not-judged { color: #666; }\n"
    "table.figures { width: 100%; table-layout: fixed; }\n"
    "table.figures code { overflow-wrap: anywhere; }\n"
    "tr.detail td { color: #555; font-size: 90%; border-top: none; }\n"
    "th.figure { width: 22%; } th.id { width: 17%; } th.limit { width: 10%; } th.value { width: 15%; }\n"
    "th.margin { width: 11%; } th.verdict { width: 15%; }\n"
    ".charts { display: flex; flex-wrap: wrap; gap: 0.5em; }\n"
    "figure.chart { margin: 0 0 0.8em; break-inside: avoid; page-break-inside: avoid; }\n"
    "svg.chart { display: block; max-width: 100%; height: auto; }\n"
    // 180 mm of content fit both A4 (210 mm) and Letter (216 mm) inside 15 mm margins.
    "@page { margin: 15mm; }\n"
    "@media print {\n"
    "  body { margin: 0; max-width: 180mm; font-size: 9pt; }\n"
    "  h2.charts-heading { break-before: page; page-break-before: always; }\n"
    "  h2.unmeasured-heading { break-before: auto; }\n"
    "  tr { break-inside: avoid; page-break-inside: avoid; }\n"
    "  thead { display: table-header-group; }\n"
    "  svg.chart { max-width: 85mm; }\n"
    "}\n";

// What ended a sheet early, when it was not the user: " (the audio output failed: ...)".
QString stoppedBy(const Datasheet &sheet)
{
    if (sheet.stopCause == StopCause::None || sheet.stopCause == StopCause::User)
        return {};
    // stopCauseText takes a run report, so a temporary one carries just the cause and its detail
    // to get the same wording.
    RunReport cause;
    cause.stopCause = sheet.stopCause;
    cause.stopDetail = sheet.stopDetail;
    return QStringLiteral(" (%1)").arg(stopCauseText(cause));
}

// The SVG is markup and goes in unescaped, inline, so the page needs no image files beside it.
void addChart(QString &html, const chart::Chart &c)
{
    html += QStringLiteral("<figure class=\"chart\">%1</figure>\n").arg(chart::chartSvg(c));
}

} // namespace

// Stopped is tested first, so an interrupted sheet never reads as pass or fail, whatever its
// figures say. The three words are also compared in datasheetPage, used as a CSS class and written
// to the JSON.
QString datasheetVerdict(const Datasheet &sheet)
{
    if (sheet.stopped)
        return QStringLiteral("stopped");
    return sheet.passed() ? QStringLiteral("pass") : QStringLiteral("fail");
}

// Writes the figures, the setup and the timings, but not the sweeps, maps or tones behind the
// charts; a sheet read back from this therefore has no data to draw charts from.
QByteArray datasheetJson(const Datasheet &sheet, const DatasheetSetup &setup)
{
    QJsonArray figures;
    for (const Finding &f : sheet.figures) {
        // findingJson gives the part findingFromJson reads back; the keys added here are extras
        // for other readers, except "detail", which readDatasheetJson takes itself.
        QJsonObject o = findingJson(f);
        o.insert(QStringLiteral("passed"), f.passed());
        o.insert(QStringLiteral("method"), methodOf(f.id));
        o.insert(QStringLiteral("limitsFrom"), limitsFromOf(f.id));
        o.insert(QStringLiteral("detail"), sheet.details.value(f.id));
        figures.append(o);
    }
    QJsonObject sampling;
    if (sheet.sampling) {
        sampling = {{QStringLiteral("mode"), samplingName(sheet.sampling->mode)},
                    {QStringLiteral("readings"), sheet.sampling->readings},
                    {QStringLiteral("invalid"), sheet.sampling->invalid},
                    {QStringLiteral("medianPeriodMs"), sheet.sampling->medianPeriodMs},
                    {QStringLiteral("p99PeriodMs"), sheet.sampling->p99PeriodMs},
                    {QStringLiteral("longestGapMs"), sheet.sampling->longestGapMs},
                    {QStringLiteral("medianRoundTripMs"), sheet.sampling->medianRoundTripMs},
                    {QStringLiteral("replayedPlays"), sheet.sampling->replayedPlays},
                    {QStringLiteral("longestReplayedGapMs"), sheet.sampling->longestReplayedGapMs}};
    } else {
        // Without measured readings only the requested mode is known. Both branches write "mode",
        // the one sampling key that readDatasheetJson uses.
        sampling = {{QStringLiteral("mode"), samplingName(setup.sampling)}};
    }
    // Stays an empty object when the sheet has no audio time base, so the key is there either way.
    QJsonObject timeBase;
    if (sheet.audio)
        timeBase = {{QStringLiteral("uncertaintyMs"), sheet.audio->uncertaintyMs},
                    {QStringLiteral("outputLatencyMs"), sheet.audio->outputLatencyMs},
                    {QStringLiteral("method"), sheet.audio->method}};
    QJsonArray times;
    for (const StepTime &t : sheet.times)
        times.append(QJsonObject{{QStringLiteral("step"), datasheetStepName(t.step)},
                                 {QStringLiteral("seconds"), t.seconds},
                                 {QStringLiteral("playedSeconds"), t.playedSeconds}});
    // QJsonObject sorts its keys, so the order written here does not set the order in the file.
    QJsonObject root{
        {QStringLiteral("schema"), QLatin1String(DatasheetSchemaName)},
        {QStringLiteral("schemaVersion"), DatasheetSchemaVersion},
        {QStringLiteral("dut"), QJsonObject{{QStringLiteral("model"), setup.model},
                                            {QStringLiteral("serial"), setup.serial},
                                            {QStringLiteral("operator"), setup.testedBy},
                                            {QStringLiteral("notes"), setup.notes}}},
        {QStringLiteral("setup"),
         QJsonObject{{QStringLiteral("started"), setup.started},
                     {QStringLiteral("port"), setup.port},
                     {QStringLiteral("audioOutput"), setup.device},
                     {QStringLiteral("referenceDbfs"), setup.referenceDbfs},
                     {QStringLiteral("outputLatencyMs"), setup.outputLatencyMs},
                     {QStringLiteral("sampling"), sampling},
                     {QStringLiteral("audioTimeBase"), timeBase},
                     {QStringLiteral("calibrationMs"), optionalNumber(sheet.calibrationMs)},
                     {QStringLiteral("toolVersion"), setup.toolVersion},
                     {QStringLiteral("profile"), QJsonObject{{QStringLiteral("name"), setup.profile.name},
                                                             {QStringLiteral("title"), setup.profile.title}}},
                     {QStringLiteral("quick"), setup.quick}}},
        {QStringLiteral("verdict"), datasheetVerdict(sheet)},
        {QStringLiteral("stopped"), sheet.stopped},
        {QStringLiteral("seconds"), sheet.seconds},
        {QStringLiteral("playedSeconds"), sheet.playedSeconds},
        {QStringLiteral("times"), times},
        {QStringLiteral("figures"), figures}};
    // These two keys appear only when there is something to say; a missing "stopCause" means there
    // was none.
    if (sheet.stopCause != StopCause::None)
        root.insert(QStringLiteral("stopCause"), stopCauseName(sheet.stopCause));
    if (!sheet.stopDetail.isEmpty())
        root.insert(QStringLiteral("stopDetail"), sheet.stopDetail);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Encoded as UTF-8, which the limit cells need for their ≥ and ≤ signs; the last line ends in a
// line break too.
QByteArray datasheetCsv(const Datasheet &sheet)
{
    const QStringList lines = QStringList{datasheetCsvHeader()} + datasheetCsvRows(sheet);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Thirteen columns, in the order datasheetCsvRows fills them: five for the figure and its value,
// two for each limit, and four from margin to detail. A column added here needs its field at the
// same place there.
QString datasheetCsvHeader()
{
    return QStringLiteral("id,title,unit,value,uncertainty,operate,operate source,non-operate,"
                          "non-operate source,margin,verdict,reason,detail");
}

// The fields in lead go in front of every row, for instance to tell several sheets apart in one
// table. The header does not know about them, so a caller that passes lead has to put matching
// column names before datasheetCsvHeader().
QStringList datasheetCsvRows(const Datasheet &sheet, const QStringList &lead)
{
    QStringList lines;
    // Up to ten significant digits, with a point as decimal sign whatever the locale, so a number
    // cannot bring in a comma. A missing number becomes an empty field.
    const auto number = [](const std::optional<double> &v) { return v ? QString::number(*v, 'g', 10) : QString(); };
    for (const Finding &f : sheet.figures) {
        // Returns two fields even when there is no limit; otherwise the columns after it would
        // shift.
        const auto limit = [&](const std::optional<Limit> &l) {
            return QStringList{limitCell(l, f.boundary), l ? l->source : QString()};
        };
        QStringList row{f.id, f.title, f.unit, number(f.value), number(f.uncertainty)};
        row += limit(f.limits.operate);
        row += limit(f.limits.nonOperate);
        row << number(f.margin) << verdictName(f.verdict) << f.reason << sheet.details.value(f.id);
        row = lead + row;
        // Quoting comes after lead is joined on, so the caller passes its fields raw; quoting them
        // beforehand would double their quotes.
        for (QString &field : row)
            field = csvField(field);
        lines << row.join(QLatin1Char(','));
    }
    return lines;
}

// Gathers everything the page shows as plain text. Nothing is escaped here, so whoever renders it
// as markup has to do that, as datasheetHtml does with esc().
DatasheetPage datasheetPage(const Datasheet &sheet, const DatasheetSetup &setup)
{
    DatasheetPage page;
    page.verdict = datasheetVerdict(sheet);
    const QString name = setup.model.isEmpty() ? QStringLiteral("receiver") : setup.model;
    // The trim removes the space left by an empty serial: with neither model nor serial the title
    // is "Data sheet: receiver".
    page.title = QStringLiteral("Data sheet: %1 %2").arg(name, setup.serial).trimmed();
    page.verdictLine = page.verdict == QLatin1String("stopped")
                           ? QStringLiteral("Stopped%1: what was measured until then; the rest is not measured.")
                                 .arg(stoppedBy(sheet))
                       : page.verdict == QLatin1String("pass") ? QStringLiteral("PASS: no judged figure fails.")
                                                               : QStringLiteral("FAIL: a judged figure fails.");
    // The rows are shown in this order. Times in the "run" row are rounded to whole seconds: a
    // quick run of 95.6 s with 40.2 s playing reads "quick look, 96 s, 40 s of it playing".
    page.header = {
        {QStringLiteral("model"), setup.model},
        {QStringLiteral("serial"), setup.serial},
        {QStringLiteral("operator"), setup.testedBy},
        {QStringLiteral("notes"), setup.notes},
        {QStringLiteral("date"), setup.started},
        {QStringLiteral("tool"), QStringLiteral("dtmf-rig %1").arg(setup.toolVersion)},
        {QStringLiteral("profile"), QStringLiteral("%1 (%2)").arg(setup.profile.name, setup.profile.title)},
        {QStringLiteral("port"), setup.port},
        {QStringLiteral("audio output"), setup.device.isEmpty() ? QStringLiteral("default") : setup.device},
        {QStringLiteral("0 dBm0 per component"), QStringLiteral("%1 dBFS").arg(chart::number(setup.referenceDbfs))},
        {QStringLiteral("output latency"), QStringLiteral("%1 ms").arg(chart::number(setup.outputLatencyMs))},
        {QStringLiteral("sampling and time base"), samplingText(sheet)},
        {QStringLiteral("run"), QStringLiteral("%1%2 s, %3 s of it playing")
                                    .arg(setup.quick ? QStringLiteral("quick look, ") : QString())
                                    .arg(sheet.seconds, 0, 'f', 0)
                                    .arg(sheet.playedSeconds, 0, 'f', 0)},
    };

    for (const Finding &f : sheet.figures) {
        // Unlike the CSV, which has a unit column of its own, the page puts the unit behind each
        // limit, as in "≥ 40 ms".
        const auto limit = [&](const std::optional<Limit> &l) {
            return l ? QStringLiteral("%1 %2").arg(limitCell(l, f.boundary), f.unit) : QString();
        };
        // The reason stands beside what was not judged or measured; the rest is its detail.
        QStringList beside;
        if (f.verdict == Verdict::NotJudged || f.verdict == Verdict::NotMeasured)
            beside << f.reason;
        if (!sheet.details.value(f.id).isEmpty())
            beside << sheet.details.value(f.id);
        // The row is filled by position and its fields here are all strings, so two swapped
        // entries would still compile and show up only as text in the wrong column.
        page.figures.append({f.id, f.title, limit(f.limits.operate), limit(f.limits.nonOperate), valueCell(f),
                             marginCell(f), shortVerdict(f), verdictClass(f), beside.join(QStringLiteral("; "))});
        // The same reason is listed a second time, for the page's "Not measured" section; figures
        // that were measured but not judged stay out of it.
        if (f.verdict == Verdict::NotMeasured)
            page.unmeasured.append({f.id, f.reason});
    }

    page.charts = datasheetCharts(sheet, setup.profile);
    return page;
}

QString datasheetHtml(const Datasheet &sheet, const DatasheetSetup &setup)
{
    const DatasheetPage page = datasheetPage(sheet, setup);
    // Passing both texts in one arg() call replaces the markers in a single pass. With chained
    // calls, a percent sign and digit in the title could be taken for the next marker.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                                  "<title>%1</title>\n<style>\n%2</style>\n</head>\n<body>\n")
                       .arg(esc(page.title), QLatin1String(PageStyle));
    html += QStringLiteral("<h1>%1</h1>\n").arg(esc(page.title));
    // The verdict is one of datasheetVerdict's three fixed words, so it serves as a class name
    // without escaping.
    html += QStringLiteral("<p class=\"verdict %1\"><strong>%2</strong></p>\n").arg(page.verdict, esc(page.verdictLine));
    html += QStringLiteral("<table class=\"setup\">\n");
    for (const auto &[key, value] : page.header)
        html += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(esc(key), esc(value));
    html += QStringLiteral("</table>\n");

    html += QStringLiteral("<h2>Figures</h2>\n<table class=\"figures\">\n<thead><tr><th class=\"figure\">figure</th>"
                           "<th class=\"id\">id</th><th class=\"limit\">operate</th><th class=\"limit\">non-operate</th>"
                           "<th class=\"value\">value</th><th class=\"margin\">margin</th>"
                           "<th class=\"verdict\">verdict</th></tr></thead>\n<tbody>\n");
    for (const DatasheetPage::Row &r : page.figures) {
        // The id fills %1 twice: as the row's anchor, so a link can jump to a figure, and as the
        // visible code. All eight texts go in with one call, so a "%5" inside a title stays as it
        // is.
        html += QStringLiteral("<tr class=\"figure\" id=\"%1\"><td>%2</td><td><code>%1</code></td><td class=\"num\">%3"
                               "</td><td class=\"num\">%4</td><td class=\"num\">%5</td><td class=\"num\">%6</td>"
                               "<td class=\"%7\">%8</td></tr>\n")
                    .arg(esc(r.id), esc(r.title), esc(r.operate), esc(r.nonOperate), esc(r.value), esc(r.margin),
                         r.verdictClass, esc(r.verdict));
        // One empty cell plus a span of six matches the table's seven columns; adding a column
        // means widening the span.
        if (!r.detail.isEmpty())
            html += QStringLiteral("<tr class=\"detail\"><td></td><td colspan=\"6\">%1</td></tr>\n").arg(esc(r.detail));
    }
    html += QStringLiteral("</tbody>\n</table>\n");

    html += QStringLiteral("<h2 class=\"charts-heading\">Charts</h2>\n<div class=\"charts\">\n");
    for (const chart::Chart &c : page.charts)
        addChart(html, c);
    html += QStringLiteral("</div>\n");

    QStringList unmeasured;
    // Each id and reason is escaped here, before the list markup goes round it, so the joined text
    // is inserted below as it is.
    for (const auto &[id, reason] : page.unmeasured)
        unmeasured << QStringLiteral("<li><code>%1</code>: %2</li>").arg(esc(id), esc(reason));
    html += QStringLiteral("<h2 class=\"unmeasured-heading\">Not measured</h2>\n");
    html += unmeasured.isEmpty() ? QStringLiteral("<p>Every figure was measured.</p>\n")
                                 : QStringLiteral("<ul class=\"unmeasured\">\n%1\n</ul>\n").arg(unmeasured.join(QLatin1Char('\n')));
    html += QStringLiteral("<h2>How each figure is measured</h2>\n<table class=\"methods\">\n"
                           "<thead><tr><th>id</th><th>method</th><th>limits from</th></tr></thead>\n<tbody>\n");
    // Runs over the whole figure table, not the sheet's findings, so the methods are listed in
    // full even when a sheet holds fewer figures.
    for (const DatasheetFigure &f : datasheetFigures())
        html += QStringLiteral("<tr><td><code>%1</code></td><td>%2</td><td>%3</td></tr>\n")
                    .arg(QLatin1String(f.id), esc(QLatin1String(f.method)), esc(QLatin1String(f.limitsFrom)));
    html += QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n");
    return html;
}

// Each group is drawn only if its measurement exists, so a stopped sheet may give few charts or
// none. The sweeps are walked twice, first for S/N and then for the rest, which keeps the order
// within each group: level, S/N a, twist, S/N b come out as S/N a, S/N b, level, twist.
QVector<chart::Chart> datasheetCharts(const Datasheet &sheet, const Profile &profile)
{
    QVector<chart::Chart> charts;
    if (sheet.frequencyMap)
        for (const FrequencyMap &m : sheet.frequencyMap->frequency)
            charts.append(frequencyMapChart(m, profile, sheet.frequencyMap->reach));
    // Two checks, because the map result can exist without its level and twist part.
    if (sheet.levelTwistMap && sheet.levelTwistMap->levelTwist)
        charts.append(levelTwistChart(*sheet.levelTwistMap->levelTwist, profile));
    if (sheet.timing) {
        const double resolution = sheet.timing->resolutionMs();
        charts.append(delayHistogramChart(QStringLiteral("detect delay"), detectDelays(sheet.timing->tones), resolution));
        charts.append(delayHistogramChart(QStringLiteral("release delay"), releaseDelays(sheet.timing->tones), resolution));
    }
    // S/N against detection first, then the other sweeps.
    for (const bool snr : {true, false})
        for (const SweepResult &s : sheet.sweeps)
            if ((s.param == SweepParam::Snr) == snr)
                charts.append(sweepChart(s));
    return charts;
}

// Returns the sheet and setup, or nothing with the reason in *error, which must point to a string
// since the failure paths write to it unchecked. Keys missing outside the schema check and the
// figures do not fail the read; they fall back to defaults.
std::optional<DatasheetFile> readDatasheetJson(const QByteArray &json, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // Covers two cases: text that does not parse, and valid JSON whose top level is something
    // else, such as an array. The parse error tells them apart for the message.
    if (!doc.isObject()) {
        *error = parse.error == QJsonParseError::NoError ? QStringLiteral("the file holds no JSON object")
                                                         : QStringLiteral("not JSON: %1").arg(parse.errorString());
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("schema")).toString() != QLatin1String(DatasheetSchemaName)) {
        *error = QStringLiteral("not a data sheet (no schema \"%1\")").arg(QLatin1String(DatasheetSchemaName));
        return std::nullopt;
    }
    // toInt() gives 0 for a missing or non-numeric version, which the lower bound then rejects.
    const int version = root.value(QStringLiteral("schemaVersion")).toInt();
    if (version < 1 || version > DatasheetSchemaVersion) {
        *error = QStringLiteral("data sheet of schema version %1; this reads 1 to %2").arg(version).arg(DatasheetSchemaVersion);
        return std::nullopt;
    }
    DatasheetFile file;
    for (const QJsonValue &v : root.value(QStringLiteral("figures")).toArray()) {
        // One unreadable finding rejects the whole file, so a caller never gets a sheet with
        // figures silently left out.
        const std::optional<Finding> f = findingFromJson(v.toObject(), error);
        if (!f)
            return std::nullopt;
        file.sheet.figures.append(*f);
        // The writer stores an empty string for a figure without detail; skipping it keeps the
        // details map to real entries.
        if (const QString detail = v.toObject().value(QStringLiteral("detail")).toString(); !detail.isEmpty())
            file.sheet.details.insert(f->id, detail);
    }
    file.sheet.stopped = root.value(QStringLiteral("stopped")).toBool();
    file.sheet.seconds = root.value(QStringLiteral("seconds")).toDouble();
    file.sheet.playedSeconds = root.value(QStringLiteral("playedSeconds")).toDouble();
    const QJsonObject dut = root.value(QStringLiteral("dut")).toObject();
    DatasheetSetup &setup = file.setup;
    setup.model = dut.value(QStringLiteral("model")).toString();
    setup.serial = dut.value(QStringLiteral("serial")).toString();
    setup.testedBy = dut.value(QStringLiteral("operator")).toString();
    setup.notes = dut.value(QStringLiteral("notes")).toString();
    const QJsonObject set = root.value(QStringLiteral("setup")).toObject();
    setup.started = set.value(QStringLiteral("started")).toString();
    setup.port = set.value(QStringLiteral("port")).toString();
    setup.device = set.value(QStringLiteral("audioOutput")).toString();
    // A missing reference level falls back to the default level, since 0 would be a meaningful
    // dBFS value; the latency below simply falls back to 0.
    setup.referenceDbfs = set.value(QStringLiteral("referenceDbfs")).toDouble(DefaultReferenceDbfs);
    setup.outputLatencyMs = set.value(QStringLiteral("outputLatencyMs")).toDouble();
    setup.toolVersion = set.value(QStringLiteral("toolVersion")).toString();
    setup.quick = set.value(QStringLiteral("quick")).toBool();
    if (const QJsonValue calibration = set.value(QStringLiteral("calibrationMs")); calibration.isDouble())
        file.sheet.calibrationMs = calibration.toDouble();
    // A missing or unknown mode name is read as Fast instead of failing the file.
    setup.sampling = parseSampling(set.value(QStringLiteral("sampling")).toObject().value(QStringLiteral("mode")).toString())
                         .value_or(Sampling::Fast);
    // A built-in profile comes back whole; a user's file is known by its name and title only.
    const QJsonObject profile = set.value(QStringLiteral("profile")).toObject();
    for (const Profile &p : builtInProfiles())
        if (p.name == profile.value(QStringLiteral("name")).toString())
            setup.profile = p;
    // Has to follow the loop, which overwrites the whole profile. The name and title from the file
    // thus win even over a built-in profile whose title has since changed.
    setup.profile.name = profile.value(QStringLiteral("name")).toString();
    setup.profile.title = profile.value(QStringLiteral("title")).toString();
    return file;
}

// Joins model, serial and time with underscores: model "X 1/2" and serial "007" give
// "datasheet-X-1-2_007_" followed by the time.
QString datasheetFolderName(const DatasheetSetup &setup, const QDateTime &time)
{
    // The plus makes a run of other characters collapse into one dash, so "A / B" becomes "A-B".
    // Static, so the pattern is set up once.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    QStringList parts;
    for (const QString &s : {setup.model, setup.serial}) {
        const QString safe = QString(s).replace(unsafe, QStringLiteral("-"));
        // Leaves out an empty model or serial, which would otherwise put two underscores in a row.
        if (!safe.isEmpty())
            parts << safe;
    }
    // Must come before the time is added, because after that the list is never empty.
    if (parts.isEmpty())
        parts << QStringLiteral("receiver");
    parts << time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QStringLiteral("datasheet-") + parts.join(QLatin1Char('_'));
}

} // namespace receiver
