/*
 * Runs the speech vectors of the talk-off subcommand in a receiver session and ends the process
 * with the session's code. Bad options and help return before any session starts. The order at the
 * end matters: session, release of the synthetic voices, process exit.
 */
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"
#include "tone/player.h"

#include <cstdio>

int runTalkoff(const QStringList &arguments)
{
    const rig::SubcommandParser command(QStringLiteral("talkoff"), {});
    QString error;
    // Not const, since synthetic is reset before the exit.
    std::optional<rig::TalkoffOptions> options =
        rig::parseTalkoffOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::talkoffHelp()), stdout);
        return rig::ExitDone;
    }
    // Held in a variable so that the reset below can come between the session and the exit.
    const int code = rig::runReceiverSession(command, QStringLiteral("talkoff"), *options,
                                             [&](receiver::ReceiverRun &run, receiver::RunReport &report, QString *runError) {
                                                 QVector<receiver::VectorResult> unfinished;
                                                 const auto results = run.runVectors(options->speech, runError, &unfinished);
                                                 if (results)
                                                     report.vectors = *results;
                                                 else if (rig::keepUnfinished(run, report))
                                                     report.vectors = unfinished;
                                                 // Set whether the run finished or not, so a partial
                                                 // report carries the name too.
                                                 report.suite = QStringLiteral("talk-off");
                                                 return results.has_value();
                                             });
    // The synthetic voices' folder goes before the exit, which runs no destructors.
    options->synthetic.reset();
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(code);
}
