/*
 * Turns the command lines of the receiver subcommands into filled option structs and builds their
 * help texts from the same parser set-up. A run on a board is read in a fixed order: an add
 * function declares the options, parseCommon reads the shared ones, the subcommand's own options
 * fill a request, and an engine build function turns that request into a plan stored in the
 * result. A bad line gives nullopt or false with the reason in error. For such a run --help
 * returns early with nothing but the help flag read, so callers have to look at help before
 * anything else. The option objects are shared constants that the parser finds by name, so two
 * subcommands can give one name different texts and defaults.
 */
#include "rig/receiveroptions.h"

#include "rig/cli.h"
#include "rig/impairmentoptions.h"
#include "receiver/receiverio.h"
#include "tone/sequence.h"

#include <QCommandLineParser>
#include <QHash>

#include <limits>
#include <tuple>

namespace rig {

namespace {

// Has to stay above BoardsRepeatable, which reads its name: objects at namespace scope in one file
// are initialized from top to bottom.
const QCommandLineOption PortOption = portOption();
// Matched to --port by position, so parseCommon refuses a count that differs from the number of
// ports, unless no serial is given at all.
const QCommandLineOption SerialOption(QStringLiteral("serial"),
                                      QStringLiteral("The receiver's serial number, for the results; with several "
                                                     "--port, one each, in the same order."),
                                      QStringLiteral("TEXT"));
const QCommandLineOption SkipMissingOption(QStringLiteral("skip-missing"),
                                           QStringLiteral("With several --port: leave out a board that does not "
                                                          "answer instead of ending the run."));
// What the subcommands whose one play several boards hear take more than once.
const QStringList BoardsRepeatable{PortOption.names().constFirst(), SerialOption.names().constFirst()};
const QCommandLineOption DeviceOption(QStringLiteral("device"),
                                      QStringLiteral("Audio output (the default output when not given)."),
                                      QStringLiteral("D"));
// The -10 here is help text and not a parser default: when the option is absent, parseCommon
// leaves referenceDbfs as SessionOptions initializes it. A change of that default has to be made
// in both places.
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
// The last argument is a real parser default, so value() gives "standard" when the option is
// absent and suiteRequest can parse the value without asking isSet() first.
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
// As with the other options that have no default argument, the figure in the text is for the
// reader: parseErrorsOptions leaves the request's own digit count alone when this is not given.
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
// Shares the name --tone-ms with TimingToneMsOption. QCommandLineParser refuses a second option of
// the same name, so one subcommand may add one of the two, never both; the same goes for the other
// names declared twice here.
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
// Used by both errors and timing, which check it against different limits: the range belongs to
// the subcommand's parse function, not to the option.
const QCommandLineOption LevelOption(QStringLiteral("level-dbm0"),
                                     QStringLiteral("Level per component (default -10)."), QStringLiteral("DBM0"));
// The same name as the test suite's --speech, but this one may repeat: parseTalkoffOptions adds
// its name to the repeatable list, while parseReceiverTestOptions does not and reads a single
// value.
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
// The help text is put together during static initialization, before main. sweepParamsHelp()
// therefore can't count on namespace-scope objects of another file that need a constructor to have
// run, and neither can defaultResolutionsHelp() below.
const QCommandLineOption ParamOption(QStringLiteral("param"), receiver::sweepParamsHelp() + QLatin1Char('.'),
                                     QStringLiteral("NAME"));
const QCommandLineOption FromOption(QStringLiteral("from"), QStringLiteral("First value."), QStringLiteral("A"));
const QCommandLineOption ToOption(QStringLiteral("to"), QStringLiteral("Last value."), QStringLiteral("B"));
const QCommandLineOption StepOption(QStringLiteral("step"), QStringLiteral("Play every S from A to B."),
                                    QStringLiteral("S"));
// A flag without a value: it has no value name, so what follows it on the line is not taken as its
// argument. Exactly one of this and --step has to be given, which parseSweepOptions checks.
const QCommandLineOption BisectOption(QStringLiteral("bisect"),
                                      QStringLiteral("Halve [A, B] around the boundary instead."));
const QCommandLineOption ResolutionOption(QStringLiteral("resolution"),
                                          QStringLiteral("How close a bisection goes (default per parameter: %1).")
                                              .arg(receiver::defaultResolutionsHelp()),
                                          QStringLiteral("X"));
const QCommandLineOption TrialsOption(QStringLiteral("trials"),
                                      QStringLiteral("Plays per value (default 4)."), QStringLiteral("N"));
// Has a parser default, so there is a profile to judge by even when the option is absent. Code
// that must know whether the user chose one has to ask isSet(), which stays false for a default;
// parseTimingOptions does so.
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
// The map's own --resolution: the name is the same as the sweep's, but the help gives other
// defaults. It is valid for both kinds of map, as are --reach and --trials.
const QCommandLineOption MapResolutionOption(QStringLiteral("resolution"),
                                             QStringLiteral("How close each ray's bisection goes (default 0.05 % "
                                                            "or 0.25 dB)."),
                                             QStringLiteral("X"));
// The map's --from, --to and --step are tied to level-twist maps, and the request's fields for
// them have other names. optionName() holds the translation back, so renaming one of these options
// means changing its table too.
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
// profiles prints to the terminal, as ports and pins do, so its --json stays a flag there too.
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
// The default is the engine's own symbol list, so parseTimingOptions hands the value on without
// asking whether the option was set.
const QCommandLineOption TimingSymbolsOption(QStringLiteral("symbols"),
                                             QStringLiteral("The symbols to time (default all sixteen)."),
                                             QStringLiteral("S"), QLatin1String(receiver::StandardSymbols));
const QCommandLineOption RepeatOption(QStringLiteral("repeat"), QStringLiteral("Tones of each symbol (default 8)."),
                                      QStringLiteral("N"));
// Not added to a parser by the functions below, which leave that to prepareParser(). isSet() looks
// an option up by its name, so this object serves to ask whether help was given.
const QCommandLineOption HelpOption = helpOption();

// Declares what parseCommon reads for every session. Each option read there without a condition
// has to be added here, because QCommandLineParser warns and returns an empty value for an option
// it was not told about.
void addCommon(QCommandLineParser &parser)
{
    // Comes before the subcommand's own options are added, since the add functions for sessions
    // call addCommon first and then append theirs.
    prepareParser(parser);
    parser.addOptions({PortOption, DeviceOption, ReferenceOption, ProfileOption, ReportOption,
                       JunitOption, JsonOption, SamplingOption, OutputLatencyOption});
}

// Subcommands whose one play is heard by several boards.
void addBoards(QCommandLineParser &parser)
{
    // Goes together with passing BoardsRepeatable to parseCommon: these two options are read only
    // when the port's name is in the repeatable list.
    parser.addOptions({SerialOption, SkipMissingOption});
}

// Builds the parser for both parseReceiverTestOptions and receiverTestHelp, so an option added
// here is accepted and shown in the help at once. It still has no effect until suiteRequest reads
// it.
void addTest(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays the standard's test vectors into the receiver and judges what its pins show.\n"
                       "Exit 0 when every vector passes, 1 when one fails, 2 on a usage, connection or "
                       "audio error, 3 when stopped or cut short by a lost board or audio output (what was measured is written)."));
    // prepareParser() runs inside this call, after the description was set, so it has to leave the
    // description alone.
    addCommon(parser);
    addBoards(parser);
    parser.addOptions({SuiteOption, OnlyOption, SpeechOption, TalkDownOption, DialToneDbOption});
    // Read back by parseImpairments(). A subcommand that calls that function has to add these
    // options first, as sweep and errors do as well.
    parser.addOptions(impairmentOptions());
}

