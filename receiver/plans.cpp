#include "receiver/plans.h"

#include "common/units.h"
#include "receiver/receiverio.h"
#include "tone/recording.h"
#include "tone/sequence.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <random>

namespace receiver {

namespace {

// Sentences with every kind of sound, read by each voice.
const char *const SyntheticText =
    "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, while "
    "six thick thistle sticks shake. Please call me back at nine, or leave a message after the beep.";
const char *const SyntheticVoices[] = {"en", "en-us", "de", "fr", "es"};
constexpr int SpeakTimeoutMs = 30000;

bool refuse(PlanError *error, const QString &field, const QString &text)
{
    *error = {field, text};
    return false;
}

// value inside [low, high], NaN outside.
bool within(double value, double low, double high, const QString &field, const QString &unit, PlanError *error)
{
    if (value >= low && value <= high)
        return true;
    return refuse(error, field,
                  QStringLiteral("{%1} must lie from %2 to %3%4, not %5")
                      .arg(field).arg(low).arg(high).arg(unit.isEmpty() ? QString() : QLatin1Char(' ') + unit)
                      .arg(value));
}

bool wholeWithin(int value, int low, int high, const QString &field, PlanError *error)
{
    if (value >= low && value <= high)
        return true;
    return refuse(error, field,
                  QStringLiteral("{%1} must be a whole number from %2 to %3, not %4").arg(field).arg(low).arg(high).arg(value));
}

// value inside (0, high].
bool aboveZero(double value, double high, const QString &field, const QString &what, PlanError *error)
{
    if (value > 0 && value <= high)
        return true;
    return refuse(error, field,
                  QStringLiteral("{%1} must lie above 0 and at most %2, not %3").arg(field, what).arg(value));
}

bool knownSymbols(const QString &symbols, bool once, PlanError *error)
{
    if (symbols.isEmpty())
        return refuse(error, QStringLiteral("symbols"), QStringLiteral("{symbols} must name at least one symbol"));
    const QString known = QLatin1String(StandardSymbols);
    for (int i = 0; i < symbols.size(); ++i) {
        const QChar c = symbols.at(i);
        if (!known.contains(c))
            return refuse(error, QStringLiteral("symbols"),
                          QStringLiteral("{symbols}: '%1' is not a DTMF symbol (0-9, *, #, A-D)").arg(c));
        if (once && symbols.indexOf(c) != i)
            return refuse(error, QStringLiteral("symbols"), QStringLiteral("{symbols}: '%1' comes twice").arg(c));
    }
    return true;
}

std::optional<tone::Recording> speechRecording(const QString &path, const QString &field, bool given, PlanError *error)
{
    QString why;
    std::optional<tone::Recording> speech = tone::readRecording(path, PlayRate, tone::MinRecordingSoundMs, &why);
    if (!speech)
        refuse(error, field,
               QStringLiteral("{%1}: %2%3").arg(field, why,
                                                given ? QString()
                                                      : QStringLiteral(" (install codec2-examples, or give {%1})").arg(field)));
    return speech;
}

QString defaultSpeech(const char *name)
{
    return QDir(QLatin1String(SpeechFolder)).filePath(QLatin1String(name));
}

} // namespace

QString planErrorText(const PlanError &error, const std::function<QString(const QString &field)> &nameOf)
{
    static const QRegularExpression member(QStringLiteral("\\{(\\w+)\\}"));
    QString text;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator i = member.globalMatch(error.text); i.hasNext();) {
        const QRegularExpressionMatch m = i.next();
        text += error.text.mid(at, m.capturedStart() - at) + nameOf(m.captured(1));
        at = m.capturedEnd();
    }
    return text + error.text.mid(at);
}

bool loadMix(Impairments &impairments, int rate, PlanError *error)
{
    if (impairments.mixName.isEmpty() || impairments.mix)
        return true;
    QString why;
    std::optional<tone::Recording> mix = tone::readRecording(impairments.mixName, rate, tone::MinRecordingSoundMs, &why);
    if (!mix)
        return refuse(error, QStringLiteral("mix"), QStringLiteral("{mix}: %1").arg(why));
    impairments.mix = std::make_shared<const tone::Recording>(std::move(*mix));
    return true;
}

