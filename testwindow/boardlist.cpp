/*
 * Builds the set-up's board rows, turns their text into BoardSpecs and keeps it in QSettings.
 * setCount() sets how many rows show, and the spin box, load() and presetBoards() go through it.
 * Rows are added but not removed, so m_rows can be longer than count(), and boards() and save()
 * read the first count() rows. boardsRefusal() stands apart and judges a list of boards against a
 * run kind.
 */
#include "testwindow/boardlist.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace testwindow {

namespace {

// Rows of boards shown at once before they scroll, so that the run's tabs keep their room.
constexpr int RowsShown = 3;
// A serial number is short: the port takes the row's room.
constexpr int SerialWidthChars = 9;

void name(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

} // namespace

// Ports are checked first, whatever the kind; a single board then passes for every kind, and last
// the kind decides. The first reason found is returned.
QString boardsRefusal(const QVector<receiver::BoardSpec> &boards, RunKind kind, bool bisect)
{
    for (int i = 0; i < boards.size(); ++i) {
        if (boards.at(i).port.isEmpty())
            return i == 0 ? QStringLiteral("No port is given") : QStringLiteral("Board %1 has no port").arg(i + 1);
        // Each board is compared with those before it, so ports A, B, A stop at i = 2, j = 0 and
        // name boards 1 and 3. Blank ports have returned above, so two of them do not count as
        // shared.
        for (int j = 0; j < i; ++j)
            if (boards.at(j).port == boards.at(i).port)
                return QStringLiteral("Boards %1 and %2 are both on %3: give each board its own port")
                    .arg(j + 1).arg(i + 1).arg(boards.at(i).port);
    }
    if (boards.size() < 2)
        return {};
    // The window's boards run the suite, timing and stepped sweeps; the other kinds one board.
    switch (kind) {
    case RunKind::Map:
        return QStringLiteral("A map tests one board: set the boards to 1");
    case RunKind::Sweep:
        return bisect ? QStringLiteral("A bisection tests one board: sweep in steps to test several") : QString();
    case RunKind::Errors:
        return QStringLiteral("Digit errors are counted on one board here: set the boards to 1");
    case RunKind::Talkoff:
        return QStringLiteral("Talk-off is run on one board here: set the boards to 1");
    case RunKind::Datasheet:
        return QStringLiteral("A data sheet is made for one board: set the boards to 1");
    case RunKind::Suite:
    case RunKind::Timing:
        break;
    }
    return {};
}

BoardList::BoardList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("boardList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    layout->addLayout(m_grid);
    refreshButton = new QPushButton(QStringLiteral("Refres&h"));
    name(refreshButton, QStringLiteral("refreshPortsButton"), QStringLiteral("Refresh the serial ports"));
    connect(refreshButton, &QPushButton::clicked, this, &BoardList::refreshPorts);
    countSpin = new QSpinBox;
    countSpin->setRange(1, MaxWindowBoards);
    countSpin->setSuffix(QStringLiteral(" board"));
    name(countSpin, QStringLiteral("boardCountSpin"), QStringLiteral("Number of boards"));
    countSpin->setToolTip(QStringLiteral("Receivers tested at once, each on its own board, all hearing one play"));
    m_countLabel = new QLabel(QStringLiteral("all hearing one play"));
    m_countLabel->setBuddy(countSpin);
    m_countLabel->hide();

    m_more = new QWidget;
    m_more->setObjectName(QStringLiteral("moreBoards"));
    m_moreGrid = new QGridLayout(m_more);
    m_moreGrid->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("moreBoardsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // m_more has its layout by now: Qt does not show a scroll area's widget whose layout is added
    // after setWidget().
    m_scroll->setWidget(m_more);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->hide();
    layout->addWidget(m_scroll);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(countSpin);
    countRow->addWidget(m_countLabel);
    countRow->addStretch(1);
    layout->addLayout(countRow);

    addRow();
    m_grid->addWidget(m_firstNumber = new QLabel(QStringLiteral("1")), 0, 0);
    m_firstNumber->hide();
    m_grid->addWidget(m_rows.first().port, 0, 1);
    m_grid->addWidget(m_rows.first().serial, 0, 2);
    m_grid->addWidget(refreshButton, 0, 3);
    m_grid->setColumnStretch(1, 1);
    // Connected last: setRange() above moves the value from 0 to 1 and would call setCount()
    // before there is a first row.
    connect(countSpin, &QSpinBox::valueChanged, this, &BoardList::setCount);
}

void BoardList::addRow()
{
    const int board = int(m_rows.size()) + 1;
    auto *port = new QComboBox;
    port->setEditable(true);
    // If Enter inserted a typed port, the new item would carry no location as its data, and
    // boards() would find it and return an empty port.
    port->setInsertPolicy(QComboBox::NoInsert);
    port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *serial = new QLineEdit;
    serial->setPlaceholderText(QStringLiteral("serial"));
    serial->setMaximumWidth(serial->fontMetrics().averageCharWidth() * SerialWidthChars + serial->sizeHint().height());
    if (board == 1) {
        name(port, QStringLiteral("portCombo"), QStringLiteral("Serial port"));
        name(serial, QStringLiteral("serialEdit"), QStringLiteral("Serial number of the receiver"));
    } else {
        name(port, QStringLiteral("portCombo%1").arg(board), QStringLiteral("Serial port of board %1").arg(board));
        name(serial, QStringLiteral("serialEdit%1").arg(board),
             QStringLiteral("Serial number of the receiver on board %1").arg(board));
        // Board 2 takes row 0 and board 3 row 1; setCount() finds the number labels by the same
        // offset.
        const int row = board - 2;
        m_moreGrid->addWidget(new QLabel(QString::number(board)), row, 0);
        m_moreGrid->addWidget(port, row, 1);
        m_moreGrid->addWidget(serial, row, 2);
        m_moreGrid->setColumnStretch(1, 1);
    }
    fillPorts(port);
    m_rows.append({port, serial});
}

int BoardList::count() const
{
    return countSpin->value();
}

void BoardList::setCount(int count)
{
    count = std::clamp(count, 1, MaxWindowBoards);
    // A changed value emits valueChanged, which enters setCount() again with the same count. The
    // inner setValue() changes nothing, so it ends there, and the outer call repeats the work to
    // the same effect.
    countSpin->setValue(count);
    // Going from 3 boards to 1 and back to 3 shows the same ports and serials, as hidden rows keep
    // their text.
    while (m_rows.size() < count)
        addRow();
    for (int i = 1; i < m_rows.size(); ++i) {
        m_rows.at(i).port->setVisible(i < count);
        m_rows.at(i).serial->setVisible(i < count);
        if (QLayoutItem *label = m_moreGrid->itemAtPosition(i - 1, 0))
            label->widget()->setVisible(i < count);
    }
    countSpin->setSuffix(count == 1 ? QStringLiteral(" board") : QStringLiteral(" boards"));
    m_countLabel->setVisible(count > 1);
    m_scroll->setVisible(count > 1);
    m_firstNumber->setVisible(count > 1);
    // As many rows as there are, up to RowsShown; the rest scroll.
    const int rowHeight = m_rows.first().port->sizeHint().height() + m_moreGrid->verticalSpacing();
    // The first board lies outside the scroll area, hence count - 1: two boards give one row's
    // height, four give three, and sixteen still three.
    m_scroll->setFixedHeight(std::min(count - 1, RowsShown) * rowHeight);
}

// Counts boards from 0. A row that was not made gives nullptr, by value()'s default Row; a hidden
// row is still returned.
QComboBox *BoardList::portCombo(int board) const
{
    return m_rows.value(board).port;
}

QLineEdit *BoardList::serialEdit(int board) const
{
    return m_rows.value(board).serial;
}

QVector<receiver::BoardSpec> BoardList::boards() const
{
    QVector<receiver::BoardSpec> given;
    for (int i = 0; i < count(); ++i) {
        const QComboBox *combo = m_rows.at(i).port;
        QString port = combo->currentText().trimmed();
        // The text is looked up because fillPorts() leaves the index at -1 even when the text is
        // an entry. "/dev/ttyUSB0 — USB Serial" gives its data, /dev/ttyUSB0; text that matches no
        // entry is used as typed.
        const int listed = combo->findText(port);
        if (listed >= 0)
            port = combo->itemData(listed).toString();
        given.append({port, m_rows.at(i).serial->text().trimmed()});
    }
    return given;
}

void BoardList::presetBoards(const QVector<receiver::BoardSpec> &boards)
{
    // setCount() clamps, so the loop goes by count() and boards past MaxWindowBoards are left out.
    setCount(int(boards.size()));
    for (int i = 0; i < count(); ++i) {
        m_rows.at(i).port->setEditText(boards.at(i).port);
        m_rows.at(i).serial->setText(boards.at(i).serial);
    }
}

void BoardList::fillPorts(QComboBox *combo) const
{
    const QString typed = combo->currentText();
    combo->clear();
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString description = info.description().isEmpty() ? info.manufacturer() : info.description();
        combo->addItem(description.isEmpty() ? info.systemLocation()
                                             : QStringLiteral("%1 — %2").arg(info.systemLocation(), description),
                       info.systemLocation());
    }
    // The first item added to the emptied box became current and filled the field, so the
    // selection is dropped before the kept text is written back.
    combo->setCurrentIndex(-1);
    combo->setEditText(typed);
}

void BoardList::refreshPorts()
{
    for (const Row &row : m_rows)
        fillPorts(row.port);
}

void BoardList::load(QSettings &settings)
{
    // Gives 0 when no list is stored, and the single port below then fills remembered, which thus
    // has an entry for the one row setCount() keeps at least.
    const int stored = settings.beginReadArray(QStringLiteral("setup/boards"));
    QVector<receiver::BoardSpec> remembered;
    for (int i = 0; i < stored; ++i) {
        settings.setArrayIndex(i);
        remembered.append({settings.value(QStringLiteral("port")).toString(), settings.value(QStringLiteral("serial")).toString()});
    }
    settings.endArray();
    // Settings from before the list: the one port.
    if (remembered.isEmpty())
        remembered.append({settings.value(QStringLiteral("setup/port")).toString(), QString()});
    setCount(int(remembered.size()));
    for (int i = 0; i < count(); ++i) {
        if (!remembered.at(i).port.isEmpty())
            m_rows.at(i).port->setEditText(remembered.at(i).port);
        m_rows.at(i).serial->setText(remembered.at(i).serial);
    }
}

void BoardList::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("setup/port"), m_rows.first().port->currentText());
    // The size is written with the array, so entries left from a longer list stay in the settings
    // but load() does not read them.
    settings.beginWriteArray(QStringLiteral("setup/boards"), count());
    for (int i = 0; i < count(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("port"), m_rows.at(i).port->currentText());
        settings.setValue(QStringLiteral("serial"), m_rows.at(i).serial->text());
    }
    settings.endArray();
}

} // namespace testwindow
