#include "bench/timingbench.h"

#include "common/units.h"
#include "dtmf/sampler.h"
#include "receiver/timing.h"
#include "tests/support/audioserver.h"
#include "tests/support/timingloop.h"
#include "tone/player.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace bench {

namespace {

constexpr int SamplerReadings = 5000;
const QList<int> ReplyDelaysUs = {0, 1000};
// The reference receiver's guard times on top of its decision, as a chip's RC adds them.
constexpr double DetectDelayMs = 10;
constexpr double ReleaseDelayMs = 5;
constexpr int TonesPerSymbol = 8;
constexpr double PeriodTargetRatio = 1.3;
constexpr double BiasTargetMs = 1;
constexpr double P95TargetMs = 2;

// Other ways to place a play's first sample from its play-position readings, compared with the
// player's own (tone::estimateFirstSample()).
enum class StartEstimate {
    Player,
    Median,         // the median over the readings from FirstSampleReadingsFromUs on, without an end
    EarliestOfAll,  // the earliest of those
    LowerEnvelope,  // their EnvelopePct-th percentile: near the earliest, but not one stray reading
    Settled,        // the median over the readings once AverageClearOfStartUs had been played
};
constexpr StartEstimate Estimates[] = {StartEstimate::Median, StartEstimate::Settled, StartEstimate::Player,
                                       StartEstimate::EarliestOfAll, StartEstimate::LowerEnvelope};
constexpr double EnvelopePct = 5;
// Once this much has been played, Qt's average of the last ten latency figures holds none from the
// stream's start.
constexpr qint64 AverageClearOfStartUs = 250000;

QString estimateName(StartEstimate estimate)
{
    const QString after = QStringLiteral("of the play position's readings after %1 ms");
    const qint64 trustedMs = tone::FirstSampleReadingsFromUs / UsPerMs;
    switch (estimate) {
    case StartEstimate::Player: return tone::firstSampleMethod();
    case StartEstimate::Median: return QStringLiteral("median ") + after.arg(trustedMs);
    case StartEstimate::EarliestOfAll: return QStringLiteral("earliest ") + after.arg(trustedMs);
    case StartEstimate::LowerEnvelope:
        return QStringLiteral("lower envelope (%1th percentile) ").arg(EnvelopePct) + after.arg(trustedMs);
    case StartEstimate::Settled: return QStringLiteral("median ") + after.arg(AverageClearOfStartUs / UsPerMs);
    }
    return {};
}

std::optional<qint64> estimateFirstSample(const std::vector<tone::PositionReading> &readings, StartEstimate estimate)
{
    if (estimate == StartEstimate::Player) {
        const std::optional<tone::FirstSample> found = tone::estimateFirstSample(readings);
        return found ? std::optional<qint64>(found->atNs) : std::nullopt;
    }
    const qint64 fromUs = estimate == StartEstimate::Settled ? AverageClearOfStartUs : tone::FirstSampleReadingsFromUs;
    std::vector<qint64> starts;
    for (const tone::PositionReading &r : readings)
        if (r.processedUs >= fromUs)
            starts.push_back(r.atNs - r.processedUs * NsPerUs);
    if (starts.empty())
        return std::nullopt;
    std::sort(starts.begin(), starts.end());
    if (estimate == StartEstimate::EarliestOfAll)
        return starts.front();
    if (estimate == StartEstimate::LowerEnvelope) {
        const qint64 at = qint64(std::ceil(EnvelopePct / 100 * double(starts.size()))) - 1;
        return starts[size_t(std::clamp<qint64>(at, 0, qint64(starts.size()) - 1))];
    }
    return starts[starts.size() / 2];
}

ErrorFigures figures(const QString &name, const QVector<double> &errors)
{
    ErrorFigures f;
    f.name = name;
    f.count = int(errors.size());
    if (errors.isEmpty())
        return f;
    f.biasMs = std::accumulate(errors.cbegin(), errors.cend(), 0.0) / double(errors.size());
    QVector<double> sizes;
    for (const double e : errors)
        sizes.append(std::abs(e));
    std::sort(sizes.begin(), sizes.end());
    f.p95Ms = receiver::percentile(sizes, 95);
    return f;
}

SamplerFigures measureSampler(int replyDelayUs, QStringList *problems)
{
    SamplerFigures f;
    f.replyDelayUs = replyDelayUs;
    sim::Options options;
    options.replyDelayUs = replyDelayUs;
    options.keepLog = false;
    sim::GpioBoardSim board(options);
    QString error;
    if (!board.start(&error)) {
        *problems << error;
        return f;
    }
    TBlockSerial link;
    link.Connect(board.slavePath());
    dtmf::FastSampler sampler(link);
    QVector<receiver::PinSample> samples;
    const auto ms = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    };
    for (int i = 0; i < SamplerReadings; ++i) {
        const dtmf::Reading r = sampler.read();
        const bool whole = r.status == dtmf::ReadingStatus::Whole;
        f.whole += whole ? 1 : 0;
        samples.append({ms(r.midpoint()), ms(r.doneAt) - ms(r.sentAt), 0, whole});
    }
    const receiver::SamplingStats s = receiver::samplingStats(receiver::Sampling::Fast, samples);
    f.readings = s.readings;
    f.periodMedianMs = s.medianPeriodMs;
    f.periodP99Ms = s.p99PeriodMs;
    f.roundTripMs = s.medianRoundTripMs;
    f.ratio = f.roundTripMs > 0 ? f.periodMedianMs / f.roundTripMs : 0;
    if (f.whole != f.readings)
        *problems << QStringLiteral("reply delay %1 us: %2 of %3 readings without a whole reply")
                         .arg(replyDelayUs).arg(f.readings - f.whole).arg(f.readings);
    return f;
}

} // namespace

