/*
 * Turns the first command line argument into a subcommand and runs it, either through a function
 * linked into the program or through the audio module, which is loaded only when such a subcommand
 * is asked for. main() creates the Qt application, answers help and version itself, and then looks
 * the name up in one table that also feeds the help text. Whatever the subcommand returns becomes
 * the exit code of the process. The application sits in an optional so that it can be destroyed
 * before a module entry that needs its own kind of application takes over.
 */
#include "rig/audiomodule.h"
#include "rig/cli.h"
#include "rig/subcommands.h"

#include "link/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>
#include <optional>

namespace {

// The name serves twice: main() compares it exactly, case included, with the first argument, and
// the audio module receives it to know what to run.
struct Subcommand {
    const char *name;
    const char *summary;
    int (*run)(const QStringList &arguments);   // none: the subcommand is in the audio module
    bool drawsPages = false;                    // its PDF needs a QGuiApplication (rig/audiomodule.h)
};

// The rows appear in the help in this order, and main() takes the first match, so a name must
// occur once. A row with nullptr goes to runFromAudioModule().
constexpr Subcommand Subcommands[] = {
    {"ports", "List the serial ports with what they are.", runPorts},
    {"monitor", "Decode DTMF bursts from the board's pins, one line per burst.", runMonitor},
    {"pins", "Read the eight pin levels once.", runPins},
    {"set", "Drive pin N high and check it.", runSet},
    {"clear", "Drive pin N low and check it.", runClear},
    {"flip", "Drive pin N to the other level and check it.", runFlip},
    {"devices", "List the audio outputs, the default marked.", nullptr},
    {"play", "Play DTMF symbols through an audio output or into a WAV file.", nullptr},
    {"test", "Play the standard's test vectors into the receiver and judge its pins.", nullptr},
    {"sweep", "Find where the receiver's detection rate crosses 50 % for one parameter.", nullptr},
    {"timing", "Measure the receiver's detect and release delay, tone by tone.", nullptr},
    {"errors", "Play many random digits and give the receiver's digit error rate.", nullptr},
    {"talkoff", "Play speech without tones and count the digits the receiver sees in it.", nullptr},
    {"map", "Map where the receiver accepts: frequency offsets, or twist at each level.", nullptr},
    {"datasheet", "Measure every figure of the receiver's data sheet in one unattended run.", nullptr, true},
    {"compare", "Show two data sheets side by side, marking the figures that differ.", nullptr},
    {"profiles", "List the profiles the receiver is judged by, with their figures.", nullptr},
};

QString overview()
{
    QString text = QStringLiteral("Usage: %1 <subcommand> [options]\n"
                                  "Drives a serial GPIO board with a DTMF receiver from the command line.\n\n"
                                  "Subcommands:\n").arg(QLatin1String(rig::ProgramName));
    // The width of -10 pads on the right: "ports" gets five spaces and "datasheet" one. A name of
    // ten characters or more would run into its summary.
    for (const Subcommand &command : Subcommands)
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(command.name), -10).arg(QLatin1String(command.summary));
    text += QStringLiteral("\nOptions:\n  -h, --help     Shows this help.\n  -v, --version  Shows the version.\n\n"
                           "'%1 <subcommand> --help' tells more. Exit codes: 0 done, 1 a check failed,\n"
                           "2 a usage, connection or audio error.\n").arg(QLatin1String(rig::ProgramName));
    return text;
}

// Next to the program in the build tree and on Windows; under the library folder once installed.
// A subcommand that draws pages gets the module's own application, so the program's goes first.
int runFromAudioModule(const Subcommand &command, const QStringList &arguments,
                       std::optional<QCoreApplication> &app, int &argc, char **argv)
{
    // applicationDirPath() needs a living application, so the paths are worked out before app can
    // be reset below.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QStringList places = {programDir.filePath(QLatin1String(rig::AudioModuleName)),
                                programDir.filePath(QStringLiteral(DTMF_RIG_MODULE_DIR "/%1")
                                                        .arg(QLatin1String(rig::AudioModuleName)))};
    QString failure;
    for (const QString &place : places) {
        // resolve() loads the library on first use and gives null when either the library or the
        // symbol is not found; the loop then tries the next place.
        QLibrary module(place);
        if (command.drawsPages) {
            const auto entry = reinterpret_cast<rig::DrawingEntry>(module.resolve(rig::DrawingEntryName));
            if (entry) {
                // Qt allows one application object at a time. It is dropped only once the entry is
                // found, so a failed search leaves it in place. The entry gets main's own argc by
                // address, because a Qt application keeps a reference to it.
                app.reset();
                return entry(&argc, argv, command.name, &arguments);
            }
        } else if (const auto entry = reinterpret_cast<rig::AudioEntry>(module.resolve(rig::AudioEntryName))) {
            return entry(command.name, &arguments);
        }
        // Overwritten on each round, so the message below gives the reason from the last place
        // tried.
        failure = module.errorString();
    }
    rig::printError(QStringLiteral("%1 %2: the audio module is missing (%3)")
                        .arg(QLatin1String(rig::ProgramName), QLatin1String(command.name), failure));
    return rig::ExitUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    // Built in place because a QCoreApplication can be neither copied nor moved.
    std::optional<QCoreApplication> app(std::in_place, argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(rig::ProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(DTMF_VERSION));
    board::useFineSleeps();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    // A bare call is a usage error, so the text goes to stderr with code 2; when asked for with
    // --help, the same text goes to stdout with code 0.
    if (arguments.isEmpty()) {
        std::fputs(qPrintable(overview()), stderr);
        return rig::ExitUsage;
    }
    // Taking the name off leaves the subcommand its own arguments only: "monitor --json" hands
    // runMonitor just "--json". Likewise "ports --help" is not caught here but reaches runPorts.
    const QString first = arguments.takeFirst();
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        std::fputs(qPrintable(overview()), stdout);
        return rig::ExitDone;
    }
    if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
        std::printf("%s %s\n", rig::ProgramName, DTMF_VERSION);
        return rig::ExitDone;
    }
    for (const Subcommand &command : Subcommands) {
        if (first == QLatin1String(command.name))
            return command.run ? command.run(arguments) : runFromAudioModule(command, arguments, app, argc, argv);
    }
    rig::printError(QStringLiteral("%1: unknown subcommand '%2'").arg(QLatin1String(rig::ProgramName), first));
    rig::printError(QStringLiteral("Try '%1 --help' for the list.").arg(QLatin1String(rig::ProgramName)));
    return rig::ExitUsage;
}
