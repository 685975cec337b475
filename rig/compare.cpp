/*
 * Compares two data sheets saved as JSON: both are read, the comparison is printed as a table and,
 * on request, also written as an HTML page. Any failure, from a bad command line to a page that
 * cannot be written, ends with the usage exit code and a message on standard error. Otherwise the
 * exit code tells whether the sheets' verdicts agree.
 */
#include "rig/cli.h"
#include "rig/subcommands.h"
#include "receiver/datasheetcompare.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

namespace {

const QString PageName = QStringLiteral("index.html");

std::optional<QJsonObject> readSheet(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    // Valid JSON is not enough: an array at the top is refused too, as the comparison takes
    // objects.
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("%1 is not JSON (%2)").arg(path, parse.errorString());
        return std::nullopt;
    }
    return document.object();
}

} // namespace

int runCompare(const QStringList &arguments)
{
    rig::SubcommandParser command(QStringLiteral("compare"),
                                  QStringLiteral("Shows two data sheets (dtmf-rig datasheet --json) side by side and "
                                                 "marks each figure whose values differ by more than their two "
                                                 "uncertainties combined.\nExit 0 when every verdict agrees, 1 when "
                                                 "one differs, 2 on a file that cannot be read."));
    const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Write index.html into DIR."),
                                    QStringLiteral("DIR"));
    command.addOption(report);
    command.addArgument(QStringLiteral("A.json"), QStringLiteral("The first data sheet."));
    command.addArgument(QStringLiteral("B.json"), QStringLiteral("The second."));
    if (const std::optional<int> code = command.parse(arguments))
        return *code;
    // parse() has made sure of exactly two arguments, so both indexes below exist.
    const QStringList files = command.positionalArguments();
    QString error;
    const std::optional<QJsonObject> a = readSheet(files.at(0), &error);
    // The second file is read only if the first was, so error still holds the first file's reason.
    const std::optional<QJsonObject> b = a ? readSheet(files.at(1), &error) : std::nullopt;
    if (!a || !b)
        return command.fail(rig::ExitUsage, error);
    const std::optional<receiver::SheetComparison> comparison = receiver::compareDatasheets(*a, *b, &error);
    if (!comparison)
        return command.fail(rig::ExitUsage, error);
    std::fputs(qPrintable(receiver::comparisonTable(*comparison)), stdout);
    if (command.isSet(report)) {
        const QString dir = command.value(report);
        // QSaveFile writes to a temporary file and replaces the page at commit, so a failed write
        // leaves an earlier page intact.
        QSaveFile page(QDir(dir).filePath(PageName));
        const QByteArray html = receiver::comparisonHtml(*comparison).toUtf8();
        // The order matters: the folder must exist before the page is opened in it, and a short
        // write stops before commit.
        if (!QDir().mkpath(dir) || !page.open(QIODevice::WriteOnly) || page.write(html) != html.size() || !page.commit())
            return command.fail(rig::ExitUsage, QStringLiteral("cannot write %1: %2").arg(page.fileName(), page.errorString()));
    }
    return comparison->verdictsDiffer() ? rig::ExitCheckFailed : rig::ExitDone;
}
