/*
 * Builds a DTMF sequence from the command line, renders it completely into memory, and then either
 * writes it to a WAV file or plays it. Numeric options run through one table that ties each to its
 * range and its variable; rules that involve several options are checked afterwards. Impairments
 * are added to the sequence before rendering, so the file and the sound output get the same
 * samples. The sample rate must be settled before a recording is loaded, because the loading
 * depends on it.
 */
#include "rig/cli.h"
#include "rig/impairmentoptions.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"

#include "receiver/plans.h"
#include "receiver/receiverio.h"

#include "tone/player.h"
#include "tone/sequence.h"
#include "tone/wavfile.h"

#include <cmath>

namespace {

// Bounds the memory, as the whole sequence is rendered at once: at 48000 Hz, a symbol of 40 ms
// tone and 40 ms pause takes 3840 samples, or 7680 bytes.
constexpr int MaxRepeat = 10000;

// Ties an option to the variable it fills. The target is written only when the option is given, so
// the variable's initial value is the default; it points into runPlay()'s locals, which must
// outlive the table.
struct NumberOption
{
    QCommandLineOption option;
    double *target;
    double minimum;
    double maximum;
};

} // namespace

int runPlay(const QStringList &arguments)
{
    rig::SubcommandParser command(QStringLiteral("play"),
        QStringLiteral("Plays DTMF SYMBOLS (0-9 * # A-D) through an audio output, or writes them to a\n"
                       "WAV file, sample-exact: each tone and pause lasts round(ms * rate / 1000)\n"
                       "samples. Levels are per sine in dBFS (0 dBFS: a sine of full-scale peak);\n"
                       "twist is the high group's level minus the low group's. The whole sequence\n"
                       "goes out as one stream; the start latency and any underrun are reported.\n"
                       "Impairments (noise, dial tone, third tone, a recording) play under the whole\n"
                       "sequence, at levels in dBm0 against --reference-dbfs.\n"
                       "Exit 2 on a bad option or an audio error."));
    command.addArgument(QStringLiteral("SYMBOLS"), QStringLiteral("The symbols to play, in order."));
    // Qt is given no default value here. The defaults named in the descriptions must therefore be
    // kept equal to the initial values of the variables.
    auto option = [](const char *name, const char *description, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                                  QString::fromLatin1(value));
    };
    tone::Sequence seq;
    double toneMs = 40;
    double pauseMs = 40;
    double offsetPct = 0;
    // The rate and the repeat count are doubles only because the table's targets are; they are
    // checked for whole numbers and converted further down.
    double rate = seq.rate;
    double repeat = 1;
    double referenceDbfs = -10;
    // A new numeric option needs just a row here: the loops below register it, check its range and
    // store its value. The ranges include both ends.
    const std::vector<NumberOption> numbers = {
        {option("tone-ms", "Tone time of each symbol, ms (default 40).", "MS"), &toneMs, 0, tone::MaxToneMs},
        {option("pause-ms", "Pause after each tone, ms (default 40).", "MS"), &pauseMs, 0, tone::MaxPauseMs},
        {option("level-dbfs", "Level of the low-group sine, dBFS (default -10).", "DB"),
         &seq.levelDbfs, tone::MinLevelDbfs, 0},
        {option("twist-db", "High group minus low group, dB (default 0).", "DB"),
         &seq.twistDb, -tone::MaxTwistDb, tone::MaxTwistDb},
        {option("offset-pct", "Frequency offset of both groups, percent (default 0).", "PCT"),
         &offsetPct, -tone::MaxOffsetPct, tone::MaxOffsetPct},
        {option("low-offset-pct", "Frequency offset of the low group, percent.", "PCT"),
         &seq.lowOffsetPct, -tone::MaxOffsetPct, tone::MaxOffsetPct},
        {option("high-offset-pct", "Frequency offset of the high group, percent.", "PCT"),
         &seq.highOffsetPct, -tone::MaxOffsetPct, tone::MaxOffsetPct},
        {option("interrupt-ms", "A silent gap of this length inside every tone, ms (default 0: none).", "MS"),
         &seq.interruptMs, 0, tone::MaxToneMs},
        {option("interrupt-at-ms", "Where the gap starts, ms after the tone's start.", "MS"),
         &seq.interruptAtMs, 0, tone::MaxToneMs},
        {option("rate", "Sample rate: 8000, 16000, 44100 or 48000 (default 48000).", "HZ"),
         &rate, double(tone::SupportedRates.front()), double(tone::SupportedRates.back())},
        {option("ramp-ms", "Raised-cosine rise and fall inside each tone, ms (default 1).", "MS"),
         &seq.rampMs, 0, tone::MaxRampMs},
        {option("repeat", "Play SYMBOLS this many times in a row (default 1).", "N"), &repeat, 1, MaxRepeat},
        {option("reference-dbfs", "dBFS of one component at 0 dBm0, for the impairments' levels (default -10).", "R"),
         &referenceDbfs, receiver::limits::MinReferenceDbfs, receiver::limits::MaxReferenceDbfs},
    };
    for (const NumberOption &number : numbers)
        command.addOption(number.option);
    const QCommandLineOption deviceOption(QStringLiteral("device"),
        QStringLiteral("The audio output, by name or description (see 'devices'; default: the default output)."),
        QStringLiteral("NAME"));
    const QCommandLineOption wavOption(QStringLiteral("wav"), QStringLiteral("Write a WAV file instead of playing."),
                                       QStringLiteral("FILE"));
    command.addOption(deviceOption);
    command.addOption(wavOption);
    // These are added to the same parser because parseImpairments() later reads their values back
    // from it.
    for (const QCommandLineOption &impairment : rig::impairmentOptions())
        command.addOption(impairment);
    if (const std::optional<int> exitCode = command.parse(arguments))
        return *exitCode;

    // Options not given are skipped to keep their defaults. The first bad value ends the run
    // before any sound is made or file written.
    for (const NumberOption &number : numbers) {
        if (!command.isSet(number.option))
            continue;
        QString error;
        const std::optional<double> value =
            rig::optionNumber(command.parser(), number.option, number.minimum, number.maximum, &error);
        if (!value)
            return command.usageError(error);
        *number.target = *value;
    }
    // Looks options up by name, since those in the table have no variable of their own to pass to
    // command.isSet().
    const auto isSet = [&](const char *name) { return command.parser().isSet(QString::fromLatin1(name)); };
    // The common offset sets both groups, so it would silently overwrite a value given for one of
    // them. Alone, --offset-pct 1.5 gives 1.5 to the low and the high group.
    if (isSet("offset-pct") && (isSet("low-offset-pct") || isSet("high-offset-pct")))
        return command.usageError(QStringLiteral("--offset-pct cannot be combined with --low-offset-pct or --high-offset-pct"));
    if (isSet("offset-pct"))
        seq.lowOffsetPct = seq.highOffsetPct = offsetPct;
    // A length of 0 means no gap, so --interrupt-ms 0 passes without a position.
    if (seq.interruptMs > 0 && !isSet("interrupt-at-ms"))
        return command.usageError(QStringLiteral("--interrupt-ms wants --interrupt-at-ms too"));
    if (repeat != std::floor(repeat) || repeat < 1 || repeat > MaxRepeat)
        return command.usageError(QStringLiteral("--repeat wants a whole number from 1 to %1").arg(MaxRepeat));
    // A value such as 44100.5 lies within the table's range, but the conversion to int below would
    // drop its fraction.
    if (rate != std::floor(rate))
        return command.usageError(QStringLiteral("--rate wants a whole number of hertz"));
    seq.rate = int(rate);
    if (command.isSet(deviceOption) && command.isSet(wavOption))
        return command.usageError(QStringLiteral("--device and --wav exclude each other"));
    QString problem;
    std::optional<receiver::Impairments> impairments = rig::parseImpairments(command.parser(), &problem);
    if (!impairments)
        return command.usageError(problem);
    receiver::PlanError why;
    // The recording is loaded for the rate just settled, so this must stay below the assignment to
    // seq.rate.
    if (!receiver::loadMix(*impairments, seq.rate, &why))
        return command.usageError(receiver::planErrorText(why, rig::optionName));
    // The reference is the dBFS level that stands for 0 dBm0: with the default of -10, a component
    // at -7 dBm0 comes to -17 dBFS.
    receiver::applyImpairments(seq, *impairments, referenceDbfs);

    // The repeats are joined before rendering, so "12" played twice is the single sequence "1212"
    // with the usual pause between the rounds.
    const QString symbols = command.positionalArguments().first().repeated(qsizetype(repeat));
    for (const QChar symbol : symbols)
        seq.symbols.push_back({symbol, toneMs, pauseMs});
    // Failure is told by the text in problem and not by an empty result. The text is still empty
    // at this point because the earlier step that could fill it returns on failure.
    const std::vector<qint16> pcm = tone::render(seq, &problem);
    if (!problem.isEmpty())
        return command.usageError(problem);
    // Taken from the samples really rendered, not from the requested times: 19200 samples at 48000
    // Hz are 400 ms.
    const double lengthMs = double(pcm.size()) * 1000.0 / seq.rate;

    // This branch never opens an audio output, so it can leave by a normal return.
    if (command.isSet(wavOption)) {
        const QString path = command.value(wavOption);
        if (!tone::writeWav(path, pcm, seq.rate, &problem))
            return command.fail(rig::ExitUsage, problem);
        rig::printLine(QStringLiteral("wrote %1: %2 symbols, %3 samples at %4 Hz, %5 ms")
                           .arg(path).arg(symbols.size()).arg(pcm.size()).arg(seq.rate).arg(lengthMs, 0, 'f', 3));
        return rig::ExitDone;
    }

    // Without --device the name is empty, which stands for the default output.
    const tone::PlayReport report = tone::play(pcm, seq.rate, command.value(deviceOption));
    // Once play() has been called, both the error and the success path leave through exitProcess()
    // for the reason given in rig/map.cpp; a plain return here would run the static destructors.
    if (!report.ok())
        tone::exitProcess(command.fail(rig::ExitUsage, report.error));
    rig::printLine(QStringLiteral("played %1 symbols, %2 ms, on \"%3\": start latency %4 ms, %5 underruns")
                       .arg(symbols.size()).arg(lengthMs, 0, 'f', 3).arg(report.device)
                       .arg(report.startLatencyMs, 0, 'f', 1).arg(report.underruns));
    tone::exitProcess(rig::ExitDone);
}
