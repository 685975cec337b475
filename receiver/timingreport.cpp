#include "receiver/timingreport.h"

#include "receiver/chartsvg.h"
#include "receiver/finding.h"
#include "receiver/report.h"
#include "receiver/resultcharts.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

// Enough bins to show a spread's shape; none finer than the clock's display of a tenth of a ms.
constexpr int MaxBins = 40;
constexpr double MinBinMs = 0.1;
constexpr int DiagramWidth = 720;
constexpr int DiagramLabelWidth = 70;
constexpr int DiagramRight = 20;
constexpr int LaneHeight = 26;
constexpr int LaneGap = 30;
constexpr int DiagramTop = 34;
constexpr double DiagramPadMs = 15;
constexpr int DiagramTicks = 10;
constexpr double TickPx = 5;
constexpr double BracketEndPx = 5;
constexpr double TitleSizePx = 13;
constexpr double LabelSizePx = 12;
constexpr double TickLabelSizePx = 11;
// A label's width per pixel of its size and character, about; a figure wider than its room is left out.
constexpr double TextWidthPerPx = 0.6;

// A measured time at the digits of the run's resolution.
QString at(double ms, double resolutionMs)
{
    return figureText(ms, resolutionMs, {});
}

QString glitchText(const Glitch &g, double resolutionMs)
{
    return QStringLiteral("%1 at %2 ms, high %3 ms%4")
        .arg(glitchName(g.kind), at(g.atMs, resolutionMs), at(g.highMs, resolutionMs),
             g.tone >= 0 ? QStringLiteral(" (tone %1)").arg(g.tone + 1) : QString());
}

QString headline(const TimingResult &result)
{
    return QStringLiteral("%1 tones of %2 ms, %3 ms apart")
        .arg(result.tones.size())
        .arg(chart::number(result.toneMs, 0), chart::number(result.pauseMs, 0));
}

QStringList tableHead()
{
    return {QStringLiteral("symbol"), QStringLiteral("tones"), QStringLiteral("missed"),
            QStringLiteral("detect ms min / median / p95 / max"), QStringLiteral("release ms min / median / p95 / max"),
            QStringLiteral("code failures"), QStringLiteral("glitches")};
}

QStringList tableRow(const TimingRow &r, double resolutionMs)
{
    return {r.label, QString::number(r.tones), QString::number(r.missed), delayStatsText(r.detect, resolutionMs),
            delayStatsText(r.release, resolutionMs), QString::number(r.codeFailures), QString::number(r.glitches)};
}

// The narrowest round width (1, 2 or 5 times a power of ten) at least minimum.
double roundUp(double minimum)
{
    const double power = std::pow(10.0, std::floor(std::log10(minimum)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= minimum - 1e-12)
            return factor * power;
    return 10 * power;
}

QJsonObject statsJson(const DelayStats &s)
{
    return {{QStringLiteral("count"), s.count}, {QStringLiteral("min"), s.min},
            {QStringLiteral("median"), s.median}, {QStringLiteral("p95"), s.p95},
            {QStringLiteral("max"), s.max}};
}

chart::Text label(QPointF point, const QString &words, double sizePx, chart::Anchor anchor = chart::Anchor::Start)
{
    chart::Text t;
    t.at = point;
    t.text = words;
    t.sizePx = sizePx;
    t.anchor = anchor;
    return t;
}

} // namespace

QString timingTable(const TimingResult &result)
{
    const double resolution = result.resolutionMs();
    QString text = QStringLiteral("%1; resolution %2\n%3\n%4\n")
                       .arg(headline(result), resolutionFigure(resolution), timingFigures(result),
                            samplingLine(result.sampling, result.audio));
    TextTable table;
    table.add(tableHead());
    for (const TimingRow &r : timingRows(result))
        table.add(tableRow(r, resolution));
    text += table.text();
    for (const Glitch &g : result.glitches)
        text += QStringLiteral("glitch: ") + glitchText(g, resolution) + QLatin1Char('\n');
    text += QStringLiteral("timing: %1%2\n")
                .arg(timingPassed(result) ? QStringLiteral("pass") : QStringLiteral("FAIL"),
                     result.incomplete ? QStringLiteral(" (stopped: incomplete)") : QString());
    return text;
}

DelayBins delayBins(const QVector<double> &values, double resolutionMs)
{
    const DelayStats stats = delayStats(values);
    // The range holds the values and the resolution's band around their median.
    double low = values.isEmpty() ? 0 : std::min(stats.min, stats.median - resolutionMs);
    double high = values.isEmpty() ? 1 : std::max(stats.max, stats.median + resolutionMs);
    DelayBins bins;
    bins.widthMs = roundUp(std::max((high - low) / MaxBins, MinBinMs));
    low = std::floor(low / bins.widthMs) * bins.widthMs;
    high = std::max(low + bins.widthMs, std::ceil(high / bins.widthMs - 1e-9) * bins.widthMs);
    bins.lowMs = low;
    bins.counts = QVector<int>(std::max(1, int(std::lround((high - low) / bins.widthMs))), 0);
    const int last = int(bins.counts.size()) - 1;
    for (const double v : values)
        ++bins.counts[std::clamp(int((v - low) / bins.widthMs), 0, last)];
    return bins;
}

