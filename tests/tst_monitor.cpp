/*
 * Runs the window's monitor loop against a simulated board and checks the log lines, the commands
 * the board received, the pin indicators and the cursor. A click on the monitor button does not
 * return until the run has ended, so a test first installs its hooks and a backstop timer, then
 * clicks, then checks. Pins change either through a timed burst plan or through drivePins(), which
 * counts the "gpio readall" commands as its clock. init() opens a window with a board for each
 * row, and cleanup() closes them and checks that no window is left.
 */
#include "app/tform1.h"
#include "link/tblockserial.h"
#include "pins/tdrawgrid.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QTest>

using namespace testsupport;

namespace {

// Only a backstop: a run that never sees what the test waits for is stopped here.
constexpr int RunBackstopMs = 20000;
// Cycles a step of a hand-driven pin sequence lasts (a cycle is a few ms).
constexpr int StepCycles = 20;
// One second in nanoseconds: pending symbols are logged once no key change has come for longer
// than this.
constexpr qint64 QuietNs = 1000LL * 1000 * 1000;

// The order in which the indicators are read after a line; the tests compare both the commands and
// their order.
const QList<QByteArray> PinReads = {"gpio read 0", "gpio read 1", "gpio read 2", "gpio read 3",
                                    "gpio read 4", "gpio read 5", "gpio read 6", "gpio read 7"};

int readalls(const Board &board)
{
    // The count serves as a clock, since a run sends this command as it polls.
    return countCommand(board, "gpio readall");
}

// Stops the run once the log holds `lines` lines (start line included).
void stopAfterLines(TForm1 &form, int lines)
{
    // The start line counts too, so 2 means "stop after the first decoded line". The timer uses
    // the form as its context and is dropped if the form is destroyed first.
    when(&form, [&form, lines] { return form.logLines().size() >= lines; }, [&form] { form.StopBtnClick(); });
    QTimer::singleShot(RunBackstopMs, &form, [&form] { form.StopBtnClick(); });
}

// Drives the board's pins by hand: each level holds for StepCycles polling cycles.
void drivePins(TForm1 &form, Board &board, QList<std::function<void()>> steps, int step = 0)
{
    if (step >= steps.size())
        return;
    // The level is set after the count is taken: at 37 commands it is held until 57. The first
    // step takes effect at once, so when called before the click it is in place as the run starts.
    const int due = readalls(board) + StepCycles;
    steps[step]();
    // The steps are copied into the callback because it runs after this call has returned; form
    // and board are held by reference and must outlive the run. After the last step its level
    // simply stays.
    when(&form, [&board, due] { return readalls(board) >= due; },
         [&form, &board, steps, step] { drivePins(form, board, steps, step + 1); });
}

QList<QByteArray> commandsAfter(const Board &board, const QByteArray &first)
{
    const QList<QByteArray> texts = board.commandTexts();
    const qsizetype at = texts.indexOf(first);
    // The list starts with the first occurrence itself and is empty if that command was not sent.
    return at < 0 ? QList<QByteArray>{} : texts.mid(at);
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void decodesBursts_data();
    void decodesBursts();
    void keyChangesAreCaseExactButLookUpIsNot();
    void unknownKeyRestartsQuietTime();
    void stopBeforeQuietTimeDropsPendingSymbols();
    void lineRefreshesIndicatorsInPinOrder();
    void silentBoardLeavesStatesAndDrawsEmptyCircles();
    void noBoardShowsConnectionFailed();
    void runStartsWithBlankCommandAndHourglass();
    void handlersEndTheRun_data();
    void handlersEndTheRun();
    void nestedRunEndsOuterRun();
    void closingEndsTheRun();

private:
    // Owns the board and the form; the two pointers below only borrow them between init() and
    // cleanup().
    ConnectedWindow m_window;
    Board *m_board = nullptr;
    TForm1 *m_form = nullptr;
};

void TestMonitor::init()
{
    QVERIFY(m_window.open());
    m_board = m_window.board.get();
    m_form = m_window.form.get();
}

void TestMonitor::cleanup()
{
    // The borrowed pointers are cleared before close(), so they do not outlast what they point to.
    m_board = nullptr;
    m_form = nullptr;
    m_window.close();
    QVERIFY(noWindowsLeft());
}

void TestMonitor::decodesBursts_data()
{
    QTest::addColumn<QByteArray>("symbols");
    QTest::addColumn<int>("toneMs");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<QString>("line");

    QTest::newRow("1 2 3 A at 40 ms") << QByteArray("123A") << 40 << false << "123A";
    QTest::newRow("same symbol twice") << QByteArray("11") << 40 << false << "11";
    // A tone held for 600 ms spans many polling cycles but must give a single symbol, since a
    // symbol comes from a change of key and not from each reading.
    QTest::newRow("one long tone") << QByteArray("1") << 600 << false << "1";
    QTest::newRow("all sixteen symbols") << QByteArray("123A456B789C*0#D") << 40 << false << "123A456B789C*0#D";
    QTest::newRow("lower-case keys") << QByteArray("2ABC") << 40 << true << "2ABC";
    QTest::newRow("repeats at 20 ms") << QByteArray("1100*#") << 20 << false << "1100*#";
}

void TestMonitor::decodesBursts()
{
    QFETCH(QByteArray, symbols);
    QFETCH(int, toneMs);
    QFETCH(bool, lowerCase);
    QFETCH(QString, line);

    sim::Options options;
    options.lowerCaseHex = lowerCase;
    m_board->setOptions(options);
    sim::BurstPlan plan;
    plan.symbols = symbols;
    plan.toneMs = toneMs;
    // Tone and pause have the same length, so the 20 ms row also leaves 20 ms of low pins between
    // two equal symbols.
    plan.pauseMs = toneMs;
    // Starting the plan once the start line is logged keeps the first tone from passing before the
    // loop polls.
    when(m_form, [this] { return m_form->logLines().size() == 1; }, [this, plan] { m_board->play(plan); });
    stopAfterLines(*m_form, 2);

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", line, "Stopped by user"}));
    // The eight pin reads come with the logged line; commands after them do not matter here.
    QCOMPARE(commandsAfter(*m_board, "gpio read 0").mid(0, 8), PinReads);
    QVERIFY(m_window.answerer->texts().isEmpty());
}

void TestMonitor::keyChangesAreCaseExactButLookUpIsNot()
{
    sim::Options lower;
    lower.lowerCaseHex = true;
    drivePins(*m_form, *m_board,
              {[this] { m_board->setDriven(0x90); },
               [this, lower] { m_board->setOptions(lower); m_board->setDriven(0xA0); },
               [this] { m_board->setOptions({}); }});
    stopAfterLines(*m_form, 2);

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    // The pins go from 0x90 to 0xA0 and then stay, but the board's spelling goes from lower to
    // upper case. The change of text counts as a new key and both spellings look up as 2, hence
    // "122".
    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "122", "Stopped by user"}));
}

