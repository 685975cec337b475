#include "rig/receiveroptions.h"

#include "rig/impairmentoptions.h"
#include "receiver/impairmentfigures.h"
#include "receiver/receiverio.h"
#include "tone/recording.h"
#include "tone/sequence.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <random>
#include <tuple>

namespace rig {

namespace {

// Above this, two components at 0 dBm0 would reach full scale; below, the quietest vectors
// would sit under a sound card's noise.
constexpr double MinReferenceDbfs = -40;
constexpr double MaxReferenceDbfs = -7;
// A sound card's own output latency: USB cards and Bluetooth stay well under this.
constexpr double MaxOutputLatencyMs = 1000;
// Long enough for the slowest guard times, short enough to stay a tone.
constexpr double MinTimingToneMs = 5;
constexpr double MaxTimingToneMs = 2000;
constexpr double MinTimingPauseMs = 5;
constexpr double MaxTimingPauseMs = 2000;
constexpr int MaxRepeat = 1000;
// Quieter than this, a tone sits under a sound card's noise; louder than 0 dBm0, two components
// near full scale.
constexpr double MinTimingLevelDbm0 = -60;
constexpr double MaxTimingLevelDbm0 = 0;
// A dial tone this far above the tones at the lowest level is at full scale.
constexpr double MaxDialToneDb = 30;
constexpr double MaxThirdToneHz = 20000;
// An error-rate run quieter than this says nothing about the receiver a level sweep would not.
constexpr double MinDigitsLevelDbm0 = -75;

const QCommandLineOption PortOption(QStringLiteral("port"), QStringLiteral("The board's serial port."),
                                    QStringLiteral("P"));
const QCommandLineOption SerialOption(QStringLiteral("serial"),
                                      QStringLiteral("The receiver's serial number, for the results; with several "
                                                     "--port, one each, in the same order."),
                                      QStringLiteral("TEXT"));
const QCommandLineOption SkipMissingOption(QStringLiteral("skip-missing"),
                                           QStringLiteral("With several --port: leave out a board that does not "
                                                          "answer instead of ending the run."));
const QCommandLineOption DeviceOption(QStringLiteral("device"),
                                      QStringLiteral("Audio output (the default output when not given)."),
                                      QStringLiteral("D"));
const QCommandLineOption ReferenceOption(QStringLiteral("reference-dbfs"),
                                         QStringLiteral("dBFS of one component that reaches the receiver as "
                                                        "0 dBm0 (default -10)."),
                                         QStringLiteral("R"));
const QCommandLineOption ReportOption(QStringLiteral("report"),
                                      QStringLiteral("Write a self-contained index.html into DIR."),
                                      QStringLiteral("DIR"));
const QCommandLineOption JunitOption(QStringLiteral("junit"), QStringLiteral("Write JUnit XML to FILE."),
                                     QStringLiteral("FILE"));
const QCommandLineOption JsonOption(QStringLiteral("json"), QStringLiteral("Write the results as JSON to FILE."),
                                    QStringLiteral("FILE"));
const QCommandLineOption SuiteOption(QStringLiteral("suite"),
                                     QStringLiteral("standard (all sixteen symbols per vector), quick "
                                                    "(1 5 9 D) or impairments (noise, dial tone, third tone, "
                                                    "talk-down)."),
                                     QStringLiteral("NAME"), QStringLiteral("standard"));
const QCommandLineOption TalkDownOption(QStringLiteral("talk-down"),
                                        QStringLiteral("The speech under the talk-down vector (default: a "
                                                       "recording of codec2-examples)."),
                                        QStringLiteral("FILE"));
const QCommandLineOption DialToneDbOption(QStringLiteral("dial-tone-db"),
                                          QStringLiteral("The dial-tone vector's dial tone above the tones "
                                                         "(default 18)."),
                                          QStringLiteral("DB"));
const QCommandLineOption ThirdToneHzOption(QStringLiteral("third-tone-hz"),
                                           QStringLiteral("The third-tone sweep's frequency (default 1000)."),
                                           QStringLiteral("HZ"));
const QCommandLineOption DigitsOption(QStringLiteral("digits"),
                                      QStringLiteral("How many random digits to play (default 1000)."),
                                      QStringLiteral("N"));
const QCommandLineOption MaxErrorRateOption(QStringLiteral("max-error-rate"),
                                           QStringLiteral("The highest digit error rate that passes, in percent "
                                                          "from 1e-6 to 100 (0.01 is 1 in 10 000): the run passes "
                                                          "when its 95 % "
                                                          "interval lies at or under it (default: the --profile's "
                                                          "errorRateMaxPct, else not judged)."),
                                           QStringLiteral("PCT"));
const QCommandLineOption ToneMsOption(QStringLiteral("tone-ms"), QStringLiteral("Tone time (default 50)."),
                                      QStringLiteral("MS"));
const QCommandLineOption PauseMsOption(QStringLiteral("pause-ms"), QStringLiteral("Pause time (default 50)."),
                                       QStringLiteral("MS"));
// The timing run's defaults come from the profile.
const QCommandLineOption TimingToneMsOption(QStringLiteral("tone-ms"),
                                            QStringLiteral("Tone time (default: the --profile's operate tone, else 50)."),
                                            QStringLiteral("MS"));
const QCommandLineOption TimingPauseMsOption(QStringLiteral("pause-ms"),
                                             QStringLiteral("Pause time (default: the --profile's operate pause, else "
                                                            "50)."),
                                             QStringLiteral("MS"));
const QCommandLineOption LevelOption(QStringLiteral("level-dbm0"),
                                     QStringLiteral("Level per component (default -10)."), QStringLiteral("DBM0"));
const QCommandLineOption TalkoffSpeechOption(QStringLiteral("speech"),
                                             QStringLiteral("A speech or music recording (WAV) to play; "
                                                            "may be given several times."),
                                             QStringLiteral("FILE"));
const QCommandLineOption SyntheticOption(QStringLiteral("synthetic"),
                                         QStringLiteral("Add synthetic speech by espeak-ng in several voices."));
const QCommandLineOption OnlyOption(QStringLiteral("only"), QStringLiteral("Run only these vectors."),
                                    QStringLiteral("NAME,..."));
const QCommandLineOption SpeechOption(QStringLiteral("speech"),
                                      QStringLiteral("Also play this speech recording (WAV); no digit may "
                                                     "be seen."),
                                      QStringLiteral("FILE"));
const QCommandLineOption ParamOption(QStringLiteral("param"),
                                     QStringLiteral("duration, pause, break, offset-low, offset-high, twist, "
                                                    "level, snr, dial-tone (above the tones) or third-tone "
                                                    "(against the tones)."),
                                     QStringLiteral("NAME"));
const QCommandLineOption FromOption(QStringLiteral("from"), QStringLiteral("First value."), QStringLiteral("A"));
const QCommandLineOption ToOption(QStringLiteral("to"), QStringLiteral("Last value."), QStringLiteral("B"));
const QCommandLineOption StepOption(QStringLiteral("step"), QStringLiteral("Play every S from A to B."),
                                    QStringLiteral("S"));
const QCommandLineOption BisectOption(QStringLiteral("bisect"),
                                      QStringLiteral("Halve [A, B] around the boundary instead."));
const QCommandLineOption ResolutionOption(QStringLiteral("resolution"),
                                          QStringLiteral("How close a bisection goes (default per "
                                                         "parameter: 0.5 ms, 0.05 %, 0.25 dB, 0.5 dB)."),
                                          QStringLiteral("X"));
const QCommandLineOption TrialsOption(QStringLiteral("trials"),
                                      QStringLiteral("Plays per value (default 4)."), QStringLiteral("N"));
const QCommandLineOption ProfileOption(QStringLiteral("profile"),
                                       QStringLiteral("The figures to judge by: q24-na (the default), q24-ntt, "
                                                      "es201235, or a JSON file in the shape 'dtmf-rig profiles "
                                                      "--json' prints."),
                                       QStringLiteral("NAME|FILE"), QLatin1String(receiver::DefaultProfileName));
const QCommandLineOption KindOption(QStringLiteral("kind"),
                                    QStringLiteral("frequency (low- against high-group offset, per symbol) or "
                                                   "level-twist (the twist accepted at each level)."),
                                    QStringLiteral("KIND"));
const QCommandLineOption SymbolsOption(QStringLiteral("symbols"),
                                       QStringLiteral("Frequency maps: the symbols to map (default 159D)."),
                                       QStringLiteral("SYMBOLS"));
const QCommandLineOption RaysOption(QStringLiteral("rays"),
                                    QStringLiteral("Frequency maps: directions from the nominal point (default 16)."),
                                    QStringLiteral("N"));
const QCommandLineOption ReachOption(QStringLiteral("reach"),
                                     QStringLiteral("How far each ray looks (default: 1.5 times the profile's "
                                                    "non-operate offset, twice its widest twist)."),
                                     QStringLiteral("X"));
const QCommandLineOption MapResolutionOption(QStringLiteral("resolution"),
                                             QStringLiteral("How close each ray's bisection goes (default 0.05 % "
                                                            "or 0.25 dB)."),
                                             QStringLiteral("X"));
const QCommandLineOption LevelFromOption(QStringLiteral("from"),
                                         QStringLiteral("Level-twist maps: the lowest level, dBm0 (default: the "
                                                        "profile's)."),
                                         QStringLiteral("A"));
const QCommandLineOption LevelToOption(QStringLiteral("to"),
                                       QStringLiteral("Level-twist maps: the highest level (default: the "
                                                      "profile's)."),
                                       QStringLiteral("B"));
const QCommandLineOption LevelStepOption(QStringLiteral("step"),
                                         QStringLiteral("Level-twist maps: between levels (default 5 dB)."),
                                         QStringLiteral("S"));
const QCommandLineOption MapTrialsOption(QStringLiteral("trials"),
                                         QStringLiteral("Plays of each point (default 1)."), QStringLiteral("N"));
const QCommandLineOption JsonFlagOption(QStringLiteral("json"), QStringLiteral("One JSON object a line."));
const QCommandLineOption SamplingOption(QStringLiteral("sampling"),
                                        QStringLiteral("fast (read the pins as fast as the board answers) or "
                                                       "monitor (the monitor's own cycle); default fast."),
                                        QStringLiteral("MODE"), QStringLiteral("fast"));
const QCommandLineOption OutputLatencyOption(QStringLiteral("output-latency-ms"),
                                             QStringLiteral("The sound card's own output latency, measured "
                                                            "elsewhere; tones are timed that much later "
                                                            "(default 0)."),
                                             QStringLiteral("L"));
const QCommandLineOption TimingSymbolsOption(QStringLiteral("symbols"),
                                             QStringLiteral("The symbols to time (default all sixteen)."),
                                             QStringLiteral("S"), QLatin1String(receiver::StandardSymbols));
const QCommandLineOption RepeatOption(QStringLiteral("repeat"), QStringLiteral("Tones of each symbol (default 8)."),
                                      QStringLiteral("N"));
const QCommandLineOption HelpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Show this help."));

void addCommon(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({HelpOption, PortOption, DeviceOption, ReferenceOption, ProfileOption, ReportOption,
                       JunitOption, JsonOption, SamplingOption, OutputLatencyOption});
}

// Subcommands whose one play is heard by several boards.
void addBoards(QCommandLineParser &parser)
{
    parser.addOptions({SerialOption, SkipMissingOption});
}

void addTest(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays the standard's test vectors into the receiver and judges what its pins show.\n"
                       "Exit 0 when every vector passes, 1 when one fails, 2 on a usage, connection or "
                       "audio error."));
    addCommon(parser);
    addBoards(parser);
    parser.addOptions({SuiteOption, OnlyOption, SpeechOption, TalkDownOption, DialToneDbOption});
    parser.addOptions(impairmentOptions());
}

