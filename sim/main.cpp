#include "common/units.h"
#include "sim/boardcontrol.h"
#include "sim/gpioboardsim.h"
#include "sim/listencli.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int ExitBadUsage = 2;
constexpr int ExitFailure = 1;
constexpr int ExitNoAudio = 2;
constexpr int ExitLinkHeld = 3;
// A day: longer than any burst, pause or wait a test or a demonstration asks for, and far from
// overflowing the board's nanosecond clock.
constexpr int MaxTimeMs = 24 * 60 * 60 * 1000;
constexpr int MaxReplyDelayUs = 1000 * 1000;
constexpr int MaxRepeat = 1000 * 1000;
constexpr int MaxTcpPort = 65535;

int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Signals only write a byte to a pipe; the event loop does the quitting.
bool installSignalPipe()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0
        && ::sigaction(SIGUSR1, &action, nullptr) == 0;
}

[[noreturn]] void badUsage(const QString &message)
{
    std::fprintf(stderr, "gpio-board-sim: %s\n", qPrintable(message));
    std::fprintf(stderr, "Try 'gpio-board-sim --help' for more information.\n");
    std::exit(ExitBadUsage);
}

int intOption(const QCommandLineParser &parser, const QString &name, int minimum, int maximum)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        badUsage(QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
                     .arg(name).arg(minimum).arg(maximum).arg(parser.value(name)));
    return value;
}

quint32 seedOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const quint32 value = parser.value(name).toUInt(&ok);
    if (!ok)
        badUsage(QStringLiteral("--%1 wants a whole number from 0 to 4294967295, not '%2'")
                     .arg(name, parser.value(name)));
    return value;
}

void printSlavePath(const sim::GpioBoardSim &board)
{
    std::printf("%s\n", qPrintable(board.slavePath()));
    std::fflush(stdout);
}

