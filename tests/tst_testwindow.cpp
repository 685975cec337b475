// The receiver test's window: its charts painted from the same description as the report's
// SVG, and (below) whole runs in the closed loop through the audio server.

#include "dtmf/pollcycle.h"
#include "dtmf/samplerthread.h"
#include "link/tblockserial.h"
#include "receiver/boardsreport.h"
#include "receiver/chartpainter.h"
#include "receiver/chartsvg.h"
#include "receiver/reportformat.h"
#include "receiver/resultcharts.h"
#include "receiver/timingreport.h"
#include "tests/support/audioserver.h"
#include "tests/support/pagerender.h"
#include "tests/support/receiverloop.h"
#include "tests/support/signalcheck.h"
#include "tests/support/testsupport.h"
#include "testwindow/boardlist.h"
#include "testwindow/boardsview.h"
#include "testwindow/chartview.h"
#include "testwindow/profilechooser.h"
#include "testwindow/profilefiguresdialog.h"
#include "testwindow/receivertestwindow.h"
#include "rig/receiveroptions.h"
#include "testwindow/errorspage.h"
#include "testwindow/runrows.h"
#include "testwindow/talkoffpage.h"
#include "tone/player.h"
#include "tone/sequence.h"
#include "tone/wavfile.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QHeaderView>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace receiver;
using namespace testsupport;
using testwindow::ReceiverTestWindow;

namespace {

// Largest difference allowed in each of red, green and blue before a pixel stops counting as a
// colour: where 100 is expected, 96 to 104 match. Painted edges and blended bands round a little,
// so an exact comparison would lose pixels that belong.
constexpr int ColourTolerance = 4;
// The timeouts here are ceilings, not expected durations: the waits that use them return as soon
// as their condition holds. Raising one costs nothing on a passing run and only delays the report
// of a hang.
constexpr int QuickSuiteTimeoutMs = 120000;
constexpr int SweepTimeoutMs = 120000;
constexpr int ErrorTimeoutMs = 30000;
constexpr int RigTimeoutMs = 120000;
// The window's Stop must end the run this soon; generous for a loaded machine, the figure
// measured is in the notes.
constexpr int StopBoundMs = 3000;
// Bounds a wait on something outside the test's own event loop: the import program, the receiver
// test program started for its help text, or readings from a sampler's thread.
constexpr int ProgramTimeoutMs = 10000;
// Rows done before the test stops or unplugs: some kept, some never played.
constexpr int RowsBeforeInterrupt = 3;
#ifdef Q_OS_WIN
// A map under wine takes the majority of this many trials per tone.
constexpr int WineMapTrials = 3;
#endif
// Only whether this variable is set matters, not its value. When it is set, the closed-loop tests
// skip themselves, and missingAudioServerGivesItsBox, which skips otherwise, is the one that runs.
const QString NoAudioVariable = QStringLiteral("DTMF_TEST_NO_AUDIO_SERVER");
// A listening board and a sound server that someone else runs (the Windows leg: both on
// Linux, the board on a COM port of wine's); the closed-loop tests use them.
const QString LoopPortVariable = QStringLiteral("DTMF_LOOP_PORT");
// The screenshot fills Xvfb's screen (tests/CMakeLists.txt gives it this size).
// A 1366 x 768 laptop screen less a task bar and the window's title.
constexpr int LaptopWidthPx = 1366;
// 688 pixels: the height left for the window's contents. fitsALaptopScreen checks the window's
// least size against it and then resizes the window to exactly this.
constexpr int LaptopHeightPx = 768 - 80;
// The screenshot test compares the grabbed image's size with these two exactly, so they must
// change together with the size given to the X server.
constexpr int ScreenWidthPx = 1366;
constexpr int ScreenHeightPx = 768;
// What the results area must show at once on that screen.
constexpr int LeastVisibleRows = 8;
// Both dimensions must be reached, as atLeast checks them separately. chartZoomsAndSaves doubles
// the size to 800 x 500 for a chart that stands alone.
const QSize LeastChartSize(400, 250);
// Time for several takes of the screen: a picture that does not show the expected colours yet is
// thrown away and another is taken until this runs out.
constexpr int ScreenshotTimeoutMs = 20000;
// How long one wait on import blocks before the window's events are handled again. A long slice
// would leave the X server's requests to this process unanswered while import waits for them.
constexpr int ImportSliceMs = 10;
// Pixels of each colour the charts and the verdicts must show at that size: a band is
// thousands, a curve or a line hundreds, the green of the verdicts' text some dozens.
constexpr int BandPixels = 5000;
// The thresholds lie well below what a good picture holds, because the count depends on
// anti-aliasing and fonts. They tell a drawn item from a missing one and do not measure its size.
constexpr int CurvePixels = 300;
constexpr int LinePixels = 150;
constexpr int VerdictPixels = 60;

// The whole X screen, as `import -window root` takes it; a null image when it did not.
QImage grabScreen(const QString &path)
{
    // Declared before the loop and killed on the failing path, so that no import process outlives
    // the call. A QProcess destroyed while its program still runs has to kill it and wait there.
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // The window keeps answering the X server meanwhile: import can wait on its windows.
    const QDeadlineTimer deadline(ProgramTimeoutMs);
    // waitForFinished returns false both when the slice has run out and when no process is
    // running, so false alone does not say which. The state check inside the loop tells the two
    // apart.
    while (!import.waitForFinished(ImportSliceMs)) {
        // An import that could not be started is never running, so this ends the loop on its first
        // pass. Without the state check a machine lacking the program would wait out the whole
        // deadline for each picture.
        if (deadline.hasExpired() || import.state() == QProcess::NotRunning) {
            import.kill();
            import.waitForFinished(ProcessStopMs);
            // A null image is the only sign of failure. The screenshot test tests for it and takes
            // another picture, while keepShot ignores it.
            return {};
        }
        // Lets this process's windows answer the X server and paint between slices. Blocking in
        // one long wait instead could leave import waiting for a window that belongs to the thread
        // waiting for import.
        QCoreApplication::processEvents();
    }
    // Needs both a clean exit and a file that loads: QImage built from a path it cannot read is
    // null as well, so the caller has one case to test.
    return import.exitCode() == 0 ? QImage(path) : QImage();
}

// A receiver inside the standard on every limit, with room to each side (as tst_receiverloop).
const QStringList InsideStandard{"--listen", "--receiver", "reference", "--accept-ms", "34", "--reject-ms", "26",
                                 "--bridge-ms", "14", "--tolerance-pct", "2.5", "--twist-db", "+6,-10",
                                 "--min-level-dbfs", "-45"};

// The receiver inside the standard with some of its limits changed ("--twist-db", "+3,-10").
QStringList receiverWith(const QStringList &changes)
{
    // A copy of the shared list. Qt's lists detach on the first write, so changing an argument
    // here leaves InsideStandard as it was for the other boards.
    QStringList args = InsideStandard;
    // Walks the changes in pairs of option and value. For "--twist-db", "+3,-10" it finds the
    // option and overwrites the argument after it, "+6,-10". Each option must already be in
    // InsideStandard: for one that is not, indexOf gives -1 and the value would land on the first
    // argument, "--listen".
    for (int i = 0; i + 1 < changes.size(); i += 2)
        args[args.indexOf(changes.at(i)) + 1] = changes.at(i + 1);
    return args;
}

// The window's set-up on these boards, each with its serial "R-1", "R-2", ...
void chooseBoards(ReceiverTestWindow &window, const QStringList &ports)
{
    // The count comes first, so that the list is as long as the ports before its rows are filled,
    // and boards left from an earlier set-up are not planned with these.
    window.boardList->setCount(int(ports.size()));
    // Index 0 gets serial R-1, index 1 gets R-2. The tests build the names they look for in the
    // tables from the same rule, as "port (R-1)", so a change of the numbering has to be made
    // there too.
    for (int i = 0; i < ports.size(); ++i) {
        window.boardList->portCombo(i)->setEditText(ports.at(i));
        window.boardList->serialEdit(i)->setText(QStringLiteral("R-%1").arg(i + 1));
    }
}

// The result table's rows of one board, by the board column, as the cells in that column.
QStringList boardColumn(const QTableWidget *table, const QString &board, int col)
{
    // Works on the layout for several boards, where column 0 names the board. Rows keep the
    // table's order, and a cell never filled gives an empty string, so the length of the list is
    // still the number of the board's rows.
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == board)
            cells << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return cells;
}

// Whole rows of the result table's height that its viewport shows at once.
int rowsThatFit(const QTableWidget &table)
{
    // Integer division drops a row that is only partly seen: a viewport of 250 pixels with rows of
    // 30 holds 8. It takes the rows to have the default height, which holds as long as nothing
    // resizes single rows.
    return table.viewport()->height() / table.verticalHeader()->defaultSectionSize();
}

// What of a widget is on the screen: a collapsed pane keeps its size but shows nothing.
QSize shownSize(const QWidget &widget)
{
    // A hidden widget gives the invalid size -1 x -1, which atLeast refuses for any real minimum.
    // For a shown one the visible region counts, so parts cut off by a parent or a splitter are
    // left out.
    return widget.isVisible() ? widget.visibleRegion().boundingRect().size() : QSize();
}

// Compares width and height separately. QSize has no ordering of its own, and comparing areas
// would accept a chart that is very wide and only a few pixels high.
bool atLeast(const QSize &size, const QSize &least)
{
    return size.width() >= least.width() && size.height() >= least.height();
}

// Used in the messages of failed size checks, so that the log shows the size found and not just
// that a condition was false.
QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// RFC 4180 as a spreadsheet reads it: quoted fields may hold commas, quotes and line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    // Reads one character at a time with a single flag for being inside quotes. The line a,"b
    // ""c""" gives the two fields a and b "c". The tests use it to prove that an exported table
    // can be read back unchanged.
    QList<QStringList> rows;
    // The row and the field being built. They move into rows only at a comma or a line break, so
    // text that does not end in a line break loses its last row; the export is expected to end
    // each row with one.
    QStringList row;
    QString field;
    // While this is true, commas and line breaks are ordinary characters. That is what lets a cell
    // with a line break in it stay one cell.
    bool quoted = false;
    // The index may also be advanced inside the loop: a doubled quote takes two characters in one
    // pass.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a pair of quotes stands for one. This case has to come before the
            // closing quote's, or the first of the pair would end the field. The bounds check lets
            // a quote as the very last character count as a closing one.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            // A quote outside quotes only switches the mode and is not added to the field, so
            // "abc" with its quotes and abc without them read the same.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            // A comma ends the field even when the field is empty, so a,,b gives three fields and
            // an empty cell keeps its place in the row.
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            // The last field of a line has no comma after it, so the line break has to add it
            // before the row is stored. Clearing both afterwards starts the next row empty.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            // A carriage return outside quotes is dropped, which makes lines ending in CR LF read
            // like those ending in LF. Inside quotes it is kept as part of the cell.
            field += c;
        }
    }
    return rows;
}

// Takes the rows to read by number, and a negative number stands for the header: {-1, 0, 1} gives
// the header and the first two rows. This is the shape parseCsv returns, so the two can be
// compared directly.
QList<QStringList> tableCells(const QTableWidget &table, const QList<int> &rows)
{
    QList<QStringList> cells;
    for (int r : rows) {
        QStringList texts;
        for (int c = 0; c < table.columnCount(); ++c) {
            // Both calls give a null pointer for a cell or heading never set. It becomes an empty
            // string, so each row has as many texts as the table has columns.
            const QTableWidgetItem *item = r < 0 ? table.horizontalHeaderItem(c) : table.item(r, c);
            texts << (item ? item->text() : QString());
        }
        cells << texts;
    }
    return cells;
}

// Gives an empty object when the file cannot be opened and when its contents are not a JSON
// object. Two unreadable files would therefore compare equal, which is why the suite's test checks
// that the window's report is not empty first.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The report without what differs between two runs of the same vectors: times and places.
QJsonObject withoutTimes(QJsonObject run)
{
    // The run is a copy, so removing keys leaves the caller's object whole. A new field in the
    // report that depends on the clock has to be added here, or two runs of the same vectors will
    // no longer compare equal.
    for (const char *key : {"started", "calibrationMs", "timing", "sampling", "audioTimeBase"})
        run.remove(QLatin1String(key));
    // Values read from a QJsonArray are copies, so the changed vectors are collected in a new
    // array, which replaces the old one at the end.
    QJsonArray vectors;
    for (const QJsonValue &v : run.value("vectors").toArray()) {
        QJsonObject vector = v.toObject();
        vector.remove("medianDetectMs");
        vector.remove("medianReleaseMs");
        // Each detection is reduced to its symbol. Which digits were seen, and in what order, is
        // still compared; only when they were seen is not.
        QJsonArray symbols;
        for (const QJsonValue &d : vector.value("detections").toArray())
            symbols.append(d.toObject().value("symbol"));
        // Inserting under a key that exists replaces its value, so the list of symbols takes the
        // place of the full detections.
        vector.insert("detections", symbols);
        vectors.append(vector);
    }
    run.insert("vectors", vectors);
    return run;
}

// Cuts out only the timestamp attributes with their leading space. Names, counts and messages
// stay, so the two front ends' files must agree in these to the byte. An unreadable file gives an
// empty array.
QByteArray junitWithoutTimes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).remove(QRegularExpression(QStringLiteral(" timestamp=\"[^\"]*\""))).toUtf8();
}

// The column's texts from top to bottom, with an empty string for a cell never set. The list is as
// long as the table has rows, so comparing it with an expected list checks the number of rows too.
QStringList column(const QTableWidget *table, int col)
{
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return cells;
}

// Every row's cells, and the verdict's reason, for a failure's message.
QString tableText(const QTableWidget *table, int verdictCol)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < table->columnCount(); ++col)
            cells << (table->item(row, col) ? table->item(row, col)->text() : QString());
        // The reason for a verdict is in the tooltip of its cell rather than in its text, so it is
        // added in brackets after the row. A row without a verdict cell gets empty brackets.
        const QTableWidgetItem *verdict = table->item(row, verdictCol);
        rows << cells.join(QStringLiteral(" | ")) + QStringLiteral(" (") + (verdict ? verdict->toolTip() : QString()) + ')';
    }
    return rows.join('\n');
}

// The finding of that id in a run's JSON; empty when there is none.
QJsonObject findingIn(const QJsonObject &run, const QString &id)
{
    // Returns the first finding with that id. Looking up a key in the empty object returned
    // otherwise gives an empty string or 0, so a test of a named verdict still fails when the
    // finding is missing.
    for (const QJsonValue &f : run.value("findings").toArray())
        if (f.toObject().value("id").toString() == id)
            return f.toObject();
    return {};
}

// The class has to match whole, not by its beginning: "vertex" does not count an item of class
// "vertex open". Tests that want the sum of the variants add the counts themselves.
int itemsOfClass(const receiver::chart::Chart &c, const QString &cls)
{
    return int(std::count_if(c.items.cbegin(), c.items.cend(),
                             [&](const receiver::chart::Item &item) { return item.cls == cls; }));
}

// Opens the page the window asks the system to open, as a browser would.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // From here on, each file address this process asks the desktop to open is delivered to the
    // slot named "open", so no browser starts. The handler is one for the whole process, so only
    // one catcher should live at a time.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration holds a pointer to this object. Without removing it, a later request to
    // open a page would be sent to an object that no longer exists.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // The addresses in the order they were asked for. Tests check the size as well as the first
    // entry, so a page opened twice would be noticed.
    QList<QUrl> urls;

public slots:
    // Has to stay a slot with one QUrl argument and this name: the handler is registered by the
    // name as text, so the compiler does not notice when the two part.
    void open(const QUrl &url) { urls.append(url); }
};

// A sweep made by hand, so that the charts can be tested without a board: none of 4 tones seen at
// 10 and 20 ms, 2 of 4 at 30 ms, and 4 of 4 at 40 and 50 ms. One of its points is later found
// again by its tooltip, "10 ms: 0 of 4".
SweepResult durationSweep()
{
    SweepResult sweep;
    sweep.param = SweepParam::Duration;
    sweep.from = 10;
    sweep.to = 50;
    sweep.points = {{10, 4, 0}, {20, 4, 0}, {30, 4, 2}, {40, 4, 4}, {50, 4, 4}};
    // Boundary, limits and verdict are worked out by the engine's own functions rather than
    // written down, so the chart gets a result whose parts agree. The verdict comes last because
    // it needs the other two.
    sweep.boundary = boundaryFromPoints(sweep.points);
    sweep.limits = profileLimits(builtInProfiles().first(), sweep.param);
    sweep.passed = boundaryMeetsLimits(sweep.limits, sweep.boundary);
    return sweep;
}

