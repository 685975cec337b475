// The test window's Data sheet tab: a restricted quick sheet in the closed loop through the audio
// server into the listening board's reference receiver, its table as the figures come, its files
// saved and never replaced unasked, a saved sheet opened again, and two sheets compared.

#include "receiver/datasheet.h"
#include "receiver/datasheetreport.h"
#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"
#include "tests/support/testsupport.h"
#include "testwindow/chartview.h"
#include "testwindow/comparisonview.h"
#include "testwindow/datasheetpage.h"
#include "testwindow/datasheetview.h"
#include "testwindow/receivertestwindow.h"
#include "tone/player.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace receiver;
using namespace testsupport;
using testwindow::ReceiverTestWindow;

namespace {

// Three figures of a quick sheet play for about 20 s on an idle machine.
constexpr int SheetTimeoutMs = 120000;
constexpr int RigTimeoutMs = 120000;
constexpr int ProgramTimeoutMs = 10000;
// A receiver inside the standard on every limit, with room to each side (as tst_testwindow's).
const QStringList InsideStandard{"--listen", "--receiver", "reference", "--accept-ms", "34", "--reject-ms", "26",
                                 "--bridge-ms", "14", "--tolerance-pct", "2.5", "--twist-db", "+6,-10",
                                 "--min-level-dbfs", "-45"};
// Three steps: the timing run (detect-delay with the other timing figures) and two bisections.
const QStringList AskedFigures{"tone-min", "pause-min", "detect-delay"};
const QStringList TimingFigures{"detect-delay", "release-delay", "code-valid-at-rise"};
const QString NotAsked = QStringLiteral("not among the figures asked for");
// Xvfb's screen (tests/CMakeLists.txt), a laptop's.
constexpr int ScreenWidthPx = 1366;
constexpr int ScreenHeightPx = 768;
constexpr int ScreenshotTimeoutMs = 20000;
constexpr int ImportSliceMs = 10;
constexpr int ImportStopMs = 2000;
// The pass colour of the verdict line and the verdict cells: some dozens of pixels of text.
constexpr int VerdictPixels = 60;
// Three rows of text in the table.
constexpr int TextPixels = 100;
constexpr int ColourTolerance = 4;

QList<QStringList> tableCells(const QTableWidget &table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
        rows << cells;
    }
    return rows;
}

QStringList column(const QTableWidget &table, int col)
{
    QStringList cells;
    for (int r = 0; r < table.rowCount(); ++r)
        cells << (table.item(r, col) ? table.item(r, col)->text() : QString());
    return cells;
}

int rowOf(const QTableWidget &table, const QString &id)
{
    return int(column(table, testwindow::SheetId).indexOf(id));
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The next file dialog of that name: into folder, the selection typed as a person would; what it offered is kept.
void answerFileDialog(QObject *context, const QString &objectName, const QString &folder, const QString &selection,
                      QString *offered = nullptr)
{
    when(context, [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
         [=] {
             auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
             QCOMPARE(dialog->objectName(), objectName);
             auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
             if (offered)
                 *offered = name->text();
             dialog->setDirectory(folder);
             name->setText(selection.isEmpty() ? (offered ? *offered : QString()) : selection);
             static_cast<QDialog *>(dialog)->accept();
             // A dialog that refused the selection is closed: nothing done.
             if (dialog->isVisible())
                 dialog->reject();
         });
}

// A sheet written by the engine's own writer: tone-min and twist-forward judged, one not measured.
QByteArray sheetWith(double toneMin, double twist)
{
    Limits tone;
    tone.operate = Limit{40, Bound::AtMost, "q24-na toneOperateMs"};
    Limits forward;
    forward.operate = Limit{4, Bound::AtLeast, "q24-na twistForwardDb"};
    Datasheet sheet;
    sheet.figures = notMeasuredFigures({"detect-delay"}, NotAsked);
    sheet.figures << judgedFinding({"tone-min", "shortest tone accepted", "ms"}, toneMin, 0.5, tone, true)
                  << judgedFinding({"twist-forward", "forward twist", "dB"}, twist, 0.25, forward);
    DatasheetSetup setup;
    setup.model = "RX";
    setup.profile = *findProfile("q24-na", nullptr);
    return datasheetJson(sheet, setup);
}

// The whole X screen, as `import -window root` takes it; a null image when it did not.
QImage grabScreen(const QString &path)
{
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // The window keeps answering the X server meanwhile: import can wait on its windows.
    const QDeadlineTimer deadline(ProgramTimeoutMs);
    while (!import.waitForFinished(ImportSliceMs)) {
        if (deadline.hasExpired() || import.state() == QProcess::NotRunning) {
            import.kill();
            import.waitForFinished(ImportStopMs);
            return {};
        }
        QCoreApplication::processEvents();
    }
    return import.exitCode() == 0 ? QImage(path) : QImage();
}

int pixelsOf(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) <= ColourTolerance && std::abs(c.green() - colour.green()) <= ColourTolerance
                 && std::abs(c.blue() - colour.blue()) <= ColourTolerance;
        }
    return n;
}

} // namespace

class TestDatasheetWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // Without audio.
    void readBackIsWhatWasWritten();
    void readRefusesWhatIsNoDataSheet_data();
    void readRefusesWhatIsNoDataSheet();
    void planFromThePage();
    void pageIsRemembered();
    void compareMarksExactlyTheChangedFigure_data();
    void compareMarksExactlyTheChangedFigure();

    // The closed loop.
    void startFillsTheTableAndSaves();
    void openShowsTheRigsSheet();
    void stopKeepsWhatWasMeasured();
    void screenshotUnderXvfb();

private:
    // The window on a listening board's port; null (skipped or failed) when there is none.
    std::unique_ptr<ReceiverTestWindow> closedLoop(SimBoard &board);

    AudioServer m_audio;
    QTemporaryDir m_home;
};

void TestDatasheetWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Settings of this program's own, so that it runs beside tst_testwindow.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    QSettings().clear();
#ifndef Q_OS_WIN
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
#endif
}

void TestDatasheetWindow::cleanup()
{
    QSettings().clear();
    QVERIFY(noWindowsLeft());
}

std::unique_ptr<ReceiverTestWindow> TestDatasheetWindow::closedLoop(SimBoard &board)
{
#ifdef Q_OS_WIN
    Q_UNUSED(board)
    QTest::qSkip("the closed loop needs the listening board and the sound server of Linux", __FILE__, __LINE__);
    return nullptr;
#else
    QString error;
    if (!board.start(InsideStandard, &error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return nullptr;
    }
    auto window = std::make_unique<ReceiverTestWindow>();
    window->presetPort(board.port());
    window->show();
    window->activateWindow();
    window->showRun(testwindow::RunKind::Datasheet);
    window->datasheetPage->quickCheck->setChecked(true);
    window->datasheetPage->checkFigures(AskedFigures);
    return window;
#endif
}

// What the engine writes it reads back whole: writing what was read gives the same bytes.
void TestDatasheetWindow::readBackIsWhatWasWritten()
{
    Limits tone;
    tone.operate = Limit{40, Bound::AtMost, "q24-na toneOperateMs"};
    tone.nonOperate = Limit{23, Bound::AtLeast, "q24-na toneRejectMs"};
    tone.source = "q24-na";
    Limits twist;
    twist.operate = Limit{4, Bound::AtLeast, "q24-na twistForwardDb"};
    Datasheet sheet;
    sheet.figures = notMeasuredFigures({"level-min"}, "the run was stopped while it was measured");
    sheet.figures << judgedFinding({"tone-min", "shortest tone accepted", "ms"}, 39.5, 1, tone, true)
                  << judgedFinding({"twist-forward", "forward twist", "dB"}, 3, 0.25, twist)
                  << judgedFinding({"detect-delay", "detect delay (median)", "ms"}, 33, 2, Limits{});
    sheet.details.insert("detect-delay", "p95 35 ms, min 31 ms, max 36 ms");
    sheet.stopped = true;
    sheet.seconds = 61;
    sheet.playedSeconds = 50;
    sheet.calibrationMs = 33.5;
    DatasheetSetup setup;
    setup.model = "RX 1";
    setup.serial = "SN-7";
    setup.testedBy = "A. Person";
    setup.notes = "guard RC 300 kΩ, 100 nF";
    setup.port = "/dev/ttyACM0";
    setup.device = "bench";
    setup.referenceDbfs = -12.5;
    setup.outputLatencyMs = 20;
    setup.toolVersion = "9.9";
    setup.profile = *findProfile("q24-na", nullptr);
    setup.started = "2026-12-25T10:17:00.000+01:00";
    setup.quick = true;
    const QByteArray json = datasheetJson(sheet, setup);
    QString error;
    const std::optional<DatasheetFile> back = readDatasheetJson(json, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(QString::fromUtf8(datasheetJson(back->sheet, back->setup)), QString::fromUtf8(json));
    // The boundary's limits read as the page words them.
    QCOMPARE(requirementText(*back->sheet.figure("tone-min")), requirementText(*sheet.figure("tone-min")));
    QCOMPARE(back->sheet.passed(), sheet.passed());
}

void TestDatasheetWindow::readRefusesWhatIsNoDataSheet_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QByteArray newer = sheetWith(32, 6);
    newer.replace("\"schemaVersion\": 1", "\"schemaVersion\": 2");
    QByteArray noVerdict = sheetWith(32, 6);
    noVerdict.replace("\"verdict\": \"pass\"", "\"verdict\": \"maybe\"");
    QTest::newRow("not JSON") << QByteArray("{ figures") << "not JSON: ";
    QTest::newRow("a run's report") << QByteArray(R"({"command": "test", "vectors": []})") << "not a data sheet";
    QTest::newRow("a newer schema") << newer << "data sheet of schema version 2; this reads 1 to 1";
    QTest::newRow("a verdict unknown") << noVerdict << "finding tone-min has no verdict this reads (\"maybe\")";
}

void TestDatasheetWindow::readRefusesWhatIsNoDataSheet()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QString why;
    QVERIFY(!readDatasheetJson(json, &why));
    QVERIFY2(why.startsWith(error), qPrintable(why));
}