QString delayHistogramSvg(const QString &title, const QVector<double> &values, double resolutionMs)
{
    return chart::chartSvg(delayHistogramChart(title, values, resolutionMs));
}

QString resolutionFigure(double resolutionMs)
{
    return QStringLiteral("±%1 ms").arg(resolutionNumber(resolutionMs));
}

chart::Chart toneTimingChart(const ToneTiming &tone, double resolutionMs)
{
    return tonesTimingChart(QStringLiteral("tone %1 (%2): the tone, pin 7 (tone valid) and the code on pins 6, 5, 4, 3")
                                .arg(tone.index + 1)
                                .arg(tone.symbol),
                            {tone}, resolutionMs);
}

chart::Chart tonesTimingChart(const QString &heading, const QVector<ToneTiming> &tones, double resolutionMs)
{
    using namespace chart;
    const double origin = tones.isEmpty() ? 0 : tones.first().startMs;
    double first = 0;
    double last = 0;
    for (const ToneTiming &tone : tones) {
        first = std::min(first, tone.riseMs.value_or(origin) - origin);
        last = std::max(last, std::max(tone.endMs, tone.fallMs.value_or(tone.endMs)) - origin);
    }
    first -= DiagramPadMs;
    last += DiagramPadMs;
    const double plotLeft = DiagramLabelWidth;
    const double plotRight = DiagramWidth - DiagramRight;
    const Scale x{origin + first, origin + last, plotLeft, plotRight};
    const int lanes = 3;
    const int height = DiagramTop + lanes * (LaneHeight + LaneGap) + 30;
    Chart c{QStringLiteral("chart tone-timing"), heading, QSizeF(DiagramWidth, height), {}};
    Text head = label({plotLeft, 18}, heading, TitleSizePx);
    head.bold = true;
    c.add({head, {}, {}});
    const auto lane = [](int i) { return double(DiagramTop + i * (LaneHeight + LaneGap)); };
    // The words that fit across width px, the longer first; none when neither does. A tone
    // alone has the chart to itself: its figures are always written.
    const bool alone = tones.size() == 1;
    const auto fitting = [alone](double width, const QStringList &choices) {
        if (alone)
            return choices.first();
        for (const QString &words : choices)
            if (words.size() * LabelSizePx * TextWidthPerPx <= width)
                return words;
        return QString();
    };
    const auto block = [&](const QString &cls, int laneIndex, double from, double to, const QString &colour,
                           const QString &text, const QString &shortText) {
        Paint fill;
        fill.fill = colour;
        const double left = x(from);
        const double width = std::max(1.0, x(to) - left);
        c.add({Rect{QRectF(left, lane(laneIndex) + 2, width, LaneHeight - 4), fill}, cls, text});
        if (const QString shown = fitting(width, {text, shortText}); !shown.isEmpty()) {
            Text t = label({left + width / 2, lane(laneIndex) + LaneHeight / 2.0 + 4}, shown, LabelSizePx, Anchor::Middle);
            t.colour = QLatin1String(colours::Background);
            c.add({t, {}, {}});
        }
    };
    const char *labels[] = {"tone", "pin 7", "code"};
    for (int i = 0; i < lanes; ++i) {
        c.add({label({6, lane(i) + LaneHeight / 2.0 + 4}, QLatin1String(labels[i]), LabelSizePx), {}, {}});
        Paint rule;
        rule.stroke = QLatin1String(colours::Lane);
        c.add({Line{{plotLeft, lane(i) + LaneHeight}, {plotRight, lane(i) + LaneHeight}, rule}, {}, {}});
    }
    // The delays as brackets between the lanes, their figures on them.
    const auto bracket = [&](const QString &cls, double from, double to, double y, const QString &text,
                             const QString &shortText) {
        Paint note;
        note.stroke = QLatin1String(colours::Boundary);
        note.strokeWidth = 2;
        c.add({Line{{x(from), y}, {x(to), y}, note}, cls, text});
        note.strokeWidth = 1;
        for (const double end : {from, to})
            c.add({Line{{x(end), y - BracketEndPx}, {x(end), y + BracketEndPx}, note}, {}, {}});
        // A figure may spill a little past a short bracket, not over its neighbour's.
        if (const QString shown = fitting(std::max(x(to) - x(from), 0.0) + 2 * BracketEndPx, {text, shortText});
            !shown.isEmpty()) {
            Text t = label({(x(from) + x(to)) / 2, y - 7}, shown, LabelSizePx, Anchor::Middle);
            t.colour = QLatin1String(colours::Boundary);
            c.add({t, cls, {}});
        }
    };
    const double between = lane(1) - LaneGap / 2.0 + 6;
    for (const ToneTiming &tone : tones) {
        const QString symbol(tone.symbol);
        block(QStringLiteral("tone"), 0, tone.startMs, tone.endMs, QLatin1String(colours::Curve),
              QStringLiteral("%1 ms").arg(chart::number(tone.endMs - tone.startMs, 1)), symbol);
        if (!tone.riseMs)
            continue;
        const double fall = tone.fallMs.value_or(*tone.riseMs + tone.highMs.value_or(0));
        block(QStringLiteral("pin-high"), 1, *tone.riseMs, fall, QLatin1String(colours::Pin),
              tone.highMs ? QStringLiteral("high %1 ms").arg(at(*tone.highMs, resolutionMs)) : QString(),
              tone.highMs ? at(*tone.highMs, resolutionMs) : QString());
        const QString seen = tone.seenAtRise.isNull() ? QStringLiteral("?") : QString(tone.seenAtRise);
        block(QStringLiteral("code"), 2, *tone.riseMs, fall,
              QLatin1String(tone.codeValidAtRise && tone.codeSteady ? colours::Operate : colours::NonOperate),
              QStringLiteral("code %1%2").arg(seen, tone.codeValidAtRise ? QString() : QStringLiteral(" (wrong at rise)")),
              seen);
        const QString detect = at(*tone.detectMs, resolutionMs);
        bracket(QStringLiteral("detect"), tone.startMs, *tone.riseMs, between,
                QStringLiteral("detect %1 ms").arg(detect), detect);
        if (tone.fallMs) {
            const QString release = at(*tone.releaseMs, resolutionMs);
            bracket(QStringLiteral("release"), tone.endMs, *tone.fallMs, between + LaneHeight + LaneGap,
                    QStringLiteral("release %1 ms").arg(release), release);
        }
    }
    const double axisY = lane(lanes) - LaneGap + 12;
    Paint tick;
    tick.stroke = QLatin1String(colours::Tick);
    for (const double t : niceTicks(first, last, DiagramTicks)) {
        c.add({Line{{x(origin + t), axisY}, {x(origin + t), axisY + TickPx}, tick}, {}, {}});
        c.add({label({x(origin + t), axisY + 17}, chart::number(t), TickLabelSizePx, Anchor::Middle), {}, {}});
    }
    c.add({label({(plotLeft + plotRight) / 2, height - 4.0},
                 QStringLiteral("ms from the %1 first sample; each time ±%2 ms")
                     .arg(alone ? QStringLiteral("tone's") : QStringLiteral("first tone's"), resolutionNumber(resolutionMs)),
                 LabelSizePx, Anchor::Middle),
           {}, {}});
    return c;
}

