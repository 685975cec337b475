#pragma once

// Two data sheets side by side, as their JSON holds them: a figure whose values differ by more
// than their two uncertainties combined is marked, and so is one whose verdict differs.
//
//   const std::optional<SheetComparison> c = compareDatasheets(jsonA, jsonB, &error);
//   if (c->verdictsDiffer()) ... exit 1 ...;

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace receiver {

struct FigureComparison
{
    QString id;
    QString title;
    QString unit;
    std::optional<double> a;
    std::optional<double> b;
    std::optional<double> uncertaintyA;
    std::optional<double> uncertaintyB;
    QString verdictA;  // "not-measured" when the sheet lacks the figure
    QString verdictB;
    // Both measured and apart by more than sqrt(uA² + uB²).
    bool differs = false;
    bool verdictDiffers() const { return verdictA != verdictB; }
};

struct SheetComparison
{
    QJsonObject a;  // the sheets as read
    QJsonObject b;
    QVector<FigureComparison> figures;  // A's order, then what only B has
    bool verdictsDiffer() const;
};

// None when either is not a data sheet of a schema this reads; the error says which and why.
std::optional<SheetComparison> compareDatasheets(const QJsonObject &a, const QJsonObject &b, QString *error);
// B − A with the two uncertainties combined; empty unless both were measured.
QString differenceText(const FigureComparison &figure);
// What was tested in a sheet as read: "RX 1 SN-7 (2026-12-25T10:17:00.000+01:00)".
QString comparedSheetText(const QJsonObject &sheet);
QString comparisonTable(const SheetComparison &comparison);
QString comparisonHtml(const SheetComparison &comparison);

} // namespace receiver