// Paints a chart into an image of the given size without a window, so colours can be counted and
// looked up at known pixels. The chart is fitted to the whole image; at its own size one chart
// unit is one pixel.
QImage painted(const chart::Chart &c, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Black is not what the chart is expected to have as its background, so a chart that failed to
    // paint one would show at the corner pixel that paintedSweepMatchesTheSvgGeometry looks at.
    image.fill(Qt::black);
    QPainter painter(&image);
    receiver::chart::paintChart(painter, c, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// The first and last column of the image's middle row in this colour.
std::pair<int, int> columnsOf(const QImage &image, const QColor &colour, int row)
{
    // Searches the row the caller names and gives the outermost matching columns, or -1 and -1
    // when the colour is not there. Other colours in between are ignored, so a curve crossing a
    // band does not cut the band short.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, row);
        if (std::abs(c.red() - colour.red()) <= ColourTolerance && std::abs(c.green() - colour.green()) <= ColourTolerance
            && std::abs(c.blue() - colour.blue()) <= ColourTolerance) {
            // The first match is kept once, while the last is overwritten at each match. If
            // columns 10 to 20 match, the result is 10 and 20, both inclusive.
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// A closed-loop test's set-up: the listening board and the window on its port.
struct ClosedLoop {
    // Members are destroyed in reverse order, so the window declared last goes first, while the
    // board it may still be connected to is there. Moving the board below the window would turn
    // that round.
    SimBoard board;
    QString port;
    std::unique_ptr<ReceiverTestWindow> window;
};

// The Sweep tab over the tone's duration.
void chooseDurationSweep(ReceiverTestWindow &window, int fromMs, int toMs, int stepMs, int trials)
{
    // The parameter is picked before its range, so whatever picking it does to the fields, the
    // values given here are the last to be set. From 22 to 46 in steps of 8 this makes four
    // points: 22, 30, 38 and 46.
    window.showRun(testwindow::RunKind::Sweep);
    window.sweepParamCombo->setCurrentIndex(window.sweepParamCombo->findData(QStringLiteral("duration")));
    window.sweepFromSpin->setValue(fromMs);
    window.sweepToSpin->setValue(toMs);
    window.sweepStepSpin->setValue(stepMs);
    window.sweepTrialsSpin->setValue(trials);
}

// "Speech" that holds digits, at 8 kHz as telephone recordings come: each is talk-off (as
// tst_receiverloop's); four symbols or more make the second of sound a recording needs. Empty
// when it could not be written.
QString talkWithDigits(const QTemporaryDir &dir, const QString &symbols)
{
    // Tones of 300 ms with pauses of 400 ms: each symbol takes 0.7 s, so four make the 2.8 s of
    // speech that the talk-off test expects in its verdict. Both lengths are generous, so that the
    // receiver sees each digit.
    tone::Sequence talk = tone::makeSequence(symbols, 300, 400);
    // Set before the sequence is rendered, and passed to the file's writer as well. With different
    // rates in the two places the recording would play at another pitch, and its tones would no
    // longer be digits.
    talk.rate = 8000;
    talk.levelDbfs = -20;
    // The symbols become part of the file name, with # written as H: 7#27 gives talk-7H27.wav. Two
    // recordings in one folder therefore need different symbols, or the second replaces the first.
    const QString path = dir.filePath(QStringLiteral("talk-%1.wav").arg(QString(symbols).replace('#', 'H')));
    QString error;
    return tone::writeWav(path, tone::render(talk), talk.rate, &error) ? path : QString();
}

// Without a highest rate the check box is cleared, and the run is planned as not judged. The spin
// box gets 0.1 in that case only so that it holds a defined value.
void chooseErrors(ReceiverTestWindow &window, int digits, std::optional<double> maxRatePct)
{
    window.showRun(testwindow::RunKind::Errors);
    window.errorsPage->digitsSpin->setValue(digits);
    window.errorsPage->maxRateCheck->setChecked(maxRatePct.has_value());
    window.errorsPage->maxRateSpin->setValue(maxRatePct.value_or(0.1));
}

// Unchecks whatever the page offers by itself first, such as packaged recordings found on this
// machine. Otherwise the number of recordings played would depend on what is installed.
void chooseTalkoff(ReceiverTestWindow &window, const QStringList &recordings)
{
    window.showRun(testwindow::RunKind::Talkoff);
    window.talkoffPage->checkAll(false);
    for (const QString &r : recordings)
        window.talkoffPage->addRecording(r);
}

// Sets the symbols and the rounds, and leaves the tone and pause lengths as the window has them.
// The run has as many tones as symbols times repeats: "15" with 2 repeats is four.
void chooseTiming(ReceiverTestWindow &window, const QString &symbols, int repeats)
{
    window.showRun(testwindow::RunKind::Timing);
    window.timingSymbolsEdit->setText(symbols);
    window.timingRepeatsSpin->setValue(repeats);
}

// Every core kept busy while it lives (and no longer than LoadLimitMs, should a test hang).
class BusyCores
{
public:
    static constexpr int LoadLimitMs = 300000;

    // Starts one spinning thread per core. The threads use members of this object through a
    // captured pointer, so it must stay where it is until the destructor has joined them.
    BusyCores()
    {
        // Copied into each thread, so that they share one end time without sharing an object. It
        // is the way out should the destructor never be reached.
        const QDeadlineTimer limit(LoadLimitMs);
        for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i)
            m_threads.emplace_back([this, limit] {
                // Volatile, so that the compiler has to carry out the additions. An ordinary
                // counter that nobody reads could be removed along with the loop, and the cores
                // would then idle.
                volatile quint64 spins = 0;
                // Relaxed order is enough, because the flag carries no other data and the join in
                // the destructor does the synchronising. The flag and the clock are read once per
                // batch, so nearly all the time goes into spinning.
                while (!m_stop.load(std::memory_order_relaxed) && !limit.hasExpired())
                    for (int j = 0; j < SpinsBetweenChecks; ++j)
                        spins = spins + 1;
            });
    }
    ~BusyCores()
    {
        // The flag has to be raised before the joins, or they would wait for the load limit. Each
        // thread notices it at the end of the batch it is in.
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    // Copying is ruled out, and with it the implicit move. A copied object would leave the threads
    // watching the flag of the first one.
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    // Large enough to make the checks cheap beside the spinning, small enough that a thread ends
    // soon after the flag is raised.
    static constexpr int SpinsBetweenChecks = 100000;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

#ifdef Q_OS_LINUX
// The nice value of this process's thread of that name (Linux: /proc/self/task/*/stat, its 19th
// field); none when no thread has the name.
std::optional<int> threadNice(const QByteArray &name)
{
    // Linux keeps one folder per thread of the process here, named by the thread's number. Nice
    // values belong to threads on Linux, which is why the process's own value would not do.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The thread's name is in comm and its figures in stat. A thread can end between the
        // listing and the opening, in which case the files do not open and the loop goes on to the
        // next.
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        // The kernel ends the name with a line feed, hence the trimming. It also cuts names to 15
        // characters, so a longer one given here would never match; "pin sampler" has 11.
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name stands in brackets in this line and may hold spaces, as "pin sampler" does, so
        // splitting the whole line would shift the fields. Starting two characters after the last
        // bracket makes the third field, the state, number 0.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The first three fields of the line are the thread's number, its name and its state. With
        // the state at index 0, field 19 is at index 16.
        constexpr int NiceAfterName = 19 - 3;
        // Guards the index against a line that could not be read whole. Such a thread is passed
        // over, and the search goes on.
        if (fields.size() > NiceAfterName)
            return fields.at(NiceAfterName).toInt();
    }
    return std::nullopt;
}
#endif

// The monitor's cycle waits PollWaitMs four times (dtmf/pollcycle.cpp): no reading of it comes sooner.
constexpr double MonitorCycleLeastMs = 4 * dtmf::PollWaitMs;
// The calibration tries up to this many tones before the first tone timed.
constexpr int MaxCalibrationTones = 3;

// A plan as the words that make it, so that the two front ends' can be compared.
QString planText(const testwindow::RunPlan &plan)
{
    // Each plan starts with its profile and reference level; port and device are left out. Numbers
    // are written with Qt's six significant digits, so a smaller difference between two plans goes
    // unnoticed. A plan field added later is compared only once it is written here.
    QStringList parts{plan.setup.profile.name, QString::number(plan.setup.referenceDbfs)};
    switch (plan.kind) {
    case testwindow::RunKind::Suite:
        for (const receiver::TestVector &v : plan.vectors)
            parts << v.name;
        break;
    case testwindow::RunKind::Sweep: {
        const testwindow::SweepSettings &s = plan.sweep;
        // A sweep without a step is a bisection, and the word stands in the step's place so that
        // the two kinds cannot give the same text. The third tone's frequency is written for each
        // parameter, even where it has no effect on the sound.
        parts << receiver::sweepParamName(s.param) << QString::number(s.from) << QString::number(s.to)
              << (s.step ? QString::number(*s.step) : QStringLiteral("bisect")) << QString::number(s.resolution)
              << QString::number(s.trials) << QString::number(s.setup.thirdToneHz);
        break;
    }
    case testwindow::RunKind::Timing: {
        const receiver::TimingPlan &t = plan.timing;
        // The profile is written again from the timing plan itself, because that plan carries its
        // own copy beside the set-up's. Where the tone and pause lengths came from is left out:
        // the front ends word it differently, and the test checks it apart.
        parts << t.symbols << QString::number(t.toneMs) << QString::number(t.pauseMs) << QString::number(t.repeat)
              << QString::number(t.levelDbm0) << t.profile;
        break;
    }
    case testwindow::RunKind::Map: {
        const receiver::MapPlan &m = plan.map;
        // The rays are written both as the number asked for and as the number of directions worked
        // out from it, so a front end that sets one and forgets the other is caught.
        parts << receiver::mapKindName(m.kind) << m.symbols << QString::number(m.rays) << QString::number(m.reach)
              << QString::number(m.resolution) << QString::number(m.trials) << QString::number(plan.rays.size());
        for (const double level : m.levelsDbm0)
            parts << QString::number(level);
        break;
    }
    case testwindow::RunKind::Datasheet:
        parts << (plan.datasheet.quick ? QStringLiteral("quick") : QStringLiteral("full")) << plan.datasheet.only
              << QString::number(plan.datasheet.speech.size());
        break;
    case testwindow::RunKind::Errors: {
        const receiver::ErrorsPlan &e = plan.errors;
        // Each digit follows as symbol:tone:pause, for example 5:50:50, so two plans are equal
        // only when they play the same digits in the same order.
        parts << QString::number(e.digits.steps.size()) << QString::number(e.digits.levelDbm0)
              << (e.maxRatePct ? QString::number(*e.maxRatePct) : QStringLiteral("not judged"));
        for (const receiver::ToneStep &step : e.digits.steps)
            parts << QStringLiteral("%1:%2:%3").arg(step.symbol).arg(step.toneMs).arg(step.pauseMs);
        break;
    }
    case testwindow::RunKind::Talkoff:
        // For talk-off the recordings are compared by name and file, then the lengths in
        // milliseconds, which have to agree between the front ends too.
        for (const receiver::TestVector &v : plan.talkoff.speech)
            parts << v.name << v.recording;
        for (const double ms : plan.talkoff.lengthsMs)
            parts << QString::number(ms);
        break;
    }
    return parts.join(QLatin1Char(' '));
}

// dtmf-rig's plan for the same run, by its own option parsing.
std::optional<testwindow::RunPlan> cliPlan(const QString &command, const QStringList &arguments, QString *error)
{
    // The parsers expect a command line that begins with the program's name. The port "p" is never
    // opened: making a plan needs only some port to be named.
    const QStringList line = QStringList{"dtmf-rig", "--port", "p"} + arguments;
    // Turns the session's options into the window's set-up. The list's value() gives an empty
    // serial for a port that has none, where at() would stop the program.
    const auto setup = [](const rig::SessionOptions &o) {
        QVector<receiver::BoardSpec> boards;
        for (int i = 0; i < o.ports.size(); ++i)
            boards.append({o.ports.at(i), o.serials.value(i)});
        return testwindow::Setup{o.port, o.device, o.referenceDbfs, o.profile, boards, o.skipMissing};
    };
    // Each branch below has the same shape: parse with the command's own parser, give up with the
    // parser's message in error, or copy the options into the plan. The kind is set in each,
    // because the comparison starts with it.
    testwindow::RunPlan plan;
    // The command decides the parser. A word none of the comparisons matches falls through to the
    // map's parser, so a new command needs a branch of its own before that.
    if (command == QLatin1String("test")) {
        const auto options = rig::parseReceiverTestOptions(line, error);
        if (!options)
            return std::nullopt;
        plan.kind = testwindow::RunKind::Suite;
        plan.setup = setup(*options);
        plan.vectors = options->vectors;
    } else if (command == QLatin1String("sweep")) {
        const auto options = rig::parseSweepOptions(line, error);
        if (!options)
            return std::nullopt;
        plan.kind = testwindow::RunKind::Sweep;
        plan.setup = setup(*options);
        plan.sweep = *options;
    } else if (command == QLatin1String("timing")) {
        const auto options = rig::parseTimingOptions(line, error);
        if (!options)
            return std::nullopt;
        plan.kind = testwindow::RunKind::Timing;
        plan.setup = setup(*options);
        plan.timing = options->plan;
    } else if (command == QLatin1String("errors")) {
        const auto options = rig::parseErrorsOptions(line, error);
        if (!options)
            return std::nullopt;
        plan.kind = testwindow::RunKind::Errors;
        plan.setup = setup(*options);
        plan.errors = *options;
    } else if (command == QLatin1String("talkoff")) {
        const auto options = rig::parseTalkoffOptions(line, error);
        if (!options)
            return std::nullopt;
        plan.kind = testwindow::RunKind::Talkoff;
        plan.setup = setup(*options);
        plan.talkoff = *options;
    } else {
        // Reached for "map". The map is the one kind whose directions are kept beside the plan
        // itself, hence the extra assignment of the rays.
        const auto options = rig::parseMapOptions(line, error);
        if (!options)
            return std::nullopt;
        plan.kind = testwindow::RunKind::Map;
        plan.setup = setup(*options);
        plan.map = *options;
        plan.rays = options->directions;
    }
    return plan;
}

// The Windows build plays speech only at its own rate: a plan of 8 kHz recordings is refused there.
bool speechUnplayableHere(const QString &why)
{
#ifdef Q_OS_WIN
    // Decided by the wording of the refusal, so that only this limit makes a test skip itself. Any
    // other reason for a missing plan still fails the test.
    return why.contains(QLatin1String("cannot resample"));
#else
    Q_UNUSED(why);
    return false;
#endif
}

// Browse… for a profile file, by its button or by the Open key, its dialog answered with path.
enum class Browse { Button, Key };
void browseProfile(ReceiverTestWindow &window, const QString &path, Browse how = Browse::Button)
{
    // Proves that the dialog was there at all. The click below does not return until the dialog
    // has closed, so by the last check either the answer was given or no dialog opened.
    bool answered = false;
    // Armed before the button is pressed, because the dialog runs its own event loop inside the
    // click; a line after the click would be reached only when the dialog is gone.
    when(&window, [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QCOMPARE(dialog->objectName(), QStringLiteral("profileFileDialog"));
        dialog->selectFile(path);
        answered = true;
        // QFileDialog makes accept protected, while QDialog's is public. The cast gets round the
        // access, and as the function is virtual the file dialog's own checks still run.
        static_cast<QDialog *>(dialog)->accept();
    });
    // Both ways have to lead to the same dialog, which the button and the key are each pressed to
    // show. The checks in this helper return from the helper alone, not from the test that called
    // it.
    if (how == Browse::Key) {
        // The box before may have left no window active.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, QKeySequence::Open);
    } else {
        QTest::mouseClick(window.profileChooser->browseButton, Qt::LeftButton);
    }
    QVERIFY(answered);
}

// The decimals a number of the text shows, the most of all of them.
int mostDecimals(const QString &text)
{
    // The text "12.5 / 3.25" gives 2. A whole number has an empty group after the point and counts
    // as 0, as does a text without numbers.
    int most = 0;
    QRegularExpressionMatchIterator numbers = QRegularExpression(QStringLiteral("\\d+(?:\\.(\\d+))?")).globalMatch(text);
    while (numbers.hasNext())
        most = std::max(most, int(numbers.next().captured(1).size()));
    return most;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs each test with the slot
// of the same name ending in _data, which supplies its rows. The tests share one sound server and
// one settings folder. The helpers at the end skip or fail the running test themselves and return
// something empty, so each caller has to check and return.
class TestTestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // The charts alone.
    void paintedSweepMatchesTheSvgGeometry();
    void paintedTimingShowsBothLanes();
    void paintedMapFillsItsRegion();
    void errorRateDrawsNoErrorsAsZero();
    void errorRunChartDrawsNoErrorsAsZero();

    // The window without a run.
    void everyControlIsNamed();
    void fitsALaptopScreen();
    void everyActionHasAKey();
    void setupIsRememberedAndPresetsWin();
    void settingsByPositionAreReadOnce();
    void plansFromTheTabs_data();
    void plansFromTheTabs();
    void bothFrontEndsMakeTheSamePlan_data();
    void bothFrontEndsMakeTheSamePlan();
    void windowRangesAreTheEngines_data();
    void windowRangesAreTheEngines();
    void timingTimeLeftCountsEachPlayOnce();
    void refusalFocusesItsField();
    void profileFileIsCheckedWhenBrowsed();
    void timingVerdictCountsGlitches_data();
    void timingVerdictCountsGlitches();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();

    // Closed loop: the audio server, the listening board, the window's run.
    void quickSuiteFillsInAndSavesTheRigsReport();
    void stopKeepsTheRowsDone();
    void unplugMidRunKeepsTheRowsDone_data();
    void unplugMidRunKeepsTheRowsDone();
    void missingPortGivesItsBox();
    void missingAudioOutputIsRefusedAtStart();
    void unsavedResultsAskBeforeTheyGo();
    void failedConnectKeepsTheResults_data();
    void failedConnectKeepsTheResults();
    void saveNeverReplacesWithoutAsking();
    void verdictIsInTheAccessibilityTree();
    void tableIsAsRichAsThePageAndExports();
    void selectedRowShowsItsDiagram();
    void chartZoomsAndSaves();
    void seenSymbolsMarkTheMissedAndWrong_data();
    void seenSymbolsMarkTheMissedAndWrong();
    void calibrationFailureNamesTheWindowsFields();
    void sweepDrawsItsPoints();
    void timingDrawsTheDiagram();
    void stoppedTimingKeepsItsTones();
    void timingUnderLoadKeepsTheSound();
    void samplerReadsOnItsOwnThreadBelowTheCaller();
    void mapDrawsTheRegion();
    void errorsRunFromTheWindow_data();
    void errorsRunFromTheWindow();
    void talkoffRunFromTheWindow();
    void stoppedTalkoffKeepsItsCause();
    void impairmentSweepRunsShort_data();
    void impairmentSweepRunsShort();
    void newPagesAreRememberedByName();
    void calibrationTonePlaysTheReferenceLevel();
    void missingAudioServerGivesItsBox();
    void screenshotUnderXvfb();

    // Several boards hearing one play.
    void boardsTheRunRefuses_data();
    void boardsTheRunRefuses();
    void boardsAreRememberedByName();
    void eachBoardIsJudgedOnItsOwn();
    void timingOfEachBoardIsItsOwn();
    void sweepOfEachBoardIsItsOwn();
    void stopKeepsEachBoardsRows();
    void droppedBoardKeepsWhatItMeasured_data();
    void droppedBoardKeepsWhatItMeasured();
    void missingBoardIsNamed_data();
    void missingBoardIsNamed();

private:
    // Asked in many tests before anything is started. It decides between two complete ways of
    // running this program, with a sound server and deliberately without one.
    bool noAudioServer() const { return qEnvironmentVariableIsSet(qPrintable(NoAudioVariable)); }
    // Empty when the variable is unset or empty. A port given here is a board this program did not
    // start, so tests that need to unplug it, read its log or choose its receiver skip themselves.
    static QString loopPort() { return qEnvironmentVariable(qPrintable(LoopPortVariable)); }
    // The listening board's port: the one given, or a board started here; empty (the test
    // skipped or failed) when there is none.
    QString listeningBoard(SimBoard &board);
    // The window belongs to the caller and goes away at the end of the test, before cleanup looks
    // for windows left open.
    std::unique_ptr<ReceiverTestWindow> openWindow(const QString &port);
    // Null when the test was skipped or failed: the caller returns.
    std::unique_ptr<ClosedLoop> closedLoop();
    // Listening boards of the test's own, one per receiver's arguments; empty (the test
    // skipped or failed) when there can be none.
    std::vector<std::unique_ptr<SimBoard>> ownBoards(const QList<QStringList> &receivers);
    // One timed tone, for a test that needs a run's results; false when it did not end.
    static bool finishShortRun(ReceiverTestWindow &window);

    // Started once for the whole program and only when it is needed; starting a server for each
    // test would add its start-up time to each of them.
    AudioServer m_audio;
    // Holds the settings of this run, and the path of a socket that is never created, for the run
    // without a sound server. Removed with its contents when the test object goes.
    QTemporaryDir m_home;
};

// Sets the surroundings before any window exists: where settings are kept, and which sound server
// the player will find. A failed check here stops the program's tests from running, as none of the
// closed loops could work.
void TestTestWindow::initTestCase()
{
    // Comes before the first use of settings, so that nothing is read from or written to the
    // user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // Test mode puts every run's settings in one file under HOME, whatever XDG_CONFIG_HOME says:
    // a folder of each run's own lets the variants and other checkouts run side by side.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    // Starts from empty settings whatever an earlier run left. The window remembers its last
    // set-up, and the first test would otherwise inherit it.
    QSettings().clear();
    if (noAudioServer()) {
        // Nobody listens there: what a machine without a running sound server gives.
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + m_home.filePath("no-server")));
        // Nothing is started in this mode: the player has just been pointed at a socket that does
        // not exist, and the tests that need sound see the variable and skip themselves.
        return;
    }
    // A port given from outside comes with a sound server that is already running, so starting
    // another one here would send the tones where that board does not listen.
    if (!loopPort().isEmpty())
        return;
#ifdef Q_OS_WIN
    return;  // no sound server of our own: the closed loop needs DTMF_LOOP_PORT
#endif
    // Checked apart from starting the server, so that a machine without the programs gets a
    // message about what to install and not a failed start.
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
}

// Qt Test calls this after each test and each row, failed ones included. Clearing the settings
// keeps a remembered tab, port or profile from changing the next test's result.
void TestTestWindow::cleanup()
{
    QSettings().clear();
    // A window or box left open would take the focus and the keys of the next test. Failing here
    // puts the blame on the test that left it.
    QVERIFY(noWindowsLeft());
}

// Leaves the board object unstarted when a port was given from outside, so callers must use the
// returned port and not ask the board for its own.
QString TestTestWindow::listeningBoard(SimBoard &board)
{
    if (!loopPort().isEmpty())
        return loopPort();
#ifdef Q_OS_WIN
    // The functions behind QSKIP and QFAIL are called directly here, because the macros end in a
    // plain return, which a function with a result cannot have. The test is marked, and the empty
    // port tells the caller to stop.
    Q_UNUSED(board)
    QTest::qSkip("the closed loop under wine is the Windows leg's, with DTMF_LOOP_PORT", __FILE__, __LINE__);
    return {};
#else
    QString error;
    // Starts a receiver that keeps the standard with some room, so a failed verdict in a
    // closed-loop test points at the program rather than at the simulated chip.
    if (!board.start(InsideStandard, &error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return {};
    }
    return board.port();
#endif
}

// The port is set before the window is shown, and the window is activated because several tests
// send it keys, which go to the active window.
std::unique_ptr<ReceiverTestWindow> TestTestWindow::openWindow(const QString &port)
{
    auto window = std::make_unique<ReceiverTestWindow>();
    window->presetPort(port);
    window->show();
    window->activateWindow();
    return window;
}

// Builds the pieces in the order they depend on each other: sound server, board, window. A null
// result means that the test has been marked as skipped or failed already, so the caller has only
// to return.
std::unique_ptr<ClosedLoop> TestTestWindow::closedLoop()
{
    if (noAudioServer()) {
        QTest::qSkip("needs the audio server", __FILE__, __LINE__);
        return nullptr;
    }
    // Created on the heap first and the board started inside it, so the running board is never
    // moved or copied when the set-up is handed to the caller.
    auto loop = std::make_unique<ClosedLoop>();
    loop->port = listeningBoard(loop->board);
    // The reason was reported where the port was asked for; reporting it again here would put two
    // causes in the log.
    if (loop->port.isEmpty())
        return nullptr;
    loop->window = openWindow(loop->port);
    return loop;
}

// Runs a single tone and waits for a report that is new. It returns false on a timeout and leaves
// it to the caller to fail, as the boxes a start may raise are the caller's to answer.
bool TestTestWindow::finishShortRun(ReceiverTestWindow &window)
{
    chooseTiming(window, QStringLiteral("5"), 1);
    // The window may still hold the report of an earlier run, so having a report proves nothing.
    // The start time of the old one is kept, and only a report with another start time counts as
    // this run's.
    const QString before = window.lastReport() ? window.lastReport()->started : QString();
    window.startButton->click();
    // Waits for the run to be over as well as for its report, so that the next step finds the
    // Start button usable again.
    return QTest::qWaitFor([&] { return !window.isRunning() && window.lastReport() && window.lastReport()->started != before; },
                           SweepTimeoutMs);
}

// Under Xvfb with TESTWINDOW_SHOTS set, the window over the whole laptop screen, as a person there has it.
static void fillScreenForShots(QWidget &window)
{
    // Other platforms, such as offscreen, have no screen whose picture would be worth keeping, so
    // the window keeps its own size there.
    if (!qEnvironmentVariableIsEmpty("TESTWINDOW_SHOTS") && QGuiApplication::platformName() == QLatin1String("xcb"))
        window.setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
}

// Under Xvfb with TESTWINDOW_SHOTS set, the screen as it is now, into that folder: for a person to look at.
static void keepShot(const QString &name)
{
    // Without the folder, or on another platform, this does nothing at all, so the calls can stay
    // in the tests at no cost.
    const QString folder = qEnvironmentVariable("TESTWINDOW_SHOTS");
    if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Lets paints that are still waiting happen first, so the picture shows the state the test has
    // just reached.
    QCoreApplication::processEvents();
    // The result is ignored on purpose: the pictures are for looking at, and a missing one is no
    // reason to fail a test.
    grabScreen(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Paints a known sweep and checks the pixels against the chart's own description: the colours are
// there, the bands' edges lie where the description puts them, and both hold after scaling. The
// same description feeds the SVG, so the two pictures agree through it.
void TestTestWindow::paintedSweepMatchesTheSvgGeometry()
{
    const chart::Chart c = sweepChart(durationSweep());
    // At the chart's own size a position in the description is a pixel position, which the
    // comparison of the edges below relies on.
    const QImage image = painted(c, c.size.toSize());
    QCOMPARE(image.pixelColor(1, 1), QColor(chart::colours::Background));
    // The bands are translucent, so their plain colour is not found in the image. What shows is
    // the blend over the white background, and that is what the pixels are compared with.
    const QColor operate = overWhite(QColor(OperateColour), BandOpacity);
    const QColor nonOperate = overWhite(QColor(NonOperateColour), BandOpacity);
    QVERIFY(countPixels(image, operate, ColourTolerance) > 5000);
    QVERIFY(countPixels(image, nonOperate, ColourTolerance) > 5000);
    QVERIFY(countPixels(image, QColor(CurveColour), ColourTolerance) > 300);
    QVERIFY(countPixels(image, QColor(BoundaryColour), ColourTolerance) > 200);

    // The bands' edges where the description puts them, on a row clear of the curve and labels.
    QVector<QRectF> bands;
    // Collects the band rectangles by the beginning of their class, in the order the description
    // lists them. The checks further down rely on that order being from left to right.
    for (const chart::Item &item : c.items)
        if (item.cls.startsWith(QLatin1String("band")))
            bands.append(std::get<chart::Rect>(item.shape).rect);
    // Non-operate, between and operate.
    QCOMPARE(bands.size(), 3);
    const QColor between = overWhite(QColor(BetweenColour), BandOpacity);
    // Twenty pixels below the top of the bands.
    const int row = int(bands.first().top()) + 20;
    const auto [nonFirst, nonLast] = columnsOf(image, nonOperate, row);
    const auto [betweenFirst, betweenLast] = columnsOf(image, between, row);
    const auto [opFirst, opLast] = columnsOf(image, operate, row);
    // Allows one and a half pixels, because an edge between two pixels is painted as a mixture
    // that neither band's colour matches. The last column gets one added, as it is inclusive while
    // a rectangle's right edge lies just past its last pixel.
    QVERIFY(std::abs(nonFirst - bands.at(0).left()) <= 1.5);
    QVERIFY(std::abs(nonLast + 1 - bands.at(0).right()) <= 1.5);
    QVERIFY(std::abs(betweenFirst - bands.at(1).left()) <= 1.5);
    QVERIFY(std::abs(betweenLast + 1 - bands.at(1).right()) <= 1.5);
    QVERIFY(std::abs(opFirst - bands.at(2).left()) <= 1.5);
    QVERIFY(std::abs(opLast + 1 - bands.at(2).right()) <= 1.5);

    // Scaled to a smaller widget the chart keeps its aspect and shows the same colours.
    const QImage half = painted(c, c.size.toSize() / 2);
    // Half the width and half the height leave a quarter of the area, so a quarter of the 5000
    // pixels is asked for, with a fifth taken off for edges: 5000 / 4 * 0.8 is 1000.
    QVERIFY(countPixels(half, operate, ColourTolerance) > 5000 / 4 * 0.8);
    // The first point's tooltip where it is painted.
    const auto point = std::find_if(c.items.cbegin(), c.items.cend(),
                                    [](const chart::Item &item) { return item.cls == QLatin1String("point"); });
    QVERIFY(point != c.items.cend());
    // The point's centre is taken from the description and halved, as the chart is drawn into a
    // rectangle of half its size. Thirty pixels below that place lies no item with a tooltip, and
    // the text must be empty there.
    const QPointF centre = std::get<chart::Circle>(point->shape).centre;
    const QRectF halfRect(QPointF(0, 0), c.size / 2);
    QCOMPARE(receiver::chart::chartTooltipAt(c, halfRect, centre / 2), QStringLiteral("10 ms: 0 of 4"));
    QCOMPARE(receiver::chart::chartTooltipAt(c, halfRect, centre / 2 + QPointF(0, 30)), QString());
}

// Only the colours of the two lanes are counted. Where things lie in this chart is not checked, so
// a change of its layout leaves this test passing.
void TestTestWindow::paintedTimingShowsBothLanes()
{
    // Two spans of 50 ms, and two that begin 30 and 31 ms after those and end 15 and 20 ms after
    // them. The offset makes the lanes differ, so neither can stand in for the other.
    const TimingTrace trace{QStringLiteral("nominal"), {{1000, 1050}, {1100, 1150}}, {{1030, 1065}, {1131, 1170}}};
    const chart::Chart c = timingChart(trace);
    const QImage image = painted(c, c.size.toSize());
    QVERIFY(countPixels(image, QColor(CurveColour), ColourTolerance) > 500);
    QVERIFY(countPixels(image, QColor(PinColour), ColourTolerance) > 500);
}

void TestTestWindow::paintedMapFillsItsRegion()
{
    // A square region of ±2 % over q24-na's zones: the region's fill over the between ring shows.
    FrequencyMap map;
    map.symbol = QLatin1Char('5');
    // Goes round the four corners from 45 degrees in steps of 90: (2, 2), (-2, 2), (-2, -2) and
    // (2, -2). Each lies 2 times the root of 2, about 2.83, from the centre, so angle, radius and
    // coordinates describe the same corner.
    for (int k = 0; k < 4; ++k) {
        MapVertex v;
        v.angleDeg = 45 + 90 * k;
        v.radius = 2 * std::sqrt(2.0);
        v.x = k == 0 || k == 3 ? 2 : -2;
        v.y = k < 2 ? 2 : -2;
        map.vertices.append(v);
    }
    QString error;
    // Taken without a check: the default profile is built in, and without it few of these tests
    // could run at all.
    const Profile na = *findProfile(QLatin1String(DefaultProfileName), &error);
    const chart::Chart c = frequencyMapChart(map, na, 5);
    const QImage image = painted(c, c.size.toSize());
    // Turns a deviation in percent into the colour of the pixel there. With a plot 340 wide
    // starting at 60 and a scale from -5.5 to 5.5, the point (0, 0) falls in column 230. The
    // margins repeat the chart's own layout and must change with it.
    const auto at = [&](double x, double y) {
        // The plot's own scale: the chart keeps its size here.
        const QRectF area(60, 34, 420 - 80, 420 - 82);
        // The axis reaches a tenth beyond the reach of 5, so that marks at the very edge are not
        // cut off.
        const double extent = 5 * 1.1;
        return image.pixelColor(int(area.left() + (x + extent) / (2 * extent) * area.width()),
                                int(area.bottom() - (y + extent) / (2 * extent) * area.height()));
    };
    const QColor between = overWhite(QColor(BetweenColour), BandOpacity);
    // Not "near": windows.h defines that name away.
    const auto alike = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= ColourTolerance && std::abs(a.green() - b.green()) <= ColourTolerance
               && std::abs(a.blue() - b.blue()) <= ColourTolerance;
    };
    QVERIFY(alike(at(3, 0), between));   // outside the region, inside the non-operate square
    QVERIFY(!alike(at(1.8, 0), between));  // inside the region: its fill over the ring
    QVERIFY(alike(at(4.5, 4.5), overWhite(QColor(NonOperateColour), BandOpacity)));
}

// A point without errors is drawn at 0, on a row of its own below the log scale's floor, with its
// interval's upper bound; a point with errors keeps its place on the scale.
// The grid gives a rate chart's scale: each label's y is the nearest grid line above it.
QMap<QString, double> rateGrid(const chart::Chart &c)
{
    // Gathers the heights of the horizontal lines without a class, which are the grid. Lines that
    // mean something, such as a limit or an interval, carry a class and would give false positions
    // for the labels.
    QVector<double> lines;
    for (const chart::Item &item : c.items)
        if (const auto *line = std::get_if<chart::Line>(&item.shape); line && item.cls.isEmpty() && line->from.y() == line->to.y())
            lines << line->from.y();
    // The result goes from label to height, for example from "1 %" to its line. Other texts of the
    // chart land in the map too, which does no harm as the tests ask only for the labels they
    // know.
    QMap<QString, double> gridY;
    for (const chart::Item &item : c.items)
        if (const auto *text = std::get_if<chart::Text>(&item.shape)) {
            // Heights grow downwards, so the nearest line above a label is the one with the
            // largest height not beyond the label's own. A label with no line above it keeps -1.
            double above = -1;
            for (const double y : lines)
                if (y <= text->at.y())
                    above = std::max(above, y);
            gridY.insert(text->text, above);
        }
    return gridY;
}

// The scale is logarithmic and has no place for a rate of zero, so the test derives the scale from
// the drawn grid and then checks where the two points and their intervals lie on it.
void TestTestWindow::errorRateDrawsNoErrorsAsZero()
{
    SweepResult sweep;
    sweep.param = SweepParam::Snr;
    sweep.from = 0;
    sweep.to = 20;
    // 1 error in 1000, right on the floor's decade; none in 1000.
    sweep.points = {{0, 1000, 999, 1, 0, 0}, {20, 1000, 1000, 0, 0, 0}};
    const chart::Chart c = errorRateChart(sweep);
    const QMap<QString, double> gridY = rateGrid(c);
    QVERIFY(gridY.contains("0.1 %") && gridY.contains("1 %") && gridY.contains("0 %"));
    // The distance of one power of ten, from the grid lines of 0.1 % and 1 %. It is positive,
    // because the smaller rate is drawn lower and heights grow downwards.
    const double decadePx = gridY.value("0.1 %") - gridY.value("1 %");
    // The logarithm of 0.001 is -3, so a rate of 0.1 % falls on its own grid line, and 1 %, with
    // -2, one decade above it. Other rates fall in between in proportion.
    const auto yOfRate = [&](double rate) { return gridY.value("0.1 %") - decadePx * (std::log10(rate) + 3); };
    QVector<QPointF> points;
    QStringList classes;
    QVector<std::pair<double, double>> bars;
    // Points and intervals are gathered in the order the chart lists them, so index 0 is the point
    // with one error and index 1 the one without.
    for (const chart::Item &item : c.items) {
        if (item.cls.startsWith(QLatin1String("rate-point"))) {
            points << std::get<chart::Circle>(item.shape).centre;
            classes << item.cls;
        }
        if (item.cls == QLatin1String("interval")) {
            const auto &line = std::get<chart::Line>(item.shape);
            bars << std::pair{line.from.y(), line.to.y()};
        }
    }
    QCOMPARE(points.size(), 2);
    QCOMPARE(bars.size(), 2);
    QVERIFY(std::abs(points.at(0).y() - yOfRate(1e-3)) < 0.5);
    QCOMPARE(classes.at(1), QStringLiteral("rate-point zero"));
    QVERIFY2(std::abs(points.at(1).y() - gridY.value("0 %")) < 0.5, qPrintable(QString::number(points.at(1).y())));
    // The row of zeros has to be told apart from the lowest rate on the scale, so at least a tenth
    // of a decade is asked for between them.
    QVERIFY(points.at(1).y() > yOfRate(1e-3) + decadePx / 10);
    // Its bar runs from 0 up to the upper bound, where the description puts that rate.
    const RateInterval none = wilsonInterval(0, 1000);
    // The interval of a point without errors begins at the point itself. Its upper end is about
    // 0.38 % for none in 1000, which is a little over half a decade above the line of 0.1 %.
    QVERIFY(std::abs(bars.at(1).first - points.at(1).y()) < 0.01);
    QVERIFY2(std::abs(bars.at(1).second - yOfRate(none.high)) < 0.5,
             qPrintable(QStringLiteral("%1 against %2").arg(bars.at(1).second).arg(yOfRate(none.high))));
    // Saved directly from the painted image, so it needs no screen and works on any platform when
    // the folder is given.
    if (const QString folder = qEnvironmentVariable("TESTWINDOW_SHOTS"); !folder.isEmpty())
        painted(c, c.size.toSize()).save(QDir(folder).filePath(QStringLiteral("error-rate.png")));
    // No curve joins a measured rate to the row of zeros.
    for (const chart::Item &item : c.items)
        if (item.cls == QLatin1String("error-rate"))
            for (const QPointF &p : std::get<chart::Polyline>(item.shape).points)
                QVERIFY(p.y() < gridY.value("0 %") - decadePx / 10);
}

// An error-rate run after each play: none in its first 1000 digits, then 1 in 2000, under a 0.1 % limit.
void TestTestWindow::errorRunChartDrawsNoErrorsAsZero()
{
    // The parts are separate plays, and the chart adds them up: 0 of 1000 after the first, 1 of
    // 2000 after the second. The total has to agree with the parts, as both are written by hand
    // here.
    ErrorRun run;
    run.parts = {{1000, 0, 0, 0}, {1000, 1, 0, 0}};
    run.errors = {2000, 1, 0, 0};
    run.maxRatePct = 0.1;
    const chart::Chart c = errorRunChart(run);
    const QMap<QString, double> gridY = rateGrid(c);
    // The axis reaches down to the second point's interval.
    QVERIFY2(gridY.contains("0.001 %") && gridY.contains("0.1 %") && gridY.contains("0 %"),
             qPrintable(QStringList(gridY.keys()).join(", ")));
    // Measured between 0.01 % and 0.1 % in this chart, whose axis reaches further down than the
    // sweep's: the interval of 1 error in 2000 starts near 0.009 %, below the line of 0.01 %, so
    // the axis needs one more decade.
    const double decadePx = gridY.value("0.01 %") - gridY.value("0.1 %");
    const auto yOfRate = [&](double rate) { return gridY.value("0.1 %") - decadePx * (std::log10(rate) + 3); };
    QVector<QPointF> points;
    QStringList classes;
    QVector<std::pair<double, double>> bars;
    double limitY = -1;
    // One pass collects points, intervals and the limit's height. The limit starts at -1, which no
    // drawn line would match, so a chart without it fails at the end.
    for (const chart::Item &item : c.items) {
        if (item.cls.startsWith(QLatin1String("rate-point"))) {
            points << std::get<chart::Circle>(item.shape).centre;
            classes << item.cls;
        }
        if (item.cls == QLatin1String("interval"))
            bars << std::pair{std::get<chart::Line>(item.shape).from.y(), std::get<chart::Line>(item.shape).to.y()};
        if (item.cls == QLatin1String("limit"))
            limitY = std::get<chart::Line>(item.shape).from.y();
        // No curve joins a measured rate to the row of zeros.
        if (item.cls == QLatin1String("error-rate"))
            for (const QPointF &p : std::get<chart::Polyline>(item.shape).points)
                QVERIFY(p.y() < gridY.value("0 %") - decadePx / 10);
    }
    // The first play has no error and must be marked as zero. The second must be an ordinary point
    // although its own interval reaches far down.
    QCOMPARE(classes, (QStringList{"rate-point zero", "rate-point"}));
    QVERIFY2(std::abs(points.at(0).y() - gridY.value("0 %")) < 0.5, qPrintable(QString::number(points.at(0).y())));
    QVERIFY(std::abs(bars.at(0).first - points.at(0).y()) < 0.01);
    QVERIFY(std::abs(bars.at(0).second - yOfRate(wilsonInterval(0, 1000).high)) < 0.5);
    // 1 in 2000 is 0.05 %, whose logarithm is about -3.3, so the point lies three tenths of a
    // decade below the line of 0.1 %. The limit of 0.1 % lies on that line itself.
    QVERIFY(std::abs(points.at(1).y() - yOfRate(1.0 / 2000)) < 0.5);
    QVERIFY(points.at(1).x() > points.at(0).x());
    QVERIFY(std::abs(limitY - yOfRate(1e-3)) < 0.5);
}

// The window shrinks to a laptop's screen, and its table names the suite's columns before any run.
void TestTestWindow::fitsALaptopScreen()
{
    ReceiverTestWindow window;
    // Asked before the window is shown. A window cannot be made smaller than this by its layout,
    // so a control added with a wide text shows here before anyone finds the window cut off.
    const QSize least = window.minimumSizeHint();
    QVERIFY2(least.width() <= LaptopWidthPx && least.height() <= LaptopHeightPx,
             qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    QStringList columns;
    for (int c = 0; c < window.resultTable->columnCount(); ++c) {
        const QTableWidgetItem *header = window.resultTable->horizontalHeaderItem(c);
        columns << (header ? header->text() : QString());
    }
    // The settings are empty, so the window opens on the suite. The headings have to be there
    // before a run to tell the user what the table will hold.
    QCOMPARE(columns, (QStringList{"vector", "played", "expected", "seen", "verdict", "detect ms", "release ms", "missed",
                                   "wrong", "extra", "error rate (95 % Wilson)"}));

    // On the laptop's screen: the table's rows and each run kind's chart at once.
    window.resize(LaptopWidthPx, LaptopHeightPx);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // For each kind of run, the page that comes to the front among the charts and the chart inside
    // it. They differ where a page holds more than one chart, as the timing page does.
    const struct
    {
        testwindow::RunKind kind;
        QWidget *pane;
        testwindow::ChartView *chart;
    } kinds[] = {{testwindow::RunKind::Sweep, window.sweepChartView, window.sweepChartView},
                 {testwindow::RunKind::Timing, window.timingTab, window.timingChartView},
                 {testwindow::RunKind::Map, window.mapChartView, window.mapChartView},
                 {testwindow::RunKind::Errors, window.errorRateChartView, window.errorRateChartView},
                 {testwindow::RunKind::Talkoff, window.timingTab, window.timingChartView},
                 {testwindow::RunKind::Suite, window.timingTab, window.timingChartView}};
    auto *splitter = window.findChild<QSplitter *>(QStringLiteral("resultSplitter"));
    QVERIFY(splitter);
    for (const auto &k : kinds) {
        // Choosing a kind of run brings its charts to the front without a run. The size is then
        // waited for, because the layout is worked out when events are handled and not within the
        // call.
        window.showRun(k.kind);
        QCOMPARE(window.chartTabs->currentWidget(), k.pane);
        QTRY_VERIFY2(atLeast(shownSize(*k.chart), LeastChartSize), qPrintable(sizeText(shownSize(*k.chart))));
        QVERIFY2(rowsThatFit(*window.resultTable) >= LeastVisibleRows,
                 qPrintable(QString::number(rowsThatFit(*window.resultTable))));
    }
    // The charts grow with the window.
    const QSize before = window.timingChartView->size();
    // Grows the window by 400 and 300 pixels. Both dimensions of the chart must follow, which
    // fails if the added space goes only to the table.
    window.resize(LaptopWidthPx + 400, LaptopHeightPx + 300);
    QTRY_VERIFY2(window.timingChartView->width() > before.width() && window.timingChartView->height() > before.height(),
                 qPrintable(sizeText(before) + QStringLiteral(" to ") + sizeText(window.timingChartView->size())
                            + QStringLiteral(" in ") + sizeText(window.size())));
    // The handle dragged to the window's foot: the chart keeps its least size.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    // The foot of the window in the handle's own coordinates, since the mouse events below are
    // delivered to the handle and have to carry positions relative to it.
    const QPoint foot = handle->mapFromGlobal(window.mapToGlobal(QPoint(0, window.height())));
    QMouseEvent press(QEvent::MouseButtonPress, grip, handle->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent drag(QEvent::MouseMove, QPoint(grip.x(), foot.y()), handle->mapToGlobal(QPoint(grip.x(), foot.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(grip.x(), foot.y()),
                        handle->mapToGlobal(QPoint(grip.x(), foot.y())), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Sent straight to the handle in the order of a real drag. Without the press first, the handle
    // would not treat the movement as a drag.
    QApplication::sendEvent(handle, &press);
    QApplication::sendEvent(handle, &drag);
    QApplication::sendEvent(handle, &release);
    // Proves that the drag had an effect: the upper pane has to be more than 344 pixels high
    // afterwards. Without this the check of the chart's least size could pass simply because
    // nothing moved.
    QVERIFY2(splitter->sizes().first() > LaptopHeightPx / 2, "the drag moved nothing");
    QTRY_VERIFY2(atLeast(shownSize(*window.timingChartView), LeastChartSize),
                 qPrintable(sizeText(shownSize(*window.timingChartView))));
    // Dragging back the other way is not needed for the table: its rows must still fit with the
    // chart at its smallest.
    QVERIFY(rowsThatFit(*window.resultTable) >= LeastVisibleRows);
}

// Checks each control that a person or a screen reader can reach for an object name, which tests
// and settings use, and for an accessible name, which is read aloud. A new control without either
// fails with its class or name in the message.
void TestTestWindow::everyControlIsNamed()
{
    ReceiverTestWindow window;
    // The kinds of widget that count as controls. The chart view is the program's own and is
    // listed because it too has something to tell a screen reader.
    const auto isControl = [](const QWidget *w) {
        return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
            || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w)
            || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QTabWidget *>(w)
            || qobject_cast<const QProgressBar *>(w) || qobject_cast<const testwindow::ChartView *>(w);
    };
    int controls = 0;
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        // Parts of a control (a combo box's editor, a table's headers) and popups are the control's.
        if (!isControl(w) || w->window() != &window || (w->parentWidget() && isControl(w->parentWidget())))
            continue;
        ++controls;
        QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
    // Keeps the loop from passing by finding nothing, for instance when the filter above skips too
    // much.
    QVERIFY(controls >= 30);
}

// Collects the letters after the ampersands in buttons, labels and tabs and checks that no two
// shown together are the same. Two equal ones would make Alt with that letter move between the
// controls instead of pressing one.
void TestTestWindow::everyActionHasAKey()
{
    auto window = openWindow(QString());
    // Keys go to the active window only, so the test waits for it before sending any.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Clears a port that the machine itself may have offered, as the last step of the test needs
    // Start to be refused for want of one.
    window->portCombo->setEditText(QString());
    const QRegularExpression mnemonic(QStringLiteral("&([^&])"));
    // Gives the letter in upper case, so that &s and &S count as the same key, and an empty string
    // when the text has none.
    const auto keyOf = [&](const QString &text) { return mnemonic.match(text).captured(1).toUpper(); };
    // Buttons and labels of the set-up and the run are always shown; each tab page's own with them.
    QStringList always;
    QMap<QWidget *, QStringList> pages;
    // Sorts a widget's key by where the widget sits. It climbs the parents until it meets a page
    // of the run tabs; a widget that is on none belongs to the part of the window that is always
    // shown.
    const auto collect = [&](QWidget *w, const QString &text) {
        const QString key = keyOf(text);
        if (key.isEmpty())
            return;
        // A tab widget keeps its pages in a stack of its own, so a page is recognised by its
        // grandparent being the tab widget and not by its parent.
        for (QWidget *page = w; page; page = page->parentWidget())
            if (page->parentWidget() && page->parentWidget()->parentWidget() == window->runTabs) {
                pages[page] << key;
                return;
            }
        always << key;
    };
    // Left out are buttons without text, those of other windows such as popups, and the table's
    // own corner button, which are not actions of this window.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (b->text().isEmpty() || b->window() != window.get() || b->parentWidget() == window->resultTable)
            continue;
        // Stop is Esc; Browse… is the Open key (profileFileIsCheckedWhenBrowsed presses it).
        QVERIFY2(!keyOf(b->text()).isEmpty() || b == window->stopButton || b == window->profileChooser->browseButton,
                 qPrintable(b->text()));
        collect(b, b->text());
    }
    // A label's letter works only when the label has a buddy to pass the focus to, so the others
    // do not count.
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->buddy())
            collect(l, l->text());
    for (int i = 0; i < window->runTabs->count(); ++i) {
        QVERIFY2(!keyOf(window->runTabs->tabText(i)).isEmpty(), qPrintable(window->runTabs->tabText(i)));
        always << keyOf(window->runTabs->tabText(i));
    }
    // Pages are checked one at a time against the part that is always shown. Two pages may use the
    // same letter, because they are never shown together.
    for (const QStringList &page : pages) {
        QStringList shown = always + page;
        shown.removeDuplicates();
        // Removing duplicates must remove nothing. If the always shown part has 12 keys and a page
        // 5, then 17 different ones have to be left.
        QCOMPARE(shown.size(), always.size() + page.size());
    }

    // The keys do what they say: the tabs, and Start (here without a port, so it says so).
    QTest::keyClick(window.get(), Qt::Key_W, Qt::AltModifier);
    // The three keys are pressed one after the other, and the last leads back to the suite, so
    // each press has to change the tab for its check to pass.
    QCOMPARE(window->currentRunKind(), testwindow::RunKind::Sweep);
    QTest::keyClick(window.get(), Qt::Key_T, Qt::AltModifier);
    QCOMPARE(window->currentRunKind(), testwindow::RunKind::Timing);
    QTest::keyClick(window.get(), Qt::Key_U, Qt::AltModifier);
    QCOMPARE(window->currentRunKind(), testwindow::RunKind::Suite);
    // Has to exist before Start is pressed: the refusal is a modal box, and without an answer the
    // test would stand still in it.
    ModalAnswerer answerer;
    QTest::keyClick(window.get(), Qt::Key_S, Qt::AltModifier);
    // A mnemonic clicks its button the way a mouse would, a moment later.
    QTRY_COMPARE(answerer.texts(), QStringList{"No port is given"});
    QVERIFY(!window->isRunning());
}

// Goes through three windows: the first writes a set-up by being closed, the second must show it
// again, and the third gets presets over what is remembered.
void TestTestWindow::setupIsRememberedAndPresetsWin()
{
    {
        // The inner block destroys the window before the next one is built, so the second can have
        // its values only from the settings and not from anything still in memory.
        ReceiverTestWindow window;
        window.portCombo->setEditText(QStringLiteral("/dev/ttyREMEMBERED"));
        window.referenceSpin->setValue(-12.5);
        window.showRun(testwindow::RunKind::Sweep);
        window.sweepParamCombo->setCurrentIndex(window.sweepParamCombo->findData(QStringLiteral("twist")));
        window.sweepBisectRadio->setChecked(true);
        window.timingSymbolsEdit->setText(QStringLiteral("77"));
        window.profileCombo->setCurrentIndex(window.profileCombo->findData(QStringLiteral("q24-ntt")));
        window.show();
        window.close();
    }
    {
        ReceiverTestWindow window;
        QCOMPARE(window.portCombo->currentText(), QStringLiteral("/dev/ttyREMEMBERED"));
        QCOMPARE(window.referenceSpin->value(), -12.5);
        QCOMPARE(window.currentRunKind(), testwindow::RunKind::Sweep);
        QCOMPARE(window.sweepParamCombo->currentData().toString(), QStringLiteral("twist"));
        QVERIFY(window.sweepBisectRadio->isChecked());
        // The radio button came back, and so did its effect: a bisection has no step, so the
        // step's field must be disabled as well.
        QVERIFY(!window.sweepStepSpin->isEnabled());
        QCOMPARE(window.timingSymbolsEdit->text(), QStringLiteral("77"));
        QCOMPARE(window.profileCombo->currentData().toString(), QStringLiteral("q24-ntt"));
        QString error;
        const std::optional<receiver::Profile> profile = window.currentProfile(&error);
        QVERIFY2(profile, qPrintable(error));
        QCOMPARE(profile->name, QStringLiteral("q24-ntt"));
    }
    ReceiverTestWindow window;
    window.presetPort(QStringLiteral("/dev/ttyPRESET"));
    window.presetReferenceDbfs(-20);
    // An output that this machine does not have. It stays selected and reaches the plan as it is,
    // because whether it exists is checked when the run starts.
    window.presetDevice(QStringLiteral("no-such-output"));
    QCOMPARE(window.portCombo->currentText(), QStringLiteral("/dev/ttyPRESET"));
    QCOMPARE(window.referenceSpin->value(), -20.0);
    QCOMPARE(window.deviceCombo->currentData().toString(), QStringLiteral("no-such-output"));
    QString error;
    // The presets must reach the plan and not only the fields, since the plan is what a run is
    // made from.
    const std::optional<testwindow::RunPlan> plan = window.currentPlan(&error);
    QVERIFY2(plan, qPrintable(error));
    QCOMPARE(plan->setup.port, QStringLiteral("/dev/ttyPRESET"));
    QCOMPARE(plan->setup.device, QStringLiteral("no-such-output"));
    QCOMPARE(plan->setup.referenceDbfs, -20.0);
}

void TestTestWindow::settingsByPositionAreReadOnce()
{
    {
        QSettings s;
        // The old form kept the place of a tab and of a list entry as numbers: 2 was the timing
        // tab and 1 the quick suite. Such numbers change their meaning when an entry is added
        // before them.
        s.setValue(QStringLiteral("run/tab"), 2);
        s.setValue(QStringLiteral("suite/suite"), 1);
    }
    {
        ReceiverTestWindow window;
        QCOMPARE(window.currentRunKind(), testwindow::RunKind::Timing);
        QCOMPARE(window.suiteCombo->currentData().toString(), QStringLiteral("quick"));
    }
    // From then on they are kept by name.
    QSettings s;
    // The old keys have to be gone, or each start would read them again and undo what the user
    // chose since.
    QVERIFY(!s.contains(QStringLiteral("run/tab")));
    QVERIFY(!s.contains(QStringLiteral("suite/suite")));
    QCOMPARE(s.value(QStringLiteral("run/kind")).toString(), QStringLiteral("timing"));
    QCOMPARE(s.value(QStringLiteral("suite/name")).toString(), QStringLiteral("quick"));
    // A second window starts from the names alone and has to arrive at the same choice, which
    // shows that nothing was lost in the change.
    ReceiverTestWindow again;
    QCOMPARE(again.currentRunKind(), testwindow::RunKind::Timing);
    QCOMPARE(again.suiteCombo->currentData().toString(), QStringLiteral("quick"));
}

// Each row sets some fields through a function and says what must come out: a refusal's text, or
// the number of steps and the first words of the progress. An empty list of vectors means that
// their names are not compared.
void TestTestWindow::plansFromTheTabs_data()
{
    QTest::addColumn<testwindow::RunKind>("kind");
    QTest::addColumn<std::function<void(ReceiverTestWindow &)>>("set");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("vectors");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("firstProgress");

    using Set = std::function<void(ReceiverTestWindow &)>;
    const Set nothing = [](ReceiverTestWindow &) {};
    // Nothing is set, so this row also pins down the window's defaults: the suite is chosen, and
    // 16 vectors are checked in it.
    QTest::newRow("standard suite") << testwindow::RunKind::Suite << nothing << QString() << QStringList() << 16 << "vector 1 of 16";
    QTest::newRow("quick suite, two checked")
        << testwindow::RunKind::Suite
        << Set([](ReceiverTestWindow &w) {
               // Entries are checked by their place in the list: numbers 1 and 12 must be the
               // vectors named in the expected column, so a change in the suite's order shows up
               // here.
               w.suiteCombo->setCurrentIndex(w.suiteCombo->findData(QStringLiteral("quick")));
               for (int i = 0; i < w.vectorList->count(); ++i)
                   w.vectorList->item(i)->setCheckState(i == 1 || i == 12 ? Qt::Checked : Qt::Unchecked);
           })
        << QString() << QStringList{"shortest-tone", "too-short"} << 2 << "vector 1 of 2";
    QTest::newRow("none checked") << testwindow::RunKind::Suite << Set([](ReceiverTestWindow &w) { w.checkNoneButton->click(); })
                                  << "Vectors to play names no vector" << QStringList() << 0 << QString();
    // A profile whose +20 dB twist the reference cannot play: refused before the first play.
    QTest::newRow("a figure too loud to play")
        << testwindow::RunKind::Suite
        << Set([](ReceiverTestWindow &w) {
               // Static, because the file has to outlive this function: the plan that reads the
               // profile is made only after it has returned.
               static QTemporaryDir dir;
               QFile file(dir.filePath(QStringLiteral("tw.json")));
               QVERIFY(file.open(QIODevice::WriteOnly));
               file.write(R"({"name":"tw","figures":{"twistForwardDb":{"value":20},"twistReverseDb":{"value":-8}}})");
               file.close();
               // The path is typed into the box rather than browsed for, so the file is first read
               // when the plan is made, and the refusal comes from there.
               w.profileCombo->setEditText(file.fileName());
               for (int i = 0; i < w.vectorList->count(); ++i)
                   w.vectorList->item(i)->setCheckState(
                       w.vectorList->item(i)->data(Qt::UserRole) == QStringLiteral("twist-forward") ? Qt::Checked
                                                                                                     : Qt::Unchecked);
           })
        << R"(^Profile tw \(from .+tw\.json\) at -10 dBFS for 0 dBm0: "twistForwardDb" cannot be played \(vector )"
           R"(twist-forward\): .+ would peak .+; choose another Receiver profile or a lower Reference level, dBFS for )"
           R"(0 dBm0$)"
        << QStringList() << 0 << QString();
    QTest::newRow("sweep in steps") << testwindow::RunKind::Sweep
                                    << Set([](ReceiverTestWindow &w) {
                                           // From 20 to 40 in steps of 5, both ends included: 20,
                                           // 25, 30, 35 and 40, which makes five points.
                                           w.sweepFromSpin->setValue(20);
                                           w.sweepToSpin->setValue(40);
                                           w.sweepStepSpin->setValue(5);
                                       })
                                    << QString() << QStringList() << 5 << "point 1 of 5";
    QTest::newRow("empty sweep") << testwindow::RunKind::Sweep << Set([](ReceiverTestWindow &w) { w.sweepToSpin->setValue(w.sweepFromSpin->value()); })
                                 << "Sweep from and Sweep to must differ" << QStringList() << 0 << QString();
    QTest::newRow("timing, repeated") << testwindow::RunKind::Timing
                                      << Set([](ReceiverTestWindow &w) {
                                             // The symbols are typed in lower case and must arrive
                                             // as 1A. Two symbols in three rounds give the six
                                             // tones of the expected progress.
                                             w.timingSymbolsEdit->setText(QStringLiteral("1a"));
                                             w.timingRepeatsSpin->setValue(3);
                                         })
                                      << QString() << QStringList{} << 6 << "tone 1 of 6";
    QTest::newRow("errors, two plays")
        << testwindow::RunKind::Errors
        << Set([](ReceiverTestWindow &w) {
               // Five minute-long digits fill a play; the sixth needs another.
               w.errorsPage->digitsSpin->setValue(6);
               // With tones of 60 000 ms and no pause, six digits are six minutes of sound. The
               // run counts plays and not digits as its steps, so two are expected here.
               w.errorsPage->toneSpin->setValue(60000);
               w.errorsPage->pauseSpin->setValue(0);
           })
        << QString() << QStringList() << 2 << "play 1 of 2";
    QTest::newRow("talk-off, nothing checked")
        << testwindow::RunKind::Talkoff << Set([](ReceiverTestWindow &w) { w.talkoffPage->checkAll(false); })
        << "Recordings to play: none is checked" << QStringList() << 0 << QString();
    QTest::newRow("talk-off, two recordings")
        << testwindow::RunKind::Talkoff
        << Set([](ReceiverTestWindow &w) {
               // Static for the same reason as the profile's folder: the recordings are read when
               // the plan is made, after this function has ended.
               static QTemporaryDir dir;
               w.talkoffPage->checkAll(false);
               w.talkoffPage->addRecording(talkWithDigits(dir, QStringLiteral("1A1A")));
               w.talkoffPage->addRecording(talkWithDigits(dir, QStringLiteral("2323")));
           })
        << QString() << QStringList{"speech", "speech"} << 2 << "recording 1 of 2";
    QTest::newRow("timing, unknown symbol") << testwindow::RunKind::Timing
                                            << Set([](ReceiverTestWindow &w) { w.timingSymbolsEdit->setText("1x"); })
                                            << "Symbols to play: 'X' is not a DTMF symbol" << QStringList() << 0 << QString();
}

// Makes the plan without a board or a sound card, as nothing is opened before a run starts. A row
// with an expected error ends after checking its text; the others go on to the steps and the time
// left.
void TestTestWindow::plansFromTheTabs()
{
    QFETCH(testwindow::RunKind, kind);
    QFETCH(std::function<void(ReceiverTestWindow &)>, set);
    QFETCH(QString, error);
    QFETCH(QStringList, vectors);
    QFETCH(int, steps);
    QFETCH(QString, firstProgress);
    ReceiverTestWindow window;
    window.presetPort(QStringLiteral("/dev/ttyPLAN"));
    window.showRun(kind);
    set(window);
    QString why;
    const std::optional<testwindow::RunPlan> plan = window.currentPlan(&why);
    if (!error.isEmpty()) {
        // The plan has to be missing as well as the message present. A plan returned together with
        // an error could be run by mistake.
        QVERIFY(!plan);
        // A row that starts with ^ gives the whole message as a pattern.
        QVERIFY2(error.startsWith('^') ? QRegularExpression(error).match(why).hasMatch() : why.startsWith(error),
                 qPrintable(why));
        return;
    }
    if (!plan && speechUnplayableHere(why))
        QSKIP("the Windows build cannot resample 8 kHz speech");
    QVERIFY2(plan, qPrintable(why));
    // The number of steps is what the progress bar counts to, so it is checked against the row's
    // own figure before it is used for the loop below.
    QCOMPARE(testwindow::plannedSteps(*plan), steps);
    QStringList names;
    for (const receiver::TestVector &v : plan->vectors)
        names << v.name;
    if (!vectors.isEmpty())
        QCOMPARE(names, vectors);
    if (kind == testwindow::RunKind::Timing) {
        QCOMPARE(plan->timing.symbols, QStringLiteral("1A"));
        QCOMPARE(plan->timing.repeat, 3);
    }
    // The time left shrinks with each step and ends at nothing.
    double before = testwindow::remainingMs(*plan, 0);
    // Each finished step has to take something off the estimate. A step that left it unchanged
    // would make the shown time stand still while the run goes on.
    for (int done = 1; done <= steps; ++done) {
        const double left = testwindow::remainingMs(*plan, done);
        QVERIFY(left < before);
        before = left;
    }
    QCOMPARE(before, 0.0);
    // The text for the first step while all of the time is still left, for example "point 1 of 5"
    // followed by minutes and seconds.
    const QString text = testwindow::progressText(*plan, 1, testwindow::remainingMs(*plan, 0));
    QVERIFY2(QRegularExpression("^" + firstProgress + " · \\d+:\\d\\d left$").match(text).hasMatch(), qPrintable(text));
}

// Each row describes one run twice: as dtmf-rig's arguments and as a function that fills in the
// window. The last column names the field both must refuse, in the form the request uses, from
// which the option's name and the window's field are both found.
void TestTestWindow::bothFrontEndsMakeTheSamePlan_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");  // dtmf-rig's, after --port
    QTest::addColumn<std::function<void(ReceiverTestWindow &)>>("set");
    QTest::addColumn<QString>("refused");  // the request's field; empty: both plan alike

    using Set = std::function<void(ReceiverTestWindow &)>;
    // Makes the function that a row needs. The values are captured by copy, because the function
    // is called long after this one has returned.
    const auto timing = [](QString symbols, double tone, double pause, int repeats) {
        return Set([=](ReceiverTestWindow &w) {
            w.showRun(testwindow::RunKind::Timing);
            w.timingSymbolsEdit->setText(symbols);
            w.timingToneSpin->setValue(tone);
            w.timingPauseSpin->setValue(pause);
            w.timingRepeatsSpin->setValue(repeats);
        });
    };
    const auto map = [](const Set &more) {
        return Set([=](ReceiverTestWindow &w) {
            w.showRun(testwindow::RunKind::Map);
            more(w);
        });
    };
    // A missing step means a bisection, and the choice of the radio button follows from that. The
    // step's field still gets a value of 1, which a bisection must not let into the plan.
    const auto sweep = [](const QString &param, double from, double to, std::optional<double> step, double resolution) {
        return Set([=](ReceiverTestWindow &w) {
            w.showRun(testwindow::RunKind::Sweep);
            w.sweepParamCombo->setCurrentIndex(w.sweepParamCombo->findData(param));
            w.sweepFromSpin->setValue(from);
            w.sweepToSpin->setValue(to);
            (step ? w.sweepStepRadio : w.sweepBisectRadio)->setChecked(true);
            w.sweepStepSpin->setValue(step.value_or(1));
            w.sweepResolutionSpin->setValue(resolution);
        });
    };
    const auto levelTwist = [](double from, double to, double step) {
        return [=](ReceiverTestWindow &w) {
            w.mapKindCombo->setCurrentIndex(w.mapKindCombo->findData(QStringLiteral("level-twist")));
            w.mapLevelFromSpin->setValue(from);
            w.mapLevelToSpin->setValue(to);
            w.mapLevelStepSpin->setValue(step);
        };
    };

    QTest::newRow("timing, the window's defaults")
        << "timing" << QStringList{"--symbols", "159D", "--tone-ms", "50", "--pause-ms", "50", "--repeat", "1"}
        << timing("159D", 50, 50, 1) << QString();
    QTest::newRow("timing, lower case, repeated")
        << "timing" << QStringList{"--symbols", "1a", "--tone-ms", "40", "--pause-ms", "60", "--repeat", "3"}
        << timing("1a", 40, 60, 3) << QString();
    // The repeats are left out of the arguments while the window is set to 8, so this row also
    // checks that 8 is what dtmf-rig takes by itself.
    QTest::newRow("timing, the shortest tone and pause")
        << "timing" << QStringList{"--symbols", "5", "--tone-ms", "5", "--pause-ms", "5"} << timing("5", 5, 5, 8)
        << QString();
    QTest::newRow("timing, the most repeats")
        << "timing" << QStringList{"--symbols", "5", "--tone-ms", "2000", "--pause-ms", "2000", "--repeat", "100"}
        << timing("5", 2000, 2000, 100) << QString();
    QTest::newRow("timing, not a symbol") << "timing" << QStringList{"--symbols", "1x"} << timing("1x", 50, 50, 1)
                                          << "symbols";
    QTest::newRow("timing, no symbol") << "timing" << QStringList{"--symbols", ""} << timing("", 50, 50, 1)
                                       << "symbols";
    QTest::newRow("frequency map, defaults") << "map" << QStringList{"--kind", "frequency"}
                                             << map([](ReceiverTestWindow &) {}) << QString();
    QTest::newRow("frequency map, a symbol twice")
        << "map" << QStringList{"--kind", "frequency", "--symbols", "155"}
        << map([](ReceiverTestWindow &w) { w.mapSymbolsEdit->setText("155"); }) << "symbols";
    // The reach is 2 and half of it is 1, so a resolution of 1.5 is too coarse to narrow a ray
    // down, and both front ends have to say so.
    QTest::newRow("frequency map, resolution past half the reach")
        << "map" << QStringList{"--kind", "frequency", "--reach", "2", "--resolution", "1.5"}
        << map([](ReceiverTestWindow &w) {
               w.mapReachSpin->setValue(2);
               w.mapResolutionSpin->setValue(1.5);
           })
        << "resolution";
    QTest::newRow("frequency map, nine trials and eight rays")
        << "map" << QStringList{"--kind", "frequency", "--trials", "9", "--rays", "8", "--symbols", "1"}
        << map([](ReceiverTestWindow &w) {
               w.mapTrialsSpin->setValue(9);
               w.mapRaysSpin->setValue(8);
               w.mapSymbolsEdit->setText("1");
           })
        << QString();
    QTest::newRow("level-twist map")
        << "map" << QStringList{"--kind", "level-twist", "--from", "-25", "--to", "0", "--step", "5"}
        << map(levelTwist(-25, 0, 5)) << QString();
    // From -5 to -20 runs downwards. A sweep may do that, as a row below shows, but the map's
    // levels have to rise.
    QTest::newRow("level-twist map, levels upside down")
        << "map" << QStringList{"--kind", "level-twist", "--from", "-5", "--to", "-20"}
        << map(levelTwist(-5, -20, 5)) << "levelFromDbm0";
    QTest::newRow("sweep in steps")
        << "sweep" << QStringList{"--param", "duration", "--from", "20", "--to", "40", "--step", "5"}
        << sweep("duration", 20, 40, 5.0, 0.5) << QString();
    // Runs from 12 down to 0 and is allowed: the ends only have to differ.
    QTest::newRow("sweep downwards") << "sweep"
                                     << QStringList{"--param", "twist", "--from", "12", "--to", "0", "--step", "2"}
                                     << sweep("twist", 12, 0, 2.0, 0.25) << QString();
    QTest::newRow("sweep bisected")
        << "sweep" << QStringList{"--param", "twist", "--from", "0", "--to", "12", "--bisect", "--resolution", "0.5"}
        << sweep("twist", 0, 12, std::nullopt, 0.5) << QString();
    QTest::newRow("sweep, empty range") << "sweep"
                                        << QStringList{"--param", "twist", "--from", "3", "--to", "3", "--bisect"}
                                        << sweep("twist", 3, 3, std::nullopt, 0.25) << "to";
    QTest::newRow("sweep, bisected finer than a sample")
        << "sweep" << QStringList{"--param", "duration", "--from", "10", "--to", "40", "--bisect", "--resolution", "0.01"}
        << sweep("duration", 10, 40, std::nullopt, 0.01) << "resolution";
    QTest::newRow("sweep, a level past full scale")
        << "sweep" << QStringList{"--param", "level", "--from", "-60", "--to", "10", "--step", "10"}
        << sweep("level", -60, 10, 10.0, 0.25) << "from";
    QTest::newRow("quick suite, two vectors")
        << "test" << QStringList{"--suite", "quick", "--only", "shortest-tone,too-short"}
        << Set([](ReceiverTestWindow &w) {
               w.suiteCombo->setCurrentIndex(w.suiteCombo->findData(QStringLiteral("quick")));
               for (int i = 0; i < w.vectorList->count(); ++i)
                   w.vectorList->item(i)->setCheckState(i == 1 || i == 12 ? Qt::Checked : Qt::Unchecked);
           })
        << QString();
    QTest::newRow("standard suite, under another profile")
        << "test" << QStringList{"--profile", "q24-ntt"}
        << Set([](ReceiverTestWindow &w) {
               w.profileCombo->setCurrentIndex(w.profileCombo->findData(QStringLiteral("q24-ntt")));
           })
        << QString();
    QTest::newRow("suite, no vector") << "test" << QStringList{"--only", ","}
                                      << Set([](ReceiverTestWindow &w) { w.checkNoneButton->click(); }) << "only";
    // The speech recordings come in a package that need not be installed. Without the file the
    // rows that need it are not added, so the test passes on such a machine instead of failing.
    const bool packagedSpeech = QFileInfo::exists(QDir(QLatin1String(receiver::SpeechFolder))
                                                      .filePath(QLatin1String(receiver::DefaultTalkDownFile)));
    if (packagedSpeech)
        QTest::newRow("impairments suite")
            << "test" << QStringList{"--suite", "impairments"}
            << Set([](ReceiverTestWindow &w) {
                   w.suiteCombo->setCurrentIndex(w.suiteCombo->findData(QStringLiteral("impairments")));
               })
            << QString();
    for (const char *param : {"snr", "dial-tone"}) {
        // Both sides take their numbers from the engine's suggestion, so the row follows when the
        // suggestion changes and still checks that the window's fields can hold these values.
        const receiver::SuggestedRange r = receiver::suggestedRange(*receiver::parseSweepParam(QLatin1String(param)));
        QTest::newRow(qPrintable(QStringLiteral("%1 sweep, its suggested range").arg(QLatin1String(param))))
            << "sweep"
            << QStringList{"--param", param, "--from", QString::number(r.from), "--to", QString::number(r.to), "--step",
                           QString::number(r.step)}
            << sweep(QLatin1String(param), r.from, r.to, r.step, 0.25) << QString();
    }
    // The third tone's frequency belongs to the conditions of all trials and not to the range
    // swept, so it has a field of its own, which is set after the sweep's.
    QTest::newRow("third-tone sweep at 1500 Hz")
        << "sweep"
        << QStringList{"--param", "third-tone", "--from", "-30", "--to", "0", "--bisect", "--third-tone-hz", "1500"}
        << Set([=](ReceiverTestWindow &w) {
               sweep(QStringLiteral("third-tone"), -30, 0, std::nullopt, 0.25)(w);
               w.sweepThirdToneSpin->setValue(1500);
           })
        << QString();
    QTest::newRow("dial-tone sweep past full scale")
        << "sweep" << QStringList{"--param", "dial-tone", "--from", "10", "--to", "60", "--step", "10"}
        << sweep(QStringLiteral("dial-tone"), 10, 60, 10.0, 0.25) << "from";
    const auto errors = [](int digits, double tone, double pause, double level, std::optional<double> maxRate) {
        return Set([=](ReceiverTestWindow &w) {
            chooseErrors(w, digits, maxRate);
            w.errorsPage->toneSpin->setValue(tone);
            w.errorsPage->pauseSpin->setValue(pause);
            w.errorsPage->levelSpin->setValue(level);
        });
    };
    QTest::newRow("errors, the defaults") << "errors" << QStringList{} << errors(1000, 50, 50, -10, std::nullopt)
                                          << QString();
    QTest::newRow("errors, judged")
        << "errors"
        << QStringList{"--digits", "20", "--tone-ms", "40", "--pause-ms", "60", "--level-dbm0", "-20", "--max-error-rate",
                       "0.5"}
        << errors(20, 40, 60, -20, 0.5) << QString();
    // Static, so that the recording is still there when the rows are run, after this function has
    // ended. The functions below keep only its path.
    static QTemporaryDir speech;
    const QString talk = talkWithDigits(speech, QStringLiteral("7#27"));
    QTest::newRow("talk-off, one recording") << "talkoff" << QStringList{"--speech", talk}
                                             << Set([=](ReceiverTestWindow &w) { chooseTalkoff(w, {talk}); }) << QString();
    // A name in the same folder that is never written, so the refusal is about the missing file
    // alone.
    const QString missing = speech.filePath(QStringLiteral("no-such.wav"));
    QTest::newRow("talk-off, no such recording") << "talkoff" << QStringList{"--speech", missing}
                                                 << Set([=](ReceiverTestWindow &w) { chooseTalkoff(w, {missing}); })
                                                 << "speech";
    if (packagedSpeech)
        QTest::newRow("talk-off, the packaged speech")
            << "talkoff" << QStringList{} << Set([](ReceiverTestWindow &w) { w.showRun(testwindow::RunKind::Talkoff); })
            << QString();
}

// Makes the plan both ways and compares them as text. When a row is to be refused, both must
// refuse, each naming the field in its own words: the option for the command line, the control's
// accessible name for the window.
void TestTestWindow::bothFrontEndsMakeTheSamePlan()
{
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(std::function<void(ReceiverTestWindow &)>, set);
    QFETCH(QString, refused);
    QString cliError;
    const std::optional<testwindow::RunPlan> cli = cliPlan(command, arguments, &cliError);
    ReceiverTestWindow window;
    // The window starts from the command line's defaults: the same port, reference level, kind and
    // profile. Otherwise a difference could come from the starting point instead of from the row.
    window.presetPort(QStringLiteral("p"));
    window.presetReferenceDbfs(receiver::DefaultReferenceDbfs);
    window.showRun(testwindow::RunKind::Suite);
    window.profileCombo->setCurrentIndex(window.profileCombo->findData(QLatin1String(receiver::DefaultProfileName)));
    set(window);
    QString windowError;
    const std::optional<testwindow::RunPlan> shown = window.currentPlan(&windowError);
    if (!refused.isEmpty()) {
        QVERIFY(!cli);
        QVERIFY(!shown);
        QVERIFY2(cliError.contains(rig::optionName(refused)), qPrintable(cliError));
        // The window finds its control by the same field name the engine uses, so this also checks
        // that the field has a control to put the focus on.
        const QWidget *field = window.fieldWidget(refused);
        QVERIFY(field);
        QVERIFY2(windowError.contains(field->accessibleName()), qPrintable(windowError));
        return;
    }
    if (!cli && speechUnplayableHere(cliError))
        QSKIP("the Windows build cannot resample 8 kHz speech");
    QVERIFY2(cli, qPrintable(cliError));
    QVERIFY2(shown, qPrintable(windowError));
    QCOMPARE(shown->kind, cli->kind);
    // The kinds are compared first and apart, so that a mix-up of kinds is reported as such. The
    // text then covers the rest.
    QCOMPARE(planText(*shown), planText(*cli));
    if (shown->kind == testwindow::RunKind::Errors && shown->errors.maxRatePct) {
        // Each says where the highest rate came from, in its own words.
        QCOMPARE(cli->errors.maxRateSource, QStringLiteral("--max-error-rate"));
        QCOMPARE(shown->errors.maxRateSource, QStringLiteral("the window's highest error rate"));
    }
    if (shown->kind == testwindow::RunKind::Timing) {
        // Each says where the times came from, in its own words.
        QCOMPARE(cli->timing.toneFrom, QStringLiteral("--tone-ms"));
        QCOMPARE(shown->timing.toneFrom, QStringLiteral("the window's tone length"));
        QCOMPARE(shown->timing.pauseFrom, QStringLiteral("the window's pause length"));
    }
}

// Each row names a spin box and the arguments through which dtmf-rig takes the same value, with %1
// in its place. The other arguments only make the command complete. The last column says which
// class the box has, since whole numbers and decimals use different ones.
void TestTestWindow::windowRangesAreTheEngines_data()
{
    QTest::addColumn<QString>("spin");  // the control's object name
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");  // dtmf-rig's; %1 stands for the value
    QTest::addColumn<bool>("whole");

    QTest::newRow("timing tone") << "timingToneSpin" << "timing" << QStringList{"--tone-ms", "%1"} << false;
    QTest::newRow("timing pause") << "timingPauseSpin" << "timing" << QStringList{"--pause-ms", "%1"} << false;
    QTest::newRow("timing repeats") << "timingRepeatsSpin" << "timing" << QStringList{"--repeat", "%1"} << true;
    QTest::newRow("map trials") << "mapTrialsSpin" << "map" << QStringList{"--kind", "frequency", "--trials", "%1"}
                                << true;
    QTest::newRow("map rays") << "mapRaysSpin" << "map" << QStringList{"--kind", "frequency", "--rays", "%1"} << true;
    QTest::newRow("sweep trials") << "sweepTrialsSpin" << "sweep"
                                  << QStringList{"--param", "twist", "--from", "0", "--to", "1", "--bisect",
                                                 "--trials", "%1"}
                                  << true;
    QTest::newRow("errors digits") << "errorsDigitsSpin" << "errors" << QStringList{"--digits", "%1"} << true;
    QTest::newRow("errors tone") << "errorsToneSpin" << "errors" << QStringList{"--digits", "1", "--tone-ms", "%1"}
                                 << false;
    QTest::newRow("errors pause") << "errorsPauseSpin" << "errors" << QStringList{"--digits", "1", "--pause-ms", "%1"}
                                  << false;
    QTest::newRow("errors level") << "errorsLevelSpin" << "errors" << QStringList{"--digits", "1", "--level-dbm0", "%1"}
                                  << false;
    QTest::newRow("errors highest rate") << "errorsMaxRateSpin" << "errors"
                                         << QStringList{"--digits", "1", "--max-error-rate", "%1"} << false;
    QTest::newRow("third tone's frequency")
        << "sweepThirdToneSpin" << "sweep"
        << QStringList{"--param", "third-tone", "--from", "-30", "--to", "0", "--bisect", "--third-tone-hz", "%1"} << false;
    QTest::newRow("reference level") << "referenceSpin" << "sweep"
                                     << QStringList{"--param", "twist", "--from", "0", "--to", "1", "--bisect",
                                                    "--reference-dbfs", "%1"}
                                     << false;
}

void TestTestWindow::windowRangesAreTheEngines()
{
    QFETCH(QString, spin);
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(bool, whole);
    ReceiverTestWindow window;
    double low = 0;
    double high = 0;
    // The box is looked up by name in the class the row gives. A wrong class finds nothing, which
    // fails the check of the pointer rather than the comparison.
    if (whole) {
        const auto *box = window.findChild<QSpinBox *>(spin);
        QVERIFY(box);
        low = box->minimum();
        high = box->maximum();
    } else {
        const auto *box = window.findChild<QDoubleSpinBox *>(spin);
        QVERIFY(box);
        low = box->minimum();
        high = box->maximum();
    }
    // dtmf-rig takes the box's ends and refuses just beyond them.
    const double beyond = whole ? 1 : 0.5;
    // Four values per box. For a range from -40 to -7, the values -40 and -7 must be taken, and
    // -40.5 and -6.5 refused. A box narrower than the engine fails on the last two, a wider one on
    // the first two.
    for (const auto &[value, taken] : {std::pair{low, true}, std::pair{high, true}, std::pair{low - beyond, false},
                                       std::pair{high + beyond, false}}) {
        QStringList line = arguments;
        // Puts the value into the arguments as the text a person would type, so the parser's own
        // reading of numbers is part of what is tested.
        line.replaceInStrings(QStringLiteral("%1"), QString::number(value));
        QString error;
        QVERIFY2(cliPlan(command, line, &error).has_value() == taken,
                 qPrintable(line.join(' ') + QStringLiteral(": ") + error));
    }
}

void TestTestWindow::timingTimeLeftCountsEachPlayOnce()
{
    // One play per round holds every symbol once: ten symbols take nine tones and pauses more
    // than one, not ten plays.
    ReceiverTestWindow window;
    // Two plans that differ only in the number of symbols, 1 and 10, both in two rounds. What they
    // have in common, such as the allowance for connecting, drops out when one estimate is taken
    // from the other.
    window.presetPort(QStringLiteral("p"));
    chooseTiming(window, QStringLiteral("1"), 2);
    QString error;
    const std::optional<testwindow::RunPlan> one = window.currentPlan(&error);
    QVERIFY2(one, qPrintable(error));
    window.timingSymbolsEdit->setText(QStringLiteral("1234567890"));
    const std::optional<testwindow::RunPlan> ten = window.currentPlan(&error);
    QVERIFY2(ten, qPrintable(error));
    // With a tone and a pause of 50 ms each this is 100 ms, so the two estimates must differ by
    // 900 ms with one round left and by 1800 ms with two.
    const double tonePause = one->timing.toneMs + one->timing.pauseMs;
    // After the first round, the second is left.
    QCOMPARE(testwindow::remainingMs(*ten, 10) - testwindow::remainingMs(*one, 1), 9 * tonePause);
    // Before the first tone both rounds are still to come, so the difference is twice that of the
    // check above.
    QCOMPARE(testwindow::remainingMs(*ten, 0) - testwindow::remainingMs(*one, 0), 2 * 9 * tonePause);
}

// A refusal has to leave the user at the field to be changed. The focus is put on the Start button
// first, so that finding it in the symbols' field afterwards proves that it was moved.
void TestTestWindow::refusalFocusesItsField()
{
    ReceiverTestWindow window;
    window.presetPort(QStringLiteral("p"));
    chooseTiming(window, QStringLiteral("1x"), 1);
    window.show();
    window.startButton->setFocus();
    ModalAnswerer answerer;
    window.start();
    // The lower case x is reported in upper case, because the symbols are turned to capitals
    // before they are checked.
    QCOMPARE(answerer.texts(), QStringList{"Symbols to play: 'X' is not a DTMF symbol (0-9, *, #, A-D)"});
    // The window's focus is there when it is active again.
    QCOMPARE(window.focusWidget(), window.timingSymbolsEdit);
    // Closed here because the test for leftover windows runs straight after, and nothing was
    // measured that closing would ask about.
    window.close();
}

// Follows one profile file through the window: refused when bad, added when good, not added twice,
// shown in full by its figures, remembered by its path and chosen again by the next window.
void TestTestWindow::profileFileIsCheckedWhenBrowsed()
{
    QTemporaryDir dir;
    // Returns the absolute path, as the profile's label and the settings are compared with it
    // literally further down.
    const auto write = [&](const QString &name, const QByteArray &json) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(json);
        return QFileInfo(file).absoluteFilePath();
    };
    // The figure is a bare number where an object with a value is expected, so the file is valid
    // JSON but not a valid profile.
    const QString bad = write("bad.json", R"({"name":"bad","figures":{"twistForwardDb":3}})");
    const QString good = write("ours.json", R"({"name":"ours","title":"Our receiver","figures":{)"
                                            R"("toneOperateMs":{"value":35,"source":"our data sheet, p. 4"},)"
                                            R"("toneNonOperateMs":{"value":20,"source":"our data sheet, p. 5"}}})");
    QString engineError;
    // The engine is asked first and its message kept. The window's box has to begin with the same
    // words, so the two cannot drift apart.
    QVERIFY(!findProfile(bad, &engineError));
    auto window = openWindow(QStringLiteral("/dev/ttyPLAN"));
    fillScreenForShots(*window);
    // The length of the list before anything is browsed. A refused file must leave it alone, and a
    // good one must add exactly one.
    const int builtIn = window->profileCombo->count();

    // A bad file is refused at once, in the engine's words that name it, and the choice stays.
    {
        ModalAnswerer answerer;
        answerer.setOnBox([](QMessageBox *) { keepShot(QStringLiteral("profile-refused")); });
        browseProfile(*window, bad);
        // The refusal's box opens after the file dialog has closed, so it is waited for and not
        // expected at once.
        QTRY_COMPARE(answerer.texts().size(), 1);
        const QString text = answerer.texts().first();
        // The message has to give the engine's reason, name the file and say that the earlier
        // choice was kept.
        QVERIFY2(text.startsWith(engineError) && text.contains(bad) && text.contains("kept"), qPrintable(text));
    }
    QCOMPARE(window->profileCombo->count(), builtIn);
    QCOMPARE(window->profileCombo->currentData().toString(), QLatin1String(DefaultProfileName));

    // A good one is added as profileLabel shows it, and chosen.
    browseProfile(*window, good);
    const std::optional<Profile> ours = findProfile(good, &engineError);
    QVERIFY(ours);
    QCOMPARE(window->profileCombo->count(), builtIn + 1);
    QCOMPARE(window->profileCombo->currentText(), profileLabel(*ours));
    QCOMPARE(window->profileCombo->currentText(), QStringLiteral("ours (from %1)").arg(good));
    QString error;
    QCOMPARE(window->currentProfile(&error)->file, good);
    // Browsed again, it keeps one entry.
    browseProfile(*window, good, Browse::Key);
    QCOMPARE(window->profileCombo->count(), builtIn + 1);

    // Figures… lists every figure of the table with its value, unit and source, as dtmf-rig profiles.
    QStringList rows;
    QString heading;
    // Opens the figures' dialog, copies what it shows into the two variables above and closes it
    // again. The copying has to be arranged before the click, which returns only after the dialog
    // is closed.
    const auto figuresShown = [&](const QString &shot) {
        rows.clear();
        when(window.get(), [] { return qobject_cast<testwindow::ProfileFiguresDialog *>(QApplication::activeModalWidget()); },
             [&, shot] {
                 auto *dialog = qobject_cast<testwindow::ProfileFiguresDialog *>(QApplication::activeModalWidget());
                 keepShot(shot);
                 heading = dialog->heading->text();
                 for (int r = 0; r < dialog->table->rowCount(); ++r)
                     rows << tableCells(*dialog->table, {r}).first().join(QLatin1Char('|'));
                 // Ends the dialog's own event loop; without this the click below would never
                 // return.
                 dialog->reject();
             });
        QTest::mouseClick(window->profileChooser->figuresButton, Qt::LeftButton);
    };
    figuresShown(QStringLiteral("profile-figures"));
    QCOMPARE(heading, QStringLiteral("ours (from %1): Our receiver").arg(good));
    // As many rows as the engine knows figures. Those the file does not state are listed too, with
    // "not stated" and no unit.
    QCOMPARE(rows.size(), figureFields().size());
    QCOMPARE(rows.at(0), QStringLiteral("toneOperateMs|35|ms|our data sheet, p. 4"));
    QCOMPARE(rows.at(1), QStringLiteral("toneNonOperateMs|20|ms|our data sheet, p. 5"));
    QCOMPARE(rows.at(2), QStringLiteral("pauseOperateMs|not stated||"));
    // A built-in one's, chosen from the list.
    window->profileCombo->setCurrentIndex(window->profileCombo->findData(QStringLiteral("q24-ntt")));
    figuresShown(QStringLiteral("profile-figures-builtin"));
    const Profile ntt = *findProfile(QStringLiteral("q24-ntt"), &error);
    QCOMPARE(heading, QStringLiteral("q24-ntt: ") + ntt.title);
    QCOMPARE(rows.size(), figureFields().size());
    // For a built-in profile the expected rows are put together from the engine's list, so the
    // test does not repeat the standard's numbers.
    for (const FigureRow &f : figureRows(ntt))
        QVERIFY2(rows.contains(QStringList{f.key, f.value ? QString::number(*f.value) : QStringLiteral("not stated"),
                                           f.value ? f.unit : QString(), f.source}
                                   .join(QLatin1Char('|'))),
                 qPrintable(f.key));
    // Chooses the file again after the built-in profile, because the end of the test checks that
    // it is the file that is remembered.
    browseProfile(*window, good);
    const QString cli = rig::profileText(*ours);
    // The command line prints the same figures in columns padded with spaces, so any number of
    // spaces is allowed between them. Values and sources are escaped, as they hold points and
    // brackets that a pattern would read differently.
    for (const FigureRow &f : figureRows(*ours))
        QVERIFY2(cli.contains(QRegularExpression(QStringLiteral("\\b%1 +%2 +%3").arg(f.key, QRegularExpression::escape(f.valueText()),
                                                                                QRegularExpression::escape(f.source)))),
                 qPrintable(cli));

    // Remembered by its path, and chosen again by the next window.
    window->close();
    // The path is stored and not the profile's name, since a name alone would not lead back to the
    // file.
    QCOMPARE(QSettings().value(QStringLiteral("setup/profile")).toString(), good);
    // Destroys the first window before the next is built, so that only the settings connect the
    // two.
    window.reset();
    ReceiverTestWindow again;
    QCOMPARE(again.profileCombo->currentText(), profileLabel(*ours));
    QCOMPARE(again.currentProfile(&error)->name, QStringLiteral("ours"));
}

// The rows separate the two reasons for a failure: tones not timed, and highs of the pin where no
// tone was. The second row fails on the stray high alone.
void TestTestWindow::timingVerdictCountsGlitches_data()
{
    QTest::addColumn<int>("failedTones");
    QTest::addColumn<int>("glitches");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("all timed, none stray") << 0 << 0 << "PASS: all 4 tones timed";
    QTest::newRow("all timed, one stray high") << 0 << 1 << "FAIL: 0 of 4 tones failed";
    QTest::newRow("one missed, two stray highs") << 1 << 2 << "FAIL: 1 of 4 tones failed";
}

// Builds the report by hand, so the line is tested without a board and with errors a working board
// would not make.
void TestTestWindow::timingVerdictCountsGlitches()
{
    QFETCH(int, failedTones);
    QFETCH(int, glitches);
    QFETCH(QString, verdict);
    receiver::RunReport report;
    report.command = QStringLiteral("timing");
    receiver::TimingResult timing;
    for (int i = 0; i < 4; ++i) {
        receiver::ToneTiming tone;
        tone.index = i;
        tone.symbol = QLatin1Char('5');
        tone.startMs = 100.0 * i;
        tone.endMs = tone.startMs + 50;
        // The first tones up to the number of failures get no rise and no fall, as if they had not
        // been heard. The rest rise 20 ms after their start and fall 10 ms after their end.
        if (i >= failedTones) {
            tone.riseMs = tone.startMs + 20;
            tone.fallMs = tone.endMs + 10;
            tone.codeValidAtRise = true;
            tone.rises = 1;
        }
        timing.tones.append(tone);
    }
    // Puts a stray high at 75 ms, 175 ms and so on. Tones last from 0 to 50 ms and the pin falls
    // at 60, so these lie in the silence before the next tone at 100.
    for (int i = 0; i < glitches; ++i)
        timing.glitches.append({receiver::GlitchKind::NoTone, 75.0 + 100 * i, 10, -1});
    report.receiverTiming = timing;
    // The line the window shows: a stray high fails the run even when every tone was timed.
    const QString shown = receiver::verdictLine(report);
    // The semicolon is part of the check, so the expected words have to be the whole first part of
    // the line and not merely its beginning.
    QVERIFY2(shown.startsWith(verdict + QLatin1Char(';')), qPrintable(shown));
}

// The rows ask for help or a version, or give a wrong option. All of these have to be answered
// before the program looks for a screen, with exit code 0 for an answer and 2 for a wrong command
// line.
void TestTestWindow::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--reference-dbfs <R>" << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << "dtmf-receiver-test " DTMF_VERSION "\n" << QString();
    // The range ends at -7, so -3 is too loud. The message repeats the value as it was typed.
    QTest::newRow("reference out of range") << QStringList{"--reference-dbfs", "-3"} << 2 << QString()
                                            << "--reference-dbfs must be a number from -40 to -7, not '-3'";
    // A conversion to a number accepts this word, and comparisons with it are false, so a simple
    // test against the two ends could let it through. The row checks that it is refused like any
    // other wrong value.
    QTest::newRow("reference not a number") << QStringList{"--reference-dbfs", "nan"} << 2 << QString()
                                            << "--reference-dbfs must be a number from -40 to -7, not 'nan'";
    QTest::newRow("reference infinite") << QStringList{"--reference-dbfs", "-inf"} << 2 << QString()
                                        << "--reference-dbfs must be a number from -40 to -7, not '-inf'";
    QTest::newRow("device twice") << QStringList{"--device", "a", "--device", "b"} << 2 << QString()
                                  << "--device is given more than once";
    QTest::newRow("reference twice") << QStringList{"--reference-dbfs", "-10", "--reference-dbfs", "-12"} << 2
                                     << QString() << "--reference-dbfs is given more than once";
    QTest::newRow("two serials for one port")
        << QStringList{"--port", "/dev/ttyA", "--serial", "R-1", "--serial", "R-2"} << 2 << QString()
        << "--serial is given 2 times for 1 --port: give one for each board, in order";
}

void TestTestWindow::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these variables gone, a program that set up its windows before reading its arguments
    // would stop with an error about the display, and the expected texts would be missing.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    program.setProcessEnvironment(environment);
    program.start(builtProgram(QStringLiteral("dtmf-receiver-test")), arguments);
    QVERIFY(program.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(program.exitCode(), exitCode);
    // Windows programs write line ends as CR LF. The carriage returns are dropped so that the
    // expected version line, which ends in a line feed, matches there too.
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput()).remove(QLatin1Char('\r'));
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
}

// Plays a whole suite through the sound server to the simulated board and follows it from the
// click on Start to the saved report, which must match what dtmf-rig writes for the same vectors.
void TestTestWindow::quickSuiteFillsInAndSavesTheRigsReport()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    QStringList insertedWhileRunning;
    // Notes the number of rows at each insertion while the run is still going. Rows filled in all
    // together at the end would leave this list empty.
    connect(window->resultTable->model(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
        if (window->isRunning())
            insertedWhileRunning << QString::number(window->resultTable->rowCount());
    });
    QStringList progress;
    // Keeps each text the progress bar shows, since the one for a given step is gone again by the
    // time the run has ended.
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(),
            [&] { progress << window->progressBar->format(); });

    QTest::mouseClick(window->startButton, Qt::LeftButton);
    // The run has to be under way when the click returns, and the buttons have to have changed
    // already, so that a second click cannot start another one.
    QVERIFY(window->isRunning());
    QVERIFY(!window->startButton->isEnabled());
    QVERIFY(window->stopButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), QuickSuiteTimeoutMs);

    QString error;
    // One row per vector in the suite's order, each while the run went on, all passed in green.
    QStringList names;
    QStringList counts;
    // The expected names come from the engine for the default profile. The second list, 1, 2, 3
    // and so on, is what the table's row count must have been at each insertion.
    for (const receiver::TestVector &v : receiver::suiteVectors(*receiver::findProfile(receiver::DefaultProfileName, &error), receiver::Suite::Quick)) {
        names << v.name;
        counts << QString::number(counts.size() + 1);
    }
    QCOMPARE(column(window->resultTable, 0), names);
    QCOMPARE(insertedWhileRunning, counts);
    QCOMPARE(column(window->resultTable, 4), QStringList(names.size(), QStringLiteral("pass")));
    for (int row = 0; row < window->resultTable->rowCount(); ++row)
        QCOMPARE(window->resultTable->item(row, 4)->foreground().color(), QColor(testwindow::verdictColour(true)));
    // A step from the middle of the run: its text must have been shown with the time left beside
    // it.
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                         [](const QString &p) { return QRegularExpression("^vector 7 of 16 · \\d+:\\d\\d left$").match(p).hasMatch(); }),
             qPrintable(progress.join('\n')));
    QCOMPARE(window->progressBar->value(), window->progressBar->maximum());
    QCOMPARE(window->progressBar->maximum(), 16);
    QVERIFY2(window->verdictLabel->text().startsWith("PASS"), qPrintable(window->verdictLabel->text()));
    QVERIFY(!window->lastReport()->incomplete);
    QCOMPARE(itemsOfClass(window->timingChartView->chart(), "played"), 4);

    // Saved through its dialog, the report is what dtmf-rig writes for the same vectors.
    QTemporaryDir out;
    const QString saved = out.filePath("window");
    QVERIFY(QDir().mkpath(saved));
