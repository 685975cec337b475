#include "dtmf/sampler.h"

#include "link/protocol.h"
#include "link/tblockserial.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace dtmf {

namespace {

// What ends every reply of the board: its line end and prompt, the value just before it.
const QByteArray ReplyEnd = QByteArrayLiteral("\n\r>");
const QByteArray ReadAll = QByteArrayLiteral("gpio readall");
constexpr int KeyChars = 2;
constexpr char Prompt = '>';

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

ReadingStatus parseAllPinsReply(const QByteArray &bytes, QByteArray *key)
{
    if (bytes.count(Prompt) > 1 || bytes.size() > MaxReplyBytes)
        return ReadingStatus::Mixed;
    if (!bytes.endsWith(ReplyEnd))
        return bytes.contains(Prompt) ? ReadingStatus::Mixed : ReadingStatus::NoReply;
    const qsizetype keyAt = bytes.size() - ReplyEnd.size() - KeyChars;
    const QByteArray separator = ReplyEnd.left(2);
    if (keyAt < separator.size() || bytes.mid(keyAt - separator.size(), separator.size()) != separator
        || !isHex(bytes.at(keyAt)) || !isHex(bytes.at(keyAt + 1)))
        return ReadingStatus::Garbled;
    *key = bytes.mid(keyAt, KeyChars);
    return ReadingStatus::Whole;
}

QByteArray exchange(TBlockSerial &link, const QByteArray &command, int timeoutMs)
{
#ifdef Q_OS_WIN
    // The link's own read to the prompt: a wait for the first byte and one read of what follows
    // it. A loop of receives would set the driver's timeouts afresh for every piece, a request
    // to the system each time (a quarter of the readings a second under wine).
    link.SendString(command);
    return link.RecvUntil(board::Prompt, timeoutMs);
#else
    const QDeadlineTimer deadline(timeoutMs);
    link.SendString(command);
    QByteArray reply;
    while (link.Active()) {
        // Once more after the deadline: a thread held up past it (a loaded machine) finds the
        // reply that came meanwhile already there.
        const bool last = deadline.hasExpired();
        reply += link.RecvPacket(last ? 0 : int(deadline.remainingTime()));
        if (last || reply.endsWith(ReplyEnd) || reply.count(Prompt) > 1 || reply.size() > MaxReplyBytes)
            break;
    }
    return reply;
#endif
}

FastSampler::FastSampler(TBlockSerial &link)
    : m_link(link)
{
}

bool FastSampler::drain(Reading::Clock::time_point replyDue, bool replyOwed)
{
    using namespace std::chrono;
    const Reading::Clock::time_point limit = Reading::Clock::now() + milliseconds(DrainLimitMs);
    Reading::Clock::time_point quietAt = std::max(replyDue, Reading::Clock::now()) + milliseconds(DrainQuietMs);
    QByteArray seen;
    while (m_link.Active()) {
        const Reading::Clock::time_point now = Reading::Clock::now();
        if (now >= quietAt && (!replyOwed || seen.contains(Prompt)))
            break;
        if (now >= limit) {
            m_link.Purge();
            return seen.isEmpty();
        }
        const QByteArray bytes = m_link.RecvPacket(int(ceil<milliseconds>(limit - now).count()));
        if (!bytes.isEmpty()) {
            seen += bytes.right(MaxReplyBytes);
            quietAt = Reading::Clock::now() + milliseconds(DrainQuietMs);
        }
    }
    return true;
}

Reading FastSampler::read()
{
    Reading r;
    // Bytes waiting after a whole reply are a board talking unasked, whose talk may look like a
    // reply; after a reading without one, its own reply may still be on the way. Either way the
    // line is drained first, and talk that does not stop marks the reading.
    bool stray = m_lastStatus == ReadingStatus::Whole && m_link.WaitingData() > 0;
    if (m_lastStatus != ReadingStatus::Whole || stray) {
        const Reading::Clock::time_point replyDue = m_lastStatus == ReadingStatus::Whole
            ? Reading::Clock::now() : m_lastSent + std::chrono::milliseconds(SampleReplyTimeoutMs);
        stray = !drain(replyDue, m_lastStatus == ReadingStatus::NoReply) || stray;
    }
    r.sentAt = Reading::Clock::now();
    m_lastSent = r.sentAt;
    const QByteArray reply = exchange(m_link, board::command(ReadAll), SampleReplyTimeoutMs);
    r.doneAt = Reading::Clock::now();
    if (!m_link.Active()) {
        r.status = ReadingStatus::LinkLost;
    } else {
        r.status = parseAllPinsReply(reply, &r.key);
        // Bytes right behind the reply: more than one reply, or talk unasked.
        if (r.status == ReadingStatus::Whole && (stray || m_link.WaitingData() > 0))
            r.status = ReadingStatus::Mixed;
    }
    if (r.status != ReadingStatus::Whole)
        r.key.clear();
    m_lastStatus = r.status;
    return r;
}

} // namespace dtmf
