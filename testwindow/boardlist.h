#pragma once

// The boards of the set-up: one row per board, its port (chosen from the ports there are, or
// typed) and its serial; how many is a count, so the common one board looks as a port field.
// It owns its settings: setup/boards/<n>/port and serial, setup/port for the first.
//
//   BoardList boards;
//   boards.setCount(2);
//   const QVector<receiver::BoardSpec> given = boards.boards();

#include "receiver/boards.h"
#include "testwindow/runplan.h"

#include <QVector>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSettings;
class QSpinBox;

namespace testwindow {

// The most boards one run takes in the window; the engine's bench goes to 16.
inline constexpr int MaxWindowBoards = 16;

// Why these boards cannot make this run, in the window's words; empty when they can.
QString boardsRefusal(const QVector<receiver::BoardSpec> &boards, RunKind kind, bool bisect);

class BoardList : public QWidget
{
    Q_OBJECT

public:
    explicit BoardList(QWidget *parent = nullptr);

    int count() const;
    void setCount(int count);
    QComboBox *portCombo(int board) const;
    QLineEdit *serialEdit(int board) const;
    // Each board as given: a port picked from the list is its location, a typed one as typed.
    QVector<receiver::BoardSpec> boards() const;
    // The boards the command line names, in place of those remembered.
    void presetBoards(const QVector<receiver::BoardSpec> &boards);
    void refreshPorts();
    void load(QSettings &settings);
    void save(QSettings &settings) const;

    QSpinBox *countSpin = nullptr;
    QPushButton *refreshButton = nullptr;

private:
    struct Row
    {
        QComboBox *port;
        QLineEdit *serial;
    };
    void addRow();
    void fillPorts(QComboBox *combo) const;

    QVector<Row> m_rows;
    QGridLayout *m_grid = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_more = nullptr;  // the second board's row on, in the scroll area
    QGridLayout *m_moreGrid = nullptr;
    QLabel *m_firstNumber = nullptr;  // shown once there are other boards
    QLabel *m_countLabel = nullptr;   // likewise
};

} // namespace testwindow
