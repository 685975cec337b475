/*
 * Runs the map subcommand: its options are parsed first, then a shared receiver session opens the
 * hardware, calls back for the measurement, and prints and writes the report. The callback puts
 * either the full map or the part measured before a board or audio failure into that report.
 */
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"
#include "tone/player.h"

#include <cstdio>

int runMap(const QStringList &arguments)
{
    // Used for the name and for reporting errors; parseMapOptions() does the parsing. It gets the
    // program name put in front, since main() has stripped it.
    const rig::SubcommandParser command(QStringLiteral("map"), {});
    QString error;
    const std::optional<rig::MapOptions> options =
        rig::parseMapOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::mapHelp()), stdout);
        return rig::ExitDone;
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(rig::runReceiverSession(
        command, QStringLiteral("map"), *options,
        [&](receiver::ReceiverRun &run, receiver::RunReport &report, QString *runError) {
            receiver::MapResult unfinished;
            const auto result = run.runMap(receiver::RayMap(options->kind, options->directions, options->resolution),
                                           options->profile, options->trials, runError, &unfinished);
            // A partial map is stored, yet the callback still returns false: keepUnfinished() has
            // marked the report incomplete, and that mark is how the session tells a run cut short
            // from a plain failure.
            if (result)
                report.map = *result;
            else if (rig::keepUnfinished(run, report))
                report.map = unfinished;
            return result.has_value();
        }));
}
