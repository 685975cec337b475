/*
 * Polls the board's pins in a loop, feeds the readings to a decoder and prints a line whenever the
 * decoder has a finished burst. Results go out as text or JSON, while connection messages go
 * through printError(). The loop ends on a time limit, a cycle limit or a stop signal, and all
 * three lead to the same last step, which prints the symbols still pending. The decoder and the
 * time limit count from one common start.
 */
#include "rig/boardlink.h"
#include "rig/cli.h"
#include "rig/stopsignal.h"
#include "rig/subcommands.h"

#include "dtmf/codetable.h"
#include "dtmf/decoder.h"
#include "dtmf/pollcycle.h"
#include "link/protocol.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace {

const QString IncompleteMark = QStringLiteral(" (incomplete)");
// A run ends after its 100000 cycles long before this; it only keeps the clock arithmetic in range.
constexpr double MaxRunSeconds = 1e6;
// Shorter than one poll cycle, a run would end before its first reading.
constexpr double MinRunSeconds = 0.001;

// The timestamps flag matters for text only; a JSON line carries its time in any case.
struct Format {
    bool json = false;
    bool timestamps = false;
};

// Holds the members that a key event and a symbol inside a burst have in common, so both read
// alike in the JSON.
QJsonObject changeObject(const KeyChange &change)
{
    return {{QStringLiteral("key"), QString::fromLatin1(change.key)},
            {QStringLiteral("symbol"), change.symbol},
            {QStringLiteral("at_ms"), change.atMs}};
}

// The time printed is the moment of printing, while at_ms counts from the start of the run. In
// JSON the "incomplete" member is present only when true, so a reader must take its absence as
// false.
void printBurst(const Format &format, const DtmfLine &line, qint64 atMs, bool incomplete)
{
    if (format.json) {
        QJsonArray symbols;
        for (const KeyChange &change : line.symbols)
            symbols.append(changeObject(change));
        QJsonObject object{{QStringLiteral("type"), QStringLiteral("line")},
                           {QStringLiteral("line"), line.text},
                           {QStringLiteral("time"), rig::isoTimeNow()},
                           {QStringLiteral("at_ms"), atMs},
                           {QStringLiteral("symbols"), symbols}};
        if (incomplete)
            object.insert(QStringLiteral("incomplete"), true);
        rig::printJson(object);
        return;
    }
    // The mark goes behind the text and the time in front, so a burst "12" cut off at the end
    // reads as the time, a space, and "12 (incomplete)".
    QString text = line.text;
    if (incomplete)
        text += IncompleteMark;
    if (format.timestamps)
        text.prepend(rig::isoTimeNow() + QLatin1Char(' '));
    rig::printLine(text);
}

// Prints JSON even when --json is not given. The type "key" tells these objects from the "line"
// objects of printBurst() in the same output.
void printChange(const KeyChange &change)
{
    QJsonObject object = changeObject(change);
    object.insert(QStringLiteral("type"), QStringLiteral("key"));
    object.insert(QStringLiteral("time"), rig::isoTimeNow());
    rig::printJson(object);
}

} // namespace

int runMonitor(const QStringList &arguments)
{
    rig::SubcommandParser command(QStringLiteral("monitor"),
        QStringLiteral("Connects to the board as the window does (it receives \"gpio reset\"), polls its\n"
                       "pins and prints each burst of DTMF symbols as one line once the pins have been\n"
                       "quiet for more than a second. Ends after --seconds, after 100000 cycles, or on\n"
                       "Ctrl-C / SIGINT / SIGTERM; symbols still pending then are printed as a last\n"
                       "line marked incomplete."));
    command.addPortOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("End the run after S seconds."), QStringLiteral("S"));
    const QCommandLineOption timestampsOption(QStringLiteral("timestamps"),
        QStringLiteral("Put the time (ISO 8601, milliseconds, local offset) before each line."));
    const QCommandLineOption eventsOption(QStringLiteral("events"),
        QStringLiteral("Also print one JSON object per key change, unknown keys included."));
    command.addOption(secondsOption);
    command.addOption(timestampsOption);
    command.addJsonOption();
    command.addOption(eventsOption);
    // A value means the subcommand is over and carries its exit code; without one, parsing
    // succeeded and the run goes on.
    if (const std::optional<int> exitCode = command.parse(arguments))
        return *exitCode;

    // Left empty without --seconds, which leaves the cycle limit and the stop signal to end the
    // run.
    std::optional<DecoderClock::duration> runTime;
    if (command.isSet(secondsOption)) {
        QString error;
        const std::optional<double> seconds =
            rig::optionNumber(command.parser(), secondsOption, MinRunSeconds, MaxRunSeconds, &error);
        if (!seconds)
            return command.usageError(error);
        runTime = std::chrono::duration_cast<DecoderClock::duration>(std::chrono::duration<double>(*seconds));
    }
    const Format format{command.json(), command.isSet(timestampsOption)};

    // Installed before the board is opened, so a Ctrl-C while connecting already counts when the
    // loop first asks stopRequested().
    rig::installStopHandlers();
    const std::unique_ptr<TBlockSerial> link = rig::openBoard(command, command.port(), rig::Reset::AsWindow);
    if (!link)
        return rig::ExitUsage;
    rig::printError(link->Device() + QStringLiteral(" connected"));

    board::send(*link, QByteArrayLiteral(" "));
    rig::printError(QStringLiteral("Waiting for data"));
    // Taken after connecting, so the time spent on opening the board does not use up --seconds.
    const DecoderClock::time_point start = DecoderClock::now();
    TDtmfDecoder decoder(buildDtmfCodes(), start);
    // Set before the first cycle, so no key change passes unreported.
    if (command.isSet(eventsOption))
        decoder.setChangeHook(printChange);

    dtmf::TLinkKeeper keeper([](const QString &line) { rig::printError(line); });
    const auto timeIsUp = [&] { return runTime && DecoderClock::now() - start >= *runTime; };
    // The conditions are tested between cycles only, so a cycle under way is finished first and a
    // run can last slightly longer than --seconds.
    for (int cycles = 0; cycles < dtmf::MaxCycles && !rig::stopRequested() && !timeIsUp(); ++cycles) {
        dtmf::pollCycle(*link, decoder, keeper);
        // One reading of the clock serves both takeLine() and the printed at_ms, so the two agree.
        const DecoderClock::time_point now = DecoderClock::now();
        if (const std::optional<DtmfLine> line = decoder.takeLine(now)) {
            printBurst(format, *line, decoder.msSinceStart(now), false);
            // The window reads the pins after every line; so does the rig, to keep the same timing.
            board::readPinLevels(*link);
        }
    }
    // Reached after each way of leaving the loop. Symbols cut off here do not change the exit
    // code, which stays 0.
    if (const std::optional<DtmfLine> rest = decoder.takeRest())
        printBurst(format, *rest, decoder.msSinceStart(DecoderClock::now()), true);
    return rig::ExitDone;
}