bool checkReferenceDbfs(double dbfs, PlanError *error)
{
    return within(dbfs, limits::MinReferenceDbfs, limits::MaxReferenceDbfs, QStringLiteral("referenceDbfs"),
                  QStringLiteral("dBFS"), error);
}

std::optional<SuitePlan> buildSuitePlan(const SuiteRequest &request, const Profile &profile, double referenceDbfs,
                                        PlanError *error)
{
    if (!checkReferenceDbfs(referenceDbfs, error)
        || !within(request.dialToneDb, 0, limits::MaxDialToneDb, QStringLiteral("dialToneDb"), QStringLiteral("dB"), error))
        return std::nullopt;
    SuiteSetup setup;
    setup.dialToneDb = request.dialToneDb;
    if (request.suite == Suite::Impairments) {
        const QString talkDown = request.talkDown.isEmpty() ? defaultSpeech(DefaultTalkDownFile) : request.talkDown;
        std::optional<tone::Recording> speech =
            speechRecording(talkDown, QStringLiteral("talkDown"), !request.talkDown.isEmpty(), error);
        if (!speech)
            return std::nullopt;
        setup.speech = std::make_shared<const tone::Recording>(std::move(*speech));
        setup.speechName = QFileInfo(talkDown).fileName();
    }
    Impairments impairments = request.impairments;
    if (!loadMix(impairments, PlayRate, error))
        return std::nullopt;
    QVector<TestVector> vectors = suiteVectors(profile, request.suite, setup);
    addImpairments(vectors, impairments);
    if (!request.speech.isEmpty()) {
        QString why;
        if (!checkSpeechRecording(request.speech, &why)) {
            refuse(error, QStringLiteral("speech"), QStringLiteral("{speech}: %1").arg(why));
            return std::nullopt;
        }
        vectors.append(speechVector(request.speech));
    }
    if (request.only && request.only->isEmpty()) {
        refuse(error, QStringLiteral("only"), QStringLiteral("{only} names no vector"));
        return std::nullopt;
    }
    QString why;
    const std::optional<QVector<TestVector>> chosen = selectVectors(vectors, request.only.value_or(QStringList()), &why);
    if (!chosen) {
        refuse(error, QStringLiteral("only"), QStringLiteral("{only}: %1").arg(why));
        return std::nullopt;
    }
    // Every vector before the first play, the profile's figures first so that the profile is named.
    QVector<TestVector> ofProfile;
    QVector<TestVector> others;
    for (const TestVector &v : *chosen)
        (v.figure ? ofProfile : others).append(v);
    if (!checkVectors(ofProfile, referenceDbfs, &why)) {
        refuse(error, QStringLiteral("profile"),
               QStringLiteral("Profile %1 at %2 dBFS for 0 dBm0: %3; choose another {profile} or a lower "
                              "{referenceDbfs}")
                   .arg(profileLabel(profile)).arg(referenceDbfs).arg(why));
        return std::nullopt;
    }
    if (!checkVectors(others, referenceDbfs, &why)) {
        refuse(error, QStringLiteral("referenceDbfs"), QStringLiteral("%1 ({referenceDbfs} %2)").arg(why).arg(referenceDbfs));
        return std::nullopt;
    }
    return SuitePlan{*chosen, request.suite};
}

