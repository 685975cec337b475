/*
 * Reads the options that lay noise, steady tones or a recording under the played tones, and turns
 * them into a receiver::Impairments. impairmentOptions gives the options to add to a parser; once
 * that parser has read the arguments, parseImpairments takes the values from it. Bad input gives
 * an empty result with the message in error, and an option left out leaves its field at the
 * default. parseSteadyTones reads the tone notation by itself and reports failure without a
 * message.
 */
#include "rig/impairmentoptions.h"

#include "rig/cli.h"

#include "tone/sequence.h"

#include <cmath>

namespace rig {

namespace {

// Levels beyond these are mistakes; what would clip is refused by the generator, naming it.
constexpr double MinImpairmentDbm0 = -100;
constexpr double MaxImpairmentDbm0 = 10;
constexpr double MinSteadyHz = tone::MinSteadyHz;
constexpr double MaxSteadyHz = 20000;
// The largest value of 32 unsigned bits, so the cast to quint32 in parseImpairments loses nothing.
constexpr qint64 MaxSeed = 4294967295;

const QCommandLineOption SnrOption(QStringLiteral("snr-db"),
                                   QStringLiteral("Gaussian noise in the telephone band (300-3400 Hz), the weaker "
                                                  "tone S dB above it."),
                                   QStringLiteral("S"));
const QCommandLineOption NoiseOption(QStringLiteral("noise-dbm0"),
                                     QStringLiteral("The same noise at a power of N dBm0 instead."), QStringLiteral("N"));
const QCommandLineOption DialOption(QStringLiteral("dial-tone"),
                                    QStringLiteral("A continuous dial tone, each component at DBM0 (350+440:-7, "
                                                   "425:-10)."),
                                    QStringLiteral("HZ[+HZ]:DBM0"));
const QCommandLineOption ThirdOption(QStringLiteral("third-tone"),
                                     QStringLiteral("A steady tone of any frequency under the tones."),
                                     QStringLiteral("HZ:DBM0"));
const QCommandLineOption MixOption(QStringLiteral("mix"),
                                   QStringLiteral("A WAV recording (16-bit PCM, mu-law or A-law, any rate) under the "
                                                  "tones, its sounding parts at DBM0."),
                                   QStringLiteral("FILE:DBM0"));
const QCommandLineOption SeedOption(QStringLiteral("seed"), QStringLiteral("The noise's seed (default 1)."),
                                    QStringLiteral("N"));

std::optional<double> levelOf(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < MinImpairmentDbm0 || value > MaxImpairmentDbm0)
        return std::nullopt;
    return value;
}

} // namespace

QList<QCommandLineOption> impairmentOptions()
{
    return {SnrOption, NoiseOption, DialOption, ThirdOption, MixOption, SeedOption};
}

// "350+440:-7" gives two components, 350 and 440 Hz, each at -7 dBm0: the level is that of every
// component, not of their sum. The split keeps empty parts, so "350+:-7" fails on the empty one,
// and a successful result holds at least one tone.
std::optional<QVector<receiver::SteadyComponent>> parseSteadyTones(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const std::optional<double> level = levelOf(text.mid(colon + 1));
    if (!level)
        return std::nullopt;
    QVector<receiver::SteadyComponent> tones;
    for (const QString &part : text.left(colon).split(QLatin1Char('+'))) {
        bool ok = false;
        const double hz = part.toDouble(&ok);
        if (!ok || !std::isfinite(hz) || hz < MinSteadyHz || hz > MaxSteadyHz)
            return std::nullopt;
        tones.append({hz, *level});
    }
    return tones;
}

std::optional<receiver::Impairments> parseImpairments(const QCommandLineParser &parser, QString *error)
{
    receiver::Impairments im;
    // Both options set the level of the same noise, one relative to the tones and one absolute, so
    // only one can hold.
    if (parser.isSet(SnrOption) && parser.isSet(NoiseOption)) {
        *error = QStringLiteral("--snr-db and --noise-dbm0 exclude each other");
        return std::nullopt;
    }
    if (parser.isSet(SnrOption)) {
        im.snrDb = optionNumber(parser, SnrOption, tone::MinSnrDb, tone::MaxSnrDb, error);
        if (!im.snrDb)
            return std::nullopt;
    }
    if (parser.isSet(NoiseOption)) {
        im.noiseDbm0 = optionNumber(parser, NoiseOption, MinImpairmentDbm0, MaxImpairmentDbm0, error);
        if (!im.noiseDbm0)
            return std::nullopt;
    }
    if (parser.isSet(SeedOption)) {
        const std::optional<qint64> seed = optionWhole(parser, SeedOption, 0, MaxSeed, error);
        if (!seed)
            return std::nullopt;
        // Without --seed the default in Impairments stays.
        im.seed = quint32(*seed);
    }
    // Shared by the two tone options; most limits how many components each may have and picks the
    // form shown in the message. A bad notation and too many tones give the same message.
    const auto steady = [&](const QCommandLineOption &option, int most) -> std::optional<QVector<receiver::SteadyComponent>> {
        const std::optional<QVector<receiver::SteadyComponent>> tones = parseSteadyTones(parser.value(option));
        if (!tones || tones->size() > most) {
            *error = QStringLiteral("Bad value \"%1\" for --%2: give %3:DBM0 with %4 to %5 Hz and %6 to %7 dBm0")
                         .arg(parser.value(option), option.names().constLast(),
                              most > 1 ? QStringLiteral("HZ[+HZ]") : QStringLiteral("HZ"))
                         .arg(MinSteadyHz).arg(MaxSteadyHz).arg(MinImpairmentDbm0).arg(MaxImpairmentDbm0);
            return std::nullopt;
        }
        return tones;
    };
    if (parser.isSet(DialOption)) {
        const auto tones = steady(DialOption, 2);
        if (!tones)
            return std::nullopt;
        im.dialTone = *tones;
    }
    if (parser.isSet(ThirdOption)) {
        const auto tones = steady(ThirdOption, 1);
        if (!tones)
            return std::nullopt;
        // first() needs a non-empty list, which parseSteadyTones ensures by failing on an empty
        // part.
        im.thirdTone = tones->first();
    }
    if (parser.isSet(MixOption)) {
        const QString text = parser.value(MixOption);
        // The last colon separates the level, so the file name may hold colons itself:
        // "a:b.wav:-20" gives a:b.wav at -20 dBm0. A colon in first place means no file name and
        // is refused. The file is not opened here.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        const std::optional<double> level = colon > 0 ? levelOf(text.mid(colon + 1)) : std::nullopt;
        if (!level) {
            *error = QStringLiteral("Bad value \"%1\" for --mix: give FILE:DBM0 with %2 to %3 dBm0")
                         .arg(text).arg(MinImpairmentDbm0).arg(MaxImpairmentDbm0);
            return std::nullopt;
        }
        im.mixName = text.left(colon);
        im.mixDbm0 = *level;
    }
    return im;
}

} // namespace rig
