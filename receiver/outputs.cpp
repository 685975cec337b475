#include "receiver/outputs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QSaveFile>
#include <QVector>

namespace receiver {

namespace {

bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A file that can be written: its folder exists and takes files, and it is none or a writable file.
QString fileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("Cannot write %1: it is not a file").arg(path);
    if (info.exists() && !info.isWritable())
        return QStringLiteral("Cannot write %1: it is not writable").arg(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("Cannot write %1: %2 is not a writable folder").arg(path, folder.filePath());
    return {};
}

QString reportFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("index.html"));
}

void appendProblem(QStringList &problems, const QString &problem)
{
    if (!problem.isEmpty())
        problems.append(problem);
}

// One spelling per file: "d/../x" and "./x" are x, and so is a link to it once it exists.
QString samePathKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath(folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName()));
}

} // namespace

std::optional<OutputClash> outputClash(const OutputOptions &outputs)
{
    struct Claim
    {
        Output output;
        QString path;
    };
    QVector<Claim> claims;
    if (!outputs.reportDir.isEmpty()) {
        claims.append({Output::Report, outputs.reportDir});
        claims.append({Output::Report, reportFile(outputs.reportDir)});
    }
    if (!outputs.junitFile.isEmpty())
        claims.append({Output::Junit, outputs.junitFile});
    if (!outputs.jsonFile.isEmpty())
        claims.append({Output::Json, outputs.jsonFile});
    for (int i = 0; i < claims.size(); ++i)
        for (int j = i + 1; j < claims.size(); ++j)
            if (claims.at(i).output != claims.at(j).output
                && samePathKey(claims.at(i).path) == samePathKey(claims.at(j).path))
                return OutputClash{claims.at(i).output, claims.at(j).output, claims.at(j).path};
    return std::nullopt;
}

bool checkOutputs(const OutputOptions &outputs, QString *error)
{
    QStringList problems;
    if (!outputs.reportDir.isEmpty()) {
        if (!QDir().mkpath(outputs.reportDir))
            problems.append(QStringLiteral("Cannot make the folder %1").arg(outputs.reportDir));
        else
            appendProblem(problems, fileProblem(reportFile(outputs.reportDir)));
    }
    for (const QString &file : {outputs.jsonFile, outputs.junitFile})
        if (!file.isEmpty())
            appendProblem(problems, fileProblem(file));
    if (problems.isEmpty())
        return true;
    *error = problems.join(QStringLiteral("; "));
    return false;
}

bool writeOutputs(const RunReport &report, const OutputOptions &outputs, QString *error)
{
    QStringList problems;
    QString problem;
    if (!outputs.reportDir.isEmpty()) {
        if (!QDir().mkpath(outputs.reportDir))
            problems.append(QStringLiteral("Cannot make the folder %1").arg(outputs.reportDir));
        else if (!writeFile(reportFile(outputs.reportDir), reportHtml(report).toUtf8(), &problem))
            problems.append(problem);
    }
    if (!outputs.jsonFile.isEmpty() && !writeFile(outputs.jsonFile, reportJson(report), &problem))
        problems.append(problem);
    if (!outputs.junitFile.isEmpty() && !writeFile(outputs.junitFile, junitXml(report), &problem))
        problems.append(problem);
    if (problems.isEmpty())
        return true;
    *error = problems.join(QStringLiteral("; "));
    return false;
}

} // namespace receiver
