#include "testwindow/comparisonview.h"

#include "receiver/chart.h"
#include "receiver/finding.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace testwindow {

using namespace receiver;

namespace {

// The page's mark for a row that differs (datasheetcompare.cpp's tr.differs).
constexpr char DiffersBackground[] = "#fff3e0";
// Wide enough for the seven columns at their contents, tall enough for a dozen rows.
constexpr int LeastWidthPx = 860;
constexpr int LeastHeightPx = 420;

QString valueOf(const std::optional<double> &v, const std::optional<double> &u, const QString &unit)
{
    return v ? valueText(*v, u, unit) : QStringLiteral("—");
}

QString markOf(const FigureComparison &f)
{
    QStringList marks;
    if (f.differs)
        marks << QStringLiteral("differs");
    if (f.verdictDiffers())
        marks << QStringLiteral("verdict differs");
    return marks.join(QStringLiteral(", "));
}

} // namespace

ComparisonView::ComparisonView(const SheetComparison &c, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("comparisonView"));
    setWindowTitle(QStringLiteral("Data sheets compared"));
    sheetsLabel = new QLabel(QStringLiteral("A: %1\nB: %2").arg(comparedSheetText(c.a), comparedSheetText(c.b)));
    sheetsLabel->setObjectName(QStringLiteral("comparedSheetsLabel"));
    sheetsLabel->setAccessibleDescription(QStringLiteral("The sheets compared"));
    sheetsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const QStringList columns{QStringLiteral("figure"), QStringLiteral("id"),     QStringLiteral("A"),
                              QStringLiteral("B"),      QStringLiteral("B − A"), QStringLiteral("verdict"),
                              QStringLiteral("marked")};
    table = new QTableWidget(int(c.figures.size()), int(columns.size()));
    table->setObjectName(QStringLiteral("comparisonTable"));
    table->setAccessibleName(QStringLiteral("The figures of both sheets"));
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < c.figures.size(); ++r) {
        const FigureComparison &f = c.figures.at(r);
        const QStringList cells{f.title,
                                f.id,
                                valueOf(f.a, f.uncertaintyA, f.unit),
                                valueOf(f.b, f.uncertaintyB, f.unit),
                                differenceText(f),
                                f.verdictDiffers() ? QStringLiteral("%1 → %2").arg(f.verdictA, f.verdictB) : f.verdictA,
                                markOf(f)};
        for (int col = 0; col < cells.size(); ++col) {
            auto *item = new QTableWidgetItem(cells.at(col));
            if (f.differs || f.verdictDiffers())
                item->setBackground(QColor(QLatin1String(DiffersBackground)));
            table->setItem(r, col, item);
        }
        if (f.verdictDiffers())
            table->item(r, CompareVerdict)->setForeground(QColor(QLatin1String(chart::colours::NonOperate)));
    }

    summaryLabel = new QLabel(c.verdictsDiffer() ? QStringLiteral("The verdicts differ.")
                                                 : QStringLiteral("The verdicts agree."));
    summaryLabel->setObjectName(QStringLiteral("comparisonSummaryLabel"));
    summaryLabel->setAccessibleDescription(QStringLiteral("Whether the verdicts agree"));
    QFont bold = summaryLabel->font();
    bold.setBold(true);
    summaryLabel->setFont(bold);
    auto *note = new QLabel(QStringLiteral("A row is marked where the values differ by more than their two uncertainties "
                                           "combined, or the verdicts differ."));
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->setObjectName(QStringLiteral("comparisonButtons"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sheetsLabel);
    layout->addWidget(table, 1);
    layout->addWidget(note);
    layout->addWidget(summaryLabel);
    layout->addWidget(buttons);
    resize(LeastWidthPx, LeastHeightPx);
}

std::unique_ptr<ComparisonView> ComparisonView::fromFiles(const QString &a, const QString &b, QWidget *parent,
                                                          QString *error)
{
    QJsonObject sheets[2];
    for (int i = 0; i < 2; ++i) {
        const QString &path = i == 0 ? a : b;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
            return nullptr;
        }
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
        if (!doc.isObject()) {
            *error = QStringLiteral("%1 is not JSON: %2").arg(QDir::toNativeSeparators(path), parse.errorString());
            return nullptr;
        }
        sheets[i] = doc.object();
    }
    const std::optional<SheetComparison> comparison = compareDatasheets(sheets[0], sheets[1], error);
    if (!comparison)
        return nullptr;
    auto view = std::make_unique<ComparisonView>(*comparison, parent);
    view->setWindowTitle(QStringLiteral("%1 against %2").arg(QFileInfo(a).fileName(), QFileInfo(b).fileName()));
    return view;
}

QStringList ComparisonView::markedIds() const
{
    QStringList ids;
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->item(r, CompareMark)->text().isEmpty())
            ids << table->item(r, CompareId)->text();
    return ids;
}

} // namespace testwindow