// The page's fields make the engine's plan; no figure checked is refused at its list.
void TestDatasheetWindow::planFromThePage()
{
    ReceiverTestWindow window;
    window.presetPort("/dev/ttyACM0");
    window.showRun(testwindow::RunKind::Datasheet);
    QCOMPARE(window.currentRunKind(), testwindow::RunKind::Datasheet);
    QCOMPARE(window.chartTabs->currentWidget(), static_cast<QWidget *>(window.sheetCharts));
    testwindow::DatasheetPage &page = *window.datasheetPage;
    page.modelEdit->setText(" RX 1 ");
    page.serialEdit->setText("SN-7");
    page.operatorEdit->setText("A. Person");
    page.quickCheck->setChecked(true);
    page.checkFigures(AskedFigures);
    QString error;
    std::optional<testwindow::RunPlan> plan = window.currentPlan(&error);
    QVERIFY2(plan, qPrintable(error));
    QCOMPARE(plan->kind, testwindow::RunKind::Datasheet);
    QVERIFY(plan->datasheet.quick);
    QCOMPARE(plan->datasheet.only, (QStringList{"detect-delay", "tone-min", "pause-min"}));
    QVERIFY(plan->datasheet.speech.isEmpty());
    QCOMPARE(plan->sheetSetup.model, QStringLiteral("RX 1"));
    QCOMPARE(plan->sheetSetup.testedBy, QStringLiteral("A. Person"));

    page.checkFigures({});
    plan = window.currentPlan(&error);
    QVERIFY2(plan, qPrintable(error));
    QCOMPARE(plan->datasheet.only, QStringList());

    for (int i = 0; i < page.figureList->count(); ++i)
        page.figureList->item(i)->setCheckState(Qt::Unchecked);
    ModalAnswerer answerer;
    window.show();
    window.start();
    QCOMPARE(answerer.texts(), QStringList{"Figures to measure names no figure"});
    QVERIFY(!window.isRunning());
    QCOMPARE(window.focusWidget(), static_cast<QWidget *>(page.figureList));
}

