#include "receiver/timingreport.h"

#include "receiver/report.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

constexpr int HistWidth = 640;
constexpr int HistHeight = 260;
constexpr int HistLeft = 50;
constexpr int HistRight = 20;
constexpr int HistTop = 34;
constexpr int HistBottom = 44;
// Enough bins to show a spread's shape; none finer than the clock's display of a tenth of a ms.
constexpr int MaxBins = 40;
constexpr double MinBinMs = 0.1;
constexpr int XTicks = 8;
constexpr int DiagramWidth = 720;
constexpr int DiagramLabelWidth = 70;
constexpr int DiagramRight = 20;
constexpr int LaneHeight = 26;
constexpr int LaneGap = 30;
constexpr int DiagramTop = 34;
constexpr double DiagramPadMs = 15;
constexpr char ToneColour[] = "#1565c0";
constexpr char HistColour[] = "#1565c0";
constexpr char NoteColour[] = "#ef6c00";

QString num(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString statsCells(const DelayStats &s)
{
    if (s.count == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3 / %4").arg(num(s.min), num(s.median), num(s.p95), num(s.max));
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

QJsonValue optional(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

QString timingTable(const TimingResult &result)
{
    QString text = QStringLiteral("%1 tones of %2 ms, %3 ms apart; resolution ±%4 ms\n%5\n%6\n")
                       .arg(result.tones.size())
                       .arg(num(result.toneMs, 0), num(result.pauseMs, 0), num(result.resolutionMs()),
                            timingFigures(result), samplingLine(result.sampling, result.audio));
    QVector<QStringList> rows{{QStringLiteral("symbol"), QStringLiteral("tones"), QStringLiteral("missed"),
                               QStringLiteral("detect ms min / median / p95 / max"),
                               QStringLiteral("release ms min / median / p95 / max"),
                               QStringLiteral("code failures"), QStringLiteral("glitches")}};
    for (const TimingRow &r : timingRows(result))
        rows.append({r.label, QString::number(r.tones), QString::number(r.missed), statsCells(r.detect),
                     statsCells(r.release), QString::number(r.codeFailures), QString::number(r.glitches)});
    QVector<int> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], int(row.at(c).size()));
    for (const QStringList &row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths.at(c) + 2) : row.at(c);
        text += line + QLatin1Char('\n');
    }
    for (const Glitch &g : result.glitches)
        text += QStringLiteral("glitch: %1 at %2 ms, high %3 ms%4\n")
                    .arg(glitchName(g.kind), num(g.atMs), num(g.highMs))
                    .arg(g.tone >= 0 ? QStringLiteral(" (tone %1)").arg(g.tone + 1) : QString());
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
    const DelayStats stats = delayStats(values);
    const DelayBins histogram = delayBins(values, resolutionMs);
    const double low = histogram.lowMs;
    const double high = histogram.highMs();
    const double width = histogram.widthMs;
    const int bins = int(histogram.counts.size());
    const QVector<int> &counts = histogram.counts;
    const int most = std::max(1, *std::max_element(counts.cbegin(), counts.cend()));
    const double plotLeft = HistLeft;
    const double plotRight = HistWidth - HistRight;
    const double plotTop = HistTop;
    const double plotBottom = HistHeight - HistBottom;
    const auto x = [&](double v) { return plotLeft + (v - low) / (high - low) * (plotRight - plotLeft); };
    const auto y = [&](double c) { return plotBottom - c / most * (plotBottom - plotTop); };

    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart histogram\" "
                                 "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
                      .arg(HistWidth).arg(HistHeight);
    const QString heading = stats.count == 0
        ? QStringLiteral("%1: none measured").arg(title)
        : QStringLiteral("%1: %2 tones, median %3 ms, p95 %4 ms, resolution ±%5 ms")
              .arg(title).arg(stats.count).arg(num(stats.median), num(stats.p95), num(resolutionMs));
    svg += QStringLiteral("<title>%1</title>\n").arg(esc(heading));
    svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
               .arg(HistWidth).arg(HistHeight);
    if (stats.count > 0)
        svg += QStringLiteral("<rect class=\"resolution\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" "
                              "fill-opacity=\"%6\"><title>the median ± the resolution</title></rect>\n")
                   .arg(num(x(stats.median - resolutionMs), 2), num(plotTop),
                        num(x(stats.median + resolutionMs) - x(stats.median - resolutionMs), 2),
                        num(plotBottom - plotTop), QLatin1String(NoteColour), num(BandOpacity, 2));
    for (int b = 0; b < bins; ++b) {
        if (counts.at(b) == 0)
            continue;
        const double from = low + b * width;
        svg += QStringLiteral("<rect class=\"bin\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\">"
                              "<title>%6 to %7 ms: %8</title></rect>\n")
                   .arg(num(x(from), 2), num(y(counts.at(b)), 2), num(std::max(1.0, x(from + width) - x(from) - 1), 2),
                        num(plotBottom - y(counts.at(b)), 2), QLatin1String(HistColour), num(from, 2),
                        num(from + width, 2))
                   .arg(counts.at(b));
    }
    if (stats.count > 0)
        svg += QStringLiteral("<line class=\"median\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                              "stroke-width=\"2\" stroke-dasharray=\"4 3\"/>\n")
                   .arg(num(x(stats.median), 2), num(plotTop), num(plotBottom), QLatin1String(NoteColour));
    for (const double tick : niceTicks(low, high, XTicks)) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#888888\"/>\n")
                   .arg(num(x(tick), 2), num(plotBottom), num(plotBottom + 5));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"middle\">%3</text>\n")
                   .arg(num(x(tick), 2), num(plotBottom + 18), QString::number(tick));
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"end\">%3</text>\n")
               .arg(num(plotLeft - 6), num(plotTop + 4)).arg(most);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"end\">0</text>\n")
               .arg(num(plotLeft - 6), num(plotBottom));
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#444444\"/>\n")
               .arg(num(plotLeft), num(plotTop), num(plotRight - plotLeft), num(plotBottom - plotTop));
    svg += QStringLiteral("<text x=\"%1\" y=\"18\" font-size=\"13\" font-weight=\"bold\">%2</text>\n")
               .arg(num(plotLeft), esc(heading));
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" text-anchor=\"middle\">%3 (ms), bins of %4 ms</text>\n")
               .arg(num((plotLeft + plotRight) / 2), num(HistHeight - 8), esc(title), num(width, 2));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

