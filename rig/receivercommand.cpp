#include "rig/receivercommand.h"

#include "rig/boardlink.h"
#include "rig/cli.h"
#include "receiver/receiverio.h"
#include "rig/receiveroptions.h"

#include <QDateTime>

#include <cstdio>

namespace rig {

int runReceiverSession(const SubcommandParser &command, const SessionSetup &setup, const receiver::OutputOptions &outputs,
                       const std::function<bool(receiver::ReceiverRun &run, receiver::RunReport &report, QString *error)> &body)
{
    QString error;
    if (!receiver::checkOutputs(outputs, &error))
        return command.fail(ExitUsage, error);
    const std::unique_ptr<TBlockSerial> link = openBoard(command, setup.port, Reset::AsWindow);
    if (!link)
        return ExitUsage;
    printError(link->Device() + QStringLiteral(" connected"));

    receiver::RunReport report;
    report.command = setup.command;
    report.port = setup.port;
    report.device = setup.device;
    report.referenceDbfs = setup.referenceDbfs;
    report.started = isoTimeNow();

    receiver::ReceiverIo io(*link, setup.device, setup.referenceDbfs);
    receiver::ReceiverRun run(io.io(), receiver::RunEvents{printError, {}, {}, {}});
    if (!run.calibrate(&error) || !body(run, report, &error))
        return command.fail(ExitUsage, error);
    report.calibrationMs = run.calibrationMs();
    report.timing = run.timing();

    std::fputs(qPrintable(receiver::resultTable(report)), stdout);
    std::fflush(stdout);
    if (!receiver::writeOutputs(report, outputs, &error))
        return command.fail(ExitUsage, error);
    return receiver::reportPassed(report) ? ExitDone : ExitCheckFailed;
}

} // namespace rig