#ifdef Q_OS_WIN
    QVERIFY2(window->saveReportTo(saved, &error), qPrintable(error));
#else
    // Set in the dialog's answer and checked after the click, so that a save which opened no
    // dialog is noticed.
    bool answered = false;
    when(window.get(), [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
             auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
             QCOMPARE(dialog->objectName(), QStringLiteral("saveReportDialog"));
             // The folder is set first and the target selected in it, as a person would go there
             // and then pick it.
             dialog->setDirectory(out.path());
             dialog->selectFile(saved);
             answered = true;
             static_cast<QDialog *>(dialog)->accept();
         });
    QTest::mouseClick(window->saveReportButton, Qt::LeftButton);
    QVERIFY(answered);
#endif
    // The same board now plays for the command line program. This works only because the window
    // has finished its run and no longer holds the port.
    const RigResult rig = runRig({"test", "--port", loop->port, "--suite", "quick", "--json",
                                  out.filePath("rig.json"), "--junit", out.filePath("rig.xml")},
                                 RigTimeoutMs);
    QVERIFY2(rig.exitCode == 0, rig.err.constData());
    const QJsonObject windowRun = readJson(QDir(saved).filePath("run.json"));
    QVERIFY(!windowRun.isEmpty());
    // The window's and the program's reports must agree in everything but times and places, down
    // to which symbols were seen.
    QCOMPARE(withoutTimes(windowRun), withoutTimes(readJson(out.filePath("rig.json"))));
    QCOMPARE(junitWithoutTimes(QDir(saved).filePath("junit.xml")), junitWithoutTimes(out.filePath("rig.xml")));
    QFile page(QDir(saved).filePath("index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The page is made again from the report in memory and must be the same to the letter, so
    // nothing was added or lost while saving.
    QCOMPARE(QString::fromUtf8(page.readAll()), receiver::reportHtml(*window->lastReport()));

    // Open report hands the saved page to the system's browser.
    UrlCatcher browser;
    QTest::mouseClick(window->openReportButton, Qt::LeftButton);
    QCOMPARE(browser.urls.size(), 1);
    QCOMPARE(browser.urls.first().toLocalFile(), QDir(saved).filePath("index.html"));
}

// Presses Stop after three rows. The run must end within the bound, keep what it measured, and
// call the result incomplete and not passed, both in the window and in the saved file.
void TestTestWindow::stopKeepsTheRowsDone()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Serves as clock and as flag: it is invalid until the Stop button has been pressed, which is
    // what the first wait below looks at.
    QElapsedTimer sinceStop;
    when(window.get(), [&] { return window->resultTable->rowCount() >= RowsBeforeInterrupt; },
         [&] {
             QTest::mouseClick(window->stopButton, Qt::LeftButton);
             sinceStop.start();
         });
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    // Waiting in two parts keeps the long time until three rows are there apart from the short
    // time allowed after Stop.
    QTRY_VERIFY_WITH_TIMEOUT(sinceStop.isValid(), QuickSuiteTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), StopBoundMs);
    qInfo("the run ended %lld ms after Stop", sinceStop.elapsed());

    const receiver::RunReport &report = *window->lastReport();
    QVERIFY(report.incomplete);
    QVERIFY(!receiver::reportPassed(report));
    QCOMPARE(report.vectors.size(), window->resultTable->rowCount());
    // Fewer than 16, or the suite would have reached its end before the stop and the test would
    // have shown nothing.
    QVERIFY(report.vectors.size() >= RowsBeforeInterrupt && report.vectors.size() < 16);
    QCOMPARE(column(window->resultTable, 0).first(), QStringLiteral("nominal"));
    QVERIFY2(window->verdictLabel->text().startsWith("INCOMPLETE: stopped after "), qPrintable(window->verdictLabel->text()));
    QVERIFY(window->startButton->isEnabled());
    QVERIFY(window->saveReportButton->isEnabled());
    QString error;
    QTemporaryDir out;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("run.json"));
    // The default of true makes a report without the field fail the check, as a missing value
    // would otherwise read as false.
    QCOMPARE(run.value("passed").toBool(true), false);
    QCOMPARE(run.value("incomplete").toBool(), true);
    QCOMPARE(run.value("stopCause").toString(), QStringLiteral("user"));
    QCOMPARE(run.value("vectors").toArray().size(), report.vectors.size());
}

