/*
 * Prints the audio outputs the tone library finds, one a line, as tab-separated text or as JSON
 * objects. An empty list is an error, and both endings go through tone::exitProcess.
 */
#include "rig/cli.h"
#include "rig/subcommands.h"

#include "tone/player.h"

#include <QJsonObject>

int runDevices(const QStringList &arguments)
{
    rig::SubcommandParser command(QStringLiteral("devices"),
        QStringLiteral("Lists the audio outputs, one a line: the name to give 'play --device', the\n"
                       "description, and \"default\" for the output used when none is named;\n"
                       "separated by tabs."));
    command.addJsonOption();
    // A value here means the command is already finished, and it is the exit code to return.
    if (const std::optional<int> exitCode = command.parse(arguments))
        return *exitCode;

    const std::vector<tone::OutputDevice> outputs = tone::audioOutputs();
    for (const tone::OutputDevice &output : outputs) {
        if (command.json()) {
            rig::printJson({{QStringLiteral("name"), output.id},
                            {QStringLiteral("description"), output.description},
                            {QStringLiteral("default"), output.isDefault}});
        } else {
            // For an output that is not the default the last field is empty but its tab stays, so
            // a script finds three fields on every line.
            rig::printLine(QStringList{output.id, output.description,
                                       output.isDefault ? QStringLiteral("default") : QString()}
                               .join(QLatin1Char('\t')));
        }
    }
    if (outputs.empty())
        tone::exitProcess(command.fail(rig::ExitUsage, QStringLiteral("no audio outputs (is the sound server running?)")));
    tone::exitProcess(rig::ExitDone);
}
