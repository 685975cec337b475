/*
 * Finds the tones behind a chosen result row and makes their timing chart, or returns nothing when
 * there is none to draw.
 */
#include "testwindow/rowdiagram.h"

#include "receiver/timingreport.h"

namespace testwindow {

using namespace receiver;

std::optional<chart::Chart> vectorDiagram(const VectorResult &vector, double resolutionMs)
{
    if (vector.tones.isEmpty())
        return std::nullopt;
    return tonesTimingChart(
        QStringLiteral("%1: the tones, pin 7 (tone valid) and the code on pins 6, 5, 4, 3").arg(vector.name),
        vector.tones, resolutionMs);
}

std::optional<chart::Chart> timingRowDiagram(const TimingResult &result, int row)
{
    // Without tones the rows stay empty, so the range check below refuses whatever row is asked
    // for.
    const QVector<TimingRow> rows = result.tones.isEmpty() ? QVector<TimingRow>{} : timingRows(result);
    if (row < 0 || row >= rows.size())
        return std::nullopt;
    // The last row is every symbol's.
    const bool all = row == rows.size() - 1;
    QVector<ToneTiming> tones;
    // Rows carry no tones of their own, so they are matched again by the symbol's label.
    for (const ToneTiming &t : result.tones)
        if (all || QString(t.symbol) == rows.at(row).label)
            tones.append(t);
    const int shown = shownTone(tones);
    if (shown < 0)
        return std::nullopt;
    return toneTimingChart(tones.at(shown), result.resolutionMs());
}

} // namespace testwindow
