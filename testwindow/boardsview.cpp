/*
 * Shows a several-board run in the results table, a table of verdicts and the charts, and words
 * its outcome in one line. begin() sets the kind and the columns, addVector() appends rows while a
 * suite runs, and show() replaces them with the full outcome. showCharts() draws one board from
 * the outcome that show() kept, either on its call or when the combo box picks another board. The
 * kind from begin() steers the others, so it must come first.
 */
#include "testwindow/boardsview.h"

#include "receiver/boardsreport.h"
#include "receiver/chart.h"
#include "receiver/resultcharts.h"
#include "testwindow/chartview.h"
#include "testwindow/receivertestwindow.h"
#include "testwindow/resultrows.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>

namespace testwindow {

using namespace receiver;

namespace {

// Boards the verdicts show before they scroll, so that the results keep eight rows on a laptop.
constexpr int VerdictRowsShown = 3;
// Failures the verdict line names per board; the table names them all.
constexpr int FailuresNamed = 3;

// Pass, fail, dropped out and failed take the colour of boardPassed(); other verdicts, such as
// incomplete, take the boundary colour.
QString colourOf(const BoardOutcome &o)
{
    const QString verdict = boardVerdict(o);
    if (verdict == QLatin1String("pass") || verdict == QLatin1String("fail") || o.state == BoardState::DroppedOut
        || o.state == BoardState::Failed)
        return verdictColour(boardPassed(o));
    return QLatin1String(chart::colours::Boundary);
}

bool tested(const BoardOutcome &o)
{
    return o.state == BoardState::Done || o.state == BoardState::DroppedOut;
}

} // namespace

QString boardsVerdictLine(const QVector<BoardOutcome> &outcomes)
{
    // One board with its serial: its own verdict, as one board's run says it.
    if (outcomes.size() == 1 && tested(outcomes.first()))
        return verdictLine(outcomes.first().report);
    const int passed = int(std::count_if(outcomes.cbegin(), outcomes.cend(), boardPassed));
    const int count = int(outcomes.size());
    // Both tests are needed: where boardsPassed() holds though some board did not pass, the line
    // goes on to name that board, still under PASS.
    if (boardsPassed(outcomes) && passed == count)
        return QStringLiteral("PASS: all %1 boards passed").arg(count);
    QStringList others;
    bool onlyStopped = true;
    for (const BoardOutcome &o : outcomes) {
        if (boardPassed(o))
            continue;
        const QString verdict = boardVerdict(o);
        // Stays true while each board that did not pass is merely incomplete; one other verdict
        // makes the head FAIL, unless boardsPassed() holds.
        onlyStopped = onlyStopped && verdict == QLatin1String("incomplete");
        QString text = QStringLiteral("%1 %2").arg(boardName(o.board), verdict);
        // Failures are named for boards that finished. Five of them read as the first three and
        // "and 2 more".
        const QStringList failed = o.state == BoardState::Done ? boardFailures(o) : QStringList();
        if (!failed.isEmpty())
            text += QStringLiteral(": ")
                    + (failed.size() <= FailuresNamed
                           ? failed.join(QStringLiteral(", "))
                           : failed.mid(0, FailuresNamed).join(QStringLiteral(", "))
                                 + QStringLiteral(" and %1 more").arg(failed.size() - FailuresNamed));
        others << text;
    }
    // show() looks for the word INCOMPLETE at the start of this line to choose its colour, so the
    // two must change together.
    const QString head = boardsPassed(outcomes) ? QStringLiteral("PASS")
                         : onlyStopped          ? QStringLiteral("INCOMPLETE")
                                                : QStringLiteral("FAIL");
    return QStringLiteral("%1: %2 of %3 boards passed; %4").arg(head).arg(passed).arg(count).arg(others.join(QStringLiteral("; ")));
}

bool askToSkipMissing(QWidget *window, const BoardsRunOutcome &outcome, int boards)
{
    const QString named = outcome.unanswered.join(QLatin1Char('\n'));
    // With no board unanswered the run failed for another reason, and with all of them unanswered
    // there is nothing left to test: both give a message and false. One silent board of three goes
    // on to the question.
    if (outcome.unanswered.isEmpty() || outcome.unanswered.size() == boards) {
        QMessageBox box(QMessageBox::NoIcon, window->windowTitle(),
                        outcome.unanswered.isEmpty() ? outcome.error : QStringLiteral("No board answered:\n\n%1").arg(named),
                        QMessageBox::Ok, window);
        box.setObjectName(QStringLiteral("messageBox"));
        box.exec();
        return false;
    }
    QMessageBox box(QMessageBox::Question, window->windowTitle(),
                    QStringLiteral("%1 of %2 boards did not answer:\n\n%3").arg(outcome.unanswered.size()).arg(boards).arg(named),
                    QMessageBox::Yes | QMessageBox::Cancel, window);
    box.setObjectName(QStringLiteral("missingBoardsBox"));
    box.setInformativeText(QStringLiteral("Test the others without them?"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Skip missing boards"));
    // Enter cancels, so leaving boards out takes a deliberate choice.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

// The table and the combo box are made without a parent and start hidden; show() makes them
// visible, by which time they should be in the window's layout, or each would open as a window of
// its own.
BoardsView::BoardsView(const BoardsPanes &panes, QObject *parent) : QObject(parent), m_panes(panes)
{
    verdictTable = new QTableWidget(0, 3);
    verdictTable->setObjectName(QStringLiteral("boardVerdictTable"));
    verdictTable->setAccessibleName(QStringLiteral("Each board's verdict"));
    verdictTable->setHorizontalHeaderLabels({QStringLiteral("board"), QStringLiteral("verdict"), QStringLiteral("failed")});
    verdictTable->verticalHeader()->hide();
    verdictTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    verdictTable->horizontalHeader()->setStretchLastSection(true);
    verdictTable->setWordWrap(false);
    verdictTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    verdictTable->hide();

    chartBoardCombo = new QComboBox;
    chartBoardCombo->setObjectName(QStringLiteral("chartBoardCombo"));
    chartBoardCombo->setAccessibleName(QStringLiteral("Board the charts show"));
    chartBoardCombo->hide();
    // The index is the board's place in the outcome. clear() on the combo box sends -1, which has
    // no board.
    connect(chartBoardCombo, &QComboBox::currentIndexChanged, this, [this](int board) {
        if (board >= 0)
            showCharts(board);
    });
}

void BoardsView::begin(const RunPlan &plan)
{
    m_kind = plan.kind;
    m_outcome.reset();
    m_names.clear();
    for (const BoardSpec &b : plan.setup.boards)
        m_names << boardName(b);
    QStringList columns = plan.kind == RunKind::Timing ? timingColumns()
                          : plan.kind == RunKind::Sweep ? sweepColumns(plan.sweep.param)
                                                        : suiteColumns();
    // The board column goes in front of the kind's own, which is why the cell setters elsewhere
    // start at column 1.
    columns.prepend(QStringLiteral("board"));
    m_panes.results->setRowCount(0);
    m_panes.results->setColumnCount(int(columns.size()));
    m_panes.results->setHorizontalHeaderLabels(columns);
    verdictTable->hide();
    chartBoardCombo->hide();
}

// Rows come in the order in which results arrive; show() later groups them by board. Timing and
// sweep runs add no rows here, and a place past the end of m_names gets an empty name.
void BoardsView::addVector(int board, const VectorResult &result)
{
    if (m_kind != RunKind::Suite || board < 0)
        return;
    QTableWidget &table = *m_panes.results;
    const int row = table.rowCount();
    table.insertRow(row);
    table.setItem(row, 0, resultCell(m_names.value(board)));
    setVectorCells(table, row, 1, result);
    table.scrollToItem(table.item(row, 0));
}

void BoardsView::show(const BoardsRunOutcome &outcome)
{
    // Kept before anything is drawn, because showCharts() reads m_outcome and not the argument.
    m_outcome = outcome;
    QTableWidget &table = *m_panes.results;
    table.setRowCount(0);
    const QVector<BoardOutcome> boards = outcome.boards.value_or(QVector<BoardOutcome>{});
    const auto addRow = [&](const QString &board) {
        const int row = table.rowCount();
        table.insertRow(row);
        table.setItem(row, 0, resultCell(board));
        return row;
    };
    for (const BoardOutcome &o : boards) {
        const QString name = boardName(o.board);
        const RunReport &r = o.report;
        // A kind whose data is missing adds no rows, and of several sweeps the first is listed.
        if (m_kind == RunKind::Suite) {
            for (const VectorResult &v : r.vectors)
                setVectorCells(table, addRow(name), 1, v);
        } else if (m_kind == RunKind::Timing && r.receiverTiming && !r.receiverTiming->tones.isEmpty()) {
            for (const TimingRow &t : timingRows(*r.receiverTiming))
                setTimingCells(table, addRow(name), 1, t, r.receiverTiming->resolutionMs());
        } else if (m_kind == RunKind::Sweep && !r.sweeps.isEmpty()) {
            for (const SweepPoint &p : r.sweeps.first().points)
                setSweepCells(table, addRow(name), 1, p);
        }
        // A board that did not get to the end says so in a row of its own, under what it measured.
        if (o.state != BoardState::Done) {
            const int row = addRow(name);
            QTableWidgetItem *why = resultCell(QStringLiteral("%1: %2").arg(boardVerdict(o), o.error));
            why->setForeground(QColor(colourOf(o)));
            why->setToolTip(o.error);
            table.setItem(row, 1, why);
        }
    }

    // The columns fit what they hold now, and then the symbols' marks are laid over their cells:
    // the header alone would fit them later, leaving the marks where the columns were.
    table.resizeColumnsToContents();
    table.doItemsLayout();

    verdictTable->setRowCount(int(boards.size()));
    for (int i = 0; i < boards.size(); ++i) {
        const BoardOutcome &o = boards.at(i);
        verdictTable->setItem(i, 0, resultCell(boardName(o.board)));
        QTableWidgetItem *verdict = resultCell(boardVerdict(o));
        verdict->setForeground(QColor(colourOf(o)));
        QFont bold = verdict->font();
        bold.setBold(true);
        verdict->setFont(bold);
        verdictTable->setItem(i, 1, verdict);
        QTableWidgetItem *failed = resultCell(boardFailures(o).join(QStringLiteral(", ")));
        failed->setToolTip(failed->text());
        verdictTable->setItem(i, 2, failed);
    }
    verdictTable->setAccessibleDescription(boardsSummary(boards));
    // Two boards give a table two rows high, five give three and scroll; the header and both frame
    // edges are added so that no row is cut.
    const int rows = std::min(int(boards.size()), VerdictRowsShown);
    verdictTable->setFixedHeight(verdictTable->horizontalHeader()->sizeHint().height()
                                 + rows * verdictTable->verticalHeader()->defaultSectionSize()
                                 + 2 * verdictTable->frameWidth());
    verdictTable->setVisible(!boards.isEmpty());

    // Without this, refilling the box would draw charts on the way; showCharts() is called once
    // below instead.
    const QSignalBlocker quiet(chartBoardCombo);
    chartBoardCombo->clear();
    for (const BoardOutcome &o : boards)
        chartBoardCombo->addItem(boardName(o.board));
    // Starts at the first board that finished or dropped out: if the first did not answer and the
    // second finished, shown is 1. With no such board it is 0.
    const auto first = std::find_if(boards.cbegin(), boards.cend(), tested);
    const int shown = first == boards.cend() ? 0 : int(first - boards.cbegin());
    chartBoardCombo->setCurrentIndex(shown);
    chartBoardCombo->setVisible(boards.size() > 1);
    if (!boards.isEmpty())
        showCharts(shown);

    m_panes.verdict->setText(boardsVerdictLine(boards));
    // Tests the finished text, so a stopped run is told apart from a failed one, which
    // boardsPassed() alone cannot do.
    const bool stopped = m_panes.verdict->text().startsWith(QLatin1String("INCOMPLETE"));
    m_panes.verdict->setStyleSheet(QStringLiteral("color: %1").arg(
        stopped ? QLatin1String(chart::colours::Boundary) : verdictColour(boardsPassed(boards))));
}

void BoardsView::clear()
{
    m_outcome.reset();
    verdictTable->hide();
    chartBoardCombo->hide();
    chartBoardCombo->clear();
}

void BoardsView::showCharts(int board)
{
    // Covers calls before there is an outcome, a run that did not start, and a place past the last
    // board. A negative place must be kept out by the caller.
    if (!m_outcome || !m_outcome->boards || board >= m_outcome->boards->size())
        return;
    const RunReport &r = m_outcome->boards->at(board).report;
    switch (m_kind) {
    case RunKind::Sweep:
        if (r.sweeps.isEmpty())
            m_panes.sweep->clear();
        else
            m_panes.sweep->setChart(sweepChart(r.sweeps.first()));
        break;
    case RunKind::Timing:
        // The three panes are given an empty TimingResult when the board has none, in place of the
        // last board's.
        showTimingCharts(*m_panes.timing, *m_panes.detect, *m_panes.release,
                         r.receiverTiming.value_or(TimingResult{}));
        break;
    case RunKind::Suite:
    case RunKind::Map:
        // Reads r.timing, a different field from the receiverTiming of a timing run.
        if (r.timing)
            m_panes.timing->setChart(timingChart(*r.timing));
        else
            m_panes.timing->clear();
        break;
    }
}

} // namespace testwindow
