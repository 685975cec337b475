/*
 * Performs one polling cycle over a link that may drop and return. pollCycle() has the keeper
 * check or reopen the link, then queries the board and feeds a key it finds to the decoder. The
 * caller must pass the same keeper and decoder to each cycle of a run, as they hold its state.
 */
#include "dtmf/pollcycle.h"

#include "dtmf/decoder.h"
#include "link/protocol.h"
#include "link/tblockserial.h"

namespace dtmf {

QString linkLostText(const QString &device)
{
    return device + QStringLiteral(" disconnected");
}

TLinkKeeper::TLinkKeeper(Report report)
    : m_report(std::move(report))
{
}

void TLinkKeeper::report(const QString &line) const
{
    if (m_report)
        m_report(line);
}

LinkStatus TLinkKeeper::keep(TBlockSerial &link, std::chrono::steady_clock::time_point now)
{
    if (!m_down) {
        if (link.Active())
            return LinkStatus::Up;
        m_down = true;
        m_device = link.Device();
        m_nextTry = now + RetryInterval;
        report(linkLostText(m_device));
        return LinkStatus::Down;
    }
    if (now < m_nextTry)
        return LinkStatus::Down;
    // Set before the attempt, so a failed reopen also waits a full interval. A link found gone at
    // 0 s is tried in the first cycle from 1 s on; if that runs at 1.2 s, the next is due at 2.2
    // s.
    m_nextTry = now + RetryInterval;
    link.Connect(m_device);
    if (!link.Active())
        return LinkStatus::Down;
    m_down = false;
    report(m_device + QStringLiteral(" connected"));
    return LinkStatus::Up;
}

std::optional<QByteArray> pollCycle(TBlockSerial &link, TDtmfDecoder &decoder, TLinkKeeper &keeper,
                                    const std::function<void()> &pump, LinkStatus *status)
{
    // A link that drops later in this cycle is noticed by the next call.
    const LinkStatus linkStatus = keeper.keep(link, std::chrono::steady_clock::now());
    if (status)
        *status = linkStatus;
    board::sleepMs(PollWaitMs);
    board::send(link, QByteArrayLiteral("gpio readall"));
    board::sleepMs(PollWaitMs);
    if (pump)
        pump();
    const QByteArray reply = link.RecvPacket(PollReceiveMs);
    const std::optional<QByteArray> key = board::allPinsKey(reply);
    if (key) {
        board::sleepMs(PollWaitMs);
        decoder.feed(*key, DecoderClock::now());
        link.Purge();
        board::sleepMs(PollWaitMs);
    }
    return key;
}

} // namespace dtmf