// SIGUSR1: pull the cable, or plug it in again on a fresh terminal that the link then points to.
void togglePlug(sim::GpioBoardSim &board, const QString &linkPath)
{
    if (board.isRunning()) {
        board.hangUp();
        std::fprintf(stderr, "gpio-board-sim: unplugged %s (SIGUSR1 plugs it in again)\n",
                     qPrintable(board.slavePath()));
        return;
    }
    QString error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "gpio-board-sim: cannot plug in again: %s\n", qPrintable(error));
        return;
    }
    if (!linkPath.isEmpty() && !board.makeLink(linkPath, &error))
        std::fprintf(stderr, "gpio-board-sim: --link %s: %s\n", qPrintable(linkPath), qPrintable(error));
    printSlavePath(board);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gpio-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated eight-pin serial GPIO board with a DTMF receiver on pins 3..7.\n"
        "Prints the pseudo-terminal to open, then serves it until SIGINT or SIGTERM.\n"
        "SIGUSR1 unplugs the board; the next SIGUSR1 plugs it in on a fresh terminal\n"
        "(its path printed again, the --link pointed at it).\n"
        "A command line longer than %1 bytes is cut there and answered as cut.").arg(sim::MaxLineBytes));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption linkOption(QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link <path> to the terminal (removed at exit). Refused, with exit "
                       "code %1, while <path> leads to another running board's terminal.").arg(ExitLinkHeld),
        QStringLiteral("path"));
    const QCommandLineOption burstOption(QStringLiteral("burst"),
        QStringLiteral("DTMF symbols of one burst (0-9 * # A-D)."), QStringLiteral("symbols"), QStringLiteral("5551234"));
    const QCommandLineOption toneOption(QStringLiteral("tone"),
        QStringLiteral("Tone time of each symbol in ms."), QStringLiteral("ms"), QStringLiteral("40"));
    const QCommandLineOption pauseOption(QStringLiteral("pause"),
        QStringLiteral("Pause after each tone in ms."), QStringLiteral("ms"), QStringLiteral("40"));
    const QCommandLineOption gapOption(QStringLiteral("gap"),
        QStringLiteral("Quiet time between bursts in ms."), QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
        QStringLiteral("Number of bursts, 0 for forever."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption lowerOption(QStringLiteral("lower"),
        QStringLiteral("Answer 'gpio readall' in lower-case hex."));
    const QCommandLineOption replyDelayOption(QStringLiteral("reply-delay-us"),
        QStringLiteral("Wait before each reply in microseconds (about 1000 for a USB board)."),
        QStringLiteral("us"), QStringLiteral("0"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
        QStringLiteral("Play no burst at all; the pins are only what set/clear drive."));
    const QCommandLineOption logOption(QStringLiteral("log"),
        QStringLiteral("Print each received command with a time stamp to stderr."));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
        QStringLiteral("Misbehave from the start: %1.").arg(sim::faultNames().join(QStringLiteral(", "))),
        QStringLiteral("name"), QStringLiteral("none"));
    const sim::Options defaults;
    const QCommandLineOption slowOption(QStringLiteral("slow-ms"),
        QStringLiteral("With --fault slow: how late each reply comes, in ms."), QStringLiteral("ms"),
        QString::number(defaults.slowReplyMs));
    const QCommandLineOption splitGapOption(QStringLiteral("split-gap-ms"),
        QStringLiteral("With --fault split: gap between the two pieces of a reply, in ms."), QStringLiteral("ms"),
        QString::number(defaults.splitGapMs));
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
        QStringLiteral("With --fault garbage or flood: seed of the random bytes."), QStringLiteral("n"),
        QString::number(defaults.seed));
    const QCommandLineOption controlOption(QStringLiteral("control"),
        QStringLiteral("Also serve the control channel for tests in another process on 127.0.0.1:<port> "
                       "(0: any free port; printed on the second line). Keeps the command log."),
        QStringLiteral("port"));
    parser.addOptions({linkOption, burstOption, toneOption, pauseOption, gapOption, repeatOption,
                       lowerOption, replyDelayOption, quietOption, logOption,
                       faultOption, slowOption, splitGapOption, seedOpt, controlOption});
    parser.addOptions(sim::listenCommandLineOptions());

    // parse() rather than process(): usage errors must exit with 2.
    if (!parser.parse(QCoreApplication::arguments()))
        badUsage(parser.errorText());
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        badUsage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    sim::BurstPlan plan;
    plan.symbols = parser.value(burstOption).toLatin1();
    for (const char symbol : plan.symbols) {
        if (sim::decoderCode(symbol) == 0xFF)
            badUsage(QStringLiteral("--burst: '%1' is not a DTMF symbol").arg(QLatin1Char(symbol)));
    }
    if (plan.symbols.isEmpty() && !parser.isSet(quietOption))
        badUsage(QStringLiteral("--burst wants at least one symbol (or use --quiet)"));
    plan.toneMs = intOption(parser, toneOption.names().constFirst(), 1, MaxTimeMs);
    plan.pauseMs = intOption(parser, pauseOption.names().constFirst(), 0, MaxTimeMs);
    plan.gapMs = intOption(parser, gapOption.names().constFirst(), 0, MaxTimeMs);
    plan.repeat = intOption(parser, repeatOption.names().constFirst(), 0, MaxRepeat);

    sim::Options options;
    // The program shows commands through --log; only a control client reads the in-memory log.
    const bool controlled = parser.isSet(controlOption);
    options.keepLog = controlled;
    const int controlPort = controlled ? intOption(parser, controlOption.names().constFirst(), 0, MaxTcpPort) : 0;
    options.lowerCaseHex = parser.isSet(lowerOption);
    options.replyDelayUs = intOption(parser, replyDelayOption.names().constFirst(), 0, MaxReplyDelayUs);
    if (!sim::faultFromName(parser.value(faultOption), &options.fault))
        badUsage(QStringLiteral("--fault wants one of %1, not '%2'")
                     .arg(sim::faultNames().join(QStringLiteral(", ")), parser.value(faultOption)));
    options.slowReplyMs = intOption(parser, slowOption.names().constFirst(), 0, MaxTimeMs);
    options.splitGapMs = intOption(parser, splitGapOption.names().constFirst(), 0, MaxTimeMs);
    options.seed = seedOption(parser, seedOpt.names().constFirst());

    sim::ListenOptions listenOptions;
    listenOptions.keepLog = false;
    QString listenError;
    const bool listening = sim::listenFromCommandLine(parser, &listenOptions, &listenError);
    if (!listenError.isEmpty())
        badUsage(listenError);

    if (!installSignalPipe()) {
        std::perror("gpio-board-sim: signal handling");
        return ExitFailure;
    }
    const bool logCommands = parser.isSet(logOption);
    const qint64 originNs = sim::GpioBoardSim::nowNs();
    std::unique_ptr<sim::Listener> listener;
    if (listening) {
        listener = std::make_unique<sim::Listener>(listenOptions);
        if (logCommands) {
            listener->setToneHook([originNs](const sim::ToneEvent &tone) {
                if (tone.edgeNs < 0)
                    std::fprintf(stderr, "[%12.3f ms] pin 7 %s, %c\n", static_cast<double>(tone.atNs - originNs) / NsPerMs,
                                 tone.rise ? "rises" : "falls", tone.symbol);
                else
                    std::fprintf(stderr, "[%12.3f ms] pin 7 %s, %c, %.2f ms after the tone %s\n",
                                 static_cast<double>(tone.atNs - originNs) / NsPerMs, tone.rise ? "rises" : "falls",
                                 tone.symbol, static_cast<double>(tone.atNs - tone.edgeNs) / NsPerMs,
                                 tone.rise ? "began" : "ended");
            });
        }
        listener->setEndHook([&app](const QString &why) {
            if (why.isEmpty()) {
                std::fprintf(stderr, "gpio-board-sim: end of audio input; the board keeps answering\n");
                return;
            }
            std::fprintf(stderr, "gpio-board-sim: %s\n", qPrintable(why));
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(ExitNoAudio); }, Qt::QueuedConnection);
        });
        QString why;
        if (!listener->start(&why)) {
            std::fprintf(stderr, "gpio-board-sim: %s\n", qPrintable(why));
            return ExitNoAudio;
        }
        std::fprintf(stderr, "gpio-board-sim: listening to %s (%d Hz)\n", qPrintable(listener->inputName()),
                     listener->sampleRate());
    }
    // A board made afresh through the control channel hears the same receiver.
    const sim::GpioBoardSim::ReceiverPinsAt heard = listener ? listener->receiver() : sim::GpioBoardSim::ReceiverPinsAt();
    const auto makeBoard = [options, logCommands, originNs, heard] {
        auto made = std::make_unique<sim::GpioBoardSim>(options);
        if (heard)
            made->setReceiver(heard);
        if (logCommands) {
            made->setCommandHook([originNs](const sim::ReceivedCommand &command) {
                std::fprintf(stderr, "[%12.3f ms] %s\n", static_cast<double>(command.atNs - originNs) / NsPerMs,
                             command.text.constData());
            });
        }
        return made;
    };
    std::unique_ptr<sim::GpioBoardSim> board = makeBoard();

    QString error;
    if (!board->start(&error)) {
        std::fprintf(stderr, "gpio-board-sim: %s\n", qPrintable(error));
        return ExitFailure;
    }
    const QString linkPath = parser.value(linkOption);
    if (!linkPath.isEmpty() && !board->makeLink(linkPath, &error)) {
        std::fprintf(stderr, "gpio-board-sim: --link %s: %s\n", qPrintable(linkPath), qPrintable(error));
        return sim::heldTerminal(linkPath).isEmpty() ? ExitFailure : ExitLinkHeld;
    }
    if (!listener && !parser.isSet(quietOption))
        board->play(plan);
    sim::BoardControl control(board, makeBoard, linkPath);
    if (controlled && !control.listen(quint16(controlPort), &error)) {
        std::fprintf(stderr, "gpio-board-sim: --control: %s\n", qPrintable(error));
        return ExitFailure;
    }
    printSlavePath(*board);
    if (controlled) {
        std::printf("control %u\n", unsigned(control.port()));
        std::fflush(stdout);
    }

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&board, linkPath] {
        char caught[16];
        ssize_t n = 0;
        while ((n = ::read(signalPipe[0], caught, sizeof caught)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (caught[i] == SIGUSR1)
                    togglePlug(*board, linkPath);
                else
                    QCoreApplication::quit();
            }
        }
    });

    const int result = app.exec();
    const QString slavePath = board->slavePath();
    board->stop();
    // Only remove the link if it is still ours.
    if (!linkPath.isEmpty() && QFileInfo(linkPath).symLinkTarget() == slavePath)
        ::unlink(linkPath.toLocal8Bit().constData());
    return result;
}
