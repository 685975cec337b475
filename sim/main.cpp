#include "sim/gpioboardsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int ExitBadUsage = 2;
constexpr int ExitFailure = 1;
constexpr double NsPerMsF = 1e6;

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
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

[[noreturn]] void badUsage(const QString &message)
{
    std::fprintf(stderr, "gpio-board-sim: %s\n", qPrintable(message));
    std::fprintf(stderr, "Try 'gpio-board-sim --help' for more information.\n");
    std::exit(ExitBadUsage);
}

int intOption(const QCommandLineParser &parser, const QString &name, int minimum)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum)
        badUsage(QStringLiteral("--%1 wants a whole number of at least %2, not '%3'")
                     .arg(name).arg(minimum).arg(parser.value(name)));
    return value;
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
        "Prints the pseudo-terminal to open, then serves it until SIGINT or SIGTERM."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption linkOption(QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link <path> to the terminal (removed at exit)."), QStringLiteral("path"));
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
    parser.addOptions({linkOption, burstOption, toneOption, pauseOption, gapOption, repeatOption,
                       lowerOption, replyDelayOption, quietOption, logOption});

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
    plan.toneMs = intOption(parser, toneOption.names().constFirst(), 1);
    plan.pauseMs = intOption(parser, pauseOption.names().constFirst(), 0);
    plan.gapMs = intOption(parser, gapOption.names().constFirst(), 0);
    plan.repeat = intOption(parser, repeatOption.names().constFirst(), 0);

    sim::Options options;
    options.lowerCaseHex = parser.isSet(lowerOption);
    options.replyDelayUs = intOption(parser, replyDelayOption.names().constFirst(), 0);

    if (!installSignalPipe()) {
        std::perror("gpio-board-sim: signal handling");
        return ExitFailure;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char drained[16];
        while (::read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        QCoreApplication::quit();
    });

    sim::GpioBoardSim board(options);
    if (parser.isSet(logOption)) {
        const qint64 originNs = sim::GpioBoardSim::nowNs();
        board.setCommandHook([originNs](const sim::ReceivedCommand &command) {
            std::fprintf(stderr, "[%12.3f ms] %s\n", static_cast<double>(command.atNs - originNs) / NsPerMsF,
                         command.text.constData());
        });
    }

    QString error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "gpio-board-sim: %s\n", qPrintable(error));
        return ExitFailure;
    }
    const QString linkPath = parser.value(linkOption);
    if (!linkPath.isEmpty() && !board.makeLink(linkPath, &error)) {
        std::fprintf(stderr, "gpio-board-sim: --link %s: %s\n", qPrintable(linkPath), qPrintable(error));
        return ExitFailure;
    }
    if (!parser.isSet(quietOption))
        board.play(plan);

    std::printf("%s\n", qPrintable(board.slavePath()));
    std::fflush(stdout);

    const int result = app.exec();
    const QString slavePath = board.slavePath();
    board.stop();
    // Only remove the link if it is still ours.
    if (!linkPath.isEmpty() && QFileInfo(linkPath).symLinkTarget() == slavePath)
        ::unlink(linkPath.toLocal8Bit().constData());
    return result;
}
