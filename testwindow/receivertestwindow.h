#pragma once

// The receiver test's window: the set-up (each board's port and serial, audio output, reference
// level with its calibration tone, profile), one tab per kind of run (suite, sweep, timing, map,
// errors, talk-off, data sheet), Start and Stop,
// the result table and the chart filling in as the run reports, the verdict, and the report
// saved or opened. The run works on a RunSession's thread; this window only draws.
//
//   ReceiverTestWindow window;
//   window.presetPort(QStringLiteral("/dev/ttyACM0"));   // the command line's --port
//   window.show();                                        // then Start (Alt+S)

#include "receiver/datasheetreport.h"
#include "receiver/outputs.h"
#include "receiver/report.h"
#include "testwindow/boardssession.h"
#include "testwindow/runplan.h"
#include "testwindow/runsession.h"

#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace tone {
class Player;
}

namespace testwindow {

class BoardList;
class BoardsView;
class ChartView;
class ComparisonView;
class DatasheetCharts;
class DatasheetPage;
class ErrorsPage;
class TalkoffPage;
class ProfileChooser;

// The verdict's colours in the table and the verdict line: the report's (receiver/chart.h).
QString verdictColour(bool passed);

// The folder a report is first offered in: the run's kind and when it started ("sweep-duration-20261225-101700").
QString reportFolderName(const receiver::RunReport &report);
// The report's files that folder holds already (index.html, run.json, junit.xml).
QStringList reportFilesIn(const QString &folder);

// The result table as CSV (RFC 4180: the header, then every row) and as tab-separated text of
// the rows given, as a spreadsheet pastes it.
QString tableCsv(const QTableWidget &table);
QString tableTsv(const QTableWidget &table, const QList<int> &rows);

// The seen symbols against the expected, aligned as the fewest misses, substitutions and
// insertions (as receiver::countDigitErrors counts them): each seen symbol as it was judged, and
// each expected one never seen where it was missed.
struct SymbolMark
{
    enum Kind { Right, Missed, Wrong, Extra };
    QChar symbol;
    Kind kind = Right;
    friend bool operator==(const SymbolMark &a, const SymbolMark &b) { return a.symbol == b.symbol && a.kind == b.kind; }
};
QVector<SymbolMark> markSymbols(const QString &expected, const QString &seen);
// The marks as rich text: a missed symbol struck through, a wrong or extra one in the fail colour.
QString markedSymbolsHtml(const QVector<SymbolMark> &marks);

class ReceiverTestWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ReceiverTestWindow(QWidget *parent = nullptr);
    ~ReceiverTestWindow() override;

    // What the command line presets; each wins over what the settings remembered.
    void presetPort(const QString &port);
    void presetBoards(const QVector<receiver::BoardSpec> &boards);
    void presetDevice(const QString &device);
    void presetReferenceDbfs(double dbfs);

    // The profile chosen or typed (a built-in's name or a JSON file).
    std::optional<receiver::Profile> currentProfile(QString *error) const;
    // The plan the controls describe for the current tab; none (with the reason, and the
    // request's field at fault when there is one) when they do not make one.
    std::optional<RunPlan> currentPlan(QString *error, QString *field = nullptr) const;
    // The run the page shown makes, and the page of a run.
    RunKind currentRunKind() const;
    void showRun(RunKind kind);
    // The control that sets a request's field on the page shown; its accessible name says the
    // field in a refusal.
    QWidget *fieldWidget(const QString &field) const;
    bool isRunning() const;
    // The last run's report, once it has ended.
    const std::optional<receiver::RunReport> &lastReport() const { return m_report; }
    // The data sheet shown: the last one measured or opened.
    const std::optional<receiver::DatasheetFile> &lastDatasheet() const { return m_sheet; }
    // The report's three files in folder (index.html, run.json, junit.xml), or the data sheet's.
    bool saveReportTo(const QString &folder, QString *error);
    // A run's results that neither Save nor a later run has taken care of.
    bool hasUnsavedResults() const;

