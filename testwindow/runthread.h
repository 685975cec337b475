#pragma once

// The thread a session's run works on, and the stop it is asked for: one run at a time, the
// last one waited for before the next starts.
//
//   RunThread m_thread;
//   m_thread.start(QStringLiteral("receiver run"), [this, plan] { run(plan); });
//   ... inside the run: m_thread.stopRequested()

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace testwindow {

class RunThread
{
public:
    RunThread();
    ~RunThread();  // asks the run to stop and waits for it
    RunThread(const RunThread &) = delete;
    RunThread &operator=(const RunThread &) = delete;

    // False while a run is still going.
    bool start(const QString &name, std::function<void()> work);
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop.load(); }
    bool isRunning() const;
    // False if the run was still going after timeoutMs.
    bool wait(int timeoutMs);

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace testwindow
