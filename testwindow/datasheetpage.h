#pragma once

// The Data sheet tab's page: what was tested and by whom, the quick look, the figures to
// measure (the engine's ids), and the buttons that open a saved sheet or compare two. The
// page owns its settings; the window's Start runs what request() says.
//
//   DatasheetPage *page = new DatasheetPage;
//   const DatasheetRequest request = page->request();   // model, serial, ..., only
//   connect(page, &DatasheetPage::openRequested, window, &Window::openDatasheet);

#include "testwindow/runplan.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSettings;

namespace testwindow {

class DatasheetPage : public QWidget
{
    Q_OBJECT

public:
    explicit DatasheetPage(QWidget *parent = nullptr);

    DatasheetRequest request() const;
    // Checks the figures given and no other; every figure when ids is empty.
    void checkFigures(const QStringList &ids);
    void loadSettings(QSettings &settings);
    void saveSettings(QSettings &settings) const;

    QLineEdit *modelEdit = nullptr;
    QLineEdit *serialEdit = nullptr;
    QLineEdit *operatorEdit = nullptr;
    QLineEdit *notesEdit = nullptr;
    QCheckBox *quickCheck = nullptr;
    QListWidget *figureList = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *compareButton = nullptr;

signals:
    void openRequested();
    void compareRequested();
};

} // namespace testwindow
