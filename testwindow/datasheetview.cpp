#include "testwindow/datasheetview.h"

#include "receiver/datasheetpdf.h"
#include "testwindow/chartview.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace testwindow {

using namespace receiver;

namespace {

const QString PageName = QStringLiteral("index.html");
const QString JsonName = QStringLiteral("datasheet.json");
const QString CsvName = QStringLiteral("datasheet.csv");
const QString PdfName = QStringLiteral("datasheet.pdf");

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

QString sourcesOf(const Limits &limits)
{
    QStringList sources;
    for (const std::optional<Limit> &l : {limits.operate, limits.nonOperate})
        if (l && !l->source.isEmpty() && !sources.contains(l->source))
            sources << l->source;
    return sources.join(QStringLiteral("; "));
}

} // namespace

QStringList datasheetColumns()
{
    return {QStringLiteral("id"),      QStringLiteral("value"),       QStringLiteral("margin"),
            QStringLiteral("verdict"), QStringLiteral("limits"),      QStringLiteral("limits from"),
            QStringLiteral("figure"),  QStringLiteral("reason or detail")};
}

QStringList datasheetRowCells(const Finding &f, const QString &detail)
{
    const bool unjudged = f.verdict == Verdict::NotJudged || f.verdict == Verdict::NotMeasured;
    return {f.id,
            f.value ? valueText(*f.value, f.uncertainty, f.unit) : QStringLiteral("—"),
            f.margin ? figureText(*f.margin, f.uncertainty, f.unit) : QString(),
            verdictWords(f),
            requirementText(f),
            sourcesOf(f.limits),
            f.title,
            unjudged ? f.reason : detail};
}

void appendSheetRow(QTableWidget &table, const Finding &finding, const QString &detail)
{
    const int row = table.rowCount();
    table.insertRow(row);
    const QStringList cells = datasheetRowCells(finding, detail);
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells.at(c));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table.setItem(row, c, item);
    }
    QTableWidgetItem *verdict = table.item(row, SheetVerdict);
    // A screen reader hears the whole finding where the cell shows its verdict.
    verdict->setData(Qt::AccessibleTextRole, findingLine(finding));
    verdict->setToolTip(findingLine(finding));
    if (finding.verdict == Verdict::Pass || finding.verdict == Verdict::Fail)
        verdict->setForeground(QColor(QLatin1String(finding.passed() ? chart::colours::Operate : chart::colours::NonOperate)));
    else if (finding.verdict == Verdict::Between)
        verdict->setForeground(QColor(QLatin1String(chart::colours::Boundary)));
}

void showSheetTable(QTableWidget &table, const Datasheet &sheet)
{
    table.setRowCount(0);
    table.setColumnCount(int(datasheetColumns().size()));
    table.setHorizontalHeaderLabels(datasheetColumns());
    for (const Finding &f : sheet.figures)
        appendSheetRow(table, f, sheet.details.value(f.id));
}

std::unique_ptr<QFileDialog> datasheetFileDialog(QWidget *parent, const QString &title, const QString &objectName)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setObjectName(objectName);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({QStringLiteral("Data sheets (*.json)"), QStringLiteral("All files (*)")});
    QString folder = QSettings().value(QStringLiteral("report/parent")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(folder);
    return dialog;
}

QString datasheetMeasuredText(const Datasheet &sheet)
{
    const auto measured = std::count_if(sheet.figures.cbegin(), sheet.figures.cend(),
                                        [](const Finding &f) { return f.verdict != Verdict::NotMeasured; });
    return QStringLiteral("%1 of %2 figures measured").arg(measured).arg(sheet.figures.size());
}

QString datasheetVerdictLine(const Datasheet &sheet)
{
    QStringList failed;
    for (const Finding &f : sheet.figures)
        // As the sheet's verdict counts them: a figure between its limits fails only as measured.
        if (f.verdict == Verdict::Fail || (f.verdict == Verdict::Between && !f.passed()))
            failed << f.id;
    const QString count = datasheetMeasuredText(sheet);
    if (sheet.stopped)
        return QStringLiteral("STOPPED: %1, the rest not measured").arg(count);
    if (!failed.isEmpty())
        return QStringLiteral("FAIL: %1 %2 · %3")
            .arg(failed.join(QStringLiteral(", ")), failed.size() == 1 ? QStringLiteral("fails") : QStringLiteral("fail"),
                 count);
    return QStringLiteral("PASS: no judged figure fails · %1").arg(count);
}

QStringList datasheetFileNames()
{
    return {PageName, PdfName, JsonName, CsvName};
}

QStringList datasheetFilesIn(const QString &folder)
{
    QStringList held;
    const QDir dir(folder);
    for (const QString &file : datasheetFileNames())
        if (QFileInfo::exists(dir.filePath(file)))
            held << file;
    return held;
}

bool writeDatasheetFolder(const DatasheetFile &file, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QDir dir(folder);
    return writeFile(dir.filePath(PageName), datasheetHtml(file.sheet, file.setup).toUtf8(), error)
           && writeFile(dir.filePath(JsonName), datasheetJson(file.sheet, file.setup), error)
           && writeFile(dir.filePath(CsvName), datasheetCsv(file.sheet), error)
           && writeDatasheetPdf(file.sheet, file.setup, dir.filePath(PdfName), error);
}

DatasheetCharts::DatasheetCharts(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("datasheetCharts"));
    choiceCombo = new QComboBox;
    choiceCombo->setObjectName(QStringLiteral("sheetChartCombo"));
    choiceCombo->setAccessibleName(QStringLiteral("Data sheet chart shown"));
    view = new ChartView;
    view->setObjectName(QStringLiteral("sheetChartView"));
    view->setAccessibleName(QStringLiteral("Data sheet chart"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(choiceCombo);
    layout->addWidget(view, 1);
    connect(choiceCombo, &QComboBox::currentIndexChanged, this, [this](int choice) {
        if (choice >= 0 && choice < m_charts.size())
            view->setChart(m_charts.at(choice));
    });
    clear();
}

void DatasheetCharts::setCharts(const QVector<chart::Chart> &charts)
{
    m_charts = charts;
    choiceCombo->clear();
    for (const chart::Chart &c : charts)
        choiceCombo->addItem(c.title);
    choiceCombo->setEnabled(charts.size() > 1);
    if (charts.isEmpty())
        view->clear();
}

void DatasheetCharts::clear()
{
    setCharts({});
}

} // namespace testwindow
