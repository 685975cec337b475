/*
 * Turns the window's settings into a RunPlan, hands it to the session for one board or for
 * several, and shows what the session signals back as rows, charts, progress and a verdict. The
 * state the rest hangs on is m_plan: startRun sets it, the finish handlers clear it, and while it
 * is set the set-up is disabled and a second start is refused. The last run's results stay up
 * until beginResults clears them, so a run that measured nothing leaves them as they were. What an
 * ended run or an opened file gave is in m_report or m_sheet, and an empty m_savedFolder beside it
 * means it is not saved yet. Starting a run, opening a data sheet and closing the window ask about
 * unsaved results first.
 */
#include "testwindow/receivertestwindow.h"

#include "common/units.h"
#include "link/tblockserial.h"
#include "receiver/chart.h"
#include "receiver/errorrate.h"
#include "receiver/outputs.h"
#include "receiver/receiverio.h"
#include "receiver/reportformat.h"
#include "receiver/resultcharts.h"
#include "receiver/timing.h"
#include "receiver/timingreport.h"
#include "testwindow/chartview.h"
#include "testwindow/comparisonview.h"
#include "testwindow/datasheetpage.h"
#include "testwindow/datasheetview.h"
#include "testwindow/errorspage.h"
#include "testwindow/runrows.h"
#include "testwindow/talkoffpage.h"
#include "testwindow/profilechooser.h"
#include "testwindow/rowdiagram.h"
#include "receiver/boardsreport.h"
#include "testwindow/boardlist.h"
#include "testwindow/boardsview.h"
#include "testwindow/resultrows.h"
#include "tone/player.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace testwindow {

using namespace receiver;

