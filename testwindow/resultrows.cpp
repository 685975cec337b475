/*
 * Fills result table rows for suite vectors, timing rows and sweep points, supplies their column
 * heads, and hands a timing run's tones to its three charts. The heads and the cell setters agree
 * by position only, so a column moved in one has to move in the other. Each setter writes into a
 * row the caller has already made, since setItem adds no rows. Cells pass through resultCell,
 * which makes them read-only, and the table then owns them.
 */
#include "testwindow/resultrows.h"

#include "receiver/chart.h"
#include "receiver/errorrate.h"
#include "receiver/reportformat.h"
#include "receiver/resultcharts.h"
#include "receiver/sweepplan.h"
#include "receiver/timingreport.h"
#include "testwindow/chartview.h"
#include "testwindow/receivertestwindow.h"
#include "testwindow/runplan.h"

#include <QLabel>
#include <QTableWidget>

namespace testwindow {

using namespace receiver;

namespace {

// Where the verdict lies among a vector's cells.
constexpr int VectorVerdictCell = 4;
// Detect and release, right of the verdict.
constexpr int VectorDelayCells = 2;

// A blank cell could be taken for one not yet filled, so an empty text is spelled out.
QString noneIfEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("none") : s;
}

// As the page gives a median delay.

} // namespace

QTableWidgetItem *resultCell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Only the editable bit is cleared; the item stays enabled and selectable, so its text can
    // still be copied.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QStringList suiteColumns(std::optional<double> resolutionMs)
{
    // Counted from 0, the verdict is at 4, the delays at 5 and 6, and the counts and rate at 7 to
    // 10. VectorVerdictCell and VectorDelayCells rest on this order.
    return {QStringLiteral("vector"),    QStringLiteral("played"),     QStringLiteral("expected"),
            QStringLiteral("seen"),      QStringLiteral("verdict"),    delayHeading(QStringLiteral("detect"), resolutionMs),
            delayHeading(QStringLiteral("release"), resolutionMs), QStringLiteral("missed"), QStringLiteral("wrong"),
            QStringLiteral("extra"),     QStringLiteral("error rate (95 % Wilson)")};
}

QStringList timingColumns(double resolutionMs)
{
    // Zero, the default, stands for a resolution not known yet and gives the plain "ms"; a
    // positive one puts its figure and a colon there instead.
    const QString unit = resolutionMs > 0 ? resolutionFigure(resolutionMs) + QLatin1Char(':') : QStringLiteral("ms");
    return {QStringLiteral("symbol"), QStringLiteral("tones (missed)"),
            QStringLiteral("detect %1 min / median / p95 / max").arg(unit),
            QStringLiteral("release %1 min / median / p95 / max").arg(unit), QStringLiteral("code-valid failures"),
            QStringLiteral("glitches")};
}

QStringList sweepColumns(SweepParam param)
{
    // Five heads, but setSweepCells writes four cells: the last column has no head and is left
    // untouched there.
    return {sweepParamName(param) + QStringLiteral(" (") + sweepUnit(param) + QLatin1Char(')'), QStringLiteral("trials"),
            successText(param), QStringLiteral("rate"), QString()};
}

