/*
 * Turns tones into samples, plays them and reads the board's pins meanwhile, with sound and
 * readings placed on one clock. Tones become one generator sequence per run of steps with the same
 * shape. Each reading, from the sampler or the polling cycle, is stored in milliseconds since the
 * start, and the usable ones go through the decoder, whose hook collects the key changes. io()
 * hands all this to a run as callbacks bound to the object, which must therefore outlive them and
 * stay in place. A play clears the stored readings but not the key changes.
 */
#include "receiver/receiverio.h"

#include "common/units.h"
#include "dtmf/codetable.h"
#include "link/tblockserial.h"

#include "tone/recording.h"

#include <algorithm>
#include <chrono>

namespace receiver {

tone::Sequence toSequence(const ToneParams &tones, double referenceDbfs, int rate)
{
    tone::Sequence seq;
    for (const ToneStep &step : tones.steps)
        seq.symbols.push_back({step.symbol, step.toneMs, step.pauseMs});
    const auto [low, high] = componentLevelsDbfs(tones, referenceDbfs);
    // The generator takes the low tone's level and the high tone's distance from it: low -20 and
    // high -17 dBFS give a twist of 3 dB.
    seq.levelDbfs = low;
    seq.twistDb = high - low;
    seq.lowOffsetPct = tones.lowOffsetPct;
    seq.highOffsetPct = tones.highOffsetPct;
    // The break sits in the middle of the first step's tone: 10 ms in a 60 ms tone starts at (60 -
    // 10) / 2 = 25 ms and leaves 25 ms on each side.
    if (tones.breakMs > 0 && !tones.steps.isEmpty()) {
        seq.interruptMs = tones.breakMs;
        seq.interruptAtMs = (tones.steps.first().toneMs - tones.breakMs) / 2;
    }
    seq.rate = rate;
    applyImpairments(seq, tones.impairments, referenceDbfs);
    return seq;
}

namespace {

// The steps in runs of one shape each, every run with the shape as its own.
QVector<ToneParams> shapeRuns(const ToneParams &tones)
{
    QVector<ToneParams> runs;
    for (int at = 0; at < tones.steps.size();) {
        const ToneShape shape = shapeOf(tones, tones.steps.at(at));
        // Everything but the steps and the shape, impairments and break included, is copied into
        // the run. Order is kept, so shapes A, A, B, A give three runs, not two.
        ToneParams run = tones;
        run.steps.clear();
        run.levelDbm0 = shape.levelDbm0;
        run.twistDb = shape.twistDb;
        run.lowOffsetPct = shape.lowOffsetPct;
        run.highOffsetPct = shape.highOffsetPct;
        while (at < tones.steps.size() && shapeOf(tones, tones.steps.at(at)) == shape) {
            run.steps.append(tones.steps.at(at));
            // The run itself now carries the shape, and toSequence() reads it from there, not from
            // the steps.
            run.steps.last().shape.reset();
            ++at;
        }
        runs.append(run);
    }
    return runs;
}

} // namespace

std::vector<qint16> renderTones(const ToneParams &tones, double referenceDbfs, int rate, QString *error)
{
    std::vector<qint16> samples;
    for (const ToneParams &run : shapeRuns(tones)) {
        const std::vector<qint16> part = tone::render(toSequence(run, referenceDbfs, rate), error);
        // One refused run throws away the parts already rendered, so a caller never plays half of
        // the tones.
        if (part.empty())
            return {};
        samples.insert(samples.end(), part.begin(), part.end());
    }
    // Without steps there is no run and the generator is never asked, so the reason has to come
    // from here.
    if (samples.empty() && error)
        *error = QStringLiteral("no tones to play");
    return samples;
}

bool checkVectors(const QVector<TestVector> &vectors, double referenceDbfs, QString *error)
{
    for (const TestVector &v : vectors) {
        if (!v.recording.isEmpty())
            continue;
        for (const ToneParams &run : shapeRuns(v.tone)) {
            // Split and converted as renderTones() does it, so the check sees the sequences that
            // will be played.
            const QString why = tone::checkSequence(toSequence(run, referenceDbfs));
            if (why.isEmpty())
                continue;
            *error = v.figure ? QStringLiteral("\"%1\" cannot be played (vector %2): %3")
                                    .arg(QLatin1String(v.figure), v.name, why)
                              : QStringLiteral("vector %1 cannot be played: %2").arg(v.name, why);
            return false;
        }
    }
    return true;
}

bool checkSweepValues(SweepParam param, const QVector<double> &values, int trials, double referenceDbfs,
                      QString *error, const TrialSetup &setup)
{
    // trialsPlay() also builds the tones for ReceiverRun::runSweepPoint(), so the check must get
    // the same trials and set-up as the sweep.
    for (const double value : values) {
        // A negative break would shorten the tone and play no break at all.
        const QString why = param == SweepParam::Break && value < 0
            ? QStringLiteral("a break is not negative")
            : tone::checkSequence(toSequence(trialsPlay(param, value, trials, setup), referenceDbfs));
        if (!why.isEmpty()) {
            *error = QStringLiteral("%1 %2 %3 cannot be played: %4")
                         .arg(sweepParamName(param)).arg(value).arg(sweepUnit(param), why);
            return false;
        }
    }
    return true;
}

void applyImpairments(tone::Sequence &seq, const Impairments &im, double referenceDbfs)
{
    seq.snrDb = im.snrDb;
    // Levels in dBm0 shift by the reference: noise at -30 dBm0 with a reference of -6 dBFS becomes
    // -36 dBFS. The signal-to-noise ratio is relative and stays as it is.
    if (im.noiseDbm0)
        seq.noiseDbfs = referenceDbfs + *im.noiseDbm0;
    seq.noiseSeed = im.seed;
    // These are added to what the sequence holds, so applying the impairments twice would double
    // the dial tone.
    for (const SteadyComponent &c : im.dialTone)
        seq.dialTone.push_back({c.hz, referenceDbfs + c.levelDbm0});
    if (im.thirdTone)
        seq.thirdTone = tone::SteadyTone{im.thirdTone->hz, referenceDbfs + im.thirdTone->levelDbm0};
    seq.mix = im.mix;
    seq.mixDbfs = referenceDbfs + im.mixDbm0;
    seq.leadInMs = im.leadInMs;
}

bool checkSpeechRecording(const QString &path, QString *error)
{
    // Read with the same rate and minimum as in RunAudio::samplesOf(), so both come to the same
    // verdict on a clip.
    return tone::readRecording(path, PlayRate, tone::MinRecordingSoundMs, error).has_value();
}

RunAudio::RunAudio(QString device, double referenceDbfs, double outputLatencyMs, DecoderClock::time_point start)
    : m_device(std::move(device)), m_referenceDbfs(referenceDbfs), m_outputLatencyMs(outputLatencyMs), m_start(start)
{
}

AudioTimeBase RunAudio::audioTimeBase() const
{
    // One copy of the report, so that the uncertainty and the method belong to the same play.
    const tone::PlayReport report = m_player.report();
    return {report.firstSampleUncertaintyMs, m_outputLatencyMs, report.firstSampleMethod};
}

std::vector<qint16> RunAudio::samplesOf(const ToneParams &tones, const QString &recording, QString *error) const
{
    // A recording takes the place of the tones altogether, and the reference level is not applied
    // to it.
    if (recording.isEmpty())
        return renderTones(tones, m_referenceDbfs, PlayRate, error);
    std::optional<tone::Recording> clip = tone::readRecording(recording, PlayRate, tone::MinRecordingSoundMs, error);
    return clip ? std::move(clip->samples) : std::vector<qint16>();
}

void RunAudio::playSamples(std::vector<qint16> samples)
{
    m_player.start(std::move(samples), PlayRate, m_device);
}

bool RunAudio::startPlay(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error)
{
    // The length comes from the samples made, pauses and lead-in included: 72000 samples at
    // PlayRate last 1500 ms. On a refusal lengthMs is left untouched.
    std::vector<qint16> samples = samplesOf(tones, recording, error);
    if (samples.empty())
        return false;
    *lengthMs = double(samples.size()) * MsPerSecond / PlayRate;
    playSamples(std::move(samples));
    return true;
}

bool RunAudio::playFinished(QString *error)
{
    // False means still playing, not failed. A play that failed is finished too, and its error
    // text is then not empty.
    if (!m_player.isFinished())
        return false;
    *error = m_player.report().error;
    return true;
}

std::optional<double> RunAudio::playStartMs() const
{
    const tone::PlayReport report = m_player.report();
    if (!report.ok() || report.firstSampleNs == 0)
        return std::nullopt;
    // Subtracted as whole nanoseconds before the change to double, which could not hold a large
    // count exactly. A first sample 250000000 ns after the start with 20 ms of latency gives 270
    // ms.
    const qint64 startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(m_start.time_since_epoch()).count();
    return double(report.firstSampleNs - startNs) / NsPerMs + m_outputLatencyMs;
}

ReceiverIo::ReceiverIo(TBlockSerial &link, QString device, double referenceDbfs, Sampling sampling,
                       double outputLatencyMs, DecoderClock::time_point start)
    : m_link(link)
    , m_start(start)
    , m_decoder(buildDtmfCodes(), m_start)
    , m_sampling(sampling)
    , m_audio(std::move(device), referenceDbfs, outputLatencyMs, start)
    , m_sampler(link)
{
    // The hook runs inside the decoder's feed and keeps a pointer to this object, so the object
    // must not be moved.
    m_decoder.setChangeHook([this](const KeyChange &change) { m_changes.append(change); });
}

RunIo ReceiverIo::io()
{
    // Callbacks go to RunIo's members by position, so a change of order there must be repeated
    // here.
    return {[this] { return nowMs(); },
            [this](const ToneParams &tones, const QString &recording, double *lengthMs, QString *error) {
                return startPlay(tones, recording, lengthMs, error);
            },
            [this](QString *error) { return m_audio.playFinished(error); },
            [this] { return m_audio.playStartMs(); },
            [this](QString *error) { return pollOnce(error); },
            [this] { return m_changes; },
            [this] { m_audio.stop(); },
            {},
            [this](double fromMs) { return samplesSince(fromMs); },
            [this] { return m_sampling; },
            [this] { return m_audio.audioTimeBase(); },
            {}};
}

double ReceiverIo::msOf(DecoderClock::time_point t) const
{
    return std::chrono::duration<double, std::milli>(t - m_start).count();
}

double ReceiverIo::nowMs() const
{
    return msOf(DecoderClock::now());
}

QVector<PinSample> ReceiverIo::samplesSince(double fromMs) const
{
    // The binary search needs the readings in order of time, as they are appended. One exactly at
    // fromMs is included.
    const auto from = std::lower_bound(m_samples.cbegin(), m_samples.cend(), fromMs,
                                       [](const PinSample &s, double ms) { return s.atMs < ms; });
    return QVector<PinSample>(from, m_samples.cend());
}

bool ReceiverIo::startPlay(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error)
{
    // Key changes are kept, because calibration needs the pins' state from before its tone.
    forgetReadings();
    return m_audio.startPlay(tones, recording, lengthMs, error);
}

bool ReceiverIo::pollOnce(QString *error)
{
    if (m_sampling == Sampling::Fast)
        return sampleOnce(error);
    const DecoderClock::time_point before = DecoderClock::now();
    dtmf::LinkStatus link = dtmf::LinkStatus::Up;
    const std::optional<QByteArray> key = dtmf::pollCycle(m_link, m_decoder, m_keeper, {}, &link);
    const double beforeMs = msOf(before);
    const double afterMs = nowMs();
    bool ok = false;
    const uint pins = key ? key->toUInt(&ok, 16) : 0;
    // A cycle from 100 to 130 ms is stamped 115 with a round trip of 30. A failed reading is
    // stored as well, marked invalid: it counts for the pace of the readings but does not close a
    // gap.
    m_samples.append({(beforeMs + afterMs) / 2, afterMs - beforeMs, quint8(pins), ok && pins <= 0xFF});
    if (link == dtmf::LinkStatus::Down) {
        *error = dtmf::linkLostText(m_link.Device());
        return false;
    }
    return true;
}

// What the sampler read since the last call, waiting for a reading when there is none yet.
bool ReceiverIo::sampleOnce(QString *error)
{
    // Started at the first poll and not in the constructor, so that the monitor's mode never has
    // two readers on the link.
    m_sampler.start();
    for (const dtmf::Reading &r : m_sampler.take(dtmf::TakeTimeoutMs))
        if (!takeReading(r, error))
            return false;
    return true;
}

bool ReceiverIo::takeReading(const dtmf::Reading &r, QString *error)
{
    const double atMs = msOf(r.midpoint());
    if (r.status == dtmf::ReadingStatus::LinkLost) {
        *error = dtmf::linkLostText(m_link.Device());
        return false;
    }
    const bool whole = r.status == dtmf::ReadingStatus::Whole;
    bool ok = false;
    const uint pins = whole ? r.key.toUInt(&ok, 16) : 0;
    m_samples.append({atMs, msOf(r.doneAt) - msOf(r.sentAt), quint8(pins), whole && ok});
    m_mixed.push_back(r.status == dtmf::ReadingStatus::Mixed);
    if (m_mixed.size() > MixedWindow)
        m_mixed.pop_front();
    // Tested before the whole replies, as each of those restarts the silence timer and would hide
    // a flood from it. The window need not be full: 25 mixed among the first 40 readings end the
    // run.
    if (std::count(m_mixed.cbegin(), m_mixed.cend(), true) >= MaxMixedInWindow) {
        *error = QStringLiteral("%1: %2 of the latest %3 replies to \"gpio readall\" came with bytes nobody asked for "
                                "(it sends what was not asked for)")
                     .arg(m_link.Device()).arg(MaxMixedInWindow).arg(m_mixed.size());
        return false;
    }
    if (whole) {
        // The decoder's changes carry the reading's own time, so the vectors' verdicts and the
        // calibration see the same edges as the timing.
        m_decoder.feed(r.key, r.midpoint());
        m_badSinceMs.reset();
        return true;
    }
    // Only a whole reply clears this time. With the first bad reading at 5000 ms, one at 6000 is
    // still let through and one at 6001 ends the run.
    if (!m_badSinceMs)
        m_badSinceMs = atMs;
    if (atMs - *m_badSinceMs > NoWholeReplyMs) {
        *error = QStringLiteral("%1: no whole reply to \"gpio readall\" for %2 ms (%3)")
                     .arg(m_link.Device())
                     .arg(NoWholeReplyMs)
                     .arg(r.status == dtmf::ReadingStatus::NoReply ? QStringLiteral("the board is silent")
                          : r.status == dtmf::ReadingStatus::Mixed ? QStringLiteral("it sends what was not asked for")
                                                                    : QStringLiteral("its replies are garbled"));
        return false;
    }
    return true;
}

} // namespace receiver