void TestTestWindow::unplugMidRunKeepsTheRowsDone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("quick suite") << "suite";
    // Unplugged in its third round: each ray keeps the interval it had narrowed to.
    QTest::newRow("frequency map") << "map";
    QTest::newRow("duration sweep") << "sweep";
    // Two tones a play: the tones kept are whole plays.
    QTest::newRow("timing") << "timing";
}

// One test for four kinds of run. The board is disconnected part of the way through, and the
// window must say so once, keep what was measured, and give the board and not the user as the
// cause of the stop.
void TestTestWindow::unplugMidRunKeepsTheRowsDone()
{
#ifndef Q_OS_UNIX
    QSKIP("the board is unplugged by a signal to its process");
#else
    QFETCH(QString, kind);
    const bool map = kind == QLatin1String("map");
    if (noAudioServer())
        QSKIP("needs the audio server");
    if (!loopPort().isEmpty())
        QSKIP("unplugs only a board of its own");
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Checked before the process is signalled: kill with 0 would send the signal to the test's own
    // process group.
    QVERIFY(loop->board.processId() > 0);
    ModalAnswerer answerer;
    if (map) {
        window->showRun(testwindow::RunKind::Map);
        window->mapSymbolsEdit->setText(QStringLiteral("5"));
        window->mapRaysSpin->setValue(4);
        window->mapResolutionSpin->setValue(0.5);
    } else if (kind == QLatin1String("sweep")) {
        // From 16 to 46 in steps of 2 makes 16 points, enough that three are done long before the
        // end.
        chooseDurationSweep(*window, 16, 46, 2, 2);
    } else if (kind == QLatin1String("timing")) {
        // Two symbols in 8 rounds: 16 tones, two to a play.
        chooseTiming(*window, QStringLiteral("15"), 8);
    }
    // A map has one row per symbol however far it has come, so its progress is read from the words
    // of the bar and not from the table.
    const QRegularExpression thirdRound(QStringLiteral("^round 3 of "));
    when(window.get(),
         [&] {
             // A timing run's rows are its symbols': its progress counts the tones.
             if (kind == QLatin1String("timing"))
                 return window->progressBar->value() >= RowsBeforeInterrupt;
             return map ? thirdRound.match(window->progressBar->format()).hasMatch()
                        : window->resultTable->rowCount() >= RowsBeforeInterrupt;
         },
         [&] { ::kill(pid_t(loop->board.processId()), SIGUSR1); });
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    // Exactly one box. A lost board could be noticed in several places, and the user must not have
    // to close a box for each.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 1, QuickSuiteTimeoutMs);
    QVERIFY2(answerer.texts().first().contains(QStringLiteral("disconnected")), qPrintable(answerer.texts().first()));
    QVERIFY(window->lastReport());
    const receiver::RunReport &report = *window->lastReport();
    QVERIFY(report.incomplete);
    if (map) {
        QVERIFY(report.map);
        QVERIFY(report.map->incomplete);
        // Two rounds were complete when the third was cut off, and they have to be in the report.
        QVERIFY2(report.map->rounds >= 2, qPrintable(QString::number(report.map->rounds)));
        QCOMPARE(column(window->resultTable, 0), QStringList{"5"});
        // Every ray drawn, those not narrowed down yet as such.
        const receiver::chart::Chart &c = window->mapChartView->chart();
        // A vertex may be found, open or unresolved, each with a class of its own. Together they
        // must make up the four rays, so that none is left out of the picture.
        QCOMPARE(itemsOfClass(c, "vertex") + itemsOfClass(c, "vertex open") + itemsOfClass(c, "vertex unresolved"), 4);
    } else if (kind == QLatin1String("sweep")) {
        QCOMPARE(report.sweeps.size(), 1);
        QVERIFY(report.sweeps.first().incomplete);
        QCOMPARE(report.sweeps.first().points.size(), window->resultTable->rowCount());
        QVERIFY(window->resultTable->rowCount() >= RowsBeforeInterrupt);
    } else if (kind == QLatin1String("timing")) {
        QVERIFY(report.receiverTiming);
        QVERIFY(report.receiverTiming->incomplete);
        const qsizetype tones = report.receiverTiming->tones.size();
        // Tones are kept by whole plays of two, so their number is even: a play broken off in the
        // middle gives no tone at all.
        QVERIFY2(tones >= RowsBeforeInterrupt && tones < 16 && tones % 2 == 0, qPrintable(QString::number(tones)));
    } else {
        QCOMPARE(report.vectors.size(), window->resultTable->rowCount());
        QVERIFY(window->resultTable->rowCount() >= RowsBeforeInterrupt);
    }
    QVERIFY(window->startButton->isEnabled());
    QVERIFY(window->saveReportButton->isEnabled());
    // The cause stays: not a Stop's words in the verdict, and named in the saved report.
    QVERIFY2(window->verdictLabel->text().startsWith(QStringLiteral("INCOMPLETE: board disconnected after ")),
             qPrintable(window->verdictLabel->text()));
    if (kind == QLatin1String("suite"))
        keepShot(QStringLiteral("board-disconnected"));
    QString error;
    QTemporaryDir out;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("run.json"));
    // The saved report names the cause by a word for programs and by a sentence for people. Both
    // are checked, as they are written apart.
    QCOMPARE(run.value("stopCause").toString(), QStringLiteral("board"));
    QVERIFY(run.value("stopDetail").toString().contains(QStringLiteral("disconnected")));
    if (map)
        QCOMPARE(run.value("map").toObject().value("incomplete").toBool(), true);
    if (kind == QLatin1String("sweep"))
        QCOMPARE(run.value("sweeps").toArray().at(0).toObject().value("points").toArray().size(),
                 report.sweeps.first().points.size());
    if (kind == QLatin1String("timing"))
        QCOMPARE(run.value("receiverTiming").toObject().value("tones").toArray().size(),
                 report.receiverTiming->tones.size());
    QFile page(out.filePath("index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(page.readAll()).contains(QStringLiteral("the board was disconnected or stopped answering")));
#endif
}

// The port does not exist on any machine this runs on. The box has to name it, and the window must
// be as usable afterwards as before.
void TestTestWindow::missingPortGivesItsBox()
{
    const QString port = QStringLiteral("/dev/ttyNOSUCHBOARD");
    auto window = openWindow(port);
    ModalAnswerer answerer;
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 1, ErrorTimeoutMs);
    QVERIFY2(answerer.texts().first().startsWith(QStringLiteral("Connection to %1 failed, error ").arg(portNameForMessage(port))),
             qPrintable(answerer.texts().first()));
    // Usable at once: Start again gives the same box.
    QVERIFY(!window->isRunning());
    QVERIFY(window->startButton->isEnabled());
    QVERIFY(window->portCombo->isEnabled());
    // Nothing was measured, so there is nothing to save.
    QVERIFY(!window->saveReportButton->isEnabled());
    // A second attempt must end in the same way. A connection left half open by the first would
    // show here as another message or as none.
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 2, ErrorTimeoutMs);
    QCOMPARE(answerer.texts().at(1), answerer.texts().at(0));
}