TimingBenchResult runTimingBench()
{
    TimingBenchResult result;
    for (const int delay : ReplyDelaysUs)
        result.sampler << measureSampler(delay, &result.problems);

    testsupport::AudioServer audio;
    if (!audio.start()) {
        result.problems << audio.error();
        return result;
    }
    sim::ListenOptions options;
    options.receiver = sim::Receiver::Reference;
    options.limits.acceptMs = 34;
    options.limits.rejectMs = 26;
    options.limits.minLevelDbfs = -45;
    options.detectDelayMs = DetectDelayMs;
    options.releaseDelayMs = ReleaseDelayMs;
    testsupport::TimingLoop loop(options);
    QString error;
    if (!loop.start(&error)) {
        result.problems << error;
        return result;
    }
    QVector<double> detect;
    QVector<double> release;
    QVector<QVector<double>> startErrors(std::size(Estimates));
    for (const QChar symbol : QString::fromLatin1(receiver::StandardSymbols)) {
        receiver::TimingPlan plan;
        plan.symbols = QString(symbol);
        plan.repeat = TonesPerSymbol;
        const std::optional<testsupport::TimedPlay> played = loop.play(plan, &error);
        if (!played) {
            result.problems << error;
            return result;
        }
        const std::optional<testsupport::TimingErrors> errors =
            testsupport::errorsAgainstTruth(played->result, played->events);
        const std::optional<QVector<testsupport::Truth>> truth =
            testsupport::truthOf(played->events, int(played->result.tones.size()));
        if (!errors || !truth) {
            result.problems << QStringLiteral("symbol %1: the tones and the board's pin changes do not pair up").arg(symbol);
            continue;
        }
        detect += errors->detectMs;
        release += errors->releaseMs;
        result.resolutionMs = std::max(result.resolutionMs, played->result.resolutionMs());
        result.method = played->result.audio.method;
        for (size_t e = 0; e < std::size(Estimates); ++e)
            if (const std::optional<qint64> start = estimateFirstSample(played->play.positions, Estimates[e]))
                startErrors[e].append(double(*start - truth->first().toneStartNs) / NsPerMs);
    }
    result.detect = figures(QStringLiteral("detect delay"), detect);
    result.release = figures(QStringLiteral("release delay"), release);
    for (size_t e = 0; e < std::size(Estimates); ++e)
        result.estimates << figures(estimateName(Estimates[e]), startErrors[e]);
    for (const SamplerFigures &s : result.sampler)
        if (s.ratio > PeriodTargetRatio)
            result.problems << QStringLiteral("reply delay %1 us: period %2 times the round trip")
                                   .arg(s.replyDelayUs).arg(s.ratio, 0, 'f', 2);
    for (const ErrorFigures *f : {&result.detect, &result.release})
        if (std::abs(f->biasMs) > BiasTargetMs || f->p95Ms > P95TargetMs)
            result.problems << QStringLiteral("%1: bias %2 ms, p95 %3 ms").arg(f->name).arg(f->biasMs, 0, 'f', 2)
                                   .arg(f->p95Ms, 0, 'f', 2);
    return result;
}