void addSweep(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays one parameter over a range and finds where the receiver's rate crosses 50 %.\n"
                       "Exit 0 when the boundary lies between the standard's limits, 1 when not (or none "
                       "was found), 2 on a usage, connection or audio error, 3 when stopped or cut short by a lost board or audio output (what was measured is written)."));
    addCommon(parser);
    addBoards(parser);
    // --param, --from and --to are required and --step excludes --bisect, but the parser can't
    // express either rule. parseSweepOptions checks both after parsing.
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
                       "error, 3 when stopped or cut short by a lost board or audio output (what was measured is written)."));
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
                       "error, 3 when stopped or cut short by a lost board or audio output (what was measured is written)."));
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
                       "when not, 2 on a usage, connection or audio error, 3 when stopped or cut short by a lost board or audio output (what was measured is written)."));
    addCommon(parser);
    addBoards(parser);
    // Holds the options of both kinds of map, because the kind isn't known until the line is
    // parsed. parseMapOptions then refuses those of the other kind.
    parser.addOptions({KindOption, SymbolsOption, RaysOption, ReachOption, MapResolutionOption, LevelFromOption,
                       LevelToOption, LevelStepOption, MapTrialsOption});
}

void addProfiles(QCommandLineParser &parser)
{
    // Calls prepareParser() directly and not addCommon(): listing profiles needs no board, so
    // --port and the output options don't exist here. That also leaves the name --json free for
    // the flag.
    prepareParser(parser);
    parser.setApplicationDescription(
        QStringLiteral("Lists the profiles with their figures and sources, or the one named (a built-in name "
                       "or a JSON file)."));
    parser.addOption(JsonFlagOption);
    parser.addPositionalArgument(QStringLiteral("profile"), QStringLiteral("One profile only."),
                                 QStringLiteral("[NAME|FILE]"));
}