QString toneTimingSvg(const ToneTiming &tone, double resolutionMs)
{
    const double origin = tone.startMs;
    const double first = std::min(0.0, tone.riseMs.value_or(origin) - origin) - DiagramPadMs;
    const double last = std::max(tone.endMs, tone.fallMs.value_or(tone.endMs)) - origin + DiagramPadMs;
    const double plotLeft = DiagramLabelWidth;
    const double plotRight = DiagramWidth - DiagramRight;
    const auto x = [&](double ms) { return plotLeft + (ms - origin - first) / (last - first) * (plotRight - plotLeft); };
    const int lanes = 3;
    const int height = DiagramTop + lanes * (LaneHeight + LaneGap) + 30;
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart tone-timing\" "
                                 "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">\n")
                      .arg(DiagramWidth).arg(height);
    svg += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n")
               .arg(DiagramWidth).arg(height);
    svg += QStringLiteral("<text x=\"%1\" y=\"18\" font-size=\"13\" font-weight=\"bold\">tone %2 (%3): "
                          "the tone, pin 7 (tone valid) and the code on pins 6, 5, 4, 3</text>\n")
               .arg(DiagramLabelWidth).arg(tone.index + 1).arg(esc(QString(tone.symbol)));
    const auto lane = [&](int i) { return DiagramTop + i * (LaneHeight + LaneGap); };
    const auto block = [&](const char *cls, int laneIndex, double from, double to, const QString &colour,
                           const QString &text) {
        svg += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\"/>\n")
                   .arg(QLatin1String(cls), num(x(from), 2)).arg(lane(laneIndex) + 2)
                   .arg(num(std::max(1.0, x(to) - x(from)), 2)).arg(LaneHeight - 4).arg(colour);
        if (!text.isEmpty())
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" fill=\"#ffffff\" text-anchor=\"middle\">%3</text>\n")
                       .arg(num((x(from) + x(to)) / 2, 2)).arg(lane(laneIndex) + LaneHeight / 2 + 4).arg(esc(text));
    };
    const char *labels[] = {"tone", "pin 7", "code"};
    for (int i = 0; i < lanes; ++i) {
        svg += QStringLiteral("<text x=\"6\" y=\"%1\" font-size=\"12\">%2</text>\n")
                   .arg(lane(i) + LaneHeight / 2 + 4).arg(QLatin1String(labels[i]));
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#999999\"/>\n")
                   .arg(num(plotLeft)).arg(lane(i) + LaneHeight).arg(num(plotRight));
    }
    block("tone", 0, tone.startMs, tone.endMs, QLatin1String(ToneColour),
          QStringLiteral("%1 ms").arg(num(tone.endMs - tone.startMs)));
    if (tone.riseMs) {
        const double fall = tone.fallMs.value_or(*tone.riseMs + tone.highMs.value_or(0));
        block("pin-high", 1, *tone.riseMs, fall, QLatin1String(PinColour),
              tone.highMs ? QStringLiteral("high %1 ms").arg(num(*tone.highMs)) : QString());
        block("code", 2, *tone.riseMs, fall,
              QLatin1String(tone.codeValidAtRise && tone.codeSteady ? OperateColour : NonOperateColour),
              QStringLiteral("code %1%2").arg(tone.seenAtRise.isNull() ? QStringLiteral("?") : QString(tone.seenAtRise),
                                              tone.codeValidAtRise ? QString() : QStringLiteral(" (wrong at rise)")));
        // The delays as brackets between the lanes, their figures on them.
        const auto bracket = [&](const char *cls, double from, double to, int y, const QString &text) {
            svg += QStringLiteral("<line class=\"%1\" x1=\"%2\" y1=\"%3\" x2=\"%4\" y2=\"%3\" stroke=\"%5\" "
                                  "stroke-width=\"2\"/>\n")
                       .arg(QLatin1String(cls), num(x(from), 2)).arg(y).arg(num(x(to), 2), QLatin1String(NoteColour));
            for (const double at : {from, to})
                svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\"/>\n")
                           .arg(num(x(at), 2)).arg(y - 5).arg(y + 5).arg(QLatin1String(NoteColour));
            svg += QStringLiteral("<text class=\"%1\" x=\"%2\" y=\"%3\" font-size=\"12\" fill=\"%4\" "
                                  "text-anchor=\"middle\">%5</text>\n")
                       .arg(QLatin1String(cls), num((x(from) + x(to)) / 2, 2)).arg(y - 7)
                       .arg(QLatin1String(NoteColour), esc(text));
        };
        const int between = lane(1) - LaneGap / 2 + 6;
        bracket("detect", tone.startMs, *tone.riseMs, between,
                QStringLiteral("detect %1 ms").arg(num(*tone.detectMs)));
        if (tone.fallMs)
            bracket("release", tone.endMs, *tone.fallMs, between + LaneHeight + LaneGap,
                    QStringLiteral("release %1 ms").arg(num(*tone.releaseMs)));
    }
    const int axisY = lane(lanes) - LaneGap + 12;
    for (const double tick : niceTicks(first, last, 10)) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#888888\"/>\n")
                   .arg(num(x(origin + tick), 2)).arg(axisY).arg(axisY + 5);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"middle\">%3</text>\n")
                   .arg(num(x(origin + tick), 2)).arg(axisY + 17).arg(QString::number(tick));
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"12\" text-anchor=\"middle\">ms from the tone's "
                          "first sample; each time ±%3 ms</text>\n")
               .arg(num((plotLeft + plotRight) / 2)).arg(height - 4).arg(num(resolutionMs));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