void addSweep(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays one parameter over a range and finds where the receiver's rate crosses 50 %.\n"
                       "Exit 0 when the boundary lies between the standard's limits, 1 when not (or none "
                       "was found), 2 on a usage, connection or audio error."));
    addCommon(parser);
    addBoards(parser);
    parser.addOptions({ParamOption, FromOption, ToOption, StepOption, BisectOption, ResolutionOption,
                       TrialsOption, ThirdToneHzOption});
    parser.addOptions(impairmentOptions());
}

void addErrors(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays N seeded random digits (in plays of up to five minutes) and gives the digit error rate "
                       "(missed, wrong and extra digits against those played) with its 95 % Wilson interval.\n"
                       "Exit 0 when it passed or was not judged, 1 when it failed, 2 on a usage, connection or audio "
                       "error."));
    addCommon(parser);
    addBoards(parser);
    parser.addOptions({DigitsOption, MaxErrorRateOption, ToneMsOption, PauseMsOption, LevelOption});
    parser.addOptions(impairmentOptions());
}

void addTalkoff(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays speech with no tones and counts the digits the receiver sees in it (talk-off), per "
                       "hour and per symbol. Without --speech: recorded speakers of codec2-examples.\n"
                       "Exit 0 when nothing was seen, 1 when something was, 2 on a usage, connection or audio "
                       "error."));
    addCommon(parser);
    addBoards(parser);
    parser.addOptions({TalkoffSpeechOption, SyntheticOption});
}