void setVectorCells(QTableWidget &table, int row, int column, const VectorResult &result)
{
    table.setItem(row, column, resultCell(result.name));
    table.setItem(row, column + 1, resultCell(result.played));
    table.setItem(row, column + 2, resultCell(noneIfEmpty(result.expected)));
    table.setItem(row, column + 3, resultCell(noneIfEmpty(result.seen)));
    // With nothing expected there is no missed symbol to strike through, so the plain cell stands
    // alone even when the vector failed.
    if (!result.passed && !result.expected.isEmpty()) {
        // The cell keeps the plain symbols for copying; the label over it marks them.
        auto *marked = new QLabel(markedSymbolsHtml(markSymbols(result.expected, result.seen)));
        marked->setObjectName(QStringLiteral("seenMarks"));
        marked->setTextFormat(Qt::RichText);
        marked->setToolTip(QStringLiteral("struck through: missed; bold: wrong or extra"));
        // The table takes ownership of the label here; until this call it has no parent.
        table.setCellWidget(row, column + 3, marked);
    }
    QTableWidgetItem *verdict = resultCell(result.passed ? QStringLiteral("pass") : QStringLiteral("FAIL"));
    verdict->setForeground(QColor(verdictColour(result.passed)));
    // font() returns a copy, so the bold one has to be set back on the item.
    QFont bold = verdict->font();
    bold.setBold(true);
    verdict->setFont(bold);
    table.setItem(row, column + VectorVerdictCell, verdict);
    // Without a resolution for now; a later setVectorDelays call with one replaces just these two
    // cells.
    setVectorDelays(table, row, column, result, std::nullopt);
    const QStringList more{QString::number(result.errors.missed), QString::number(result.errors.wrong),
                           QString::number(result.errors.extra),
                           rateText(wilsonInterval(result.errors.errors(), result.errors.played), result.errors.played)};
    // The counts start right after the delays: with column 0, missed goes to 4 + 2 + 1 = 7, wrong
    // to 8, extra to 9 and the rate to 10.
    for (int c = 0; c < more.size(); ++c)
        table.setItem(row, column + VectorVerdictCell + VectorDelayCells + 1 + c, resultCell(more.at(c)));
}

// May be called repeatedly for the same row: setItem deletes the item it replaces. Nothing but the
// two median cells changes, so the verdict and its font survive.
void setVectorDelays(QTableWidget &table, int row, int column, const VectorResult &result,
                     std::optional<double> resolutionMs)
{
    table.setItem(row, column + VectorVerdictCell + 1, resultCell(delayCell(result.medianDetectMs, resolutionMs)));
    table.setItem(row, column + VectorVerdictCell + 2, resultCell(delayCell(result.medianReleaseMs, resolutionMs)));
}

void setTimingCells(QTableWidget &table, int row, int column, const TimingRow &timing, double resolutionMs)
{
    table.setItem(row, column, resultCell(timing.label));
    table.setItem(row, column + 1, resultCell(QStringLiteral("%1 (%2)").arg(timing.tones).arg(timing.missed)));
    table.setItem(row, column + 2, resultCell(delayStatsText(timing.detect, resolutionMs)));
    table.setItem(row, column + 3, resultCell(delayStatsText(timing.release, resolutionMs)));
    QTableWidgetItem *failures = resultCell(QString::number(timing.codeFailures));
    // The colour judges more than the number shown: with 0 code failures but 2 missed tones the
    // cell reads "0" in the failing colour.
    failures->setForeground(QColor(verdictColour(timing.codeFailures == 0 && timing.missed == 0)));
    table.setItem(row, column + 4, failures);
    table.setItem(row, column + 5, resultCell(QString::number(timing.glitches)));
}

void setSweepCells(QTableWidget &table, int row, int column, const SweepPoint &point)
{
    table.setItem(row, column, resultCell(chart::number(point.value)));
    table.setItem(row, column + 1, resultCell(QString::number(point.trials)));
    table.setItem(row, column + 2, resultCell(QString::number(point.successes)));
    // The rate is a fraction, so 0.75 is shown as "75 %".
    table.setItem(row, column + 3, resultCell(chart::number(100 * point.rate(), 0) + QStringLiteral(" %")));
}

void showTimingCharts(ChartView &diagram, ChartView &detect, ChartView &release, const TimingResult &result)
{
    // The diagram needs intervals, which toneTrace makes from the tones. Both histograms take the
    // same tones and the run's one resolution, so all three charts describe the same run.
    diagram.setChart(timingChart(toneTrace(result.tones)));
    detect.setChart(delayHistogramChart(QStringLiteral("detect delay"), detectDelays(result.tones), result.resolutionMs()));
    release.setChart(
        delayHistogramChart(QStringLiteral("release delay"), releaseDelays(result.tones), result.resolutionMs()));
}

} // namespace testwindow
