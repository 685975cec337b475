#pragma once

// The data sheet's page as a PDF: the same parts as the HTML page (datasheetPage), its charts
// drawn from the chart description through the QPainter backend. Needs a QGuiApplication (the
// PDF's fonts come from the platform); a program without windows can run it on the offscreen
// platform.
//
//   if (!writeDatasheetPdf(sheet, setup, QStringLiteral("sheet.pdf"), &error))
//       ... error: "cannot write sheet.pdf: Permission denied" ...

#include "receiver/datasheet.h"
#include "receiver/datasheetreport.h"

#include <QPageSize>
#include <QString>

namespace receiver {

// Writes the file whole or not at all; A4 unless told, Letter fits as well.
bool writeDatasheetPdf(const Datasheet &sheet, const DatasheetSetup &setup, const QString &path, QString *error,
                       QPageSize::PageSizeId pageSize = QPageSize::A4);

} // namespace receiver