void printTimingTable(QTextStream &out, const TimingBenchResult &result)
{
    out << "| sampler | readings | whole | period median ms | period p99 ms | round trip ms | period / round trip |\n";
    out << "|---|---|---|---|---|---|---|\n";
    for (const SamplerFigures &s : result.sampler)
        out << "| reply delay " << s.replyDelayUs << " µs | " << s.readings << " | " << s.whole << " | "
            << QString::number(s.periodMedianMs, 'f', 3) << " | " << QString::number(s.periodP99Ms, 'f', 3) << " | "
            << QString::number(s.roundTripMs, 'f', 3) << " | " << QString::number(s.ratio, 'f', 2) << " |\n";
    out << "\n| measured minus true | tones | bias ms | p95 of size ms | target |\n|---|---|---|---|---|\n";
    for (const ErrorFigures *f : {&result.detect, &result.release})
        out << "| " << f->name << " | " << f->count << " | " << QString::number(f->biasMs, 'f', 2) << " | "
            << QString::number(f->p95Ms, 'f', 2) << " | bias within ±" << BiasTargetMs << ", p95 ≤ " << P95TargetMs
            << " |\n";
    out << "\nResolution stated by the runs: ±" << QString::number(result.resolutionMs, 'f', 2) << " ms; the play's "
        << "first sample placed by the " << result.method << ".\n";
    out << "\n| a play's first sample by | plays | bias ms | p95 of size ms |\n|---|---|---|---|\n";
    for (const ErrorFigures &f : result.estimates)
        out << "| " << f.name << " | " << f.count << " | " << QString::number(f.biasMs, 'f', 2) << " | "
            << QString::number(f.p95Ms, 'f', 2) << " |\n";
    for (const QString &problem : result.problems)
        out << "Problem: " << problem << "\n";
}

QJsonObject timingJson(const TimingBenchResult &result)
{
    QJsonArray sampler;
    for (const SamplerFigures &s : result.sampler)
        sampler.append(QJsonObject{{"reply_delay_us", s.replyDelayUs}, {"readings", s.readings}, {"whole", s.whole},
                                   {"period_median_ms", s.periodMedianMs}, {"period_p99_ms", s.periodP99Ms},
                                   {"round_trip_ms", s.roundTripMs}, {"ratio", s.ratio}});
    const auto errors = [](const ErrorFigures &f) {
        return QJsonObject{{"name", f.name}, {"count", f.count}, {"bias_ms", f.biasMs}, {"p95_ms", f.p95Ms}};
    };
    QJsonArray estimates;
    for (const ErrorFigures &f : result.estimates)
        estimates.append(errors(f));
    return {{"sampler", sampler}, {"detect", errors(result.detect)}, {"release", errors(result.release)},
            {"resolution_ms", result.resolutionMs}, {"method", result.method}, {"first_sample", estimates},
            {"problems", QJsonArray::fromStringList(result.problems)}};
}

} // namespace bench
