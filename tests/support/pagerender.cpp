#include "tests/support/pagerender.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <cstdlib>

namespace testsupport {

QImage renderPage(const QString &htmlFile, int width, int height, QString *error)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        *error = QStringLiteral("chromium is not installed");
        return {};
    }
    QTemporaryDir profile;
    const QString png = profile.filePath(QStringLiteral("page.png"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--hide-scrollbars"),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--user-data-dir=") + profile.filePath(QStringLiteral("profile")),
                             QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
                             QStringLiteral("--screenshot=") + png,
                             QUrl::fromLocalFile(htmlFile).toString()});
    if (!process.waitForFinished(ChromiumTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("chromium did not finish: ") + QString::fromLocal8Bit(process.readAll());
        return {};
    }
    QImage image(png);
    if (image.isNull())
        *error = QStringLiteral("no screenshot: ") + QString::fromLocal8Bit(process.readAll());
    return image;
}

int countPixels(const QImage &image, const QColor &colour, int tolerance)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance
                && std::abs(qGreen(line[x]) - colour.green()) <= tolerance
                && std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++count;
    }
    return count;
}

QColor overWhite(const QColor &colour, double opacity)
{
    const auto mix = [&](int c) { return int(std::lround(255 + opacity * (c - 255))); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

} // namespace testsupport