void addTiming(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays tones of each symbol and measures the receiver's detect and release delay, the "
                       "code at pin 7's rise and its glitches.\nExit 0 when every tone was detected once with "
                       "the right code, 1 when not, 2 on a usage, connection or audio error, 3 when stopped or cut short by a lost board or audio output (what was measured is written)."));
    addCommon(parser);
    addBoards(parser);
    // Takes the Timing variants of --tone-ms and --pause-ms, whose help says that their defaults
    // come from the profile, and the plain --level-dbm0 that errors uses too.
    parser.addOptions({TimingSymbolsOption, TimingToneMsOption, TimingPauseMsOption, RepeatOption, LevelOption});
}

// The engine's plan, or its refusal in the options' words.
template<typename Plan>
std::optional<Plan> planOrError(std::optional<Plan> plan, const receiver::PlanError &why, QString *error)
{
    // Callers write planOrError(build(..., &why), why, error), with why filled by the first
    // argument. That works in whatever order the arguments are evaluated, because why is taken by
    // reference and is not read until here, after the build call has returned. optionName is
    // handed over so that the engine's field names come out as command-line options.
    if (!plan)
        *error = receiver::planErrorText(why, optionName);
    return plan;
}

// Any number, for the options whose range the engine decides from the others.
std::optional<double> number(const QCommandLineParser &parser, const QCommandLineOption &option, QString *error)
{
    // The infinite bounds leave optionNumber() no finite limit to enforce, so a range error comes
    // later from the engine's plan, which sees the other values too.
    return optionNumber(parser, option, -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity(), error);
}

// Reads the option into target when it is set; false on a bad value.
bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, std::optional<double> &target,
                QString *error)
{
    // An absent option counts as success and leaves target as it was, so a default already in the
    // request survives.
    if (!parser.isSet(option))
        return true;
    // On a bad value this also empties target, so the caller has to give up on false and not carry
    // on with the old default.
    target = number(parser, option, error);
    return target.has_value();
}

