#include "app/tform1.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

namespace {

const QString ProgramName = QStringLiteral("dtmf-hardware-test");

struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption port;
};

Options addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Tests a DTMF receiver wired to a serial GPIO board."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Serial port to connect to (default COM4)."),
                                  QStringLiteral("NAME"));
    parser.addOption(port);
    return {help, version, port};
}

// --help and --version answer before any QApplication exists, so they need no display.
// Qt's own options (-platform ...) are unknown here and left for QApplication.
std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const Options options = addOptions(parser);
    parser.parse(arguments);
    if (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all"))) {
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), ProgramName);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(options.version)) {
        std::printf("%s %s\n", qPrintable(ProgramName), DTMF_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = answerWithoutDisplay(argc, argv))
        return *exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramName);
    QApplication::setApplicationDisplayName(QStringLiteral("DTMF Hardware Test"));
    QApplication::setApplicationVersion(QStringLiteral(DTMF_VERSION));

    QCommandLineParser parser;
    const Options options = addOptions(parser);
    parser.process(app);

    TForm1 form;
    if (parser.isSet(options.port)) {
        form.Edit1->setText(parser.value(options.port));
        form.PortFromCommandLine = true;
    }
    form.show();
    form.raise();
    form.activateWindow();
    return app.exec();
}