int shownTone(const TimingResult &result)
{
    return shownTone(result.tones);
}

int shownTone(const QVector<ToneTiming> &tones)
{
    for (const ToneTiming &t : tones)
        if (!t.passed())
            return int(&t - tones.constData());
    const double median = delayStats(detectDelays(tones)).median;
    int best = 0;
    for (int i = 0; i < tones.size(); ++i)
        if (tones.at(i).detectMs
            && std::abs(*tones.at(i).detectMs - median) < std::abs(tones.at(best).detectMs.value_or(1e9) - median))
            best = i;
    return tones.isEmpty() ? -1 : best;
}

void writeTimingHtml(HtmlWriter &page, const TimingResult &result)
{
    const double resolution = result.resolutionMs();
    page.element(QStringLiteral("h2"), QStringLiteral("Receiver timing"));
    page.paragraph(QStringLiteral("%1; every delay ±%2 ms (half the sampling period's p99, half the round trip's p99 and the audio time base)")
                       .arg(headline(result), resolutionNumber(resolution)),
                   timingPassed(result) ? QStringLiteral("pass") : QStringLiteral("FAIL"));
    page.paragraph(timingFigures(result));
    QVector<QVector<Cell>> rows;
    for (const TimingRow &r : timingRows(result)) {
        QVector<Cell> cells;
        for (const QString &text : tableRow(r, resolution))
            cells.append(text);
        rows.append(cells);
    }
    page.table(QStringLiteral("timing"), tableHead(), rows);
    for (const Glitch &g : result.glitches)
        page.paragraph(glitchText(g, resolution), {}, QStringLiteral("glitch"));
    page.chart(delayHistogramChart(QStringLiteral("detect delay"), detectDelays(result.tones), resolution));
    page.chart(delayHistogramChart(QStringLiteral("release delay"), releaseDelays(result.tones), resolution));
    const int shown = shownTone(result);
    if (shown >= 0)
        page.chart(toneTimingChart(result.tones.at(shown), resolution));
}

