/*
 * Declares the command-line options for hearing audio with a DTMF receiver and turns a parsed
 * command line into a ListenOptions. The same name constants serve the option list and the
 * parsing, so the parser passed in must have been given that list and have parsed its arguments
 * first. Parsing settles the input, then the receiver, then the numeric limits, delays and faults,
 * and stops at the first bad value with a message in the error string. Values that are not given
 * keep what the caller's ListenOptions already held. Ranges are tested value by value on the way,
 * and two outside checks, for pin times and for reference limits, look at the combined result.
 */
#include "sim/listencli.h"

#include "common/units.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace sim {

namespace {

// Names are kept without the leading dashes, as QCommandLineParser wants them; the messages add
// "--" themselves.
const QString Listen = QStringLiteral("listen");
const QString Source = QStringLiteral("source");
const QString Wav = QStringLiteral("wav");
const QString StdinRate = QStringLiteral("stdin-rate");
const QString ReceiverName = QStringLiteral("receiver");
const QString AcceptMs = QStringLiteral("accept-ms");
const QString RejectMs = QStringLiteral("reject-ms");
const QString BridgeMs = QStringLiteral("bridge-ms");
const QString TolerancePct = QStringLiteral("tolerance-pct");
const QString TwistDb = QStringLiteral("twist-db");
const QString LowTolerancePct = QStringLiteral("low-tolerance-pct");
const QString HighTolerancePct = QStringLiteral("high-tolerance-pct");
const QString MinLevelDbfs = QStringLiteral("min-level-dbfs");
const QString MinHighMs = QStringLiteral("min-high-ms");
const QString DetectDelayMs = QStringLiteral("detect-delay-ms");
const QString ReleaseDelayMs = QStringLiteral("release-delay-ms");
const QString CodeLateMs = QStringLiteral("code-late-ms");
const QString DoublePulseGapMs = QStringLiteral("double-pulse-gap-ms");
const QString MinSnrDb = QStringLiteral("min-snr-db");
const QString MaxDialToneDb = QStringLiteral("max-dial-tone-db");
const QString DropEvery = QStringLiteral("drop-every");
const QString DropFirst = QStringLiteral("drop-first");
// Options refused unless the reference receiver is chosen. The list copies the strings above, and
// statics in one source file are initialised in order, so it has to stay below them. A new option
// meant only for that receiver belongs here as well as in the option list, or it would be accepted
// with spandsp and go unnoticed.
const QStringList ReferenceOnly = {AcceptMs, RejectMs, BridgeMs, TolerancePct, LowTolerancePct, HighTolerancePct,
                                   TwistDb, MinLevelDbfs, MinSnrDb, MaxDialToneDb, DetectDelayMs, ReleaseDelayMs};
// A fault for tests of error rates; beyond this it is hardly a fault.
constexpr int MaxDropEvery = 1000000;
// Limits on noise and dial tone beyond this are no limits at all.
constexpr double MaxImpairmentLimitDb = 100;

// Longer than any tone the generator plays (60 s): no receiver's time limit lies beyond.
constexpr double MaxTimeLimitMs = 60000;
// Below what 16-bit samples carry (their quantisation noise lies near -101 dBFS).
constexpr double LowestLevelDbfs = -100;
// Louder or quieter by more than the generator's twist (40 dB) is no limit worth setting.
constexpr double MaxTwistLimitDb = 40;
// The highest rate a sound card commonly gives.
constexpr int MaxInputRate = 384000;

// A finite number within [minimum, maximum]; NaN and infinities are refused with the rest.
bool number(const QCommandLineParser &parser, const QString &name, double minimum, double maximum, double *value,
            QString *error)
{
    // An option that was not given counts as success and leaves *value alone, so the caller's
    // default stands. The default text declared for the help is not read here.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const double v = parser.value(name).toDouble(&ok);
    // The range test is written as a negated "inside" because comparisons with NaN are false: "v <
    // minimum || v > maximum" would let NaN through.
    if (!ok || !(v >= minimum && v <= maximum)) {
        *error = QStringLiteral("--%1 wants a number from %2 to %3, not '%4'")
                     .arg(name).arg(minimum).arg(maximum).arg(parser.value(name));
        // *value is written only after the checks pass, so a refused number leaves the old one in
        // place.
        return false;
    }
    *value = v;
    return true;
}

// A whole number within [minimum, maximum].
bool wholeNumber(const QCommandLineParser &parser, const QString &name, int minimum, int maximum, int *value,
                 QString *error)
{
    // Unlike number(), this does not ask whether the option was given: an unset option without a
    // default reads as an empty string and is refused, so callers test isSet() first. toInt() also
    // refuses "12.5" and values too large for an int.
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < minimum || v > maximum) {
        *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
                     .arg(name).arg(minimum).arg(maximum).arg(parser.value(name));
        return false;
    }
    *value = v;
    return true;
}

} // namespace

