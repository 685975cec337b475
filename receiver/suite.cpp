/*
 * Builds the test vectors a receiver is judged by: each pairs tones to play, or a recording, with
 * the expectation that every digit is seen once or that none is. A profile's stated figures decide
 * which vectors suiteVectors makes, while the impairment suite takes its disturbances from fixed
 * figures and the setup instead. The resulting list can then be narrowed by name with
 * selectVectors or disturbed further, in place, with addImpairments. The small helpers on
 * ToneParams work out lengths, levels and shapes from the same description, so a vector carries
 * parameters and no samples. The functions share no mutable state.
 */
#include "receiver/suite.h"

#include "receiver/impairmentfigures.h"

#include <algorithm>
#include <numeric>

namespace receiver {

using namespace impairmentfigures;

namespace {

// Zero gets no sign, and a negative number brings its own minus: 1.5 gives "+1.5", 0 gives "0", -8
// gives "-8".
QString signedText(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) + QString::number(v);
}

QString pct(double v)
{
    return signedText(v) + QStringLiteral(" %");
}

} // namespace

// Merges kind by kind, with the vector's own setting winning, so that a vector made to test one
// disturbance keeps it at the strength it was made for.
Impairments mergeImpairments(const Impairments &own, const Impairments &extra)
{
    Impairments merged = own;
    // Noise is taken over as a whole, with its seed, and only if the vector sets neither form.
    // Testing the two separately could leave a vector with its own S/N and a foreign absolute
    // noise level at once.
    if (!merged.snrDb && !merged.noiseDbm0) {
        merged.snrDb = extra.snrDb;
        merged.noiseDbm0 = extra.noiseDbm0;
        merged.seed = extra.seed;
    }
    if (merged.dialTone.isEmpty())
        merged.dialTone = extra.dialTone;
    if (!merged.thirdTone)
        merged.thirdTone = extra.thirdTone;
    // The name and level describe the mix itself, so they move with it and never alone.
    if (!merged.mix) {
        merged.mix = extra.mix;
        merged.mixName = extra.mixName;
        merged.mixDbm0 = extra.mixDbm0;
    }
    // The lead-in is only ever lengthened: a vector that already has a longer one keeps it. The
    // lead-in of the extra impairments is not consulted.
    if (merged.any())
        merged.leadInMs = std::max(merged.leadInMs, ImpairmentLeadInMs);
    return merged;
}

// Changes the vectors in place. Those with a recording are skipped, since these settings belong to
// the tone parameters and not to the recording.
void addImpairments(QVector<TestVector> &vectors, const Impairments &extra)
{
    if (!extra.any())
        return;
    for (TestVector &v : vectors)
        if (v.recording.isEmpty())
            v.tone.impairments = mergeImpairments(v.tone.impairments, extra);
}

// Makes one step per character, in order, repeats included. Level, twist and offsets stay at the
// defaults of ToneParams for the caller to change afterwards.
ToneParams uniformTones(const QString &symbols, double toneMs, double pauseMs)
{
    ToneParams params;
    for (const QChar symbol : symbols)
        params.steps.append({symbol, toneMs, pauseMs, {}});
    return params;
}

QString symbolsOf(const ToneParams &params)
{
    QString symbols;
    for (const ToneStep &step : params.steps)
        symbols += step.symbol;
    return symbols;
}

// Starts the sum from the lead-in and counts the pause after the last tone too: a 200 ms lead-in
// and two digits of 50 ms tone and 50 ms pause give 400 ms.
double playLengthMs(const ToneParams &params)
{
    return std::accumulate(params.steps.cbegin(), params.steps.cend(), params.impairments.leadInMs,
                           [](double sum, const ToneStep &s) { return sum + s.toneMs + s.pauseMs; });
}

// Returns the low group first. Twist is the high group's level relative to the low group's, so
// with a reference of -6, a level of -10 and a twist of 2 the result is -16 and -14. Shapes set on
// single steps are not considered.
std::pair<double, double> componentLevelsDbfs(const ToneParams &params, double referenceDbfs)
{
    const double low = referenceDbfs + params.levelDbm0;
    return {low, low + params.twistDb};
}

