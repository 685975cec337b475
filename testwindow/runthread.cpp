#include "testwindow/runthread.h"

#include <QDeadlineTimer>
#include <QThread>

namespace testwindow {

RunThread::RunThread() = default;

RunThread::~RunThread()
{
    requestStop();
    if (m_thread)
        m_thread->wait();
}

bool RunThread::start(const QString &name, std::function<void()> work)
{
    if (isRunning())
        return false;
    if (m_thread)
        m_thread->wait();
    m_stop = false;
    m_thread.reset(QThread::create(std::move(work)));
    m_thread->setObjectName(name);
    m_thread->start();
    return true;
}

bool RunThread::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

bool RunThread::wait(int timeoutMs)
{
    return !m_thread || m_thread->wait(QDeadlineTimer(timeoutMs));
}

} // namespace testwindow
