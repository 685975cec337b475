#pragma once

// The results of several boards that heard one run: each board's own report, as one board's
// run writes it, with its port, serial and verdict, and one overall verdict.

#include "receiver/boards.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace receiver {

// {"command", "device", "started", "passed", "verdict", "boards": [{"port", "serial",
// "verdict", "failed", "error", ...one board's report...}]}; run is the template the boards'
// reports started from.
QByteArray boardsJson(const RunReport &run, const QVector<BoardOutcome> &outcomes);
// One test suite per board, named by its port (and serial); a board not tested is one error.
QByteArray boardsJunit(const RunReport &run, const QVector<BoardOutcome> &outcomes);
// A first table comparing the boards, then one section per board with its own report.
QString boardsHtml(const RunReport &run, const QVector<BoardOutcome> &outcomes);
// Board against verdict, each failed vector or tone named, and with several boards the overall verdict.
QString boardsSummary(const QVector<BoardOutcome> &outcomes);
// The port, and the serial when one was given: "/dev/ttyACM0 (A-17)".
QString boardName(const BoardSpec &board);

} // namespace receiver
