#include "sim/audiofront.h"

#include "common/units.h"
#include "sim/gpioboardsim.h"
#include "tone/recording.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include <poll.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int PreferredRate = 48000;
// Files and standard input are handed on in pieces of this length.
constexpr int PaceMs = 5;
// How long a read of standard input waits before it looks whether it is to stop.
constexpr int StdinPollMs = 50;
// Asked of the audio server: small enough that detections are not held up behind a long buffer.
constexpr int DeviceBufferMs = 20;
// How often the list of inputs is looked at for the one being heard.
constexpr int DeviceWatchMs = 200;
// PulseAudio's own name for the monitor of whatever the default output is.
const char *const DefaultMonitor = "@DEFAULT_MONITOR@";
const char *const ClientName = "gpio-board-sim";

class AudioThread : public QThread {
public:
    explicit AudioThread(std::function<void(AudioThread &)> body)
        : m_body(std::move(body))
    {
    }
    int loop() { return exec(); }

protected:
    void run() override { m_body(*this); }

private:
    std::function<void(AudioThread &)> m_body;
};

void sleepUntil(qint64 deadlineNs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / NsPerSecond);
    ts.tv_nsec = static_cast<long>(deadlineNs % NsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

bool hasInput(const QByteArray &id)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.begin(), inputs.end(), [&id](const QAudioDevice &d) { return d.id() == id; });
}

// One recording stream from a PulseAudio source, on a main loop that the audio thread turns. The
// stream may not be moved, so a source that goes away ends it instead of leaving it on another one.
class PulseCapture {
public:
    ~PulseCapture()
    {
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    bool open(const QString &source, int rate, QString *error)
    {
        m_loop = pa_mainloop_new();
        m_context = m_loop ? pa_context_new(pa_mainloop_get_api(m_loop), ClientName) : nullptr;
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0
            || !turnUntil([this] { return contextState(); })) {
            *error = QStringLiteral("no audio input %1: no audio server (%2)").arg(source, lastError());
            return false;
        }
        const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(2 * rate * PaceMs / 1000);
        m_stream = pa_stream_new(m_context, "DTMF receiver", &format, nullptr);
        const QByteArray name = source.toUtf8();
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY
                                                          | PA_STREAM_INTERPOLATE_TIMING
                                                          | PA_STREAM_AUTO_TIMING_UPDATE);
        if (!m_stream || pa_stream_connect_record(m_stream, name.constData(), &attr, flags) < 0
            || !turnUntil([this] { return streamState(); })) {
            *error = QStringLiteral("no audio input %1: %2").arg(source, lastError());
            return false;
        }
        return true;
    }

    // Hands on what arrives until stop() or until the stream or the server goes; false then with why.
    using StampedHook = std::function<void(const qint16 *samples, qsizetype count, qint64 startNs)>;

    bool run(const std::atomic<bool> &stopping, const StampedHook &samples, QString *error)
    {
        std::vector<qint16> piece;
        while (!stopping) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0 || streamState() < 0 || contextState() < 0) {
                *error = lastError();
                return false;
            }
            const void *data = nullptr;
            size_t bytes = 0;
            while (pa_stream_readable_size(m_stream) > 0) {
                // The stream's latency is how long ago the next sample to read was at the source.
                const qint64 startNs = GpioBoardSim::nowNs() - latencyNs();
                if (pa_stream_peek(m_stream, &data, &bytes) != 0 || bytes == 0)
                    break;
                // A hole in the stream comes without data: it is heard as silence.
                piece.assign(bytes / sizeof(qint16), 0);
                if (data)
                    std::memcpy(piece.data(), data, piece.size() * sizeof(qint16));
                pa_stream_drop(m_stream);
                samples(piece.data(), static_cast<qsizetype>(piece.size()), startNs);
            }
        }
        return true;
    }

    // From any thread: makes run() look at its stop flag.
    void wake()
    {
        if (m_loop)
            pa_mainloop_wakeup(m_loop);
    }

private:
    // None yet (no timing report from the server): the piece is taken as just recorded.
    qint64 latencyNs() const
    {
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &usec, &negative) != 0)
            return 0;
        return negative ? -qint64(usec) * 1000 : qint64(usec) * 1000;
    }

    // 1 when ready, 0 while on the way, -1 once failed or ended.
    int contextState() const
    {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    }
    int streamState() const
    {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
    }
    template <typename State>
    bool turnUntil(State state)
    {
        int now = 0;
        while ((now = state()) == 0) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0)
                return false;
        }
        return now > 0;
    }
    QString lastError() const
    {
        return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL));
    }

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
};

} // namespace

