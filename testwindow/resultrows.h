#pragma once

// The result table's rows, one kind of run each, from a given column on: the one-board table
// starts at its first column, the boards' table after the board's own.

#include "receiver/report.h"
#include "receiver/timing.h"

#include <QString>
#include <QStringList>

#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace testwindow {

class ChartView;

// A cell the user reads and copies but does not edit.
QTableWidgetItem *resultCell(const QString &text);

QStringList suiteColumns(std::optional<double> resolutionMs = std::nullopt);
// The delays' heads state the run's resolution once it has one, as dtmf-rig timing does.
QStringList timingColumns(double resolutionMs = 0);
QStringList sweepColumns(receiver::SweepParam param);

void setVectorCells(QTableWidget &table, int row, int column, const receiver::VectorResult &result);
// The medians again at the digits the run's sampling allows, once the run knows it.
void setVectorDelays(QTableWidget &table, int row, int column, const receiver::VectorResult &result,
                     std::optional<double> resolutionMs);
void setTimingCells(QTableWidget &table, int row, int column, const receiver::TimingRow &timing, double resolutionMs);
void setSweepCells(QTableWidget &table, int row, int column, const receiver::SweepPoint &point);

// The timing run's diagram of every tone and its two delays' histograms.
void showTimingCharts(ChartView &diagram, ChartView &detect, ChartView &release, const receiver::TimingResult &result);

} // namespace testwindow