    void start();
    void stop();
    // Through the folder dialog; false when nothing was saved.
    bool saveReport();
    void openReport();
    void openSavedFolder();
    // The selected rows to the clipboard, tab-separated under the header.
    void copySelection();
    bool exportCsvTo(const QString &path, QString *error);
    void exportCsv();
    void refreshPorts();
    void toggleCalibrationTone(bool on);
    // A saved data sheet's JSON into the table, asking first for what is not saved.
    void openDatasheet();
    bool openDatasheetFile(const QString &path, QString *error);
    // Two saved data sheets, picked together, in a view of their own.
    void compareDatasheets();
    bool compareDatasheetFiles(const QString &a, const QString &b, QString *error);
    ComparisonView *comparisonView() const { return m_comparison.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildSetup();
    void buildTabs();
    void buildResults();
    void loadSettings();
    void saveSettings() const;
    void fillSuiteVectors();
    void updateSweepMethod();
    void updateControls();
    // The chart tab that shows a run kind's results.
    QWidget *chartFor(RunKind kind) const;
    receiver::Suite currentSuite() const;
    receiver::MapKind currentMapKind() const;
    void message(const QString &text);
    // Save / Discard / Cancel over unsaved results; true when what was asked for may go ahead.
    bool confirmDiscard(const QString &question);
    // Clears the last run's results, once the new run has measured something.
    void beginResults();
    void showFailure(const RunOutcome &outcome);
    void startRun(std::optional<RunPlan> plan);
    void onBoardsFinished(const BoardsRunOutcome &outcome);
    // The last run's files: one board's report, or the boards' as dtmf-rig writes them.
    bool writeReport(const receiver::OutputOptions &outputs, QString *error) const;

    void onConnected(const QString &device);
    void onVectorStarted(int index, int count, const QString &name);
    void onVectorDone(int index, int count, const receiver::VectorResult &result);
    void onSweepPoint(const receiver::SweepPoint &point, int index, int planned);
    void onTimingTrace(const receiver::TimingTrace &trace);
    void onTimingTone(int index, int count, const receiver::ToneTiming &tone);
    void onErrorsPart(int part, int parts, const receiver::ErrorRun &soFar);
    void showErrors(const receiver::ErrorRun &run, bool done);
    void addRow(const QStringList &cells, int verdictColumn, std::optional<bool> passed);
    void showTiming(const receiver::TimingResult &result);
    // The row whose diagram the chart pane shows; -1 when none is selected.
    int selectedRow() const;
    void showRowDiagram();
    void onMapPlay(int round, int planned, double secondsLeft);
    void showMap(const receiver::RunReport &report);
    void updateMapKind();
    void onFinished(const RunOutcome &outcome);
    void showProgress(int done);
    void showVerdict(const receiver::RunReport &report);
    void onSheetStep(const QStringList &ids, int first, int count, double secondsLeft);
    void onSheetFigure(const receiver::Finding &finding);
    void showDatasheet(const receiver::DatasheetFile &file, const QVector<receiver::chart::Chart> &charts);
    bool hasResults() const;
    void checkCalibrationTone();

public:
    // The controls, by the object names the tests and screen readers use.
    BoardList *boardList = nullptr;
    QComboBox *portCombo = nullptr;  // the first board's
    QPushButton *refreshPortsButton = nullptr;
    QComboBox *deviceCombo = nullptr;
    QDoubleSpinBox *referenceSpin = nullptr;
    QPushButton *calibrationToneButton = nullptr;
    ProfileChooser *profileChooser = nullptr;  // the list with Browse… and Figures…
    QComboBox *profileCombo = nullptr;

    QTabWidget *runTabs = nullptr;
    QComboBox *suiteCombo = nullptr;
    QListWidget *vectorList = nullptr;
    QPushButton *checkAllButton = nullptr;
    QPushButton *checkNoneButton = nullptr;
    QComboBox *sweepParamCombo = nullptr;
    QDoubleSpinBox *sweepFromSpin = nullptr;
    QDoubleSpinBox *sweepToSpin = nullptr;
    QRadioButton *sweepStepRadio = nullptr;
    QRadioButton *sweepBisectRadio = nullptr;
    QDoubleSpinBox *sweepStepSpin = nullptr;
    QDoubleSpinBox *sweepResolutionSpin = nullptr;
    QSpinBox *sweepTrialsSpin = nullptr;
    QDoubleSpinBox *sweepThirdToneSpin = nullptr;
    QLineEdit *timingSymbolsEdit = nullptr;
    QDoubleSpinBox *timingToneSpin = nullptr;
    QDoubleSpinBox *timingPauseSpin = nullptr;
    QSpinBox *timingRepeatsSpin = nullptr;
    QComboBox *mapKindCombo = nullptr;
    QLineEdit *mapSymbolsEdit = nullptr;
    QSpinBox *mapRaysSpin = nullptr;
    QDoubleSpinBox *mapLevelFromSpin = nullptr;
    QDoubleSpinBox *mapLevelToSpin = nullptr;
    QDoubleSpinBox *mapLevelStepSpin = nullptr;
    QDoubleSpinBox *mapReachSpin = nullptr;
    QDoubleSpinBox *mapResolutionSpin = nullptr;
    QSpinBox *mapTrialsSpin = nullptr;
    DatasheetPage *datasheetPage = nullptr;
    ErrorsPage *errorsPage = nullptr;
    TalkoffPage *talkoffPage = nullptr;

    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QTableWidget *resultTable = nullptr;
    QTabWidget *chartTabs = nullptr;
    ChartView *sweepChartView = nullptr;
    QWidget *timingTab = nullptr;  // the diagram over the two delay histograms
    ChartView *timingChartView = nullptr;
    ChartView *detectHistogramView = nullptr;
    ChartView *releaseHistogramView = nullptr;
    ChartView *mapChartView = nullptr;
    ChartView *errorRateChartView = nullptr;
    QComboBox *mapChoiceCombo = nullptr;
    DatasheetCharts *sheetCharts = nullptr;
    QLabel *verdictLabel = nullptr;
    QPushButton *exportCsvButton = nullptr;
    QPushButton *saveReportButton = nullptr;
    QPushButton *openReportButton = nullptr;
    QLabel *savedLabel = nullptr;
    QPushButton *openFolderButton = nullptr;
    BoardsView *boardsView = nullptr;

private:
    RunSession m_session;
    BoardsSession m_boardsSession;
    std::optional<RunPlan> m_plan;
    std::optional<receiver::RunReport> m_report;
    std::optional<receiver::DatasheetFile> m_sheet;
    std::unique_ptr<ComparisonView> m_comparison;
    receiver::SweepResult m_liveSweep;
    receiver::TimingResult m_liveTiming;
    QVector<receiver::VectorResult> m_liveVectors;
    QString m_savedFolder;  // where this report was saved; empty while it is not
    bool m_resultsBegun = false;
    // The progress bar before a run that ends without a measurement gets it back.
    struct ProgressState
    {
        QString format;
        int maximum = 1;
        int value = 0;
    } m_lastProgress;
    std::unique_ptr<QTemporaryDir> m_openFolder;
    std::unique_ptr<tone::Player> m_calibrationPlayer;
    QTimer *m_calibrationTimer = nullptr;
};

} // namespace testwindow