struct AudioFront::Impl {
    AudioInput input;
    QAudioDevice device;
    QAudioFormat format;
    std::vector<qint16> wav;
    int rate = 0;
    QString name;
    std::unique_ptr<PulseCapture> pulse;
    std::unique_ptr<AudioThread> thread;
    std::atomic<bool> stopping{false};
    SamplesHook samples;
    EndHook end;
    bool ended = false;   // audio thread only
    qint64 pieceStartNs = 0;   // audio thread only

    void give(const qint16 *data, qsizetype count, qint64 startNs)
    {
        pieceStartNs = startNs;
        samples(data, count);
    }

    void finish(const QString &error)
    {
        if (ended)
            return;
        ended = true;
        if (end)
            end(error);
    }

    // The first channel of each frame.
    void handOn(const QByteArray &data, std::vector<qint16> &mono)
    {
        const int frameBytes = format.bytesPerFrame();
        const qsizetype frames = data.size() / frameBytes;
        mono.resize(static_cast<size_t>(frames));
        for (qsizetype i = 0; i < frames; ++i) {
            const char *frame = data.constData() + i * frameBytes;
            if (format.sampleFormat() == QAudioFormat::Float) {
                float v = 0.0f;
                std::memcpy(&v, frame, sizeof v);
                mono[static_cast<size_t>(i)] = static_cast<qint16>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
            } else {
                qint16 v = 0;
                std::memcpy(&v, frame, sizeof v);
                mono[static_cast<size_t>(i)] = v;
            }
        }
        if (frames > 0)
            give(mono.data(), frames, GpioBoardSim::nowNs() - frames * NsPerSecond / rate);
    }

    void runDevice(AudioThread &thread)
    {
        QAudioSource source(device, format);
        source.setBufferSize(static_cast<qsizetype>(format.bytesForDuration(DeviceBufferMs * 1000)));
        QIODevice *io = source.start();
        if (!io) {
            finish(QStringLiteral("audio input %1 does not start").arg(name));
            return;
        }
        std::vector<qint16> mono;
        QByteArray pending;
        QObject::connect(io, &QIODevice::readyRead, io, [this, io, &mono, &pending] {
            // Qt's PulseAudio source tells no bytesAvailable(), so take all; a split frame waits for the rest.
            pending += io->readAll();
            const qsizetype whole = pending.size() - pending.size() % format.bytesPerFrame();
            handOn(pending.left(whole), mono);
            pending.remove(0, whole);
        });
        QObject::connect(&source, &QAudioSource::stateChanged, &source, [this, &source, &thread](QAudio::State state) {
            if (state == QAudio::StoppedState && source.error() != QAudio::NoError) {
                finish(QStringLiteral("audio input %1 failed").arg(name));
                thread.quit();
            }
        });
        // Qt 6.4 signals no change of the inputs, and PulseAudio moves the stream elsewhere when its
        // source goes, so the list is looked at now and then.
        QTimer watch;
        const QByteArray id = device.id();
        QObject::connect(&watch, &QTimer::timeout, &watch, [this, id, &thread] {
            if (!hasInput(id)) {
                finish(QStringLiteral("audio input %1 vanished").arg(name));
                thread.quit();
            }
        });
        watch.start(DeviceWatchMs);
        thread.loop();
        source.stop();
    }

    // A monitor source, read straight from PulseAudio (Qt does not offer monitors as inputs).
    bool openPulse(const QString &source, QString *error)
    {
        pulse = std::make_unique<PulseCapture>();
        if (!pulse->open(source, PreferredRate, error)) {
            pulse.reset();
            return false;
        }
        name = source;
        rate = PreferredRate;
        return true;
    }

    void runPulse()
    {
        QString why;
        const auto stamped = [this](const qint16 *data, qsizetype count, qint64 startNs) { give(data, count, startNs); };
        if (!pulse->run(stopping, stamped, &why) && !stopping)
            finish(QStringLiteral("audio input %1 vanished: %2").arg(name, why));
    }

    // Hands on the file in real time.
    void runWav()
    {
        const qint64 pieceFrames = static_cast<qint64>(rate) * PaceMs / 1000;
        const qint64 startNs = GpioBoardSim::nowNs();
        const auto total = static_cast<qint64>(wav.size());
        for (qint64 at = 0; at < total && !stopping; at += pieceFrames) {
            const qint64 dueNs = startNs + at * NsPerSecond / rate;
            sleepUntil(dueNs);
            give(wav.data() + at, std::min(pieceFrames, total - at), dueNs);
        }
        if (!stopping)
            finish({});
    }