int shownTone(const TimingResult &result)
{
    for (const ToneTiming &t : result.tones)
        if (!t.passed())
            return int(&t - result.tones.constData());
    const double median = delayStats(detectDelays(result.tones)).median;
    int best = 0;
    for (int i = 0; i < result.tones.size(); ++i)
        if (result.tones.at(i).detectMs
            && std::abs(*result.tones.at(i).detectMs - median)
                   < std::abs(result.tones.at(best).detectMs.value_or(1e9) - median))
            best = i;
    return result.tones.isEmpty() ? -1 : best;
}

QString timingHtml(const TimingResult &result)
{
    QString html = QStringLiteral("<h2>Receiver timing</h2>\n<p>%1 tones of %2 ms, %3 ms apart; every delay "
                                  "±%4 ms (half the sampling period's p99 and the audio time base): "
                                  "<strong>%5</strong></p>\n<p>%6</p>\n")
                       .arg(result.tones.size())
                       .arg(num(result.toneMs, 0), num(result.pauseMs, 0), num(result.resolutionMs()),
                            timingPassed(result) ? QStringLiteral("pass") : QStringLiteral("FAIL"),
                            esc(timingFigures(result)));
    html += QStringLiteral("<table class=\"timing\">\n<thead><tr><th>symbol</th><th>tones</th><th>missed</th>"
                           "<th>detect ms min / median / p95 / max</th><th>release ms min / median / p95 / max</th>"
                           "<th>code failures</th><th>glitches</th></tr></thead>\n<tbody>\n");
    for (const TimingRow &r : timingRows(result))
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>\n")
                    .arg(esc(r.label)).arg(r.tones).arg(r.missed).arg(statsCells(r.detect), statsCells(r.release))
                    .arg(r.codeFailures).arg(r.glitches);
    html += QStringLiteral("</tbody>\n</table>\n");
    for (const Glitch &g : result.glitches)
        html += QStringLiteral("<p class=\"glitch\">%1 at %2 ms, high %3 ms%4</p>\n")
                    .arg(esc(glitchName(g.kind)), num(g.atMs), num(g.highMs),
                         g.tone >= 0 ? QStringLiteral(" (tone %1)").arg(g.tone + 1) : QString());
    html += delayHistogramSvg(QStringLiteral("detect delay"), detectDelays(result.tones), result.resolutionMs());
    html += delayHistogramSvg(QStringLiteral("release delay"), releaseDelays(result.tones), result.resolutionMs());
    const int shown = shownTone(result);
    if (shown >= 0)
        html += toneTimingSvg(result.tones.at(shown), result.resolutionMs());
    return html;
}

QJsonObject samplingJson(const SamplingStats &s)
{
    return {{QStringLiteral("mode"), samplingName(s.mode)},
            {QStringLiteral("readings"), s.readings},
            {QStringLiteral("withoutWholeReply"), s.invalid},
            {QStringLiteral("periodMedianMs"), s.medianPeriodMs},
            {QStringLiteral("periodP99Ms"), s.p99PeriodMs},
            {QStringLiteral("longestGapMs"), s.longestGapMs},
            {QStringLiteral("roundTripMedianMs"), s.medianRoundTripMs}};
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
                                 {QStringLiteral("detectMs"), optional(t.detectMs)},
                                 {QStringLiteral("releaseMs"), optional(t.releaseMs)},
                                 {QStringLiteral("highMs"), optional(t.highMs)},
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
