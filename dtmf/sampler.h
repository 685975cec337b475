#pragma once

// Reads all pins as fast as the board answers, for measurements: the next "gpio readall" goes
// out as soon as the previous reply is whole, with no waits, and each reading is stamped on the
// steady clock at the middle of its send and its reply's end. One command is in flight at a
// time: after a reading without a whole reply (its reply may still come), the line is drained
// until it is quiet before the next command, so a late reply never counts as the next reading. The monitor keeps its own cycle
// (dtmf/pollcycle.h); this is for the receiver's timing.
//
//   dtmf::FastSampler sampler(link);
//   const dtmf::Reading r = sampler.read();
//   if (r.status == dtmf::ReadingStatus::Whole) use(r.key, r.midpoint());

#include <QByteArray>

#include <chrono>

class TBlockSerial;

namespace dtmf {

// A reply not whole this long after its command is given up; a USB board answers in about
// 1 ms, and this is as long as a send may block (TBlockSerial::SendTimeoutMs), so a loaded
// machine's late replies are still taken whole.
inline constexpr int SampleReplyTimeoutMs = 50;
// More than this in one reading is no single reply (a board that floods the line).
inline constexpr int MaxReplyBytes = 256;
// After a reading without a whole reply, the line is drained until nothing came for this long
// (and the command's own reply had its full time to come): longer than the gap between the
// pieces of one reply, so that a late reply is taken whole and thrown away.
inline constexpr int DrainQuietMs = 10;
// A reply given up on is awaited this much longer before the next command (a board held up on a
// loaded machine), and a board that never falls quiet (a flood) is drained no longer; its bytes
// then mark the next reading.
inline constexpr int DrainLimitMs = 100;

enum class ReadingStatus {
    Whole,     // one whole reply
    NoReply,   // nothing whole before the timeout (a silent board, or a reply cut short)
    Garbled,   // a whole reply without a key in it
    Mixed,     // bytes nobody asked for came with it (a flooding board, a late reply)
    LinkLost,  // the port went (unplugged)
};

struct Reading
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point sentAt;   // just before the command was sent
    Clock::time_point doneAt;   // when the reply was whole, or given up
    ReadingStatus status = ReadingStatus::NoReply;
    QByteArray key;             // Whole only: the two hex digits of pins 7..0

    Clock::time_point midpoint() const { return sentAt + (doneAt - sentAt) / 2; }
};

// The key of one "gpio readall" reply when bytes hold exactly one whole reply; Garbled when
// it is whole but holds no key, Mixed when it holds more than one or starts with a stray end,
// NoReply while it is not whole yet.
ReadingStatus parseAllPinsReply(const QByteArray &bytes, QByteArray *key);

// The sampler's whole I/O: sends the command and gathers what comes back until the reply is
// whole (or plainly more than one), the link goes, or timeoutMs passes. Kept in one place so a
// platform's own receive path can replace it.
QByteArray exchange(TBlockSerial &link, const QByteArray &command, int timeoutMs);

class FastSampler
{
public:
    explicit FastSampler(TBlockSerial &link);

    // One reading; never blocks longer than SampleReplyTimeoutMs.
    Reading read();

private:
    // Reads and drops what arrives until the line is quiet from replyDue on (and, when the last
    // reply is owed, it came); false when it never fell quiet.
    bool drain(Reading::Clock::time_point replyDue, bool replyOwed);

    TBlockSerial &m_link;
    ReadingStatus m_lastStatus = ReadingStatus::Whole;
    Reading::Clock::time_point m_lastSent;
};

} // namespace dtmf