namespace {

// The long tone for the voltmeter, at 0 dBm0 per component (README, calibration).
constexpr double CalibrationToneMs = 60000;
constexpr double CalibrationLevelDbm0 = 0;
const QString CalibrationSymbol = QStringLiteral("5");
// How often the window looks whether the calibration tone has ended (or failed).
constexpr int CalibrationCheckMs = 200;
// How long closing the window waits for a run's thread to end its play and poll.
constexpr int CloseWaitMs = 5000;
// Columns count from 0, so a table that ends with its verdict has VerdictColumn + 1 = 5 columns;
// beginResults gives sweeps and maps that many. The suite's table, which scrolls to this column
// too, takes its count from suiteColumns().
constexpr int VerdictColumn = 4;
// A timing run's table: symbol, tones, detect, release, code-valid failures, glitches.
constexpr int TimingColumns = 6;
// The vector list's least; it scrolls, and takes the height the settings column has to spare.
constexpr int VectorListLeastHeightPx = 100;
// The settings column's widest: the rest of a 1366-pixel screen goes to the results.
constexpr int SettingsMaxWidthPx = 520;
// Eight rows of the result table, its header and frame, over the least chart.
constexpr int ResultTableMinHeightPx = 280;
// Two histograms stacked beside the timing diagram take its height between them.
constexpr int HistogramLeastWidthPx = 240;
constexpr int HistogramLeastHeightPx = 120;
// The run kind's name on each run page.
constexpr char RunKindProperty[] = "runKind";

// The accessible name does more than serve screen readers: currentPlan puts it into the text of a
// refusal in place of the request's member name, so a change to it changes the error messages too.
void name(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

// The spin has no parent yet; the layout it is added to gives it one. Whatever is set later is
// held to low..high and rounded to the decimals, so with 1 decimal a value of -19.96 becomes
// -20.0.
QDoubleSpinBox *doubleSpin(double low, double high, double step, int decimals)
{
    auto *spin = new QDoubleSpinBox;
    spin->setRange(low, high);
    spin->setSingleStep(step);
    spin->setDecimals(decimals);
    return spin;
}

// Quotes a field just where a comma, a quote or a newline would break the row, and leaves other
// text bare. Inside the quotes each quote is doubled: the text say "x", y comes out as "say ""x"",
// y".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    // The copy is needed because replace() changes the string it is called on, and text is const.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The page must stay first: openReport takes first() as the file whose presence shows that a saved
// report can still be opened. reportFilesIn lists what it finds in this order, and the question
// before a replacement shows it so.
const QStringList ReportFiles{QStringLiteral("index.html"), QStringLiteral("run.json"), QStringLiteral("junit.xml")};

// A folder dialog that takes a new folder's name too: it makes the folder, where Qt's would refuse it.
class NewFolderDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // Makes the folder before the base class looks at it, since a dialog in directory mode does
    // not accept a path that is not there. mkpath makes missing parents as well, so a name with
    // several new levels works.
    void accept() override
    {
        // value(0) gives an empty string where nothing is selected, where first() would need an
        // entry. The empty case goes on to the base class, which decides what to do with it.
        const QString folder = selectedFiles().value(0);
        if (!folder.isEmpty() && !QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("Cannot make the folder %1").arg(folder),
                            QMessageBox::Ok, this);
            box.exec();
            // Leaving without the base class's accept keeps the dialog open, so another name can
            // be typed after the warning.
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

// Joins the command, the parameter if the report holds exactly one sweep, and the start time. A
// report with the command timing that started at 14:07:09 gives timing-, the date as eight digits,
// then -140709. Milliseconds are dropped, so two runs started within one second get the same name.
QString reportFolderName(const RunReport &report)
{
    QString kind = report.command.isEmpty() ? QStringLiteral("run") : report.command;
    if (report.sweeps.size() == 1)
        kind += QLatin1Char('-') + sweepParamName(report.sweeps.first().param);
    // A start time that is missing or cannot be parsed gives an invalid QDateTime, whose text
    // would be empty and leave the name without its stamp; the present time stands in for it.
    QDateTime started = QDateTime::fromString(report.started, Qt::ISODateWithMs);
    if (!started.isValid())
        started = QDateTime::currentDateTime();
    return kind + started.toString(QStringLiteral("-yyyyMMdd-HHmmss"));
}

// Names the report files a folder already holds. A folder that does not exist yet gives an empty
// list, so saveReport asks about replacing just where one of these files would be overwritten;
// other files in the folder are not looked at.
QStringList reportFilesIn(const QString &folder)
{
    QStringList held;
    const QDir dir(folder);
    for (const QString &file : ReportFiles)
        if (QFileInfo::exists(dir.filePath(file)))
            held << file;
    return held;
}

namespace {
// Row -1 stands for the header, which lets the CSV and the clipboard text treat it like any other
// line.
QStringList rowTexts(const QTableWidget &table, int row)
{
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c) {
        // A cell without an item is a null pointer here. It still adds an empty text, since
        // leaving it out would shift the later columns of that row to the left.
        const QTableWidgetItem *item = row < 0 ? table.horizontalHeaderItem(c) : table.item(row, c);
        texts << (item ? item->text() : QString());
    }
    return texts;
}
} // namespace

// Starts at row -1, so the header is the first line and a table without rows still gives that one
// line; a table of 2 rows gives 3. Lines end in CR LF, the last one too.
QString tableCsv(const QTableWidget &table)
{
    QString csv;
    for (int r = -1; r < table.rowCount(); ++r) {
        QStringList fields = rowTexts(table, r);
        for (QString &f : fields)
            f = csvField(f);
        csv += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv;
}

// Takes the rows in the order given, so the caller sorts them; copySelection does. The header goes
// ahead of them whatever rows are asked for, so the pasted columns keep their names.
QString tableTsv(const QTableWidget &table, const QList<int> &rows)
{
    QStringList lines{rowTexts(table, -1).join(QLatin1Char('\t'))};
    for (int r : rows)
        lines << rowTexts(table, r).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Lines up two symbol strings by their least edit distance and walks the cost table back from its
// end to say what became of each symbol. Expected 159D against seen 19D has cost 1 and gives 1
// right, 5 missed, 9 right, D right. Time and memory grow with the product of the two lengths.
QVector<SymbolMark> markSymbols(const QString &expected, const QString &seen)
{
    const qsizetype n = expected.size();
    const qsizetype m = seen.size();
    // cost[i][j]: the fewest edits from expected's first i symbols to seen's first j.
    std::vector<std::vector<int>> cost(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1)));
    // Row by row from the top left: each cell reads its neighbours above, to the left and
    // diagonally, which this order has filled already.
    for (qsizetype i = 0; i <= n; ++i)
        for (qsizetype j = 0; j <= m; ++j) {
            int &c = cost[std::size_t(i)][std::size_t(j)];
            if (i == 0 || j == 0) {
                // One of the two prefixes is empty, so the cost is the length of the other: 3
                // expected symbols against none seen are 3 missed ones.
                c = int(i + j);
                continue;
            }
            const bool same = expected.at(i - 1) == seen.at(j - 1);
            // The cheapest of three ways here: pair the two symbols, which is free if they match
            // and costs 1 if not; count the expected one as missed; or count the seen one as
            // extra.
            c = std::min({cost[std::size_t(i - 1)][std::size_t(j - 1)] + (same ? 0 : 1),
                          cost[std::size_t(i - 1)][std::size_t(j)] + 1, cost[std::size_t(i)][std::size_t(j - 1)] + 1});
        }
    QVector<SymbolMark> marks;
    qsizetype i = n;
    qsizetype j = m;
    // Each turn takes a step whose cost explains the present cell exactly, so the walk follows one
    // cheapest path back to the empty strings. Pairing is tried first and wins ties: 12 against 23
    // costs 2 either as two wrong symbols or as missed 1, right 2, extra 3, and comes out as two
    // wrong ones.
    while (i > 0 || j > 0) {
        const int here = cost[std::size_t(i)][std::size_t(j)];
        if (i > 0 && j > 0) {
            const bool same = expected.at(i - 1) == seen.at(j - 1);
            if (here == cost[std::size_t(i - 1)][std::size_t(j - 1)] + (same ? 0 : 1)) {
                // A wrong mark carries the symbol that was seen, not the one expected. Marks are
                // prepended because the walk runs from the strings' ends to their starts.
                marks.prepend({seen.at(j - 1), same ? SymbolMark::Right : SymbolMark::Wrong});
                --i;
                --j;
                continue;
            }
        }
        // With j at 0 the cost is i, one more than the cell above, so this branch is taken and the
        // other cannot read before the start of seen. With i at 0 the test fails at once, and the
        // loop's condition then means j is above 0.
        if (i > 0 && here == cost[std::size_t(i - 1)][std::size_t(j)] + 1) {
            marks.prepend({expected.at(i - 1), SymbolMark::Missed});
            --i;
        } else {
            marks.prepend({seen.at(j - 1), SymbolMark::Extra});
            --j;
        }
    }
    return marks;
}

// All three kinds of mistake share one colour and differ by style: a missed symbol is struck
// through because it was not seen, while a wrong or extra one is bold because it was.
QString markedSymbolsHtml(const QVector<SymbolMark> &marks)
{
    const QString fail = QLatin1String(chart::colours::NonOperate);
    QString html;
    for (const SymbolMark &mark : marks) {
        // Escaped because the result is read as HTML: a symbol such as < or & would otherwise be
        // taken as markup.
        const QString symbol = QString(mark.symbol).toHtmlEscaped();
        switch (mark.kind) {
        case SymbolMark::Right:
            html += symbol;
            break;
        case SymbolMark::Missed:
            html += QStringLiteral("<s style=\"color:%1\">%2</s>").arg(fail, symbol);
            break;
        case SymbolMark::Wrong:
        case SymbolMark::Extra:
            html += QStringLiteral("<b style=\"color:%1\">%2</b>").arg(fail, symbol);
            break;
        }
    }
    return html;
}

// For a settled verdict alone. showVerdict and showDatasheet use the Boundary colour instead for a
// run that was stopped or, in showVerdict, one that was not judged.
QString verdictColour(bool passed)
{
    return QLatin1String(passed ? chart::colours::Operate : chart::colours::NonOperate);
}

ReceiverTestWindow::ReceiverTestWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReceiverTestWindow"));
    setWindowTitle(QStringLiteral("DTMF Receiver Test"));
    // The order matters: buildTabs fills the vector list and the map's reach from the profile
    // chooser that buildSetup makes, and the layout below places widgets from all three methods.
    buildSetup();
    buildTabs();
    buildResults();
    // The settings in a column of their own, so the results get the window's whole height:
    // the table over the charts, neither of which the splitter can squeeze out of sight.
    auto *settings = new QWidget;
    settings->setObjectName(QStringLiteral("settingsColumn"));
    auto *settingsLayout = new QVBoxLayout(settings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    // Found by the object name buildSetup gives it, so the two strings must stay the same. Adding
    // it to the layout moves the group from the window into this column.
    settingsLayout->addWidget(findChild<QGroupBox *>(QStringLiteral("setupGroup")));
    // The tabs alone have a stretch here, so spare height goes to them and the set-up, buttons and
    // status line keep their own.
    settingsLayout->addWidget(runTabs, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(startButton);
    buttons->addWidget(stopButton);
    buttons->addWidget(progressBar, 1);
    settingsLayout->addLayout(buttons);
    auto *status = new QHBoxLayout;
    status->addWidget(statusLabel, 1);
    status->addWidget(savedLabel, 1);
    status->addWidget(openFolderButton);
    settingsLayout->addLayout(status);
    settings->setMaximumWidth(SettingsMaxWidthPx);

    auto *results = new QWidget;
    results->setObjectName(QStringLiteral("resultsArea"));
    auto *resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("resultSplitter"));
    // With several boards their verdicts come first.
    resultsLayout->addWidget(boardsView->verdictTable);
    splitter->addWidget(resultTable);
    splitter->addWidget(chartTabs);
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    resultsLayout->addWidget(splitter, 1);
    auto *end = new QHBoxLayout;
    end->addWidget(verdictLabel, 1);
    end->addWidget(exportCsvButton);
    end->addWidget(saveReportButton);
    end->addWidget(openReportButton);
    resultsLayout->addLayout(end);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(settings);
    layout->addWidget(results, 1);

    // The lower pane shows the chart of the run the tab makes.
    connect(runTabs, &QTabWidget::currentChanged, this, [this] { chartTabs->setCurrentWidget(chartFor(currentRunKind())); });
    // Each profile has vectors of its own.
    connect(profileCombo, &QComboBox::currentIndexChanged, this, &ReceiverTestWindow::fillSuiteVectors);
    // What an error-rate run is judged against without a highest rate of its own.
    const auto showProfile = [this] {
        // The error is asked for but not shown: where the profile cannot be had, the Errors page
        // keeps what it showed, and the reason comes up at Start, through currentPlan.
        QString error;
        if (const std::optional<Profile> profile = currentProfile(&error))
            errorsPage->showProfile(*profile);
    };
    connect(profileCombo, &QComboBox::currentTextChanged, this, showProfile);
    // Once by hand, because the connection reports later changes and says nothing of the profile
    // that is already chosen.
    showProfile();
    connect(&m_session, &RunSession::connected, this, &ReceiverTestWindow::onConnected);
    connect(&m_session, &RunSession::progress, statusLabel, &QLabel::setText);
    connect(&m_session, &RunSession::vectorStarted, this, &ReceiverTestWindow::onVectorStarted);
    connect(&m_session, &RunSession::vectorDone, this, &ReceiverTestWindow::onVectorDone);
    connect(&m_session, &RunSession::sweepPoint, this, &ReceiverTestWindow::onSweepPoint);
    connect(&m_session, &RunSession::timingTrace, this, &ReceiverTestWindow::onTimingTrace);
    connect(&m_session, &RunSession::timingTone, this, &ReceiverTestWindow::onTimingTone);
    connect(&m_session, &RunSession::sampled, this, [this](const SamplingStats &sampling, const AudioTimeBase &audio) {
        // Stored even before the results begin, which is why beginResults carries these two over
        // when it resets m_liveTiming. During a suite, showRowDiagram takes the resolution of its
        // diagrams from them.
        m_liveTiming.sampling = sampling;
        m_liveTiming.audio = audio;
    });
    // A row's own diagram in the chart pane.
    connect(resultTable, &QTableWidget::itemSelectionChanged, this, &ReceiverTestWindow::showRowDiagram);
    connect(&m_session, &RunSession::mapPlay, this, &ReceiverTestWindow::onMapPlay);
    connect(&m_session, &RunSession::sheetStep, this, &ReceiverTestWindow::onSheetStep);
    connect(&m_session, &RunSession::sheetFigure, this, &ReceiverTestWindow::onSheetFigure);
    connect(&m_session, &RunSession::errorsPart, this, &ReceiverTestWindow::onErrorsPart);
    connect(&m_session, &RunSession::finished, this, &ReceiverTestWindow::onFinished);
    connect(&m_boardsSession, &BoardsSession::progress, statusLabel, &QLabel::setText);
    // This signal and vectorDone both call beginResults, because either may bring the first news
    // of a run; after its first time in a run the call does nothing.
    connect(&m_boardsSession, &BoardsSession::stepsDone, this, [this](int done) {
        beginResults();
        showProgress(done);
    });
    connect(&m_boardsSession, &BoardsSession::vectorDone, this, [this](int board, const VectorResult &result) {
        beginResults();
        boardsView->addVector(board, result);
    });
    connect(&m_boardsSession, &BoardsSession::finished, this, &ReceiverTestWindow::onBoardsFinished);

    refreshPorts();
    // After the connections above, so that a change the settings make works like a user's choice:
    // a different profile refills the vector list and the Errors page, and a different tab brings
    // up its chart.
    loadSettings();
    updateControls();
}

ReceiverTestWindow::~ReceiverTestWindow()
{
    // Both sessions are asked to stop before either is waited for, so the second is already ending
    // while the first wait lasts. A session without a run is asked too, which spares finding out
    // which one is in use.
    m_session.requestStop();
    m_boardsSession.requestStop();
    m_session.wait(CloseWaitMs);
    m_boardsSession.wait(CloseWaitMs);
    if (m_calibrationPlayer)
        m_calibrationPlayer->stop();
}

void ReceiverTestWindow::buildSetup()
{
    auto *group = new QGroupBox(QStringLiteral("Set-up"), this);
    group->setObjectName(QStringLiteral("setupGroup"));
    auto *form = new QFormLayout(group);

    boardList = new BoardList;
    // Not a second combo but the first board's own. These members give the window direct access to
    // widgets that belong to the board list; profileCombo below is taken from its chooser in the
    // same way.
    portCombo = boardList->portCombo(0);
    refreshPortsButton = boardList->refreshButton;
    auto *portLabel = new QLabel(QStringLiteral("&Port:"));
    // Alt+P goes to the first board's port, although the row beside the label holds the whole
    // board list.
    portLabel->setBuddy(portCombo);
    form->addRow(portLabel, boardList);

    deviceCombo = new QComboBox;
    name(deviceCombo, QStringLiteral("deviceCombo"), QStringLiteral("Audio output"));
    // The default output has an empty id. start() looks for a named output among those present and
    // skips that check for this one.
    deviceCombo->addItem(QStringLiteral("default output"), QString());
    // The text is for reading; the id kept as the item's data is what the plan, the settings and
    // the calibration tone take. The list is read once, here, so start() asks for the outputs
    // again instead of relying on it.
    for (const tone::OutputDevice &d : tone::audioOutputs())
        deviceCombo->addItem(d.isDefault ? d.description + QStringLiteral(" (default)") : d.description, d.id);
    auto *deviceLabel = new QLabel(QStringLiteral("&Audio output:"));
    deviceLabel->setBuddy(deviceCombo);
    form->addRow(deviceLabel, deviceCombo);

    referenceSpin = doubleSpin(limits::MinReferenceDbfs, limits::MaxReferenceDbfs, 0.5, 1);
    referenceSpin->setValue(DefaultReferenceDbfs);
    referenceSpin->setSuffix(QStringLiteral(" dBFS"));
    name(referenceSpin, QStringLiteral("referenceSpin"), QStringLiteral("Reference level, dBFS for 0 dBm0"));
    calibrationToneButton = new QPushButton(QStringLiteral("Play &calibration tone"));
    calibrationToneButton->setCheckable(true);
    name(calibrationToneButton, QStringLiteral("calibrationToneButton"), QStringLiteral("Play calibration tone"));
    // Connected to toggled, not clicked, so unchecking the button from code also stops the tone;
    // startRun depends on that before it takes the output for the run.
    connect(calibrationToneButton, &QPushButton::toggled, this, &ReceiverTestWindow::toggleCalibrationTone);
    auto *referenceRow = new QHBoxLayout;
    referenceRow->addWidget(referenceSpin);
    referenceRow->addWidget(calibrationToneButton);
    referenceRow->addStretch(1);
    auto *referenceLabel = new QLabel(QStringLiteral("&0 dBm0 at (dBFS):"));
    referenceLabel->setBuddy(referenceSpin);
    form->addRow(referenceLabel, referenceRow);

    profileChooser = new ProfileChooser;
    profileCombo = profileChooser->combo;
    // Alt+F is Figures…; the list is the next stop of Tab after the reference.
    auto *profileLabel = new QLabel(QStringLiteral("Profile:"));
    profileLabel->setBuddy(profileCombo);
    form->addRow(profileLabel, profileChooser);

    m_calibrationTimer = new QTimer(this);
    // The interval is set here but the timer is not started: it runs only while a calibration tone
    // plays, and toggleCalibrationTone starts it.
    m_calibrationTimer->setInterval(CalibrationCheckMs);
    connect(m_calibrationTimer, &QTimer::timeout, this, &ReceiverTestWindow::checkCalibrationTone);
}

void ReceiverTestWindow::buildTabs()
{
    runTabs = new QTabWidget(this);
    name(runTabs, QStringLiteral("runTabs"), QStringLiteral("What to run"));
    // Each page scrolls, so the longest one does not set the window's least height.
    // Each page knows the run it makes; the tab's position means nothing.
    const auto addPage = [this](QWidget *page, const QString &title, RunKind kind) {
        auto *scroll = new QScrollArea;
        // The property goes on the scroll area, not on the page inside it, because the scroll area
        // is the widget the tab bar hands back; currentRunKind and showRun read it from there.
        scroll->setProperty(RunKindProperty, commandName(kind));
        // Derived from the page's own name, so the page must be named before addPage is called:
        // suitePage gives suitePageScroll.
        scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        runTabs->addTab(scroll, title);
    };

    auto *suitePage = new QWidget;
    suitePage->setObjectName(QStringLiteral("suitePage"));
    auto *suiteLayout = new QGridLayout(suitePage);
    suiteCombo = new QComboBox;
    name(suiteCombo, QStringLiteral("suiteCombo"), QStringLiteral("Suite"));
    // The second text is the name that is stored and that currentSuite parses. One that parseSuite
    // does not know falls back to the standard suite.
    suiteCombo->addItem(QStringLiteral("standard"), QStringLiteral("standard"));
    suiteCombo->addItem(QStringLiteral("quick"), QStringLiteral("quick"));
    suiteCombo->addItem(QStringLiteral("impairments"), suiteName(Suite::Impairments));
    // Connected after the items are added: the first item moves the current index from -1 to 0,
    // and the handler would then fill a vector list that is not made yet.
    connect(suiteCombo, &QComboBox::currentIndexChanged, this, &ReceiverTestWindow::fillSuiteVectors);
    auto *suiteLabel = new QLabel(QStringLiteral("Su&ite:"));
    suiteLabel->setBuddy(suiteCombo);
    vectorList = new QListWidget;
    name(vectorList, QStringLiteral("vectorList"), QStringLiteral("Vectors to play"));
    vectorList->setMinimumHeight(VectorListLeastHeightPx);
    auto *vectorLabel = new QLabel(QStringLiteral("&Vectors:"));
    vectorLabel->setBuddy(vectorList);
    checkAllButton = new QPushButton(QStringLiteral("Check a&ll"));
    name(checkAllButton, QStringLiteral("checkAllButton"), QStringLiteral("Check all vectors"));
    checkNoneButton = new QPushButton(QStringLiteral("Check &none"));
    name(checkNoneButton, QStringLiteral("checkNoneButton"), QStringLiteral("Check no vector"));
    const auto checkAll = [this](Qt::CheckState state) {
        for (int i = 0; i < vectorList->count(); ++i)
            vectorList->item(i)->setCheckState(state);
    };
    // The helper is captured by value, since the local one is gone when buildTabs returns and the
    // clicks come later.
    connect(checkAllButton, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Checked); });
    connect(checkNoneButton, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Unchecked); });
    suiteLayout->addWidget(suiteLabel, 0, 0);
    suiteLayout->addWidget(suiteCombo, 0, 1);
    suiteLayout->addWidget(checkAllButton, 0, 2);
    suiteLayout->addWidget(checkNoneButton, 0, 3);
    suiteLayout->addWidget(vectorLabel, 1, 0, Qt::AlignTop);
    suiteLayout->addWidget(vectorList, 1, 1, 1, 3);
    // The list takes the column's height; the rows above it stay together.
    suiteLayout->setRowStretch(1, 1);
    addPage(suitePage, QStringLiteral("S&uite"), RunKind::Suite);

    auto *sweepPage = new QWidget;
    sweepPage->setObjectName(QStringLiteral("sweepPage"));
    auto *sweepForm = new QFormLayout(sweepPage);
    sweepParamCombo = new QComboBox;
    name(sweepParamCombo, QStringLiteral("sweepParamCombo"), QStringLiteral("Swept parameter"));
    for (const SweepParam param : sweepParams())
        sweepParamCombo->addItem(QStringLiteral("%1 (%2)").arg(sweepParamName(param), sweepUnit(param)),
                                 sweepParamName(param));
    // One range for all the parameters, though their units differ, so the spin does not show what
    // a single parameter allows. A value that does not suit is for sweepPlan to refuse, with the
    // name of the field at fault.
    sweepFromSpin = doubleSpin(-100, 10000, 1, 2);
    name(sweepFromSpin, QStringLiteral("sweepFromSpin"), QStringLiteral("Sweep from"));
    sweepToSpin = doubleSpin(-100, 10000, 1, 2);
    name(sweepToSpin, QStringLiteral("sweepToSpin"), QStringLiteral("Sweep to"));
    auto *range = new QHBoxLayout;
    range->addWidget(sweepFromSpin);
    range->addWidget(new QLabel(QStringLiteral("to")));
    range->addWidget(sweepToSpin);
    range->addStretch(1);
    sweepStepRadio = new QRadioButton(QStringLiteral("&In steps of"));
    name(sweepStepRadio, QStringLiteral("sweepStepRadio"), QStringLiteral("Sweep in steps"));
    sweepBisectRadio = new QRadioButton(QStringLiteral("&Bisect down to"));
    name(sweepBisectRadio, QStringLiteral("sweepBisectRadio"), QStringLiteral("Sweep by bisection"));
    // The group makes the two buttons exclusive. loadSettings counts on it when it sets the
    // bisection button alone, and other methods can tell the method from one button's state.
    auto *method = new QButtonGroup(sweepPage);
    method->addButton(sweepStepRadio);
    method->addButton(sweepBisectRadio);
    sweepStepRadio->setChecked(true);
    sweepStepSpin = doubleSpin(0.01, 1000, 0.5, 2);
    name(sweepStepSpin, QStringLiteral("sweepStepSpin"), QStringLiteral("Sweep step"));
    sweepResolutionSpin = doubleSpin(0.01, 100, 0.05, 2);
    name(sweepResolutionSpin, QStringLiteral("sweepResolutionSpin"), QStringLiteral("Bisection resolution"));
    auto *methodRow = new QHBoxLayout;
    methodRow->addWidget(sweepStepRadio);
    methodRow->addWidget(sweepStepSpin);
    methodRow->addWidget(sweepBisectRadio);
    methodRow->addWidget(sweepResolutionSpin);
    methodRow->addStretch(1);
    sweepTrialsSpin = new QSpinBox;
    sweepTrialsSpin->setRange(1, limits::MaxSweepTrials);
    sweepTrialsSpin->setValue(DefaultTrials);
    name(sweepTrialsSpin, QStringLiteral("sweepTrialsSpin"), QStringLiteral("Trials per value"));
    sweepThirdToneSpin = doubleSpin(tone::MinSteadyHz, limits::MaxThirdToneHz, 10, 0);
    sweepThirdToneSpin->setValue(TrialSetup{}.thirdToneHz);
    sweepThirdToneSpin->setSuffix(QStringLiteral(" Hz"));
    name(sweepThirdToneSpin, QStringLiteral("sweepThirdToneSpin"), QStringLiteral("Third tone's frequency"));
    auto *paramLabel = new QLabel(QStringLiteral("Parameter:"));
    paramLabel->setBuddy(sweepParamCombo);
    auto *rangeLabel = new QLabel(QStringLiteral("&Values:"));
    rangeLabel->setBuddy(sweepFromSpin);
    auto *trialsLabel = new QLabel(QStringLiteral("Tria&ls:"));
    trialsLabel->setBuddy(sweepTrialsSpin);
    sweepForm->addRow(paramLabel, sweepParamCombo);
    sweepForm->addRow(rangeLabel, range);
    sweepForm->addRow(QStringLiteral("Method:"), methodRow);
    sweepForm->addRow(trialsLabel, sweepTrialsSpin);
    sweepForm->addRow(QStringLiteral("Third tone at:"), sweepThirdToneSpin);
    // A change of parameter writes that parameter's suggested range, step and resolution over
    // whatever was typed. Code that restores stored values must therefore set the parameter first
    // and the numbers after it, as loadSettings does.
    const auto paramChanged = [this] {
        const std::optional<SweepParam> param = parseSweepParam(sweepParamCombo->currentData().toString());
        if (!param)
            return;
        const SuggestedRange range = suggestedRange(*param);
        sweepFromSpin->setValue(range.from);
        sweepToSpin->setValue(range.to);
        sweepStepSpin->setValue(range.step);
        sweepResolutionSpin->setValue(defaultResolution(*param));
        sweepThirdToneSpin->setEnabled(*param == SweepParam::ThirdTone);
    };
    connect(sweepParamCombo, &QComboBox::currentIndexChanged, this, paramChanged);
    // Once by hand: the combo took its first item while it was being filled, before the connection
    // was made.
    paramChanged();
    // One connection covers both buttons, because choosing bisection unchecks this one and toggled
    // comes for that too.
    connect(sweepStepRadio, &QRadioButton::toggled, this, &ReceiverTestWindow::updateSweepMethod);
    addPage(sweepPage, QStringLiteral("S&weep"), RunKind::Sweep);

    auto *timingPage = new QWidget;
    timingPage->setObjectName(QStringLiteral("timingPage"));
    auto *timingForm = new QFormLayout(timingPage);
    timingSymbolsEdit = new QLineEdit(QStringLiteral("159D"));
    name(timingSymbolsEdit, QStringLiteral("timingSymbolsEdit"), QStringLiteral("Symbols to play"));
    timingToneSpin = doubleSpin(limits::MinTimingToneMs, limits::MaxTimingToneMs, 1, 1);
    timingToneSpin->setValue(50);
    timingToneSpin->setSuffix(QStringLiteral(" ms"));
    name(timingToneSpin, QStringLiteral("timingToneSpin"), QStringLiteral("Tone length"));
    timingPauseSpin = doubleSpin(limits::MinTimingPauseMs, limits::MaxTimingPauseMs, 1, 1);
    timingPauseSpin->setValue(50);
    timingPauseSpin->setSuffix(QStringLiteral(" ms"));
    name(timingPauseSpin, QStringLiteral("timingPauseSpin"), QStringLiteral("Pause length"));
    timingRepeatsSpin = new QSpinBox;
    // No value is set: a spin box starts at 0 and this range lifts it to 1, so one pass is the
    // default. The map's trials get their 1 in the same way.
    timingRepeatsSpin->setRange(1, limits::MaxTimingRepeats);
    name(timingRepeatsSpin, QStringLiteral("timingRepeatsSpin"), QStringLiteral("Repeats"));
    auto *symbolsLabel = new QLabel(QStringLiteral("Sym&bols:"));
    symbolsLabel->setBuddy(timingSymbolsEdit);
    auto *toneLabel = new QLabel(QStringLiteral("To&ne length:"));
    toneLabel->setBuddy(timingToneSpin);
    auto *pauseLabel = new QLabel(QStringLiteral("Pause &length:"));
    pauseLabel->setBuddy(timingPauseSpin);
    auto *repeatsLabel = new QLabel(QStringLiteral("Repeats (t&imes):"));
    repeatsLabel->setBuddy(timingRepeatsSpin);
    timingForm->addRow(symbolsLabel, timingSymbolsEdit);
    timingForm->addRow(toneLabel, timingToneSpin);
    timingForm->addRow(pauseLabel, timingPauseSpin);
    timingForm->addRow(repeatsLabel, timingRepeatsSpin);
    addPage(timingPage, QStringLiteral("&Timing"), RunKind::Timing);

    auto *mapPage = new QWidget;
    mapPage->setObjectName(QStringLiteral("mapPage"));
    auto *mapForm = new QFormLayout(mapPage);
    mapKindCombo = new QComboBox;
    name(mapKindCombo, QStringLiteral("mapKindCombo"), QStringLiteral("Kind of map"));
    // The item's data is the kind's name, which currentMapKind parses and the settings store, so
    // the wording of the entry can change freely.
    mapKindCombo->addItem(QStringLiteral("frequency (low against high group offset)"), mapKindName(MapKind::Frequency));
    mapKindCombo->addItem(QStringLiteral("level-twist (twist accepted at each level)"), mapKindName(MapKind::LevelTwist));
    mapSymbolsEdit = new QLineEdit(QString::fromLatin1(QuickSymbols));
    name(mapSymbolsEdit, QStringLiteral("mapSymbolsEdit"), QStringLiteral("Symbols to map"));
    mapRaysSpin = new QSpinBox;
    mapRaysSpin->setRange(limits::MinMapRays, limits::MaxMapRays);
    mapRaysSpin->setValue(DefaultMapRays);
    name(mapRaysSpin, QStringLiteral("mapRaysSpin"), QStringLiteral("Rays per symbol"));
    mapLevelFromSpin = doubleSpin(limits::MinMapLevelDbm0, 0, 1, 1);
    mapLevelFromSpin->setValue(-25);
    name(mapLevelFromSpin, QStringLiteral("mapLevelFromSpin"), QStringLiteral("Levels from, dBm0"));
    mapLevelToSpin = doubleSpin(limits::MinMapLevelDbm0, 0, 1, 1);
    mapLevelToSpin->setValue(0);
    name(mapLevelToSpin, QStringLiteral("mapLevelToSpin"), QStringLiteral("Levels to, dBm0"));
    mapLevelStepSpin = doubleSpin(0.5, limits::MaxLevelStepDb, 0.5, 1);
    mapLevelStepSpin->setValue(DefaultLevelStepDb);
    name(mapLevelStepSpin, QStringLiteral("mapLevelStepSpin"), QStringLiteral("Level step, dB"));
    auto *levels = new QHBoxLayout;
    levels->addWidget(mapLevelFromSpin);
    levels->addWidget(new QLabel(QStringLiteral("to")));
    levels->addWidget(mapLevelToSpin);
    levels->addWidget(new QLabel(QStringLiteral("dBm0 in steps of")));
    levels->addWidget(mapLevelStepSpin);
    levels->addStretch(1);
    // A starting range only: updateMapKind sets the maximum, the unit and the value for the kind
    // of map chosen.
    mapReachSpin = doubleSpin(0.1, limits::MaxTwistReachDb, 0.5, 2);
    name(mapReachSpin, QStringLiteral("mapReachSpin"), QStringLiteral("How far each ray looks"));
    // This range holds for both kinds of map; updateMapKind changes the unit and the value of this
    // spin but not its bounds.
    mapResolutionSpin = doubleSpin(0.01, DefaultTwistReachDb, 0.05, 2);
    name(mapResolutionSpin, QStringLiteral("mapResolutionSpin"), QStringLiteral("Map resolution"));
    mapTrialsSpin = new QSpinBox;
    mapTrialsSpin->setRange(1, limits::MaxMapTrials);
    name(mapTrialsSpin, QStringLiteral("mapTrialsSpin"), QStringLiteral("Trials per tone"));
    // The field's type is left open because addRow takes either a widget or a layout, and the
    // levels are a layout of three spins. The buddy is passed apart from it, so that the label's
    // key can go to the first of them.
    const auto mapRow = [&](const QString &text, QWidget *buddy, auto field) {
        auto *label = new QLabel(text);
        label->setBuddy(buddy);
        mapForm->addRow(label, field);
    };
    mapRow(QStringLiteral("&Variables:"), mapKindCombo, mapKindCombo);
    mapRow(QStringLiteral("Sym&bols:"), mapSymbolsEdit, mapSymbolsEdit);
    mapRow(QStringLiteral("Ra&ys per symbol:"), mapRaysSpin, mapRaysSpin);
    mapRow(QStringLiteral("&Levels:"), mapLevelFromSpin, levels);
    mapRow(QStringLiteral("Reach:"), mapReachSpin, mapReachSpin);
    mapRow(QStringLiteral("Resolutio&n:"), mapResolutionSpin, mapResolutionSpin);
    mapRow(QStringLiteral("Tr&ials:"), mapTrialsSpin, mapTrialsSpin);
    connect(mapKindCombo, &QComboBox::currentIndexChanged, this, &ReceiverTestWindow::updateMapKind);
    addPage(mapPage, QStringLiteral("&Map"), RunKind::Map);
    errorsPage = new ErrorsPage;
    addPage(errorsPage, QStringLiteral("Err&ors"), RunKind::Errors);
    talkoffPage = new TalkoffPage;
    addPage(talkoffPage, QStringLiteral("Tal&k-off"), RunKind::Talkoff);

    datasheetPage = new DatasheetPage;
    connect(datasheetPage, &DatasheetPage::openRequested, this, &ReceiverTestWindow::openDatasheet);
    connect(datasheetPage, &DatasheetPage::compareRequested, this, &ReceiverTestWindow::compareDatasheets);
    addPage(datasheetPage, QStringLiteral("&Data sheet"), RunKind::Datasheet);

    // These three set what depends on a choice that was already made when its signal was
    // connected: the vectors of the suite, the open field of the sweep's method, and the fields,
    // units and defaults of the kind of map.
    fillSuiteVectors();
    updateSweepMethod();
    updateMapKind();
}