    // Hands on what comes as it comes, but never ahead of real time.
    void runStdin()
    {
        const qint64 pieceBytes = 2LL * rate * PaceMs / 1000;
        std::vector<char> bytes(static_cast<size_t>(pieceBytes) + 1);
        std::vector<qint16> piece;
        size_t held = 0;   // bytes of a sample split across reads
        qint64 handedOn = 0;
        qint64 startNs = 0;
        while (!stopping) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&fd, 1, StdinPollMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                finish(QStringLiteral("standard input: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                return;
            }
            if (ready == 0)
                continue;
            const ssize_t n = ::read(STDIN_FILENO, bytes.data() + held, static_cast<size_t>(pieceBytes));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                finish({});
                return;
            }
            const size_t have = held + static_cast<size_t>(n);
            const size_t frames = have / 2;
            piece.resize(frames);
            std::memcpy(piece.data(), bytes.data(), frames * 2);
            held = have % 2;
            if (held)
                bytes[0] = bytes[have - 1];
            if (startNs == 0)
                startNs = GpioBoardSim::nowNs();
            const qint64 dueNs = startNs + handedOn * NsPerSecond / rate;
            sleepUntil(dueNs);
            give(piece.data(), static_cast<qsizetype>(frames), dueNs);
            handedOn += static_cast<qint64>(frames);
        }
    }
};

AudioFront::AudioFront()
    : d(std::make_unique<Impl>())
{
}

AudioFront::~AudioFront()
{
    stop();
}

bool AudioFront::open(const AudioInput &input, QString *error)
{
    d->input = input;
    switch (input.kind) {
    case AudioInput::Kind::Wav:
        d->name = input.name;
        // At its own rate: the detectors resample for themselves. A short test file is fine here.
        if (std::optional<tone::Recording> file = tone::readRecording(input.name, 0, 0, error)) {
            d->wav = std::move(file->samples);
            d->rate = file->rate;
            return true;
        }
        return false;
    case AudioInput::Kind::Stdin:
        d->name = QStringLiteral("standard input");
        d->rate = input.rate;
        if (d->rate <= 0) {
            *error = QStringLiteral("standard input needs a sample rate");
            return false;
        }
        return true;
    case AudioInput::Kind::DefaultMonitor:
    case AudioInput::Kind::Device:
        break;
    }
    if (input.kind == AudioInput::Kind::DefaultMonitor)
        return d->openPulse(QString::fromLatin1(DefaultMonitor), error);
    const QString wanted = input.name;
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const auto found = std::find_if(inputs.begin(), inputs.end(), [&wanted](const QAudioDevice &d) {
        return QString::fromUtf8(d.id()) == wanted || d.description() == wanted;
    });
    // Not among Qt's inputs: a monitor, or nothing PulseAudio knows either.
    if (found == inputs.end())
        return d->openPulse(wanted, error);
    d->device = *found;
    d->name = QString::fromUtf8(found->id());
    QAudioFormat format;
    format.setSampleRate(PreferredRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!d->device.isFormatSupported(format))
        format = d->device.preferredFormat();
    if (format.sampleFormat() != QAudioFormat::Int16 && format.sampleFormat() != QAudioFormat::Float) {
        *error = QStringLiteral("audio input %1 offers neither 16-bit nor float samples").arg(d->name);
        return false;
    }
    d->format = format;
    d->rate = format.sampleRate();
    return true;
}

qint64 AudioFront::pieceStartNs() const
{
    return d->pieceStartNs;
}

int AudioFront::sampleRate() const
{
    return d->rate;
}

QString AudioFront::inputName() const
{
    return d->name;
}

void AudioFront::start(SamplesHook samples, EndHook end)
{
    stop();
    d->samples = std::move(samples);
    d->end = std::move(end);
    d->ended = false;
    d->stopping = false;
    d->thread = std::make_unique<AudioThread>([this](AudioThread &thread) {
        switch (d->input.kind) {
        case AudioInput::Kind::Wav:
            d->runWav();
            break;
        case AudioInput::Kind::Stdin:
            d->runStdin();
            break;
        case AudioInput::Kind::DefaultMonitor:
        case AudioInput::Kind::Device:
            if (d->pulse)
                d->runPulse();
            else
                d->runDevice(thread);
            break;
        }
    });
    d->thread->start();
}

void AudioFront::stop()
{
    if (!d->thread)
        return;
    d->stopping = true;
    if (d->pulse)
        d->pulse->wake();
    d->thread->quit();
    d->thread->wait();
    d->thread.reset();
    d->pulse.reset();
}

} // namespace sim