// Refused before any connection: the run would end at its first tone.
void TestTestWindow::missingAudioOutputIsRefusedAtStart()
{
    ReceiverTestWindow window;
    // This port does not exist either, yet the box expected below is about the sound output. That
    // proves the output is looked at before the board.
    window.presetPort(QStringLiteral("/dev/ttyNOSUCHBOARD"));
    window.presetDevice(QStringLiteral("no-such-output"));
    ModalAnswerer answerer;
    answerer.setOnBox([](QMessageBox *) { keepShot(QStringLiteral("no-such-output")); });
    window.show();
    window.startButton->click();
    // Counted directly after the click and not waited for: the refusal comes while Start is being
    // handled, before any run exists.
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().startsWith(QStringLiteral("Audio output no-such-output is not there")),
             qPrintable(answerer.texts().first()));
#ifdef Q_OS_WIN
    // Under wine the outputs are the prefix's sound set-up's: the box names them or says there are none.
    QVERIFY2(answerer.texts().first().contains(QStringLiteral("The outputs there are: "))
                 || answerer.texts().first().contains(QStringLiteral("no audio output is")),
             qPrintable(answerer.texts().first()));
#else
    if (!noAudioServer())
        QVERIFY2(answerer.texts().first().contains(QStringLiteral("The outputs there are: ")),
                 qPrintable(answerer.texts().first()));
#endif
    QVERIFY(!window.isRunning());
    QVERIFY(window.startButton->isEnabled());
}

// Start and close ask Save / Discard / Cancel over unsaved results; Cancel keeps everything.
void TestTestWindow::unsavedResultsAskBeforeTheyGo()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Gives the window one short run whose results are not saved, which is the state all of the
    // questions below are about.
    QVERIFY(finishShortRun(*window));
    QVERIFY(window->hasUnsavedResults());
    // What the window shows is kept here, so that it can be compared after each Cancel.
    const QString started = window->lastReport()->started;
    const QString verdict = window->verdictLabel->text();
    const QStringList rows = column(window->resultTable, 1);
    QVERIFY(!verdict.isEmpty());

    ModalAnswerer answerer(QMessageBox::Cancel);
    QList<QMessageBox::StandardButtons> buttons;
    // Notes the buttons of each box before it is answered, since the box is gone afterwards.
    answerer.setOnBox([&](QMessageBox *box) {
        buttons << box->standardButtons();
        keepShot(QStringLiteral("unsaved-") + QString::number(buttons.size()));
    });
    window->startButton->click();
    QCOMPARE(answerer.texts().size(), 1);
    // The question quotes the verdict that would be lost, so that the user knows which results are
    // meant.
    QVERIFY2(answerer.texts().first().contains(QStringLiteral("not saved")) && answerer.texts().first().contains(verdict),
             qPrintable(answerer.texts().first()));
    QCOMPARE(buttons.first(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QVERIFY(!window->isRunning());
    QCOMPARE(window->lastReport()->started, started);
    QCOMPARE(window->verdictLabel->text(), verdict);
    QCOMPARE(column(window->resultTable, 1), rows);
    QVERIFY(window->saveReportButton->isEnabled());

    // Closing asks the same; Cancel leaves the window open.
    window->close();
    // Closing a window and having the question cancelled must leave it on the screen with its
    // results.
    QCOMPARE(answerer.texts().size(), 2);
    QCOMPARE(buttons.last(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QVERIFY(window->isVisible());
    QCOMPARE(window->lastReport()->started, started);

    // Save in the box saves through the dialog, and the new run goes ahead.
    QTemporaryDir out;
    const QString first = out.filePath(QStringLiteral("first"));
#ifndef Q_OS_WIN
    answerer.setConfirmAnswer(QMessageBox::Save);
    // Arranged before the run is started, as the file dialog appears inside the click on Start,
    // after the question has been answered with Save.
    when(window.get(), [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
             auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
             dialog->setDirectory(out.path());
             dialog->selectFile(first);
             static_cast<QDialog *>(dialog)->accept();
         });
    QVERIFY(finishShortRun(*window));
    QCOMPARE(answerer.texts().size(), 3);
    QCOMPARE(testwindow::reportFilesIn(first).size(), 3);
    // What was saved is the earlier run and not the new one: the start time in the file is the one
    // kept at the beginning.
    QCOMPARE(readJson(QDir(first).filePath("run.json")).value("started").toString(), started);
    QVERIFY(window->lastReport()->started != started);
#endif
    // The number so far depends on the platform, as the part with the file dialog is not run on
    // Windows. The checks below count from here.
    const int asked = int(answerer.texts().size());

    // Saved, a new run starts without asking; Discard lets the window close over its results.
    QString error;
    QVERIFY2(window->saveReportTo(out.filePath("second"), &error), qPrintable(error));
    QVERIFY(!window->hasUnsavedResults());
    QVERIFY(finishShortRun(*window));
    // No further question was asked, which shows that saving had cleared the state of unsaved
    // results.
    QCOMPARE(answerer.texts().size(), asked);
    QVERIFY(window->hasUnsavedResults());
    answerer.setConfirmAnswer(QMessageBox::Discard);
    window->close();
    QCOMPARE(answerer.texts().size(), asked + 1);
    QVERIFY(!window->isVisible());
}

// The two rows fail at different points: one port cannot be opened at all, the other opens but
// nothing answers on it.
void TestTestWindow::failedConnectKeepsTheResults_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("text");
    QTest::newRow("port that does not exist") << "none" << "The serial ports there are: /dev/ttyKEEP0, /dev/ttyKEEP1";
    // What its box says is the board's link's to decide; here only that the results stay.
    QTest::newRow("board that does not answer") << "silent" << QString();
}

// A run that measured nothing leaves the last results as they were, Save and all.
void TestTestWindow::failedConnectKeepsTheResults()
{
    QFETCH(QString, board);
    QFETCH(QString, text);
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    QVERIFY(finishShortRun(*window));
    const QString started = window->lastReport()->started;
    const QString verdict = window->verdictLabel->text();
    const QStringList rows = column(window->resultTable, 1);
    // The number of tones drawn in the diagram, so that the chart can be compared after the
    // failure as well as the table.
    const int diagram = itemsOfClass(window->timingChartView->chart(), "played");
    QVERIFY(diagram > 0);

    // Lives to the end of the test, because the window connects to it while the board is silent.
    // It stays null in the other row.
    std::unique_ptr<Board> silent;
    // Replaces the list of serial ports for as long as it lives, so the names in the message do
    // not depend on the machine.
    const PortListOverride ports({QStringLiteral("/dev/ttyKEEP0"), QStringLiteral("/dev/ttyKEEP1")});
    if (board == QLatin1String("silent")) {
        sim::Options options;
        options.fault = sim::Fault::Silent;
        silent = startBoard(options);
        QVERIFY(silent);
        window->portCombo->setEditText(silent->slavePath());
    } else {
        window->portCombo->setEditText(QStringLiteral("/dev/ttyNOSUCHBOARD"));
    }
    // The unsaved results' box is answered Discard, the failure's box Ok.
    ModalAnswerer answerer(QMessageBox::Discard);
    answerer.setOnBox([&](QMessageBox *) { keepShot(QStringLiteral("failed-connect-") + board); });
    window->startButton->click();
    // Two boxes in order: the question about unsaved results, then the failure. The text is looked
    // for in the second one.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 2, ErrorTimeoutMs);
    QVERIFY2(answerer.texts().at(1).contains(text), qPrintable(answerer.texts().at(1)));
    QTRY_VERIFY(!window->isRunning());
    // Although the user agreed to discard the results, they are still here: they are given up only
    // when a new run has something to show in their place.
    QCOMPARE(window->lastReport()->started, started);
    QCOMPARE(window->verdictLabel->text(), verdict);
    QCOMPARE(column(window->resultTable, 1), rows);
    QCOMPARE(itemsOfClass(window->timingChartView->chart(), "played"), diagram);
    QVERIFY(window->saveReportButton->isEnabled());
    QVERIFY(window->hasUnsavedResults());
}

// The dialog offers a new folder for the run, makes it, says where it saved, and asks before it replaces.
void TestTestWindow::saveNeverReplacesWithoutAsking()
{
#ifdef Q_OS_WIN
    QSKIP("the save dialog is answered on Linux");
#endif
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    QVERIFY(finishShortRun(*window));
    QTemporaryDir out;
    QString offered;
    // Each time the dialog opens: into out, the name it offers kept, and folder chosen when not empty.
    QString folder;
    // Each call answers one dialog, so it has to be called again before each save. An empty folder
    // accepts the name the dialog offers.
    const auto answerDialog = [&] {
        when(window.get(), [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
             [&] {
                 auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                 // Qt's own file dialog keeps its name field under this object name, which is read
                 // before anything is selected, to see what was offered.
                 offered = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
                 keepShot(QStringLiteral("save-dialog"));
                 dialog->setDirectory(out.path());
                 dialog->selectFile(folder.isEmpty() ? offered : folder);
                 static_cast<QDialog *>(dialog)->accept();
                 // A dialog that refused the folder (its box answered) is closed: nothing saved.
                 if (dialog->isVisible())
                     dialog->reject();
             });
    };
    ModalAnswerer answerer(QMessageBox::Cancel);
    // Accepts the offered name in an empty folder, so there is nothing to replace and no box may
    // appear.
    answerDialog();
    QVERIFY(window->saveReport());
    QCOMPARE(answerer.texts(), QStringList());
    // The kind of run, then date and time as eight and six digits. A new name for each run is what
    // keeps two reports from meeting in one folder.
    QVERIFY2(QRegularExpression(QStringLiteral("^timing-\\d{8}-\\d{6}$")).match(offered).hasMatch(), qPrintable(offered));
    // A folder that was not there is made.
    const QString saved = QDir(out.path()).filePath(offered);
    QCOMPARE(testwindow::reportFilesIn(saved), (QStringList{"index.html", "run.json", "junit.xml"}));
    QVERIFY(!window->hasUnsavedResults());
    QVERIFY(window->savedLabel->isVisible());
    QVERIFY2(window->savedLabel->text().contains(QDir::toNativeSeparators(saved)), qPrintable(window->savedLabel->text()));
    {
        // The block ends the catcher's life before the last part of the test, which needs the
        // platform without anyone to open a page.
        UrlCatcher browser;
        QVERIFY(window->openFolderButton->isEnabled());
        window->openFolderButton->click();
        QCOMPARE(browser.urls.size(), 1);
        QCOMPARE(browser.urls.first().toLocalFile(), saved);
    }
    keepShot(QStringLiteral("saved"));

    // The same folder again: Cancel leaves what is there; Replace writes the report.
    QFile page(QDir(saved).filePath("index.html"));
    // Overwrites the saved page with a single word. Whether the word is still there tells later
    // whether the file was replaced.
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("kept");
    page.close();
    folder = saved;
    // The box is recognised by its object name. The pictures and the text check happen while it is
    // open.
    answerer.setOnBox([&](QMessageBox *box) {
        QVERIFY2(box->objectName() == QStringLiteral("replaceReportBox"), qPrintable(box->text()));
        keepShot(QStringLiteral("replace"));
    });
    answerDialog();
    QVERIFY(!window->saveReport());
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().contains(QStringLiteral("holds a report already")), qPrintable(answerer.texts().first()));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArray("kept"));
    page.close();
    // The box's Replace button stands for Yes, so the second attempt with this answer must write
    // the report over the word.
    answerer.setConfirmAnswer(QMessageBox::Yes);
    answerDialog();
    QVERIFY(window->saveReport());
    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(page.readAll()), receiver::reportHtml(*window->lastReport()));
    page.close();

    // Where nothing opens the page (the offscreen platform has no browser), the window says so.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Takes away the check for the replacing box, because the box expected now is a different
        // one.
        answerer.setOnBox({});
        window->openReportButton->click();
        QCOMPARE(answerer.texts().size(), 3);
        QVERIFY2(answerer.texts().last().startsWith(QStringLiteral("Cannot open the report: no browser opened ")),
                 qPrintable(answerer.texts().last()));
    }
}

