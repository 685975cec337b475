#include "dtmf/pollcycle.h"

#include "dtmf/decoder.h"
#include "link/protocol.h"
#include "link/tblockserial.h"

namespace dtmf {

TLinkKeeper::TLinkKeeper(Report report)
    : m_report(std::move(report))
{
}

bool TLinkKeeper::keep(TBlockSerial &link, std::chrono::steady_clock::time_point now)
{
    if (!m_down) {
        if (link.Active())
            return true;
        m_down = true;
        m_device = link.Device();
        m_nextTry = now + RetryInterval;
        m_report(m_device + QStringLiteral(" disconnected"));
        return false;
    }
    if (now < m_nextTry)
        return false;
    m_nextTry = now + RetryInterval;
    link.Connect(m_device);
    if (!link.Active())
        return false;
    m_down = false;
    m_report(m_device + QStringLiteral(" connected"));
    return true;
}

std::optional<QByteArray> pollCycle(TBlockSerial &link, TDtmfDecoder &decoder, TLinkKeeper &keeper,
                                    const std::function<void()> &pump)
{
    keeper.keep(link, std::chrono::steady_clock::now());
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
