/*
 * Prints the built-in receiver profiles, or one chosen by name, as text or JSON. The output is
 * gathered in one string first, so an unknown name ends in a usage error with nothing printed.
 */
#include "rig/cli.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"

#include <cstdio>

int runProfiles(const QStringList &arguments)
{
    // Serves for error messages only; the options come from parseProfilesOptions().
    const rig::SubcommandParser command(QStringLiteral("profiles"), {});
    QString error;
    const std::optional<rig::ProfilesOptions> options =
        rig::parseProfilesOptions(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->help) {
        std::fputs(qPrintable(rig::profilesHelp()), stdout);
        return rig::ExitDone;
    }
    QVector<receiver::Profile> profiles = receiver::builtInProfiles();
    if (!options->only.isEmpty()) {
        const std::optional<receiver::Profile> one = receiver::findProfile(options->only, &error);
        if (!one)
            return command.usageError(error);
        profiles = {*one};
    }
    QString text;
    // JSON gives each profile a closing newline. Text puts a blank line before each profile but
    // the first, which is recognised by the text still being empty.
    for (const receiver::Profile &p : profiles)
        text += options->json ? QString::fromUtf8(receiver::profileJson(p)) + QLatin1Char('\n')
                              : (text.isEmpty() ? QString() : QStringLiteral("\n")) + rig::profileText(p);
    // Written as UTF-8 explicitly, where qPrintable() would use the local encoding.
    std::fputs(text.toUtf8().constData(), stdout);
    return rig::ExitDone;
}