// Parses, handles --help, and reads the options every command shares.
bool parseCommon(QCommandLineParser &parser, const QStringList &arguments, SessionOptions &options, QString *error,
                 const QStringList &repeatable = {})
{
    // error has to point to a string, since the failure paths write through it unchecked.
    // repeatable names the options that may be given more than once; for a subcommand that takes
    // several boards it includes the port's name, which also switches on the reading of --serial
    // and --skip-missing below.
    if (!parseLine(parser, arguments, repeatable, error))
        return false;
    // Sessions take no positional arguments. This check comes before the one for help, so a stray
    // word is reported even when --help is on the line.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return false;
    }
    // Help ends the reading here, before --port is demanded, so that asking for help works without
    // a board. The remaining fields keep their initial values, and the callers return at once when
    // they see the flag.
    options.help = parser.isSet(HelpOption);
    if (options.help)
        return true;
    if (!parser.isSet(PortOption)) {
        *error = QStringLiteral("--port is required");
        return false;
    }
    options.ports = parser.values(PortOption);
    // The first port is kept on its own as well as in the list. constFirst() needs a list that
    // isn't empty, which the check for --port above provides.
    options.port = options.ports.constFirst();
    // Without this condition a single-board parser would be asked for options that addBoards()
    // never declared.
    if (repeatable.contains(PortOption.names().constFirst())) {
        options.serials = parser.values(SerialOption);
        // No serial at all is fine, whatever the number of ports. Otherwise the counts have to be
        // equal: two --port with one --serial is refused, because nothing would tell which board
        // the serial belongs to.
        if (!options.serials.isEmpty() && options.serials.size() != options.ports.size()) {
            *error = QStringLiteral("--serial is given %1 times for %2 --port: give one for each board, in order")
                         .arg(options.serials.size()).arg(options.ports.size());
            return false;
        }
        options.skipMissing = parser.isSet(SkipMissingOption);
    }
    options.device = parser.value(DeviceOption);
    if (parser.isSet(ReferenceOption)) {
        const std::optional<double> reference = optionNumber(parser, ReferenceOption, receiver::limits::MinReferenceDbfs,
                                                         receiver::limits::MaxReferenceDbfs, error);
        if (!reference)
            return false;
        options.referenceDbfs = *reference;
    }
    // The option has a default, so this lookup also runs when --profile is absent. On failure
    // findProfile() has put its reason in error, and the option's name is appended to it.
    const std::optional<receiver::Profile> profile = receiver::findProfile(parser.value(ProfileOption), error);
    if (!profile) {
        error->append(QStringLiteral(" for --profile"));
        return false;
    }
    options.profile = *profile;
    // The order is report, JUnit, JSON, and it has to follow the members of outputs. An output
    // that wasn't asked for is an empty string.
    options.outputs = {parser.value(ReportOption), parser.value(JunitOption), parser.value(JsonOption)};
    // Refused here, before anything is played: otherwise a whole run could be measured and then
    // one result file would overwrite another.
    if (const std::optional<receiver::OutputClash> clash = receiver::outputClash(options.outputs)) {
        const auto flag = [](receiver::Output output) {
            return output == receiver::Output::Report  ? QStringLiteral("--report")
                   : output == receiver::Output::Junit ? QStringLiteral("--junit")
                                                       : QStringLiteral("--json");
        };
        *error = QStringLiteral("%1 and %2 would both write %3; give each its own path")
                     .arg(flag(clash->first), flag(clash->second), clash->path);
        return false;
    }
    // "fast" comes from the option's default when --sampling is absent, so the error below is
    // about a value the user typed.
    const std::optional<receiver::Sampling> sampling = receiver::parseSampling(parser.value(SamplingOption));
    if (!sampling) {
        *error = QStringLiteral("Unknown sampling \"%1\" for --sampling (fast or monitor)").arg(parser.value(SamplingOption));
        return false;
    }
    options.sampling = *sampling;
    if (parser.isSet(OutputLatencyOption)) {
        const std::optional<double> latency =
            optionNumber(parser, OutputLatencyOption, 0, receiver::limits::MaxOutputLatencyMs, error);
        if (!latency)
            return false;
        options.outputLatencyMs = *latency;
    }
    return true;
}


} // namespace

// Gives the command-line spelling of an engine field, for planErrorText(). Capitals become a dash
// and the small letter: toneMs copies "tone", turns M into "-m", copies "s" and gives --tone-ms;
// levelDbm0 gives --level-dbm0. An option whose name doesn't follow its field this way needs an
// entry in the table, or an error would name an option that doesn't exist.
QString optionName(const QString &field)
{
    // Fields of the level-twist map, whose options have shorter names: levelFromDbm0 is reported
    // as --from and not as --level-from-dbm0.
    static const QHash<QString, QString> Renamed{{QStringLiteral("levelFromDbm0"), QStringLiteral("from")},
                                                 {QStringLiteral("levelToDbm0"), QStringLiteral("to")},
                                                 {QStringLiteral("levelStepDb"), QStringLiteral("step")}};
    // A field that isn't in the table gives an empty string, which is the sign to spell the name
    // out letter by letter.
    QString name = Renamed.value(field);
    if (name.isEmpty())
        for (const QChar c : field)
            name += c.isUpper() ? QLatin1Char('-') + c.toLower() : QString(c);
    return QStringLiteral("--") + name;
}

