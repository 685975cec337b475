/*
 * Runs the digit error measurement on a receiver and stores the result, with the limit it is
 * judged by, in the session's report. Options are parsed first, and bad usage or help returns
 * before a session starts. The rest happens in the callback given to runReceiverSession, whose
 * result becomes the exit code.
 */
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"
#include "tone/player.h"

#include <cstdio>

int runErrors(const QStringList &arguments)
{
    const rig::SubcommandParser command(QStringLiteral("errors"), {});
    QString error;
    const std::optional<rig::ErrorsOptions> options =
        rig::parseErrorsOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::errorsHelp()), stdout);
        return rig::ExitDone;
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(rig::runReceiverSession(command, QStringLiteral("errors"), *options,
                                              [&](receiver::ReceiverRun &run, receiver::RunReport &report, QString *runError) {
                                                  // Receives the part measured so far if the run ends
                                                  // early. It is kept only when there is no full
                                                  // result and keepUnfinished agrees.
                                                  receiver::ErrorRun unfinished;
                                                  const auto result = run.runErrors(options->digits, runError,
                                                                                    receiver::ErrorPartMs, &unfinished);
                                                  report.errors = result;
                                                  if (!result && rig::keepUnfinished(run, report))
                                                      report.errors = unfinished;
                                                  // The limit is set on a partial result as well, but
                                                  // the return value still depends on the full one.
                                                  if (report.errors) {
                                                      report.errors->maxRatePct = options->maxRatePct;
                                                      report.errors->maxRateSource = options->maxRateSource;
                                                  }
                                                  return result.has_value();
                                              }));
}
