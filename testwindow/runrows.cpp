/*
 * Turns error-rate counts and talk-off results into rows of plain text for the result table. Every
 * column list and row function here gives six strings in the same order, with the verdict at
 * RunRowsVerdictColumn, so they have to be changed together. Part rows describe one play or
 * recording, total rows the whole run.
 */
#include "testwindow/runrows.h"

#include "common/units.h"
#include "receiver/chart.h"
#include "receiver/report.h"

#include <QFileInfo>

namespace testwindow {

using namespace receiver;

namespace {

QString countsText(const DigitErrors &e)
{
    return QStringLiteral("%1 / %2 / %3").arg(e.missed).arg(e.wrong).arg(e.extra);
}

QString rateCell(const DigitErrors &e)
{
    return rateText(wilsonInterval(e.errors(), e.played), e.played);
}

QString perHourText(const TalkOff &t)
{
    return chart::number(t.perHour(), 1);
}

} // namespace

QStringList errorsColumns()
{
    return {QStringLiteral("play"),    QStringLiteral("digits"),       QStringLiteral("missed / wrong / extra"),
            QStringLiteral("error rate (95 % Wilson)"), QStringLiteral("verdict"), QStringLiteral("highest rate")};
}

QStringList errorsPartCells(int part, const DigitErrors &errors)
{
    // The dashes hold the last two places, so the row is as long as the total's.
    return {QString::number(part), QString::number(errors.played), countsText(errors), rateCell(errors),
            QStringLiteral("-"), QStringLiteral("-")};
}

QStringList errorsTotalCells(const ErrorRun &run, const Finding &finding)
{
    // maxRatePct is already in percent and is not scaled. The bare % stays as it is, since arg
    // replaces only a % followed by a digit.
    const QString limit = run.maxRatePct ? QStringLiteral("%1 % (%2)").arg(chart::number(*run.maxRatePct, 6),
                                                                          run.maxRateSource)
                                         : QStringLiteral("none");
    return {QStringLiteral("all"), QString::number(run.errors.played), countsText(run.errors), rateCell(run.errors),
            verdictWords(finding), limit};
}

QStringList talkoffColumns()
{
    return {QStringLiteral("recording"), QStringLiteral("seconds"), QStringLiteral("digits seen"),
            QStringLiteral("an hour"),   QStringLiteral("verdict"), QStringLiteral("seen")};
}

QStringList talkoffCells(const VectorResult &speech)
{
    // Wrapped as a list of one, so a single recording is tallied by the same code as the total.
    const TalkOff t = talkOff({speech});
    // Falls back on what was played when no recording is named, and drops the folders either way.
    return {QFileInfo(speech.recording.isEmpty() ? speech.played : speech.recording).fileName(),
            chart::number(t.seconds, 1), QString::number(t.detections), perHourText(t),
            t.detections == 0 ? QStringLiteral("pass") : QStringLiteral("FAIL"),
            speech.seen.isEmpty() ? QStringLiteral("none") : speech.seen};
}

QStringList talkoffTotalCells(const QVector<VectorResult> &speech)
{
    const TalkOff t = talkOff(speech);
    QStringList symbols;
    for (auto it = t.bySymbol.cbegin(); it != t.bySymbol.cend(); ++it)
        symbols << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    // One detection in any recording fails the whole run.
    return {QStringLiteral("all (%1)").arg(speech.size()), chart::number(t.seconds, 1), QString::number(t.detections),
            perHourText(t), t.detections == 0 ? QStringLiteral("pass") : QStringLiteral("FAIL"),
            symbols.isEmpty() ? QStringLiteral("none") : symbols.join(QStringLiteral(", "))};
}

} // namespace testwindow
