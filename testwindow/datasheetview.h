#pragma once

// A data sheet in the window: its figure table's rows, its verdict line, its files in a folder,
// and the lower pane's chart of the sheet with the choice of which (the page's charts).
//
//   for (const Finding &f : sheet.figures) addRow(datasheetRowCells(f, sheet.details.value(f.id)));
//   writeDatasheetFolder({sheet, setup}, folder, &error);   // index.html, datasheet.pdf, ...

#include "receiver/datasheetreport.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QFileDialog;
class QTableWidget;

namespace testwindow {

class ChartView;

// The figure table's columns: what decides first, so that a laptop's screen shows it.
enum SheetColumn { SheetId, SheetValue, SheetMargin, SheetVerdict, SheetLimits, SheetSource, SheetTitle, SheetReason };
QStringList datasheetColumns();
// A finding's cells in those columns, as the page words them; a figure not judged or not
// measured gives its reason, any other its detail.
QStringList datasheetRowCells(const receiver::Finding &finding, const QString &detail);
// A finding's row at the table's end, its verdict in colour with the whole finding as its
// tooltip and accessible text; and the whole sheet in the table's order.
void appendSheetRow(QTableWidget &table, const receiver::Finding &finding, const QString &detail);
void showSheetTable(QTableWidget &table, const receiver::Datasheet &sheet);
// Qt's own file dialog over JSON files, as the save dialog is, so that a test can answer it on
// every system; it opens where the last report was saved.
std::unique_ptr<QFileDialog> datasheetFileDialog(QWidget *parent, const QString &title, const QString &objectName);
// "5 of 20 figures measured"
QString datasheetMeasuredText(const receiver::Datasheet &sheet);
// "PASS: no judged figure fails · 5 of 20 figures measured", "FAIL: tone-min fails · …", "STOPPED: …".
QString datasheetVerdictLine(const receiver::Datasheet &sheet);

// The files a saved sheet's folder holds: the page, its PDF, the JSON and the CSV, as dtmf-rig
// datasheet --out names them.
QStringList datasheetFileNames();
QStringList datasheetFilesIn(const QString &folder);
// Every file into folder; false with the first that could not be written.
bool writeDatasheetFolder(const receiver::DatasheetFile &file, const QString &folder, QString *error);

class DatasheetCharts : public QWidget
{
    Q_OBJECT

public:
    explicit DatasheetCharts(QWidget *parent = nullptr);

    void setCharts(const QVector<receiver::chart::Chart> &charts);
    void clear();
    int count() const { return int(m_charts.size()); }

    QComboBox *choiceCombo = nullptr;
    ChartView *view = nullptr;

private:
    QVector<receiver::chart::Chart> m_charts;
};

} // namespace testwindow
