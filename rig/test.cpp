/*
 * Runs the chosen suite's vectors against the receiver in one session and reports their results. A
 * usage error or help returns an exit code; otherwise the process ends inside the function with
 * the session's code. The callback fills the report with full or partial results and adds the
 * suite's name and the untested parameters either way.
 */
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"
#include "tone/player.h"

#include <cstdio>

int runTest(const QStringList &arguments)
{
    const rig::SubcommandParser command(QStringLiteral("test"), {});
    QString error;
    const std::optional<rig::ReceiverTestOptions> options =
        rig::parseReceiverTestOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::receiverTestHelp()), stdout);
        return rig::ExitDone;
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(rig::runReceiverSession(command, QStringLiteral("test"), *options,
                                   [&](receiver::ReceiverRun &run, receiver::RunReport &report, QString *runError) {
                                       QVector<receiver::VectorResult> unfinished;
                                       // A run that does not finish gives no value here; its
                                       // partial results are taken from unfinished instead.
                                       const auto results = run.runVectors(options->vectors, runError, &unfinished);
                                       if (results)
                                           report.vectors = *results;
                                       else if (rig::keepUnfinished(run, report))
                                           report.vectors = unfinished;
                                       report.suite = receiver::suiteName(options->suite);
                                       // Worked out from the profile alone, not from which vectors
                                       // ran.
                                       report.untested = receiver::untestedParameters(options->profile);
                                       return results.has_value();
                                   }));
}
