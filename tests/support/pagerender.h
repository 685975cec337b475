#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace testsupport {

inline constexpr int ChromiumTimeoutMs = 60000;

// A screenshot of the page by headless Chromium, or a null image (with the reason in error).
QImage renderPage(const QString &htmlFile, int width, int height, QString *error);

// Pixels within tolerance of colour in each channel.
int countPixels(const QImage &image, const QColor &colour, int tolerance);

// What colour at opacity looks like over white.
QColor overWhite(const QColor &colour, double opacity);

} // namespace testsupport
