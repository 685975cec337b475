#pragma once

// What a run on several boards shows: the boards against their verdicts over the results, the
// result table with each row's board first, the verdict line naming the boards that failed,
// and a picker of the board whose charts the chart pane shows.
//
//   BoardsView view({resultTable, sweepChart, timingChart, detectHistogram, releaseHistogram, verdictLabel});
//   view.begin(plan);  view.addVector(board, result);  ...  view.show(outcome);

#include "receiver/boards.h"
#include "testwindow/boardssession.h"
#include "testwindow/runplan.h"

#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
class QTableWidget;
class QWidget;

namespace testwindow {

class ChartView;

// "FAIL: 1 of 2 boards passed; /dev/pts/4 fail: twist-forward"; the boards that did not
// pass each named with their verdict and what failed.
QString boardsVerdictLine(const QVector<receiver::BoardOutcome> &outcomes);

// The box for boards that did not answer, in the window's words: every one named, and when
// some did, whether to test those without the others; true to go on without them.
bool askToSkipMissing(QWidget *window, const BoardsRunOutcome &outcome, int boards);

struct BoardsPanes
{
    QTableWidget *results;
    ChartView *sweep;
    ChartView *timing;
    ChartView *detect;
    ChartView *release;
    QLabel *verdict;
};

class BoardsView : public QObject
{
    Q_OBJECT

public:
    BoardsView(const BoardsPanes &panes, QObject *parent = nullptr);

    // The result table's columns for the plan's kind, the board's first.
    void begin(const RunPlan &plan);
    void addVector(int board, const receiver::VectorResult &result);
    // Every board's rows, the boards' verdicts, the first tested board's charts.
    void show(const BoardsRunOutcome &outcome);
    // Back to one board's results: the verdicts and the picker go.
    void clear();
    const std::optional<BoardsRunOutcome> &outcome() const { return m_outcome; }

    QTableWidget *verdictTable = nullptr;  // above the results, with several boards only
    QComboBox *chartBoardCombo = nullptr;  // over the chart pane, with several boards only

private:
    void showCharts(int board);

    BoardsPanes m_panes;
    std::optional<BoardsRunOutcome> m_outcome;
    RunKind m_kind = RunKind::Suite;
    QStringList m_names;  // each board's, while its run goes on
};

} // namespace testwindow
