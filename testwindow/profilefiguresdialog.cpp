/*
 * Shows a profile's figures in a read-only table, between a heading and a line naming the
 * parameters left untested. The constructor does all the work and copies what it shows into the
 * widgets, so the profile is needed only while it runs. The dialog's first size is worked out
 * last, from the measured columns and rows, so the table has to be filled and its columns fitted
 * before that.
 */
#include "testwindow/profilefiguresdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace testwindow {

namespace {

// The frame, the heading and the buttons around the table, for the dialog's first size.
constexpr int ChromePx = 140;
// The share of the screen the dialog may take at first; the table scrolls beyond it.
constexpr double MostScreenShare = 0.9;

// Table items are editable by default. Clearing that one flag leaves the cell selectable, and the
// table owns the item once setItem has taken it.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

ProfileFiguresDialog::ProfileFiguresDialog(const receiver::Profile &profile, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("profileFiguresDialog"));
    setWindowTitle(QStringLiteral("Figures of %1").arg(receiver::profileLabel(profile)));
    heading = new QLabel(QStringLiteral("%1: %2").arg(receiver::profileLabel(profile), profile.title), this);
    heading->setObjectName(QStringLiteral("figuresHeading"));
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const QVector<receiver::FigureRow> rows = receiver::figureRows(profile);
    // The row count is set at once, because setItem needs the row to exist.
    table = new QTableWidget(int(rows.size()), 4, this);
    table->setObjectName(QStringLiteral("figuresTable"));
    table->setAccessibleName(QStringLiteral("The profile's figures"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("unit"), QStringLiteral("source")});
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < rows.size(); ++r) {
        const receiver::FigureRow &f = rows.at(r);
        QTableWidgetItem *key = cell(f.key);
        key->setToolTip(f.meaning);
        table->setItem(r, 0, key);
        // The test is for a figure being present, so a stated 0 shows as 0. A figure that isn't
        // stated also loses its unit in the next column, which would otherwise stand beside no
        // number.
        table->setItem(r, 1, cell(f.value ? QString::number(*f.value) : QStringLiteral("not stated")));
        table->setItem(r, 2, cell(f.value ? f.unit : QString()));
        table->setItem(r, 3, cell(f.source));
    }
    // Fits the columns to the cells, so it comes after the loop; the source column then takes
    // whatever width is left over.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);

    const QStringList left = receiver::untestedParameters(profile);
    untested = new QLabel(left.isEmpty() ? QStringLiteral("Every parameter is tested under it.")
                                         : QStringLiteral("Not tested under it: %1").arg(left.join(QStringLiteral(", "))),
                          this);
    untested->setObjectName(QStringLiteral("untestedLabel"));
    untested->setWordWrap(true);

    // A Close button has the reject role, so it is the box's rejected signal that closes the
    // dialog.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    // The stretch gives the table the extra height when the dialog is enlarged.
    layout->addWidget(table, 1);
    layout->addWidget(untested);
    layout->addWidget(buttons);

    // The whole table at first where the screen has room for it.
    int width = table->verticalHeader()->width() + 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c)
        width += table->columnWidth(c);
    // length is the height of all rows together, including those that would need scrolling. With a
    // 30 px header, 20 rows of 30 px and a 1 px frame this gives 30 + 600 + 2 + 140 = 772.
    const int height = table->horizontalHeader()->height() + table->verticalHeader()->length()
                       + 2 * table->frameWidth() + ChromePx;
    // The parent's screen counts, so that on a second monitor the limit is that monitor's. Without
    // a screen the limit is the wanted size itself.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize most = screen ? screen->availableSize() * MostScreenShare : QSize(width, height);
    // Takes the smaller of wanted and allowed in each direction: on a screen with 800 px
    // available, the limit is 720, so a wanted height of 772 opens at 720 and the table scrolls.
    resize(std::min(width + layout->contentsMargins().left() + layout->contentsMargins().right(), most.width()),
           std::min(height, most.height()));
}

} // namespace testwindow