void addMap(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Maps where the receiver accepts: per symbol the low- against high-group offsets it "
                       "takes, or at each level the twist it takes, by bisection along rays.\n"
                       "Exit 0 when the region lies between the profile's operate and non-operate limits, 1 "
                       "when not, 2 on a usage, connection or audio error."));
    addCommon(parser);
    parser.addOptions({KindOption, SymbolsOption, RaysOption, ReachOption, MapResolutionOption, LevelFromOption,
                       LevelToOption, LevelStepOption, MapTrialsOption});
}

void addProfiles(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Lists the profiles with their figures and sources, or the one named (a built-in name "
                       "or a JSON file)."));
    parser.addOptions({HelpOption, JsonFlagOption});
    parser.addPositionalArgument(QStringLiteral("profile"), QStringLiteral("One profile only."),
                                 QStringLiteral("[NAME|FILE]"));
}

void addTiming(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays tones of each symbol and measures the receiver's detect and release delay, the "
                       "code at pin 7's rise and its glitches.\nExit 0 when every tone was detected once with "
                       "the right code, 1 when not, 2 on a usage, connection or audio error."));
    addCommon(parser);
    addBoards(parser);
    parser.addOptions({TimingSymbolsOption, TimingToneMsOption, TimingPauseMsOption, RepeatOption, LevelOption});
}

std::optional<double> number(const QCommandLineParser &parser, const QCommandLineOption &option,
                             QString *error)
{
    bool ok = false;
    const QString text = parser.value(option);
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        *error = QStringLiteral("Bad value \"%1\" for --%2").arg(text, option.names().constLast());
        return std::nullopt;
    }
    return value;
}

// A number of the option inside [low, high], or an error that names the option and the range.
std::optional<double> numberIn(const QCommandLineParser &parser, const QCommandLineOption &option, double low,
                               double high, QString *error)
{
    const std::optional<double> value = number(parser, option, error);
    if (value && (*value < low || *value > high)) {
        *error = QStringLiteral("--%1 must lie between %2 and %3").arg(option.names().constLast()).arg(low).arg(high);
        return std::nullopt;
    }
    return value;
}