// The page's fields and the tab come back in the next window.
void TestDatasheetWindow::pageIsRemembered()
{
    {
        ReceiverTestWindow window;
        window.show();
        window.showRun(testwindow::RunKind::Datasheet);
        window.datasheetPage->modelEdit->setText("RX 1");
        window.datasheetPage->serialEdit->setText("SN-7");
        window.datasheetPage->operatorEdit->setText("A. Person");
        window.datasheetPage->notesEdit->setText("guard RC 300 kΩ");
        window.datasheetPage->quickCheck->setChecked(true);
        window.datasheetPage->checkFigures(AskedFigures);
        QVERIFY(window.close());
    }
    ReceiverTestWindow window;
    QCOMPARE(window.currentRunKind(), testwindow::RunKind::Datasheet);
    const testwindow::DatasheetRequest r = window.datasheetPage->request();
    QCOMPARE(QStringList({r.model, r.serial, r.testedBy, r.notes}),
             QStringList({"RX 1", "SN-7", "A. Person", "guard RC 300 kΩ"}));
    QVERIFY(r.quick);
    QCOMPARE(r.only, std::optional(QStringList{"detect-delay", "tone-min", "pause-min"}));
}

void TestDatasheetWindow::compareMarksExactlyTheChangedFigure_data()
{
    QTest::addColumn<double>("toneMinB");
    QTest::addColumn<double>("twistB");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("summary");
    // A: tone-min 32 ± 0.5 ms (operate ≤ 40), twist-forward 6 ± 0.25 dB (operate ≥ 4).
    QTest::newRow("the same sheet") << 32.0 << 6.0 << QStringList{} << "The verdicts agree.";
    QTest::newRow("within the uncertainties combined") << 32.6 << 6.3 << QStringList{} << "The verdicts agree.";
    QTest::newRow("tone-min moved") << 36.0 << 6.3 << QStringList{"tone-min"} << "The verdicts agree.";
    QTest::newRow("tone-min past its limit") << 42.0 << 6.0 << QStringList{"tone-min"} << "The verdicts differ.";
}

// Two files picked together in Compare…'s dialog, shown side by side in a view of their own.
void TestDatasheetWindow::compareMarksExactlyTheChangedFigure()
{
    QFETCH(double, toneMinB);
    QFETCH(double, twistB);
    QFETCH(QStringList, marked);
    QFETCH(QString, summary);
    QTemporaryDir out;
    QVERIFY(writeBytes(out.filePath("a.json"), sheetWith(32, 6)));
    QVERIFY(writeBytes(out.filePath("b.json"), sheetWith(toneMinB, twistB)));
    ReceiverTestWindow window;
    window.show();
    window.showRun(testwindow::RunKind::Datasheet);
#ifdef Q_OS_WIN
    // The file dialog is answered on Linux.
    QString error;
    QVERIFY2(window.compareDatasheetFiles(out.filePath("a.json"), out.filePath("b.json"), &error), qPrintable(error));
#else
    answerFileDialog(&window, "compareDatasheetsDialog", out.path(), "\"a.json\" \"b.json\"");
    window.datasheetPage->compareButton->click();
#endif
    testwindow::ComparisonView *view = window.comparisonView();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QCOMPARE(view->markedIds(), marked);
    QCOMPARE(view->summaryLabel->text(), summary);
    QCOMPARE(column(*view->table, testwindow::CompareId), (QStringList{"detect-delay", "tone-min", "twist-forward"}));
    // The mark is seen too, not only said.
    for (int r = 0; r < view->table->rowCount(); ++r)
        QCOMPARE(view->table->item(r, testwindow::CompareTitle)->background().style() != Qt::NoBrush,
                 marked.contains(view->table->item(r, testwindow::CompareId)->text()));
    QVERIFY2(view->sheetsLabel->text().startsWith("A: RX"), qPrintable(view->sheetsLabel->text()));
}