// Opens the fields the kind uses, symbols and rays for a frequency map and the three levels for a
// level-twist map, and puts the reach and resolution back to their defaults. Values typed for the
// other kind are lost on a change, as their unit no longer fits.
void ReceiverTestWindow::updateMapKind()
{
    const bool frequency = currentMapKind() == MapKind::Frequency;
    mapSymbolsEdit->setEnabled(frequency);
    mapRaysSpin->setEnabled(frequency);
    for (QWidget *w : std::initializer_list<QWidget *>{mapLevelFromSpin, mapLevelToSpin, mapLevelStepSpin})
        w->setEnabled(!frequency);
    // The reach from the profile's figures, as dtmf-rig map takes it.
    QString error;
    // The default profile stands in where the chosen one cannot be had, so the fields still get
    // numbers. The argument of value_or is worked out in either case, so the default profile must
    // be found even when another is chosen.
    const Profile profile = currentProfile(&error).value_or(*findProfile(QLatin1String(DefaultProfileName), &error));
    // The maximum must change before the value: a reach set first would be cut to the other kind's
    // maximum. With a maximum of 20, for example, a reach of 30 would be stored as 20.
    mapReachSpin->setMaximum(frequency ? MaxOffsetReachPct : limits::MaxTwistReachDb);
    mapReachSpin->setSuffix(frequency ? QStringLiteral(" %") : QStringLiteral(" dB"));
    mapResolutionSpin->setSuffix(mapReachSpin->suffix());
    mapReachSpin->setValue(frequency ? offsetReachPct(profile) : twistReachDb(profile));
    mapResolutionSpin->setValue(frequency ? DefaultOffsetResolutionPct : DefaultTwistResolutionDb);
}