// Parses, handles --help, and reads the options every command shares.
bool parseCommon(QCommandLineParser &parser, const QStringList &arguments, SessionOptions &options, QString *error,
                 bool severalBoards = false)
{
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return false;
    }
    options.help = parser.isSet(HelpOption);
    if (options.help)
        return true;
    if (!parser.isSet(PortOption)) {
        *error = QStringLiteral("--port is required");
        return false;
    }
    options.ports = parser.values(PortOption);
    options.port = options.ports.constFirst();
    if (!severalBoards && options.ports.size() > 1) {
        *error = QStringLiteral("--port is given more than once (this subcommand tests one board)");
        return false;
    }
    if (severalBoards) {
        options.serials = parser.values(SerialOption);
        if (!options.serials.isEmpty() && options.serials.size() != options.ports.size()) {
            *error = QStringLiteral("--serial is given %1 times for %2 --port: give one for each board, in order")
                         .arg(options.serials.size()).arg(options.ports.size());
            return false;
        }
        options.skipMissing = parser.isSet(SkipMissingOption);
    }
    options.device = parser.value(DeviceOption);
    if (parser.isSet(ReferenceOption)) {
        const std::optional<double> reference = number(parser, ReferenceOption, error);
        if (!reference)
            return false;
        if (*reference < MinReferenceDbfs || *reference > MaxReferenceDbfs) {
            *error = QStringLiteral("--reference-dbfs must lie between %1 and %2").arg(MinReferenceDbfs).arg(MaxReferenceDbfs);
            return false;
        }
        options.referenceDbfs = *reference;
    }
    const std::optional<receiver::Profile> profile = receiver::findProfile(parser.value(ProfileOption), error);
    if (!profile) {
        error->append(QStringLiteral(" for --profile"));
        return false;
    }
    options.profile = *profile;
    options.outputs = {parser.value(ReportOption), parser.value(JunitOption), parser.value(JsonOption)};
    const std::optional<receiver::Sampling> sampling = receiver::parseSampling(parser.value(SamplingOption));
    if (!sampling) {
        *error = QStringLiteral("Unknown sampling \"%1\" for --sampling (fast or monitor)").arg(parser.value(SamplingOption));
        return false;
    }
    options.sampling = *sampling;
    if (parser.isSet(OutputLatencyOption)) {
        const std::optional<double> latency = numberIn(parser, OutputLatencyOption, 0, MaxOutputLatencyMs, error);
        if (!latency)
            return false;
        options.outputLatencyMs = *latency;
    }
    return true;
}

// A whole number from low to high, or an error that names the option.
std::optional<int> whole(const QCommandLineParser &parser, const QCommandLineOption &option, int low, int high,
                         QString *error)
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < low || value > high) {
        *error = QStringLiteral("--%1 must be a whole number from %2 to %3")
                     .arg(option.names().constLast())
                     .arg(low)
                     .arg(high);
        return std::nullopt;
    }
    return value;
}

// A finite number inside (low, high], or an error that names the option.
std::optional<double> above(const QCommandLineParser &parser, const QCommandLineOption &option, double low,
                            double high, QString *error)
{
    const std::optional<double> value = number(parser, option, error);
    if (!value)
        return std::nullopt;
    if (!(*value > low && *value <= high)) {
        *error = QStringLiteral("--%1 must lie above %2 and at most %3").arg(option.names().constLast()).arg(low).arg(high);
        return std::nullopt;
    }
    return value;
}

// Qt names the program alone in the usage line; the subcommand belongs there too.
QString usageFor(const QString &subcommand, QString help)
{
    const qsizetype lineEnd = help.indexOf(QLatin1Char('\n'));
    return help.replace(0, lineEnd, QStringLiteral("Usage: dtmf-rig %1 [options]").arg(subcommand));
}

} // namespace

std::optional<ReceiverTestOptions> parseReceiverTestOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addTest(parser);
    ReceiverTestOptions options;
    if (!parseCommon(parser, arguments, options, error, true))
        return std::nullopt;
    if (options.help)
        return options;
    const std::optional<receiver::Suite> suite = receiver::parseSuite(parser.value(SuiteOption));
    if (!suite) {
        *error = QStringLiteral("Unknown suite \"%1\" for --suite (standard, quick or impairments)")
                     .arg(parser.value(SuiteOption));
        return std::nullopt;
    }
    receiver::SuiteSetup setup;
    if (parser.isSet(DialToneDbOption)) {
        const std::optional<double> db = boundedNumber(parser, DialToneDbOption, 0, MaxDialToneDb, error);
        if (!db)
            return std::nullopt;
        setup.dialToneDb = *db;
    }
    if (*suite == receiver::Suite::Impairments) {
        const QString talkDown = parser.isSet(TalkDownOption)
            ? parser.value(TalkDownOption)
            : QDir(QLatin1String(SpeechFolder)).filePath(QLatin1String(DefaultTalkDownFile));
        std::optional<tone::Recording> speech =
            tone::readRecording(talkDown, receiver::PlayRate, tone::MinRecordingSoundMs, error);
        if (!speech) {
            error->append(parser.isSet(TalkDownOption) ? QStringLiteral(" (--talk-down)")
                                                       : QStringLiteral(" (install codec2-examples, or give --talk-down)"));
            return std::nullopt;
        }
        setup.speech = std::make_shared<const tone::Recording>(std::move(*speech));
        setup.speechName = QFileInfo(talkDown).fileName();
    }
    QVector<receiver::TestVector> vectors = receiver::suiteVectors(options.profile, *suite, setup);
    const std::optional<receiver::Impairments> impairments =
        parseImpairments(parser, receiver::PlayRate, error);
    if (!impairments)
        return std::nullopt;
    receiver::addImpairments(vectors, *impairments);
    if (parser.isSet(SpeechOption)) {
        const QString speech = parser.value(SpeechOption);
        QString why;
        if (!receiver::checkSpeechRecording(speech, &why)) {
            *error = QStringLiteral("--speech: %1").arg(why);
            return std::nullopt;
        }
        vectors.append(receiver::speechVector(speech));
    }
    const QStringList only = parser.value(OnlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const std::optional<QVector<receiver::TestVector>> chosen = receiver::selectVectors(vectors, only, error);
    if (!chosen) {
        error->append(QStringLiteral(" for --only"));
        return std::nullopt;
    }
    // Every vector before the first play, the profile's figures first so that --profile is named.
    QVector<receiver::TestVector> ofProfile;
    QVector<receiver::TestVector> others;
    for (const receiver::TestVector &v : *chosen)
        (v.figure ? ofProfile : others).append(v);
    QString unplayable;
    if (!receiver::checkVectors(ofProfile, options.referenceDbfs, &unplayable)) {
        *error = QStringLiteral("Profile %1: %2 (--reference-dbfs %3) for --profile")
                     .arg(receiver::profileLabel(options.profile), unplayable)
                     .arg(options.referenceDbfs);
        return std::nullopt;
    }
    if (!receiver::checkVectors(others, options.referenceDbfs, &unplayable)) {
        *error = QStringLiteral("%1 (--reference-dbfs %2)").arg(unplayable).arg(options.referenceDbfs);
        return std::nullopt;
    }
    options.vectors = *chosen;
    return options;
}

