#pragma once

// The data sheets of several receivers that heard one run, each on its own board: each board's
// own sheet, as one board's run writes it, with its port, serial and verdict, and one overall
// verdict. The JSON's schema is in docs/datasheet.md.
//
//   QVector<BoardSheet> boards = ...;  // one per --port, in order
//   const QByteArray json = boardSheetsJson(boards);

#include "receiver/boards.h"
#include "receiver/datasheet.h"
#include "receiver/datasheetreport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace receiver {

inline constexpr char BoardSheetsSchemaName[] = "dtmf-datasheet-boards";
inline constexpr int BoardSheetsSchemaVersion = 1;

struct BoardSheet
{
    BoardOutcome outcome;  // its board, its state and why it was not tested or dropped out
    DatasheetSetup setup;  // its model, serial, operator, notes and port
    Datasheet sheet;       // what it measured; a board not tested has every figure not measured
};

// A board not tested: every figure not measured, for the reason it was not.
Datasheet untestedSheet(const QString &reason);

// pass, fail, stopped (by the user), dropped out, error (its calibration failed) or not tested.
QString boardSheetVerdict(const BoardSheet &board);
bool boardSheetPassed(const BoardSheet &board);
// Its failed figures' ids, and why it dropped out or was not tested.
QStringList boardSheetFailures(const BoardSheet &board);
// Every board tested passed, and at least one was.
bool boardSheetsPassed(const QVector<BoardSheet> &boards);
// pass, fail, or stopped when the user stopped the run.
QString boardSheetsVerdict(const QVector<BoardSheet> &boards);

// {"schema", "schemaVersion", "started", "verdict", "passed", "stopped", "boards": [{"port",
// "serial", "verdict", "passed", "droppedOut", "failed", "error", ...one board's sheet...}]}
QByteArray boardSheetsJson(const QVector<BoardSheet> &boards);
// One row per board and figure, the board's port and serial first.
QByteArray boardSheetsCsv(const QVector<BoardSheet> &boards);
// A first table comparing the boards' figures, then one section per board with its own sheet.
QString boardSheetsHtml(const QVector<BoardSheet> &boards);
// Board against verdict, each failed figure named, and the overall verdict.
QString boardSheetsSummary(const QVector<BoardSheet> &boards);
// The folder of one board's own files under --out: "board1-A-17", "board2-ttyUSB1".
QString boardFolderName(int index, const BoardSpec &board);

} // namespace receiver
