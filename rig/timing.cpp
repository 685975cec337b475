/*
 * Makes the timing measurement in a receiver session and leaves the process with the session's
 * code. Help and bad options return to the caller before the session opens. Within the session the
 * callback stores a single timing result, complete or, if keepUnfinished() agrees, partial.
 */
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"
#include "tone/player.h"

#include <cstdio>

int runTiming(const QStringList &arguments)
{
    const rig::SubcommandParser command(QStringLiteral("timing"), {});
    QString error;
    // The options are not parsed by command, which serves the usage error and the session.
    const std::optional<rig::TimingOptions> options =
        rig::parseTimingOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::timingHelp()), stdout);
        return rig::ExitDone;
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(rig::runReceiverSession(command, QStringLiteral("timing"), *options,
                                   [&](receiver::ReceiverRun &run, receiver::RunReport &report, QString *runError) {
                                       receiver::TimingResult unfinished;
                                       const auto result = run.runTiming(options->plan, runError, &unfinished);
                                       if (result)
                                           report.receiverTiming = *result;
                                       else if (rig::keepUnfinished(run, report))
                                           report.receiverTiming = unfinished;
                                       // A kept partial result still returns false, so the session
                                       // can tell it from a finished run.
                                       return result.has_value();
                                   }));
}