std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addSweep(parser);
    SweepOptions options;
    if (!parseCommon(parser, arguments, options, error, true))
        return std::nullopt;
    if (options.help)
        return options;
    for (const QCommandLineOption &required : {ParamOption, FromOption, ToOption})
        if (!parser.isSet(required)) {
            *error = QStringLiteral("--%1 is required").arg(required.names().constLast());
            return std::nullopt;
        }
    const std::optional<receiver::SweepParam> param = receiver::parseSweepParam(parser.value(ParamOption));
    if (!param) {
        *error = QStringLiteral("Unknown parameter \"%1\" for --param").arg(parser.value(ParamOption));
        return std::nullopt;
    }
    options.param = *param;
    const std::optional<double> from = number(parser, FromOption, error);
    const std::optional<double> to = from ? number(parser, ToOption, error) : std::nullopt;
    if (!to)
        return std::nullopt;
    if (*from == *to) {
        *error = QStringLiteral("--from and --to must differ");
        return std::nullopt;
    }
    options.from = *from;
    options.to = *to;
    if (parser.isSet(StepOption) == parser.isSet(BisectOption)) {
        *error = QStringLiteral("Give either --step or --bisect");
        return std::nullopt;
    }
    // Each board's bisection would want its own values in one play.
    if (parser.isSet(BisectOption) && options.ports.size() > 1) {
        *error = QStringLiteral("--bisect tests one board (one --port); give --step to sweep several boards");
        return std::nullopt;
    }
    if (parser.isSet(StepOption)) {
        const std::optional<double> step = number(parser, StepOption, error);
        if (!step)
            return std::nullopt;
        if (*step <= 0 || *step > std::abs(*to - *from)) {
            *error = QStringLiteral("--step must be above 0 and at most the range");
            return std::nullopt;
        }
        const double count = receiver::stepCount(*from, *to, *step);
        if (count > receiver::MaxSweepPoints) {
            *error = QStringLiteral("--step %1 gives %2 values from --from to --to, more than %3")
                         .arg(*step).arg(count, 0, 'g', 3).arg(receiver::MaxSweepPoints);
            return std::nullopt;
        }
        options.step = step;
    }
    options.resolution = receiver::defaultResolution(*param);
    if (parser.isSet(ResolutionOption)) {
        const std::optional<double> resolution = number(parser, ResolutionOption, error);
        if (!resolution)
            return std::nullopt;
        const double finest = receiver::finestResolution(*param);
        if (*resolution < finest) {
            *error = QStringLiteral("--resolution must be at least %1 %2 for %3")
                         .arg(finest).arg(receiver::sweepUnit(*param), receiver::sweepParamName(*param));
            return std::nullopt;
        }
        options.resolution = *resolution;
    }
    if (parser.isSet(TrialsOption)) {
        bool ok = false;
        options.trials = parser.value(TrialsOption).toInt(&ok);
        if (!ok || options.trials < 1 || options.trials > MaxTrials) {
            *error = QStringLiteral("--trials must be a whole number from 1 to %1").arg(MaxTrials);
            return std::nullopt;
        }
    }
    if (parser.isSet(ThirdToneHzOption)) {
        const std::optional<double> hz = boundedNumber(parser, ThirdToneHzOption, tone::MinSteadyHz, MaxThirdToneHz, error);
        if (!hz)
            return std::nullopt;
        options.setup.thirdToneHz = *hz;
    }
    const std::optional<receiver::Impairments> impairments = parseImpairments(parser, receiver::PlayRate, error);
    if (!impairments)
        return std::nullopt;
    options.setup.base = *impairments;
    // Every value before the first play, so that a run never ends on one it cannot play. What
    // the generator refuses grows with each parameter's value, so a bisection's ends bound it.
    const QVector<double> values = options.step ? receiver::stepValues(*from, *to, *options.step)
                                                : QVector<double>{*from, *to};
    QString unplayable;
    if (!receiver::checkSweepValues(*param, values, options.trials, options.referenceDbfs, &unplayable,
                                    options.setup)) {
        *error = QStringLiteral("--from %1 --to %2: %3 (--reference-dbfs %4)")
                     .arg(*from).arg(*to).arg(unplayable).arg(options.referenceDbfs);
        return std::nullopt;
    }
    return options;
}