// A screen reader reads the verdict itself, and hears it change; the progress in words.
void TestTestWindow::tableIsAsRichAsThePageAndExports()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Chooses the suite and only its first two vectors, which is enough rows to tell one from
    // another and keeps the run short.
    window->showRun(testwindow::RunKind::Suite);
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    for (int i = 0; i < window->vectorList->count(); ++i)
        window->vectorList->item(i)->setCheckState(i < 2 ? Qt::Checked : Qt::Unchecked);
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning() && window->lastReport(), QuickSuiteTimeoutMs);
    QTableWidget &table = *window->resultTable;
    QCOMPARE(table.rowCount(), 2);
    // The page's columns, with the page's figures.
    const QList<QStringList> header = tableCells(table, {-1});
    // The delays at the digits the run's sampling allows, which the heading states.
    const std::optional<double> resolution = receiver::delayResolutionMs(*window->lastReport());
    // The delays are only as fine as the readings of the pin allow. Without a known resolution the
    // headings could not state one.
    QVERIFY(resolution && *resolution > 0);
    const QString within = receiver::resolutionFigure(*resolution);
    // Leaves out the first five headings, which do not change with the run.
    QCOMPARE(header.first().mid(5), (QStringList{"detect " + within, "release " + within, "missed", "wrong", "extra",
                                                 "error rate (95 % Wilson)"}));
    // Each figure is formatted from the report by the functions the page uses and compared with
    // the cell, so table and page cannot round differently.
    for (int r = 0; r < table.rowCount(); ++r) {
        const receiver::VectorResult &v = window->lastReport()->vectors.at(r);
        QVERIFY(v.medianDetectMs && v.medianReleaseMs);
        QCOMPARE(table.item(r, 5)->text(), receiver::figureText(*v.medianDetectMs, resolution, {}));
        QCOMPARE(table.item(r, 6)->text(), receiver::figureText(*v.medianReleaseMs, resolution, {}));
        QCOMPARE(table.item(r, 7)->text(), QString::number(v.errors.missed));
        QCOMPARE(table.item(r, 10)->text(),
                 receiver::rateText(receiver::wilsonInterval(v.errors.errors(), v.errors.played), v.errors.played));
    }

    // Ctrl+C copies the selected rows, whole, under the header.
    table.setFocus();
    // Selects the second row only, so a copy that took the first row or the whole table would be
    // noticed.
    table.selectRow(1);
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    QStringList copied;
    // Header and selected row, with tabs between cells and a line feed after each row: the form
    // that spreadsheets take when pasting.
    for (const QStringList &row : tableCells(table, {-1, 1}))
        copied << row.join(QLatin1Char('\t'));
    QCOMPARE(QApplication::clipboard()->text(), copied.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // The export reads back cell by cell, a cell that needs quoting too.
    table.setItem(0, 1, new QTableWidgetItem(QStringLiteral("twist \"+4\" dB,\nlevel -10")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.csv"));
    QString error;
    QVERIFY2(window->exportCsvTo(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read back with the parser above, whose rules are written apart from the export's. The cell
    // with quotes, a comma and a line break has to come back as one.
    QCOMPARE(parseCsv(QString::fromUtf8(file.readAll())), tableCells(table, {-1, 0, 1}));
    // The folder does not exist, so the file cannot be created, and the error has to say that it
    // concerns the table's file.
    QVERIFY(!window->exportCsvTo(dir.filePath(QStringLiteral("no-folder/table.csv")), &error));
    QVERIFY2(error.startsWith(QStringLiteral("table file ")), qPrintable(error));
}

// Selecting a row must bring up the diagram of just that row. A suite is played for the rows with
// vectors, then a timing run for those with symbols.
void TestTestWindow::selectedRowShowsItsDiagram()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    fillScreenForShots(*window);
    // Two vectors of the quick suite.
    window->showRun(testwindow::RunKind::Suite);
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    for (int i = 0; i < window->vectorList->count(); ++i)
        window->vectorList->item(i)->setCheckState(i < 2 ? Qt::Checked : Qt::Unchecked);
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning() && window->lastReport(), QuickSuiteTimeoutMs);
    // A reference into the window's own report, used only until the timing run further down takes
    // its place.
    const RunReport &suite = *window->lastReport();
    QCOMPARE(suite.vectors.size(), 2);
    // A copy and not a reference, as the chart changes with each selected row and is compared at
    // the end.
    const receiver::chart::Chart before = window->timingChartView->chart();
    // The second row first, then the first, so that each selection changes the diagram. Starting
    // with a row already shown could pass without doing anything.
    for (int row : {1, 0}) {
        const VectorResult &v = suite.vectors.at(row);
        QVERIFY(!v.tones.isEmpty());
        window->resultTable->selectRow(row);
        const receiver::chart::Chart &c = window->timingChartView->chart();
        QVERIFY2(c.title.startsWith(v.name + QStringLiteral(": the tones, pin 7 (tone valid) and the code")),
                 qPrintable(c.title));
        QCOMPARE(itemsOfClass(c, "tone"), v.tones.size());
        // Only tones that the receiver detected have a high of the pin and a code to draw; a tone
        // that was missed still has its own mark.
        const int rose = int(std::count_if(v.tones.cbegin(), v.tones.cend(), [](const ToneTiming &t) { return t.detected(); }));
        QCOMPARE(itemsOfClass(c, "pin-high"), rose);
        QCOMPARE(itemsOfClass(c, "code"), rose);
        QVERIFY(itemsOfClass(c, "detect") >= rose);
        QCOMPARE(window->chartTabs->currentWidget(), window->timingTab);
        keepShot(QStringLiteral("row-diagram-") + v.name);
    }
    QVERIFY(window->timingChartView->chart().title != before.title);

    // A timing row: the tone its symbol is shown by, the delays at the run's resolution.
    const ModalAnswerer discard(QMessageBox::Discard);
    // Starting this run raises the question about the suite's unsaved results, which the object
    // above answers with Discard.
    chooseTiming(*window, QStringLiteral("15"), 2);
    QStringList liveHeads;
    // Column 2 holds the delays in the timing table but the expected digits in the suite's, so the
    // heading's first word tells which table is there. Heading and cell are kept together with a
    // tab between them.
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(), [&] {
        // Once the timing's rows have taken the suite's place.
        if (window->isRunning() && window->resultTable->rowCount() > 0
            && window->resultTable->horizontalHeaderItem(2)->text().startsWith(QStringLiteral("detect")))
            liveHeads << window->resultTable->horizontalHeaderItem(2)->text() + QLatin1Char('\t')
                             + window->resultTable->item(0, 2)->text();
    });
    window->startButton->click();
    // A report is there already from the suite, so the wait asks for one that holds timing
    // results.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning() && window->lastReport() && window->lastReport()->receiverTiming,
                             SweepTimeoutMs);
    const TimingResult &timing = *window->lastReport()->receiverTiming;
    const double resolution = timing.resolutionMs();
    QVERIFY(resolution > 0);
    // The resolution beside the delays, and their digits no finer, while the run went on too.
    QVERIFY(!liveHeads.isEmpty());
    // Each heading caught during the run states a resolution, and the cell beside it must not show
    // more decimals than that resolution supports. Digits beyond it would claim a precision the
    // readings do not have.
    for (const QString &live : liveHeads) {
        const QRegularExpressionMatch stated = QRegularExpression(QStringLiteral("^detect ±([\\d.]+) ms: ")).match(live);
        QVERIFY2(stated.hasMatch(), qPrintable(live));
        QVERIFY2(mostDecimals(live.section('\t', 1)) <= receiver::decimalsFor(stated.captured(1).toDouble()),
                 qPrintable(live));
    }
    QCOMPARE(window->resultTable->horizontalHeaderItem(2)->text(),
             QStringLiteral("detect ±%1 ms: min / median / p95 / max").arg(chart::number(resolution, 1)));
    QCOMPARE(window->resultTable->horizontalHeaderItem(3)->text(),
             QStringLiteral("release ±%1 ms: min / median / p95 / max").arg(chart::number(resolution, 1)));
    // Columns 2 and 3 are the detect and release delays, held to the same rule in the finished
    // table.
    for (int r = 0; r < window->resultTable->rowCount(); ++r)
        for (int c : {2, 3})
            QVERIFY2(mostDecimals(window->resultTable->item(r, c)->text()) <= receiver::decimalsFor(resolution),
                     qPrintable(window->resultTable->item(r, c)->text()));
    QVERIFY2(window->verdictLabel->text().endsWith(QStringLiteral("; every delay ±%1 ms").arg(chart::number(resolution, 1))),
             qPrintable(window->verdictLabel->text()));
    // The rows follow the symbols 1 and 5, so the second row is that of the 5.
    window->resultTable->selectRow(1);
    QVector<ToneTiming> fives;
    for (const ToneTiming &t : timing.tones)
        if (t.symbol == QLatin1Char('5'))
            fives << t;
    // A symbol was played several times and one of these tones is drawn. The engine says which, as
    // a place in the list given to it, and the title counts tones from 1, hence the added one.
    const ToneTiming &shown = fives.at(shownTone(fives));
    const receiver::chart::Chart &c = window->timingChartView->chart();
    QVERIFY2(c.title.startsWith(QStringLiteral("tone %1 (5): ").arg(shown.index + 1)), qPrintable(c.title));
    QCOMPARE(itemsOfClass(c, "tone"), 1);
    QCOMPARE(itemsOfClass(c, "pin-high"), 1);
    // Finds the first item of a class that has a tooltip, as items of one class may be drawn
    // without one.
    const auto tooltipOf = [&](const QString &cls) {
        for (const receiver::chart::Item &item : c.items)
            if (item.cls == cls && !item.tooltip.isEmpty())
                return item.tooltip;
        return QString();
    };
    keepShot(QStringLiteral("row-diagram-timing"));
    QCOMPARE(tooltipOf("detect"), QStringLiteral("detect %1 ms").arg(figureText(*shown.detectMs, resolution, {})));
    QCOMPARE(tooltipOf("release"), QStringLiteral("release %1 ms").arg(figureText(*shown.releaseMs, resolution, {})));
}

// Uses a chart view on its own, without a window or a run. It need not be shown on a screen for
// this: it is painted into an image and gets its events directly.
void TestTestWindow::chartZoomsAndSaves()
{
    testwindow::ChartView view;
    view.resize(LeastChartSize * 2);
    view.setChart(sweepChart(durationSweep()));
    const QImage whole = view.grab().toImage();
    // A point away from the middle. At the centre a zoom that ignored the pointer would look the
    // same as the right one.
    const QPointF at(view.width() / 4.0, view.height() / 2.0);
    // One notch of a usual mouse wheel is reported as 120 units, and positive values turn away
    // from the user, which zooms in.
    const auto wheel = [&](int notches) {
        QWheelEvent event(at, view.mapToGlobal(at), {}, QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    };
    wheel(2);
    QVERIFY(view.zoom().m11() > 1);
    // The point under the pointer stays where it was.
    QCOMPARE(view.zoom().map(at), at);
    QVERIFY(view.grab().toImage() != whole);
    // Turns back twice as far as it went in. The view must stop at the whole chart and not shrink
    // it further.
    wheel(-4);
    QVERIFY(view.zoom().isIdentity());
    QCOMPARE(view.grab().toImage(), whole);

    QTemporaryDir dir;
    QString error;
    QVERIFY2(view.saveTo(dir.filePath(QStringLiteral("chart.svg")), &error), qPrintable(error));
    QFile svg(dir.filePath(QStringLiteral("chart.svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    // The saved file holds the same text as the chart's own SVG, so a zoomed or resized view does
    // not change what is saved.
    QCOMPARE(QString::fromUtf8(svg.readAll()), chart::chartSvg(view.chart()));
    QVERIFY2(view.saveTo(dir.filePath(QStringLiteral("chart.PNG")), &error), qPrintable(error));
    QCOMPARE(QImage(dir.filePath(QStringLiteral("chart.PNG"))).size(), view.size());
    // The ending of the name decides the format. An unknown one is refused with a message naming
    // the two that work, instead of a file in a format nobody asked for.
    QVERIFY(!view.saveTo(dir.filePath(QStringLiteral("chart.txt")), &error));
    QVERIFY2(error.contains(QStringLiteral("neither .png nor .svg")), qPrintable(error));
}

void TestTestWindow::seenSymbolsMarkTheMissedAndWrong_data()
{
    // Each symbol as shown: a letter for its mark (r right, m missed, w wrong, x extra) after it.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("marks");
    QTest::newRow("missed inside and at the end") << "123A456B789C*0#D" << "123A456789*0#"
                                                  << "1r2r3rAr4r5r6rBm7r8r9rCm*r0r#rDm";
    // With everything seen each symbol is marked as right, which is the simplest case of the
    // notation.
    QTest::newRow("all seen") << "159D" << "159D" << "1r5r9rDr";
    // The wrong symbol is shown as it was seen, an 8 and not the 9 that was played.
    QTest::newRow("one wrong") << "159D" << "158D" << "1r5r8wDr";
    // The 6 was never played, so it is an extra one, and the 9 after it still counts as right.
    QTest::newRow("one extra") << "159D" << "1569D" << "1r5r6x9rDr";
    QTest::newRow("none seen") << "12" << "" << "1m2m";
}

void TestTestWindow::seenSymbolsMarkTheMissedAndWrong()
{
    QFETCH(QString, expected);
    QFETCH(QString, seen);
    QFETCH(QString, marks);
    const QVector<testwindow::SymbolMark> got = testwindow::markSymbols(expected, seen);
    QString text;
    QString shown;
    for (const testwindow::SymbolMark &m : got) {
        // The marks' kinds serve as index into the four letters, so their order in the enumeration
        // has to be right, missed, wrong and extra.
        text += m.symbol;
        text += QLatin1Char("rmwx"[m.kind]);
        // Leaving out the missed symbols must give back exactly what was seen, so nothing is
        // invented or dropped by the marking.
        if (m.kind != testwindow::SymbolMark::Missed)
            shown += m.symbol;
    }
    QCOMPARE(text, marks);
    QCOMPARE(shown, seen);
    // As many marks as the engine counts errors.
    const receiver::DigitErrors errors = receiver::countDigitErrors(expected, seen);
    // The marking and the counting are separate pieces of code that both line up the two strings.
    // This holds them to the same number of errors.
    QCOMPARE(int(std::count_if(got.begin(), got.end(),
                               [](const testwindow::SymbolMark &m) { return m.kind != testwindow::SymbolMark::Right; })),
             errors.errors());
    const QString html = testwindow::markedSymbolsHtml(got);
    // Missed symbols are struck through, wrong and extra ones are bold. The blank in the searched
    // text keeps other tags that begin with the same letter from being counted.
    QCOMPARE(html.count(QStringLiteral("<s ")), int(errors.missed));
    QCOMPARE(html.count(QStringLiteral("<b ")), int(errors.wrong + errors.extra));
}

void TestTestWindow::verdictIsInTheAccessibilityTree()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Asked for before the run and kept, so the check after the run goes through the same object a
    // screen reader would hold.
    QAccessibleInterface *verdict = QAccessible::queryAccessibleInterface(window->verdictLabel);
    QVERIFY(verdict);
    QCOMPARE(verdict->text(QAccessible::Description), QStringLiteral("Verdict"));
    QVERIFY(finishShortRun(*window));
    QVERIFY(window->verdictLabel->text().startsWith(QStringLiteral("PASS")));
    // The label's name follows its text. A fixed name would have a reader say the same word
    // whatever the result was.
    QCOMPARE(verdict->text(QAccessible::Name), window->verdictLabel->text());
    // The progress bar's words too, not only its value.
    QAccessibleInterface *progress = QAccessible::queryAccessibleInterface(window->progressBar);
    QCOMPARE(progress->text(QAccessible::Description), QStringLiteral("done"));
    // Each result label is found by its text, as a screen reader's user would.
    QString error;
    QTemporaryDir out;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    QAccessibleInterface *saved = QAccessible::queryAccessibleInterface(window->savedLabel);
    QVERIFY(saved && saved->text(QAccessible::Name).contains(QDir::toNativeSeparators(QFileInfo(out.path()).absoluteFilePath())));
}

// The calibration's failure names the window's fields, not the command line's options.
void TestTestWindow::calibrationFailureNamesTheWindowsFields()
{
    if (noAudioServer())
        QSKIP("needs the audio server");
    if (!loopPort().isEmpty())
        QSKIP("needs a receiver of its own that hears nothing");
#ifdef Q_OS_WIN
    QSKIP("its listening board runs on Linux: the closed loop under wine is the Windows leg's");
#endif
    SimBoard board;
    QString error;
    // The receiver hears nothing below -20 dBFS; the window plays at -40.
    QVERIFY2(board.start({"--listen", "--receiver", "reference", "--min-level-dbfs", "-20"}, &error), qPrintable(error));
    auto window = openWindow(board.port());
    // Twenty decibels below what this receiver hears, so the calibration's tones go out but none
    // is detected.
    window->referenceSpin->setValue(-40);
    chooseTiming(*window, QStringLiteral("5"), 1);
    ModalAnswerer answerer;
    answerer.setOnBox([](QMessageBox *) { keepShot(QStringLiteral("calibration-failed")); });
    window->startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 1, ErrorTimeoutMs);
    const QString text = answerer.texts().first();
    QVERIFY2(text.startsWith(QStringLiteral("Calibration failed")), qPrintable(text));
    // Two hyphens would mean that the text names an option of the command line, which a user of
    // the window has never seen.
    QVERIFY2(!text.contains(QStringLiteral("--")), qPrintable(text));
    QString field;
    // Looks up the label that belongs to the field and takes its text without the ampersand and
    // its last character. The message has to use the very words on the screen.
    for (const QLabel *label : window->findChildren<QLabel *>())
        if (label->buddy() == window->referenceSpin)
            field = label->text().remove(QLatin1Char('&')).chopped(1);
    QCOMPARE(field, QStringLiteral("0 dBm0 at (dBFS)"));
    QVERIFY2(text.contains(field), qPrintable(text));
    QTRY_VERIFY(!window->isRunning());
    // A failed calibration is not a run: no report may exist, not even an empty one.
    QVERIFY(!window->lastReport());
}

void TestTestWindow::sweepDrawsItsPoints()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // The four durations lie on both sides of the receiver's change from rejecting to accepting,
    // so a boundary can be found between them.
    chooseDurationSweep(*window, 22, 46, 8, 2);
    QVector<int> pointsDrawn;
    // The row is inserted before the chart is redrawn. Waiting for the next turn of the event loop
    // lets the window finish with the point first, and then the chart's points are counted.
    connect(window->resultTable->model(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
        QTimer::singleShot(0, window.get(), [&] { pointsDrawn << itemsOfClass(window->sweepChartView->chart(), "point"); });
    });
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);

    // The chart grew by one point per measured value, and ends with all four and the boundary.
    // The last point's count may still be queued when the report is in.
    QTRY_COMPARE(pointsDrawn, (QVector<int>{1, 2, 3, 4}));
    const receiver::chart::Chart &c = window->sweepChartView->chart();
    QCOMPARE(itemsOfClass(c, "point"), 4);
    QCOMPARE(itemsOfClass(c, "boundary"), 1);
    // One band for durations that must be refused and one for those that must be accepted.
    QCOMPARE(itemsOfClass(c, "band non-operate") + itemsOfClass(c, "band operate"), 2);
    QCOMPARE(column(window->resultTable, 0), (QStringList{"22", "30", "38", "46"}));
    const receiver::SweepResult &sweep = window->lastReport()->sweeps.first();
    QVERIFY(sweep.boundary.found);
    // The receiver accepts from 34 ms and rejects up to 26 ms.
    QVERIFY2(sweep.boundary.value > 26 && sweep.boundary.value < 38, qPrintable(QString::number(sweep.boundary.value)));
    QCOMPARE(window->chartTabs->currentWidget(), window->sweepChartView);
    QVERIFY2(window->verdictLabel->text().startsWith("PASS"), qPrintable(window->verdictLabel->text()));
}

void TestTestWindow::timingDrawsTheDiagram()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Two symbols in two rounds, four tones in all. The table gets one row per symbol and one for
    // the whole run.
    chooseTiming(*window, QStringLiteral("15"), 2);
    // The tones in the detect histogram as each tone's progress shows: it grows with the run.
    const auto histogramTones = [&] {
        int tones = 0;
        for (const receiver::chart::Item &item : window->detectHistogramView->chart().items)
            if (item.cls == QLatin1String("bin"))
                tones += item.tooltip.section(QStringLiteral(": "), -1).toInt();
        return tones;
    };
    QStringList progress;
    QVector<int> liveTones;
    // Looks at the histogram at each step of the progress. The counts 1 and 3 have to occur among
    // those noted, which shows that it was redrawn during the run.
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(), [&] {
        progress << window->progressBar->format();
        liveTones << histogramTones();
    });
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);
    QVERIFY(!window->lastReport()->incomplete);
    QVERIFY(window->lastReport()->receiverTiming);
    QCOMPARE(window->lastReport()->receiverTiming->tones.size(), 4);
    QVERIFY2(liveTones.contains(1) && liveTones.contains(3), qPrintable(progress.join('\n')));
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                         [](const QString &p) { return QRegularExpression("^tone 3 of 4 · \\d+:\\d\\d left$").match(p).hasMatch(); }),
             qPrintable(progress.join('\n')));
    // One row per symbol and one for all, as dtmf-rig timing's table.
    QCOMPARE(column(window->resultTable, 0), (QStringList{"1", "5", "all"}));
    QCOMPARE(column(window->resultTable, 1), (QStringList{"2 (0)", "2 (0)", "4 (0)"}));
    QCOMPARE(column(window->resultTable, 4), (QStringList{"0", "0", "0"}));
    QCOMPARE(column(window->resultTable, 5), (QStringList{"0", "0", "0"}));
    // Four figures separated by slashes, in the order the heading gives: least, median, 95th
    // percentile and greatest.
    for (const QString &detect : column(window->resultTable, 2))
        QVERIFY2(QRegularExpression("^[\\d.]+ / [\\d.]+ / [\\d.]+ / [\\d.]+$").match(detect).hasMatch(), qPrintable(detect));
    // Once the run is over, the bins together must hold each of the four tones once.
    QCOMPARE(histogramTones(), 4);
    QVERIFY(itemsOfClass(window->releaseHistogramView->chart(), "bin") >= 1);
    QCOMPARE(itemsOfClass(window->detectHistogramView->chart(), "median"), 1);
    const receiver::chart::Chart &c = window->timingChartView->chart();
    QCOMPARE(itemsOfClass(c, "played"), 4);
    QCOMPARE(itemsOfClass(c, "pin-high"), 4);
    QCOMPARE(window->chartTabs->currentWidget(), window->timingTab);
    QVERIFY2(window->verdictLabel->text().startsWith("PASS"), qPrintable(window->verdictLabel->text()));
    QCOMPARE(window->lastReport()->command, QStringLiteral("timing"));

    // Saved, the folder holds dtmf-rig timing's page, JSON and JUnit.
    QString error;
    QTemporaryDir out;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    QFile json(out.filePath("run.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject timing = QJsonDocument::fromJson(json.readAll()).object().value("receiverTiming").toObject();
    QVERIFY(!timing.isEmpty());
    // The saved run says which profile it was judged under and where its lengths came from, so it
    // can be understood without the window that made it.
    QCOMPARE(timing.value("profile").toString(), QLatin1String(receiver::DefaultProfileName));
    QCOMPARE(timing.value("toneFrom").toString(), QStringLiteral("the window's tone length"));
    QCOMPARE(timing.value("pauseFrom").toString(), QStringLiteral("the window's pause length"));
    QVERIFY(QFile::exists(out.filePath("junit.xml")));
    QFile page(out.filePath("index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The heading names the profile and where the tone and pause came from.
    QVERIFY2(html.contains(QStringLiteral("under %1: tone = the window").arg(QLatin1String(receiver::DefaultProfileName))),
             qPrintable(html.left(2000)));
}

void TestTestWindow::stoppedTimingKeepsItsTones()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // Four symbols in four rounds make 16 tones, so a stop after two leaves most of them unplayed.
    chooseTiming(*window, QStringLiteral("159D"), 4);
    constexpr int TonesBeforeStop = 2;
    bool stopped = false;
    when(window.get(), [&] { return window->progressBar->value() >= TonesBeforeStop; },
         [&] {
             // Presses the button first and then sets the flag. The bounded wait below therefore
             // begins only after the window has been told to stop.
             QTest::mouseClick(window->stopButton, Qt::LeftButton);
             stopped = true;
         });
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stopped, SweepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), StopBoundMs);
    const receiver::RunReport &report = *window->lastReport();
    QVERIFY(report.incomplete);
    QVERIFY(report.receiverTiming);
    const int tones = int(report.receiverTiming->tones.size());
    // More than two may have been counted, because the play under way can add its tones before the
    // run ends.
    QVERIFY2(tones >= TonesBeforeStop && tones < 16, qPrintable(QString::number(tones)));
    QCOMPARE(column(window->resultTable, 0).last(), QStringLiteral("all"));
    QCOMPARE(column(window->resultTable, 1).last(), QStringLiteral("%1 (0)").arg(tones));
    QVERIFY2(window->verdictLabel->text().startsWith("INCOMPLETE"), qPrintable(window->verdictLabel->text()));
    QString error;
    QTemporaryDir out;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("incomplete").toBool(), true);
    QVERIFY(run.contains("receiverTiming"));
}

// The fast sampler beside the player with every core busy: the sound goes out whole (a player's
// underrun fails the run), the board hears every tone once, and the readings come at the fast
// sampler's pace, which no monitor cycle reaches.
void TestTestWindow::timingUnderLoadKeepsTheSound()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the sampler's nice value from /proc");
#else
    // The board's log is read at the end, which a board started elsewhere would not offer.
    if (noAudioServer() || !loopPort().isEmpty())
        QSKIP("needs the audio server and a listening board of its own, for its stamps");
    QTemporaryDir out;
    SimBoard board;
    // The log file is named before the board starts, and the option added below makes the board
    // write to it.
    board.logTo(out.filePath("board.log"));
    QString error;
    QVERIFY2(board.start(InsideStandard + QStringList{"--log"}, &error), qPrintable(error));
    const std::unique_ptr<ReceiverTestWindow> window = openWindow(board.port());
    chooseTiming(*window, QStringLiteral("159D"), 2);
    // The sampler's thread as the run goes: there, and below the run's own.
    std::optional<int> samplerNice;
    // The sampler's thread exists only during the run, so its nice value is looked up from a
    // handler that is called while the run goes on. The first value found is kept.
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(), [&] {
        if (!samplerNice)
            samplerNice = threadNice("pin sampler");
    });
    QString box;
    {
        // The load lasts for the inner block only: it ends when the run's result or a box has been
        // seen, and the checks after it run on a free machine.
        const BusyCores load;
        QTest::mouseClick(window->startButton, Qt::LeftButton);
        // A box counts as an end as well. Without that, a run that failed under load would leave
        // the test waiting for a report until the timeout and the reason unread.
        QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value() || QApplication::activeModalWidget(), SweepTimeoutMs);
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Collects the texts of the box for the failure message before closing it, so the log
            // shows what went wrong.
            for (const QLabel *label : modal->findChildren<QLabel *>())
                box += label->text() + QLatin1Char(' ');
            modal->close();
        }
    }
    QVERIFY2(box.isEmpty(), qPrintable(box));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), SweepTimeoutMs);
    const RunReport report = *window->lastReport();
    QVERIFY(!report.incomplete);
    QVERIFY(report.receiverTiming);
    const TimingResult &timing = *report.receiverTiming;
    QCOMPARE(timing.tones.size(), 8);
    for (const ToneTiming &tone : timing.tones) {
        QVERIFY2(tone.detectMs && tone.releaseMs, qPrintable(QStringLiteral("tone %1 not heard").arg(tone.index)));
        // Exactly one rise per tone: a gap in the sound would let the pin fall and rise again
        // within the same tone.
        QCOMPARE(tone.rises, 1);
    }
    QFile log(out.filePath("board.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The board counted each tone it heard, while the report holds only those timed. The
    // difference is what the calibration played, and any repeated plays: 10 rises with 8 tones
    // leave 2.
    const int calibrationRises = int(log.readAll().count("pin 7 rises")) - int(timing.tones.size());
    // A play played again for a stall in the readings is heard again: a round's four tones at most.
    const int replayedRises = timing.sampling.replayedPlays * 4;
    QVERIFY2(calibrationRises >= 1 && calibrationRises <= MaxCalibrationTones + replayedRises,
             qPrintable(QStringLiteral("%1, %2 plays played again").arg(calibrationRises).arg(timing.sampling.replayedPlays)));
    // Printed whether or not the checks pass, so that the figures of different machines can be
    // compared from their logs.
    qInfo("under load: %d readings, period median %.2f ms p99 %.2f ms, round trip p99 %.2f ms, resolution %.2f ms, "
          "%d plays played again (readings up to %.0f ms apart)",
          timing.sampling.readings, timing.sampling.medianPeriodMs, timing.sampling.p99PeriodMs,
          timing.sampling.p99RoundTripMs, timing.resolutionMs(), timing.sampling.replayedPlays,
          timing.sampling.longestReplayedGapMs);
    QCOMPARE(timing.sampling.mode, Sampling::Fast);
    QVERIFY(samplerNice);
    // Compared with the value of the thread running this test. Nice values count upwards to lower
    // priority, so the added step puts the sampler below it.
    QCOMPARE(*samplerNice, ::getpriority(PRIO_PROCESS, 0) + dtmf::SamplerNiceIncrement);
    // Every core busy stretches the slowest readings whoever takes them; the pace is the fast sampler's.
    QVERIFY2(timing.sampling.medianPeriodMs < MonitorCycleLeastMs / 2, qPrintable(QString::number(timing.sampling.medianPeriodMs)));
#endif
}

// The sampler's readings come from a thread of its own, named and lowered below the one that
// takes them, one command in flight at a time; a stop ends the thread.
void TestTestWindow::samplerReadsOnItsOwnThreadBelowTheCaller()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the threads' nice values from /proc");
#else
    SimBoard board;
    QString error;
    // Started without the listening options: this test only reads the pin and needs neither sound
    // nor a receiver.
    QVERIFY2(board.start({}, &error), qPrintable(error));
    TBlockSerial link;
    link.Connect(board.port());
    QVERIFY2(link.Active(), qPrintable(link.LastErrorDesc()));
    dtmf::SamplerThread sampler(link);
    sampler.start();
    // Enough readings to check the order of one against the next, and few enough to arrive well
    // within the deadline.
    constexpr std::size_t Readings = 50;
    std::vector<dtmf::Reading> readings;
    const QDeadlineTimer deadline(ProgramTimeoutMs);
    // Readings come in batches of any size, including none when the time to take one runs out, so
    // they are collected until there are enough.
    while (readings.size() < Readings && !deadline.hasExpired()) {
        const std::vector<dtmf::Reading> taken = sampler.take(dtmf::TakeTimeoutMs);
        readings.insert(readings.end(), taken.cbegin(), taken.cend());
    }
    QVERIFY(readings.size() >= Readings);
    // Read while the thread still runs, as its entry disappears from the system's list when it
    // ends.
    const std::optional<int> nice = threadNice("pin sampler");
    sampler.stop();
    QVERIFY(!sampler.isRunning());
    QVERIFY(nice);
    QCOMPARE(*nice, ::getpriority(PRIO_PROCESS, 0) + dtmf::SamplerNiceIncrement);
    // Each reading has to be complete, and a command may be sent only after the answer to the one
    // before it has arrived. Two commands on the line at once would make it unclear which answer
    // belongs to which.
    for (std::size_t i = 0; i < readings.size(); ++i) {
        QCOMPARE(int(readings[i].status), int(dtmf::ReadingStatus::Whole));
        if (i > 0)
            QVERIFY(readings[i].sentAt >= readings[i - 1].doneAt);
    }
    // What it read before the stop is still there; nothing comes after it.
    sampler.take(0);
    QVERIFY(sampler.take(dtmf::TakeTimeoutMs).empty());

    // Unplugged, the port is closed by the sampler's thread, which has it then; the lost link's
    // reading is the last.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("another thread")));
    // The same object is started again after a stop, which has to work because a window makes more
    // than one run.
    sampler.start();
    QVERIFY(::kill(pid_t(board.processId()), SIGUSR1) == 0);
    bool lost = false;
    const QDeadlineTimer unplugged(ProgramTimeoutMs);
    // The flag is set anew by each reading, so it stays true only if the lost link is the last
    // reading of its batch.
    while (!lost && !unplugged.hasExpired())
        for (const dtmf::Reading &r : sampler.take(dtmf::TakeTimeoutMs))
            lost = r.status == dtmf::ReadingStatus::LinkLost;
    QVERIFY(lost);
    // The thread has to end by itself when the link is gone, without a call to stop.
    QTRY_VERIFY(!sampler.isRunning());
#endif
}