std::optional<SweepPlan> buildSweepPlan(const SweepRequest &request, double referenceDbfs, PlanError *error)
{
    if (!checkReferenceDbfs(referenceDbfs, error))
        return std::nullopt;
    for (const auto &[value, field] : {std::pair{request.from, "from"}, std::pair{request.to, "to"}})
        if (!std::isfinite(value)) {
            refuse(error, QLatin1String(field), QStringLiteral("{%1} must be a number, not %2").arg(QLatin1String(field)).arg(value));
            return std::nullopt;
        }
    if (request.from == request.to) {
        refuse(error, QStringLiteral("to"), QStringLiteral("{from} and {to} must differ"));
        return std::nullopt;
    }
    const double range = std::abs(request.to - request.from);
    if (request.step) {
        const double step = *request.step;
        if (!aboveZero(step, range, QStringLiteral("step"), QStringLiteral("the range, %1").arg(range), error))
            return std::nullopt;
        const double count = stepCount(request.from, request.to, step);
        if (count > MaxSweepPoints) {
            refuse(error, QStringLiteral("step"),
                   QStringLiteral("{step} %1 gives %2 values from {from} to {to}, more than %3")
                       .arg(step).arg(count, 0, 'g', 3).arg(MaxSweepPoints));
            return std::nullopt;
        }
    }
    const double resolution = request.resolution.value_or(defaultResolution(request.param));
    const double finest = finestResolution(request.param);
    if (!(resolution >= finest) || !std::isfinite(resolution)) {
        refuse(error, QStringLiteral("resolution"),
               QStringLiteral("{resolution} must be at least %1 %2 for %3, not %4")
                   .arg(finest).arg(sweepUnit(request.param), sweepParamName(request.param)).arg(resolution));
        return std::nullopt;
    }
    TrialSetup setup = request.setup;
    if (!wholeWithin(request.trials, 1, limits::MaxSweepTrials, QStringLiteral("trials"), error)
        || !within(setup.thirdToneHz, tone::MinSteadyHz, limits::MaxThirdToneHz, QStringLiteral("thirdToneHz"),
                   QStringLiteral("Hz"), error)
        || !loadMix(setup.base, PlayRate, error))
        return std::nullopt;
    // Every value before the first play, so that a run never ends on one it cannot play. What
    // the generator refuses grows with each parameter's value, so a bisection's ends bound it.
    const QVector<double> values = request.step ? stepValues(request.from, request.to, *request.step)
                                                : QVector<double>{request.from, request.to};
    QString unplayable;
    if (!checkSweepValues(request.param, values, request.trials, referenceDbfs, &unplayable, setup)) {
        refuse(error, QStringLiteral("from"),
               QStringLiteral("{from} %1 {to} %2: %3 ({referenceDbfs} %4)")
                   .arg(request.from).arg(request.to).arg(unplayable).arg(referenceDbfs));
        return std::nullopt;
    }
    return SweepPlan{request.param, request.from, request.to, request.step, resolution, request.trials, setup};
}

std::optional<TimingPlan> buildTimingPlan(const TimingRequest &request, const Profile &profile, PlanError *error)
{
    TimingPlan plan;
    if (request.useProfile) {
        plan = timingPlan(profile);
    } else {
        plan.profile = profileLabel(profile);
        plan.toneFrom = plan.pauseFrom = request.nominalReason;
    }
    plan.symbols = request.symbols.toUpper();
    if (!knownSymbols(plan.symbols, false, error))
        return std::nullopt;
    const struct
    {
        const char *field;
        std::optional<double> given;
        const QString &source;
        double low;
        double high;
        double *value;
        QString *from;
    } times[] = {{"toneMs", request.toneMs, request.toneSource, limits::MinTimingToneMs, limits::MaxTimingToneMs,
                  &plan.toneMs, &plan.toneFrom},
                 {"pauseMs", request.pauseMs, request.pauseSource, limits::MinTimingPauseMs, limits::MaxTimingPauseMs,
                  &plan.pauseMs, &plan.pauseFrom}};
    for (const auto &t : times) {
        const QString field = QLatin1String(t.field);
        if (t.given) {
            if (!within(*t.given, t.low, t.high, field, QStringLiteral("ms"), error))
                return std::nullopt;
            *t.value = *t.given;
            *t.from = t.source;
        } else if (!(*t.value >= t.low && *t.value <= t.high)) {
            // A user profile may state a time the run cannot play.
            refuse(error, field,
                   QStringLiteral("{%1} must be given: %2's %3 ms lies outside %4 to %5 ms")
                       .arg(field, profileLabel(profile)).arg(*t.value).arg(t.low).arg(t.high));
            return std::nullopt;
        }
    }
    if (!wholeWithin(request.repeat, 1, limits::MaxTimingRepeats, QStringLiteral("repeat"), error)
        || !within(request.levelDbm0, limits::MinTimingLevelDbm0, limits::MaxTimingLevelDbm0, QStringLiteral("levelDbm0"),
                   QStringLiteral("dBm0"), error))
        return std::nullopt;
    plan.repeat = request.repeat;
    plan.levelDbm0 = request.levelDbm0;
    plan.outputLatencyMs = request.outputLatencyMs;
    return plan;
}