QString randomDigits(int count, quint32 seed)
{
    std::mt19937 engine(seed);
    const QString symbols = QLatin1String(receiver::StandardSymbols);
    QString digits;
    digits.reserve(count);
    for (int i = 0; i < count; ++i)
        digits += symbols.at(int(engine() % quint32(symbols.size())));
    return digits;
}

std::optional<ErrorsOptions> parseErrorsOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addErrors(parser);
    ErrorsOptions options;
    if (!parseCommon(parser, arguments, options, error, true))
        return std::nullopt;
    if (options.help)
        return options;
    int digits = DefaultErrorDigits;
    if (parser.isSet(DigitsOption)) {
        const std::optional<double> n = boundedNumber(parser, DigitsOption, 1, MaxErrorDigits, error);
        if (!n)
            return std::nullopt;
        if (*n != std::floor(*n)) {
            *error = QStringLiteral("--digits wants a whole number");
            return std::nullopt;
        }
        digits = int(*n);
    }
    double toneMs = receiver::nominal::ToneMs;
    double pauseMs = receiver::nominal::PauseMs;
    double level = receiver::nominal::LevelDbm0;
    for (const auto &[option, target, low, high] :
         {std::tuple{&ToneMsOption, &toneMs, 1.0, tone::MaxToneMs}, std::tuple{&PauseMsOption, &pauseMs, 0.0, tone::MaxPauseMs},
          std::tuple{&LevelOption, &level, MinDigitsLevelDbm0, 0.0}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<double> value = boundedNumber(parser, *option, low, high, error);
        if (!value)
            return std::nullopt;
        *target = *value;
    }
    const std::optional<receiver::Impairments> impairments = parseImpairments(parser, receiver::PlayRate, error);
    if (!impairments)
        return std::nullopt;
    options.digits = receiver::uniformTones(randomDigits(digits, impairments->seed), toneMs, pauseMs);
    options.digits.levelDbm0 = level;
    options.digits.impairments = receiver::mergeImpairments(*impairments, {});
    for (const receiver::ToneParams &part : receiver::errorParts(options.digits)) {
        const QString problem = tone::checkSequence(receiver::toSequence(part, options.referenceDbfs));
        if (!problem.isEmpty()) {
            *error = problem;
            return std::nullopt;
        }
    }
    if (options.profile.errorRateMaxPct)
        options.maxRatePct = options.profile.errorRateMaxPct->value;
    if (parser.isSet(MaxErrorRateOption)) {
        const std::optional<double> max =
            numberIn(parser, MaxErrorRateOption, receiver::MinErrorRatePct, receiver::MaxErrorRatePct, error);
        if (!max)
            return std::nullopt;
        options.maxRatePct = max;
    }
    return options;
}

namespace {

// Sentences with every kind of sound, read by each voice.
const char *const SyntheticText =
    "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, while "
    "six thick thistle sticks shake. Please call me back at nine, or leave a message after the beep.";
const char *const SyntheticVoices[] = {"en", "en-us", "de", "fr", "es"};
constexpr int SpeakTimeoutMs = 30000;

} // namespace

std::optional<TalkoffOptions> parseTalkoffOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addTalkoff(parser);
    TalkoffOptions options;
    if (!parseCommon(parser, arguments, options, error, true))
        return std::nullopt;
    if (options.help)
        return options;
    QStringList files = parser.values(TalkoffSpeechOption);
    if (files.isEmpty() && !parser.isSet(SyntheticOption))
        for (const char *name : DefaultSpeechFiles)
            files << QDir(QLatin1String(SpeechFolder)).filePath(QLatin1String(name));
    if (parser.isSet(SyntheticOption)) {
        options.synthetic = std::make_shared<QTemporaryDir>();
        for (const char *voice : SyntheticVoices) {
            const QString path = options.synthetic->filePath(QStringLiteral("espeak-%1.wav").arg(QLatin1String(voice)));
            QProcess speak;
            speak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QLatin1String(voice), QStringLiteral("-w"),
                                                      path, QLatin1String(SyntheticText)});
            if (!speak.waitForFinished(SpeakTimeoutMs) || speak.exitCode() != 0) {
                *error = QStringLiteral("espeak-ng could not speak in voice %1: %2")
                             .arg(QLatin1String(voice), speak.errorString());
                return std::nullopt;
            }
            files << path;
        }
    }
    for (const QString &file : files) {
        if (!tone::readRecording(file, receiver::PlayRate, tone::MinRecordingSoundMs, error)) {
            error->append(parser.isSet(TalkoffSpeechOption) ? QStringLiteral(" (--speech)")
                                                            : QStringLiteral(" (install codec2-examples, or give --speech)"));
            return std::nullopt;
        }
        options.speech.append(receiver::speechVector(file));
    }
    return options;
}