void TestMonitor::unknownKeyRestartsQuietTime()
{
    qint64 lastChangeNs = 0;
    drivePins(*m_form, *m_board,
              {[this] { m_board->setDriven(0x90); },
               [this] { m_board->setDriven(0x91); },
               [this, &lastChangeNs] { m_board->setDriven(0x00); lastChangeNs = m_board->nowNs(); }});
    stopAfterLines(*m_form, 2);

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "1", "Stopped by user"}));
    const QList<sim::ReceivedCommand> commands = m_board->commands();
    // The first pin read marks the moment the line was logged, because the indicators are
    // refreshed along with it.
    const auto refresh = std::find_if(commands.cbegin(), commands.cend(),
                                      [](const sim::ReceivedCommand &c) { return c.text == "gpio read 0"; });
    QVERIFY(refresh != commands.cend());
    QVERIFY(lastChangeNs > 0);
    QVERIFY2(refresh->atNs - lastChangeNs > QuietNs, "the line came before a quiet second after the last change");
}

void TestMonitor::stopBeforeQuietTimeDropsPendingSymbols()
{
    sim::BurstPlan plan;
    plan.symbols = "12";
    // No gap, so the plan is finished soon after its second symbol and the stop falls while both
    // are still pending.
    plan.gapMs = 0;
    when(m_form, [this] { return m_form->logLines().size() == 1; }, [this, plan] { m_board->play(plan); });
    // The plan is over after its last pause, well inside the quiet second.
    when(m_form, [this] { return m_board->planFinished() && readalls(*m_board) > 0; },
         [this] { m_form->StopBtnClick(); });

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "Stopped by user"}));
    // No line was logged, so no refresh of the indicators followed either.
    QCOMPARE(countCommand(*m_board, "gpio read 0"), 0);
}

