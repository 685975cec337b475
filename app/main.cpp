/*
 * Parses the command line twice around the creation of the application, then shows the window and
 * runs the event loop. The first pass may yield an exit code for help or version, in which case no
 * QApplication is made. Otherwise the second pass reads the port, which is handed to the form
 * before events run.
 */
#include "common/earlyanswer.h"
#include "app/tform1.h"

#include <QApplication>
#include <QCommandLineParser>

#include <optional>

namespace {

const QString ProgramName = QStringLiteral("dtmf-hardware-test");

struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption port;
};

// Both passes register their options here, so both know the same set. COM4 is no parser default;
// it is the text Edit1 starts with.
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

// Before any QApplication exists, so that it needs no display.
std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    QCommandLineParser parser;
    const Options options = addOptions(parser);
    return answerHelpOrVersion(parser, options.help, options.version, ProgramName, argc, argv);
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
        // Set before exec(), since the form connects by itself after its first activation and
        // reads both then.
        form.Edit1->setText(parser.value(options.port));
        form.PortFromCommandLine = true;
    }
    form.show();
    form.raise();
    form.activateWindow();
    return app.exec();
}
