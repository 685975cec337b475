/*
 * Starts the test window in two passes over the command line. The first runs without a
 * QApplication and answers help, version and unacceptable options with an exit code. The second
 * parses again under the QApplication and hands boards, device and reference to the window as
 * presets. Both passes declare their options through addOptions, and the second relies on the
 * checks of the first, so a new rule belongs in answerWithoutDisplay. The window is gone before
 * the process is ended through tone::exitProcess.
 */
#include "common/earlyanswer.h"
#include "receiver/plans.h"
#include "receiver/suite.h"
#include "testwindow/receivertestwindow.h"
#include "tone/player.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

#include <cstdio>
#include <optional>

namespace {

const QString ProgramName = QStringLiteral("dtmf-receiver-test");
// How much of the screen the window takes at most when it opens.
constexpr qreal ScreenShare = 0.9;
using receiver::limits::MaxReferenceDbfs;
using receiver::limits::MinReferenceDbfs;
// Returned for an option that is repeated, out of range or not matched in number.
constexpr int ExitUsage = 2;

// The declared options, kept so that values are asked for by object and the names are spelled
// once. addOptions fills the members by position and they share one type, so a changed order would
// still compile but mix them up.
struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption port;
    QCommandLineOption serial;
    QCommandLineOption device;
    QCommandLineOption reference;
};

// Registers the options with the given parser and returns them; it reads no arguments itself.
Options addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Tests a DTMF receiver against the standard's vectors, sweeps its limits and times it."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Serial port of a board; once more for each further board."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Serial number of the receiver on a board; one per --port, in order."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Audio output to play into (as dtmf-rig devices lists them)."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption reference(QStringLiteral("reference-dbfs"),
                                       QStringLiteral("dBFS of one component at 0 dBm0 (-40 to -7)."),
                                       QStringLiteral("R"));
    parser.addOptions({port, serial, device, reference});
    return {help, version, port, serial, device, reference};
}

std::optional<double> parseReference(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN fails every comparison, so the range is asked as what it must be.
    if (!ok || !(value >= MinReferenceDbfs && value <= MaxReferenceDbfs))
        return std::nullopt;
    return value;
}

// A bad --reference-dbfs is refused before any QApplication exists too, so it needs no display.
std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    QCommandLineParser parser;
    const Options options = addOptions(parser);
    // This has to come first: it is the call that receives argv, and the checks below ask the
    // parser for the values found there.
    if (const std::optional<int> exitCode =
            answerHelpOrVersion(parser, options.help, options.version, ProgramName, argc, argv))
        return exitCode;
    // Given twice, a single-valued option is refused, never taken as the last.
    for (const QCommandLineOption *single : {&options.device, &options.reference})
        if (parser.values(*single).size() > 1) {
            std::fprintf(stderr, "%s: --%s is given more than once\n", qPrintable(ProgramName),
                         qPrintable(single->names().constFirst()));
            return ExitUsage;
        }
    // Serials belong to ports by position, so a partial list could not say which board it leaves
    // out. Two ports with no serial pass, two with two pass, and two with one are refused.
    if (const qsizetype serials = parser.values(options.serial).size();
        serials > 0 && serials != parser.values(options.port).size()) {
        // The counts are qsizetype, whose width depends on the platform, so they are cast to what
        // %lld expects.
        std::fprintf(stderr, "%s: --serial is given %lld times for %lld --port: give one for each board, in order\n",
                     qPrintable(ProgramName), static_cast<long long>(serials),
                     static_cast<long long>(parser.values(options.port).size()));
        return ExitUsage;
    }
    if (parser.isSet(options.reference) && !parseReference(parser.value(options.reference))) {
        std::fprintf(stderr, "%s: --reference-dbfs must be a number from %g to %g, not '%s'\n",
                     qPrintable(ProgramName), MinReferenceDbfs, MaxReferenceDbfs,
                     qPrintable(parser.value(options.reference)));
        return ExitUsage;
    }
    // No exit code means that the program goes on to open its window.
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = answerWithoutDisplay(argc, argv))
        return *exitCode;

    QApplication app(argc, argv);
    // A default-constructed QSettings finds its store by the organization and application names,
    // so they are set before the window is built.
    QApplication::setOrganizationName(QStringLiteral("dtmf-hardware-test"));
    QApplication::setApplicationName(ProgramName);
    QApplication::setApplicationDisplayName(QStringLiteral("DTMF Receiver Test"));
    QApplication::setApplicationVersion(QStringLiteral(DTMF_VERSION));

    QCommandLineParser parser;
    const Options options = addOptions(parser);
    parser.process(app);

    // Declared outside the block, so that the code outlives the window.
    int exitCode = 0;
    {
        // The block destroys the window while the QApplication still exists and before exitProcess
        // is reached.
        testwindow::ReceiverTestWindow window;
        // Each port is paired with the serial at the same index. The first pass allows either no
        // serials or one for each port; with none, value(i) gives an empty string instead of
        // reading past the end.
        if (parser.isSet(options.port)) {
            const QStringList ports = parser.values(options.port);
            QVector<receiver::BoardSpec> boards;
            for (int i = 0; i < ports.size(); ++i)
                boards.append({ports.at(i), parser.values(options.serial).value(i)});
            window.presetBoards(boards);
        }
        if (parser.isSet(options.device))
            window.presetDevice(parser.value(options.device));
        // Dereferenced without a test because the first pass has already refused a reference that
        // doesn't parse.
        if (parser.isSet(options.reference))
            window.presetReferenceDbfs(*parseReference(parser.value(options.reference)));
        // Its full size where the screen has room for it, else most of the screen.
        window.resize(window.sizeHint().boundedTo(window.screen()->availableGeometry().size() * ScreenShare));
        window.show();
        // raise puts the window above the others and activateWindow asks for the keyboard focus,
        // which the window system may decline.
        window.raise();
        window.activateWindow();
        exitCode = app.exec();
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(exitCode);
}
