#include "rig/receiveroptions.h"

#include "receiver/receiverio.h"

#include <QCommandLineParser>

#include <cmath>

namespace rig {

namespace {

// Above this, two components at 0 dBm0 would reach full scale; below, the quietest vectors
// would sit under a sound card's noise.
constexpr double MinReferenceDbfs = -40;
constexpr double MaxReferenceDbfs = -7;

const QCommandLineOption PortOption(QStringLiteral("port"), QStringLiteral("The board's serial port."),
                                    QStringLiteral("P"));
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
                                     QStringLiteral("standard (all sixteen symbols per vector) or quick "
                                                    "(1 5 9 D)."),
                                     QStringLiteral("NAME"), QStringLiteral("standard"));
const QCommandLineOption OnlyOption(QStringLiteral("only"), QStringLiteral("Run only these vectors."),
                                    QStringLiteral("NAME,..."));
const QCommandLineOption SpeechOption(QStringLiteral("speech"),
                                      QStringLiteral("Also play this speech recording (WAV); no digit may "
                                                     "be seen."),
                                      QStringLiteral("FILE"));
const QCommandLineOption ParamOption(QStringLiteral("param"),
                                     QStringLiteral("duration, pause, break, offset-low, offset-high, twist "
                                                    "or level."),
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
const QCommandLineOption HelpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Show this help."));

void addCommon(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({HelpOption, PortOption, DeviceOption, ReferenceOption, ReportOption, JunitOption,
                       JsonOption});
}

void addTest(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays the standard's test vectors into the receiver and judges what its pins show.\n"
                       "Exit 0 when every vector passes, 1 when one fails, 2 on a usage, connection or "
                       "audio error."));
    addCommon(parser);
    parser.addOptions({SuiteOption, OnlyOption, SpeechOption});
}

void addSweep(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Plays one parameter over a range and finds where the receiver's rate crosses 50 %.\n"
                       "Exit 0 when the boundary lies between the standard's limits, 1 when not (or none "
                       "was found), 2 on a usage, connection or audio error."));
    addCommon(parser);
    parser.addOptions({ParamOption, FromOption, ToOption, StepOption, BisectOption, ResolutionOption,
                       TrialsOption});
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

// Parses, handles --help, and reads the options both commands share.
template<typename Options>
bool parseCommon(QCommandLineParser &parser, const QStringList &arguments, Options &options, QString *error)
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
    options.port = parser.value(PortOption);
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
    options.outputs = {parser.value(ReportOption), parser.value(JunitOption), parser.value(JsonOption)};
    return true;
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
    if (!parseCommon(parser, arguments, options, error))
        return std::nullopt;
    if (options.help)
        return options;
    const std::optional<receiver::Suite> suite = receiver::parseSuite(parser.value(SuiteOption));
    if (!suite) {
        *error = QStringLiteral("Unknown suite \"%1\" for --suite (standard or quick)").arg(parser.value(SuiteOption));
        return std::nullopt;
    }
    QVector<receiver::TestVector> vectors = receiver::suiteVectors(*suite);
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
    options.vectors = *chosen;
    return options;
}

std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addSweep(parser);
    SweepOptions options;
    if (!parseCommon(parser, arguments, options, error))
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
    // Every value before the first play, so that a run never ends on one it cannot play. What
    // the generator refuses grows with each parameter's value, so a bisection's ends bound it.
    const QVector<double> values = options.step ? receiver::stepValues(*from, *to, *options.step)
                                                : QVector<double>{*from, *to};
    QString unplayable;
    if (!receiver::checkSweepValues(*param, values, options.trials, options.referenceDbfs, &unplayable)) {
        *error = QStringLiteral("--from %1 --to %2: %3 (--reference-dbfs %4)")
                     .arg(*from).arg(*to).arg(unplayable).arg(options.referenceDbfs);
        return std::nullopt;
    }
    return options;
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

} // namespace rig
