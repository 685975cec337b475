#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <deque>
#include <mutex>

namespace sim {

struct ToneEvent {
    qint64 atNs;     // steady clock, as GpioBoardSim::nowNs()
    bool rise;       // pin 7 rises (a tone is reported) or falls
    char symbol;     // the symbol whose code pins 6, 5, 4, 3 show
    qint64 edgeNs = -1;  // when the tone began (a rise) or ended (a fall) at the input; -1 unknown
};

// Faults of a receiver chip, for tests of what a timing run finds.
struct PinFaults {
    qint64 codeLateNs = 0;        // pin 7 rises this long before the code pins show the new code
    qint64 doublePulseGapNs = 0;  // pin 7 drops for this long DoublePulseAfterNs into every high
};
// How far into a high a double-pulsing receiver drops pin 7.
inline constexpr qint64 DoublePulseAfterNs = 8000000;

// The symbols of the rises, in order: what a polling tool should have seen.
QByteArray risenSymbols(const QList<ToneEvent> &events);

// A receiver chip's outputs: pin 7 (tone valid) high from a report to its end, but for at least
// minHighNs, so that a polling tool sees every accepted tone; the code on pins 6, 5, 4, 3 latched
// from the report on. Reports come from one thread, pinsAt() from any.
class ReceiverPins {
public:
    explicit ReceiverPins(qint64 minHighNs, bool keepLog = true, PinFaults faults = {});

    // Both return the event as recorded. A fall takes effect minHighNs after its rise at the earliest
    // (after the second high's minHighNs when pulsing twice).
    ToneEvent rise(char symbol, qint64 atNs, qint64 edgeNs = -1);
    ToneEvent fall(qint64 atNs, qint64 edgeNs = -1);
    quint8 pinsAt(qint64 tNs) const;
    QList<ToneEvent> events() const;
    void clearEvents();

private:
    qint64 m_minHighNs;
    bool m_keepLog;
    PinFaults m_faults;
    mutable std::mutex m_mutex;
    std::deque<ToneEvent> m_recent;   // enough of the latest events to answer pinsAt() for any time since
    QList<ToneEvent> m_log;
};

} // namespace sim
