/*
 * Drives one pin of the board to a level and shows what it read before and after. The three
 * subcommands share one function and differ in the operation, name and help text they pass. It
 * parses the pin, opens the link, reads, drives, reads again, prints both levels and then picks
 * the exit code from the send error, the raw replies and the final level.
 */
#include "rig/boardlink.h"
#include "rig/cli.h"
#include "rig/subcommands.h"

#include "link/board.h"

#include <QJsonObject>

namespace {

// Flip lasts only until the first reading, which turns it into Set or Clear.
enum class Operation { Set, Clear, Flip };

int drivePin(Operation operation, const QString &name, const QString &description, const QStringList &arguments)
{
    rig::SubcommandParser command(name, description);
    command.addArgument(QStringLiteral("N"), QStringLiteral("The pin, 0 to 7."));
    command.addPortOption();
    command.addJsonOption();
    if (const std::optional<int> exitCode = command.parse(arguments))
        return *exitCode;
    // Must follow parse(): constFirst() needs a list that is not empty.
    const QString pinText = command.positionalArguments().constFirst();
    const std::optional<int> pin = rig::parsePin(pinText);
    if (!pin)
        return command.usageError(QStringLiteral("N is a pin from 0 to 7, not '%1'").arg(pinText));

    // No reset, since that could change the level that before reports and a flip starts from.
    const std::unique_ptr<TBlockSerial> link = rig::openBoard(command, command.port(), rig::Reset::No);
    if (!link)
        return rig::ExitUsage;
    // The raw reply is kept beside the level, so that silence can later be told from an answer
    // that holds no level.
    const QByteArray beforeReply = board::queryPin(*link, *pin);
    const std::optional<char> before = board::pinLevel(beforeReply);
    if (operation == Operation::Flip) {
        if (!before)
            return command.fail(rig::ExitCheckFailed,
                                QStringLiteral("pin %1 gave no level to flip from").arg(*pin));
        // Pin 3 reading 0 becomes Set; reading 1, it becomes Clear.
        operation = before == '0' ? Operation::Set : Operation::Clear;
    }
    const board::Drive drive = operation == Operation::Set ? board::Drive::Set : board::Drive::Clear;
    const QString upper = board::driveName(drive);
    QString sendError;
    std::optional<char> after;
    QByteArray afterReply;
    // After a failed send there is no second reading, so after and afterReply stay empty.
    if (board::drivePin(*link, *pin, drive, &sendError)) {
        afterReply = board::queryPin(*link, *pin);
        after = board::pinLevel(afterReply);
    }
    const bool ok = sendError.isEmpty() && after == board::levelAfter(drive);

    // Printed before the checks below, so a failed run still shows both levels.
    if (command.json()) {
        // The operation is taken from drive, so a flip is reported as the set or clear it became.
        QJsonObject result{{QStringLiteral("pin"), *pin},
                           {QStringLiteral("operation"), QString::fromLatin1(board::driveVerb(drive))},
                           {QStringLiteral("before"), board::stateText(before)},
                           {QStringLiteral("after"), board::stateText(after)},
                           {QStringLiteral("ok"), ok}};
        if (!sendError.isEmpty())
            result.insert(QStringLiteral("error"), sendError);
        rig::printJson(result);
    } else {
        rig::printLine(QStringLiteral("pin %1: %2 -> %3").arg(*pin).arg(board::stateText(before), board::stateText(after)));
    }
    // Tested first: a failed send also leaves afterReply empty, and with an empty first reply the
    // message below would hide the send error.
    if (!sendError.isEmpty())
        return command.fail(rig::ExitCheckFailed, sendError);
    // Not a word back before or after: from this side a board that stopped reading and one
    // that reads but never answers look alike.
    if (beforeReply.isEmpty() && afterReply.isEmpty())
        return command.fail(rig::ExitCheckFailed,
                            QStringLiteral("the board did not answer, before or after %1: it may not have taken "
                                           "the command").arg(upper));
    // An empty before does not fail a set or clear whose final level is right.
    if (!ok)
        return command.fail(rig::ExitCheckFailed,
                            QStringLiteral("pin %1 reads %2 after %3").arg(*pin).arg(board::stateText(after), upper));
    return rig::ExitDone;
}

} // namespace

int runSet(const QStringList &arguments)
{
    return drivePin(Operation::Set, QStringLiteral("set"),
                    QStringLiteral("Reads pin N, sends \"gpio set N\", reads it back and prints both levels.\n"
                                   "Exits 1 when the pin does not read high afterwards. The board is not reset."),
                    arguments);
}

int runClear(const QStringList &arguments)
{
    return drivePin(Operation::Clear, QStringLiteral("clear"),
                    QStringLiteral("Reads pin N, sends \"gpio clear N\", reads it back and prints both levels.\n"
                                   "Exits 1 when the pin does not read low afterwards. The board is not reset."),
                    arguments);
}

int runFlip(const QStringList &arguments)
{
    return drivePin(Operation::Flip, QStringLiteral("flip"),
                    QStringLiteral("Reads pin N and drives it to the other level: \"gpio set N\" when it reads 0,\n"
                                   "\"gpio clear N\" otherwise; reads it back and prints both levels. Exits 1 when\n"
                                   "the pin gave no level or does not show the new one. The board is not reset."),
                    arguments);
}
