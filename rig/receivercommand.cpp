#include "rig/receivercommand.h"

#include "rig/boardlink.h"
#include "rig/cli.h"
#include "receiver/receiverio.h"
#include "rig/receiveroptions.h"
#include "rig/stopsignal.h"

#include <QDateTime>

#include <cstdio>

namespace rig {

int runReceiverSession(const SubcommandParser &command, const QString &name, const SessionOptions &options,
                       const std::function<bool(receiver::ReceiverRun &run, receiver::RunReport &report, QString *error)> &body)
{
    QString error;
    if (!receiver::checkOutputs(options.outputs, &error))
        return command.fail(ExitUsage, error);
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

    receiver::ReceiverIo io(*link, options.device, options.referenceDbfs, options.sampling, options.outputLatencyMs);
    receiver::RunIo runIo = io.io();
    // Ctrl-C ends the play under way; what was measured until then is kept and written.
    installStopHandlers();
    runIo.stopRequested = [] { return stopRequested(); };
    receiver::ReceiverRun run(std::move(runIo), receiver::RunEvents{printError, {}, {}, {}, {}, {}});
    const bool calibrated = run.calibrate(&error);
    if (!calibrated && !run.stopped())
        return command.fail(ExitUsage, error + QStringLiteral("; check the wiring, the audio device and --reference-dbfs"));
    const bool ran = calibrated && body(run, report, &error);
    if (!ran && !run.stopped())
        return command.fail(ExitUsage, error);
    report.incomplete = run.stopped();
    if (report.incomplete)
        report.stopCause = receiver::StopCause::User;
    if (report.incomplete)
        printError(QStringLiteral("stopped: what was measured until then is marked incomplete"));
    report.calibrationMs = run.calibrationMs();
    report.timing = run.timing();
    report.sampling = run.sampling();
    report.audio = run.audioTimeBase();

    std::fputs(qPrintable(receiver::resultTable(report)), stdout);
    std::fflush(stdout);
    if (!receiver::writeOutputs(report, options.outputs, &error))
        return command.fail(ExitUsage, error);
    if (report.incomplete)
        return ExitIncomplete;
    return receiver::reportPassed(report) ? ExitDone : ExitCheckFailed;
}

} // namespace rig
