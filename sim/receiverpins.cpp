#include "sim/receiverpins.h"

#include "sim/gpioboardsim.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

// A fall may lie ahead of the present, so the event before it is still needed for times before it.
constexpr size_t RecentEvents = 4;

} // namespace

ReceiverPins::ReceiverPins(qint64 minHighNs, bool keepLog, PinFaults faults)
    : m_minHighNs(minHighNs)
    , m_keepLog(keepLog)
    , m_faults(faults)
{
}

ToneEvent ReceiverPins::rise(char symbol, qint64 atNs, qint64 edgeNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A report while the previous tone is still held high takes over from the moment that one falls.
    if (!m_recent.empty())
        atNs = std::max(atNs, m_recent.back().atNs);
    const ToneEvent event{atNs, true, symbol, edgeNs};
    m_recent.push_back(event);
    if (m_recent.size() > RecentEvents)
        m_recent.pop_front();
    if (m_keepLog)
        m_log.append(event);
    return event;
}

ToneEvent ReceiverPins::fall(qint64 atNs, qint64 edgeNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recent.empty() || !m_recent.back().rise)
        return {atNs, false, m_recent.empty() ? '\0' : m_recent.back().symbol, edgeNs};
    const ToneEvent &last = m_recent.back();
    const qint64 secondHighNs = m_faults.doublePulseGapNs > 0 ? DoublePulseAfterNs + m_faults.doublePulseGapNs : 0;
    const ToneEvent event{std::max(atNs, last.atNs + secondHighNs + m_minHighNs), false, last.symbol, edgeNs};
    m_recent.push_back(event);
    if (m_recent.size() > RecentEvents)
        m_recent.pop_front();
    if (m_keepLog)
        m_log.append(event);
    return event;
}

quint8 ReceiverPins::pinsAt(qint64 tNs) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it) {
        if (it->atNs > tNs)
            continue;
        const qint64 intoHigh = tNs - it->atNs;
        if (it->rise && m_faults.doublePulseGapNs > 0 && intoHigh >= DoublePulseAfterNs
            && intoHigh < DoublePulseAfterNs + m_faults.doublePulseGapNs)
            return pinsForCode(decoderCode(it->symbol), false);
        if (it->rise && intoHigh < m_faults.codeLateNs) {
            const auto before = std::next(it);
            return pinsForCode(before == m_recent.rend() ? 0 : decoderCode(before->symbol), true);
        }
        return pinsForCode(decoderCode(it->symbol), it->rise);
    }
    return 0;
}

QList<ToneEvent> ReceiverPins::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void ReceiverPins::clearEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

QByteArray risenSymbols(const QList<ToneEvent> &events)
{
    QByteArray symbols;
    for (const ToneEvent &e : events)
        if (e.rise)
            symbols += e.symbol;
    return symbols;
}

} // namespace sim
