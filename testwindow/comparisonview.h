#pragma once

// Two saved data sheets side by side in a window of their own: one row per figure with both
// values, B − A and the verdicts; a row whose values differ by more than their uncertainties
// combined, or whose verdicts differ, is marked.
//
//   auto *view = new ComparisonView(*compareDatasheets(a, b, &error), this);
//   view->show();

#include "receiver/datasheetcompare.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace testwindow {

enum ComparisonColumn { CompareTitle, CompareId, CompareA, CompareB, CompareDifference, CompareVerdict, CompareMark };

class ComparisonView : public QDialog
{
    Q_OBJECT

public:
    ComparisonView(const receiver::SheetComparison &comparison, QWidget *parent = nullptr);

    // The ids of the rows marked as differing (in value or verdict).
    QStringList markedIds() const;

    QLabel *sheetsLabel = nullptr;
    QTableWidget *table = nullptr;
    QLabel *summaryLabel = nullptr;
};

} // namespace testwindow
