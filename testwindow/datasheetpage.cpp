#include "testwindow/datasheetpage.h"

#include "receiver/datasheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

namespace testwindow {

namespace {

// The figure list's least; it scrolls, and takes the height the settings column has to spare.
constexpr int FigureListLeastHeightPx = 100;

QLineEdit *lineEdit(const QString &objectName, const QString &accessibleName)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    return edit;
}

} // namespace

DatasheetPage::DatasheetPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("datasheetPage"));
    auto *form = new QFormLayout(this);
    modelEdit = lineEdit(QStringLiteral("modelEdit"), QStringLiteral("Receiver model"));
    serialEdit = lineEdit(QStringLiteral("serialEdit"), QStringLiteral("Serial number"));
    operatorEdit = lineEdit(QStringLiteral("operatorEdit"), QStringLiteral("Operator"));
    notesEdit = lineEdit(QStringLiteral("notesEdit"), QStringLiteral("Notes"));
    quickCheck = new QCheckBox(QStringLiteral("&Quick look: fewer trials, coarser maps, no talk-off"));
    quickCheck->setObjectName(QStringLiteral("quickCheck"));
    quickCheck->setAccessibleName(QStringLiteral("Quick look"));
    figureList = new QListWidget;
    figureList->setObjectName(QStringLiteral("figureList"));
    figureList->setAccessibleName(QStringLiteral("Figures to measure"));
    figureList->setMinimumHeight(FigureListLeastHeightPx);
    for (const receiver::DatasheetFigure &f : receiver::datasheetFigures()) {
        auto *item = new QListWidgetItem(QStringLiteral("%1 — %2").arg(QLatin1String(f.id), QLatin1String(f.title)),
                                         figureList);
        item->setData(Qt::UserRole, QLatin1String(f.id));
        item->setToolTip(QLatin1String(f.method));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    openButton = new QPushButton(QStringLiteral("Ope&n…"));
    openButton->setObjectName(QStringLiteral("openDatasheetButton"));
    openButton->setAccessibleName(QStringLiteral("Open a saved data sheet"));
    connect(openButton, &QPushButton::clicked, this, &DatasheetPage::openRequested);
    compareButton = new QPushButton(QStringLiteral("Compare side &by side…"));
    compareButton->setObjectName(QStringLiteral("compareDatasheetsButton"));
    compareButton->setAccessibleName(QStringLiteral("Compare two saved data sheets"));
    connect(compareButton, &QPushButton::clicked, this, &DatasheetPage::compareRequested);

    const auto row = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row(QStringLiteral("Mode&l:"), modelEdit);
    row(QStringLiteral("Ser&ial:"), serialEdit);
    row(QStringLiteral("Tested b&y:"), operatorEdit);
    row(QStringLiteral("Notes:"), notesEdit);
    form->addRow(QString(), quickCheck);
    row(QStringLiteral("Figures:"), figureList);
    auto *files = new QHBoxLayout;
    files->addWidget(openButton);
    files->addWidget(compareButton);
    files->addStretch(1);
    form->addRow(QStringLiteral("Saved sheets:"), files);
}

DatasheetRequest DatasheetPage::request() const
{
    DatasheetRequest r;
    r.model = modelEdit->text().trimmed();
    r.serial = serialEdit->text().trimmed();
    r.testedBy = operatorEdit->text().trimmed();
    r.notes = notesEdit->text().trimmed();
    r.quick = quickCheck->isChecked();
    QStringList checked;
    for (int i = 0; i < figureList->count(); ++i)
        if (figureList->item(i)->checkState() == Qt::Checked)
            checked << figureList->item(i)->data(Qt::UserRole).toString();
    // Every figure is no restriction: a full sheet plays talk-off too.
    if (checked.size() < figureList->count())
        r.only = checked;
    return r;
}

void DatasheetPage::checkFigures(const QStringList &ids)
{
    for (int i = 0; i < figureList->count(); ++i) {
        QListWidgetItem *item = figureList->item(i);
        item->setCheckState(ids.isEmpty() || ids.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                                : Qt::Unchecked);
    }
}

void DatasheetPage::loadSettings(QSettings &s)
{
    modelEdit->setText(s.value(QStringLiteral("datasheet/model")).toString());
    serialEdit->setText(s.value(QStringLiteral("datasheet/serial")).toString());
    operatorEdit->setText(s.value(QStringLiteral("datasheet/operator")).toString());
    notesEdit->setText(s.value(QStringLiteral("datasheet/notes")).toString());
    quickCheck->setChecked(s.value(QStringLiteral("datasheet/quick"), false).toBool());
    checkFigures(s.value(QStringLiteral("datasheet/only")).toStringList());
}

void DatasheetPage::saveSettings(QSettings &s) const
{
    const DatasheetRequest r = request();
    s.setValue(QStringLiteral("datasheet/model"), r.model);
    s.setValue(QStringLiteral("datasheet/serial"), r.serial);
    s.setValue(QStringLiteral("datasheet/operator"), r.testedBy);
    s.setValue(QStringLiteral("datasheet/notes"), r.notes);
    s.setValue(QStringLiteral("datasheet/quick"), r.quick);
    s.setValue(QStringLiteral("datasheet/only"), r.only.value_or(QStringList()));
}

} // namespace testwindow
