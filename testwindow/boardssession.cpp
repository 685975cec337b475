#include "testwindow/boardssession.h"

#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "testwindow/runsession.h"

#include <QMutex>
#include <QMutexLocker>

namespace testwindow {

using namespace receiver;

BoardsSession::BoardsSession(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<BoardsRunOutcome>();
    qRegisterMetaType<VectorResult>();
}

BoardsSession::~BoardsSession()
{
    requestStop();
    if (m_thread)
        m_thread->wait();
}

bool BoardsSession::start(const RunPlan &plan)
{
    if (isRunning())
        return false;
    if (m_thread)
        m_thread->wait();
    m_stop = false;
    m_thread.reset(QThread::create([this, plan] { run(plan); }));
    m_thread->setObjectName(QStringLiteral("boards run"));
    m_thread->start();
    return true;
}

void BoardsSession::requestStop()
{
    m_stop = true;
}

bool BoardsSession::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

bool BoardsSession::wait(int timeoutMs)
{
    return !m_thread || m_thread->wait(QDeadlineTimer(timeoutMs));
}

// On the session's thread; each board's run is on a thread of runBoards's.
void BoardsSession::run(const RunPlan &plan)
{
    const auto post = [this](auto call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); };

    BoardsRunOutcome outcome;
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
    // What a board measured before its run failed: its report keeps it, as one board's run does.
    QMutex measuredMutex;
    QVector<QVector<ToneTiming>> tones(plan.setup.boards.size());
    QVector<QVector<SweepPoint>> points(plan.setup.boards.size());
    std::atomic<int> steps{0};
    const auto step = [this, &steps, post](int done) {
        int before = steps.load();
        while (done > before && !steps.compare_exchange_weak(before, done)) {
        }
        if (done > before)
            post([this, done] { emit stepsDone(done); });
    };
    setup.events = [&](int board) {
        RunEvents events;
        events.vectorStarted = [step](int index, int, const TestVector &) { step(index); };
        events.vectorDone = [this, post, step, board](int index, int, const VectorResult &result) {
            post([this, board, result] { emit vectorDone(board, result); });
            step(index + 1);
        };
        events.sweepPoint = [&, step, board](const SweepPoint &point, int index, int) {
            const QMutexLocker lock(&measuredMutex);
            points[board].append(point);
            step(index + 1);
        };
        events.timingTone = [&, step, board](int index, int, const ToneTiming &tone) {
            const QMutexLocker lock(&measuredMutex);
            tones[board].append(tone);
            step(index + 1);
        };
        return events;
    };
    const int boardCount = int(plan.setup.boards.size());
    const BoardBody body = [&](ReceiverRun &run, RunReport &boardReport, QString *error) {
        // The board by its port: each board has its own (the window refuses one port twice).
        const int board = int(std::find_if(plan.setup.boards.cbegin(), plan.setup.boards.cend(),
                                           [&](const BoardSpec &b) { return b.port == boardReport.port; })
                              - plan.setup.boards.cbegin());
        const auto measured = [&](auto &perBoard) {
            const QMutexLocker lock(&measuredMutex);
            return board < boardCount ? perBoard.at(board) : std::decay_t<decltype(perBoard.at(0))>{};
        };
        switch (plan.kind) {
        case RunKind::Timing: {
            const std::optional<TimingResult> timing = run.runTiming(plan.timing, error);
            boardReport.receiverTiming = timing ? *timing : TimingResult{};
            if (!timing) {
                boardReport.receiverTiming->tones = measured(tones);
                boardReport.receiverTiming->toneMs = plan.timing.toneMs;
                boardReport.receiverTiming->pauseMs = plan.timing.pauseMs;
                boardReport.receiverTiming->incomplete = true;
            }
            return timing.has_value();
        }
        case RunKind::Sweep: {
            const SweepSettings &s = plan.sweep;
            const std::optional<SweepResult> sweep =
                run.runSweep(plan.setup.profile, s.param, s.from, s.to, s.step, s.resolution, s.trials, error, s.setup);
            boardReport.sweeps.append(sweep ? *sweep : partialSweep(plan.setup.profile, s, measured(points)));
            return sweep.has_value();
        }
        case RunKind::Suite:
        case RunKind::Map:
            break;
        }
        const std::optional<QVector<VectorResult>> results = run.runVectors(plan.vectors, error);
        if (results)
            boardReport.vectors = *results;
        boardReport.suite = suiteName(plan.suite);
        boardReport.untested = untestedParameters(plan.setup.profile);
        return results.has_value();
    };
    outcome.boards = runBoards(
        setup, report, body, [this, post](const QString &line) { post([this, line] { emit progress(line); }); },
        [this] { return m_stop.load(); }, &outcome.error, &outcome.unanswered);
    if (outcome.boards)
        for (BoardOutcome &b : *outcome.boards)
            if (b.report.incomplete && b.report.stopCause == StopCause::None) {
                b.report.stopCause = b.state == BoardState::DroppedOut ? StopCause::Board : StopCause::User;
                b.report.stopDetail = b.error;
            }
    post([this, outcome] { emit finished(outcome); });
}

} // namespace testwindow
