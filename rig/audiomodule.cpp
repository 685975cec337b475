#include "rig/audiomodule.h"
#include "rig/cli.h"
#include "rig/subcommands.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstring>

extern "C" Q_DECL_EXPORT int dtmfRigRunAudio(const char *subcommand, const QStringList *arguments)
{
    if (std::strcmp(subcommand, "devices") == 0)
        return runDevices(*arguments);
    if (std::strcmp(subcommand, "play") == 0)
        return runPlay(*arguments);
    if (std::strcmp(subcommand, "test") == 0)
        return runTest(*arguments);
    if (std::strcmp(subcommand, "sweep") == 0)
        return runSweep(*arguments);
    if (std::strcmp(subcommand, "timing") == 0)
        return runTiming(*arguments);
    if (std::strcmp(subcommand, "errors") == 0)
        return runErrors(*arguments);
    if (std::strcmp(subcommand, "talkoff") == 0)
        return runTalkoff(*arguments);
    if (std::strcmp(subcommand, "map") == 0)
        return runMap(*arguments);
    if (std::strcmp(subcommand, "datasheet") == 0)
        return runDatasheet(*arguments);
    if (std::strcmp(subcommand, "compare") == 0)
        return runCompare(*arguments);
    if (std::strcmp(subcommand, "profiles") == 0)
        return runProfiles(*arguments);
    return -1;
}

namespace {

QtMessageHandler quietenedHandler = nullptr;

// Starting the platform looks up the runtime folder, which a root shell may lack; that warning
// says nothing about the run, and stderr is where the run's progress goes.
void withoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    quietenedHandler(type, context, message);
}

} // namespace

extern "C" Q_DECL_EXPORT int dtmfRigRunDrawing(int *argc, char **argv, const char *subcommand,
                                               const QStringList *arguments)
{
#ifndef Q_OS_WIN
    // dtmf-rig shows no window: the offscreen platform has the fonts and needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    quietenedHandler = qInstallMessageHandler(withoutRuntimeFolderWarning);
    QGuiApplication app(*argc, argv);
    qInstallMessageHandler(quietenedHandler);
    QGuiApplication::setApplicationName(QLatin1String(rig::ProgramName));
    QGuiApplication::setApplicationVersion(QStringLiteral(DTMF_VERSION));
    return dtmfRigRunAudio(subcommand, arguments);
}
