#pragma once

#include "receiver/acceptmap.h"
#include "receiver/outputs.h"
#include "receiver/plans.h"
#include "receiver/profile.h"
#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace rig {

// What every receiver-test subcommand takes: the board, the sound card, the level, the
// profile, how to read the pins and where the results go.
struct SessionOptions
{
    bool help = false;
    QString port;         // the first of ports
    QStringList ports;    // each board's, in order; one unless the subcommand takes several
    QStringList serials;  // each board's serial number, paired with ports; empty when none given
    bool skipMissing = false;  // a board that does not answer is left out instead of ending the run
    QString device;
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Profile profile;
    receiver::Sampling sampling = receiver::Sampling::Fast;
    double outputLatencyMs = 0;
    receiver::OutputOptions outputs;
};

// Each subcommand's options: the session's settings and the engine's plan.
struct ReceiverTestOptions : SessionOptions, receiver::SuitePlan
{
};

struct SweepOptions : SessionOptions, receiver::SweepPlan
{
};

// The profile is read as for the others; the digits are nominal under any.
struct ErrorsOptions : SessionOptions, receiver::ErrorsPlan
{
};

struct TalkoffOptions : SessionOptions, receiver::TalkoffPlan
{
};

struct MapOptions : SessionOptions, receiver::MapPlan
{
};

struct TimingOptions : SessionOptions
{
    receiver::TimingPlan plan;
};

struct ProfilesOptions
{
    bool help = false;
    bool json = false;
    QString only;  // a profile's name or file; empty: the built-in ones
};

std::optional<ErrorsOptions> parseErrorsOptions(const QStringList &arguments, QString *error);
std::optional<TalkoffOptions> parseTalkoffOptions(const QStringList &arguments, QString *error);
QString errorsHelp();
QString talkoffHelp();

// arguments[0] is the program's name; a bad option gives none and an error that names it.
std::optional<ReceiverTestOptions> parseReceiverTestOptions(const QStringList &arguments, QString *error);
std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error);
std::optional<MapOptions> parseMapOptions(const QStringList &arguments, QString *error);
std::optional<ProfilesOptions> parseProfilesOptions(const QStringList &arguments, QString *error);
std::optional<TimingOptions> parseTimingOptions(const QStringList &arguments, QString *error);
QString receiverTestHelp();
QString timingHelp();
QString sweepHelp();
QString mapHelp();
QString profilesHelp();
// The option that sets a field of the engine's requests ("toneMs": "--tone-ms"): the member's
// name in dashes, but for the level-twist map's levels.
QString optionName(const QString &field);
// The profile's figures as lines for the terminal: key, value with unit, source.
QString profileText(const receiver::Profile &profile);


// For a subcommand with options of its own: the options every receiver run takes, and their
// parsing (--help included) once the subcommand has added its own to the parser. With
// Boards::Several, --port may be given more than once, with --serial paired and --skip-missing;
// repeatable names the subcommand's own options that may come more than once too.
enum class Boards { One, Several };
void addSessionOptions(QCommandLineParser &parser, Boards boards = Boards::One);
bool parseSessionOptions(QCommandLineParser &parser, const QStringList &arguments, SessionOptions &options,
                         QString *error, Boards boards = Boards::One, const QStringList &repeatable = {});

} // namespace rig