void ReceiverTestWindow::buildResults()
{
    startButton = new QPushButton(QStringLiteral("&Start"), this);
    name(startButton, QStringLiteral("startButton"), QStringLiteral("Start the run"));
    startButton->setDefault(true);
    connect(startButton, &QPushButton::clicked, this, &ReceiverTestWindow::start);
    // Esc stops; Alt+O is the Errors tab's.
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    name(stopButton, QStringLiteral("stopButton"), QStringLiteral("Stop the run"));
    connect(stopButton, &QPushButton::clicked, this, &ReceiverTestWindow::stop);
    // The shortcut stays active between runs, which does no harm, since stop() returns at once
    // when nothing is running.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ReceiverTestWindow::stop);

    progressBar = new QProgressBar(this);
    name(progressBar, QStringLiteral("progressBar"), QStringLiteral("Progress"));
    // From 0 to 1 and not 0 to 0, which Qt would show as a busy bar in place of the word set
    // below.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    progressBar->setFormat(QStringLiteral("ready"));
    progressBar->setTextVisible(true);
    // A screen reader gives a progress bar's value alone: the words go in its description.
    connect(progressBar, &QProgressBar::valueChanged, this,
            [this] { progressBar->setAccessibleDescription(progressBar->text()); });
    // The labels that show results keep their accessible name empty: a screen reader then reads
    // their text, and hears each change of it; what they are is their description.
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAccessibleDescription(QStringLiteral("What the run does"));

    // Starts with the suite's columns; beginResults and the show methods change the count and the
    // headings to suit the kind of run.
    resultTable = new QTableWidget(0, int(suiteColumns().size()), this);
    name(resultTable, QStringLiteral("resultTable"), QStringLiteral("Results"));
    resultTable->setHorizontalHeaderLabels(suiteColumns());
    resultTable->verticalHeader()->hide();
    resultTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resultTable->horizontalHeader()->setStretchLastSection(true);
    resultTable->setWordWrap(false);
    resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultTable->setMinimumHeight(ResultTableMinHeightPx);
    // Whole rows, as a spreadsheet takes them, where the view alone would copy one cell.
    auto *copy = new QShortcut(QKeySequence::Copy, resultTable, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &ReceiverTestWindow::copySelection);
    exportCsvButton = new QPushButton(QStringLiteral("E&xport CSV…"), this);
    name(exportCsvButton, QStringLiteral("exportCsvButton"), QStringLiteral("Export the table as CSV"));
    connect(exportCsvButton, &QPushButton::clicked, this, &ReceiverTestWindow::exportCsv);

    chartTabs = new QTabWidget(this);
    name(chartTabs, QStringLiteral("chartTabs"), QStringLiteral("Charts"));
    sweepChartView = new ChartView;
    name(sweepChartView, QStringLiteral("sweepChartView"), QStringLiteral("Sweep chart"));
    timingChartView = new ChartView;
    name(timingChartView, QStringLiteral("timingChartView"), QStringLiteral("Timing diagram"));
    detectHistogramView = new ChartView;
    name(detectHistogramView, QStringLiteral("detectHistogramView"), QStringLiteral("Detect delay histogram"));
    releaseHistogramView = new ChartView;
    name(releaseHistogramView, QStringLiteral("releaseHistogramView"), QStringLiteral("Release delay histogram"));
    timingTab = new QWidget;
    timingTab->setObjectName(QStringLiteral("timingTab"));
    // The diagram beside the two histograms, so the tab is no taller than one chart.
    auto *timingLayout = new QHBoxLayout(timingTab);
    timingLayout->setContentsMargins(0, 0, 0, 0);
    timingLayout->addWidget(timingChartView, 2);
    auto *histograms = new QVBoxLayout;
    for (ChartView *histogram : {detectHistogramView, releaseHistogramView}) {
        histogram->setMinimumSize(HistogramLeastWidthPx, HistogramLeastHeightPx);
        histograms->addWidget(histogram);
    }
    timingLayout->addLayout(histograms, 1);
    // Nothing reads the position of these tabs. They are brought up by widget, through chartFor or
    // setCurrentWidget, so their order can change without touching other code.
    chartTabs->addTab(timingTab, QStringLiteral("Timing diagram"));
    chartTabs->addTab(sweepChartView, QStringLiteral("Sweep chart"));
    mapChartView = new ChartView;
    name(mapChartView, QStringLiteral("mapChartView"), QStringLiteral("Acceptance map"));
    chartTabs->addTab(mapChartView, QStringLiteral("Map"));
    sheetCharts = new DatasheetCharts;
    chartTabs->addTab(sheetCharts, QStringLiteral("Data sheet"));
    errorRateChartView = new ChartView;
    name(errorRateChartView, QStringLiteral("errorRateChartView"), QStringLiteral("Error rate chart"));
    chartTabs->addTab(errorRateChartView, QStringLiteral("Error rate"));
    // Which symbol or level the map's chart shows, over the tabs while the map's is up.
    mapChoiceCombo = new QComboBox;
    name(mapChoiceCombo, QStringLiteral("mapChoiceCombo"), QStringLiteral("Symbol or level shown"));
    chartTabs->setCornerWidget(mapChoiceCombo, Qt::TopRightCorner);
    mapChoiceCombo->hide();
    // Draws from the ended run's report. The guards cover the times without one: a choice of -1
    // comes when the combo is cleared, and beginResults clears it after m_report is gone.
    connect(mapChoiceCombo, &QComboBox::currentIndexChanged, this, [this](int choice) {
        if (m_report && m_report->map && choice >= 0)
            mapChartView->setChart(mapChart(*m_report->map, m_report->profile, choice));
    });
    // The combo sits in the corner of all the tabs, so it is hidden for the others, and also where
    // a map has a single chart to offer. showMap applies the same rule, for a map that arrives
    // while its tab is up already.
    connect(chartTabs, &QTabWidget::currentChanged, this, [this] {
        mapChoiceCombo->setVisible(chartTabs->currentWidget() == mapChartView && mapChoiceCombo->count() > 1);
    });

    verdictLabel = new QLabel(this);
    verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
    verdictLabel->setAccessibleDescription(QStringLiteral("Verdict"));
    QFont bold = verdictLabel->font();
    bold.setBold(true);
    verdictLabel->setFont(bold);
    // A long verdict wraps rather than widening the window past the screen.
    verdictLabel->setWordWrap(true);
    // A run on several boards is shown in these same widgets, which the boards view gets here.
    // They must exist by this line, so it comes after the table, the charts and the verdict label.
    boardsView = new BoardsView({resultTable, sweepChartView, timingChartView, detectHistogramView,
                                 releaseHistogramView, verdictLabel}, this);
    // The left corner, since the map's choice has the right one.
    chartTabs->setCornerWidget(boardsView->chartBoardCombo, Qt::TopLeftCorner);
    saveReportButton = new QPushButton(QStringLiteral("Save &report…"), this);
    name(saveReportButton, QStringLiteral("saveReportButton"), QStringLiteral("Save report"));
    connect(saveReportButton, &QPushButton::clicked, this, &ReceiverTestWindow::saveReport);
    openReportButton = new QPushButton(QStringLiteral("Op&en report"), this);
    name(openReportButton, QStringLiteral("openReportButton"), QStringLiteral("Open report in the browser"));
    connect(openReportButton, &QPushButton::clicked, this, &ReceiverTestWindow::openReport);
    savedLabel = new QLabel(this);
    savedLabel->setObjectName(QStringLiteral("savedLabel"));
    savedLabel->setAccessibleDescription(QStringLiteral("Where the report was saved"));
    // A long path must not widen the window: the label gives way, its tooltip has the whole path.
    savedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    savedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Hidden until a report is saved or a data sheet is opened; beginResults hides it again,
    // because it speaks of the results it stood beside.
    savedLabel->hide();
    openFolderButton = new QPushButton(QStringLiteral("&Go to folder"), this);
    name(openFolderButton, QStringLiteral("openFolderButton"), QStringLiteral("Open the folder the report was saved in"));
    connect(openFolderButton, &QPushButton::clicked, this, &ReceiverTestWindow::openSavedFolder);
    openFolderButton->hide();
}

// The chart pane's tab for a kind of run. Suite, timing and talk-off share the timing tab. The
// kinds are listed without a default, so that a compiler can warn here when a new one is added.
QWidget *ReceiverTestWindow::chartFor(RunKind kind) const
{
    switch (kind) {
    case RunKind::Sweep:
        return sweepChartView;
    case RunKind::Map:
        return mapChartView;
    case RunKind::Datasheet:
        return sheetCharts;
    case RunKind::Errors:
        return errorRateChartView;
    case RunKind::Suite:
    case RunKind::Timing:
    case RunKind::Talkoff:
        break;
    }
    return timingTab;
}

