/*
 * Parses the raw arguments with the caller's parser and, when help or the version is asked for,
 * prints it to stdout and returns 0; an empty result tells the caller to carry on.
 */
#include "common/earlyanswer.h"

#include <QStringList>

#include <cstdio>

std::optional<int> answerHelpOrVersion(QCommandLineParser &parser, const QCommandLineOption &help,
                                       const QCommandLineOption &version, const QString &programName,
                                       int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // With no application object to name the program, Qt leaves a placeholder in the help
        // text, so the name is put in here.
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), programName);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(programName), DTMF_VERSION);
        return 0;
    }
    return std::nullopt;
}
