#pragma once

// The result table's rows for an error-rate run and a talk-off run, as the window shows them:
// pure, so that tests read them without a window. The verdict is each table's fifth column.
//
//   table->setHorizontalHeaderLabels(errorsColumns());
//   for (int i = 0; i < run.parts.size(); ++i) addRow(errorsPartCells(i + 1, run.parts.at(i)));
//   addRow(errorsTotalCells(run, receiver::errorRunFinding(run, stopped)));

#include "receiver/errorrate.h"
#include "receiver/finding.h"
#include "receiver/suite.h"

#include <QStringList>
#include <QVector>

namespace testwindow {

inline constexpr int RunRowsVerdictColumn = 4;

// play, digits, missed / wrong / extra, error rate (95 % Wilson), verdict, highest rate.
QStringList errorsColumns();
// One play's counts; a play alone is not judged.
QStringList errorsPartCells(int part, const receiver::DigitErrors &errors);
// The whole run's counts, with its finding's verdict and what it was judged against.
QStringList errorsTotalCells(const receiver::ErrorRun &run, const receiver::Finding &finding);

// recording, seconds, digits seen, an hour, verdict, symbols seen.
QStringList talkoffColumns();
QStringList talkoffCells(const receiver::VectorResult &speech);
// Every recording together, the symbols counted each ("#: 1, 7: 2").
QStringList talkoffTotalCells(const QVector<receiver::VectorResult> &speech);

} // namespace testwindow