namespace {

// Collects the suite's own options into a request for buildSuitePlan(). It expects a parser set up
// by addTest() that has already parsed the line, and on nullopt the reason is in error.
std::optional<receiver::SuiteRequest> suiteRequest(const QCommandLineParser &parser, QString *error)
{
    receiver::SuiteRequest request;
    const std::optional<receiver::Suite> suite = receiver::parseSuite(parser.value(SuiteOption));
    if (!suite) {
        *error = QStringLiteral("Unknown suite \"%1\" for --suite (standard, quick or impairments)")
                     .arg(parser.value(SuiteOption));
        return std::nullopt;
    }
    request.suite = *suite;
    // Set only when given, so the request's own default holds otherwise. The same pattern is used
    // for the other optional numbers in the parse functions below.
    if (parser.isSet(DialToneDbOption)) {
        const std::optional<double> db = optionNumber(parser, DialToneDbOption, 0, receiver::limits::MaxDialToneDb, error);
        if (!db)
            return std::nullopt;
        request.dialToneDb = *db;
    }
    // Both are empty strings when not given; which recording to play then is left to the plan.
    request.talkDown = parser.value(TalkDownOption);
    request.speech = parser.value(SpeechOption);
    // An empty part names no vector: "--only ," is refused, not taken for all.
    if (parser.isSet(OnlyOption))
        request.only = parser.value(OnlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const std::optional<receiver::Impairments> impairments = parseImpairments(parser, error);
    if (!impairments)
        return std::nullopt;
    request.impairments = *impairments;
    return request;
}

} // namespace

// Reads the shared options first, because the plan is built from the profile and reference level
// they set. With --help it returns the options without a plan, so the suite part then holds
// nothing to run.
std::optional<ReceiverTestOptions> parseReceiverTestOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addTest(parser);
    ReceiverTestOptions options;
    if (!parseCommon(parser, arguments, options, error, BoardsRepeatable))
        return std::nullopt;
    if (options.help)
        return options;
    const std::optional<receiver::SuiteRequest> request = suiteRequest(parser, error);
    if (!request)
        return std::nullopt;
    receiver::PlanError why;
    const auto plan = planOrError(receiver::buildSuitePlan(*request, options.profile, options.referenceDbfs, &why), why, error);
    if (!plan)
        return std::nullopt;
    // The options inherit from both the session's options and the plan. The cast picks out the
    // plan part, so the assignment fills that and leaves the ports, profile and outputs read by
    // parseCommon untouched. Sweep, errors, talkoff and map store their plans the same way.
    static_cast<receiver::SuitePlan &>(options) = *plan;
    return options;
}

// Checks here what depends on which options were given; whether the range itself makes sense for
// the parameter is for buildSweepPlan() to decide.
std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addSweep(parser);
    SweepOptions options;
    if (!parseCommon(parser, arguments, options, error, BoardsRepeatable))
        return std::nullopt;
    if (options.help)
        return options;
    // Reports the first one missing in this order, so a bare sweep with a port complains about
    // --param.
    for (const QCommandLineOption &required : {ParamOption, FromOption, ToOption})
        if (!parser.isSet(required)) {
            *error = QStringLiteral("--%1 is required").arg(required.names().constLast());
            return std::nullopt;
        }
    receiver::SweepRequest request;
    const std::optional<receiver::SweepParam> param = receiver::parseSweepParam(parser.value(ParamOption));
    if (!param) {
        *error = QStringLiteral("Unknown parameter \"%1\" for --param").arg(parser.value(ParamOption));
        return std::nullopt;
    }
    request.param = *param;
    const std::optional<double> from = number(parser, FromOption, error);
    // --to isn't parsed when --from was bad, so the message about --from isn't overwritten. A
    // value in to therefore also means that from has one, and both can be dereferenced after the
    // single check below.
    const std::optional<double> to = from ? number(parser, ToOption, error) : std::nullopt;
    if (!to)
        return std::nullopt;
    request.from = *from;
    request.to = *to;
    // Equal answers mean both or neither, and either is refused: with both, the sweep would have
    // two ways to choose its values, and with neither it would have none.
    if (parser.isSet(StepOption) == parser.isSet(BisectOption)) {
        *error = QStringLiteral("Give either --step or --bisect");
        return std::nullopt;
    }
    // The || stops at the first bad value and keeps its message. With --bisect the step is left as
    // the request had it. --resolution is handed on with --step too, so any judgement on that pair
    // is left to the plan.
    if (!readNumber(parser, StepOption, request.step, error) || !readNumber(parser, ResolutionOption, request.resolution, error))
        return std::nullopt;
    if (parser.isSet(TrialsOption)) {
        const std::optional<int> trials = optionWhole(parser, TrialsOption, 1, receiver::limits::MaxSweepTrials, error);
        if (!trials)
            return std::nullopt;
        request.trials = *trials;
    }
    if (parser.isSet(ThirdToneHzOption)) {
        const std::optional<double> hz =
            optionNumber(parser, ThirdToneHzOption, tone::MinSteadyHz, receiver::limits::MaxThirdToneHz, error);
        if (!hz)
            return std::nullopt;
        request.setup.thirdToneHz = *hz;
    }
    const std::optional<receiver::Impairments> impairments = parseImpairments(parser, error);
    if (!impairments)
        return std::nullopt;
    // The impairments are the base of the sweep's set-up, next to the third tone's frequency, and
    // not a field of the request itself as they are for the suite and errors.
    request.setup.base = *impairments;
    receiver::PlanError why;
    const auto plan = planOrError(receiver::buildSweepPlan(request, options.referenceDbfs, &why), why, error);
    if (!plan)
        return std::nullopt;
    static_cast<receiver::SweepPlan &>(options) = *plan;
    return options;
}

