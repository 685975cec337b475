#include "app/tform1.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dtmf-hardware-test"));
    QApplication::setApplicationDisplayName(QStringLiteral("DTMF Hardware Test"));
    QApplication::setApplicationVersion(QStringLiteral(DTMF_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tests a DTMF receiver wired to a serial GPIO board."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port to connect to (default COM4)."),
                                        QStringLiteral("NAME"));
    parser.addOption(portOption);
    parser.process(app);

    TForm1 form;
    if (parser.isSet(portOption)) {
        form.Edit1->setText(parser.value(portOption));
        form.PortFromCommandLine = true;
    }
    form.show();
    form.raise();
    form.activateWindow();
    return app.exec();
}
