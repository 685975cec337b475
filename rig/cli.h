#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// What every dtmf-rig subcommand shares: exit codes, option parsing, output.
namespace rig {

inline constexpr char ProgramName[] = "dtmf-rig";
inline constexpr int PinCount = 8;

enum ExitCode {
    ExitDone = 0,
    ExitCheckFailed = 1,
    ExitUsage = 2,   // a bad command line, no connection to the board, or an audio error
    ExitIncomplete = 3,  // stopped by the user before its end; what was measured is written
};

// A subcommand's command line. parse() answers --help itself; a bad option
// or argument is reported on standard error, naming it.
class SubcommandParser
{
public:
    SubcommandParser(const QString &name, const QString &description);

    QCommandLineParser &parser() { return m_parser; }
    void addOption(const QCommandLineOption &option) { m_parser.addOption(option); }
    // The --port option; required wherever it is added.
    void addPortOption();
    void addJsonOption();
    // An argument the subcommand must be given, in order.
    void addArgument(const QString &name, const QString &description);

    // What follows the subcommand's name. Nothing: go on; a code: exit with it.
    std::optional<int> parse(const QStringList &arguments);

    QString port() const;
    bool json() const;
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

    // Reports a usage error as "dtmf-rig NAME: message" with a hint at --help; returns ExitUsage.
    int usageError(const QString &message) const;
    // Reports a failure as "dtmf-rig NAME: message"; returns the code.
    int fail(int code, const QString &message) const;
    QString helpText() const;

private:
    QString m_name;
    QStringList m_arguments;
    QCommandLineParser m_parser;
    QCommandLineOption m_port;
    QCommandLineOption m_json;
    bool m_wantsPort = false;
};

// 2026-12-22T05:30:00.123+01:00: milliseconds and the offset of the given time.
QString isoTime(const QDateTime &time);
// Now, in local time with its offset.
QString isoTimeNow();

// The one number reader of every number option: the option's value from low to high, or
// none with "--X wants a number from A to B, not 'V'" (NaN and infinities too).
std::optional<double> optionNumber(const QCommandLineParser &parser, const QCommandLineOption &option, double low,
                                   double high, QString *error);
// A count: "--X wants a whole number from A to B, not 'V'".
std::optional<qint64> optionWhole(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 low,
                                  qint64 high, QString *error);
// A value given twice is refused, naming the option, rather than the last one taken; only
// the repeatable options (their first names) may come more than once.
bool eachOptionOnce(const QCommandLineParser &parser, const QStringList &repeatable, QString *error);
// Every subcommand's --help and --port, in one wording each.
QCommandLineOption helpOption();
QCommandLineOption portOption();
// What every subcommand's command line starts from: long options after one dash, and --help.
void prepareParser(QCommandLineParser &parser);
// Parses arguments (the first is the program) and refuses a value given twice; false with
// the reason.
bool parseLine(QCommandLineParser &parser, const QStringList &arguments, const QStringList &repeatable, QString *error);
// Qt's help with its usage line naming the subcommand: "Usage: dtmf-rig NAME [options] ARG...".
QString subcommandHelp(const QString &name, const QStringList &arguments, const QString &qtHelp);
// A pin digit 0-7, or nothing.
std::optional<int> parsePin(const QString &text);

// Writes one line to standard output and flushes it at once.
void printLine(const QString &line);
void printJson(const QJsonObject &object);
// Writes one line to standard error.
void printError(const QString &line);

} // namespace rig
