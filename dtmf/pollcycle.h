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

// Whether a run's link is there to read: Down from the cycle that finds it gone until the
// cycle that reopens it.
enum class LinkStatus { Up, Down };

// "DEVICE disconnected": what is said of a link that went, wherever it is said.
QString linkLostText(const QString &device);

// Carries a run over a link that dropped (a pulled cable): one report when it goes, a
// reopen of the same device about once a second without any box, one report when it is back.
// The reports are for a log; what the run does about it is decided by the status keep() returns.
class TLinkKeeper
{
public:
    static constexpr auto RetryInterval = std::chrono::seconds(1);
    using Report = std::function<void(const QString &line)>;

    // An empty report logs nothing.
    explicit TLinkKeeper(Report report = {});

    // Down while the link is gone and the reopen, when one was due, failed.
    LinkStatus keep(TBlockSerial &link, std::chrono::steady_clock::time_point now);

private:
    void report(const QString &line) const;

    Report m_report;
    bool m_down = false;
    QString m_device;
    std::chrono::steady_clock::time_point m_nextTry;
};

// One polling cycle of the monitor: wait, "gpio readall", wait, pump, receive and,
// when the reply holds a key, wait, feed the decoder, purge, wait. Returns the key read,
// and in *link (when given) the keeper's status at the cycle's start.
// A dead link is the keeper's to report and reopen; the cycle keeps its waits and pump
// meanwhile, so stopping works as always.
// The window passes its event pump; a program without events passes nothing.
std::optional<QByteArray> pollCycle(TBlockSerial &link, TDtmfDecoder &decoder, TLinkKeeper &keeper,
                                    const std::function<void()> &pump = {}, LinkStatus *status = nullptr);

} // namespace dtmf
