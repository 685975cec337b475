#pragma once

// The fast sampler on a thread of its own, for a run whose sound plays beside it: the readings
// go back to back as FastSampler::read() takes them, each waiting for its reply in the link's
// blocking receive (no spinning), and the thread runs below the audio's priority, so that on a
// loaded machine the player's feed is served before the next reading. The readings are queued
// for the thread that measures; while the sampler runs, the link is its alone, handed to its
// thread and back.
//
//   dtmf::SamplerThread sampler(link);
//   sampler.start();
//   for (const dtmf::Reading &r : sampler.take(dtmf::TakeTimeoutMs)) feed(r);
//   sampler.stop();                                // or its destructor

#include "dtmf/sampler.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <memory>
#include <vector>

namespace dtmf {

// Below the audio's, which runs at the normal priority. Windows: THREAD_PRIORITY_BELOW_NORMAL.
// Linux ignores QThread's priorities under its normal policy (only IdlePriority acts, and that
// would stop the sampler whenever the machine is busy), so the thread's own nice value is raised
// by SamplerNiceIncrement instead: the scheduler then gives way to the player on every wake-up.
inline constexpr QThread::Priority SamplerPriority = QThread::LowPriority;
inline constexpr int SamplerNiceIncrement = 5;
// More than a reading's longest wait (its reply's timeout and a drain), so that an empty take
// means a sampler held up, not one between readings.
inline constexpr int TakeTimeoutMs = SampleReplyTimeoutMs + DrainLimitMs + DrainQuietMs;
// Readings not yet taken; a measuring thread that falls this far behind (about ten seconds of
// readings) holds the sampler until it catches up, so none is lost.
inline constexpr std::size_t MaxQueuedReadings = 10000;

class SamplerThread
{
public:
    explicit SamplerThread(TBlockSerial &link);
    ~SamplerThread();  // stops and waits for the thread
    SamplerThread(const SamplerThread &) = delete;
    SamplerThread &operator=(const SamplerThread &) = delete;

    // Starts sampling unless it already does, with no readings queued; one sampler serves every
    // start, so a reply given up on before a stop is still drained after it.
    void start();
    // Ends sampling after the reading under way and waits for the thread.
    void stop();
    bool isRunning() const;
    // The readings since the last take, in order, waiting up to timeoutMs for the first; a
    // LinkLost reading is the last the thread takes.
    std::vector<Reading> take(int timeoutMs);

private:
    void run();

    TBlockSerial &m_link;
    FastSampler m_sampler;
    std::unique_ptr<QThread> m_thread;
    QThread *m_owner = nullptr;  // the link's thread before the sampler took it
    QMutex m_mutex;
    QWaitCondition m_readingQueued;
    QWaitCondition m_readingTaken;
    std::deque<Reading> m_queue;
    bool m_stop = false;
};

} // namespace dtmf
