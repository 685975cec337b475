#include "dtmf/pollcycle.h"

#include "dtmf/decoder.h"
#include "link/protocol.h"
#include "link/tblockserial.h"

namespace dtmf {

std::optional<QByteArray> pollCycle(TBlockSerial &link, TDtmfDecoder &decoder,
                                    const std::function<void()> &pump)
{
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
