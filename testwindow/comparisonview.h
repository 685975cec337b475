#pragma once

// Two saved data sheets side by side in a window of their own: one row per figure with both
// values, B − A and the verdicts; a row whose values differ by more than their uncertainties
// combined, or whose verdicts differ, is marked.
//
//   std::unique_ptr<ComparisonView> view = ComparisonView::fromFiles("a.json", "b.json", this, &error);
//   view->show();

#include "receiver/datasheetcompare.h"

#include <QDialog>

#include <memory>

class QLabel;
class QTableWidget;

namespace testwindow {

enum ComparisonColumn { CompareTitle, CompareId, CompareA, CompareB, CompareDifference, CompareVerdict, CompareMark };

class ComparisonView : public QDialog
{
    Q_OBJECT

public:
    ComparisonView(const receiver::SheetComparison &comparison, QWidget *parent = nullptr);
    // The two saved sheets' JSON compared; none when either cannot be read or is no data sheet.
    static std::unique_ptr<ComparisonView> fromFiles(const QString &a, const QString &b, QWidget *parent,
                                                     QString *error);

    // The ids of the rows marked as differing (in value or verdict).
    QStringList markedIds() const;

    QLabel *sheetsLabel = nullptr;
    QTableWidget *table = nullptr;
    QLabel *summaryLabel = nullptr;
};

} // namespace testwindow
