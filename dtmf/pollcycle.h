#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class TBlockSerial;
class TDtmfDecoder;

namespace dtmf {

inline constexpr int PollWaitMs = 1;        // around "gpio readall", and around handling a reply
inline constexpr int PollReceiveMs = 10;
inline constexpr int MaxCycles = 100000;    // a run ends by itself after this many cycles

// One polling cycle of the monitor: wait, "gpio readall", wait, pump, receive and,
// when the reply holds a key, wait, feed the decoder, purge, wait. Returns the key read.
// The window passes its event pump; a program without events passes nothing.
std::optional<QByteArray> pollCycle(TBlockSerial &link, TDtmfDecoder &decoder,
                                    const std::function<void()> &pump = {});

} // namespace dtmf