void ReceiverTestWindow::copySelection()
{
    QList<int> rows;
    for (const QModelIndex &index : resultTable->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model need not give the rows from top to bottom, and the copy should read like
    // the table.
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(tableTsv(*resultTable, rows));
}

// Writes through QSaveFile, which replaces the target at commit(): a table file that was there
// before survives a failed open or write. On failure *error is set, so error must not be null.
bool ReceiverTestWindow::exportCsvTo(const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tableCsv(*resultTable).toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("table file %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

void ReceiverTestWindow::exportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the table"), QString(),
                                                      QStringLiteral("CSV files (*.csv)"));
    QString error;
    // An empty path means the dialog was cancelled, which is not reported. The error starts with
    // "table file", so the message reads on from "Cannot export the".
    if (!path.isEmpty() && !exportCsvTo(path, &error))
        message(QStringLiteral("Cannot export the %1").arg(error));
}

// Rebuilds the list with all vectors checked, for the suite and profile chosen now. It runs at
// each change of either, so marks the user took away do not outlast such a change.
void ReceiverTestWindow::fillSuiteVectors()
{
    vectorList->clear();
    const Suite suite = currentSuite();
    QString error;
    const Profile profile = currentProfile(&error).value_or(*findProfile(QLatin1String(DefaultProfileName), &error));
    // The talk-down vector is listed as the run plays it, over the default speech (which the plan
    // reads at Start): an empty recording stands in for it here.
    SuiteSetup setup;
    setup.speech = std::make_shared<const tone::Recording>();
    setup.speechName = QLatin1String(DefaultTalkDownFile);
    for (const TestVector &v : suiteVectors(profile, suite, setup)) {
        auto *item = new QListWidgetItem(QStringLiteral("%1 — %2").arg(v.name, v.played), vectorList);
        // The name is kept apart from the text, which also tells what is played; currentPlan picks
        // the vectors to run by this name.
        item->setData(Qt::UserRole, v.name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

// Opens only the number that goes with the chosen method. currentPlan reads the same button, so
// the value of the closed spin does not reach the request.
void ReceiverTestWindow::updateSweepMethod()
{
    sweepStepSpin->setEnabled(sweepStepRadio->isChecked());
    sweepResolutionSpin->setEnabled(!sweepStepRadio->isChecked());
}

void ReceiverTestWindow::refreshPorts()
{
    boardList->refreshPorts();
}

void ReceiverTestWindow::presetPort(const QString &port)
{
    // A list of one board, with the second part of its entry left empty.
    boardList->presetBoards({{port, QString()}});
}

void ReceiverTestWindow::presetBoards(const QVector<BoardSpec> &boards)
{
    boardList->presetBoards(boards);
}

// Looks for the text as an id first, then as the start of a shown name, where upper and lower case
// are the same. An output that fits neither is added as an entry of its own, so the choice is kept
// and start() can say that it is not there.
void ReceiverTestWindow::presetDevice(const QString &device)
{
    int index = deviceCombo->findData(device);
    if (index < 0)
        index = deviceCombo->findText(device, Qt::MatchStartsWith);
    if (index < 0) {
        deviceCombo->addItem(device, device);
        index = deviceCombo->count() - 1;
    }
    deviceCombo->setCurrentIndex(index);
}

void ReceiverTestWindow::presetReferenceDbfs(double dbfs)
{
    referenceSpin->setValue(dbfs);
}

// Restores what saveSettings stored and leaves a default where a key is missing. The order counts
// wherever a combo's change writes into other fields: the sweep's parameter comes before its
// numbers.
void ReceiverTestWindow::loadSettings()
{
    QSettings s;
    boardList->load(s);
    // Asked for first, so that a fresh installation stays on the default output.
    if (s.contains(QStringLiteral("setup/device")))
        presetDevice(s.value(QStringLiteral("setup/device")).toString());
    referenceSpin->setValue(s.value(QStringLiteral("setup/referenceDbfs"), DefaultReferenceDbfs).toDouble());
    profileChooser->restore(s.value(QStringLiteral("setup/profile")).toString());
    // Settings stored by position are read once and stored by name from then on.
    if (s.contains(QStringLiteral("suite/suite"))) {
        // Position 1 is the quick suite and other positions become the standard one. The old key
        // is removed because it would otherwise overwrite the stored name at each later start.
        s.setValue(QStringLiteral("suite/name"), s.value(QStringLiteral("suite/suite")).toInt() == 1
                                                     ? QStringLiteral("quick") : QStringLiteral("standard"));
        s.remove(QStringLiteral("suite/suite"));
    }
    if (s.contains(QStringLiteral("run/tab"))) {
        // Lists the tabs by their stored positions, which need not be those of the tabs built now,
        // so it must not follow a change of theirs. Position 2 gives the timing run; one outside 0
        // to 3 gives the suite.
        constexpr RunKind OldTabs[] = {RunKind::Suite, RunKind::Sweep, RunKind::Timing, RunKind::Map};
        const int tab = s.value(QStringLiteral("run/tab")).toInt();
        s.setValue(QStringLiteral("run/kind"), commandName(OldTabs[tab >= 0 && tab < int(std::size(OldTabs)) ? tab : 0]));
        s.remove(QStringLiteral("run/tab"));
    }
    // findData gives -1 for a name that is missing or unknown, and max() turns that into the first
    // entry. The kind of map below is restored in the same way.
    suiteCombo->setCurrentIndex(std::max(0, suiteCombo->findData(s.value(QStringLiteral("suite/name")).toString())));
    showRun(runKindNamed(s.value(QStringLiteral("run/kind")).toString()).value_or(RunKind::Suite));
    const int param = sweepParamCombo->findData(s.value(QStringLiteral("sweep/param")).toString());
    // The numbers are restored only with a parameter that is known, since they are in its unit and
    // would mean something else under another. Selecting it first lets its suggestions be written
    // and then replaced by the stored values.
    if (param >= 0) {
        sweepParamCombo->setCurrentIndex(param);
        sweepFromSpin->setValue(s.value(QStringLiteral("sweep/from")).toDouble());
        sweepToSpin->setValue(s.value(QStringLiteral("sweep/to")).toDouble());
        sweepStepSpin->setValue(s.value(QStringLiteral("sweep/step")).toDouble());
        sweepResolutionSpin->setValue(s.value(QStringLiteral("sweep/resolution")).toDouble());
        sweepBisectRadio->setChecked(s.value(QStringLiteral("sweep/bisect")).toBool());
        sweepTrialsSpin->setValue(s.value(QStringLiteral("sweep/trials"), 4).toInt());
    }
    timingSymbolsEdit->setText(s.value(QStringLiteral("timing/symbols"), timingSymbolsEdit->text()).toString());
    timingToneSpin->setValue(s.value(QStringLiteral("timing/toneMs"), timingToneSpin->value()).toDouble());
    timingPauseSpin->setValue(s.value(QStringLiteral("timing/pauseMs"), timingPauseSpin->value()).toDouble());
    timingRepeatsSpin->setValue(s.value(QStringLiteral("timing/repeats"), timingRepeatsSpin->value()).toInt());
    // If this changes the kind, updateMapKind sets the reach and the resolution anew. Those two
    // and the levels are not stored, so they start from their defaults.
    mapKindCombo->setCurrentIndex(std::max(0, mapKindCombo->findData(s.value(QStringLiteral("map/kind")).toString())));
    mapSymbolsEdit->setText(s.value(QStringLiteral("map/symbols"), mapSymbolsEdit->text()).toString());
    mapRaysSpin->setValue(s.value(QStringLiteral("map/rays"), mapRaysSpin->value()).toInt());
    mapTrialsSpin->setValue(s.value(QStringLiteral("map/trials"), mapTrialsSpin->value()).toInt());
    datasheetPage->loadSettings(s);
    sweepThirdToneSpin->setValue(s.value(QStringLiteral("sweep/thirdToneHz"), sweepThirdToneSpin->value()).toDouble());
    errorsPage->loadSettings(s);
    talkoffPage->loadSettings(s);
}

// Called at the start of a run and when the window closes. The keys must match those in
// loadSettings. Choices are stored by name, so adding or moving entries does not change what a
// stored setting means; which vectors are checked is not stored.
void ReceiverTestWindow::saveSettings() const
{
    QSettings s;
    boardList->save(s);
    s.setValue(QStringLiteral("setup/device"), deviceCombo->currentData().toString());
    s.setValue(QStringLiteral("setup/referenceDbfs"), referenceSpin->value());
    s.setValue(QStringLiteral("setup/profile"), profileChooser->remembered());
    s.setValue(QStringLiteral("suite/name"), suiteCombo->currentData().toString());
    s.setValue(QStringLiteral("run/kind"), commandName(currentRunKind()));
    s.setValue(QStringLiteral("sweep/param"), sweepParamCombo->currentData().toString());
    s.setValue(QStringLiteral("sweep/from"), sweepFromSpin->value());
    s.setValue(QStringLiteral("sweep/to"), sweepToSpin->value());
    s.setValue(QStringLiteral("sweep/step"), sweepStepSpin->value());
    s.setValue(QStringLiteral("sweep/resolution"), sweepResolutionSpin->value());
    s.setValue(QStringLiteral("sweep/bisect"), sweepBisectRadio->isChecked());
    s.setValue(QStringLiteral("sweep/trials"), sweepTrialsSpin->value());
    s.setValue(QStringLiteral("timing/symbols"), timingSymbolsEdit->text());
    s.setValue(QStringLiteral("timing/toneMs"), timingToneSpin->value());
    s.setValue(QStringLiteral("timing/pauseMs"), timingPauseSpin->value());
    s.setValue(QStringLiteral("timing/repeats"), timingRepeatsSpin->value());
    s.setValue(QStringLiteral("map/kind"), mapKindCombo->currentData().toString());
    s.setValue(QStringLiteral("map/symbols"), mapSymbolsEdit->text());
    s.setValue(QStringLiteral("map/rays"), mapRaysSpin->value());
    s.setValue(QStringLiteral("map/trials"), mapTrialsSpin->value());
    datasheetPage->saveSettings(s);
    s.setValue(QStringLiteral("sweep/thirdToneHz"), sweepThirdToneSpin->value());
    errorsPage->saveSettings(s);
    talkoffPage->saveSettings(s);
}

std::optional<Profile> ReceiverTestWindow::currentProfile(QString *error) const
{
    return profileChooser->current(error);
}

// Gives a plan, or nothing with the reason in *error. The field may be null; otherwise it gets the
// name of the request's member at fault, which fieldWidget turns into a widget. It is left
// untouched when the profile is what failed.
std::optional<RunPlan> ReceiverTestWindow::currentPlan(QString *error, QString *field) const
{
    const QVector<BoardSpec> boards = boardList->boards();
    // Asked before anything else, since some kinds of run, or a sweep by bisection, may not go
    // with the boards listed. The bisection button counts in this answer whichever tab is shown.
    if (const QString why = boardsRefusal(boards, currentRunKind(), sweepBisectRadio->isChecked()); !why.isEmpty()) {
        *error = why;
        if (field)
            *field = QStringLiteral("boards");
        return std::nullopt;
    }
    const std::optional<Profile> profile = currentProfile(error);
    if (!profile)
        return std::nullopt;
    // The first board's port also stands as the port of the whole set-up, so the list must hold at
    // least one board by now.
    const Setup setup{boards.first().port, deviceCombo->currentData().toString(), referenceSpin->value(), *profile,
                      boards};
    PlanError why;
    std::optional<RunPlan> plan;
    switch (currentRunKind()) {
    case RunKind::Sweep: {
        SweepRequest request;
        request.param = parseSweepParam(sweepParamCombo->currentData().toString()).value_or(SweepParam::Duration);
        request.from = sweepFromSpin->value();
        request.to = sweepToSpin->value();
        // Just one of step and resolution is filled in, and that is what tells the methods apart
        // later: beginResults takes a sweep without a step for a bisection.
        if (sweepStepRadio->isChecked())
            request.step = sweepStepSpin->value();
        else
            request.resolution = sweepResolutionSpin->value();
        request.trials = sweepTrialsSpin->value();
        request.setup.thirdToneHz = sweepThirdToneSpin->value();
        plan = sweepPlan(setup, request, &why);
        break;
    }
    case RunKind::Errors:
        plan = errorsPlan(setup, errorsPage->request(), &why);
        break;
    case RunKind::Talkoff:
        // The page can refuse by itself. It then fills in why, the plan stays empty, and the
        // refusal is worded below like any other.
        if (const std::optional<TalkoffRequest> request = talkoffPage->request(&why))
            plan = talkoffPlan(setup, *request, &why);
        break;
    case RunKind::Map: {
        MapRequest request;
        request.kind = currentMapKind();
        request.symbols = mapSymbolsEdit->text().trimmed();
        request.rays = mapRaysSpin->value();
        request.levelFromDbm0 = mapLevelFromSpin->value();
        request.levelToDbm0 = mapLevelToSpin->value();
        request.levelStepDb = mapLevelStepSpin->value();
        request.reach = mapReachSpin->value();
        request.resolution = mapResolutionSpin->value();
        request.trials = mapTrialsSpin->value();
        plan = mapPlan(setup, request, &why);
        break;
    }
    case RunKind::Datasheet:
        plan = datasheetPlan(setup, datasheetPage->request(), &why);
        break;
    case RunKind::Timing: {
        TimingRequest request;
        request.symbols = timingSymbolsEdit->text().trimmed();
        request.toneMs = timingToneSpin->value();
        request.pauseMs = timingPauseSpin->value();
        request.toneSource = QStringLiteral("the window's tone length");
        request.pauseSource = QStringLiteral("the window's pause length");
        request.repeat = timingRepeatsSpin->value();
        plan = timingPlan(setup, request, &why);
        break;
    }
    case RunKind::Suite: {
        SuiteRequest request;
        request.suite = currentSuite();
        // Set even when no vector is checked, so that an empty choice reaches suitePlan as an
        // empty list and not as no list at all.
        request.only = QStringList();
        for (int i = 0; i < vectorList->count(); ++i)
            if (vectorList->item(i)->checkState() == Qt::Checked)
                request.only->append(vectorList->item(i)->data(Qt::UserRole).toString());
        plan = suitePlan(setup, request, &why);
        break;
    }
    }
    if (!plan) {
        *error = planErrorText(why, [this](const QString &member) {
            // Turns the member's name into the name the window gives that field, and falls back to
            // the member's own name where no widget stands for it.
            const QWidget *widget = fieldWidget(member);
            return widget ? widget->accessibleName() : member;
        });
        if (field)
            *field = why.field;
    }
    return plan;
}

// Reads the kind from the property addPage put on the tab. It needs a current tab, so it must not
// be called before the first page is added. A name that is not known counts as a suite.
RunKind ReceiverTestWindow::currentRunKind() const
{
    return runKindNamed(runTabs->currentWidget()->property(RunKindProperty).toString()).value_or(RunKind::Suite);
}

void ReceiverTestWindow::showRun(RunKind kind)
{
    for (int i = 0; i < runTabs->count(); ++i)
        if (runTabs->widget(i)->property(RunKindProperty).toString() == commandName(kind))
            runTabs->setCurrentIndex(i);
}

Suite ReceiverTestWindow::currentSuite() const
{
    return parseSuite(suiteCombo->currentData().toString()).value_or(Suite::Standard);
}

MapKind ReceiverTestWindow::currentMapKind() const
{
    return parseMapKind(mapKindCombo->currentData().toString()).value_or(MapKind::Frequency);
}

// Finds the widget for a request member named in a refusal. The same name can mean different
// widgets: trials is the sweep's spin on the sweep page and the map's on the map page. The names
// must match the members of the requests; where one does not, the result is null and start() moves
// no focus.
QWidget *ReceiverTestWindow::fieldWidget(const QString &field) const
{
    // The requests of the pages share member names; the page shown says whose.
    const QHash<QString, QWidget *> common{{QStringLiteral("referenceDbfs"), referenceSpin},
                                           {QStringLiteral("profile"), profileCombo},
                                           {QStringLiteral("boards"), boardList->countSpin}};
    QHash<QString, QWidget *> page;
    switch (currentRunKind()) {
    case RunKind::Sweep:
        page = {{QStringLiteral("param"), sweepParamCombo},   {QStringLiteral("from"), sweepFromSpin},
                {QStringLiteral("to"), sweepToSpin},          {QStringLiteral("step"), sweepStepSpin},
                {QStringLiteral("resolution"), sweepResolutionSpin}, {QStringLiteral("trials"), sweepTrialsSpin},
                {QStringLiteral("thirdToneHz"), sweepThirdToneSpin}};
        break;
    case RunKind::Errors:
        // This page and the talk-off page look up their own fields. When they have none of that
        // name, the search goes on to the fields common to all runs.
        if (QWidget *w = errorsPage->fieldWidget(field))
            return w;
        break;
    case RunKind::Talkoff:
        if (QWidget *w = talkoffPage->fieldWidget(field))
            return w;
        break;
    case RunKind::Timing:
        page = {{QStringLiteral("symbols"), timingSymbolsEdit}, {QStringLiteral("toneMs"), timingToneSpin},
                {QStringLiteral("pauseMs"), timingPauseSpin},   {QStringLiteral("repeat"), timingRepeatsSpin}};
        break;
    case RunKind::Map:
        page = {{QStringLiteral("symbols"), mapSymbolsEdit},         {QStringLiteral("rays"), mapRaysSpin},
                {QStringLiteral("reach"), mapReachSpin},             {QStringLiteral("resolution"), mapResolutionSpin},
                {QStringLiteral("levelFromDbm0"), mapLevelFromSpin}, {QStringLiteral("levelToDbm0"), mapLevelToSpin},
                {QStringLiteral("levelStepDb"), mapLevelStepSpin},   {QStringLiteral("trials"), mapTrialsSpin}};
        break;
    case RunKind::Suite:
        page = {{QStringLiteral("only"), vectorList}};
        break;
    case RunKind::Datasheet:
        page = {{QStringLiteral("only"), datasheetPage->figureList}};
        break;
    }
    // The page's own entry comes first, then the common one. A name in neither gives a null
    // pointer, the default value of the hash's value type.
    return page.value(field, common.value(field));
}

// True from startRun until a finish handler clears the plan, and so still true while a requested
// stop is being carried out.
bool ReceiverTestWindow::isRunning() const
{
    return m_plan.has_value();
}

// Sets the buttons from m_plan, m_report, m_sheet and m_savedFolder and does not watch them, so it
// must be called after a change to any of these. The table and charts are left out, as they can be
// used during a run.
void ReceiverTestWindow::updateControls()
{
    const bool running = isRunning();
    for (QWidget *w : std::initializer_list<QWidget *>{boardList, deviceCombo, referenceSpin, profileChooser, runTabs,
                                                       startButton})
        w->setEnabled(!running);
    calibrationToneButton->setEnabled(!running);
    stopButton->setEnabled(running);
    saveReportButton->setEnabled(!running && hasResults());
    openReportButton->setEnabled(!running && hasResults());
    openFolderButton->setEnabled(!running && !m_savedFolder.isEmpty());
}

// Returns when the box is closed. Until then exec() runs an event loop, so other slots can run
// meanwhile; callers put the window's state in order before they call it.
void ReceiverTestWindow::message(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

// Goes from the plan through the check of the output to the question about unsaved results, and
// changes nothing of the last run until all three are passed.
void ReceiverTestWindow::start()
{
    if (isRunning())
        return;
    QString error;
    QString field;
    std::optional<RunPlan> plan = currentPlan(&error, &field);
    if (!plan) {
        message(error);
        // Where to mend it.
        if (QWidget *widget = fieldWidget(field))
            widget->setFocus();
        return;
    }
    // Refused now: an output that is not there would end the run at its first tone.
    if (const QString device = plan->setup.device; !device.isEmpty()) {
        // Read afresh, since the combo was filled when the window was built and an output can have
        // come or gone since.
        const std::vector<tone::OutputDevice> outputs = tone::audioOutputs();
        QStringList ids;
        QStringList shown;
        for (const tone::OutputDevice &d : outputs) {
            ids << d.id;
            shown << d.description;
        }
        if (!ids.contains(device)) {
            message(ids.isEmpty() ? QStringLiteral("Audio output %1 is not there: no audio output is (is the sound "
                                                   "server running?)")
                                        .arg(device)
                                  : QStringLiteral("Audio output %1 is not there. The outputs there are: %2")
                                        .arg(device, shown.join(QStringLiteral(", "))));
            return;
        }
    }
    // Asked last, so that a start that is refused anyway does not first ask about saving. Cancel,
    // or a save that did not happen, ends the start here.
    if (!confirmDiscard(QStringLiteral("Save them before the new run?")))
        return;
    startRun(std::move(plan));
}

// Needs a plan with a value, checked already. onBoardsFinished calls it too, to run the same plan
// again without the missing boards; that way skips the checks in start().
void ReceiverTestWindow::startRun(std::optional<RunPlan> plan)
{
    // The run and the calibration tone would share the output.
    calibrationToneButton->setChecked(false);
    saveSettings();
    // Set before a session starts and before showProgress is called, since showProgress and most
    // handlers of the session's signals do nothing without a plan.
    m_plan = std::move(plan);
    m_resultsBegun = false;
    // This run's sampling, when its first result comes; none of the last run's.
    m_liveTiming = TimingResult{};
    // What the bar showed for the last run. It is put back if this run ends without measuring
    // anything, so that the bar still belongs to the results in the table.
    m_lastProgress = {progressBar->format(), progressBar->maximum(), progressBar->value()};
    statusLabel->setText(QStringLiteral("connecting to %1").arg(m_plan->setup.port));
    progressBar->setRange(0, plannedSteps(*m_plan));
    progressBar->setValue(0);
    showProgress(0);
    // Each run uses one of the two sessions, and each session has its own finish handler; both
    // handlers clear m_plan.
    if (runsOnBoards(*m_plan))
        m_boardsSession.start(*m_plan);
    else
        m_session.start(*m_plan);
    updateControls();
    // Start has just been disabled and cannot hold the keyboard focus; Stop is the button that
    // makes sense now.
    stopButton->setFocus();
}

// The last run's results go only when the new one has something to show instead.
void ReceiverTestWindow::beginResults()
{
    // The handlers of results call this without asking whether they are the first; the flag lets
    // one call through in each run. Without a plan there is no run whose columns could be set up.
    if (m_resultsBegun || !m_plan)
        return;
    m_resultsBegun = true;
    // Report and sheet go together with the saved folder: left set, it would make the new results
    // look saved.
    m_report.reset();
    m_sheet.reset();
    m_savedFolder.clear();
    m_openFolder.reset();
    savedLabel->hide();
    openFolderButton->hide();
    verdictLabel->clear();
    boardsView->clear();
    if (runsOnBoards(*m_plan)) {
        boardsView->begin(*m_plan);
        chartTabs->setCurrentWidget(chartFor(m_plan->kind));
        // For several boards the boards view lays out the table by itself, so the one-board set-up
        // below is skipped.
        return;
    }
    resultTable->setRowCount(0);
    m_liveVectors.clear();
    // The count must come before the headings, because setHorizontalHeaderLabels fills only
    // columns that exist. Five is what sweeps and maps need; the other kinds set a count of their
    // own below.
    resultTable->setColumnCount(VerdictColumn + 1);
    if (m_plan->kind == RunKind::Sweep) {
        resultTable->setHorizontalHeaderLabels(sweepColumns(m_plan->sweep.param));
        // Starts from an empty sweep, so that no point of the last run is drawn. With the range
        // and the profile's limits filled in, the chart can show its frame before the first point
        // arrives.
        m_liveSweep = SweepResult{};
        m_liveSweep.param = m_plan->sweep.param;
        m_liveSweep.from = m_plan->sweep.from;
        m_liveSweep.to = m_plan->sweep.to;
        m_liveSweep.bisect = !m_plan->sweep.step;
        m_liveSweep.limits = profileLimits(m_plan->setup.profile, m_plan->sweep.param);
        sweepChartView->setChart(sweepChart(m_liveSweep));
        chartTabs->setCurrentWidget(sweepChartView);
    } else if (m_plan->kind == RunKind::Datasheet) {
        resultTable->setColumnCount(int(datasheetColumns().size()));
        resultTable->setHorizontalHeaderLabels(datasheetColumns());
        sheetCharts->clear();
        chartTabs->setCurrentWidget(sheetCharts);
    } else if (m_plan->kind == RunKind::Errors) {
        resultTable->setColumnCount(int(errorsColumns().size()));
        resultTable->setHorizontalHeaderLabels(errorsColumns());
        errorRateChartView->clear();
        chartTabs->setCurrentWidget(errorRateChartView);
    } else if (m_plan->kind == RunKind::Talkoff) {
        resultTable->setColumnCount(int(talkoffColumns().size()));
        resultTable->setHorizontalHeaderLabels(talkoffColumns());
        timingChartView->clear();
        chartTabs->setCurrentWidget(timingTab);
    } else if (m_plan->kind == RunKind::Map) {
        resultTable->setHorizontalHeaderLabels(mapColumns(m_plan->map.kind));
        mapChartView->clear();
        mapChoiceCombo->clear();
        chartTabs->setCurrentWidget(mapChartView);
    } else if (m_plan->kind == RunKind::Timing) {
        // showTiming heads the columns.
        resultTable->setColumnCount(TimingColumns);
        // The sampling of the tone that begins the results has come already.
        const TimingResult sampledSoFar = m_liveTiming;
        // Sampling and time base are the only parts carried over; the lengths come from the plan
        // and the tones start empty.
        m_liveTiming = TimingResult{};
        m_liveTiming.sampling = sampledSoFar.sampling;
        m_liveTiming.audio = sampledSoFar.audio;
        m_liveTiming.toneMs = m_plan->timing.toneMs;
        m_liveTiming.pauseMs = m_plan->timing.pauseMs;
        // Without tones this sets the headings, empties the rows and draws the charts without
        // data.
        showTiming(m_liveTiming);
        chartTabs->setCurrentWidget(timingTab);
    } else {
        resultTable->setColumnCount(int(suiteColumns().size()));
        resultTable->setHorizontalHeaderLabels(suiteColumns());
        timingChartView->clear();
        chartTabs->setCurrentWidget(timingTab);
    }
    verdictLabel->clear();
}

// Only asks. The run goes on until its session reports that it has finished, and that handler, not
// this one, gives the controls back.
void ReceiverTestWindow::stop()
{
    if (!isRunning())
        return;
    m_session.requestStop();
    m_boardsSession.requestStop();
}

// Ends a run on several boards in one of two ways: an outcome without boards restores the last
// run's display and may start again without the missing ones, and an outcome with boards replaces
// it.
void ReceiverTestWindow::onBoardsFinished(const BoardsRunOutcome &outcome)
{
    // Lets the run's thread end before the plan is cleared, because clearing it allows the next
    // start, which uses the same session.
    m_boardsSession.wait(CloseWaitMs);
    // A copy, since m_plan is cleared below while the set-up is still needed to ask about missing
    // boards and to run again.
    RunPlan plan = *m_plan;
    if (!outcome.boards) {
        // Nothing was played: the last run's results stay.
        m_plan.reset();
        progressBar->setFormat(m_lastProgress.format);
        progressBar->setMaximum(m_lastProgress.maximum);
        progressBar->setValue(m_lastProgress.value);
        statusLabel->clear();
        updateControls();
        startButton->setFocus();
        if (!askToSkipMissing(this, outcome, int(plan.setup.boards.size())))
            return;
        plan.setup.skipMissing = true;
        // No question about unsaved results is needed: they are still up, and go only if the new
        // run has something to show.
        startRun(std::move(plan));
        return;
    }
    // In case no signal came before the end. It must stand before the plan is cleared, since it
    // does nothing without one.
    beginResults();
    m_plan.reset();
    // The first tested board's report stands for the run: its command, start and set-up.
    const auto tested = std::find_if(outcome.boards->cbegin(), outcome.boards->cend(), [](const BoardOutcome &o) {
        // A board that dropped out counts as tested here, because it has a report of what it did
        // before that.
        return o.state == BoardState::Done || o.state == BoardState::DroppedOut;
    });
    // Where no board was tested, the report of the run as a whole is taken, so there is still
    // something to save.
    m_report = tested == outcome.boards->cend() ? outcome.run : tested->report;
    boardsView->show(outcome);
    // Stopped means that a board which reached its end state has an incomplete report; one that
    // dropped out has its own state and does not make the run count as stopped.
    const bool stopped = std::any_of(outcome.boards->cbegin(), outcome.boards->cend(),
                                     [](const BoardOutcome &o) { return o.report.incomplete && o.state == BoardState::Done; });
    progressBar->setFormat(stopped ? QStringLiteral("stopped: %v of %m") : QStringLiteral("done"));
    if (!stopped)
        progressBar->setValue(progressBar->maximum());
    statusLabel->clear();
    progressBar->setAccessibleDescription(progressBar->text());
    updateControls();
    startButton->setFocus();
}

// Takes the number of steps done, while the text speaks of the step under way: with 3 of 10 done
// the bar stands at 3 and the text is for step 4, and with 10 done it stays at 10. If more steps
// are done than were planned, the maximum grows with them.
void ReceiverTestWindow::showProgress(int done)
{
    if (!m_plan)
        return;
    // The text first, so that whoever watches the value reads the text that goes with it.
    const int steps = std::max(plannedSteps(*m_plan), done);
    progressBar->setFormat(progressText(*m_plan, std::min(done + 1, steps), remainingMs(*m_plan, done)));
    progressBar->setMaximum(steps);
    progressBar->setValue(done);
}

void ReceiverTestWindow::onConnected(const QString &device)
{
    statusLabel->setText(QStringLiteral("%1 connected").arg(device));
}

// The index counts from 0, so it is also the number of vectors done before this one.
void ReceiverTestWindow::onVectorStarted(int index, int, const QString &)
{
    beginResults();
    showProgress(index);
}

void ReceiverTestWindow::onVectorDone(int index, int, const VectorResult &result)
{
    beginResults();
    // Kept in the order of the table's rows, which lets showRowDiagram find the vector of a
    // selected row by its number while the run goes on.
    m_liveVectors.append(result);
    if (m_plan && m_plan->kind == RunKind::Talkoff) {
        // For talk-off a detection is the failure, so a vector passes when nothing was detected.
        addRow(talkoffCells(result), RunRowsVerdictColumn, result.detections.isEmpty());
        showProgress(index + 1);
        return;
    }
    const int row = resultTable->rowCount();
    resultTable->insertRow(row);
    setVectorCells(*resultTable, row, 0, result);
    resultTable->scrollToItem(resultTable->item(row, VerdictColumn));
    showProgress(index + 1);
}

// Rows stay in the order played, while the points are sorted by value. The index is the number of
// points done, unlike the index of a vector: with 3 of 8 done the bar stands at 3 and the text is
// for the fourth.
void ReceiverTestWindow::onSweepPoint(const SweepPoint &point, int index, int planned)
{
    if (!m_plan)
        return;
    beginResults();
    const int row = resultTable->rowCount();
    resultTable->insertRow(row);
    setSweepCells(*resultTable, row, 0, point);
    m_liveSweep.points.append(point);
    // A bisection does not play its values in rising order, but the boundary and the chart are
    // worked out from the points as a series along the value.
    std::sort(m_liveSweep.points.begin(), m_liveSweep.points.end(),
              [](const SweepPoint &a, const SweepPoint &b) { return a.value < b.value; });
    m_liveSweep.boundary = boundaryFromPoints(m_liveSweep.points);
    sweepChartView->setChart(sweepChart(m_liveSweep));
    progressBar->setFormat(progressText(*m_plan, std::min(index + 1, planned), remainingMs(*m_plan, index)));
    // If a sweep takes more points than planned, the maximum follows, so that the value stays
    // within the bar.
    progressBar->setMaximum(std::max(planned, index));
    progressBar->setValue(index);
}

// An unset passed leaves the verdict in the table's normal colour, for rows that are not judged. A
// verdict column beyond the cells given has no item, and then nothing is coloured either.
void ReceiverTestWindow::addRow(const QStringList &cells, int verdictColumn, std::optional<bool> passed)
{
    const int row = resultTable->rowCount();
    resultTable->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        resultTable->setItem(row, c, resultCell(cells.at(c)));
    QTableWidgetItem *verdict = resultTable->item(row, verdictColumn);
    if (passed && verdict) {
        verdict->setForeground(QColor(verdictColour(*passed)));
        QFont bold = verdict->font();
        bold.setBold(true);
        verdict->setFont(bold);
    }
    resultTable->scrollToItem(resultTable->item(row, 0));
}

void ReceiverTestWindow::onErrorsPart(int part, int, const ErrorRun &soFar)
{
    if (!m_plan)
        return;
    beginResults();
    // With false for done, the total row and its verdict are left out, since the error rate can
    // still change with the parts to come.
    showErrors(soFar, false);
    showProgress(part);
}

// A row per play and the chart of the rate so far; once done, the whole run's row with its verdict.
void ReceiverTestWindow::showErrors(const ErrorRun &run, bool done)
{
    // Built anew at each call from the whole run so far, so a repeated call does not double any
    // rows.
    resultTable->setRowCount(0);
    for (int i = 0; i < run.parts.size(); ++i)
        addRow(errorsPartCells(i + 1, run.parts.at(i)), RunRowsVerdictColumn, std::nullopt);
    // While a run is on, the highest rate and its source come from the plan. After the end m_plan
    // is cleared, and the run is judged by the values it carries itself.
    ErrorRun judged = run;
    if (m_plan) {
        judged.maxRatePct = m_plan->errors.maxRatePct;
        judged.maxRateSource = m_plan->errors.maxRateSource;
    }
    if (done) {
        // Reads m_report to learn whether the run was cut short, so onFinished stores the report
        // before it calls this with done set.
        const Finding finding = errorRunFinding(judged, m_report && m_report->incomplete);
        // Other verdicts than pass and fail are shown without a colour, since neither colour would
        // be true of them.
        const bool judgedAtAll = finding.verdict == Verdict::Pass || finding.verdict == Verdict::Fail;
        addRow(errorsTotalCells(judged, finding), RunRowsVerdictColumn,
               judgedAtAll ? std::optional<bool>(finding.passed()) : std::nullopt);
        resultTable->item(resultTable->rowCount() - 1, RunRowsVerdictColumn)->setToolTip(finding.reason);
    }
    errorRateChartView->setChart(errorRunChart(judged));
}

void ReceiverTestWindow::onMapPlay(int round, int planned, double secondsLeft)
{
    if (!m_plan)
        return;
    beginResults();
    progressBar->setFormat(progressText(*m_plan, round, secondsLeft * MsPerSecond));
    progressBar->setMaximum(std::max(planned, round));
    // The round counts from 1 and is the one being played, so the rounds done are one fewer:
    // during round 3 the bar stands at 2.
    progressBar->setValue(round - 1);
}

// The map's table and the chart of the symbol or level picked (the first at the end of a run).
void ReceiverTestWindow::showMap(const RunReport &report)
{
    if (!report.map)
        return;
    // The rows are appended, so the table must be empty here. beginResults has emptied it, and
    // onMapPlay moves the bar without adding any.
    for (const MapRow &r : mapRows(*report.map)) {
        const int row = resultTable->rowCount();
        resultTable->insertRow(row);
        for (int c = 0; c < r.cells.size(); ++c)
            resultTable->setItem(row, c, resultCell(r.cells.at(c)));
        // Each map row must reach the verdict column, since the item found there is used without a
        // null check.
        QTableWidgetItem *verdict = resultTable->item(row, VerdictColumn);
        verdict->setToolTip(r.finding.reason);
        if (r.finding.verdict == Verdict::Pass || r.finding.verdict == Verdict::Fail)
            verdict->setForeground(QColor(verdictColour(r.finding.passed())));
    }
    // Clearing and filling the combo would each signal a change of choice and have the chart drawn
    // from m_report; with the signals held back it is drawn once, at the end.
    const QSignalBlocker quiet(mapChoiceCombo);
    mapChoiceCombo->clear();
    mapChoiceCombo->addItems(mapChartChoices(*report.map));
    mapChoiceCombo->setCurrentIndex(0);
    mapChoiceCombo->setVisible(chartTabs->currentWidget() == mapChartView && mapChoiceCombo->count() > 1);
    mapChartView->setChart(mapChart(*report.map, report.profile, 0));
}

void ReceiverTestWindow::onTimingTrace(const TimingTrace &trace)
{
    // A row chosen keeps its own diagram.
    if (!m_resultsBegun || selectedRow() >= 0)
        return;
    timingChartView->setChart(timingChart(trace));
}

void ReceiverTestWindow::onTimingTone(int index, int, const ToneTiming &tone)
{
    if (!m_plan)
        return;
    beginResults();
    // The new tone is added to the whole result and showTiming then builds the table and charts
    // from all of it.
    m_liveTiming.tones.append(tone);
    showTiming(m_liveTiming);
    showProgress(index + 1);
}

// The rows of dtmf-rig timing's table, the diagram of every tone and the delays' histograms.
void ReceiverTestWindow::showTiming(const TimingResult &result)
{
    const double resolution = result.resolutionMs();
    // timingRows is not asked about an empty result; the table then has its headings and no rows.
    const QVector<TimingRow> rows = result.tones.isEmpty() ? QVector<TimingRow>{} : timingRows(result);
    resultTable->setHorizontalHeaderLabels(timingColumns(resolution));
    // Refilled as each tone comes: the row selected stays selected, and its diagram follows.
    const int selected = selectedRow();
    // Held back because setting the rows can change the selection, and its signal would have
    // showRowDiagram draw and switch tabs in the middle of the refill.
    const QSignalBlocker quiet(resultTable);
    resultTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        setTimingCells(*resultTable, r, 0, rows.at(r), resolution);
    // The charts of all tones come first and the selected row's diagram replaces the first of them
    // after that; in the other order it would be drawn over. If the row has no diagram, the one of
    // all tones stays.
    showTimingCharts(*timingChartView, *detectHistogramView, *releaseHistogramView, result);
    if (const std::optional<chart::Chart> rowDiagram = selected >= 0 ? timingRowDiagram(result, selected) : std::nullopt)
        timingChartView->setChart(*rowDiagram);
}

// Gives -1 when nothing is selected.
int ReceiverTestWindow::selectedRow() const
{
    // Of several, the one picked last.
    const int current = resultTable->currentRow();
    // The current row need not be selected: taking a row out of a selection can leave it current.
    // Then the top of the first selected range is used.
    if (current >= 0 && resultTable->selectionModel()->isRowSelected(current, {}))
        return current;
    const QList<QTableWidgetSelectionRange> ranges = resultTable->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

// The selected row's tones: the run's when it has ended, else those so far.
void ReceiverTestWindow::showRowDiagram()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // The finish handlers clear m_plan, so its absence means that the tones are to be read from
    // the report and no longer from the live members.
    const bool ended = !m_plan;
    // Stays empty for a row without tones of its own, such as the total at the end of a talk-off
    // run, whose row number lies past the last vector. The chart in view is then left alone.
    std::optional<chart::Chart> diagram;
    if (ended && m_report && m_report->receiverTiming)
        diagram = timingRowDiagram(*m_report->receiverTiming, row);
    else if (!ended && m_plan->kind == RunKind::Timing)
        diagram = timingRowDiagram(m_liveTiming, row);
    else if (ended && m_report && row < m_report->vectors.size())
        diagram = vectorDiagram(m_report->vectors.at(row),
                                timingResolutionMs(m_report->sampling.value_or(SamplingStats{}),
                                                   m_report->audio.value_or(AudioTimeBase{})));
    else if (!ended && m_plan->kind == RunKind::Suite && row < m_liveVectors.size())
        diagram = vectorDiagram(m_liveVectors.at(row), m_liveTiming.resolutionMs());
    if (!diagram)
        return;
    timingChartView->setChart(*diagram);
    chartTabs->setCurrentWidget(timingTab);
}

// Ends a run on one board. First it decides whether anything was measured; if not, the last run's
// bar is put back and its results stay. Otherwise the final report or sheet takes the place of the
// live figures, and the verdict, the controls and the message about a failure follow, in that
// order.
void ReceiverTestWindow::onFinished(const RunOutcome &outcome)
{
    // As for several boards, the thread is given time to end before the plan is cleared and a new
    // start becomes possible.
    m_session.wait(CloseWaitMs);
    const RunReport &report = outcome.report;
    // A sheet that failed returns nothing to keep; one stopped before its first figure, nothing new.
    const bool measured = m_plan && m_plan->kind == RunKind::Datasheet
        ? outcome.sheet && std::any_of(outcome.sheet->figures.cbegin(), outcome.sheet->figures.cend(),
                                       [](const Finding &f) { return f.verdict != Verdict::NotMeasured; })
        : m_resultsBegun || !report.vectors.isEmpty() || report.map
              || std::any_of(report.sweeps.cbegin(), report.sweeps.cend(),
                             [](const SweepResult &s) { return !s.points.isEmpty(); })
              || (report.receiverTiming && !report.receiverTiming->tones.isEmpty())
              || (report.errors && report.errors->plays > 0);
    if (!measured) {
        // No port, no answer, or stopped before the first tone: the last run's results stay.
        m_plan.reset();
        progressBar->setFormat(m_lastProgress.format);
        progressBar->setMaximum(m_lastProgress.maximum);
        progressBar->setValue(m_lastProgress.value);
        // By hand, because the description follows the bar's value alone: if the value is the same
        // as before, no signal comes to copy the new text.
        progressBar->setAccessibleDescription(progressBar->text());
        statusLabel->clear();
        updateControls();
        // After the controls are back, since the box waits for the user and runs an event loop
        // meanwhile.
        showFailure(outcome);
        startButton->setFocus();
        return;
    }
    // The report may hold results that no signal announced. The call must come before the plan is
    // cleared, as it sets up the table by the plan's kind.
    beginResults();
    // Cleared before the results are shown: showRowDiagram then reads the report, and showErrors
    // keeps the limits stored with the run.
    m_plan.reset();
    if (outcome.sheet) {
        // Either the sheet or the report is set, not both, since beginResults has cleared the two.
        // Saving and opening choose by whether m_sheet has a value.
        m_sheet = DatasheetFile{*outcome.sheet, outcome.sheetSetup};
        showDatasheet(*m_sheet, datasheetCharts(*outcome.sheet, outcome.sheetSetup.profile));
    } else {
        m_report = report;
        // The resolution of the delays is taken from the finished report, so the headings and the
        // delay cells are written once more with it. This is done only if the rows match the
        // vectors one to one.
        if (report.command == commandName(RunKind::Suite) && resultTable->rowCount() == report.vectors.size()) {
            const std::optional<double> resolution = delayResolutionMs(report);
            resultTable->setHorizontalHeaderLabels(suiteColumns(resolution));
            for (int row = 0; row < report.vectors.size(); ++row)
                setVectorDelays(*resultTable, row, 0, report.vectors.at(row), resolution);
        }
        if (!report.sweeps.isEmpty())
            sweepChartView->setChart(sweepChart(report.sweeps.first()));
        if (report.timing)
            timingChartView->setChart(timingChart(*report.timing));
        showMap(report);
        if (report.receiverTiming)
            showTiming(*report.receiverTiming);
        if (report.errors)
            showErrors(*report.errors, true);
        // The total comes after the vectors' rows, and passes when the count of detections over
        // all vectors is 0.
        if (report.command == commandName(RunKind::Talkoff))
            addRow(talkoffTotalCells(report.vectors), RunRowsVerdictColumn, talkOff(report.vectors).detections == 0);
        // The report's own diagram may just have been drawn over the one of a selected row; this
        // brings that back.
        showRowDiagram();
    }
    if (!report.incomplete) {
        progressBar->setFormat(QStringLiteral("done"));
        // Filled to the end, since a complete run can have needed fewer steps than planned.
        progressBar->setValue(progressBar->maximum());
    } else if (m_sheet) {
        // The bar stands at the step stopped; what counts is how many were measured.
        progressBar->setFormat(QStringLiteral("stopped: %1").arg(datasheetMeasuredText(m_sheet->sheet)));
    } else {
        // Qt fills in %v with the bar's value and %m with its maximum, so the text tells how far
        // the run got.
        progressBar->setFormat(QStringLiteral("stopped: %v of %m"));
    }
    statusLabel->clear();
    progressBar->setAccessibleDescription(progressBar->text());
    // The verdict of a data sheet was set by showDatasheet already.
    if (!m_sheet)
        showVerdict(report);
    updateControls();
    showFailure(outcome);
    startButton->setFocus();
}

// The box for a run that failed, in the window's words.
void ReceiverTestWindow::showFailure(const RunOutcome &outcome)
{
    const bool kept = m_report.has_value();
    switch (outcome.failure) {
    case Failure::None:
        break;
    case Failure::Port: {
        // The names come as one text with commas between them, and a blank is put after each comma
        // for reading: COM3,COM4 is shown as COM3, COM4.
        const QString ports = TBlockSerial::GetSerialPortNames();
        // Both texts go into one arg() call, so that a percent sign with a digit in the error is
        // not taken for a place to fill.
        message(QStringLiteral("%1.\n\n%2").arg(outcome.error,
                                                 ports.isEmpty() ? QStringLiteral("There is no serial port on this computer.")
                                                                 : QStringLiteral("The serial ports there are: %1")
                                                                       .arg(QString(ports).replace(QLatin1Char(','), QStringLiteral(", ")))));
        break;
    }
    case Failure::Audio:
        message(QStringLiteral("Audio output %1: %2%3")
                    .arg(outcome.report.device.isEmpty() ? QStringLiteral("default") : outcome.report.device,
                         outcome.error, kept ? QStringLiteral("; the results so far are kept") : QString()));
        break;
    case Failure::Link:
        message(QStringLiteral("%1; the results so far are kept").arg(outcome.error));
        break;
    case Failure::Run:
        // Only a failed calibration leaves no delay; the hint names the window's own fields.
        message(outcome.report.calibrationMs
                    ? outcome.error
                    : QStringLiteral("%1.\n\nCheck the wiring, the Audio output and “0 dBm0 at (dBFS)”.").arg(outcome.error));
        break;
    }
}

// Pass and fail have their colours; a run cut short or one with nothing to judge gets the Boundary
// colour, even if what it did measure would pass.
void ReceiverTestWindow::showVerdict(const RunReport &report)
{
    verdictLabel->setText(verdictLine(report));
    const QString colour = report.incomplete || !reportJudged(report) ? QLatin1String(chart::colours::Boundary)
                                                        : verdictColour(reportPassed(report));
    verdictLabel->setStyleSheet(QStringLiteral("color: %1").arg(colour));
}

// Writes the sheet or the report and marks the results as saved. If writing fails, m_savedFolder
// and the label stay as they were, so the results still count as unsaved if they did before. The
// error must not be null.
bool ReceiverTestWindow::saveReportTo(const QString &folder, QString *error)
{
    if (!hasResults()) {
        *error = QStringLiteral("There is no report yet");
        return false;
    }
    const QDir dir(folder);
    const OutputOptions outputs{folder, dir.filePath(QStringLiteral("junit.xml")),
                                dir.filePath(QStringLiteral("run.json"))};
    if (m_sheet ? !writeDatasheetFolder(*m_sheet, folder, error) : !writeReport(outputs, error))
        return false;
    // Made absolute, so that a relative folder still leads to the same place if the working
    // directory changes. A value here is also what hasUnsavedResults takes as saved.
    m_savedFolder = QFileInfo(folder).absoluteFilePath();
    savedLabel->setText(QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(m_savedFolder)));
    savedLabel->setToolTip(savedLabel->text());
    savedLabel->show();
    openFolderButton->show();
    updateControls();
    return true;
}

bool ReceiverTestWindow::hasResults() const
{
    return m_report.has_value() || m_sheet.has_value();
}

bool ReceiverTestWindow::writeReport(const OutputOptions &outputs, QString *error) const
{
    // Empty after a run on one board. When set, its boards are there as well, because
    // onBoardsFinished shows just those outcomes that have them. The one-board way needs m_report,
    // so callers go there only without a sheet.
    const std::optional<BoardsRunOutcome> &boards = boardsView->outcome();
    if (!boards)
        return writeOutputs(*m_report, outputs, error);
    // As dtmf-rig writes a run on several boards.
    const OutputWriters writers{[&] { return boardsHtml(boards->run, *boards->boards); },
                                [&] { return boardsJson(boards->run, *boards->boards); },
                                [&] { return boardsJunit(boards->run, *boards->boards); }};
    return writeOutputs(writers, outputs, error);
}

bool ReceiverTestWindow::hasUnsavedResults() const
{
    return hasResults() && m_savedFolder.isEmpty();
}

// True only when the report has been written. confirmDiscard passes this on, so a cancelled
// dialog, a refused replacement or a failed write also halts whatever asked for the save.
bool ReceiverTestWindow::saveReport()
{
    if (!hasResults())
        return false;
    // Qt's own dialog on every system: the native ones cannot be told to take a new folder's name.
    NewFolderDialog dialog(this, QStringLiteral("Save report into a folder"));
    dialog.setObjectName(QStringLiteral("saveReportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Save"));
    // Next to the last report saved, under a new folder named for this run.
    QString parent = QSettings().value(QStringLiteral("report/parent")).toString();
    // The folder of the present results comes before the remembered one, and Documents is used
    // when neither names a folder that exists.
    if (!m_savedFolder.isEmpty())
        parent = QFileInfo(m_savedFolder).absolutePath();
    if (parent.isEmpty() || !QFileInfo(parent).isDir())
        parent = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(parent);
    if (m_sheet) {
        QDateTime started = QDateTime::fromString(m_sheet->setup.started, Qt::ISODateWithMs);
        // The name proposed need not exist yet; the dialog makes the folder when it is accepted.
        dialog.selectFile(datasheetFolderName(m_sheet->setup, started.isValid() ? started : QDateTime::currentDateTime()));
    } else {
        dialog.selectFile(reportFolderName(*m_report));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString folder = dialog.selectedFiles().constFirst();
    if (const QStringList held = m_sheet ? datasheetFilesIn(folder) : reportFilesIn(folder); !held.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("%1 holds a %2 already (%3). Replace it?")
                            .arg(QDir::toNativeSeparators(folder),
                                 m_sheet ? QStringLiteral("data sheet") : QStringLiteral("report"),
                                 held.join(QStringLiteral(", "))),
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("replaceReportBox"));
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Replace"));
        // Cancel is the default, so pressing Enter without reading does not replace a report.
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes)
            return false;
    }
    QString error;
    if (!saveReportTo(folder, &error)) {
        message(error);
        return false;
    }
    // The parent is remembered, not the folder itself, so the next report is offered beside this
    // one and not inside it.
    QSettings().setValue(QStringLiteral("report/parent"), QFileInfo(m_savedFolder).absolutePath());
    return true;
}

void ReceiverTestWindow::openSavedFolder()
{
    if (m_savedFolder.isEmpty())
        return;
    // A folder that has been moved or deleted since gets a message of its own, apart from a system
    // that has nothing to open it with.
    if (!QFileInfo(m_savedFolder).isDir())
        message(QStringLiteral("Cannot open %1: the folder is no longer there").arg(QDir::toNativeSeparators(m_savedFolder)));
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_savedFolder)))
        message(QStringLiteral("Cannot open %1: no file manager opened it").arg(QDir::toNativeSeparators(m_savedFolder)));
}

