#pragma once

#include "sim/gpioboardsim.h"

#include <QByteArray>

#include <cstddef>
#include <mutex>
#include <vector>

namespace bench {

// The bursts a run plays, one after another.
struct Bursts {
    std::vector<QByteArray> symbols;   // one entry per burst
    int toneMs = 40;
    int pauseMs = 40;
    int gapMs = 1500;
    int leadInMs = 0;                  // quiet before the first burst
    bool loop = false;                 // start again with the first burst after the last
};

// Watches the board's commands on the board's own thread (through its command hook),
// keeping only what the figures need, and plays one burst after another: the next
// burst starts as soon as the board reports the previous plan (gap included) over.
class CommandRecorder
{
public:
    struct Record {
        std::vector<quint32> cycleNs;          // readall to readall, nothing else between
        std::vector<quint32> refreshCycleNs;   // readall to readall with pin queries between
        std::vector<qint64> refreshStartNs;    // the first pin query of each indicator refresh
        std::vector<qint64> burstToneNs;       // when each burst's first tone began
        std::vector<qint64> burstPlayNs;       // when each burst's plan was handed to the board
        qint64 readalls = 0;
        qint64 otherCommands = 0;
        bool burstsDone = false;
    };

    explicit CommandRecorder(std::size_t expectedCycles);

    void attach(sim::GpioBoardSim &board);
    // Forgets what was recorded and starts recording (and playing, when bursts are given).
    void arm(const Bursts &bursts);
    void disarm();
    bool burstsDone() const;
    qint64 readalls() const;
    Record take();

private:
    void onCommand(const sim::ReceivedCommand &command);
    void playNextLocked(qint64 nowNs);

    sim::GpioBoardSim *m_board = nullptr;
    std::size_t m_expected;
    mutable std::mutex m_mutex;
    bool m_armed = false;
    Bursts m_bursts;
    std::size_t m_nextBurst = 0;
    bool m_playing = false;
    qint64 m_lastReadallNs = -1;
    bool m_pinQuerySince = false;
    bool m_refreshOpen = false;
    Record m_record;
};

} // namespace bench
