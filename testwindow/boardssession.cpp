/*
 * Runs one plan on several boards from the session's own thread and carries what they report back
 * to the thread the session lives in. run() turns the plan into a BoardsSetup, gives runBoards()
 * the event handlers and the body that each board runs, then posts the outcome. Handlers run on
 * the boards' threads, so they emit nothing themselves: each signal goes through a queued call.
 */
#include "testwindow/boardssession.h"

#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "testwindow/runsession.h"

#include <atomic>

namespace testwindow {

using namespace receiver;

BoardsSession::BoardsSession(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<BoardsRunOutcome>();
    qRegisterMetaType<VectorResult>();
}

bool BoardsSession::start(const RunPlan &plan)
{
    return m_thread.start(QStringLiteral("boards run"), [this, plan] { run(plan); });
}

// On the session's thread; each board's run is on a thread of runBoards's.
void BoardsSession::run(const RunPlan &plan)
{
    const auto post = [this](auto call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); };

    BoardsRunOutcome outcome;
    // A reference into outcome, so what is filled in here goes both to runBoards() and out with
    // finished().
    RunReport &report = outcome.run;
    report.command = commandName(plan.kind);
    report.device = plan.setup.device;
    report.referenceDbfs = plan.setup.referenceDbfs;
    report.profile = plan.setup.profile;
    report.started = isoTimeNow();

    BoardsSetup setup;
    setup.boards = plan.setup.boards;
    setup.device = plan.setup.device;
    setup.referenceDbfs = plan.setup.referenceDbfs;
    setup.skipMissing = plan.setup.skipMissing;
    std::atomic<int> steps{0};
    // Raises the shared count to done, or leaves it when another board is as far. With steps at 4
    // and two boards reporting 5, one exchange succeeds and emits; the other reloads before as 5,
    // leaves the loop and emits nothing.
    const auto step = [this, &steps, post](int done) {
        int before = steps.load();
        while (done > before && !steps.compare_exchange_weak(before, done)) {
        }
        if (done > before)
            post([this, done] { emit stepsDone(done); });
    };
    setup.events = [&](int board) {
        RunEvents events;
        // A start at index counts the vectors before it as done, so the first one, at 0, emits
        // nothing.
        events.vectorStarted = [step](int index, int, const TestVector &) { step(index); };
        events.vectorDone = [this, post, step, board](int index, int, const VectorResult &result) {
            post([this, board, result] { emit vectorDone(board, result); });
            step(index + 1);
        };
        events.sweepPoint = [step](const SweepPoint &, int index, int) { step(index + 1); };
        events.timingTone = [step](int index, int, const ToneTiming &) { step(index + 1); };
        return events;
    };
    // What a board measured before its run failed: its report keeps it, as one board's run does.
    const BoardBody body = [&](ReceiverRun &run, RunReport &boardReport, QString *error) {
        switch (plan.kind) {
        case RunKind::Timing: {
            TimingResult unfinished;
            const std::optional<TimingResult> timing = run.runTiming(plan.timing, error, &unfinished);
            boardReport.receiverTiming = timing.value_or(unfinished);
            return timing.has_value();
        }
        case RunKind::Sweep: {
            const SweepSettings &s = plan.sweep;
            SweepResult unfinished;
            const std::optional<SweepResult> sweep = run.runSweep(plan.setup.profile, s.param, s.from, s.to, s.step,
                                                                  s.resolution, s.trials, error, s.setup, &unfinished);
            boardReport.sweeps.append(sweep.value_or(unfinished));
            return sweep.has_value();
        }
        case RunKind::Suite:
        case RunKind::Map:
        case RunKind::Errors:
        case RunKind::Talkoff:
        case RunKind::Datasheet:
            break;  // runsOnBoards() sends only the suite, timing and sweeps here
        }
        // The suite leaves the switch for here. Without results the report's vectors stay as they
        // were, while the suite's name and the untested parameters are set either way.
        const std::optional<QVector<VectorResult>> results = run.runVectors(plan.vectors, error);
        if (results)
            boardReport.vectors = *results;
        boardReport.suite = suiteName(plan.suite);
        boardReport.untested = untestedParameters(plan.setup.profile);
        return results.has_value();
    };
    outcome.boards = runBoards(
        setup, report, body, [this, post](const QString &line) { post([this, line] { emit progress(line); }); },
        [this] { return m_thread.stopRequested(); }, &outcome.error, &outcome.unanswered);
    // An incomplete report with no cause gets one: a drop-out is put down to the board, and any
    // other state to the user. A cause already set is kept.
    if (outcome.boards)
        for (BoardOutcome &b : *outcome.boards)
            if (b.report.incomplete && b.report.stopCause == StopCause::None) {
                b.report.stopCause = b.state == BoardState::DroppedOut ? StopCause::Board : StopCause::User;
                b.report.stopDetail = b.error;
            }
    // outcome is copied, as run()'s locals may be gone when the queued call runs.
    post([this, outcome] { emit finished(outcome); });
}

} // namespace testwindow