void TestTestWindow::mapDrawsTheRegion()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    window->showRun(testwindow::RunKind::Map);
    // Two symbols with four rays each: little sound, but enough to have one chart to change to.
    window->mapSymbolsEdit->setText(QStringLiteral("5D"));
    window->mapRaysSpin->setValue(4);
    window->mapResolutionSpin->setValue(0.5);
#ifdef Q_OS_WIN
    // Under wine on a loaded machine one tone in a round came out wrong once, and with one trial a
    // single tone moves a ray's edge; the majority of three keeps the map the receiver's own.
    window->mapTrialsSpin->setValue(WineMapTrials);
#endif
    QStringList progress;
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(),
            [&] { progress << window->progressBar->format(); });
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);
    QVERIFY(window->lastReport()->map);
    QVERIFY(!window->lastReport()->incomplete);
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                         [](const QString &p) { return QRegularExpression("^round 2 of \\d+ · \\d+:\\d\\d left$").match(p).hasMatch(); }),
             qPrintable(progress.join('\n')));
    // The receiver takes 2.5 % each way: inside q24-na's 1.5 % and 3.5 %.
    QCOMPARE(column(window->resultTable, 0), (QStringList{"5", "D"}));
    QVERIFY2(column(window->resultTable, 4) == (QStringList{"pass", "pass"}), qPrintable(tableText(window->resultTable, 4)));
    const receiver::chart::Chart &c = window->mapChartView->chart();
    QCOMPARE(itemsOfClass(c, "region"), 1);
    // Counts only those rays whose edge was found, as open and unresolved ones have classes of
    // their own. All four must be resolved in a run that was not cut short.
    QCOMPARE(itemsOfClass(c, "vertex"), 4);
    QCOMPARE(window->chartTabs->currentWidget(), window->mapChartView);
    // Any symbol's chart, picked above the pane.
    QVERIFY(window->mapChoiceCombo->isVisible());
    QCOMPARE(window->mapChoiceCombo->count(), 2);
    QVERIFY(window->mapChartView->chart().title.startsWith(QLatin1String("5:")));
    // Choosing the other symbol must change the title and the drawing without a new run.
    window->mapChoiceCombo->setCurrentIndex(1);
    QVERIFY2(window->mapChartView->chart().title.startsWith(QLatin1String("D:")),
             qPrintable(window->mapChartView->chart().title));
    QCOMPARE(itemsOfClass(window->mapChartView->chart(), "vertex"), 4);
    QCOMPARE(window->lastReport()->command, QStringLiteral("map"));
}

// Records what the sound server plays while the button is down and measures the level of the two
// tones in it, so the whole way from the field to the sound card is covered.
void TestTestWindow::calibrationTonePlaysTheReferenceLevel()
{
    if (noAudioServer() || !loopPort().isEmpty())
        QSKIP("records a sound server of its own");
#ifdef Q_OS_WIN
    QSKIP("records a sound server of its own; under wine the Windows leg checks the tones");
#endif
    ReceiverTestWindow window;
    window.referenceSpin->setValue(-16);
    // The recording is started before the button is pressed, so the beginning of the tone is in it
    // as well.
    const std::unique_ptr<Recording> recording = m_audio.record();
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));
    // The button stays down while the tone plays and is pressed again to stop it.
    window.calibrationToneButton->click();
    QVERIFY(window.calibrationToneButton->isChecked());
    // Long enough to measure: half a second beyond the first loud samples.
    QTRY_VERIFY_WITH_TIMEOUT(recording->samplesSoFar() > AudioServerRate, ErrorTimeoutMs);
    window.calibrationToneButton->click();
    QVERIFY(!window.calibrationToneButton->isChecked());
    const std::vector<qint16> pcm = recording->stop(500);
    // Splits the recording into stretches of sound. A hundredth of the rate is 10 ms of samples.
    const std::vector<Burst> bursts = findBursts(pcm, 1000, AudioServerRate / 100);
    QVERIFY(!bursts.empty());
    const Burst &tone = bursts.front();
    QVERIFY2(tone.end - tone.begin > AudioServerRate / 4, qPrintable(QString::number(tone.end - tone.begin)));
    // Stopped: the rest of the recording is silent.
    QCOMPARE(bursts.size(), size_t(1));
    // At least 100 ms of silence has to follow, or the tone may only have been cut off by the end
    // of the recording.
    QVERIFY(tone.end < qint64(pcm.size()) - AudioServerRate / 10);
    // Symbol 5 is 770 Hz and 1336 Hz, each at the reference level.
    const qint64 begin = tone.begin + AudioServerRate / 20;
    // Takes 50 ms off each end, together 100 ms, so that the tone's beginning and end do not lower
    // the level measured.
    const qint64 count = (tone.end - tone.begin) - AudioServerRate / 10;
    // The level is -16, so adding 16 leaves the error, which may be 0.2 dB either way. Each tone
    // is measured alone, as the reference is the level of one and not of their sum.
    QVERIFY(std::abs(toDbfs(toneAmplitude(pcm, AudioServerRate, 770, begin, count)) + 16) < 0.2);
    QVERIFY(std::abs(toDbfs(toneAmplitude(pcm, AudioServerRate, 1336, begin, count)) + 16) < 0.2);
}

// Digits enough for a verdict in a few seconds: none wrong shows a rate under 20 %.
constexpr int ShortErrorDigits = 16;

// The limit and what must follow from it in four places. With no error in 16 digits the upper end
// of the interval is about 19.4 %, which is below 50 % and above 1 %, hence the pass and the
// failure.
void TestTestWindow::errorsRunFromTheWindow_data()
{
    QTest::addColumn<double>("maxRatePct");  // 0: none given (the profile states none)
    QTest::addColumn<QString>("verdict");    // how the verdict line begins
    QTest::addColumn<QString>("words");      // the whole run's verdict in the table
    QTest::addColumn<QString>("name");       // the finding's verdict, as the JSON names it

    QTest::newRow("judged against the window's highest rate") << 50.0 << "PASS: digit error rate 0.00 %" << "pass"
                                                              << "pass";
    QTest::newRow("not judged") << 0.0 << "NOT JUDGED: digit error rate 0.00 %" << "not judged" << "not-judged";
    // No error in 16 digits cannot show 1 %: as dtmf-rig errors, that fails.
    QTest::newRow("too few digits to show the rate") << 1.0 << "FAIL: digit error rate 0.00 %" << "FAIL" << "fail";
}

// Plays 16 digits and checks the same verdict in the table, the verdict line, the chart and the
// saved file. For the first row dtmf-rig repeats the run and must come to the same result.
void TestTestWindow::errorsRunFromTheWindow()
{
    QFETCH(double, maxRatePct);
    QFETCH(QString, verdict);
    QFETCH(QString, words);
    QFETCH(QString, name);
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    // The rows write 0 for no limit, which becomes an unchecked box here. A limit of 0 % could not
    // be told from that.
    chooseErrors(*window, ShortErrorDigits, maxRatePct > 0 ? std::optional<double>(maxRatePct) : std::nullopt);
    QCOMPARE(window->chartTabs->currentWidget(), window->errorRateChartView);
    QStringList progress;
    connect(window->progressBar, &QProgressBar::valueChanged, window.get(),
            [&] { progress << window->progressBar->format(); });
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);

    const receiver::RunReport &report = *window->lastReport();
    QCOMPARE(report.command, QStringLiteral("errors"));
    QVERIFY(report.errors);
    QCOMPARE(report.errors->errors.played, ShortErrorDigits);
    QCOMPARE(report.errors->errors.errors(), 0);
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                         [](const QString &p) { return p.startsWith(QStringLiteral("play 1 of 1 · ")); }),
             qPrintable(progress.join('\n')));
    QCOMPARE(window->progressBar->format(), QStringLiteral("done"));
    // A row for the play, then the whole run's with its verdict.
    QCOMPARE(column(window->resultTable, 0), (QStringList{"1", "all"}));
    QCOMPARE(column(window->resultTable, 1), (QStringList{"16", "16"}));
    QCOMPARE(window->resultTable->item(1, testwindow::RunRowsVerdictColumn)->text(), words);
    // The cell says where the limit came from as well as how high it is, since a profile could
    // state one too.
    QCOMPARE(window->resultTable->item(1, 5)->text(),
             maxRatePct > 0 ? QStringLiteral("%1 % (the window's highest error rate)").arg(maxRatePct)
                            : QStringLiteral("none"));
    QVERIFY2(window->verdictLabel->text().startsWith(verdict), qPrintable(window->verdictLabel->text()));
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(window->verdictLabel);
    QCOMPARE(line->text(QAccessible::Name), window->verdictLabel->text());
    // The rate of no errors sits on the 0 % row, the highest rate across the chart when given.
    const receiver::chart::Chart &c = window->errorRateChartView->chart();
    QCOMPARE(itemsOfClass(c, "rate-point zero"), 1);
    QCOMPARE(itemsOfClass(c, "interval"), 1);
    QCOMPARE(itemsOfClass(c, "limit"), maxRatePct > 0 ? 1 : 0);
    keepShot(QStringLiteral("winruns-errors"));

    QTemporaryDir out;
    QString error;
    QVERIFY2(window->saveReportTo(out.filePath("window"), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("window/run.json"));
    QCOMPARE(run.value("command").toString(), QStringLiteral("errors"));
    // A missing field would read as false, so the row without a limit relies on the verdict's name
    // further down to tell the two apart.
    QCOMPARE(run.value("judged").toBool(), maxRatePct > 0);
    const QJsonObject finding = findingIn(run, "digit-error-rate");
    QCOMPARE(finding.value("verdict").toString(), name);
    QCOMPARE(finding.value("limits").toObject().value("operate").toObject().value("source").toString(),
             maxRatePct > 0 ? QStringLiteral("the window's highest error rate") : QString());
    QFile page(out.filePath("window/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("chart error-run"));
    // One comparison with the command line is enough; the other rows differ only in how the same
    // count is judged.
    if (maxRatePct != 50.0)
        return;
    // dtmf-rig errors over the same digits counts and judges the same.
    const RigResult rig = runRig({"errors", "--port", loop->port, "--digits", QString::number(ShortErrorDigits),
                                  "--max-error-rate", "50", "--json", out.filePath("rig.json")},
                                 RigTimeoutMs);
    QVERIFY2(rig.exitCode == 0, rig.err.constData());
    const QJsonObject rigRun = readJson(out.filePath("rig.json"));
    QJsonObject windowErrors = run.value("errors").toObject();
    QJsonObject rigErrors = rigRun.value("errors").toObject();
    // Removed from both sides: the words for where the limit came from, which are each front end's
    // own, and the time played.
    for (QJsonObject *e : {&windowErrors, &rigErrors}) {
        e->remove("maxRateSource");
        e->remove("playedMs");
    }
    QCOMPARE(windowErrors, rigErrors);
    QCOMPARE(findingIn(rigRun, "digit-error-rate").value("verdict").toString(), name);
}

// The recording holds four digits as if somebody's speech had imitated them. Each one seen is an
// error, so the run must fail with the count given by symbol.
void TestTestWindow::talkoffRunFromTheWindow()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    QTemporaryDir dir;
    const QString talk = talkWithDigits(dir, QStringLiteral("7#27"));
    QVERIFY(!talk.isEmpty());
    chooseTalkoff(*window, {talk});
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);

    // A row per recording, then all of them with each symbol's count.
    QCOMPARE(column(window->resultTable, 0), (QStringList{QFileInfo(talk).fileName(), "all (1)"}));
    // Four digits were put into the recording, and four are counted in its row and in the sum. The
    // 7 occurs twice in it, the # and the 2 once each.
    QCOMPARE(column(window->resultTable, 2), (QStringList{"4", "4"}));
    QCOMPARE(column(window->resultTable, testwindow::RunRowsVerdictColumn), (QStringList{"FAIL", "FAIL"}));
    QCOMPARE(window->resultTable->item(1, 5)->text(), QStringLiteral("#: 1, 2: 1, 7: 2"));
    const QString line = window->verdictLabel->text();
    QVERIFY2(line.startsWith("FAIL: 4 digits seen in 2.8 s of speech") && line.endsWith("by symbol #: 1, 2: 1, 7: 2 (1 recording)"),
             qPrintable(line));
    QCOMPARE(window->chartTabs->currentWidget(), window->timingTab);
    keepShot(QStringLiteral("winruns-talkoff"));

    QTemporaryDir out;
    QString error;
    QVERIFY2(window->saveReportTo(out.filePath("window"), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("window/run.json"));
    QCOMPARE(run.value("suite").toString(), QStringLiteral("talk-off"));
    QCOMPARE(findingIn(run, "talk-off").value("value").toDouble(), 4.0);
    QCOMPARE(findingIn(run, "talk-off").value("verdict").toString(), QStringLiteral("fail"));
    QCOMPARE(findingIn(run, "talk-off-7").value("value").toDouble(), 2.0);
    QCOMPARE(findingIn(run, "talk-off-per-hour").value("verdict").toString(), QStringLiteral("fail"));
    // dtmf-rig talkoff over the same recording sees the same.
    const RigResult rig =
        runRig({"talkoff", "--port", loop->port, "--speech", talk, "--json", out.filePath("rig.json")}, RigTimeoutMs);
    // Here 1 is the expected exit code: the run itself worked, and its verdict is a failure.
    QVERIFY2(rig.exitCode == 1, rig.err.constData());
    QCOMPARE(readJson(out.filePath("rig.json")).value("talkOff").toObject(), run.value("talkOff").toObject());
}

void TestTestWindow::stoppedTalkoffKeepsItsCause()
{
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    QTemporaryDir dir;
    const QString first = talkWithDigits(dir, QStringLiteral("1A1A"));
    chooseTalkoff(*window, {first, talkWithDigits(dir, QStringLiteral("2323"))});
    // The first recording's row appears when it has been judged, so Stop falls into the second
    // one.
    when(window.get(), [&] { return window->resultTable->rowCount() >= 1; },
         [&] { QTest::mouseClick(window->stopButton, Qt::LeftButton); });
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);
    QCOMPARE(column(window->resultTable, 0), (QStringList{QFileInfo(first).fileName(), "all (1)"}));
    const QString line = window->verdictLabel->text();
    // Although the run is incomplete, the line still gives what was seen in the recording that was
    // played.
    QVERIFY2(line.startsWith("INCOMPLETE: stopped after 1 recording; 4 digits seen"), qPrintable(line));
    QString error;
    QTemporaryDir out;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("stopCause").toString(), QStringLiteral("user"));
    // What was seen stands; a symbol never seen says nothing of the recording not played.
    QCOMPARE(findingIn(run, "talk-off").value("verdict").toString(), QStringLiteral("fail"));
    // The recording played holds the 1 twice. The 2 occurs only in the one that was stopped, so no
    // statement about it may be made.
    QCOMPARE(findingIn(run, "talk-off-1").value("value").toDouble(), 2.0);
    QVERIFY(findingIn(run, "talk-off-2").isEmpty());
}

// The first row runs downwards and the second upwards. The frequency is set in both, although it
// changes the sound only in the second.
void TestTestWindow::impairmentSweepRunsShort_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("thirdToneHz");
    QTest::newRow("snr") << "snr" << 20.0 << 8.0 << 1000.0;
    // The trials' shared conditions reach the run: the third tone where the field puts it.
    QTest::newRow("third tone off its default") << "third-tone" << -30.0 << -18.0 << 1500.0;
}

void TestTestWindow::impairmentSweepRunsShort()
{
    QFETCH(QString, param);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, thirdToneHz);
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    window->showRun(testwindow::RunKind::Sweep);
    window->sweepParamCombo->setCurrentIndex(window->sweepParamCombo->findData(param));
    window->sweepThirdToneSpin->setValue(thirdToneHz);
    window->sweepFromSpin->setValue(from);
    window->sweepToSpin->setValue(to);
    window->sweepStepRadio->setChecked(true);
    // The step is as long as the whole range, from 20 to 8 a step of 12, so exactly two points are
    // played, one at each end.
    window->sweepStepSpin->setValue(std::abs(to - from));
    window->sweepTrialsSpin->setValue(2);
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);
    const QStringList values{QString::number(from), QString::number(to)};
    QCOMPARE(column(window->resultTable, 0), values);
    const receiver::SweepResult &sweep = window->lastReport()->sweeps.first();
    QCOMPARE(receiver::sweepParamName(sweep.param), param);
    QCOMPARE(sweep.points.size(), 2);
    // Taken from the report and not from the field, so it shows that the value reached the run.
    QCOMPARE(sweep.setup.thirdToneHz, thirdToneHz);
    QCOMPARE(itemsOfClass(window->sweepChartView->chart(), "point"), 2);
    QVERIFY2(window->verdictLabel->text().contains(param + " boundary"), qPrintable(window->verdictLabel->text()));
    if (param == QLatin1String("snr"))
        keepShot(QStringLiteral("winruns-sweep-snr"));
}

void TestTestWindow::newPagesAreRememberedByName()
{
    QTemporaryDir dir;
    const QString talk = talkWithDigits(dir, QStringLiteral("1234"));
    {
        ReceiverTestWindow window;
        // Values that are not the defaults, so finding them again in the next window cannot be a
        // coincidence.
        chooseErrors(window, 321, 0.25);
        window.errorsPage->levelSpin->setValue(-17);
        window.suiteCombo->setCurrentIndex(window.suiteCombo->findData(QStringLiteral("impairments")));
        window.showRun(testwindow::RunKind::Sweep);
        window.sweepParamCombo->setCurrentIndex(window.sweepParamCombo->findData(QStringLiteral("third-tone")));
        window.sweepThirdToneSpin->setValue(1500);
        chooseTalkoff(window, {talk});
        window.talkoffPage->syntheticCheck->setChecked(true);
        window.show();
        window.close();
    }
    // The kind shown last is kept by name, which stays right when a tab is added or moved.
    QCOMPARE(QSettings().value(QStringLiteral("run/kind")).toString(), QStringLiteral("talkoff"));
    ReceiverTestWindow window;
    QCOMPARE(window.currentRunKind(), testwindow::RunKind::Talkoff);
    QCOMPARE(window.errorsPage->digitsSpin->value(), 321);
    QCOMPARE(window.errorsPage->levelSpin->value(), -17.0);
    QVERIFY(window.errorsPage->maxRateCheck->isChecked());
    QCOMPARE(window.errorsPage->maxRateSpin->value(), 0.25);
    QCOMPARE(window.suiteCombo->currentData().toString(), QStringLiteral("impairments"));
    QCOMPARE(window.sweepParamCombo->currentData().toString(), QStringLiteral("third-tone"));
    QCOMPARE(window.sweepThirdToneSpin->value(), 1500.0);
    QVERIFY(window.talkoffPage->syntheticCheck->isChecked());
    receiver::PlanError why;
    // The recordings are read back through the page's own request, which is what a run would be
    // made from.
    const std::optional<receiver::TalkoffRequest> request = window.talkoffPage->request(&why);
    QVERIFY(request);
    QCOMPARE(request->speech, QStringList{talk});
}

void TestTestWindow::screenshotUnderXvfb()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("run by ctest as tst_testwindow_screenshot, under Xvfb");
    const std::unique_ptr<ClosedLoop> loop = closedLoop();
    if (!loop)
        return;
    const auto &window = loop->window;
    // The window fills the screen, so that the picture of the screen is a picture of the window.
    window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // A sweep for the chart, then the quick suite for the table's verdicts.
    chooseDurationSweep(*window, 16, 46, 3, 2);
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->lastReport().has_value(), SweepTimeoutMs);
    window->showRun(testwindow::RunKind::Suite);
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    // The sweep's results are not saved: the window asks, and they may go.
    const ModalAnswerer answerer(QMessageBox::Discard);
    // The start time tells the suite's report from the sweep's, which the window goes on holding
    // until the new run is done.
    const QString sweepStarted = window->lastReport()->started;
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning() && window->lastReport()->started != sweepStarted, QuickSuiteTimeoutMs);
    // A suite brings another chart to the front, so the sweep's is chosen again for the picture to
    // show both the verdicts and the bands.
    window->chartTabs->setCurrentWidget(window->sweepChartView);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("window.png"));
    const QColor operate = overWhite(QColor(OperateColour), BandOpacity);
    const QColor nonOperate = overWhite(QColor(NonOperateColour), BandOpacity);
    QImage shot;
    // The X server shows what the window drew once it has flushed; until then, take another.
    const QString keep = qEnvironmentVariable("TESTWINDOW_SCREENSHOT");
    // Takes a picture and says whether each expected colour is there in sufficient amount. The
    // bands, the curve and the boundary come from the chart, the green from the table's verdicts.
    const auto shows = [&] {
        shot = grabScreen(path);
        // Kept at every take: a failed check is easier to read from the picture.
        if (!keep.isEmpty() && !shot.isNull())
            shot.save(keep);
        // The null check comes first, so that no pixels are counted in a picture that was not
        // taken.
        return !shot.isNull() && countPixels(shot, operate, ColourTolerance) > BandPixels
            && countPixels(shot, nonOperate, ColourTolerance) > BandPixels
            && countPixels(shot, QColor(CurveColour), ColourTolerance) > CurvePixels
            && countPixels(shot, QColor(BoundaryColour), ColourTolerance) > LinePixels
            && countPixels(shot, QColor(testwindow::verdictColour(true)), ColourTolerance) > VerdictPixels;
    };
    // Repeats the whole function until it succeeds, and each attempt takes a new picture.
    QTRY_VERIFY_WITH_TIMEOUT(shows(), ScreenshotTimeoutMs);
    // Rules out a picture of a part of the screen, or a server running with another size than the
    // limits were chosen for.
    QCOMPARE(shot.size(), QSize(ScreenWidthPx, ScreenHeightPx));
    // Every verdict and button on the screen: nothing widened the window past it.
    QVERIFY2(window->frameGeometry().width() <= ScreenWidthPx, qPrintable(sizeText(window->frameGeometry().size())));
    QVERIFY2(rowsThatFit(*window->resultTable) >= LeastVisibleRows,
             qPrintable(QString::number(rowsThatFit(*window->resultTable))));
    QVERIFY2(atLeast(shownSize(*window->sweepChartView), LeastChartSize),
             qPrintable(sizeText(shownSize(*window->sweepChartView))));
}

void TestTestWindow::missingAudioServerGivesItsBox()
{
    if (!noAudioServer())
        QSKIP("run by ctest as tst_testwindow_noaudio, with no sound server to reach");
    SimBoard board;
    QString error;
    // The board is there and answers, so the only thing missing is the sound server, and the box
    // has to be about that.
    QVERIFY2(board.start({"--quiet"}, &error), qPrintable(error));
    auto window = openWindow(board.port());
    ModalAnswerer answerer;
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 1, ErrorTimeoutMs);
    QVERIFY2(answerer.texts().first().startsWith(QStringLiteral("Audio output default: ")),
             qPrintable(answerer.texts().first()));
    QVERIFY(!window->isRunning());
    QVERIFY(window->startButton->isEnabled());
    // No row was added, as the run ended before it could play anything.
    QCOMPARE(window->resultTable->rowCount(), 0);
}


std::vector<std::unique_ptr<SimBoard>> TestTestWindow::ownBoards(const QList<QStringList> &receivers)
{
    // Each board is held by a pointer, so that a growing list moves the pointers and leaves the
    // running boards where they are.
    std::vector<std::unique_ptr<SimBoard>> boards;
#ifdef Q_OS_WIN
    Q_UNUSED(receivers)
    QTest::qSkip("several listening boards need the Linux build", __FILE__, __LINE__);
#else
    if (noAudioServer() || !loopPort().isEmpty()) {
        QTest::qSkip("needs the audio server and listening boards of its own", __FILE__, __LINE__);
        return boards;
    }
    // The boards keep the order of the arguments, so the board at index 0 is the one with the
    // first receiver and gets the serial R-1.
    for (const QStringList &receiver : receivers) {
        boards.push_back(std::make_unique<SimBoard>());
        QString error;
        // When one does not start, the list is given up and the boards already running are
        // destroyed with it. The empty result tells the caller to return.
        if (!boards.back()->start(receiver, &error)) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return {};
        }
    }
#endif
    return boards;
}

// An empty refusal means that a plan is expected. The rows go through the kinds of run that take
// several boards and those that take one, and through ports that are missing or named twice.
void TestTestWindow::boardsTheRunRefuses_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<testwindow::RunKind>("kind");
    QTest::addColumn<bool>("bisect");
    QTest::addColumn<QString>("refusal");  // empty: the plan is made, with every board
    const QStringList two{"/dev/ttyA", "/dev/ttyB"};
    QTest::newRow("two boards, the suite") << two << testwindow::RunKind::Suite << false << QString();
    QTest::newRow("two boards, a stepped sweep") << two << testwindow::RunKind::Sweep << false << QString();
    QTest::newRow("two boards, timing") << two << testwindow::RunKind::Timing << false << QString();
    QTest::newRow("two boards, a bisection") << two << testwindow::RunKind::Sweep << true
                                             << "A bisection tests one board: sweep in steps to test several";
    QTest::newRow("two boards, a map") << two << testwindow::RunKind::Map << false
                                       << "A map tests one board: set the boards to 1";
    QTest::newRow("two boards, digit errors") << two << testwindow::RunKind::Errors << false
                                              << "Digit errors are counted on one board here: set the boards to 1";
    QTest::newRow("two boards, talk-off") << two << testwindow::RunKind::Talkoff << false
                                          << "Talk-off is run on one board here: set the boards to 1";
    QTest::newRow("two boards, a data sheet") << two << testwindow::RunKind::Datasheet << false
                                              << "A data sheet is made for one board: set the boards to 1";
    QTest::newRow("one board, a map") << QStringList{"/dev/ttyA"} << testwindow::RunKind::Map << false << QString();
    QTest::newRow("one board with its serial, digit errors")
        << QStringList{"/dev/ttyA"} << testwindow::RunKind::Errors << false << QString();
    QTest::newRow("one board with its serial, a data sheet")
        << QStringList{"/dev/ttyA"} << testwindow::RunKind::Datasheet << false << QString();
    QTest::newRow("the second board without a port") << QStringList{"/dev/ttyA", ""} << testwindow::RunKind::Suite
                                                     << false << "Board 2 has no port";
    // The boards on the same port are not next to each other, so comparing neighbours only would
    // miss them. The message counts boards from 1.
    QTest::newRow("two boards on one port") << QStringList{"/dev/ttyA", "/dev/ttyB", "/dev/ttyA"}
                                            << testwindow::RunKind::Timing << false
                                            << "Boards 1 and 3 are both on /dev/ttyA: give each board its own port";
}