// The seeded digits are not drawn here: this fills in their number, timing, level and impairments,
// and buildErrorsPlan() makes the plan from them with the profile and reference level.
std::optional<ErrorsOptions> parseErrorsOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addErrors(parser);
    ErrorsOptions options;
    if (!parseCommon(parser, arguments, options, error, BoardsRepeatable))
        return std::nullopt;
    if (options.help)
        return options;
    receiver::ErrorsRequest request;
    if (parser.isSet(DigitsOption)) {
        const std::optional<int> digits = optionWhole(parser, DigitsOption, 1, receiver::limits::MaxErrorDigits, error);
        if (!digits)
            return std::nullopt;
        request.digits = *digits;
    }
    // One pass for three options that differ in target and range. The tuples hold pointers, so the
    // value lands in request itself. The bounds are written 0.0 and not 0 because all three tuples
    // need the same type for the list: an int would make a different tuple and the loop would not
    // compile.
    for (const auto &[option, target, low, high] :
         {std::tuple{&ToneMsOption, &request.toneMs, receiver::limits::MinErrorToneMs, tone::MaxToneMs},
          std::tuple{&PauseMsOption, &request.pauseMs, 0.0, tone::MaxPauseMs},
          std::tuple{&LevelOption, &request.levelDbm0, receiver::limits::MinErrorLevelDbm0, 0.0}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<double> value = optionNumber(parser, *option, low, high, error);
        if (!value)
            return std::nullopt;
        *target = *value;
    }
    const std::optional<receiver::Impairments> impairments = parseImpairments(parser, error);
    if (!impairments)
        return std::nullopt;
    request.impairments = *impairments;
    if (parser.isSet(MaxErrorRateOption)) {
        // Assigned straight to the optional field, so a bad value leaves it empty and the check
        // below ends the parse. In percent, as the help says: 0.01 allows 1 wrong digit in 10 000.
        request.maxErrorRate =
            optionNumber(parser, MaxErrorRateOption, receiver::MinErrorRatePct, receiver::MaxErrorRatePct, error);
        if (!request.maxErrorRate)
            return std::nullopt;
        // Records that the limit came from the command line. Without the option both fields stay
        // as they were, and the plan has the profile to take a limit from.
        request.maxErrorRateSource = QStringLiteral("--max-error-rate");
    }
    receiver::PlanError why;
    const auto plan =
        planOrError(receiver::buildErrorsPlan(request, options.profile, options.referenceDbfs, &why), why, error);
    if (!plan)
        return std::nullopt;
    static_cast<receiver::ErrorsPlan &>(options) = *plan;
    return options;
}

// Unlike the other plans, this one is built without the profile or the reference level, because
// talk-off plays speech and no tones of its own.
std::optional<TalkoffOptions> parseTalkoffOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addTalkoff(parser);
    TalkoffOptions options;
    // The name of --speech is added to the repeatable ones, since each recording is given by its
    // own --speech.
    if (!parseCommon(parser, arguments, options, error, BoardsRepeatable + TalkoffSpeechOption.names()))
        return std::nullopt;
    if (options.help)
        return options;
    receiver::TalkoffRequest request;
    // values() and not value(), to get all the recordings. The list is empty when none was given,
    // and the choice of what to play then lies with the plan.
    request.speech = parser.values(TalkoffSpeechOption);
    request.synthetic = parser.isSet(SyntheticOption);
    receiver::PlanError why;
    const auto plan = planOrError(receiver::buildTalkoffPlan(request, &why), why, error);
    if (!plan)
        return std::nullopt;
    static_cast<receiver::TalkoffPlan &>(options) = *plan;
    return options;
}

