#include "sim/listener.h"

#include "common/units.h"
#include "sim/detector_spandsp.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

namespace sim {

namespace {

// About a third of a second of 5 ms pieces: outvotes a stream's unsettled start.
constexpr size_t OriginPieces = 64;

} // namespace

QString checkPinTimes(const ListenOptions &options)
{
    const struct
    {
        const char *name;
        double ms;
    } times[] = {{"--detect-delay-ms", options.detectDelayMs},
                 {"--release-delay-ms", options.releaseDelayMs},
                 {"--code-late-ms", double(options.faults.codeLateNs) / NsPerMs},
                 {"--double-pulse-gap-ms", double(options.faults.doublePulseGapNs) / NsPerMs}};
    for (const auto &t : times)
        if (!std::isfinite(t.ms) || t.ms < 0 || t.ms > MaxPinDelayMs)
            return QStringLiteral("%1 must lie between 0 and %2").arg(QLatin1String(t.name)).arg(MaxPinDelayMs);
    return {};
}

bool receiverFromName(const QString &name, Receiver *receiver)
{
    if (name == QLatin1String("spandsp"))
        *receiver = Receiver::Spandsp;
    else if (name == QLatin1String("reference"))
        *receiver = Receiver::Reference;
    else
        return false;
    return true;
}

struct Listener::Impl {
    explicit Impl(const ListenOptions &options)
        : options(options)
        , pins(std::make_shared<ReceiverPins>(options.minHighMs * NsPerMs, options.keepLog, options.faults))
    {
    }

    ListenOptions options;
    std::shared_ptr<ReceiverPins> pins;
    AudioFront front;
    std::unique_ptr<Detector> detector;
    std::vector<DetectorEvent> events;
    bool started = false;
    qint64 consumed = 0;   // samples heard so far (audio thread)
    std::deque<qint64> origins;          // audio thread
    std::vector<qint64> sortedOrigins;   // audio thread, kept to spare an allocation per piece
    qint64 reported = 0;
    bool dropping = false;

    mutable std::mutex mutex;
    ToneHook toneHook;
    EndHook endHook;
    bool ended = false;
    QString failure;

    // On the audio thread: the pins change the set delay after the deciding sample was at the
    // input, or at once when that moment has passed already.
    void hear(const qint16 *samples, qsizetype count)
    {
        events.clear();
        detector->process(samples, count, events);
        const qint64 before = consumed;
        consumed += count;
        const int rate = front.sampleRate();
        const qint64 originNs = inputOrigin(front.pieceStartNs() - before * NsPerSecond / rate);
        const auto atInput = [&](qint64 sample) { return originNs + sample * NsPerSecond / rate; };
        for (const DetectorEvent &e : events) {
            if (e.symbol && (options.dropEvery > 0 || options.dropFirst > 0)) {
                ++reported;
                dropping = reported <= options.dropFirst
                           || (options.dropEvery > 0 && reported % options.dropEvery == 0);
            }
            if (dropping) {
                if (!e.symbol)
                    dropping = false;
                continue;
            }
            const qint64 now = GpioBoardSim::nowNs();
            const double delayMs = e.symbol ? options.detectDelayMs : options.releaseDelayMs;
            const qint64 atNs = std::max(now, atInput(e.sample) + qint64(delayMs * NsPerMs));
            const qint64 edgeNs = e.edgeSample >= 0 ? atInput(e.edgeSample) : -1;
            const ToneEvent tone = e.symbol ? pins->rise(e.symbol, atNs, edgeNs) : pins->fall(atNs, edgeNs);
            ToneHook hook;
            {
                std::lock_guard<std::mutex> lock(mutex);
                hook = toneHook;
            }
            if (hook)
                hook(tone);
        }
    }

    // When the input's first sample was there, as the median of the latest pieces tell: a
    // stream's first pieces come before the server's first timing report, about 12 ms off.
    qint64 inputOrigin(qint64 pieceOriginNs)
    {
        origins.push_back(pieceOriginNs);
        if (origins.size() > OriginPieces)
            origins.pop_front();
        sortedOrigins.assign(origins.begin(), origins.end());
        std::nth_element(sortedOrigins.begin(), sortedOrigins.begin() + qsizetype(sortedOrigins.size() / 2),
                         sortedOrigins.end());
        return sortedOrigins[sortedOrigins.size() / 2];
    }

    void end(const QString &error)
    {
        EndHook hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            failure = error;
            hook = endHook;
        }
        if (hook)
            hook(error);
    }
};

Listener::Listener(const ListenOptions &options)
    : d(std::make_unique<Impl>(options))
{
}

GpioBoardSim::ReceiverPinsAt Listener::receiver() const
{
    return [pins = d->pins](qint64 tNs) { return pins->pinsAt(tNs); };
}

Listener::~Listener()
{
    stop();
}

void Listener::setToneHook(ToneHook hook)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->toneHook = std::move(hook);
}

void Listener::setEndHook(EndHook hook)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->endHook = std::move(hook);
}

bool Listener::start(QString *error)
{
    stop();
    QString why;
    if (d->options.receiver == Receiver::Reference)
        why = checkReferenceLimits(d->options.limits);
    if (why.isEmpty() && d->options.minHighMs < 0)
        why = QStringLiteral("--min-high-ms must not be negative");
    if (why.isEmpty())
        why = checkPinTimes(d->options);
    if (why.isEmpty() && d->front.open(d->options.input, &why)) {
        const int rate = d->front.sampleRate();
        if (rate < MinInputRate)
            why = QStringLiteral("%1 has %2 samples a second; a receiver needs at least %3, as half the rate "
                                 "must lie above the high group's 1633 Hz")
                      .arg(d->front.inputName()).arg(rate).arg(MinInputRate);
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    const int rate = d->front.sampleRate();
    if (d->options.receiver == Receiver::Spandsp)
        d->detector = std::make_unique<SpandspDetector>(rate);
    else
        d->detector = std::make_unique<ReferenceDetector>(rate, d->options.limits);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ended = false;
        d->failure.clear();
    }
    Impl *impl = d.get();
    d->consumed = 0;
    d->origins.clear();
    d->front.start([impl](const qint16 *samples, qsizetype count) { impl->hear(samples, count); },
                   [impl](const QString &why) { impl->end(why); });
    d->started = true;
    return true;
}

void Listener::stop()
{
    if (!d->started)
        return;
    d->front.stop();
    d->started = false;
}

int Listener::sampleRate() const
{
    return d->front.sampleRate();
}

QString Listener::inputName() const
{
    return d->front.inputName();
}

QList<ToneEvent> Listener::toneEvents() const
{
    return d->pins->events();
}

void Listener::clearToneEvents()
{
    d->pins->clearEvents();
}

bool Listener::ended() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->ended;
}

QString Listener::failure() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failure;
}

} // namespace sim