// Opens the saved page if it is still there and otherwise writes the results to a temporary
// folder. That does not count as saving: m_savedFolder is left alone.
void ReceiverTestWindow::openReport()
{
    if (!hasResults())
        return;
    QString folder = m_savedFolder;
    // A saved page that has gone since is written again, to a folder of its own.
    if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(ReportFiles.first()))) {
        // Held in a member because QTemporaryDir deletes its folder when it is destroyed, and the
        // browser reads the page after this method has returned. The folder goes when the next one
        // replaces it or when new results begin.
        m_openFolder = std::make_unique<QTemporaryDir>();
        QString error;
        if (!m_openFolder->isValid()
            || (m_sheet ? !writeDatasheetFolder(*m_sheet, m_openFolder->path(), &error)
                        : !writeReport({m_openFolder->path(), {}, {}}, &error))) {
            // The error is still empty when the temporary folder itself could not be made, since
            // nothing was written then.
            message(QStringLiteral("Cannot open the report: %1")
                        .arg(error.isEmpty() ? QStringLiteral("no folder could be made for it") : error));
            return;
        }
        folder = m_openFolder->path();
    }
    const QString page = QDir(folder).filePath(QStringLiteral("index.html"));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        message(QStringLiteral("Cannot open the report: no browser opened %1. Open that file in a browser, or "
                               "save the report and open it from its folder.")
                    .arg(QDir::toNativeSeparators(page)));
}

