#pragma once

// One run on several boards off the window's thread, through receiver::runBoards: every board
// is opened, reset and checked first, then one play is heard by all, each board judged on its
// own. What the boards report comes back as queued signals, each with the board's place.
//
//   BoardsSession session;
//   connect(&session, &BoardsSession::finished, this, &Window::showBoards);
//   session.start(plan);   ... session.requestStop();

#include "receiver/boards.h"
#include "receiver/report.h"
#include "testwindow/runplan.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace testwindow {

struct BoardsRunOutcome
{
    receiver::RunReport run;  // what every board's report started from: the command, the set-up, the start
    std::optional<QVector<receiver::BoardOutcome>> boards;  // none: the run did not start
    QString error;            // why it did not start
    QStringList unanswered;   // each board that did not answer, with why
};

class BoardsSession : public QObject
{
    Q_OBJECT

public:
    explicit BoardsSession(QObject *parent = nullptr);
    ~BoardsSession() override;  // stops a run under way and waits for its thread

    // False when a run is still under way.
    bool start(const RunPlan &plan);
    void requestStop();
    bool isRunning() const;
    bool wait(int timeoutMs);

signals:
    void progress(const QString &line);
    // The most steps (vectors, points, tones) a board has begun or done.
    void stepsDone(int done);
    void vectorDone(int board, const receiver::VectorResult &result);
    void finished(const testwindow::BoardsRunOutcome &outcome);

private:
    void run(const RunPlan &plan);

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace testwindow

Q_DECLARE_METATYPE(testwindow::BoardsRunOutcome)
