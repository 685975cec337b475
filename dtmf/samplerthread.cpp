/*
 * Runs FastSampler::read() in a loop on its own thread and passes the readings through m_queue to
 * whoever calls take(). m_mutex guards the queue and m_stop; one condition announces a new
 * reading, the other room in the queue or a stop. The link moves to the sampler's thread in
 * start() and back in run().
 */
#include "dtmf/samplerthread.h"

#include "link/tblockserial.h"

#include <QDeadlineTimer>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace dtmf {

namespace {

// Linux keeps a nice value per thread: who 0 is the calling thread alone.
void lowerThisThread()
{
#ifdef Q_OS_LINUX
    ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + SamplerNiceIncrement);
#endif
}

} // namespace

SamplerThread::SamplerThread(TBlockSerial &link) : m_link(link), m_sampler(link) {}

SamplerThread::~SamplerThread()
{
    stop();
}

void SamplerThread::start()
{
    if (isRunning())
        return;
    if (m_thread)
        m_thread->wait();
    {
        const QMutexLocker lock(&m_mutex);
        m_stop = false;
        m_queue.clear();
    }
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("pin sampler"));
    m_owner = QThread::currentThread();
    m_link.MoveToThread(m_thread.get());
    m_thread->start(SamplerPriority);
}

void SamplerThread::stop()
{
    if (!m_thread)
        return;
    {
        const QMutexLocker lock(&m_mutex);
        // Set under the mutex, so run() cannot miss it between its test and its wait. The wake-up
        // frees a sampler held by a full queue, which would otherwise block the wait() below.
        m_stop = true;
        m_readingTaken.wakeAll();
    }
    m_thread->wait();
}

bool SamplerThread::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

std::vector<Reading> SamplerThread::take(int timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested again after each wake-up. Once the thread has ended, an empty queue
    // returns at once.
    while (m_queue.empty() && isRunning() && !deadline.hasExpired())
        m_readingQueued.wait(&m_mutex, deadline);
    std::vector<Reading> readings(m_queue.cbegin(), m_queue.cend());
    m_queue.clear();
    m_readingTaken.wakeAll();
    return readings;
}

void SamplerThread::run()
{
    lowerThisThread();
    for (;;) {
        const Reading r = m_sampler.read();
        QMutexLocker lock(&m_mutex);
        while (m_queue.size() >= MaxQueuedReadings && !m_stop)
            m_readingTaken.wait(&m_mutex);
        // The link goes back before the last reading is queued, so a caller that takes a LinkLost
        // reading finds it already returned.
        if (m_stop || r.status == ReadingStatus::LinkLost)
            m_link.MoveToThread(m_owner);
        m_queue.push_back(r);
        m_readingQueued.wakeAll();
        if (m_stop || r.status == ReadingStatus::LinkLost)
            return;
    }
}

} // namespace dtmf
