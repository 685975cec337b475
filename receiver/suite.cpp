#include "receiver/suite.h"

#include "receiver/limits.h"

#include <algorithm>
#include <numeric>

namespace receiver {

using namespace limits;

namespace {

QString signedText(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) + QString::number(v);
}

QString pct(double v)
{
    return signedText(v) + QStringLiteral(" %");
}

} // namespace

Impairments mergeImpairments(const Impairments &own, const Impairments &extra)
{
    Impairments merged = own;
    if (!merged.snrDb && !merged.noiseDbm0) {
        merged.snrDb = extra.snrDb;
        merged.noiseDbm0 = extra.noiseDbm0;
        merged.seed = extra.seed;
    }
    if (merged.dialTone.isEmpty())
        merged.dialTone = extra.dialTone;
    if (!merged.thirdTone)
        merged.thirdTone = extra.thirdTone;
    if (!merged.mix) {
        merged.mix = extra.mix;
        merged.mixName = extra.mixName;
        merged.mixDbm0 = extra.mixDbm0;
    }
    if (merged.any())
        merged.leadInMs = std::max(merged.leadInMs, ImpairmentLeadInMs);
    return merged;
}

void addImpairments(QVector<TestVector> &vectors, const Impairments &extra)
{
    if (!extra.any())
        return;
    for (TestVector &v : vectors)
        if (v.recording.isEmpty())
            v.tone.impairments = mergeImpairments(v.tone.impairments, extra);
}

ToneParams uniformTones(const QString &symbols, double toneMs, double pauseMs)
{
    ToneParams params;
    for (const QChar symbol : symbols)
        params.steps.append({symbol, toneMs, pauseMs});
    return params;
}

QString symbolsOf(const ToneParams &params)
{
    QString symbols;
    for (const ToneStep &step : params.steps)
        symbols += step.symbol;
    return symbols;
}

double playLengthMs(const ToneParams &params)
{
    return std::accumulate(params.steps.cbegin(), params.steps.cend(), params.impairments.leadInMs,
                           [](double sum, const ToneStep &s) { return sum + s.toneMs + s.pauseMs; });
}

std::pair<double, double> componentLevelsDbfs(const ToneParams &params, double referenceDbfs)
{
    const double low = referenceDbfs + params.levelDbm0;
    return {low, low + params.twistDb};
}

std::optional<Suite> parseSuite(const QString &name)
{
    if (name == QLatin1String("standard"))
        return Suite::Standard;
    if (name == QLatin1String("quick"))
        return Suite::Quick;
    if (name == QLatin1String("impairments"))
        return Suite::Impairments;
    return std::nullopt;
}

namespace {

QVector<TestVector> impairmentVectors(const SuiteSetup &setup)
{
    const auto nominal = [] {
        ToneParams p = uniformTones(QLatin1String(StandardSymbols), NominalToneMs, NominalPauseMs);
        p.impairments.leadInMs = ImpairmentLeadInMs;
        return p;
    };
    const auto noisy = [&](double snr) {
        ToneParams p = nominal();
        p.impairments.snrDb = snr;
        return p;
    };
    ToneParams dial = nominal();
    dial.levelDbm0 = MinLevelDbm0;
    const double dialDbm0 = MinLevelDbm0 + setup.dialToneDb;
    dial.impairments.dialTone = {{NorthAmericanDialLowHz, dialDbm0}, {NorthAmericanDialHighHz, dialDbm0}};
    ToneParams third = nominal();
    third.impairments.thirdTone = SteadyComponent{ThirdToneHz, NominalLevelDbm0 - ThirdToneUnderDb};
    ToneParams talk = nominal();
    talk.impairments.mix = setup.speech;
    talk.impairments.mixName = setup.speechName;
    talk.impairments.mixDbm0 = TalkDownSpeechDbm0;
    QVector<TestVector> vectors = {
        {QStringLiteral("noise-15db"), QStringLiteral("nominal tones, S/N %1 dB").arg(NoiseSnrDb),
         noisy(NoiseSnrDb), Expect::EachOnce, {}},
        {QStringLiteral("noise-12db-weaker"), QStringLiteral("noise %1 dB under the weaker tone").arg(WeakerNoiseSnrDb),
         noisy(WeakerNoiseSnrDb), Expect::EachOnce, {}},
        {QStringLiteral("dial-tone"),
         QStringLiteral("%1 dBm0 per component, %2+%3 Hz %4 dB above them")
             .arg(MinLevelDbm0).arg(NorthAmericanDialLowHz).arg(NorthAmericanDialHighHz).arg(setup.dialToneDb),
         dial, Expect::EachOnce, {}},
        {QStringLiteral("third-tone"), QStringLiteral("%1 Hz %2 dB under the tones").arg(ThirdToneHz).arg(ThirdToneUnderDb),
         third, Expect::EachOnce, {}},
    };
    if (setup.speech)
        vectors.append({QStringLiteral("talk-down"),
                        QStringLiteral("nominal tones over %1 at %2 dBm0").arg(setup.speechName).arg(TalkDownSpeechDbm0),
                        talk, Expect::EachOnce, {}});
    return vectors;
}

} // namespace