// The kind is settled first, since it decides which of the other options are allowed.
std::optional<MapOptions> parseMapOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addMap(parser);
    MapOptions options;
    if (!parseCommon(parser, arguments, options, error, BoardsRepeatable))
        return std::nullopt;
    if (options.help)
        return options;
    if (!parser.isSet(KindOption)) {
        *error = QStringLiteral("--kind is required (frequency or level-twist)");
        return std::nullopt;
    }
    receiver::MapRequest request;
    const std::optional<receiver::MapKind> kind = receiver::parseMapKind(parser.value(KindOption));
    if (!kind) {
        *error = QStringLiteral("Unknown kind \"%1\" for --kind (frequency or level-twist)").arg(parser.value(KindOption));
        return std::nullopt;
    }
    request.kind = *kind;
    // Decides which list is the forbidden one: a frequency map rejects the level options and a
    // level-twist map the frequency ones. With --kind frequency --step 5 the message is "--step is
    // for --kind level-twist". An option that would have no effect is refused, not ignored, so a
    // user doesn't take the result for something it isn't.
    const bool frequency = request.kind == receiver::MapKind::Frequency;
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
        const std::optional<int> trials = optionWhole(parser, MapTrialsOption, 1, receiver::limits::MaxMapTrials, error);
        if (!trials)
            return std::nullopt;
        request.trials = *trials;
    }
    if (parser.isSet(RaysOption)) {
        const std::optional<int> rays =
            optionWhole(parser, RaysOption, receiver::limits::MinMapRays, receiver::limits::MaxMapRays, error);
        if (!rays)
            return std::nullopt;
        request.rays = *rays;
    }
    if (parser.isSet(SymbolsOption))
        request.symbols = parser.value(SymbolsOption);
    // The request keeps the level step as a plain number, while readNumber() works on an optional,
    // so the value takes a detour through this local.
    std::optional<double> step;
    if (!readNumber(parser, ReachOption, request.reach, error)
        || !readNumber(parser, MapResolutionOption, request.resolution, error)
        || !readNumber(parser, LevelFromOption, request.levelFromDbm0, error)
        || !readNumber(parser, LevelToOption, request.levelToDbm0, error)
        || !readNumber(parser, LevelStepOption, step, error))
        return std::nullopt;
    // Keeps the request's own step when --step wasn't given.
    request.levelStepDb = step.value_or(request.levelStepDb);
    receiver::PlanError why;
    const auto plan =
        planOrError(receiver::buildMapPlan(request, options.profile, options.referenceDbfs, &why), why, error);
    if (!plan)
        return std::nullopt;
    static_cast<receiver::MapPlan &>(options) = *plan;
    return options;
}

// Doesn't go through parseCommon, which would demand --port. Help doesn't end the reading early
// here, so a second name is refused even with --help.
std::optional<ProfilesOptions> parseProfilesOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addProfiles(parser);
    if (!parseLine(parser, arguments, {}, error))
        return std::nullopt;
    ProfilesOptions options;
    options.help = parser.isSet(HelpOption);
    options.json = parser.isSet(JsonFlagOption);
    const QStringList rest = parser.positionalArguments();
    // One name at most. The message quotes the second argument, the first one too many.
    if (rest.size() > 1) {
        *error = QStringLiteral("Unexpected argument \"%1\"").arg(rest.at(1));
        return std::nullopt;
    }
    // value(0) gives an empty string when there is no argument, where at(0) would assert; empty
    // stands for no single profile chosen.
    options.only = rest.value(0);
    return options;
}

// One profile as text for the terminal: a heading, a line for each figure with its source, and a
// last line for what is not tested, left out when there is nothing to list.
QString profileText(const receiver::Profile &profile)
{
    QString text = QStringLiteral("%1: %2\n").arg(receiver::profileLabel(profile), profile.title);
    // The negative widths pad on the right: the key is filled up to 20 characters and the value to
    // 12, so the sources line up in a column. A longer text isn't cut, it pushes the rest of its
    // line to the right.
    for (const receiver::FigureRow &f : receiver::figureRows(profile))
        text += QStringLiteral("  %1 %2  %3\n").arg(f.key, -20).arg(f.valueText(), -12).arg(f.source);
    const QStringList untested = receiver::untestedParameters(profile);
    if (!untested.isEmpty())
        text += QStringLiteral("  not tested under it: %1\n").arg(untested.join(QStringLiteral(", ")));
    return text;
}

// Sets up a parser just for its text, with the same function that parseMapOptions uses, so that
// the help lists the options that are accepted. The other help functions work the same way.
QString mapHelp()
{
    QCommandLineParser parser;
    addMap(parser);
    return subcommandHelp(QStringLiteral("map"), {}, parser.helpText());
}

QString profilesHelp()
{
    QCommandLineParser parser;
    addProfiles(parser);
    // The positional argument is passed separately for the usage line; it should match the one
    // declared in addProfiles().
    return subcommandHelp(QStringLiteral("profiles"), {QStringLiteral("[NAME|FILE]")}, parser.helpText());
}