// Follows the button's state in both directions, whether the user or the code changed it.
void ReceiverTestWindow::toggleCalibrationTone(bool on)
{
    if (!on) {
        m_calibrationTimer->stop();
        if (m_calibrationPlayer)
            m_calibrationPlayer->stop();
        return;
    }
    ToneParams tone = uniformTones(CalibrationSymbol, CalibrationToneMs, 0);
    tone.levelDbm0 = CalibrationLevelDbm0;
    QString error;
    // The whole tone is rendered now, at the reference shown now. Moving the reference while it
    // plays changes nothing until the tone is played again.
    std::vector<qint16> samples = tone::render(toSequence(tone, referenceSpin->value()), &error);
    if (samples.empty()) {
        // This calls the same method again with false, which stops the timer and any player from
        // before, and only then is the error shown.
        calibrationToneButton->setChecked(false);
        message(error);
        return;
    }
    // Made at the first tone and kept for later ones; other methods must therefore allow for a
    // null player.
    if (!m_calibrationPlayer)
        m_calibrationPlayer = std::make_unique<tone::Player>();
    m_calibrationPlayer->start(std::move(samples), PlayRate, deviceCombo->currentData().toString());
    m_calibrationTimer->start();
}

void ReceiverTestWindow::checkCalibrationTone()
{
    if (!m_calibrationPlayer || !m_calibrationPlayer->isFinished())
        return;
    m_calibrationTimer->stop();
    const tone::PlayReport report = m_calibrationPlayer->report();
    {
        // The tone has ended by itself, so the button is released without the toggled signal,
        // which would stop the player again. The inner scope ends the block on signals before a
        // message can come up.
        const QSignalBlocker quiet(calibrationToneButton);
        calibrationToneButton->setChecked(false);
    }
    // Reported only now, because the player tells of an output that failed in its report and not
    // when it is started.
    if (!report.ok())
        message(QStringLiteral("Audio output %1: %2")
                    .arg(report.device.isEmpty() ? QStringLiteral("default") : report.device, report.error));
}