// A restricted quick sheet: the table fills as the figures come, the progress names them, the
// verdict is in the accessibility tree; Save writes the files and asks before replacing them;
// Start and close ask first while they are not saved; Open… of the saved JSON shows the same table.
void TestDatasheetWindow::startFillsTheTableAndSaves()
{
    SimBoard board;
    const std::unique_ptr<ReceiverTestWindow> window = closedLoop(board);
    if (!window)
        return;
    window->datasheetPage->modelEdit->setText("RX 1");
    window->datasheetPage->serialEdit->setText("SN 7");
    QStringList arrived;
    connect(window->resultTable->model(), &QAbstractItemModel::dataChanged, window.get(), [&](const QModelIndex &cell) {
        if (window->isRunning() && cell.column() == testwindow::SheetId)
            arrived << cell.data().toString();
    });
    QStringList progress;
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(),
            [&] { progress << window->progressBar->format(); });
    window->startButton->click();
    QVERIFY(window->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), SheetTimeoutMs);
    QVERIFY(window->lastDatasheet());
    const Datasheet &sheet = window->lastDatasheet()->sheet;

    // Each asked figure's step, as it came: the timing run's figures, then the two bisections.
    QCOMPARE(arrived, TimingFigures + QStringList({"tone-min", "pause-min"}));
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                         [](const QString &p) {
                             return QRegularExpression("^figure 12 of 20 · tone-min · \\d+:\\d\\d left$").match(p).hasMatch();
                         }),
             qPrintable(progress.join('\n')));
    // Then the whole sheet in its order: what was measured with its value, the rest with its reason.
    QStringList ids;
    for (const DatasheetFigure &f : datasheetFigures())
        ids << QLatin1String(f.id);
    QCOMPARE(column(*window->resultTable, testwindow::SheetId), ids);
    for (const QString &id : ids) {
        const int row = rowOf(*window->resultTable, id);
        const QString verdict = window->resultTable->item(row, testwindow::SheetVerdict)->text();
        if (AskedFigures.contains(id) || TimingFigures.contains(id)) {
            QVERIFY2(window->resultTable->item(row, testwindow::SheetValue)->text() != QStringLiteral("—"), qPrintable(id));
            QVERIFY2(verdict == "pass" || verdict == "not judged", qPrintable(id + ": " + verdict));
        } else {
            QCOMPARE(verdict, QStringLiteral("not measured"));
            QCOMPARE(window->resultTable->item(row, testwindow::SheetReason)->text(), NotAsked);
        }
    }
    // tone-min's limits with where they come from, its value with its uncertainty, its margin.
    const int toneRow = rowOf(*window->resultTable, "tone-min");
    QCOMPARE(window->resultTable->item(toneRow, testwindow::SheetLimits)->text(), QStringLiteral("operate ≥ 40 ms, non-operate ≤ 23 ms"));
    QVERIFY2(window->resultTable->item(toneRow, testwindow::SheetSource)->text().startsWith("q24-na "),
             qPrintable(window->resultTable->item(toneRow, testwindow::SheetSource)->text()));
    QVERIFY(QRegularExpression("^3\\d(\\.\\d+)? ± [0-9.]+ ms$").match(window->resultTable->item(toneRow, testwindow::SheetValue)->text()).hasMatch());
    QVERIFY(!window->resultTable->item(toneRow, testwindow::SheetMargin)->text().isEmpty());
    QVERIFY2(window->verdictLabel->text().startsWith("PASS: no judged figure fails · 5 of 20 figures measured"),
             qPrintable(window->verdictLabel->text()));
    QAccessibleInterface *verdict = QAccessible::queryAccessibleInterface(window->verdictLabel);
    QVERIFY(verdict);
    QCOMPARE(verdict->text(QAccessible::Name), window->verdictLabel->text());
    QCOMPARE(window->progressBar->format(), QStringLiteral("done"));
    // The page's charts in the lower pane: the two delay histograms and the two sweeps.
    QCOMPARE(window->chartTabs->currentWidget(), static_cast<QWidget *>(window->sheetCharts));
    QCOMPARE(window->sheetCharts->count(), 4);
    QVERIFY(!window->sheetCharts->view->isEmpty());
    window->sheetCharts->choiceCombo->setCurrentIndex(3);
    QCOMPARE(window->sheetCharts->view->chart().cls, QStringLiteral("chart sweep"));
    const QList<QStringList> measured = tableCells(*window->resultTable);

    // Not saved yet: a new Start and closing the window ask first; Cancel keeps them.
    {
        ModalAnswerer answerer(QMessageBox::Cancel);
        window->startButton->click();
        QTRY_COMPARE(answerer.texts().size(), 1);
        QVERIFY2(answerer.texts().first().contains(window->verdictLabel->text()), qPrintable(answerer.texts().first()));
        QVERIFY(!window->isRunning());
        QVERIFY(!window->close());
        QCOMPARE(answerer.texts().size(), 2);
        QVERIFY(window->isVisible());
        QVERIFY(window->hasUnsavedResults());
    }

    // Saved through the dialog into the folder it offers, named for the model, serial and time.
    QTemporaryDir out;
    QString offered;
    ModalAnswerer answerer(QMessageBox::Cancel);
    answerFileDialog(window.get(), "saveReportDialog", out.path(), QString(), &offered);
    QVERIFY(window->saveReport());
    QVERIFY2(QRegularExpression("^datasheet-RX-1_SN-7_\\d{8}-\\d{6}$").match(offered).hasMatch(), qPrintable(offered));
    const QString saved = QDir(out.path()).filePath(offered);
    QCOMPARE(testwindow::datasheetFilesIn(saved), testwindow::datasheetFileNames());
    const QByteArray json = datasheetJson(sheet, window->lastDatasheet()->setup);
    QCOMPARE(readBytes(QDir(saved).filePath("datasheet.json")), json);
    QCOMPARE(readBytes(QDir(saved).filePath("datasheet.csv")), datasheetCsv(sheet));
    QCOMPARE(QString::fromUtf8(readBytes(QDir(saved).filePath("index.html"))),
             datasheetHtml(sheet, window->lastDatasheet()->setup));
    // The PDF is the same page: what was tested on it, as pdftotext reads it.
    QVERIFY(readBytes(QDir(saved).filePath("datasheet.pdf")).startsWith("%PDF-"));
    if (const QString pdftotext = QStandardPaths::findExecutable("pdftotext"); !pdftotext.isEmpty()) {
        QProcess text;
        text.start(pdftotext, {QDir(saved).filePath("datasheet.pdf"), "-"});
        QVERIFY(text.waitForFinished(ProgramTimeoutMs));
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        for (const QString &expected : QStringList{"RX 1", "SN 7", "tone-min", "pause-min", "detect-delay"})
            QVERIFY2(words.contains(expected), qPrintable(expected));
    }
    const QJsonObject written = readJson(QDir(saved).filePath("datasheet.json"));
    QCOMPARE(written.value("dut").toObject().value("model").toString(), QStringLiteral("RX 1"));
    QCOMPARE(written.value("setup").toObject().value("port").toString(), board.port());
    QVERIFY(!window->hasUnsavedResults());
    QVERIFY2(window->savedLabel->text() == QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(saved)),
             qPrintable(window->savedLabel->text()));
    QCOMPARE(answerer.texts(), QStringList());

    // The same folder again: asked first; Cancel leaves what is there, Replace writes the sheet.
    QVERIFY(writeBytes(QDir(saved).filePath("datasheet.json"), "kept"));
    answerer.setOnBox([](QMessageBox *box) { QCOMPARE(box->objectName(), QStringLiteral("replaceReportBox")); });
    answerFileDialog(window.get(), "saveReportDialog", out.path(), saved);
    QVERIFY(!window->saveReport());
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().contains("holds a data sheet already (index.html, datasheet.pdf, datasheet.json, datasheet.csv)"),
             qPrintable(answerer.texts().first()));
    QCOMPARE(readBytes(QDir(saved).filePath("datasheet.json")), QByteArray("kept"));
    answerer.setConfirmAnswer(QMessageBox::Yes);
    answerFileDialog(window.get(), "saveReportDialog", out.path(), saved);
    QVERIFY(window->saveReport());
    QCOMPARE(answerer.texts().size(), 2);
    QCOMPARE(readBytes(QDir(saved).filePath("datasheet.json")), json);

    // Open… of the saved JSON, through its dialog: the same table, and nothing unsaved.
    window->resultTable->setRowCount(0);
    answerFileDialog(window.get(), "openDatasheetDialog", saved, "datasheet.json");
    window->datasheetPage->openButton->click();
    QCOMPARE(answerer.texts().size(), 2);
    QCOMPARE(tableCells(*window->resultTable), measured);
    QVERIFY(window->verdictLabel->text().startsWith("PASS"));
    QVERIFY(!window->hasUnsavedResults());
    QVERIFY(window->savedLabel->text().endsWith(QDir::toNativeSeparators(QDir(saved).filePath("datasheet.json"))));
}