std::optional<MapOptions> parseMapOptions(const QStringList &arguments, QString *error)
{
    // Quieter than this, a level sits under a sound card's noise.
    constexpr double MinMapLevelDbm0 = -60;
    constexpr double MaxLevelStepDb = 40;
    QCommandLineParser parser;
    addMap(parser);
    MapOptions options;
    if (!parseCommon(parser, arguments, options, error))
        return std::nullopt;
    if (options.help)
        return options;
    if (!parser.isSet(KindOption)) {
        *error = QStringLiteral("--kind is required (frequency or level-twist)");
        return std::nullopt;
    }
    const std::optional<receiver::MapKind> kind = receiver::parseMapKind(parser.value(KindOption));
    if (!kind) {
        *error = QStringLiteral("Unknown kind \"%1\" for --kind (frequency or level-twist)").arg(parser.value(KindOption));
        return std::nullopt;
    }
    options.kind = *kind;
    const bool frequency = options.kind == receiver::MapKind::Frequency;
    const QList<QCommandLineOption> frequencyOnly{SymbolsOption, RaysOption};
    const QList<QCommandLineOption> levelOnly{LevelFromOption, LevelToOption, LevelStepOption};
    for (const QCommandLineOption &o : frequency ? levelOnly : frequencyOnly)
        if (parser.isSet(o)) {
            *error = QStringLiteral("--%1 is for --kind %2").arg(o.names().constLast(),
                                                                 frequency ? QStringLiteral("level-twist")
                                                                           : QStringLiteral("frequency"));
            return std::nullopt;
        }
    if (parser.isSet(MapTrialsOption)) {
        const std::optional<int> trials = whole(parser, MapTrialsOption, 1, MaxMapTrials, error);
        if (!trials)
            return std::nullopt;
        options.trials = *trials;
    }
    const double maxReach = frequency ? receiver::MaxOffsetReachPct : receiver::DefaultTwistReachDb * 2;
    options.reach = frequency ? receiver::offsetReachPct(options.profile) : receiver::twistReachDb(options.profile);
    if (parser.isSet(ReachOption)) {
        const std::optional<double> reach = above(parser, ReachOption, 0, maxReach, error);
        if (!reach)
            return std::nullopt;
        options.reach = *reach;
    }
    options.resolution = frequency ? receiver::DefaultOffsetResolutionPct : receiver::DefaultTwistResolutionDb;
    if (parser.isSet(MapResolutionOption)) {
        const std::optional<double> resolution = above(parser, MapResolutionOption, 0, options.reach / 2, error);
        if (!resolution)
            return std::nullopt;
        options.resolution = *resolution;
    }
    if (frequency) {
        if (parser.isSet(SymbolsOption)) {
            options.symbols = parser.value(SymbolsOption).toUpper();
            if (options.symbols.isEmpty()) {
                *error = QStringLiteral("--symbols wants at least one symbol");
                return std::nullopt;
            }
            for (int i = 0; i < options.symbols.size(); ++i) {
                const QChar c = options.symbols.at(i);
                if (!tone::nominalFrequencies(c) || options.symbols.indexOf(c) != i) {
                    *error = QStringLiteral("--symbols: '%1' is not a DTMF symbol or comes twice").arg(c);
                    return std::nullopt;
                }
            }
        }
        if (parser.isSet(RaysOption)) {
            const std::optional<int> rays = whole(parser, RaysOption, MinMapRays, MaxMapRays, error);
            if (!rays)
                return std::nullopt;
            options.rays = *rays;
        }
        return options;
    }
    std::optional<double> from;
    std::optional<double> to;
    if (options.profile.levelMinDbm0) {
        from = options.profile.levelMinDbm0->value;
        to = options.profile.levelMaxDbm0->value;
    }
    if (parser.isSet(LevelFromOption) && !(from = number(parser, LevelFromOption, error)))
        return std::nullopt;
    if (parser.isSet(LevelToOption) && !(to = number(parser, LevelToOption, error)))
        return std::nullopt;
    if (!from || !to) {
        *error = QStringLiteral("%1 states no level range: give --from and --to").arg(receiver::profileLabel(options.profile));
        return std::nullopt;
    }
    for (const auto &[value, option] : {std::pair{*from, LevelFromOption}, std::pair{*to, LevelToOption}})
        if (value < MinMapLevelDbm0 || receiver::twistHeadroomDb(value, options.referenceDbfs) <= 0) {
            *error = QStringLiteral("--%1 must lie from %2 dBm0 to where two components at %3 dBFS for 0 dBm0 "
                                    "still fit below full scale")
                         .arg(option.names().constLast())
                         .arg(MinMapLevelDbm0)
                         .arg(options.referenceDbfs);
            return std::nullopt;
        }
    if (*from > *to) {
        *error = QStringLiteral("--from must not lie above --to");
        return std::nullopt;
    }
    double step = receiver::DefaultLevelStepDb;
    if (parser.isSet(LevelStepOption)) {
        const std::optional<double> s = above(parser, LevelStepOption, 0, MaxLevelStepDb, error);
        if (!s)
            return std::nullopt;
        step = *s;
    }
    options.levelsDbm0 = receiver::mapLevels(*from, *to, step);
    if (options.levelsDbm0.isEmpty())
        options.levelsDbm0 = {*from};
    return options;
}