void TestTestWindow::boardsTheRunRefuses()
{
    QFETCH(QStringList, ports);
    QFETCH(testwindow::RunKind, kind);
    QFETCH(bool, bisect);
    QFETCH(QString, refusal);
    ReceiverTestWindow window;
    chooseBoards(window, ports);
    window.showRun(kind);
    // Setting both makes sure that exactly one is chosen. Unchecking a radio button alone has no
    // effect in an exclusive group; checking the other one does.
    window.sweepBisectRadio->setChecked(bisect);
    window.sweepStepRadio->setChecked(!bisect);
    QString error;
    QString field;
    const std::optional<testwindow::RunPlan> plan = window.currentPlan(&error, &field);
    if (!refusal.isEmpty()) {
        QVERIFY(!plan);
        QCOMPARE(error, refusal);
        // Each refusal here points to the number of boards as the field to change, whatever the
        // sentence says.
        QCOMPARE(window.fieldWidget(field), window.boardList->countSpin);
        return;
    }
    if (!plan && speechUnplayableHere(error))
        QSKIP("the Windows build cannot resample 8 kHz speech");
    QVERIFY2(plan, qPrintable(error));
    QCOMPARE(plan->setup.boards.size(), ports.size());
    for (int i = 0; i < ports.size(); ++i) {
        QCOMPARE(plan->setup.boards.at(i).port, ports.at(i));
        QCOMPARE(plan->setup.boards.at(i).serial, QStringLiteral("R-%1").arg(i + 1));
    }
    // The single port of the set-up still has to be the first board's, as runs on one board use
    // it.
    QCOMPARE(plan->setup.port, ports.first());
    // Only the boards' session's kinds go to it; a data sheet or an errors run on one board is its own run.
    const bool boardsKind = kind == testwindow::RunKind::Suite || kind == testwindow::RunKind::Timing
                            || kind == testwindow::RunKind::Sweep;
    // A plan's kind decides which session runs it, even with one board.
    QCOMPARE(testwindow::runsOnBoards(*plan), boardsKind);
}

void TestTestWindow::boardsAreRememberedByName()
{
    {
        ReceiverTestWindow window;
        chooseBoards(window, {"/dev/ttyFIRST", "/dev/ttySECOND"});
        window.show();
        window.close();
    }
    {
        QSettings s;
        // The first board is stored where the only port used to be, and the others under their
        // number, beginning with 2. Settings written for one board therefore still hold good.
        QCOMPARE(s.value("setup/port").toString(), QStringLiteral("/dev/ttyFIRST"));
        QCOMPARE(s.value("setup/boards/2/port").toString(), QStringLiteral("/dev/ttySECOND"));
        QCOMPARE(s.value("setup/boards/2/serial").toString(), QStringLiteral("R-2"));
    }
    {
        ReceiverTestWindow window;
        QCOMPARE(window.boardList->count(), 2);
        QCOMPARE(window.portCombo->currentText(), QStringLiteral("/dev/ttyFIRST"));
        QCOMPARE(window.boardList->portCombo(1)->currentText(), QStringLiteral("/dev/ttySECOND"));
        QCOMPARE(window.boardList->serialEdit(1)->text(), QStringLiteral("R-2"));
        // The command line's boards win over those remembered.
        window.presetBoards({{"/dev/ttyP1", "S-1"}, {"/dev/ttyP2", "S-2"}, {"/dev/ttyP3", "S-3"}});
        // Three boards are given where two were remembered, so the list has to grow as well as be
        // overwritten.
        QCOMPARE(window.boardList->count(), 3);
        QCOMPARE(window.boardList->portCombo(2)->currentText(), QStringLiteral("/dev/ttyP3"));
        QCOMPARE(window.boardList->serialEdit(2)->text(), QStringLiteral("S-3"));
        // One board and the set-up is the port field of old.
        window.presetPort(QStringLiteral("/dev/ttyPRESET"));
        QCOMPARE(window.boardList->count(), 1);
        // The window is not shown in this test, so isVisible would be false for each of its parts.
        // isVisibleTo asks whether the row would be seen if the window were.
        QVERIFY(!window.boardList->portCombo(1)->isVisibleTo(&window));
        QString error;
        const std::optional<testwindow::RunPlan> plan = window.currentPlan(&error);
        QVERIFY2(plan, qPrintable(error));
        QCOMPARE(plan->setup.boards.size(), 1);
        QCOMPARE(plan->setup.boards.first().port, QStringLiteral("/dev/ttyPRESET"));
    }
    // Settings from before the list: the one port they held.
    QSettings().clear();
    // Only the one port is written, as an earlier set-up without a list of boards would have left
    // it.
    QSettings().setValue("setup/port", "/dev/ttyOLD");
    ReceiverTestWindow window;
    QCOMPARE(window.boardList->count(), 1);
    QCOMPARE(window.portCombo->currentText(), QStringLiteral("/dev/ttyOLD"));
}

// Three boards hear the same three vectors: one passes, one fails on the forward twist, and one is
// unplugged. Each must get its own rows, verdict, charts and part of the report, and the loss of
// one must not end the run for the others.
void TestTestWindow::eachBoardIsJudgedOnItsOwn()
{
#ifdef Q_OS_UNIX
    // Inside every limit; too strict on forward twist; inside, but unplugged after its first vector.
    const std::vector<std::unique_ptr<SimBoard>> boards =
        ownBoards({InsideStandard, receiverWith({"--twist-db", "+3,-10"}), InsideStandard});
    if (boards.empty())
        return;
    auto window = openWindow(boards.at(0)->port());
    window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    chooseBoards(*window, {boards.at(0)->port(), boards.at(1)->port(), boards.at(2)->port()});
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    const QStringList vectors{"nominal", "twist-forward", "twist-reverse"};
    // The vectors are chosen by the name stored with each entry, so their place in the suite does
    // not matter here.
    for (int i = 0; i < window->vectorList->count(); ++i)
        window->vectorList->item(i)->setCheckState(
            vectors.contains(window->vectorList->item(i)->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    QStringList names;
    // The name the window gives a board: its port with the serial in brackets.
    for (int i = 0; i < 3; ++i)
        names << QStringLiteral("%1 (R-%2)").arg(boards.at(size_t(i))->port()).arg(i + 1);
    // Unplugged once its first row is in: the others go on to the end.
    when(window.get(), [&] { return !boardColumn(window->resultTable, names.at(2), 1).isEmpty(); },
         [&] { ::kill(pid_t(boards.at(2)->processId()), SIGUSR1); });
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), QuickSuiteTimeoutMs);
    QVERIFY(window->boardsView->outcome().has_value());

    // Each board's own rows and verdicts, under its name.
    QCOMPARE(window->resultTable->horizontalHeaderItem(0)->text(), QStringLiteral("board"));
    // The verdicts above take none of the rows a laptop's screen shows, nor the chart's room.
    QTRY_VERIFY2(rowsThatFit(*window->resultTable) >= LeastVisibleRows,
                 qPrintable(QString::number(rowsThatFit(*window->resultTable))));
    QVERIFY2(atLeast(shownSize(*window->timingChartView), LeastChartSize),
             qPrintable(sizeText(shownSize(*window->timingChartView))));
    QVERIFY2(window->width() <= ScreenWidthPx, qPrintable(sizeText(window->size())));
    QCOMPARE(boardColumn(window->resultTable, names.at(0), 1), vectors);
    QCOMPARE(boardColumn(window->resultTable, names.at(0), 5), QStringList(3, QStringLiteral("pass")));
    QCOMPARE(boardColumn(window->resultTable, names.at(1), 1), vectors);
    // This receiver takes a forward twist of up to 3 dB only, which the vector exceeds, so the
    // second of its three rows fails.
    QCOMPARE(boardColumn(window->resultTable, names.at(1), 5), (QStringList{"pass", "FAIL", "pass"}));
    const QStringList unplugged = boardColumn(window->resultTable, names.at(2), 1);
    // The unplugged board has one or two vectors and then a row with the reason, depending on how
    // far the play under way had come. Two or three rows are therefore both right.
    QVERIFY2(unplugged.size() >= 2 && unplugged.size() <= 3 && unplugged.first() == "nominal"
                 && unplugged.last().startsWith("dropped out: "),
             qPrintable(unplugged.join(" | ")));
    const QTableWidget *verdicts = window->boardsView->verdictTable;
    QVERIFY(verdicts->isVisible());
    QCOMPARE(verdicts->rowCount(), 3);
    QCOMPARE(column(verdicts, 0), names);
    QCOMPARE(column(verdicts, 1), (QStringList{"pass", "fail", "dropped out"}));
    QCOMPARE(verdicts->item(0, 2)->text(), QString());
    QCOMPARE(verdicts->item(1, 2)->text(), QStringLiteral("twist-forward"));
    QCOMPARE(verdicts->item(0, 1)->foreground().color(), QColor(testwindow::verdictColour(true)));
    QCOMPARE(verdicts->item(1, 1)->foreground().color(), QColor(testwindow::verdictColour(false)));
    const QString line = window->verdictLabel->text();
    // The line names the boards that did not pass and says why, in the order of the boards.
    QVERIFY2(line.startsWith(QStringLiteral("FAIL: 1 of 3 boards passed; %1 fail: twist-forward; %2 dropped out")
                                 .arg(names.at(1), names.at(2))),
             qPrintable(line));
    // A board that passed is not named, so that the line stays short with many boards.
    QVERIFY2(!line.contains(names.at(0)), qPrintable(line));
    // A screen reader hears the boards against their verdicts.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(window->boardsView->verdictTable);
    QVERIFY(table);
    QVERIFY2(table->text(QAccessible::Description)
                 .contains(QRegularExpression(QRegularExpression::escape(names.at(1)) + " +fail +twist-forward\n")),
             qPrintable(table->text(QAccessible::Description)));

    // The charts are each board's: its own trace of the first vector.
    QComboBox *picker = window->boardsView->chartBoardCombo;
    QVERIFY(picker->isVisible());
    QCOMPARE(picker->count(), 3);
    const QVector<receiver::BoardOutcome> &outcomes = *window->boardsView->outcome()->boards;
    for (int i = 0; i < 3; ++i) {
        picker->setCurrentIndex(i);
        QVERIFY(outcomes.at(i).report.timing);
        // Two charts are compared through their SVG text, which holds each item with its place, so
        // a chart of another board would differ.
        QCOMPARE(chart::chartSvg(window->timingChartView->chart()), chart::chartSvg(timingChart(*outcomes.at(i).report.timing)));
    }
    // The failed vector's marked symbols lie over its seen cell, where the columns are now.
    int marks = 0;
    // The seen symbols are in column 4 here, one further on than for a single board, as the
    // board's name takes the first column. The mark is a widget laid over the cell, so it has to
    // follow when columns change their width.
    for (int row = 0; row < window->resultTable->rowCount(); ++row)
        if (QWidget *mark = window->resultTable->cellWidget(row, 4)) {
            ++marks;
            QCOMPARE(mark->geometry(), window->resultTable->visualRect(window->resultTable->model()->index(row, 4)));
        }
    QCOMPARE(marks, 1);
    keepShot(QStringLiteral("winboards-suite"));

    // Saved as dtmf-rig writes a run on several boards.
    QTemporaryDir out;
    QString error;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("verdict").toString(), QStringLiteral("fail"));
    const QJsonArray saved = run.value("boards").toArray();
    QCOMPARE(saved.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(saved.at(i).toObject().value("serial").toString(), QStringLiteral("R-%1").arg(i + 1));
        QCOMPARE(saved.at(i).toObject().value("verdict").toString(), column(verdicts, 1).at(i));
    }
    QCOMPARE(saved.at(2).toObject().value("droppedOut").toBool(), true);
    QCOMPARE(saved.at(2).toObject().value("stopCause").toString(), QStringLiteral("board"));
    // One less than the rows in the table, since the row saying that the board dropped out is not
    // a vector.
    QCOMPARE(saved.at(2).toObject().value("vectors").toArray().size(), unplugged.size() - 1);
    QFile page(out.filePath("index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The page is compared with one made afresh from the same outcomes, as for a single board.
    QCOMPARE(QString::fromUtf8(page.readAll()), boardsHtml(window->boardsView->outcome()->run, outcomes));
    QFile junit(out.filePath("junit.xml"));
    QVERIFY(junit.open(QIODevice::ReadOnly));
    QCOMPARE(junit.readAll(), boardsJunit(window->boardsView->outcome()->run, outcomes));
#else
    QSKIP("the board is unplugged by a signal to its process");
#endif
}

void TestTestWindow::timingOfEachBoardIsItsOwn()
{
    // One receiver accepting 11 ms later than the other: one play, two delays.
    const std::vector<std::unique_ptr<SimBoard>> boards =
        ownBoards({InsideStandard, receiverWith({"--accept-ms", "45", "--reject-ms", "37"})});
    if (boards.empty())
        return;
    // The window is opened on the first board, and the list of both is filled in afterwards.
    auto window = openWindow(boards.at(0)->port());
    window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    chooseBoards(*window, {boards.at(0)->port(), boards.at(1)->port()});
    chooseTiming(*window, QStringLiteral("5"), 2);
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), SweepTimeoutMs);
    QVERIFY(window->boardsView->outcome().has_value());
    const QVector<receiver::BoardOutcome> &outcomes = *window->boardsView->outcome()->boards;
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(window->resultTable->horizontalHeaderItem(1)->text(), QStringLiteral("symbol"));
    QVector<double> medians;
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("%1 (R-%2)").arg(boards.at(size_t(i))->port()).arg(i + 1);
        const receiver::TimingResult &timing = *outcomes.at(i).report.receiverTiming;
        QCOMPARE(timing.tones.size(), 2);
        // The board's own rows, with its own delays.
        const QVector<receiver::TimingRow> rows = receiver::timingRows(timing);
        QStringList detect;
        // The expected texts are made from the board's own report, at the resolution of its own
        // readings, which need not be the same for both.
        for (const receiver::TimingRow &r : rows)
            detect << receiver::delayStatsText(r.detect, timing.resolutionMs());
        QCOMPARE(boardColumn(window->resultTable, name, 3), detect);
        // The first delay of each board. Both heard the same plays, so the difference between the
        // two is due to the receivers.
        medians << receiver::detectDelays(timing.tones).first();
        // Its histogram when it is picked.
        window->boardsView->chartBoardCombo->setCurrentIndex(i);
        const chart::Chart histogram = delayHistogramChart(QStringLiteral("detect delay"),
                                                           receiver::detectDelays(timing.tones), timing.resolutionMs());
        QCOMPARE(chart::chartSvg(window->detectHistogramView->chart()), chart::chartSvg(histogram));
    }
    // The second receiver accepts at 45 ms and the first at 34, which is 11 ms apart. Measured
    // through sound and readings of the pin, anything between 8 and 14 is accepted.
    QVERIFY2(std::abs(medians.at(1) - medians.at(0) - 11) < 3,
             qPrintable(QStringLiteral("%1 and %2 ms").arg(medians.at(0)).arg(medians.at(1))));
    QCOMPARE(column(window->boardsView->verdictTable, 1), (QStringList{"pass", "pass"}));
    QVERIFY2(window->verdictLabel->text() == QStringLiteral("PASS: all 2 boards passed"),
             qPrintable(window->verdictLabel->text()));
    keepShot(QStringLiteral("winboards-timing"));
}

// Three cases: the user declines to go on without the silent board, agrees to it, or has no board
// left to go on with.
void TestTestWindow::missingBoardIsNamed_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("noneAnswers");
    QTest::newRow("refused") << false << false;
    QTest::newRow("skipped") << true << false;
    QTest::newRow("none answers") << true << true;
}

void TestTestWindow::missingBoardIsNamed()
{
    QFETCH(bool, skip);
    QFETCH(bool, noneAnswers);
    const QStringList silent{"--fault", "silent"};
    // The second board is silent in each row; the first one only where none is to answer.
    const std::vector<std::unique_ptr<SimBoard>> boards = ownBoards({noneAnswers ? silent : InsideStandard, silent});
    if (boards.empty())
        return;
    auto window = openWindow(boards.at(0)->port());
    window->setGeometry(0, 0, ScreenWidthPx, ScreenHeightPx);
    chooseBoards(*window, {boards.at(0)->port(), boards.at(1)->port()});
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    // One vector is enough, as the test is about which boards take part and not about what they
    // hear.
    window->checkNoneButton->click();
    window->vectorList->item(0)->setCheckState(Qt::Checked);
    ModalAnswerer answerer(skip ? QMessageBox::Yes : QMessageBox::Cancel);
    QString boxName;
    answerer.setOnBox([&](QMessageBox *box) {
        // Skipped once is skipped: a second box is refused, so that the test ends.
        if (!boxName.isEmpty())
            answerer.setConfirmAnswer(QMessageBox::Cancel);
        boxName = box->objectName();
        keepShot(QStringLiteral("winboards-missing"));
    });
    window->startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts().size(), 1, ErrorTimeoutMs);
    const QString text = answerer.texts().first();
    if (noneAnswers) {
        // Nothing to skip to: both are named, and there is no run.
        QVERIFY2(text.startsWith(QStringLiteral("No board answered:\n\n%1: ").arg(boards.at(0)->port())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\n%1: ").arg(boards.at(1)->port())), qPrintable(text));
        QVERIFY(!window->isRunning());
        QVERIFY(!window->lastReport());
        return;
    }
    QCOMPARE(boxName, QStringLiteral("missingBoardsBox"));
    QVERIFY2(text.startsWith(QStringLiteral("1 of 2 boards did not answer:\n\n%1: ").arg(boards.at(1)->port())),
             qPrintable(text));
    // The board that did answer must not be in the list of those that did not.
    QVERIFY2(!text.contains(boards.at(0)->port()), qPrintable(text));
    if (!skip) {
        // Nothing was played, and nothing is shown as if it had been.
        QVERIFY(!window->isRunning());
        QVERIFY(!window->lastReport());
        QCOMPARE(window->resultTable->rowCount(), 0);
        QVERIFY(window->startButton->isEnabled());
        return;
    }
    // With the silent board skipped the run goes through, and no second box is needed for it.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), QuickSuiteTimeoutMs);
    QCOMPARE(answerer.texts().size(), 1);
    // The skipped board is still listed, as not tested: leaving it out could make the result look
    // complete.
    QCOMPARE(column(window->boardsView->verdictTable, 1), (QStringList{"pass", "not tested"}));
    const QString present = QStringLiteral("%1 (R-1)").arg(boards.at(0)->port());
    QCOMPARE(boardColumn(window->resultTable, present, 5), QStringList{"pass"});
    QVERIFY2(window->verdictLabel->text().contains(QStringLiteral("%1 (R-2) not tested").arg(boards.at(1)->port())),
             qPrintable(window->verdictLabel->text()));
}


void TestTestWindow::sweepOfEachBoardIsItsOwn()
{
    // Forward twist accepted up to 3 dB on one board, 6 dB on the other: one sweep, two boundaries.
    const std::vector<std::unique_ptr<SimBoard>> boards =
        ownBoards({receiverWith({"--twist-db", "+3,-10"}), InsideStandard});
    if (boards.empty())
        return;
    auto window = openWindow(boards.at(0)->port());
    chooseBoards(*window, {boards.at(0)->port(), boards.at(1)->port()});
    window->showRun(testwindow::RunKind::Sweep);
    window->sweepParamCombo->setCurrentIndex(window->sweepParamCombo->findData(QStringLiteral("twist")));
    // From 1 to 8 dB in steps of 1 covers the limits of both receivers, 3 and 6, with points on
    // either side.
    window->sweepFromSpin->setValue(1);
    window->sweepToSpin->setValue(8);
    window->sweepStepSpin->setValue(1);
    window->sweepTrialsSpin->setValue(1);
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(), SweepTimeoutMs);
    QVERIFY(window->boardsView->outcome().has_value());
    const QVector<receiver::BoardOutcome> &outcomes = *window->boardsView->outcome()->boards;
    // The twist each receiver was set to, in the order of the boards.
    const QList<double> set{3, 6};
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("%1 (R-%2)").arg(boards.at(size_t(i))->port()).arg(i + 1);
        QCOMPARE(boardColumn(window->resultTable, name, 1), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
        const receiver::SweepResult &sweep = outcomes.at(i).report.sweeps.first();
        QVERIFY(sweep.boundary.found);
        // The points are 1 dB apart, so the boundary found can be off by as much as one step.
        QVERIFY2(std::abs(sweep.boundary.value - set.at(i)) <= 1, qPrintable(QString::number(sweep.boundary.value)));
        window->boardsView->chartBoardCombo->setCurrentIndex(i);
        QCOMPARE(chart::chartSvg(window->sweepChartView->chart()), chart::chartSvg(sweepChart(sweep)));
    }
    // The first board stops accepting too early for the profile and fails, while the second passes
    // on the same sweep.
    QCOMPARE(column(window->boardsView->verdictTable, 1), (QStringList{"fail", "pass"}));
    QCOMPARE(window->boardsView->verdictTable->item(0, 2)->text(), QStringLiteral("twist sweep"));
}

void TestTestWindow::droppedBoardKeepsWhatItMeasured_data()
{
    QTest::addColumn<bool>("timing");  // else a duration sweep
    QTest::newRow("timing") << true;
    QTest::newRow("duration sweep") << false;
}

// The second of two boards unplugged a few plays in: its report keeps the plays before, and the
// first board's run goes to its end.
void TestTestWindow::droppedBoardKeepsWhatItMeasured()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, timing);
    // Two receivers with the same limits, so that any difference in the reports comes from the
    // unplugging.
    const std::vector<std::unique_ptr<SimBoard>> boards = ownBoards({InsideStandard, InsideStandard});
    if (boards.empty())
        return;
    auto window = openWindow(boards.at(0)->port());
    chooseBoards(*window, {boards.at(0)->port(), boards.at(1)->port()});
    // Sixteen tones in plays of two, or sixteen points.
    constexpr int Planned = 16;
    if (timing)
        chooseTiming(*window, QStringLiteral("15"), Planned / 2);
    else
        chooseDurationSweep(*window, 16, 46, 2, 2);
    // Waits for three steps of the progress, which a timing run counts in tones and a sweep in
    // points, then unplugs the second board only.
    when(window.get(), [&] { return window->progressBar->value() >= RowsBeforeInterrupt; },
         [&] { ::kill(pid_t(boards.at(1)->processId()), SIGUSR1); });
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->boardsView->outcome().has_value(), QuickSuiteTimeoutMs);
    QVERIFY(!window->isRunning());
    const QVector<receiver::BoardOutcome> &outcomes = *window->boardsView->outcome()->boards;
    QCOMPARE(outcomes.size(), 2);
    // The states are checked first: the run must have ended for one board and been cut short for
    // the other.
    QCOMPARE(outcomes.at(0).state, receiver::BoardState::Done);
    QCOMPARE(outcomes.at(1).state, receiver::BoardState::DroppedOut);
    const receiver::RunReport &finished = outcomes.at(0).report;
    const receiver::RunReport &dropped = outcomes.at(1).report;
    QVERIFY(!finished.incomplete);
    QVERIFY(dropped.incomplete);
    if (timing) {
        QVERIFY(finished.receiverTiming && dropped.receiverTiming);
        QCOMPARE(finished.receiverTiming->tones.size(), Planned);
        QVERIFY(dropped.receiverTiming->incomplete);
        const qsizetype tones = dropped.receiverTiming->tones.size();
        // Whole plays of two tones, so the number is even, and at least the play before the
        // unplugging is in.
        QVERIFY2(tones >= 2 && tones < Planned && tones % 2 == 0, qPrintable(QString::number(tones)));
    } else {
        QCOMPARE(finished.sweeps.size(), 1);
        QCOMPARE(dropped.sweeps.size(), 1);
        QCOMPARE(finished.sweeps.first().points.size(), Planned);
        QVERIFY(dropped.sweeps.first().incomplete);
        const qsizetype points = dropped.sweeps.first().points.size();
        QVERIFY2(points >= 2 && points < Planned, qPrintable(QString::number(points)));
    }
#else
    QSKIP("the board is unplugged by a signal to its process");
#endif
}

void TestTestWindow::stopKeepsEachBoardsRows()
{
    const std::vector<std::unique_ptr<SimBoard>> boards = ownBoards({InsideStandard, InsideStandard});
    if (boards.empty())
        return;
    auto window = openWindow(boards.at(0)->port());
    chooseBoards(*window, {boards.at(0)->port(), boards.at(1)->port()});
    window->suiteCombo->setCurrentIndex(window->suiteCombo->findData(QStringLiteral("quick")));
    // Both boards' rows are in one table, so six rows stand for about three vectors on each.
    when(window.get(), [&] { return window->resultTable->rowCount() >= 2 * RowsBeforeInterrupt; },
         [&] { window->stopButton->click(); });
    window->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->boardsView->outcome().has_value(), QuickSuiteTimeoutMs);
    QVERIFY(!window->isRunning());
    const QVector<receiver::BoardOutcome> &outcomes = *window->boardsView->outcome()->boards;
    QCOMPARE(column(window->boardsView->verdictTable, 1), (QStringList{"incomplete", "incomplete"}));
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("%1 (R-%2)").arg(boards.at(size_t(i))->port()).arg(i + 1);
        const QStringList rows = boardColumn(window->resultTable, name, 1);
        QCOMPARE(rows.size(), outcomes.at(i).report.vectors.size());
        // One less than three is allowed, because the boards' rows come in one after the other and
        // a stop may fall between them.
        QVERIFY2(rows.size() >= RowsBeforeInterrupt - 1 && rows.size() < 16, qPrintable(rows.join(' ')));
        QCOMPARE(rows.first(), QStringLiteral("nominal"));
        QCOMPARE(outcomes.at(i).report.stopCause, receiver::StopCause::User);
    }
    QVERIFY2(window->verdictLabel->text().startsWith(QStringLiteral("INCOMPLETE: 0 of 2 boards passed")),
             qPrintable(window->verdictLabel->text()));
    // The bar says that the run was stopped, so a full or half full bar is not taken for a
    // finished one.
    QVERIFY(window->progressBar->format().startsWith(QStringLiteral("stopped")));
    QVERIFY(window->hasUnsavedResults());
    QTemporaryDir out;
    QString error;
    QVERIFY2(window->saveReportTo(out.path(), &error), qPrintable(error));
    const QJsonArray saved = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(saved.size(), 2);
    // The saved report holds for each board as many vectors as the window kept for it.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(saved.at(i).toObject().value("vectors").toArray().size(), outcomes.at(i).report.vectors.size());
}


// As the programs do after a play: the sound library's teardown in static destructors can
// abort. Under wine even the process's own exit hung after the closed loop (in a library's
// detach, after the last test had passed), so there the process is ended without it.
int main(int argc, char *argv[])
{
    // Needed before any widget is made, and it reads Qt's own options from the arguments before
    // the test's are looked at.
    QApplication app(argc, argv);
    // Without an organization QSettings on Windows reads and writes nothing; the test mode
    // keeps these settings apart from the program's own on Linux, the wine prefix on Windows.
    QApplication::setOrganizationName(QStringLiteral("dtmf-hardware-test tests"));
    // Lets Qt Test find files by the path of this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    TestTestWindow test;
    // Gives the number of failed tests, or 0 when none failed, which becomes the exit code that
    // ctest looks at.
    const int failed = QTest::qExec(&test, argc, argv);
#ifdef Q_OS_WIN
    // Ending a process this way skips the flushing that a normal exit does, so what is still
    // buffered has to be written first or the end of the test's log would be lost.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(failed));
#endif
    // Ends the process with the same code and does not come back, which is why nothing follows it
    // and main has no return.
    tone::exitProcess(failed);
}
#include "tst_testwindow.moc"