QString receiverTestHelp()
{
    QCommandLineParser parser;
    addTest(parser);
    return subcommandHelp(QStringLiteral("test"), {}, parser.helpText());
}

QString sweepHelp()
{
    QCommandLineParser parser;
    addSweep(parser);
    return subcommandHelp(QStringLiteral("sweep"), {}, parser.helpText());
}

// Differs from the other parsers in handing the plan the sources of its values as text, so that a
// result can say where its tone and pause times came from.
std::optional<TimingOptions> parseTimingOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addTiming(parser);
    TimingOptions options;
    if (!parseCommon(parser, arguments, options, error, BoardsRepeatable))
        return std::nullopt;
    if (options.help)
        return options;
    receiver::TimingRequest request;
    // Without --profile the run keeps the rig's nominal tone, as its figures were always taken.
    request.useProfile = parser.isSet(ProfileOption);
    // Goes with useProfile being false. It is filled in either way, as are the two sources below,
    // and buildTimingPlan() picks what applies.
    request.nominalReason = QStringLiteral("nominal (no --profile given)");
    request.symbols = parser.value(TimingSymbolsOption);
    request.toneSource = QStringLiteral("--tone-ms");
    request.pauseSource = QStringLiteral("--pause-ms");
    using namespace receiver::limits;
    // A table of the two times with their ranges. The entries hold a reference to the option and a
    // pointer into request, so the array can be const while the loop still writes the values.
    const struct
    {
        const QCommandLineOption &option;
        double low;
        double high;
        std::optional<double> *value;
    } numbers[] = {{TimingToneMsOption, MinTimingToneMs, MaxTimingToneMs, &request.toneMs},
                   {TimingPauseMsOption, MinTimingPauseMs, MaxTimingPauseMs, &request.pauseMs}};
    for (const auto &n : numbers)
        if (parser.isSet(n.option) && !(*n.value = optionNumber(parser, n.option, n.low, n.high, error)))
            return std::nullopt;
    if (parser.isSet(LevelOption)) {
        const std::optional<double> level = optionNumber(parser, LevelOption, MinTimingLevelDbm0, MaxTimingLevelDbm0, error);
        if (!level)
            return std::nullopt;
        request.levelDbm0 = *level;
    }
    if (parser.isSet(RepeatOption)) {
        const std::optional<int> repeat = optionWhole(parser, RepeatOption, 1, MaxTimingRepeats, error);
        if (!repeat)
            return std::nullopt;
        request.repeat = *repeat;
    }
    // The latency was read by parseCommon as a session option, but the timing plan needs it as
    // well, so it is copied over. This has to come after parseCommon and before the plan is built.
    request.outputLatencyMs = options.outputLatencyMs;
    receiver::PlanError why;
    const auto plan = planOrError(receiver::buildTimingPlan(request, options.profile, &why), why, error);
    if (!plan)
        return std::nullopt;
    // The timing options hold their plan as a member, not as a base, so no cast is needed here.
    options.plan = *plan;
    return options;
}

QString timingHelp()
{
    QCommandLineParser parser;
    addTiming(parser);
    return subcommandHelp(QStringLiteral("timing"), {}, parser.helpText());
}

QString errorsHelp()
{
    QCommandLineParser parser;
    addErrors(parser);
    return subcommandHelp(QStringLiteral("errors"), {}, parser.helpText());
}

QString talkoffHelp()
{
    QCommandLineParser parser;
    addTalkoff(parser);
    return subcommandHelp(QStringLiteral("talkoff"), {}, parser.helpText());
}

// Lets subcommands defined elsewhere take the same session options. Call it before adding their
// own, because it also prepares the parser, and give parseSessionOptions the same value for
// boards.
void addSessionOptions(QCommandLineParser &parser, Boards boards)
{
    addCommon(parser);
    if (boards == Boards::Several)
        addBoards(parser);
}

// The parser has to come from addSessionOptions with the same boards value: with Several here but
// not there, parseCommon would ask for --serial and --skip-missing, which the parser doesn't know.
// repeatable holds the names of the caller's own options that may be given more than once; the
// ones for several boards are added here. On success the caller checks options.help and then reads
// its own options from parser.
bool parseSessionOptions(QCommandLineParser &parser, const QStringList &arguments, SessionOptions &options,
                         QString *error, Boards boards, const QStringList &repeatable)
{
    return parseCommon(parser, arguments, options, error,
                       boards == Boards::Several ? BoardsRepeatable + repeatable : repeatable);
}

} // namespace rig
