#include "tests/support/timingloop.h"

#include "common/units.h"

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

// The board's input stream stamps its pieces well once the server's timing reports flow.
constexpr auto CaptureSettle = std::chrono::milliseconds(500);

} // namespace

TimingLoop::TimingLoop(const sim::ListenOptions &options, const sim::Options &board, receiver::Sampling sampling)
    : m_options(options)
    , m_sampling(sampling)
    , m_board(board)
    , m_listener(options)
{
}

TimingLoop::~TimingLoop()
{
    m_run.reset();
    m_io.reset();
    m_listener.stop();
    m_board.stop();
}

bool TimingLoop::start(QString *error)
{
    if (!m_board.start(error))
        return false;
    m_board.setReceiver(m_listener.receiver());
    if (!m_listener.start(error))
        return false;
    std::this_thread::sleep_for(CaptureSettle);
    m_link.Connect(m_board.slavePath());
    if (!m_link.Active()) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_board.slavePath(), m_link.LastErrorDesc());
        return false;
    }
    m_io = std::make_unique<receiver::ReceiverIo>(m_link, QString(), receiver::DefaultReferenceDbfs, m_sampling);
    m_run = std::make_unique<receiver::ReceiverRun>(m_io->io(), receiver::RunEvents{});
    return true;
}

std::optional<TimedPlay> TimingLoop::play(const receiver::TimingPlan &plan, QString *error)
{
    m_listener.clearToneEvents();
    std::optional<receiver::TimingResult> result = m_run->runTiming(plan, error);
    if (!result)
        return std::nullopt;
    return TimedPlay{*result, m_listener.toneEvents(), m_io->lastPlay()};
}

std::optional<QVector<Truth>> truthOf(const QList<sim::ToneEvent> &events, int tones)
{
    if (events.size() != 2 * tones)
        return std::nullopt;
    QVector<Truth> truth;
    for (int i = 0; i < tones; ++i) {
        const sim::ToneEvent &rise = events.at(2 * i);
        const sim::ToneEvent &fall = events.at(2 * i + 1);
        if (!rise.rise || fall.rise || rise.edgeNs < 0 || fall.edgeNs < 0)
            return std::nullopt;
        truth.append({double(rise.atNs - rise.edgeNs) / NsPerMs, double(fall.atNs - fall.edgeNs) / NsPerMs,
                      rise.edgeNs});
    }
    return truth;
}

std::optional<TimingErrors> errorsAgainstTruth(const receiver::TimingResult &result,
                                               const QList<sim::ToneEvent> &events)
{
    const std::optional<QVector<Truth>> truth = truthOf(events, int(result.tones.size()));
    if (!truth)
        return std::nullopt;
    TimingErrors errors;
    for (int i = 0; i < result.tones.size(); ++i) {
        const receiver::ToneTiming &t = result.tones.at(i);
        if (!t.detectMs || !t.releaseMs)
            return std::nullopt;
        errors.detectMs.append(*t.detectMs - truth->at(i).detectMs);
        errors.releaseMs.append(*t.releaseMs - truth->at(i).releaseMs);
    }
    return errors;
}

} // namespace testsupport