QVector<TestVector> suiteVectors(Suite suite, const SuiteSetup &setup)
{
    if (suite == Suite::Impairments)
        return impairmentVectors(setup);
    const QString symbols = QLatin1String(suite == Suite::Quick ? QuickSymbols : StandardSymbols);
    const auto tones = [&](double toneMs, double pauseMs) {
        return uniformTones(symbols, toneMs, pauseMs);
    };
    const auto nominal = [&] { return tones(NominalToneMs, NominalPauseMs); };
    const auto offset = [&](double low, double high) {
        ToneParams p = nominal();
        p.lowOffsetPct = low;
        p.highOffsetPct = high;
        return p;
    };
    const auto level = [&](double dbm0) {
        ToneParams p = nominal();
        p.levelDbm0 = dbm0;
        return p;
    };
    const auto twist = [&](double db) {
        ToneParams p = nominal();
        p.twistDb = db;
        return p;
    };
    ToneParams bridged = tones(BridgedToneMs, NominalPauseMs);
    bridged.breakMs = BridgedBreakMs;

    const QString nominalShape = QStringLiteral("%1 ms tone, %2 ms pause, %3 dBm0")
                                     .arg(NominalToneMs).arg(NominalPauseMs).arg(NominalLevelDbm0);
    const auto offsetText = [&](double low, double high) {
        return QStringLiteral("low %1, high %2").arg(pct(low), pct(high));
    };
    const double a = OperateOffsetPct;
    const double r = NonOperateOffsetPct;
    return {
        {QStringLiteral("nominal"), nominalShape, nominal(), Expect::EachOnce, {}},
        {QStringLiteral("shortest-tone"),
         QStringLiteral("%1 ms tone, %2 ms pause").arg(OperateToneMs).arg(OperatePauseMs),
         tones(OperateToneMs, OperatePauseMs), Expect::EachOnce, {}},
        {QStringLiteral("fastest-rate"),
         QStringLiteral("%1 ms per digit (%2 ms tone, %3 ms pause)")
             .arg(FastestToneMs + FastestPauseMs).arg(FastestToneMs).arg(FastestPauseMs),
         tones(FastestToneMs, FastestPauseMs), Expect::EachOnce, {}},
        {QStringLiteral("offset-plus"), offsetText(a, a), offset(a, a), Expect::EachOnce, {}},
        {QStringLiteral("offset-minus"), offsetText(-a, -a), offset(-a, -a), Expect::EachOnce, {}},
        {QStringLiteral("offset-low-plus-high-minus"), offsetText(a, -a), offset(a, -a),
         Expect::EachOnce, {}},
        {QStringLiteral("offset-low-minus-high-plus"), offsetText(-a, a), offset(-a, a),
         Expect::EachOnce, {}},
        {QStringLiteral("twist-forward"), QStringLiteral("twist %1 dB").arg(signedText(ForwardTwistDb)),
         twist(ForwardTwistDb), Expect::EachOnce, {}},
        {QStringLiteral("twist-reverse"), QStringLiteral("twist %1 dB").arg(signedText(ReverseTwistDb)),
         twist(ReverseTwistDb), Expect::EachOnce, {}},
        {QStringLiteral("level-max"), QStringLiteral("%1 dBm0 per component").arg(MaxLevelDbm0),
         level(MaxLevelDbm0), Expect::EachOnce, {}},
        {QStringLiteral("level-min"), QStringLiteral("%1 dBm0 per component").arg(MinLevelDbm0),
         level(MinLevelDbm0), Expect::EachOnce, {}},
        {QStringLiteral("bridged-break"),
         QStringLiteral("%1 ms tone, %2 ms break in the middle").arg(BridgedToneMs).arg(BridgedBreakMs),
         bridged, Expect::EachOnce, {}},
        {QStringLiteral("too-short"), QStringLiteral("%1 ms tone").arg(NonOperateToneMs),
         tones(NonOperateToneMs, NominalPauseMs), Expect::NoneSeen, {}},
        {QStringLiteral("offset-reject-plus"), offsetText(r, r), offset(r, r), Expect::NoneSeen, {}},
        {QStringLiteral("offset-reject-minus"), offsetText(-r, -r), offset(-r, -r),
         Expect::NoneSeen, {}},
        {QStringLiteral("too-quiet"), QStringLiteral("%1 dBm0 per component").arg(NonOperateLevelDbm0),
         level(NonOperateLevelDbm0), Expect::NoneSeen, {}},
    };
}

TestVector speechVector(const QString &wavFile)
{
    return {QStringLiteral("speech"), wavFile, {}, Expect::NoneSeen, wavFile};
}

std::optional<QVector<TestVector>> selectVectors(const QVector<TestVector> &vectors,
                                                 const QStringList &only, QString *error)
{
    if (only.isEmpty())
        return vectors;
    for (const QString &name : only) {
        const bool known = std::any_of(vectors.cbegin(), vectors.cend(),
                                       [&](const TestVector &v) { return v.name == name; });
        if (!known) {
            if (error)
                *error = QStringLiteral("Unknown vector \"%1\"").arg(name);
            return std::nullopt;
        }
    }
    QVector<TestVector> chosen;
    for (const TestVector &v : vectors)
        if (only.contains(v.name))
            chosen.append(v);
    return chosen;
}

} // namespace receiver