// A sheet dtmf-rig datasheet wrote, opened in the window: its figures in its order, each with
// its verdict, value and reason as the file has them.
void TestDatasheetWindow::openShowsTheRigsSheet()
{
#ifdef Q_OS_WIN
    QSKIP("dtmf-rig's sheet needs the listening board and the sound server of Linux");
#endif
    SimBoard board;
    QString error;
    QVERIFY2(board.start(InsideStandard, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult rig = runRig({"datasheet", "--port", board.port(), "--quick", "--only-figures", "tone-min",
                                  "--model", "RX 2", "--json", out.filePath("rig.json")},
                                 RigTimeoutMs);
    QVERIFY2(rig.exitCode == 0, rig.err.constData());
    const QJsonArray figures = readJson(out.filePath("rig.json")).value("figures").toArray();
    QCOMPARE(figures.size(), qsizetype(datasheetFigures().size()));

    ReceiverTestWindow window;
    window.show();
    window.showRun(testwindow::RunKind::Datasheet);
    ModalAnswerer answerer;
    answerFileDialog(&window, "openDatasheetDialog", out.path(), "rig.json");
    window.datasheetPage->openButton->click();
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(window.resultTable->rowCount(), int(figures.size()));
    const QMap<QString, QString> words{{"pass", "pass"}, {"fail", "FAIL"}, {"not-judged", "not judged"},
                                       {"not-measured", "not measured"}};
    for (int r = 0; r < figures.size(); ++r) {
        const QJsonObject f = figures.at(r).toObject();
        const QString id = f.value("id").toString();
        QCOMPARE(window.resultTable->item(r, testwindow::SheetId)->text(), id);
        QCOMPARE(window.resultTable->item(r, testwindow::SheetVerdict)->text(), words.value(f.value("verdict").toString()));
        QCOMPARE(window.resultTable->item(r, testwindow::SheetValue)->text() == QStringLiteral("—"), f.value("value").isNull());
        if (f.value("verdict").toString() == "not-measured")
            QCOMPARE(window.resultTable->item(r, testwindow::SheetReason)->text(), f.value("reason").toString());
        const QJsonValue operate = f.value("limits").toObject().value("operate");
        if (operate.isObject())
            QVERIFY2(window.resultTable->item(r, testwindow::SheetSource)->text().contains(operate.toObject().value("source").toString()), qPrintable(id));
    }
    QCOMPARE(window.lastDatasheet()->setup.model, QStringLiteral("RX 2"));
    // Read from its file, it is saved: nothing asks before it goes.
    QVERIFY(!window.hasUnsavedResults());
    QVERIFY(window.verdictLabel->text().startsWith("PASS: no judged figure fails · 1 of 20 figures measured"));
    // A file that is no data sheet is refused in the window's words; the sheet shown stays.
    QVERIFY(writeBytes(out.filePath("run.json"), R"({"command": "test"})"));
    answerFileDialog(&window, "openDatasheetDialog", out.path(), "run.json");
    window.datasheetPage->openButton->click();
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().startsWith("Cannot open the data sheet ")
                 && answerer.texts().first().endsWith("run.json: not a data sheet (no schema \"dtmf-datasheet\")"),
             qPrintable(answerer.texts().first()));
    QCOMPARE(window.lastDatasheet()->setup.model, QStringLiteral("RX 2"));
}

// Stop once the first step's figures are in: they are kept, every other is not measured and
// says why, and the sheet is not saved until asked.
void TestDatasheetWindow::stopKeepsWhatWasMeasured()
{
    SimBoard board;
    const std::unique_ptr<ReceiverTestWindow> window = closedLoop(board);
    if (!window)
        return;
    when(window.get(), [&] { return window->resultTable->rowCount() >= int(TimingFigures.size()); },
         [&] { window->stopButton->click(); });
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), SheetTimeoutMs);
    QVERIFY(window->lastDatasheet());
    const Datasheet &sheet = window->lastDatasheet()->sheet;
    QVERIFY(sheet.stopped);
    QCOMPARE(window->resultTable->rowCount(), int(datasheetFigures().size()));
    for (int r = 0; r < window->resultTable->rowCount(); ++r) {
        const QString id = window->resultTable->item(r, testwindow::SheetId)->text();
        const QString verdict = window->resultTable->item(r, testwindow::SheetVerdict)->text();
        if (TimingFigures.contains(id)) {
            QVERIFY2(verdict != QStringLiteral("not measured"), qPrintable(id));
        } else {
            QCOMPARE(verdict, QStringLiteral("not measured"));
            const QString reason = window->resultTable->item(r, testwindow::SheetReason)->text();
            QVERIFY2(reason.contains("stopped") || reason == NotAsked, qPrintable(id + ": " + reason));
        }
    }
    QCOMPARE(window->verdictLabel->text(), QStringLiteral("STOPPED: 3 of 20 figures measured, the rest not measured"));
    QCOMPARE(window->progressBar->format(), QStringLiteral("stopped: 3 of 20 figures measured"));
    QVERIFY(window->saveReportButton->isEnabled());
    QVERIFY(window->hasUnsavedResults());
    QTemporaryDir out;
    QString error;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    QCOMPARE(readJson(out.filePath("datasheet.json")).value("verdict").toString(), QStringLiteral("stopped"));
}

