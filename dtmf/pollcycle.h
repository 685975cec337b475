#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class TBlockSerial;
class TDtmfDecoder;

namespace dtmf {

inline constexpr int PollWaitMs = 1;        // around "gpio readall", and around handling a reply
inline constexpr int PollReceiveMs = 10;
inline constexpr int MaxCycles = 100000;    // a run ends by itself after this many cycles

// Carries a run over a link that dropped (a pulled cable): one report when it goes, a
// reopen of the same device about once a second without any box, one report when it is back.
class TLinkKeeper
{
public:
    static constexpr auto RetryInterval = std::chrono::seconds(1);
    using Report = std::function<void(const QString &line)>;

    explicit TLinkKeeper(Report report);

    // False while the link is down and the reopen, when one was due, failed.
    bool keep(TBlockSerial &link, std::chrono::steady_clock::time_point now);

private:
    Report m_report;
    bool m_down = false;
    QString m_device;
    std::chrono::steady_clock::time_point m_nextTry;
};

// One polling cycle of the monitor: wait, "gpio readall", wait, pump, receive and,
// when the reply holds a key, wait, feed the decoder, purge, wait. Returns the key read.
// A dead link is the keeper's to report and reopen; the cycle keeps its waits and pump
// meanwhile, so stopping works as always.
// The window passes its event pump; a program without events passes nothing.
std::optional<QByteArray> pollCycle(TBlockSerial &link, TDtmfDecoder &decoder, TLinkKeeper &keeper,
                                    const std::function<void()> &pump = {});

} // namespace dtmf