// Builds the options to register with the parser before it parses. Entries with a value name take
// a value; --listen has none and is a plain switch.
QList<QCommandLineOption> listenCommandLineOptions()
{
    // Default-constructed structs supply most of the defaults shown in the help, so those texts
    // follow the structs when they change.
    const ReferenceLimits limits;
    const ListenOptions defaults;
    return {
        {Listen, QStringLiteral("Hear audio and decode it with a DTMF receiver instead of playing bursts; "
                                "by default it hears the monitor of the default output.")},
        {Source, QStringLiteral("With --listen: the audio input to hear, by id or description."), QStringLiteral("name")},
        {Wav, QStringLiteral("With --listen: hear a WAV file (16-bit PCM, mu-law or A-law; its first channel), in real time."),
         QStringLiteral("file")},
        {StdinRate, QStringLiteral("With --listen: hear raw s16le mono samples from standard input at <rate>."),
         QStringLiteral("rate")},
        {ReceiverName, QStringLiteral("With --listen: spandsp (a Q.24 receiver) or reference (limits set below)."),
         QStringLiteral("name"), QStringLiteral("spandsp")},
        {AcceptMs, QStringLiteral("Reference: tones this long or longer are reported (at least 20)."),
         QStringLiteral("ms"), QString::number(limits.acceptMs)},
        {RejectMs, QStringLiteral("Reference: tones this long or shorter are not (at least 4 ms under --accept-ms)."),
         QStringLiteral("ms"), QString::number(limits.rejectMs)},
        {BridgeMs, QStringLiteral("Reference: breaks this long or shorter inside a tone are bridged; "
                                  "breaks 4 ms longer end it."),
         QStringLiteral("ms"), QString::number(limits.bridgeMs)},
        {TolerancePct, QStringLiteral("Reference: each tone's accepted offset from its frequency, either way (0 to 5)."),
         QStringLiteral("percent"), QString::number(limits.tolerancePct)},
        {LowTolerancePct, QStringLiteral("Reference: the low group's tones accepted up to A % above and B % below "
                                         "their frequency (in place of --tolerance-pct)."),
         QStringLiteral("+A,-B")},
        {HighTolerancePct, QStringLiteral("Reference: the same for the high group."), QStringLiteral("+A,-B")},
        {TwistDb, QStringLiteral("Reference: the high group may be up to H dB louder and L dB quieter than the low."),
         QStringLiteral("+H,-L"),
         QStringLiteral("+%1,-%2").arg(limits.forwardTwistDb).arg(limits.reverseTwistDb)},
        {MinLevelDbfs, QStringLiteral("Reference: each tone's lowest accepted level (0 dBFS: a full-scale sine)."),
         QStringLiteral("dB"), QString::number(limits.minLevelDbfs)},
        {MinSnrDb, QStringLiteral("Reference: the weaker tone at least this far above the rest (noise, other "
                                  "tones, speech; at least 6)."),
         QStringLiteral("dB"), QString::number(limits.minSnrDb)},
        {MaxDialToneDb, QStringLiteral("Reference: a dial tone (350, 425, 440 Hz) at most this far above the weaker tone."),
         QStringLiteral("dB"), QString::number(limits.maxDialToneDb)},
        {MinHighMs, QStringLiteral("With --listen: pin 7 stays high at least this long after a report."),
         QStringLiteral("ms"), QString::number(defaults.minHighMs)},
        {DetectDelayMs, QStringLiteral("Reference: pin 7 rises this long after the deciding sample was heard "
                                       "(a chip's guard time)."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {ReleaseDelayMs, QStringLiteral("Reference: pin 7 falls this long after the tone's end was decided."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {CodeLateMs, QStringLiteral("With --listen: a faulty chip whose code pins change this long after pin 7 rose."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {DoublePulseGapMs, QStringLiteral("With --listen: a faulty chip that drops pin 7 for this long, 8 ms into "
                                          "every high, and raises it again."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {DropEvery, QStringLiteral("With --listen: a faulty receiver that loses every Nth digit it reports."),
         QStringLiteral("N")},
        {DropFirst, QStringLiteral("With --listen: a faulty receiver that loses the first N digits it reports."),
         QStringLiteral("N")},
    };
}

// Reads a pair such as "+8,-4" into two magnitudes, here 8 and 4; the second is stored without its
// minus. The signs may be left out, so "8,4" gives the same. Each number must lie from 0 to
// MaxTwistLimitDb. Returns false without touching the outputs on failure. The tolerance windows
// are read with it too.
bool parseTwist(const QString &text, double *forwardDb, double *reverseDb)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    QString high = parts[0].trimmed();
    QString low = parts[1].trimmed();
    // Only one sign is stripped from each part, so a second minus is still there for the check
    // below.
    if (high.startsWith(QLatin1Char('+')))
        high.remove(0, 1);
    if (low.startsWith(QLatin1Char('-')))
        low.remove(0, 1);
    bool okHigh = false;
    bool okLow = false;
    const double h = high.toDouble(&okHigh);
    const double l = low.toDouble(&okLow);
    const auto inRange = [](double db) { return db >= 0.0 && db <= MaxTwistLimitDb; };  // false for NaN
    // The tests for a leftover minus catch what the range test cannot: "+-0" parses to -0.0, which
    // compares equal to 0 and would pass. They also go with the range test in refusing a swapped
    // pair such as "-4,+8".
    if (!okHigh || !okLow || !inRange(h) || !inRange(l) || high.startsWith(QLatin1Char('-'))
        || low.startsWith(QLatin1Char('-')))
        return false;
    *forwardDb = h;
    *reverseDb = l;
    return true;
}

// Returns whether --listen was given, not whether parsing succeeded: true comes back with a
// message in *error as well. Callers have to look at *error in both cases, since a false return
// can carry one too. After an error *options may be partly filled and should not be used.
bool listenFromCommandLine(const QCommandLineParser &parser, ListenOptions *options, QString *error)
{
    *error = QString();
    if (!parser.isSet(Listen)) {
        // Without --listen a dependent option is an error rather than being ignored. isSet() is
        // true only for options actually typed, so the default "spandsp" does not trigger this. A
        // new option that needs --listen must be added to this list or to ReferenceOnly.
        for (const QString &name : QStringList{Source, Wav, StdinRate, ReceiverName, MinHighMs, DropEvery, DropFirst, CodeLateMs,
                                               DoublePulseGapMs} + ReferenceOnly) {
            if (parser.isSet(name)) {
                *error = QStringLiteral("--%1 needs --listen").arg(name);
                break;
            }
        }
        return false;
    }
    // With none of the three given, options->input keeps the caller's value.
    const int inputs = int(parser.isSet(Source)) + int(parser.isSet(Wav)) + int(parser.isSet(StdinRate));
    if (inputs > 1) {
        *error = QStringLiteral("choose one of --source, --wav and --stdin-rate");
        return true;
    }
    if (parser.isSet(Source)) {
        options->input = {AudioInput::Kind::Device, parser.value(Source), 0};
    } else if (parser.isSet(Wav)) {
        options->input = {AudioInput::Kind::Wav, parser.value(Wav), 0};
    } else if (parser.isSet(StdinRate)) {
        // Raw samples carry no header, so this is the one input whose rate comes from the command
        // line; the other two pass 0.
        int rate = 0;
        if (!wholeNumber(parser, StdinRate, 1, MaxInputRate, &rate, error))
            return true;
        options->input = {AudioInput::Kind::Stdin, QString(), rate};
    }
    // The declared default makes this value "spandsp" when --receiver is absent, so no isSet()
    // test is needed.
    if (!receiverFromName(parser.value(ReceiverName), &options->receiver)) {
        *error = QStringLiteral("--receiver wants spandsp or reference, not '%1'").arg(parser.value(ReceiverName));
        return true;
    }
    // The minimum high time, the drop options and the two faulty-chip timings are not in the list,
    // so they work with either receiver.
    if (options->receiver != Receiver::Reference) {
        for (const QString &name : ReferenceOnly) {
            if (parser.isSet(name)) {
                *error = QStringLiteral("--%1 needs --receiver reference").arg(name);
                return true;
            }
        }
    }
    // A reference, so accepted numbers go straight into options->limits. The || chain stops at the
    // first failure, which keeps that option's message from being overwritten.
    ReferenceLimits &l = options->limits;
    if (!number(parser, AcceptMs, ReferenceDetector::MinAcceptMs, MaxTimeLimitMs, &l.acceptMs, error)
        || !number(parser, RejectMs, 0, MaxTimeLimitMs, &l.rejectMs, error)
        || !number(parser, BridgeMs, 0, MaxTimeLimitMs, &l.bridgeMs, error)
        || !number(parser, TolerancePct, 0, ReferenceDetector::MaxTolerancePct, &l.tolerancePct, error)
        || !number(parser, MinLevelDbfs, LowestLevelDbfs, 0, &l.minLevelDbfs, error)
        || !number(parser, MinSnrDb, ReferenceDetector::MinSnrDb, MaxImpairmentLimitDb, &l.minSnrDb, error)
        || !number(parser, MaxDialToneDb, 0, MaxImpairmentLimitDb, &l.maxDialToneDb, error)
        || !number(parser, DetectDelayMs, 0, MaxPinDelayMs, &options->detectDelayMs, error)
        || !number(parser, ReleaseDelayMs, 0, MaxPinDelayMs, &options->releaseDelayMs, error))
        return true;
    // Held in locals because the options are in milliseconds and the fields in nanoseconds; 0, the
    // value when not given, stays 0.
    double codeLateMs = 0;
    double gapMs = 0;
    if (!number(parser, CodeLateMs, 0, MaxPinDelayMs, &codeLateMs, error)
        || !number(parser, DoublePulseGapMs, 0, MaxPinDelayMs, &gapMs, error))
        return true;
    // Multiplying before the cast keeps fractions of a millisecond: 0.5 ms becomes 500000 ns.
    options->faults.codeLateNs = qint64(codeLateMs * NsPerMs);
    options->faults.doublePulseGapNs = qint64(gapMs * NsPerMs);
    *error = checkPinTimes(*options);
    // The check takes the whole struct, so the delays and fault times have to be stored before it
    // is called. An empty string means it found nothing wrong.
    if (!error->isEmpty())
        return true;
    // The smallest N is 2, since losing every 1st digit would leave none.
    if (parser.isSet(DropEvery) && !wholeNumber(parser, DropEvery, 2, MaxDropEvery, &options->dropEvery, error))
        return true;
    if (parser.isSet(DropFirst) && !wholeNumber(parser, DropFirst, 1, MaxDropEvery, &options->dropFirst, error))
        return true;
    // Both twist limits change together or not at all, because parseTwist() writes them only once
    // both numbers are good.
    if (parser.isSet(TwistDb) && !parseTwist(parser.value(TwistDb), &l.forwardTwistDb, &l.reverseTwistDb)) {
        *error = QStringLiteral("--twist-db wants +H,-L (e.g. +8,-4; each from 0 to %1), not '%2'")
                     .arg(MaxTwistLimitDb).arg(parser.value(TwistDb));
        return true;
    }
    // Each name is paired with the address of the window it fills, so one loop body serves both
    // groups.
    for (const auto &[name, window] : {std::pair{LowTolerancePct, &l.lowTolerance},
                                       std::pair{HighTolerancePct, &l.highTolerance}}) {
        // A window that was not given is left as it was, so one group can have its own window
        // while the other does not.
        if (!parser.isSet(name))
            continue;
        double above = 0.0;
        double below = 0.0;
        // "+2,-1.5" gives above = 2 and below = 1.5, both as positive percentages.
        if (!parseTwist(parser.value(name), &above, &below) || !std::isfinite(above) || !std::isfinite(below)) {
            *error = QStringLiteral("--%1 wants +A,-B (e.g. +2,-1.5), not '%2'").arg(name, parser.value(name));
            return true;
        }
        *window = ReferenceLimits::Window{above, below};
    }
    if (parser.isSet(MinHighMs) && !wholeNumber(parser, MinHighMs, 0, int(MaxTimeLimitMs), &options->minHighMs, error))
        return true;
    // number() judged each limit alone, so --accept-ms 40 with --reject-ms 50 gets this far; how
    // the limits fit together is left to this call. It comes last so that the twist and the
    // windows are already in place.
    if (options->receiver == Receiver::Reference)
        *error = checkReferenceLimits(l);
    // Reached with *error still empty on success, or holding the message of the check just above.
    return true;
}

} // namespace sim
