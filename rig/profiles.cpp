#include "rig/cli.h"
#include "rig/receiveroptions.h"
#include "rig/subcommands.h"

#include <cstdio>

namespace {

// The profile's figures as lines for the terminal: key, value with unit, source.
QString profileText(const receiver::Profile &profile)
{
    QString text = QStringLiteral("%1: %2\n").arg(profile.name, profile.title);
    for (const receiver::FigureField &f : receiver::figureFields()) {
        const std::optional<receiver::Figure> &figure = profile.*f.member;
        text += QStringLiteral("  %1 %2  %3\n")
                    .arg(QLatin1String(f.key), -20)
                    .arg(figure ? QStringLiteral("%1 %2").arg(figure->value).arg(QLatin1String(f.unit))
                                : QStringLiteral("not stated"),
                         -12)
                    .arg(figure ? figure->source : QString());
    }
    const QStringList untested = receiver::untestedParameters(profile);
    if (!untested.isEmpty())
        text += QStringLiteral("  not tested under it: %1\n").arg(untested.join(QStringLiteral(", ")));
    return text;
}

} // namespace

int runProfiles(const QStringList &arguments)
{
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
    for (const receiver::Profile &p : profiles)
        text += options->json ? QString::fromUtf8(receiver::profileJson(p)) + QLatin1Char('\n')
                              : (text.isEmpty() ? QString() : QStringLiteral("\n")) + profileText(p);
    std::fputs(text.toUtf8().constData(), stdout);
    return rig::ExitDone;
}
