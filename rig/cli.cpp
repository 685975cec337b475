/*
 * Gives the subcommands one way to read a command line and to print. SubcommandParser collects the
 * options and positional arguments registered on it; parse() then runs Qt's parser, refuses
 * repeated options, answers --help and checks the arguments and the port, in that order.
 * Registration must therefore come before parse(), and values are read after it has returned
 * nothing. The number readers fill in an error text on failure and leave the reporting to their
 * caller. The print functions share one writer that ends and flushes each line.
 */
#include "rig/cli.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdio>

namespace rig {

namespace {

constexpr int SecondsPerMinute = 60;
constexpr int MinutesPerHour = 60;
// A range's ends in full ("1000000", not "1e+06").
constexpr int RangeDigits = 12;

// The flush lets a reader at the other end of a pipe get each line as it is printed, since stdout
// is usually buffered in blocks there.
void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

SubcommandParser::SubcommandParser(const QString &name, const QString &description)
    : m_name(name)
    , m_port(portOption())
    // A flag here, as these subcommands print lines as they go; the receiver tests' --json
    // names the file their one report goes to.
    , m_json(QStringLiteral("json"), QStringLiteral("One JSON object a line instead of text."))
{
    m_parser.setApplicationDescription(description);
    prepareParser(m_parser);
}

// Besides registering the option, this makes parse() refuse a missing or empty port.
void SubcommandParser::addPortOption()
{
    m_parser.addOption(m_port);
    m_wantsPort = true;
}

void SubcommandParser::addJsonOption()
{
    m_parser.addOption(m_json);
}

// The name is kept here as well, since parse() finds a missing argument's name by its position in
// this list and the usage line shows it.
void SubcommandParser::addArgument(const QString &name, const QString &description)
{
    m_parser.addPositionalArgument(name, description);
    m_arguments << name;
}

std::optional<int> SubcommandParser::parse(const QStringList &arguments)
{
    QStringList withProgram = arguments;
    // Qt's parser takes the first entry for the program's name; without this the first real
    // argument would be lost.
    withProgram.prepend(QString::fromLatin1(ProgramName));
    QString error;
    if (!parseLine(m_parser, withProgram, {}, &error))
        return usageError(error);
    // Asked before the arguments are counted, so --help works without them.
    if (m_parser.isSet(helpOption().names().constLast())) {
        std::fputs(qPrintable(helpText()), stdout);
        std::fflush(stdout);
        return ExitDone;
    }
    const QStringList given = m_parser.positionalArguments();
    // With one of two arguments given, index 1 is the first one missing.
    if (given.size() < m_arguments.size())
        return usageError(QStringLiteral("%1 is missing").arg(m_arguments.at(given.size())));
    if (given.size() > m_arguments.size())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(given.at(m_arguments.size())));
    if (m_wantsPort && m_parser.value(m_port).isEmpty())
        return usageError(QStringLiteral("--port is required"));
    return std::nullopt;
}

QString SubcommandParser::port() const
{
    return m_parser.value(m_port);
}

bool SubcommandParser::json() const
{
    return m_parser.isSet(m_json);
}

int SubcommandParser::usageError(const QString &message) const
{
    printError(QStringLiteral("%1 %2: %3").arg(QLatin1String(ProgramName), m_name, message));
    printError(QStringLiteral("Try '%1 %2 --help' for more information.").arg(QLatin1String(ProgramName), m_name));
    return ExitUsage;
}

int SubcommandParser::fail(int code, const QString &message) const
{
    printError(QStringLiteral("%1 %2: %3").arg(QLatin1String(ProgramName), m_name, message));
    return code;
}

QString SubcommandParser::helpText() const
{
    return subcommandHelp(m_name, m_arguments, m_parser.helpText());
}

QString subcommandHelp(const QString &name, const QStringList &arguments, const QString &qtHelp)
{
    // Qt names the program only; the usage line names the subcommand too.
    const qsizetype lineEnd = qtHelp.indexOf(QLatin1Char('\n'));
    QString usage = QStringLiteral("Usage: %1 %2 [options]").arg(QLatin1String(ProgramName), name);
    for (const QString &argument : arguments)
        usage += QLatin1Char(' ') + argument;
    // The rest starts at the newline itself, so only Qt's first line is replaced.
    return usage + qtHelp.mid(lineEnd);
}

QString isoTime(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // Dropping the sign first keeps hours and minutes positive: -12600 s gives 210 minutes,
    // written -03:30.
    const int minutes = qAbs(offset) / SecondsPerMinute;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1:%2").arg(minutes / MinutesPerHour, 2, 10, QLatin1Char('0'))
              .arg(minutes % MinutesPerHour, 2, 10, QLatin1Char('0'));
}

QString isoTimeNow()
{
    return isoTime(QDateTime::currentDateTime());
}

std::optional<double> optionNumber(const QCommandLineParser &parser, const QCommandLineOption &option, double low,
                                   double high, QString *error)
{
    bool ok = false;
    const QString text = parser.value(option);
    const double value = text.toDouble(&ok);
    // NaN fails every comparison, so the range is asked as what it must be.
    if (ok && std::isfinite(value) && value >= low && value <= high)
        return value;
    // An option whose range the engine decides from the others says none here.
    const QString range = std::isfinite(low) ? QStringLiteral(" from %1 to %2").arg(low, 0, 'g', RangeDigits).arg(high, 0, 'g', RangeDigits) : QString();
    *error = QStringLiteral("--%1 wants a number%2, not '%3'").arg(option.names().constLast(), range, text);
    return std::nullopt;
}

std::optional<qint64> optionWhole(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 low,
                                  qint64 high, QString *error)
{
    bool ok = false;
    const QString text = parser.value(option);
    // A fraction, an exponent or a number too large for 64 bits clears ok, so nothing is rounded
    // or wrapped.
    const qint64 value = text.toLongLong(&ok);
    if (ok && value >= low && value <= high)
        return value;
    *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
                 .arg(option.names().constLast()).arg(low).arg(high).arg(text);
    return std::nullopt;
}

bool eachOptionOnce(const QCommandLineParser &parser, const QStringList &repeatable, QString *error)
{
    QStringList seen;
    // Qt lists a name once for each time it was given, which is what makes a repeat visible.
    for (const QString &name : parser.optionNames()) {
        if (repeatable.contains(name))
            continue;
        if (seen.contains(name)) {
            *error = QStringLiteral("--%1 is given more than once").arg(name);
            return false;
        }
        seen << name;
    }
    return true;
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
}

QCommandLineOption portOption()
{
    return QCommandLineOption(QStringLiteral("port"),
                              QStringLiteral("Serial port of the board (a name without / is looked up under /dev)."),
                              QStringLiteral("P"));
}

void prepareParser(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
}

bool parseLine(QCommandLineParser &parser, const QStringList &arguments, const QStringList &repeatable, QString *error)
{
    // parse() reports a failure and returns, where process() would end the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    return eachOptionOnce(parser, repeatable, error);
}

std::optional<int> parsePin(const QString &text)
{
    // With PinCount 8 the upper bound is '8', so "7" passes while "8" and "07" are refused. The
    // size is tested first because at(0) needs a character to be there.
    if (text.size() != 1 || text.at(0) < QLatin1Char('0') || text.at(0) >= QLatin1Char('0' + PinCount))
        return std::nullopt;
    return text.at(0).unicode() - '0';
}

void printLine(const QString &line)
{
    write(stdout, line.toUtf8());
}

void printJson(const QJsonObject &object)
{
    // The compact form has no line breaks, which keeps one object to a line.
    write(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void printError(const QString &line)
{
    // Messages use the locale's encoding, while standard output gets UTF-8 whatever the locale.
    write(stderr, line.toLocal8Bit());
}

} // namespace rig
