/*
 * Runs the sweep subcommand from its arguments to the end of the process. A bad option or a
 * request for help returns an exit code at once; anything else runs a receiver session, whose
 * callback makes the sweep and fills the report. After a session the function does not return: the
 * process ends with the session's code.
 */
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"
#include "tone/player.h"

#include <cstdio>

int runSweep(const QStringList &arguments)
{
    const rig::SubcommandParser command(QStringLiteral("sweep"), {});
    QString error;
    // The option parser expects the program's name first, which arguments does not hold.
    const std::optional<rig::SweepOptions> options =
        rig::parseSweepOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::sweepHelp()), stdout);
        return rig::ExitDone;
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(rig::runReceiverSession(command, QStringLiteral("sweep"), *options,
                                   [&](receiver::ReceiverRun &run, receiver::RunReport &report, QString *runError) {
                                       receiver::SweepResult unfinished;
                                       const auto result = run.runSweep(options->profile, options->param, options->from, options->to,
                                                                        options->step, options->resolution,
                                                                        options->trials, runError, options->setup, &unfinished);
                                       // Without a result, keepUnfinished() decides whether the
                                       // partial sweep goes into the report; if it declines,
                                       // nothing is appended.
                                       if (result)
                                           report.sweeps.append(*result);
                                       else if (rig::keepUnfinished(run, report))
                                           report.sweeps.append(unfinished);
                                       return result.has_value();
                                   }));
}