QString timingHtml(const TimingResult &result)
{
    QString html;
    HtmlWriter page(&html);
    writeTimingHtml(page, result);
    return html;
}

QVector<JUnitCase> timingCases(const TimingResult &result)
{
    QVector<JUnitCase> cases;
    for (const TimingRow &r : timingRows(result))
        cases.append({QStringLiteral("receiver.timing"), r.label,
                      r.missed == 0 && r.codeFailures == 0 && r.glitches == 0,
                      QStringLiteral("%1 of %2 tones missed, %3 code failures, %4 glitches")
                          .arg(r.missed)
                          .arg(r.tones)
                          .arg(r.codeFailures)
                          .arg(r.glitches)});
    return cases;
}

QJsonObject samplingJson(const SamplingStats &s)
{
    return {{QStringLiteral("mode"), samplingName(s.mode)},
            {QStringLiteral("readings"), s.readings},
            {QStringLiteral("withoutWholeReply"), s.invalid},
            {QStringLiteral("periodMedianMs"), s.medianPeriodMs},
            {QStringLiteral("periodP99Ms"), s.p99PeriodMs},
            {QStringLiteral("longestGapMs"), s.longestGapMs},
            {QStringLiteral("roundTripMedianMs"), s.medianRoundTripMs},
            {QStringLiteral("replayedPlays"), s.replayedPlays},
            {QStringLiteral("longestReplayedGapMs"), s.longestReplayedGapMs}};
}

QJsonObject audioJson(const AudioTimeBase &a)
{
    return {{QStringLiteral("uncertaintyMs"), a.uncertaintyMs},
            {QStringLiteral("outputLatencyMs"), a.outputLatencyMs},
            {QStringLiteral("method"), a.method}};
}

QJsonObject timingJson(const TimingResult &result)
{
    QJsonArray tones;
    for (const ToneTiming &t : result.tones)
        tones.append(QJsonObject{{QStringLiteral("index"), t.index},
                                 {QStringLiteral("symbol"), QString(t.symbol)},
                                 {QStringLiteral("startMs"), t.startMs},
                                 {QStringLiteral("endMs"), t.endMs},
                                 {QStringLiteral("detectMs"), jsonNumber(t.detectMs)},
                                 {QStringLiteral("releaseMs"), jsonNumber(t.releaseMs)},
                                 {QStringLiteral("highMs"), jsonNumber(t.highMs)},
                                 {QStringLiteral("riseUncertaintyMs"), t.riseUncertaintyMs},
                                 {QStringLiteral("fallUncertaintyMs"), t.fallUncertaintyMs},
                                 {QStringLiteral("seenAtRise"), t.seenAtRise.isNull() ? QString() : QString(t.seenAtRise)},
                                 {QStringLiteral("codeValidAtRise"), t.codeValidAtRise},
                                 {QStringLiteral("codeSteady"), t.codeSteady},
                                 {QStringLiteral("rises"), t.rises},
                                 {QStringLiteral("passed"), t.passed()}});
    QJsonArray glitches;
    for (const Glitch &g : result.glitches)
        glitches.append(QJsonObject{{QStringLiteral("kind"), glitchName(g.kind)},
                                    {QStringLiteral("atMs"), g.atMs},
                                    {QStringLiteral("highMs"), g.highMs},
                                    {QStringLiteral("tone"), g.tone}});
    QJsonArray rows;
    for (const TimingRow &r : timingRows(result))
        rows.append(QJsonObject{{QStringLiteral("symbol"), r.label},
                                {QStringLiteral("tones"), r.tones},
                                {QStringLiteral("missed"), r.missed},
                                {QStringLiteral("detectMs"), statsJson(r.detect)},
                                {QStringLiteral("releaseMs"), statsJson(r.release)},
                                {QStringLiteral("codeFailures"), r.codeFailures},
                                {QStringLiteral("glitches"), r.glitches}});
    return {{QStringLiteral("toneMs"), result.toneMs},
            {QStringLiteral("pauseMs"), result.pauseMs},
            {QStringLiteral("profile"), result.profile},
            {QStringLiteral("toneFrom"), result.toneFrom},
            {QStringLiteral("pauseFrom"), result.pauseFrom},
            {QStringLiteral("resolutionMs"), result.resolutionMs()},
            {QStringLiteral("passed"), timingPassed(result)},
            {QStringLiteral("incomplete"), result.incomplete},
            {QStringLiteral("summary"), rows},
            {QStringLiteral("tones"), tones},
            {QStringLiteral("glitches"), glitches}};
}

} // namespace receiver