std::optional<MapPlan> buildMapPlan(const MapRequest &request, const Profile &profile, double referenceDbfs,
                                    PlanError *error)
{
    if (!checkReferenceDbfs(referenceDbfs, error)
        || !wholeWithin(request.trials, 1, limits::MaxMapTrials, QStringLiteral("trials"), error))
        return std::nullopt;
    MapPlan plan;
    plan.kind = request.kind;
    plan.trials = request.trials;
    const bool frequency = request.kind == MapKind::Frequency;
    const double maxReach = frequency ? MaxOffsetReachPct : limits::MaxTwistReachDb;
    const QString unit = frequency ? QStringLiteral("%") : QStringLiteral("dB");
    plan.reach = request.reach.value_or(frequency ? offsetReachPct(profile) : twistReachDb(profile));
    if (!aboveZero(plan.reach, maxReach, QStringLiteral("reach"), QStringLiteral("%1 %2").arg(maxReach).arg(unit), error))
        return std::nullopt;
    plan.resolution = request.resolution.value_or(frequency ? DefaultOffsetResolutionPct : DefaultTwistResolutionDb);
    if (!aboveZero(plan.resolution, plan.reach / 2, QStringLiteral("resolution"),
                   QStringLiteral("half the reach, %1 %2").arg(plan.reach / 2).arg(unit), error))
        return std::nullopt;
    if (frequency) {
        plan.symbols = request.symbols.toUpper();
        if (!knownSymbols(plan.symbols, true, error)
            || !wholeWithin(request.rays, limits::MinMapRays, limits::MaxMapRays, QStringLiteral("rays"), error))
            return std::nullopt;
        plan.rays = request.rays;
        plan.directions = frequencyRays(plan.symbols, plan.rays, plan.reach);
        return plan;
    }
    std::optional<double> from = request.levelFromDbm0;
    std::optional<double> to = request.levelToDbm0;
    if (profile.levelMinDbm0 && profile.levelMaxDbm0) {
        from = from.value_or(profile.levelMinDbm0->value);
        to = to.value_or(profile.levelMaxDbm0->value);
    }
    if (!from || !to) {
        refuse(error, QStringLiteral("levelFromDbm0"),
               QStringLiteral("%1 states no level range: give {levelFromDbm0} and {levelToDbm0}").arg(profileLabel(profile)));
        return std::nullopt;
    }
    for (const auto &[value, field] : {std::pair{*from, "levelFromDbm0"}, std::pair{*to, "levelToDbm0"}})
        if (!(value >= limits::MinMapLevelDbm0) || !(twistHeadroomDb(value, referenceDbfs) > 0)) {
            refuse(error, QLatin1String(field),
                   QStringLiteral("{%1} must lie from %2 dBm0 to where two components at %3 dBFS for 0 dBm0 still fit "
                                  "below full scale, not %4")
                       .arg(QLatin1String(field)).arg(limits::MinMapLevelDbm0).arg(referenceDbfs).arg(value));
            return std::nullopt;
        }
    if (*from > *to) {
        refuse(error, QStringLiteral("levelFromDbm0"), QStringLiteral("{levelFromDbm0} must not lie above {levelToDbm0}"));
        return std::nullopt;
    }
    if (!aboveZero(request.levelStepDb, limits::MaxLevelStepDb, QStringLiteral("levelStepDb"),
                   QStringLiteral("%1 dB").arg(limits::MaxLevelStepDb), error))
        return std::nullopt;
    plan.levelsDbm0 = mapLevels(*from, *to, request.levelStepDb);
    if (plan.levelsDbm0.isEmpty())
        plan.levelsDbm0 = {*from};
    plan.directions = levelTwistRays(plan.levelsDbm0, plan.reach, referenceDbfs);
    return plan;
}

