#include "receiver/outputs.h"

#include <QDir>
#include <QSaveFile>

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

} // namespace

bool writeOutputs(const RunReport &report, const OutputOptions &outputs, QString *error)
{
    if (!outputs.reportDir.isEmpty()) {
        if (!QDir().mkpath(outputs.reportDir)) {
            *error = QStringLiteral("Cannot make the folder %1").arg(outputs.reportDir);
            return false;
        }
        if (!writeFile(QDir(outputs.reportDir).filePath(QStringLiteral("index.html")),
                       reportHtml(report).toUtf8(), error))
            return false;
    }
    if (!outputs.jsonFile.isEmpty() && !writeFile(outputs.jsonFile, reportJson(report), error))
        return false;
    if (!outputs.junitFile.isEmpty() && !writeFile(outputs.junitFile, junitXml(report), error))
        return false;
    return true;
}

} // namespace receiver
