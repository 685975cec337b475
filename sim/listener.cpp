#include "sim/listener.h"

#include "sim/detector_spandsp.h"

#include <mutex>
#include <vector>

namespace sim {

namespace {

constexpr qint64 NsPerMs = 1000000;

} // namespace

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
        , pins(std::make_shared<ReceiverPins>(options.minHighMs * NsPerMs, options.keepLog))
    {
    }

    ListenOptions options;
    std::shared_ptr<ReceiverPins> pins;
    AudioFront front;
    std::unique_ptr<Detector> detector;
    std::vector<DetectorEvent> events;
    bool started = false;
    qint64 reported = 0;
    bool dropping = false;

    mutable std::mutex mutex;
    ToneHook toneHook;
    EndHook endHook;
    bool ended = false;
    QString failure;

    // On the audio thread: the pins change the moment the detector makes up its mind.
    void hear(const qint16 *samples, qsizetype count)
    {
        events.clear();
        detector->process(samples, count, events);
        for (const DetectorEvent &e : events) {
            if (e.symbol && options.dropEvery > 0)
                dropping = ++reported % options.dropEvery == 0;
            if (dropping) {
                if (!e.symbol)
                    dropping = false;
                continue;
            }
            const qint64 now = GpioBoardSim::nowNs();
            const ToneEvent tone = e.symbol ? pins->rise(e.symbol, now) : pins->fall(now);
            ToneHook hook;
            {
                std::lock_guard<std::mutex> lock(mutex);
                hook = toneHook;
            }
            if (hook)
                hook(tone);
        }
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
    if (why.isEmpty() && d->front.open(d->options.input, &why)) {
        const int rate = d->front.sampleRate();
        if (d->options.receiver == Receiver::Spandsp && rate < SpandspDetector::NativeRate)
            why = QStringLiteral("spandsp needs at least %1 samples a second, %2 has %3")
                      .arg(SpandspDetector::NativeRate).arg(d->front.inputName()).arg(rate);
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