void TestMonitor::lineRefreshesIndicatorsInPinOrder()
{
    // A symbol, then pins 0 and 7 high (a key not in the table) while the line is pending.
    drivePins(*m_form, *m_board, {[this] { m_board->setDriven(0x90); }, [this] { m_board->setDriven(0x81); }});
    stopAfterLines(*m_form, 2);

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "1", "Stopped by user"}));
    QCOMPARE(commandsAfter(*m_board, "gpio read 0").mid(0, 8), PinReads);
    // 0x81 has bits 0 and 7 set, so the first and last states are '1'; their circles are red and
    // those of the low pins black.
    QCOMPARE(m_form->PortStates, (std::array<char, 8>{'1', '0', '0', '0', '0', '0', '0', '1'}));
    for (int col = 0; col < TDrawGrid::ColCount; ++col) {
        const QColor expected = (col == 0 || col == 7) ? QColor(Qt::red) : QColor(Qt::black);
        QCOMPARE(m_form->DrawGrid1->circle(col), std::optional<QColor>(expected));
    }
}

void TestMonitor::silentBoardLeavesStatesAndDrawsEmptyCircles()
{
    SilentLine line;
    TForm1 &form = *m_form;
    form.Serial = std::make_unique<TBlockSerial>();
    form.Serial->Connect(line.path());
    QVERIFY(form.Serial->Active());
    // A mixture of the three states, so that a write to any of them would most likely show.
    form.PortStates = {'1', '0', '?', '1', '0', '?', '1', '0'};
    const std::array<char, 8> before = form.PortStates;

    form.ShowPortStates();

    QCOMPARE(form.PortStates, before);
    for (int col = 0; col < TDrawGrid::ColCount; ++col)
        QCOMPARE(form.DrawGrid1->circle(col), std::optional<QColor>(TDrawGrid::NoColour));
}

void TestMonitor::noBoardShowsConnectionFailed()
{
    auto form = openForm(MissingPort);
    // A fresh answerer, so the texts checked below are those this form's message boxes brought up.
    m_window.answerer = std::make_unique<ModalAnswerer>();

    QTest::mouseClick(form->MonitorBtnClick, Qt::LeftButton);

    QCOMPARE(m_window.answerer->texts(),
             QStringList({"Connection to " + MissingPort + " failed, error " + missingPortError(),
                          "Device connection failed"}));
    QCOMPARE(form->logLines(), QStringList{""});
    QVERIFY(!QApplication::overrideCursor());
}

