#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTextStream>

// Several boards hearing one run, as a line runs them: the standard suite and a timing run with
// 1, 4, 16 ... listening boards on one audio server, against the time of one board.
namespace bench {

// Pseudo-terminals and listening processes: more is no bench any machine here holds.
inline constexpr int MaxBenchBoards = 32;

struct BoardsBenchRun
{
    QString what;   // "test" or "timing"
    int boards = 0;
    double seconds = 0;
    double cpuSeconds = 0;           // dtmf-rig's, user and system
    double worstPeriodMedianMs = 0;  // the slowest board's sampler
    double worstRoundTripMs = 0;     // that board's own round trip
    int boardsRight = 0;             // boards whose verdict is the receiver's (pass)
};

struct BoardsBenchResult
{
    QList<BoardsBenchRun> runs;
    QStringList problems;
};

BoardsBenchResult runBoardsBench(const QList<int> &counts);
void printBoardsTable(QTextStream &out, const BoardsBenchResult &result);
QJsonObject boardsJson(const BoardsBenchResult &result);

} // namespace bench
