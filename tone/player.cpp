#include "tone/player.h"

#include "common/units.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tone {

namespace {

// How thinly the earliest readings bound the first sample: the width of their lowest fifth.
constexpr double LoosePct = 20;
// The earliest reading is still a little late against the null sink's recorded monitor (dtmf-bench
// --timing and tst_timing's closed loop measure by how much): this much is added to what is stated.
constexpr double EarliestResidualMs = 1.0;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString describe(const QAudioDevice &device)
{
    return QStringLiteral("\"%1\" (%2)").arg(device.description(), QString::fromUtf8(device.id()));
}

QString errorName(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError: return QStringLiteral("no error");
    case QAudio::OpenError: return QStringLiteral("it could not be opened");
    case QAudio::IOError: return QStringLiteral("writing to it failed");
    case QAudio::UnderrunError: return QStringLiteral("it ran dry");
    case QAudio::FatalError: return QStringLiteral("the audio system failed");
    }
    return QStringLiteral("error %1").arg(int(error));
}

// Finds the output by id or description; the default output when name is empty.
QAudioDevice findOutput(const QString &name, QString *error)
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    if (name.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            *error = QStringLiteral("no audio output device (is the sound server running?)");
        return device;
    }
    for (const QAudioDevice &device : outputs) {
        if (QString::fromUtf8(device.id()) == name || device.description() == name)
            return device;
    }
    QStringList known;
    for (const QAudioDevice &device : outputs)
        known << QString::fromUtf8(device.id());
    *error = known.isEmpty()
        ? QStringLiteral("no audio output named \"%1\": there are no audio outputs").arg(name)
        : QStringLiteral("no audio output named \"%1\" (there are: %2)").arg(name, known.join(QStringLiteral(", ")));
    return {};
}

void keepForever(std::unique_ptr<QAudioSink> sink)
{
    static QMutex mutex;
    static std::vector<std::unique_ptr<QAudioSink>> kept;
    const QMutexLocker locker(&mutex);
    kept.push_back(std::move(sink));
}

// One play, start to end, on the calling thread with its own event loop.
class Session
{
public:
    Session(const std::vector<qint16> &samples, int rate, const QAudioDevice &device,
            const std::atomic<bool> &stopRequested)
        : m_device(device), m_rate(rate), m_stopRequested(stopRequested)
    {
        m_report.device = device.description();
        m_report.samples = qint64(samples.size());
        m_pcm = QByteArray(reinterpret_cast<const char *>(samples.data()),
                           qsizetype(samples.size() * sizeof(qint16)));
        m_signalUs = qint64(samples.size()) * 1000000 / rate;
    }

    PlayReport run()
    {
        QAudioFormat format;
        format.setSampleRate(m_rate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(format))
            return fail(QStringLiteral("audio output %1 does not take 16-bit mono PCM at %2 Hz")
                            .arg(describe(m_device)).arg(m_rate));

        auto sink = std::make_unique<QAudioSink>(m_device, format);
        m_sink = sink.get();
        m_report.startNs = steadyNs();
        m_io = sink->start();
        if (!m_io || sink->error() != QAudio::NoError)
            return fail(QStringLiteral("audio output %1 cannot be opened: %2")
                            .arg(describe(m_device), errorName(sink->error())));
        // Enough that the output never runs dry before the play ends, EndGuardMs into it.
        appendSilence(std::max<qsizetype>(sink->bufferSize(), bytesFor(MinTrailingSilenceMs))
                      + bytesFor(2 * EndGuardMs));

        // Push mode: the output goes idle only when everything written so far has been played.
        // Counted as the state changes, not by polling it: written to again at once, an output
        // that ran dry is active before the next feed could see it idle.
        QObject::connect(m_sink, &QAudioSink::stateChanged, m_sink, [this](QAudio::State state) {
            if (state == QAudio::IdleState && m_written > 0 && m_written < m_pcm.size())
                ++m_report.underruns;
        });

        QEventLoop loop;
        m_loop = &loop;
        QTimer feed;
        QObject::connect(&feed, &QTimer::timeout, &loop, [this] { step(); });
        feed.start(FeedIntervalMs);
        step();
        if (!m_done)
            loop.exec();
        feed.stop();
        finish(std::move(sink));
        return m_report;
    }

private:
    qsizetype bytesFor(int ms) const
    {
        return qsizetype(m_rate) * ms / 1000 * qsizetype(sizeof(qint16));
    }