std::optional<ProfilesOptions> parseProfilesOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addProfiles(parser);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    ProfilesOptions options;
    options.help = parser.isSet(HelpOption);
    options.json = parser.isSet(JsonFlagOption);
    const QStringList rest = parser.positionalArguments();
    if (rest.size() > 1) {
        *error = QStringLiteral("Unexpected argument \"%1\"").arg(rest.at(1));
        return std::nullopt;
    }
    options.only = rest.value(0);
    return options;
}

QString profileText(const receiver::Profile &profile)
{
    QString text = QStringLiteral("%1: %2\n").arg(receiver::profileLabel(profile), profile.title);
    for (const receiver::FigureField &f : receiver::figureFields()) {
        const std::optional<receiver::Figure> &figure = profile.*f.member;
        text += QStringLiteral("  %1 %2  %3\n")
                    .arg(QLatin1String(f.key), -20)
                    .arg(figure ? QStringLiteral("%1 %2").arg(figure->value).arg(QLatin1String(f.unit))
                                : QStringLiteral("not stated"),
                         -12)
                    .arg(figure ? figure->source : QString());
    }
    const QStringList untested = receiver::untestedParameters(profile);
    if (!untested.isEmpty())
        text += QStringLiteral("  not tested under it: %1\n").arg(untested.join(QStringLiteral(", ")));
    return text;
}

QString mapHelp()
{
    QCommandLineParser parser;
    addMap(parser);
    return usageFor(QStringLiteral("map"), parser.helpText());
}

QString profilesHelp()
{
    QCommandLineParser parser;
    addProfiles(parser);
    return usageFor(QStringLiteral("profiles"), parser.helpText());
}

QString receiverTestHelp()
{
    QCommandLineParser parser;
    addTest(parser);
    return usageFor(QStringLiteral("test"), parser.helpText());
}

QString sweepHelp()
{
    QCommandLineParser parser;
    addSweep(parser);
    return usageFor(QStringLiteral("sweep"), parser.helpText());
}

std::optional<TimingOptions> parseTimingOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addTiming(parser);
    TimingOptions options;
    if (!parseCommon(parser, arguments, options, error, true))
        return std::nullopt;
    if (options.help)
        return options;
    receiver::TimingPlan &plan = options.plan;
    // Without --profile the run keeps the rig's nominal tone, as its figures were always taken.
    if (parser.isSet(ProfileOption)) {
        plan = receiver::timingPlan(options.profile);
    } else {
        plan.profile = receiver::profileLabel(options.profile);
        plan.toneFrom = plan.pauseFrom = QStringLiteral("nominal (no --profile given)");
    }
    plan.symbols = parser.value(TimingSymbolsOption).toUpper();
    if (plan.symbols.isEmpty()) {
        *error = QStringLiteral("--symbols wants at least one symbol");
        return std::nullopt;
    }
    for (const QChar c : plan.symbols)
        if (!QString::fromLatin1(receiver::StandardSymbols).contains(c)) {
            *error = QStringLiteral("Unknown symbol '%1' for --symbols (0-9, *, #, A-D)").arg(c);
            return std::nullopt;
        }
    const struct
    {
        const QCommandLineOption &option;
        double low;
        double high;
        double *value;
        QString *from;
    } numbers[] = {{TimingToneMsOption, MinTimingToneMs, MaxTimingToneMs, &plan.toneMs, &plan.toneFrom},
                   {TimingPauseMsOption, MinTimingPauseMs, MaxTimingPauseMs, &plan.pauseMs, &plan.pauseFrom},
                   {LevelOption, MinTimingLevelDbm0, MaxTimingLevelDbm0, &plan.levelDbm0, nullptr}};
    for (const auto &n : numbers) {
        const QString name = n.option.names().constLast();
        if (!parser.isSet(n.option)) {
            // A user profile may state a time the run cannot play.
            if (*n.value < n.low || *n.value > n.high) {
                *error = QStringLiteral("%1's %2 ms lies outside %3..%4 ms: give --%5")
                             .arg(receiver::profileLabel(options.profile), QString::number(*n.value), QString::number(n.low),
                                  QString::number(n.high), name);
                return std::nullopt;
            }
            continue;
        }
        const std::optional<double> value = numberIn(parser, n.option, n.low, n.high, error);
        if (!value)
            return std::nullopt;
        *n.value = *value;
        if (n.from)
            *n.from = QStringLiteral("--") + name;
    }
    if (parser.isSet(RepeatOption)) {
        const std::optional<int> repeat = whole(parser, RepeatOption, 1, MaxRepeat, error);
        if (!repeat)
            return std::nullopt;
        plan.repeat = *repeat;
    }
    plan.outputLatencyMs = options.outputLatencyMs;
    return options;
}

QString timingHelp()
{
    QCommandLineParser parser;
    addTiming(parser);
    return usageFor(QStringLiteral("timing"), parser.helpText());
}

QString errorsHelp()
{
    QCommandLineParser parser;
    addErrors(parser);
    return usageFor(QStringLiteral("errors"), parser.helpText());
}

QString talkoffHelp()
{
    QCommandLineParser parser;
    addTalkoff(parser);
    return usageFor(QStringLiteral("talkoff"), parser.helpText());
}

} // namespace rig