QString randomDigits(int count, quint32 seed)
{
    std::mt19937 engine(seed);
    const QString symbols = QLatin1String(StandardSymbols);
    QString digits;
    digits.reserve(count);
    for (int i = 0; i < count; ++i)
        digits += symbols.at(int(engine() % quint32(symbols.size())));
    return digits;
}

std::optional<ErrorsPlan> buildErrorsPlan(const ErrorsRequest &request, const Profile &profile, double referenceDbfs,
                                          PlanError *error)
{
    if (!checkReferenceDbfs(referenceDbfs, error)
        || !wholeWithin(request.digits, 1, limits::MaxErrorDigits, QStringLiteral("digits"), error)
        || !within(request.toneMs, limits::MinErrorToneMs, tone::MaxToneMs, QStringLiteral("toneMs"), QStringLiteral("ms"), error)
        || !within(request.pauseMs, 0, tone::MaxPauseMs, QStringLiteral("pauseMs"), QStringLiteral("ms"), error)
        || !within(request.levelDbm0, limits::MinErrorLevelDbm0, 0, QStringLiteral("levelDbm0"), QStringLiteral("dBm0"), error)
        || (request.maxErrorRate
            && !within(*request.maxErrorRate, MinErrorRatePct, MaxErrorRatePct, QStringLiteral("maxErrorRate"),
                       QStringLiteral("%"), error)))
        return std::nullopt;
    Impairments impairments = request.impairments;
    if (!loadMix(impairments, PlayRate, error))
        return std::nullopt;
    ErrorsPlan plan;
    plan.digits = uniformTones(randomDigits(request.digits, impairments.seed), request.toneMs, request.pauseMs);
    plan.digits.levelDbm0 = request.levelDbm0;
    plan.digits.impairments = mergeImpairments(impairments, {});
    // A long run plays in parts; each must be playable.
    for (const ToneParams &part : errorParts(plan.digits)) {
        const QString problem = tone::checkSequence(toSequence(part, referenceDbfs));
        if (!problem.isEmpty()) {
            refuse(error, QStringLiteral("digits"),
                   QStringLiteral("{digits} %1 cannot be played: %2").arg(request.digits).arg(problem));
            return std::nullopt;
        }
    }
    plan.maxRatePct = request.maxErrorRate;
    plan.maxRateSource = request.maxErrorRateSource;
    if (!plan.maxRatePct && profile.errorRateMaxPct) {
        plan.maxRatePct = profile.errorRateMaxPct->value;
        plan.maxRateSource = profileLabel(profile) + QStringLiteral(" errorRateMaxPct");
    }
    return plan;
}

std::optional<TalkoffPlan> buildTalkoffPlan(const TalkoffRequest &request, PlanError *error)
{
    TalkoffPlan plan;
    QStringList files = request.speech;
    if (files.isEmpty() && !request.synthetic)
        for (const char *name : DefaultSpeechFiles)
            files << defaultSpeech(name);
    if (request.synthetic) {
        plan.synthetic = std::make_shared<QTemporaryDir>();
        for (const char *voice : SyntheticVoices) {
            const QString path = plan.synthetic->filePath(QStringLiteral("espeak-%1.wav").arg(QLatin1String(voice)));
            QProcess speak;
            speak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QLatin1String(voice), QStringLiteral("-w"),
                                                      path, QLatin1String(SyntheticText)});
            if (!speak.waitForFinished(SpeakTimeoutMs) || speak.exitCode() != 0) {
                refuse(error, QStringLiteral("synthetic"),
                       QStringLiteral("{synthetic}: espeak-ng could not speak in voice %1: %2")
                           .arg(QLatin1String(voice), speak.errorString()));
                return std::nullopt;
            }
            files << path;
        }
    }
    for (const QString &file : files) {
        const std::optional<tone::Recording> speech =
            speechRecording(file, QStringLiteral("speech"), !request.speech.isEmpty(), error);
        if (!speech)
            return std::nullopt;
        plan.speech.append(speechVector(file));
        plan.lengthsMs.append(double(speech->samples.size()) * MsPerSecond / speech->rate);
    }
    return plan;
}

} // namespace receiver