    // What has left the output. Qt's WASAPI output counts what its buffer took as processed, so
    // what that buffer still holds has not been played; PulseAudio's position is already the
    // server's read index.
    qint64 playedUs(qint64 processedUs) const
    {
#ifdef Q_OS_WIN
        const qsizetype held = m_sink->bufferSize() - m_sink->bytesFree();
        return processedUs - qint64(held / qsizetype(sizeof(qint16))) * 1000000 / m_rate;
#else
        return processedUs;
#endif
    }

    void appendSilence(qsizetype bytes)
    {
        m_pcm.append(QByteArray(bytes - bytes % 2, '\0'));
    }

    PlayReport fail(const QString &message)
    {
        m_report.error = message;
        return m_report;
    }

    void end(const QString &error = {})
    {
        if (m_report.error.isEmpty())
            m_report.error = error;
        m_done = true;
        m_loop->quit();
    }

    void step()
    {
        if (m_done)
            return;
        if (m_stopRequested) {
            m_report.stopped = true;
            return end();
        }
        const qint64 nowNs = steadyNs();
        const qint64 elapsedMs = (nowNs - m_report.startNs) / 1000000;
        if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError)
            return end(QStringLiteral("audio output %1 stopped: %2").arg(describe(m_device), errorName(m_sink->error())));
        const qsizetype free = m_sink->bytesFree();
        // PulseAudio moves the streams of a vanished sink to another one and plays on.
        if (free < 0 || !QMediaDevices::audioOutputs().contains(m_device))
            return end(QStringLiteral("audio output %1 vanished during the play").arg(describe(m_device)));

        const bool moreToWrite = m_written < m_pcm.size();

        if (moreToWrite && free > 0) {
            const qint64 chunk = std::min<qint64>(free - free % 2, m_pcm.size() - m_written);
            if (chunk > 0) {
                const qint64 n = m_io->write(m_pcm.constData() + m_written, chunk);
                if (n < 0)
                    return end(QStringLiteral("audio output %1 refused the samples: %2")
                                   .arg(describe(m_device), errorName(m_sink->error())));
                m_written += n;
            }
        }

        const qint64 processedUs = m_sink->processedUSecs();
        if (processedUs > m_lastProcessedUs) {
            m_lastProcessedUs = processedUs;
            m_lastProgressNs = nowNs;
        }
        const qint64 playedUs = this->playedUs(processedUs);
        if (playedUs > 0)
            m_report.positions.push_back({nowNs, playedUs});
        // The play position can run ahead of what was really played (by the start
        // latency at first): the signal is over only well into the silence after it.
        // Windows counts what its buffer took as played, up to half a second ahead: the
        // signal's own length must have passed since the start as well.
        const qint64 endUs = m_signalUs + qint64(EndGuardMs) * 1000;
        if (processedUs >= endUs && nowNs - m_report.startNs >= endUs * 1000)
            return end();

        if (processedUs == 0 && elapsedMs > StartTimeoutMs)
            return end(QStringLiteral("audio output %1 did not start playing within %2 ms")
                           .arg(describe(m_device)).arg(StartTimeoutMs));
        if (processedUs > 0 && (nowNs - m_lastProgressNs) / 1000000 > StallTimeoutMs)
            return end(QStringLiteral("audio output %1 stopped playing for more than %2 ms (is it gone?)")
                           .arg(describe(m_device)).arg(StallTimeoutMs));
        if (elapsedMs > m_signalUs / 1000 + StartTimeoutMs + EndMarginMs)
            return end(QStringLiteral("audio output %1 took more than %2 ms beyond the signal's length")
                           .arg(describe(m_device)).arg(StartTimeoutMs + EndMarginMs));
    }

    void finish(std::unique_ptr<QAudioSink> sink)
    {
        const std::optional<FirstSample> estimate = estimateFirstSample(m_report.positions);
        // A signal too short to settle has only the last early reading to go by.
        if (estimate) {
            m_report.firstSampleNs = estimate->atNs;
            m_report.firstSampleUncertaintyMs = estimate->looseMs + EarliestResidualMs;
            m_report.firstSampleMethod = firstSampleMethod();
        } else if (!m_report.positions.empty()) {
            const PositionReading &last = m_report.positions.back();
            m_report.firstSampleNs = last.atNs - last.processedUs * 1000;
            m_report.firstSampleMethod = QStringLiteral("the last reading of the play position, before it settled");
        }
        if (m_report.firstSampleNs != 0)
            m_report.startLatencyMs = double(m_report.firstSampleNs - m_report.startNs) / 1e6;
        if (m_report.error.isEmpty() && m_report.underruns > 0)
            m_report.error = QStringLiteral("audio output %1 ran dry %2 time(s) during the play")
                                 .arg(describe(m_device)).arg(m_report.underruns);
        sink->stop();
        // A sink that ran dry has a drain pending in PulseAudio whose completion Qt 6.4
        // reports to the sink from the server's thread, whenever it comes: it must not
        // have been deleted by then.
        if (m_report.underruns > 0)
            keepForever(std::move(sink));
    }

    QAudioDevice m_device;
    int m_rate;
    const std::atomic<bool> &m_stopRequested;
    QByteArray m_pcm;
    qint64 m_signalUs = 0;
    qint64 m_written = 0;
    qint64 m_lastProcessedUs = 0;
    qint64 m_lastProgressNs = 0;
    bool m_done = false;
    QAudioSink *m_sink = nullptr;
    QIODevice *m_io = nullptr;
    QEventLoop *m_loop = nullptr;
    PlayReport m_report;
};

} // namespace