// On a laptop's screen the tab, its table and its chart are all in view; the pictures are kept
// in TESTWINDOW_SHOTS when it is set, for a person to look at.
void TestDatasheetWindow::screenshotUnderXvfb()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("run by ctest as tst_datasheetwindow_screenshot, under Xvfb");
    SimBoard board;
    const std::unique_ptr<ReceiverTestWindow> window = closedLoop(board);
    if (!window)
        return;
    window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->datasheetPage->modelEdit->setText("MT8870 board");
    window->datasheetPage->serialEdit->setText("0042");
    window->datasheetPage->operatorEdit->setText("bench 2");
    QTemporaryDir dir;
    const QString keep = qEnvironmentVariable("TESTWINDOW_SHOTS");
    const auto shoot = [&](const QString &name) {
        const QImage shot = grabScreen(dir.filePath(name + ".png"));
        if (!keep.isEmpty() && !shot.isNull())
            shot.save(QDir(keep).filePath(name + ".png"));
        return shot;
    };
    // Under way: the first step's rows in, the progress naming the next; taken again until the
    // X server shows the rows the window has drawn (or the run has ended).
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->resultTable->rowCount() >= int(TimingFigures.size()) || !window->isRunning(),
                             SheetTimeoutMs);
    const QRect rows(window->resultTable->viewport()->mapTo(window.get(), QPoint(0, 0)),
                     window->resultTable->viewport()->size());
    QImage running;
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning()
                                 || (running = shoot("datasheet-running"),
                                     !running.isNull() && pixelsOf(running.copy(rows), Qt::black) > TextPixels),
                             ScreenshotTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), SheetTimeoutMs);
    QVERIFY(window->lastDatasheet());
    window->sheetCharts->choiceCombo->setCurrentIndex(window->sheetCharts->count() - 1);
    QImage shot;
    const QColor pass(testwindow::verdictColour(true));
    QTRY_VERIFY_WITH_TIMEOUT((shot = shoot("datasheet-tab"), !shot.isNull() && pixelsOf(shot, pass) > VerdictPixels),
                             ScreenshotTimeoutMs);
    QCOMPARE(shot.size(), QSize(ScreenWidthPx, ScreenHeightPx));
    QVERIFY(window->frameGeometry().width() <= ScreenWidthPx);
    QVERIFY(!window->sheetCharts->view->visibleRegion().isEmpty());

    QTemporaryDir out;
    QVERIFY(writeBytes(out.filePath("a.json"), sheetWith(32, 6)));
    QVERIFY(writeBytes(out.filePath("b.json"), sheetWith(42, 6)));
    QString error;
    QVERIFY2(window->compareDatasheetFiles(out.filePath("a.json"), out.filePath("b.json"), &error), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(window->comparisonView()));
    QVERIFY(!shoot("datasheet-compare").isNull());
    window->comparisonView()->close();
    // The sheet is not saved: closing asks, and it may go.
    ModalAnswerer answerer(QMessageBox::Discard);
    QVERIFY(window->close());
}

// As tst_testwindow's: after the closed loop, leaving through static destructors can abort in the
// sound library, and under wine the process's own exit can hang.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Without an organization QSettings on Windows reads and writes nothing; a name of its own
    // keeps these settings apart from tst_testwindow's in the wine prefix.
    QApplication::setOrganizationName(QStringLiteral("dtmf-hardware-test datasheet tests"));
    QTEST_SET_MAIN_SOURCE_PATH
    TestDatasheetWindow test;
    const int failed = QTest::qExec(&test, argc, argv);
#ifdef Q_OS_WIN
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(failed));
#endif
    tone::exitProcess(failed);
}

#include "tst_datasheetwindow.moc"