void TestMonitor::runStartsWithBlankCommandAndHourglass()
{
    std::optional<Qt::CursorShape> cursorDuringRun;
    // Filled with '1' beforehand, so the '?' seen during the run shows that the start of the run
    // cleared them.
    m_form->PortStates.fill('1');
    std::array<char, 8> statesDuringRun{};
    when(m_form, [this] { return readalls(*m_board) >= 3; }, [&, this] {
        cursorDuringRun = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                         : Qt::ArrowCursor;
        statesDuringRun = m_form->PortStates;
        m_form->StopBtnClick();
    });

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    const QList<QByteArray> texts = m_board->commandTexts();
    // The run opens with a single blank command; until the stop, what follows is polling and
    // nothing else.
    QCOMPARE(texts.value(0), QByteArray(" "));
    QVERIFY(texts.mid(1).size() >= 3);
    QVERIFY(std::all_of(texts.cbegin() + 1, texts.cend(), [](const QByteArray &t) { return t == "gpio readall"; }));
    QCOMPARE(cursorDuringRun, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(statesDuringRun, (std::array<char, 8>{'?', '?', '?', '?', '?', '?', '?', '?'}));
    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "Stopped by user"}));
}

void TestMonitor::handlersEndTheRun_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("STOP") << "STOP" << QByteArray();
    QTest::newRow("Reset All") << "Reset All" << QByteArray("gpio reset");
}

void TestMonitor::handlersEndTheRun()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, sent);
    QPushButton *target = button == "STOP" ? m_form->StopBtn : m_form->ResetBtn;
    int readallsAtPress = 0;
    // The press comes from inside the running loop, after five polls, so it meets a run that is
    // really under way.
    when(m_form, [this] { return readalls(*m_board) >= 5; }, [&, this] {
        readallsAtPress = readalls(*m_board);
        QTest::mouseClick(target, Qt::LeftButton);
    });
    QTimer::singleShot(RunBackstopMs, m_form, [this] { m_form->StopBtnClick(); });

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    // The cycle in progress is finished, then the loop ends.
    QVERIFY(readalls(*m_board) <= readallsAtPress + 1);
    if (!sent.isEmpty())
        QCOMPARE(m_board->commandTexts().last(), sent);
    QVERIFY(!QApplication::overrideCursor());
}

void TestMonitor::nestedRunEndsOuterRun()
{
    int nestedStartedAt = -1;
    when(m_form, [this] { return readalls(*m_board) >= 5; }, [&, this] {
        // Must be installed before the nested click, which blocks until the nested run ends.
        // Without the test for >= 0, the initial -1 would give a limit of 4 and stop the run at
        // once.
        when(m_form, [&, this] { return nestedStartedAt >= 0 && readalls(*m_board) >= nestedStartedAt + 5; },
             [this] { m_form->StopBtnClick(); });
        // With a count of 5 here, the nested run is stopped once 10 have been sent.
        nestedStartedAt = readalls(*m_board);
        QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);
    });
    QTimer::singleShot(RunBackstopMs, m_form, [this] { m_form->StopBtnClick(); });

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QVERIFY(nestedStartedAt >= 5);
    // A blank command opens each run, so two of them prove that the nested run really started.
    QCOMPARE(countCommand(*m_board, " "), 2);
    // The nested run cleared the log; the outer one wrote nothing after it.
    QCOMPARE(m_form->logLines(), QStringList({"Waiting for data", "Stopped by user"}));
    QVERIFY(!QApplication::overrideCursor());
}

void TestMonitor::closingEndsTheRun()
{
    int readallsAtClose = 0;
    when(m_form, [this] { return readalls(*m_board) >= 5; }, [&, this] {
        readallsAtClose = readalls(*m_board);
        m_form->close();
    });
    QTimer::singleShot(RunBackstopMs, m_form, [this] { m_form->StopBtnClick(); });

    QTest::mouseClick(m_form->MonitorBtnClick, Qt::LeftButton);

    QVERIFY(!m_form->isVisible());
    QVERIFY(readalls(*m_board) <= readallsAtClose + 1);
    QVERIFY(m_window.answerer->texts().isEmpty());
    // Closing ends the loop without the "Stopped by user" line that the STOP button writes.
    QCOMPARE(m_form->logLines(), QStringList{"Waiting for data"});
}

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