void ReceiverTestWindow::closeEvent(QCloseEvent *event)
{
    if (isRunning()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("A run is under way. Stop it and close the window? What it has measured "
                                       "is not saved."),
                        QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("runningBox"));
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Discard) {
            // An ignored close event keeps the window open, with the run or the results as they
            // were.
            event->ignore();
            return;
        }
    } else if (!confirmDiscard(QStringLiteral("Save them before closing?"))) {
        event->ignore();
        return;
    }
    saveSettings();
    // Only asks for the stop, so the window can close at once; the destructor waits for the
    // threads.
    m_session.requestStop();
    m_boardsSession.requestStop();
    if (m_calibrationPlayer)
        m_calibrationPlayer->stop();
    event->accept();
}

// True means the caller may go on and lose the results: there are none unsaved, they have just
// been saved, or the user gave them up.
bool ReceiverTestWindow::confirmDiscard(const QString &question)
{
    if (!hasUnsavedResults())
        return true;
    const QString verdict = verdictLabel->text();
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    verdict.isEmpty() ? QStringLiteral("The last run's results are not saved.")
                                      : QStringLiteral("The last run's results (%1) are not saved.").arg(verdict),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("unsavedBox"));
    box.setInformativeText(question);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        // Choosing Save is not enough by itself: if the save is cancelled or fails, the answer is
        // no and the results stay.
        return saveReport();
    case QMessageBox::Discard:
        return true;
    // Cancel, and closing the box with Esc, which Qt treats as Cancel.
    default:
        return false;
    }
}

void ReceiverTestWindow::onSheetStep(const QStringList &ids, int first, int count, double secondsLeft)
{
    if (!m_plan)
        return;
    beginResults();
    progressBar->setFormat(datasheetProgressText(ids, first, count, secondsLeft));
    progressBar->setMaximum(count);
    // The step counts from 1 and is only starting, so at step 3 of 12 the bar stands at 2.
    progressBar->setValue(first - 1);
}

void ReceiverTestWindow::onSheetFigure(const Finding &finding)
{
    if (!m_plan)
        return;
    beginResults();
    // Figures are added in the order they are measured. At the end showDatasheet fills the table
    // again from the whole sheet, in the sheet's own order.
    appendSheetRow(*resultTable, finding, QString());
}

// The whole sheet in the table's order, with its charts (none for a sheet read from its JSON).
void ReceiverTestWindow::showDatasheet(const DatasheetFile &file, const QVector<chart::Chart> &charts)
{
    showSheetTable(*resultTable, file.sheet);
    sheetCharts->setCharts(charts);
    chartTabs->setCurrentWidget(sheetCharts);
    verdictLabel->setText(datasheetVerdictLine(file.sheet));
    // A stopped sheet gets the Boundary colour whatever its figures say, because those not
    // measured could still have changed the verdict.
    verdictLabel->setStyleSheet(QStringLiteral("color: %1").arg(
        file.sheet.stopped ? QLatin1String(chart::colours::Boundary) : verdictColour(file.sheet.passed())));
}

// Shows a stored sheet as if its run had just ended. Reading and parsing come first, so a file
// that cannot be used leaves the present results untouched.
bool ReceiverTestWindow::openDatasheetFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    std::optional<DatasheetFile> sheet = readDatasheetJson(file.readAll(), error);
    if (!sheet) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), *error);
        return false;
    }
    // A report left here would stand beside the sheet, and methods that look at m_report would
    // still show the old run.
    m_report.reset();
    m_sheet = std::move(sheet);
    m_openFolder.reset();
    showDatasheet(*m_sheet, {});
    // Read from a file, it is saved there already.
    m_savedFolder = QFileInfo(path).absolutePath();
    savedLabel->setText(QStringLiteral("Opened %1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    savedLabel->setToolTip(savedLabel->text());
    savedLabel->show();
    openFolderButton->show();
    progressBar->setFormat(QStringLiteral("opened"));
    // By hand again, since opening a file changes the text of the bar and not its value.
    progressBar->setAccessibleDescription(progressBar->text());
    updateControls();
    return true;
}

// The question about unsaved results comes before the file dialog, so they may be given up even if
// no file is picked after that; nothing is cleared until a sheet has been read.
void ReceiverTestWindow::openDatasheet()
{
    if (isRunning() || !confirmDiscard(QStringLiteral("Save them before opening a data sheet?")))
        return;
    const std::unique_ptr<QFileDialog> dialog =
        datasheetFileDialog(this, QStringLiteral("Open a data sheet"), QStringLiteral("openDatasheetDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    QString error;
    if (!openDatasheetFile(dialog->selectedFiles().constFirst(), &error))
        message(QStringLiteral("Cannot open the data sheet %1").arg(error));
}

// The view in use is replaced only once both files have been read, so after a failure the earlier
// comparison stays open. Assigning the new one deletes the old.
bool ReceiverTestWindow::compareDatasheetFiles(const QString &a, const QString &b, QString *error)
{
    std::unique_ptr<ComparisonView> view = ComparisonView::fromFiles(a, b, this, error);
    if (!view)
        return false;
    m_comparison = std::move(view);
    m_comparison->show();
    return true;
}

// Opens a view beside the window's own results and leaves those alone, so there is no question
// about saving them.
void ReceiverTestWindow::compareDatasheets()
{
    const std::unique_ptr<QFileDialog> dialog = datasheetFileDialog(this, QStringLiteral("Pick two data sheets to compare"),
                                                                    QStringLiteral("compareDatasheetsDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (dialog->exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog->selectedFiles();
    QString error;
    // The dialog allows any number of files, so the count is checked here; the two are compared in
    // the order the dialog gives them.
    if (files.size() != 2)
        message(QStringLiteral("Pick two data sheets to compare, not %1").arg(files.size()));
    else if (!compareDatasheetFiles(files.at(0), files.at(1), &error))
        message(QStringLiteral("Cannot compare the data sheets: %1").arg(error));
}

} // namespace testwindow