// A step's own shape replaces all four values together; nothing is filled in from the parameters
// for it.
ToneShape shapeOf(const ToneParams &params, const ToneStep &step)
{
    if (step.shape)
        return *step.shape;
    return {params.levelDbm0, params.twistDb, params.lowOffsetPct, params.highOffsetPct};
}

// Matches exactly, including case, and gives nullopt for anything else. The names must stay the
// same as those in suiteName, so that a name written there can be read back here.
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

QString suiteName(Suite suite)
{
    switch (suite) {
    case Suite::Standard:
        return QStringLiteral("standard");
    case Suite::Quick:
        return QStringLiteral("quick");
    case Suite::Impairments:
        return QStringLiteral("impairments");
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
    // warn when a new suite is not handled above.
    return {};
}

namespace {

QVector<TestVector> impairmentVectors(const SuiteSetup &setup)
{
    // The lambda shares its name with the namespace of figures. Inside nominal::ToneMs this is no
    // clash, because lookup before :: ignores variables.
    const auto nominal = [] {
        ToneParams p = uniformTones(QLatin1String(StandardSymbols), nominal::ToneMs, nominal::PauseMs);
        p.impairments.leadInMs = ImpairmentLeadInMs;
        return p;
    };
    const auto noisy = [&](double snr) {
        ToneParams p = nominal();
        p.impairments.snrDb = snr;
        return p;
    };
    ToneParams dial = nominal();
    dial.levelDbm0 = DialToneTonesDbm0;
    // The setup states the dial tone relative to the played tones, so it is added to their level:
    // with tones at -20 dBm0 and 10 dB above them, each dial component would be at -10 dBm0.
    const double dialDbm0 = DialToneTonesDbm0 + setup.dialToneDb;
    dial.impairments.dialTone = {{NorthAmericanDialLowHz, dialDbm0}, {NorthAmericanDialHighHz, dialDbm0}};
    ToneParams third = nominal();
    third.impairments.thirdTone = SteadyComponent{ThirdToneHz, nominal::LevelDbm0 - ThirdToneUnderDb};
    ToneParams talk = nominal();
    talk.impairments.mix = setup.speech;
    talk.impairments.mixName = setup.speechName;
    talk.impairments.mixDbm0 = TalkDownSpeechDbm0;
    // The figure is null throughout, as these conditions come from no field of the profile.
    QVector<TestVector> vectors = {
        {QStringLiteral("noise-15db"), QStringLiteral("nominal tones, S/N %1 dB").arg(NoiseSnrDb),
         noisy(NoiseSnrDb), Expect::EachOnce, {}, nullptr},
        {QStringLiteral("noise-12db-weaker"), QStringLiteral("noise %1 dB under the weaker tone").arg(WeakerNoiseSnrDb),
         noisy(WeakerNoiseSnrDb), Expect::EachOnce, {}, nullptr},
        {QStringLiteral("dial-tone"),
         QStringLiteral("%1 dBm0 per component, %2+%3 Hz %4 dB above them")
             .arg(DialToneTonesDbm0).arg(NorthAmericanDialLowHz).arg(NorthAmericanDialHighHz).arg(setup.dialToneDb),
         dial, Expect::EachOnce, {}, nullptr},
        {QStringLiteral("third-tone"), QStringLiteral("%1 Hz %2 dB under the tones").arg(ThirdToneHz).arg(ThirdToneUnderDb),
         third, Expect::EachOnce, {}, nullptr},
    };
    // Without speech there is nothing to mix in, so the vector is left out and the parameters
    // prepared above go unused.
    if (setup.speech)
        vectors.append({QStringLiteral("talk-down"),
                        QStringLiteral("nominal tones over %1 at %2 dBm0").arg(setup.speechName).arg(TalkDownSpeechDbm0),
                        talk, Expect::EachOnce, {}, nullptr});
    return vectors;
}

} // namespace

// Adds a vector only for figures the profile states, so the list's length varies by profile; the
// nominal vector is always there. Operate limits expect each digit once, non-operate limits expect
// none. The impairment suite ignores the profile.
QVector<TestVector> suiteVectors(const Profile &profile, Suite suite, const SuiteSetup &setup)
{
    if (suite == Suite::Impairments)
        return impairmentVectors(setup);
    const QString symbols = QLatin1String(suite == Suite::Quick ? QuickSymbols : StandardSymbols);
    const auto tones = [&](double toneMs, double pauseMs) {
        return uniformTones(symbols, toneMs, pauseMs);
    };
    const auto nominalTones = [&] { return tones(nominal::ToneMs, nominal::PauseMs); };
    const auto offset = [&](double low, double high) {
        ToneParams p = nominalTones();
        p.lowOffsetPct = low;
        p.highOffsetPct = high;
        return p;
    };
    const auto level = [&](double dbm0) {
        ToneParams p = nominalTones();
        p.levelDbm0 = dbm0;
        return p;
    };
    const auto twist = [&](double db) {
        ToneParams p = nominalTones();
        p.twistDb = db;
        return p;
    };
    const auto offsetText = [&](double low, double high) {
        return QStringLiteral("low %1, high %2").arg(pct(low), pct(high));
    };
    // The figure names the profile field a vector tests. It is kept as a bare pointer, so pass
    // string literals, which live as long as the program.
    const auto eachOnce = [](const QString &name, const QString &played, const ToneParams &tone,
                             const char *figure = nullptr) {
        return TestVector{name, played, tone, Expect::EachOnce, {}, figure};
    };
    const auto noneSeen = [](const QString &name, const QString &played, const ToneParams &tone,
                             const char *figure) {
        return TestVector{name, played, tone, Expect::NoneSeen, {}, figure};
    };
    // Where the profile states no pause, the tones keep the nominal one.
    const double pauseMs = profile.pauseOperateMs ? profile.pauseOperateMs->value : nominal::PauseMs;

    QVector<TestVector> vectors;
    vectors << eachOnce(QStringLiteral("nominal"),
                        QStringLiteral("%1 ms tone, %2 ms pause, %3 dBm0")
                            .arg(nominal::ToneMs).arg(nominal::PauseMs).arg(nominal::LevelDbm0),
                        nominalTones());
    // One stated figure is enough, the other taking its nominal value. The vector is tied to the
    // tone figure if there is one, otherwise to the pause.
    if (profile.toneOperateMs || profile.pauseOperateMs) {
        const double toneMs = profile.toneOperateMs ? profile.toneOperateMs->value : nominal::ToneMs;
        vectors << eachOnce(QStringLiteral("shortest-tone"),
                            QStringLiteral("%1 ms tone, %2 ms pause").arg(toneMs).arg(pauseMs),
                            tones(toneMs, pauseMs), profile.toneOperateMs ? "toneOperateMs" : "pauseOperateMs");
    }
    if (profile.digitCycleMs) {
        // The cycle covers tone and pause, so the tone is what the pause leaves: a 93 ms cycle
        // with a 40 ms pause gives a 53 ms tone. The cycle must therefore exceed the pause.
        const double cycle = profile.digitCycleMs->value;
        vectors << eachOnce(QStringLiteral("fastest-rate"),
                            QStringLiteral("%1 ms per digit (%2 ms tone, %3 ms pause)")
                                .arg(cycle).arg(cycle - pauseMs).arg(pauseMs),
                            tones(cycle - pauseMs, pauseMs), "digitCycleMs");
    }
    // Tests all four corners of the operate square, since the two groups may drift in opposite
    // directions.
    if (profile.offsetOperatePct) {
        const double a = profile.offsetOperatePct->value;
        const char *f = "offsetOperatePct";
        vectors << eachOnce(QStringLiteral("offset-plus"), offsetText(a, a), offset(a, a), f)
                << eachOnce(QStringLiteral("offset-minus"), offsetText(-a, -a), offset(-a, -a), f)
                << eachOnce(QStringLiteral("offset-low-plus-high-minus"), offsetText(a, -a), offset(a, -a), f)
                << eachOnce(QStringLiteral("offset-low-minus-high-plus"), offsetText(-a, a), offset(-a, a), f);
    }
    if (profile.twistForwardDb) {
        const double forward = profile.twistForwardDb->value;
        // A profile stating the forward twist must state the reverse one too, as both are read
        // here. The reverse value is used with the sign it has in the profile.
        const double reverse = profile.twistReverseDb->value;
        vectors << eachOnce(QStringLiteral("twist-forward"), QStringLiteral("twist %1 dB").arg(signedText(forward)),
                            twist(forward), "twistForwardDb")
                << eachOnce(QStringLiteral("twist-reverse"), QStringLiteral("twist %1 dB").arg(signedText(reverse)),
                            twist(reverse), "twistReverseDb");
    }
    if (profile.levelMaxDbm0) {
        const double loudest = profile.levelMaxDbm0->value;
        const double quietest = profile.levelMinDbm0->value;
        vectors << eachOnce(QStringLiteral("level-max"), QStringLiteral("%1 dBm0 per component").arg(loudest),
                            level(loudest), "levelMaxDbm0")
                << eachOnce(QStringLiteral("level-min"), QStringLiteral("%1 dBm0 per component").arg(quietest),
                            level(quietest), "levelMinDbm0");
    }
    if (profile.breakBridgedMs) {
        const double breakMs = profile.breakBridgedMs->value;
        // Three times the break leaves at least a break's length of tone on either side: a 20 ms
        // break needs 60 ms, 20 ms each for tone, break and tone. The text below reads the length
        // back from the first step because either value may win.
        ToneParams bridged = tones(std::max(nominal::BridgedToneMs, 3 * breakMs), nominal::PauseMs);
        bridged.breakMs = breakMs;
        vectors << eachOnce(QStringLiteral("bridged-break"),
                            QStringLiteral("%1 ms tone, %2 ms break in the middle")
                                .arg(bridged.steps.first().toneMs).arg(breakMs),
                            bridged, "breakBridgedMs");
    }
    if (profile.toneNonOperateMs) {
        const double toneMs = profile.toneNonOperateMs->value;
        vectors << noneSeen(QStringLiteral("too-short"), QStringLiteral("%1 ms tone").arg(toneMs),
                            tones(toneMs, nominal::PauseMs), "toneNonOperateMs");
    }
    if (profile.offsetNonOperatePct) {
        const double r = profile.offsetNonOperatePct->value;
        const char *f = "offsetNonOperatePct";
        vectors << noneSeen(QStringLiteral("offset-reject-plus"), offsetText(r, r), offset(r, r), f)
                << noneSeen(QStringLiteral("offset-reject-minus"), offsetText(-r, -r), offset(-r, -r), f);
    }
    if (profile.levelNonOperateDbm0) {
        const double quiet = profile.levelNonOperateDbm0->value;
        vectors << noneSeen(QStringLiteral("too-quiet"), QStringLiteral("%1 dBm0 per component").arg(quiet),
                            level(quiet), "levelNonOperateDbm0");
    }
    return vectors;
}

// Carries no tone steps; the file is both the recording and the text shown. Speech must not be
// taken for digits, hence NoneSeen.
TestVector speechVector(const QString &wavFile)
{
    return {QStringLiteral("speech"), wavFile, {}, Expect::NoneSeen, wavFile, nullptr};
}

// An empty selection means all vectors. One unknown name fails the whole call, and the error,
// which may be null, names the first such name.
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
    // Walks the vectors, not the names, so the suite's order is kept and a name given twice
    // selects its vector once.
    for (const TestVector &v : vectors)
        if (only.contains(v.name))
            chosen.append(v);
    return chosen;
}

} // namespace receiver