QString firstSampleMethod()
{
    return QStringLiteral("earliest of the play position's readings from %1 to %2 ms")
        .arg(FirstSampleReadingsFromUs / UsPerMs).arg(FirstSampleReadingsUntilUs / UsPerMs);
}

std::optional<FirstSample> estimateFirstSample(const std::vector<PositionReading> &readings)
{
    std::vector<qint64> starts;
    for (const PositionReading &r : readings)
        if (r.processedUs >= FirstSampleReadingsFromUs && r.processedUs <= FirstSampleReadingsUntilUs)
            starts.push_back(r.atNs - r.processedUs * NsPerUs);
    if (starts.empty())
        return std::nullopt;
    std::sort(starts.begin(), starts.end());
    // Nearest rank.
    const qint64 looseAt = qint64(std::ceil(LoosePct / 100 * double(starts.size()))) - 1;
    const qint64 loose = starts[size_t(std::clamp<qint64>(looseAt, 0, qint64(starts.size()) - 1))];
    return FirstSample{starts.front(), double(loose - starts.front()) / NsPerMs};
}

std::vector<OutputDevice> audioOutputs()
{
    std::vector<OutputDevice> outputs;
    const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        outputs.push_back({QString::fromUtf8(device.id()), device.description(),
                           device.isDefault() || device.id() == fallback.id()});
    return outputs;
}

struct Player::Job
{
    std::unique_ptr<QThread> thread;
    PlayReport report;
    std::atomic<bool> finished{true};
    std::atomic<bool> stopRequested{false};
};

Player::Player() : m_job(std::make_unique<Job>()) {}

Player::~Player()
{
    wait();
}

void Player::start(std::vector<qint16> samples, int rate, const QString &device)
{
    wait();
    m_job->thread.reset();
    m_job->report = {};
    m_job->report.device = device;
    m_job->report.samples = qint64(samples.size());
    m_job->stopRequested = false;

    // Looked up here so that the audio system is set up by this (longer-lived) thread.
    QString error;
    const QAudioDevice output = findOutput(device, &error);
    if (output.isNull()) {
        m_job->report.error = error;
        return;
    }
    m_job->finished = false;
    Job *job = m_job.get();
    m_job->thread.reset(QThread::create([job, samples = std::move(samples), rate, output] {
        job->report = Session(samples, rate, output, job->stopRequested).run();
        job->finished = true;
    }));
    m_job->thread->setObjectName(QStringLiteral("tone player"));
    m_job->thread->start();
}

bool Player::isFinished() const
{
    return m_job->finished;
}

void Player::stop()
{
    m_job->stopRequested = true;
}

bool Player::wait(int timeoutMs)
{
    if (!m_job->thread)
        return true;
    return m_job->thread->wait(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
}

PlayReport Player::report() const
{
    return m_job->report;
}

[[noreturn]] void exitProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

PlayReport play(std::vector<qint16> samples, int rate, const QString &device)
{
    Player player;
    player.start(std::move(samples), rate, device);
    player.wait();
    return player.report();
}

} // namespace tone
