/*
 * Carries a receiver measurement from opened hardware to exit code, with the measurement itself
 * supplied by the caller as a callback. runReceiverSession() handles a single board directly and
 * hands over to runBoardsSession() when several ports or any serial numbers are given. Both print
 * the tables before writing the output files, and both keep the results of a run stopped early.
 * The report's incomplete flag is shared state: a callback sets it through keepUnfinished(), and
 * the session reads it to tell a shortened run from a failed one.
 */
#include "rig/receivercommand.h"

#include "rig/boardlink.h"
#include "rig/cli.h"
#include "receiver/boards.h"
#include "receiver/boardsreport.h"
#include "receiver/receiverio.h"
#include "rig/receiveroptions.h"
#include "rig/stopsignal.h"

#include <QDateTime>

#include <cstdio>

namespace rig {

// Ports and serial numbers are paired by position. With two ports and one serial number, value()
// gives the second board an empty one instead of reading past the end.
receiver::BoardsSetup boardsSetup(const SessionOptions &options)
{
    receiver::BoardsSetup setup;
    for (int i = 0; i < options.ports.size(); ++i)
        setup.boards.append({options.ports.at(i), options.serials.value(i)});
    setup.device = options.device;
    setup.referenceDbfs = options.referenceDbfs;
    setup.sampling = options.sampling;
    setup.outputLatencyMs = options.outputLatencyMs;
    setup.skipMissing = options.skipMissing;
    return setup;
}

namespace {

// Every board's own table, then the boards against their verdicts.
int runBoardsSession(const SubcommandParser &command, const QString &name, const SessionOptions &options,
                     const receiver::BoardBody &body)
{
    QString error;
    receiver::RunReport report;
    report.command = name;
    report.device = options.device;
    report.referenceDbfs = options.referenceDbfs;
    report.profile = options.profile;
    report.started = isoTimeNow();
    const receiver::BoardsSetup setup = boardsSetup(options);
    installStopHandlers();
    QStringList unanswered;
    const std::optional<QVector<receiver::BoardOutcome>> outcomes =
        receiver::runBoards(setup, report, body, printError, [] { return stopRequested(); }, &error, &unanswered);
    // The hint is left out when no board answered, since skipping them all would leave nothing to
    // measure: with three boards it is dropped only if all three are unanswered.
    if (!outcomes && unanswered.size() < setup.boards.size())
        return command.fail(ExitUsage, error + QStringLiteral(" (--skip-missing goes on without it)"));
    if (!outcomes)
        return command.fail(ExitUsage, error);
    // A stop does not return here; the tables and files below are still produced from what was
    // measured.
    if (stopRequested())
        printError(QStringLiteral("stopped: what was measured until then is marked incomplete"));
    for (const receiver::BoardOutcome &o : *outcomes) {
        std::fputs(qPrintable(QStringLiteral("== %1: %2\n").arg(receiver::boardName(o.board), receiver::boardVerdict(o))),
                   stdout);
        // In the other states only the verdict line above is printed, without a table.
        if (o.state == receiver::BoardState::Done || o.state == receiver::BoardState::DroppedOut)
            std::fputs(qPrintable(receiver::resultTable(o.report)), stdout);
    }
    std::fputs(qPrintable(receiver::boardsSummary(*outcomes)), stdout);
    std::fflush(stdout);
    // The writers hold references to report and outcomes, so they must not be kept beyond this
    // function.
    const receiver::OutputWriters writers{[&] { return receiver::boardsHtml(report, *outcomes); },
                                          [&] { return receiver::boardsJson(report, *outcomes); },
                                          [&] { return receiver::boardsJunit(report, *outcomes); }};
    if (!receiver::writeOutputs(writers, options.outputs, &error))
        return command.fail(ExitUsage, error);
    // Judged after the files are written, so they exist even when the run ends in an error or a
    // failed check.
    if (!receiver::anyBoardTested(*outcomes))
        return command.fail(ExitUsage, QStringLiteral("no board could be tested"));
    // Tested before the verdict, so a stopped run reports that it is incomplete and not that the
    // receiver passed or failed.
    if (stopRequested())
        return ExitIncomplete;
    return receiver::boardsPassed(*outcomes) ? ExitDone : ExitCheckFailed;
}

} // namespace

// To be called by a body whose measurement failed, before it stores partial results. Only a board
// or audio failure qualifies; for any other cause it returns false and leaves the report alone.
bool keepUnfinished(const receiver::ReceiverRun &run, receiver::RunReport &report)
{
    if (run.failure() != receiver::StopCause::Board && run.failure() != receiver::StopCause::Audio)
        return false;
    report.incomplete = true;
    return true;
}

int runReceiverSession(const SubcommandParser &command, const QString &name, const SessionOptions &options,
                       const std::function<bool(receiver::ReceiverRun &run, receiver::RunReport &report, QString *error)> &body)
{
    QString error;
    // Checked before the board is opened, so a bad output is refused before time is spent on
    // measuring.
    if (!receiver::checkOutputs(options.outputs, &error))
        return command.fail(ExitUsage, error);
    // A serial number is only written in the boards' results; one board without one keeps today's.
    if (options.ports.size() > 1 || !options.serials.isEmpty())
        return runBoardsSession(command, name, options, body);
    const std::unique_ptr<TBlockSerial> link = openBoard(command, options.port, Reset::AsWindow);
    if (!link)
        return ExitUsage;
    printError(link->Device() + QStringLiteral(" connected"));

    receiver::RunReport report;
    report.command = name;
    report.port = options.port;
    report.device = options.device;
    report.referenceDbfs = options.referenceDbfs;
    report.profile = options.profile;
    report.started = isoTimeNow();

    // Works on the opened link and is itself used by the run, so link, io and run must be declared
    // in this order: locals are destroyed in reverse, the run first.
    receiver::ReceiverIo io(*link, options.device, options.referenceDbfs, options.sampling, options.outputLatencyMs);
    receiver::RunIo runIo = io.io();
    // Ctrl-C ends the play under way; what was measured until then is kept and written.
    installStopHandlers();
    // Has to be set before runIo is moved into the run, which is where the stop is noticed.
    runIo.stopRequested = [] { return stopRequested(); };
    receiver::ReceiverRun run(std::move(runIo), receiver::RunEvents{printError, {}, {}, {}, {}, {}, {}});
    // A false result has two meanings. If the run was stopped, the function goes on and writes an
    // incomplete report; otherwise calibration failed and nothing is worth reporting.
    const bool calibrated = run.calibrate(&error);
    if (!calibrated && !run.stopped())
        return command.fail(ExitUsage, error + QStringLiteral("; check the wiring, the audio device and --reference-dbfs"));
    // The body is not called unless calibration succeeded.
    const bool ran = calibrated && body(run, report, &error);
    // A body that kept what it measured before an error marks the report incomplete.
    const bool cutShort = !ran && !run.stopped() && report.incomplete;
    // Three ways remain when the body returns false: a user stop, a failure with partial results
    // kept, and a failure without any. Only the last ends here, with no table or file.
    if (!ran && !run.stopped() && !cutShort)
        return command.fail(ExitUsage, error);
    report.incomplete = run.stopped() || cutShort;
    if (run.stopped())
        report.stopCause = receiver::StopCause::User;
    // The cause and the error text go into the report, so the written results say why the run
    // ended early.
    if (cutShort) {
        report.stopCause = run.failure();
        report.stopDetail = error;
    }
    if (report.incomplete)
        printError(QStringLiteral("stopped%1: what was measured until then is marked incomplete")
                       .arg(cutShort ? QStringLiteral(" (%1)").arg(receiver::stopCauseText(report)) : QString()));
    // The body fills in its own result only; these accompanying figures are read from the run
    // after it has ended.
    report.calibrationMs = run.calibrationMs();
    report.timing = run.timing();
    report.sampling = run.sampling();
    report.audio = run.audioTimeBase();

    // Printed ahead of the files, so a failed write does not lose the result. The flush matters
    // because callers such as runMap() end the process through tone::exitProcess().
    std::fputs(qPrintable(receiver::resultTable(report)), stdout);
    std::fflush(stdout);
    if (!receiver::writeOutputs(report, options.outputs, &error))
        return command.fail(ExitUsage, error);
    // An incomplete run gets its own exit code and is not judged against the profile.
    if (report.incomplete)
        return ExitIncomplete;
    return receiver::reportPassed(report) ? ExitDone : ExitCheckFailed;
}

} // namespace rig
