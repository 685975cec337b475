// The window's monitor for a given time, for measuring it where the benchmark itself does not
// run (Windows under wine): the real window on the port, Monitor pressed, Stop pressed after
// --seconds. The cycles are counted by the board; this prints the link's calls into the system.
//
//   dtmf-window-monitor --port COM7 --seconds 10   ->   "system calls 6021"
#include "app/tform1.h"
#include "link/tblockserial.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int StartupTimeoutMs = 10000;   // the window's start-up lists ports and connects
constexpr int StartupPollMs = 10;
constexpr double MsPerS = 1000;
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The board's port."), QStringLiteral("NAME"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long to monitor."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    parser.addOption(port);
    parser.addOption(seconds);
    parser.process(app);
    bool valid = false;
    const double runS = parser.value(seconds).toDouble(&valid);
    if (!parser.isSet(port) || !valid || runS <= 0) {
        std::fputs("dtmf-window-monitor: --port NAME and --seconds S (above 0) are needed\n", stderr);
        return 2;
    }

    TForm1 form;
    form.Edit1->setText(parser.value(port));
    form.show();
    QTimer startup;
    QObject::connect(&startup, &QTimer::timeout, &app, [&] {
        if (form.startedUp())
            app.quit();
    });
    startup.start(StartupPollMs);
    QTimer::singleShot(StartupTimeoutMs, &app, &QCoreApplication::quit);
    app.exec();
    startup.stop();
    if (!form.startedUp() || !form.Serial->Active()) {
        std::fprintf(stderr, "dtmf-window-monitor: the window did not connect to %s\n", qPrintable(parser.value(port)));
        return 2;
    }

    const qint64 before = form.Serial->SystemCalls();
    QTimer::singleShot(int(runS * MsPerS), &form, [&form] { form.StopBtn->click(); });
    form.MonitorBtnClick->click();
    std::printf("system calls %lld\n", static_cast<long long>(form.Serial->SystemCalls() - before));
    return 0;
}
