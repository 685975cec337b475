#include "receiver/receiverio.h"

#include "dtmf/codetable.h"
#include "link/tblockserial.h"

#include "tone/recording.h"

#include <chrono>

namespace receiver {

namespace {

constexpr qint64 NsPerMs = 1000000;
constexpr double MsPerSecond = 1000;

} // namespace

tone::Sequence toSequence(const ToneParams &tones, double referenceDbfs, int rate)
{
    tone::Sequence seq;
    for (const ToneStep &step : tones.steps)
        seq.symbols.push_back({step.symbol, step.toneMs, step.pauseMs});
    const auto [low, high] = componentLevelsDbfs(tones, referenceDbfs);
    seq.levelDbfs = low;
    seq.twistDb = high - low;
    seq.lowOffsetPct = tones.lowOffsetPct;
    seq.highOffsetPct = tones.highOffsetPct;
    if (tones.breakMs > 0 && !tones.steps.isEmpty()) {
        seq.interruptMs = tones.breakMs;
        seq.interruptAtMs = (tones.steps.first().toneMs - tones.breakMs) / 2;
    }
    seq.rate = rate;
    applyImpairments(seq, tones.impairments, referenceDbfs);
    return seq;
}

std::vector<qint16> renderTones(const ToneParams &tones, double referenceDbfs, int rate, QString *error)
{
    std::vector<qint16> samples;
    for (int at = 0; at < tones.steps.size();) {
        const ToneShape shape = shapeOf(tones, tones.steps.at(at));
        ToneParams run = tones;
        run.steps.clear();
        run.levelDbm0 = shape.levelDbm0;
        run.twistDb = shape.twistDb;
        run.lowOffsetPct = shape.lowOffsetPct;
        run.highOffsetPct = shape.highOffsetPct;
        while (at < tones.steps.size() && shapeOf(tones, tones.steps.at(at)) == shape) {
            run.steps.append(tones.steps.at(at));
            run.steps.last().shape.reset();
            ++at;
        }
        const std::vector<qint16> part = tone::render(toSequence(run, referenceDbfs, rate), error);
        if (part.empty())
            return {};
        samples.insert(samples.end(), part.begin(), part.end());
    }
    if (samples.empty() && error)
        *error = QStringLiteral("no tones to play");
    return samples;
}

bool checkSweepValues(SweepParam param, const QVector<double> &values, int trials, double referenceDbfs,
                      QString *error, const TrialSetup &setup)
{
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
    if (im.noiseDbm0)
        seq.noiseDbfs = referenceDbfs + *im.noiseDbm0;
    seq.noiseSeed = im.seed;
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
    return tone::readRecording(path, PlayRate, tone::MinRecordingSoundMs, error).has_value();
}

ReceiverIo::ReceiverIo(TBlockSerial &link, QString device, double referenceDbfs)
    : m_link(link)
    , m_device(std::move(device))
    , m_referenceDbfs(referenceDbfs)
    , m_start(DecoderClock::now())
    , m_decoder(buildDtmfCodes(), m_start)
    , m_keeper([this](const QString &line) {
        if (m_linkLost.isEmpty())
            m_linkLost = line;
    })
{
    m_decoder.setChangeHook([this](const KeyChange &change) { m_changes.append(change); });
}

RunIo ReceiverIo::io()
{
    return {[this] { return nowMs(); },
            [this](const ToneParams &tones, const QString &recording, double *lengthMs, QString *error) {
                return startPlay(tones, recording, lengthMs, error);
            },
            [this](QString *error) { return playFinished(error); },
            [this] { return playStartMs(); },
            [this](QString *error) { return pollOnce(error); },
            [this] { return m_changes; },
            [this] { m_player.stop(); },
            {}};
}

double ReceiverIo::nowMs() const
{
    return std::chrono::duration<double, std::milli>(DecoderClock::now() - m_start).count();
}

bool ReceiverIo::startPlay(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error)
{
    if (!recording.isEmpty()) {
        std::optional<tone::Recording> clip = tone::readRecording(recording, PlayRate, tone::MinRecordingSoundMs, error);
        if (!clip)
            return false;
        *lengthMs = double(clip->samples.size()) * MsPerSecond / clip->rate;
        m_player.start(std::move(clip->samples), clip->rate, m_device);
        return true;
    }
    std::vector<qint16> samples = renderTones(tones, m_referenceDbfs, PlayRate, error);
    if (samples.empty())
        return false;
    *lengthMs = double(samples.size()) * MsPerSecond / PlayRate;
    m_player.start(std::move(samples), PlayRate, m_device);
    return true;
}

bool ReceiverIo::playFinished(QString *error)
{
    if (!m_player.isFinished())
        return false;
    *error = m_player.report().error;
    return true;
}

std::optional<double> ReceiverIo::playStartMs() const
{
    const tone::PlayReport report = m_player.report();
    if (!report.ok() || report.firstSampleNs == 0)
        return std::nullopt;
    const qint64 startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(m_start.time_since_epoch()).count();
    return double(report.firstSampleNs - startNs) / NsPerMs;
}

bool ReceiverIo::pollOnce(QString *error)
{
    dtmf::pollCycle(m_link, m_decoder, m_keeper);
    if (!m_linkLost.isEmpty()) {
        *error = m_linkLost;
        return false;
    }
    return true;
}

} // namespace receiver
