#include "rig/audiomodule.h"
#include "rig/subcommands.h"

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
