/*
 * Timestamps the commands a simulated board receives and sorts the gaps between them, while
 * handing the board one burst plan after another. arm() resets all state and starts the first
 * plan; after that onCommand() both records and checks whether the next plan is due, so bursts
 * advance only as commands arrive. take() moves the finished record out. One mutex guards the
 * state, since the hook runs on the board's thread and the other calls come from the bench.
 */
#include "bench/recorder.h"

#include "common/units.h"

#include <limits>

namespace bench {

namespace {

const QByteArray ReadAll = QByteArrayLiteral("gpio readall");
const QByteArray PinQueryPrefix = QByteArrayLiteral("gpio read ");

// Gaps are kept in 32 bits to save room: a negative one becomes 0, and one beyond 4294967295 ns
// (about 4.29 s) stays at that maximum instead of wrapping round.
quint32 clampNs(qint64 ns)
{
    constexpr qint64 Largest = std::numeric_limits<quint32>::max();
    return static_cast<quint32>(ns < 0 ? 0 : (ns > Largest ? Largest : ns));
}

} // namespace

CommandRecorder::CommandRecorder(std::size_t expectedCycles)
    : m_expected(expectedCycles)
{
}

void CommandRecorder::attach(sim::GpioBoardSim &board)
{
    m_board = &board;
    board.setCommandHook([this](const sim::ReceivedCommand &command) { onCommand(command); });
}

void CommandRecorder::arm(const Bursts &bursts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_record = Record{};
    // Reserved and touched up front, so that recording neither reallocates nor grows
    // the resident memory during a run.
    m_record.cycleNs.assign(m_expected, 0);
    m_record.cycleNs.clear();
    m_bursts = bursts;
    m_nextBurst = 0;
    m_playing = false;
    m_lastReadallNs = -1;
    m_pinQuerySince = false;
    m_refreshOpen = false;
    // With no bursts no plan ever runs out to set the flag, so it is true from the start.
    m_record.burstsDone = bursts.symbols.empty();
    m_armed = true;
    if (!bursts.symbols.empty())
        playNextLocked(sim::GpioBoardSim::nowNs());
}

void CommandRecorder::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
}

bool CommandRecorder::burstsDone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record.burstsDone;
}

qint64 CommandRecorder::readalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record.readalls;
}

CommandRecorder::Record CommandRecorder::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record out = std::move(m_record);
    m_record = Record{};
    return out;
}

// The caller must hold m_mutex, as arm() and onCommand() do; locking it again here would deadlock.
void CommandRecorder::playNextLocked(qint64 nowNs)
{
    if (m_nextBurst >= m_bursts.symbols.size()) {
        if (!m_bursts.loop) {
            m_record.burstsDone = true;
            m_playing = false;
            return;
        }
        m_nextBurst = 0;
    }
    sim::BurstPlan plan;
    plan.symbols = m_bursts.symbols[m_nextBurst];
    plan.toneMs = m_bursts.toneMs;
    plan.pauseMs = m_bursts.pauseMs;
    plan.gapMs = m_bursts.gapMs;
    plan.repeat = 1;
    // The record holds no burst only before the first one, so the lead-in is not repeated when the
    // list loops.
    plan.startDelayMs = m_record.burstPlayNs.empty() ? m_bursts.leadInMs : 0;
    m_record.burstPlayNs.push_back(nowNs);
    m_record.burstToneNs.push_back(nowNs + plan.startDelayMs * NsPerMs);
    m_board->play(plan);
    ++m_nextBurst;
    m_playing = true;
}

void CommandRecorder::onCommand(const sim::ReceivedCommand &command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_armed)
        return;
    if (command.text == ReadAll) {
        ++m_record.readalls;
        if (m_lastReadallNs >= 0) {
            const quint32 gap = clampNs(command.atNs - m_lastReadallNs);
            if (m_pinQuerySince) {
                m_record.refreshCycleNs.push_back(gap);
            } else {
                m_record.cycleNs.push_back(gap);
            }
        }
        m_lastReadallNs = command.atNs;
        m_pinQuerySince = false;
        m_refreshOpen = false;
    } else if (command.text.startsWith(PinQueryPrefix)) {
        // Only the first pin query after a readall opens a refresh: readall, three queries,
        // readall gives one start and one refresh gap.
        if (!m_refreshOpen)
            m_record.refreshStartNs.push_back(command.atNs);
        m_refreshOpen = true;
        m_pinQuerySince = true;
    } else {
        ++m_record.otherCommands;
    }
    if (m_playing && m_board->planFinished())
        playNextLocked(sim::GpioBoardSim::nowNs());
}

} // namespace bench
