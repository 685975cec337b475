/*
 * Exercises the main window through its public members and simulated clicks, covering layout,
 * start-up, connecting, resetting and closing. Tests that need a link start a board first, then
 * install the port list override and the message box answerer, and open the form last, because
 * start-up already lists ports, connects and can raise a message. Results are read from the form's
 * log and state, the collected message texts and the commands the board received. Board commands
 * arrive asynchronously, so they are polled with a timeout, while form state is compared directly.
 */
#include "app/tform1.h"
#include "app/tradiogroup.h"
#include "link/protocol.h"
#include "link/tblockserial.h"
#include "pins/tdrawgrid.h"
#include "tests/support/testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

using namespace testsupport;

namespace {
// Expected PortStates, one '?' for each of the eight pins, after a connect attempt whether it
// succeeded, failed or was refused.
const std::array<char, 8> AllUnknown = {'?', '?', '?', '?', '?', '?', '?', '?'};
} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // Qt Test pairs a slot with its _data slot by name and runs it once per row, so the two names
    // must change together.
    void layout_data();
    void layout();
    void stateBeforeStartUp();

    void startUpConnectsAndResetsBoard();
    void startUpFailureLeavesWindowUsable();
    void listingTakeOver_data();
    void listingTakeOver();
    void portFromCommandLineIsNotTakenOver();
    void startUpOnComPortName();
    void pinSelectorHasItsOwnAccessibleName();
    void windowGetsFineSleeps();
    void secondConnectIsRefusedAndLinkKeepsWorking();
    void resetAllBeforeConnectSendsNothing();
    void startUpRunsOnce();
    void closeStopsAndKeepsWindowAlive();
};

// Qt Test calls this after each test function and data row, when the test's local forms are
// already destroyed. A window that outlives its test therefore fails that test and not a later
// one.
void TestWindow::cleanup()
{
    QVERIFY(noWindowsLeft());
}

// Geometry is relative to the parent widget, so rows whose controls sit in different containers
// may seem to overlap. The first column is the object name used for lookup, and captions must
// match the form character for character, spelling and punctuation included.
void TestWindow::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1") << "Label1" << QRect(7, 13, 43, 13) << "ComPort:";
    QTest::newRow("Edit1") << "Edit1" << QRect(59, 7, 98, 21) << "COM4";
    QTest::newRow("Memo1") << "Memo1" << QRect(249, 12, 306, 229) << "";
    QTest::newRow("ResetBtn") << "ResetBtn" << QRect(16, 160, 75, 25) << "Reset All";
    QTest::newRow("MonitorBtnClick") << "MonitorBtnClick" << QRect(15, 97, 138, 25) << "Monitor DTMF data";
    QTest::newRow("StopBtn") << "StopBtn" << QRect(17, 127, 61, 20) << "STOP";
    QTest::newRow("ConnectBtn") << "ConnectBtn" << QRect(8, 40, 145, 49) << "Connect DTFM decoder to this port'";
    QTest::newRow("GroupBox2") << "GroupBox2" << QRect(8, 248, 433, 177) << "Debug Box";
    QTest::newRow("Label2") << "Label2" << QRect(16, 112, 139, 13) << "Current port states (Red = on)";
    QTest::newRow("GPIOGrp") << "GPIOGrp" << QRect(16, 24, 369, 49) << "Selet a GPIO Port to change";
    QTest::newRow("SetRBtn") << "SetRBtn" << QRect(24, 80, 49, 17) << "Set";
    QTest::newRow("ClearRBtn") << "ClearRBtn" << QRect(80, 80, 65, 17) << "Clear";
    QTest::newRow("SetClearBtn") << "SetClearBtn" << QRect(288, 80, 75, 25) << "Go!";
    QTest::newRow("FlipRBtn") << "FlipRBtn" << QRect(144, 80, 81, 17) << "Flip";
    QTest::newRow("DrawGrid1") << "DrawGrid1" << QRect(16, 128, 361, 25) << "";
}

// Tries one widget family after another. QAbstractButton covers push and radio buttons alike, and
// a widget of no listed family yields an empty string, which compares equal to the "" in the
// table.
static QString textOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(widget))
        return memo->toPlainText();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        return box->title();
    return {};
}

void TestWindow::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // The form is never shown here, so the checked geometry is what construction alone produced.
    TForm1 form;
    auto *widget = form.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(textOf(widget), text);
    QCOMPARE(form.windowTitle(), QString("DTMF Hardware Test"));
    QCOMPARE(form.geometry().size(), QSize(609, 557));
}

void TestWindow::stateBeforeStartUp()
{
    // Without being shown the form has not run start-up, which is why the log is empty and Serial
    // and DTMFCodes are still null.
    TForm1 form;
    QVERIFY(form.logLines().isEmpty());
    QCOMPARE(form.GPIOGrp->count(), 8);
    QCOMPARE(form.GPIOGrp->ItemIndex(), 0);
    // Buttons count down from the highest pin: index 0 is labelled 7 and index 7 is labelled 0, so
    // the label is 7 minus the index.
    QCOMPARE(form.GPIOGrp->button(0)->text(), QString("7"));
    QCOMPARE(form.GPIOGrp->button(7)->text(), QString("0"));
    QVERIFY(!form.SetRBtn->isChecked());
    QVERIFY(!form.ClearRBtn->isChecked());
    QVERIFY(!form.FlipRBtn->isChecked());
    QCOMPARE(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!form.Serial);
    QVERIFY(!form.DTMFCodes);
    QVERIFY(!form.StopFlag);

    // The three operations are one exclusive group.
    form.SetRBtn->setChecked(true);
    form.FlipRBtn->setChecked(true);
    QVERIFY(!form.SetRBtn->isChecked());

    // Every control is reachable with the keyboard, in layout order.
    QList<QWidget *> chain;
    // The focus chain is a ring, so the walk has to end at the first widget already collected.
    // That is Edit1 again, provided it accepts tab focus.
    for (QWidget *w = form.Edit1; w && !chain.contains(w); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
    const QList<QWidget *> expected = {form.Edit1, form.Memo1, form.ResetBtn, form.MonitorBtnClick,
                                       form.StopBtn, form.ConnectBtn};
    // The first six stops must match exactly; of the later ones just the relative order of
    // SetClearBtn, FlipRBtn and DrawGrid1 is fixed.
    QCOMPARE(chain.mid(0, expected.size()), expected);
    QVERIFY(chain.indexOf(form.SetClearBtn) < chain.indexOf(form.FlipRBtn));
    QVERIFY(chain.indexOf(form.FlipRBtn) < chain.indexOf(form.DrawGrid1));
}

void TestWindow::startUpConnectsAndResetsBoard()
{
    auto board = startBoard();
    QVERIFY(board);
    // Two names make the listing "ttyACM0,ttyUSB1", too long to be taken over into the port field,
    // so the board's path stays there for the connect.
    PortListOverride ports({"ttyACM0", "ttyUSB1"});
    ModalAnswerer answerer;
    auto form = openForm(board->slavePath());
    QVERIFY(form->Serial);
    QVERIFY(form->DTMFCodes);
    QCOMPARE(form->DTMFCodes->size(), 16);
    QCOMPARE(form->logLines(), QStringList({"ttyACM0,ttyUSB1", board->slavePath() + " connected"}));
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
    // The flag is false before start-up; the reset sent on connecting leaves it raised.
    QVERIFY(form->StopFlag);
    QCOMPARE(form->PortStates, AllUnknown);
    QVERIFY(answerer.texts().isEmpty());
    QVERIFY(form->Serial->Active());
}

void TestWindow::startUpFailureLeavesWindowUsable()
{
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride ports;
    ModalAnswerer answerer;
    auto form = openForm(MissingPort);
    QCOMPARE(answerer.texts(),
             QStringList{"Connection to " + MissingPort + " failed, error " + missingPortError()});
    // The one empty line is the listing of an empty port list. The failure itself goes to the
    // message box and adds nothing to the log.
    QCOMPARE(form->logLines(), QStringList{""});
    QCOMPARE(form->PortStates, AllUnknown);
    QVERIFY(!form->Serial->Active());

    form->Edit1->setText(board->slavePath());
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QCOMPARE(form->logLines(), QStringList({"", "", board->slavePath() + " connected"}));
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
    // Still the one message from start-up, so the retry succeeded without raising another.
    QCOMPARE(answerer.texts().size(), 1);
}

void TestWindow::listingTakeOver_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("listingLine");
    QTest::addColumn<QString>("portAfter");

    // The rows pin down that a listing text of exactly four characters replaces the port field,
    // however many ports it names. "COM3" has four and is taken; "COM12" has five and is not; "a
    // b" grows from three to five once quoted; "S0" and "S" join to "S0,S", which has four and is
    // taken.
    QTest::newRow("single COM3 is taken over") << QStringList{"COM3"} << "COM3" << "COM3";
    QTest::newRow("two ports leave the field") << QStringList{"COM1", "COM3"} << "COM1,COM3" << MissingPort;
    QTest::newRow("single COM12 is too long") << QStringList{"COM12"} << "COM12" << MissingPort;
    QTest::newRow("no port leaves the field") << QStringList{} << "" << MissingPort;
    QTest::newRow("four characters after quoting") << QStringList{"a b"} << "\"a b\"" << MissingPort;
    QTest::newRow("two two-character names") << QStringList{"S0", "S"} << "S0,S" << "S0,S";
}

void TestWindow::listingTakeOver()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, listingLine);
    QFETCH(QString, portAfter);
    PortListOverride portList(ports);
    ModalAnswerer answerer;
    auto form = openForm(MissingPort);
    QCOMPARE(form->logLines(), QStringList{listingLine});
    QCOMPARE(form->Edit1->text(), portAfter);
    QCOMPARE(answerer.texts().size(), 1);
    // The message names the port that was tried, which shows that the take-over happens before the
    // connection is opened. The error text after it is left open because it may differ between
    // ports.
    QVERIFY(answerer.texts().constFirst().startsWith("Connection to " + portAfter + " failed, error "));
}

void TestWindow::portFromCommandLineIsNotTakenOver()
{
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride portList({"COM3"});
    ModalAnswerer answerer;
    TForm1 form;
    form.Edit1->setText(board->slavePath());
    // Must be set before the window is shown, since start-up reads the listing then; openForm is
    // not used for that reason. Without the flag the single "COM3" would replace the board's path.
    form.PortFromCommandLine = true;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return form.startedUp(); }, StartupTimeoutMs));

    QCOMPARE(form.logLines(), QStringList({"COM3", board->slavePath() + " connected"}));
    QCOMPARE(form.Edit1->text(), board->slavePath());
    QVERIFY(answerer.texts().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
}

// The port as the user types it; the log shows the device that was opened.
void TestWindow::startUpOnComPortName()
{
    auto board = startBoard();
    QVERIFY(board);
    if (!board->remote() || !board->slavePath().startsWith("\\\\.\\"))
        QSKIP("needs a board on a Windows COM port");
    // Drops the four-character device prefix, so \\.\COM5 becomes COM5, the form a user types. The
    // log is then expected to show the prefix again.
    const QString port = board->slavePath().mid(4);
    PortListOverride ports({"COM1", port});
    ModalAnswerer answerer;
    auto form = openForm(port);
    QCOMPARE(form->logLines(), QStringList({"COM1," + port, "\\\\.\\" + port + " connected"}));
    QVERIFY(answerer.texts().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
}

void TestWindow::pinSelectorHasItsOwnAccessibleName()
{
    TForm1 form;
    QAccessibleInterface *selector = QAccessible::queryAccessibleInterface(form.GPIOGrp);
    QVERIFY(selector);
    QCOMPARE(selector->text(QAccessible::Name), QString("Selet a GPIO Port to change"));
    QAccessibleInterface *debugBox = QAccessible::queryAccessibleInterface(form.GroupBox2);
    QVERIFY(debugBox);
    QCOMPARE(debugBox->text(QAccessible::Name), QString("Debug Box"));
}

// Without it a 1 ms wait lasts up to 15.6 ms on Windows (and gets timer slack on Linux).
void TestWindow::windowGetsFineSleeps()
{
    TForm1 form;
    const board::FineSleeps answer = board::fineSleeps();
    QVERIFY(answer.requested);
    QVERIFY(answer.granted);
#ifdef Q_OS_LINUX
    // The kernel reports the calling thread's slack in nanoseconds, so 1 is the finest setting.
    QCOMPARE(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
#elif defined(Q_OS_WIN)
    // 1000000 ns is a timer granularity of 1 ms.
    QCOMPARE(answer.granularityNs, qint64(1000000));
#endif
}

void TestWindow::secondConnectIsRefusedAndLinkKeepsWorking()
{
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride ports;
    ModalAnswerer answerer;
    auto form = openForm(board->slavePath());
    // Wait for the start-up reset before going on; arriving after clearCommands() it would pass
    // for the one sent by the button.
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts().size(), 1, BoardTimeoutMs);
    // Known values make the later comparison meaningful: the states must be set back to unknown by
    // the refused attempt, not left over from start-up.
    form->PortStates.fill('1');

    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QCOMPARE(answerer.texts(),
             QStringList{"Connection to " + board->slavePath() + " failed, error Instance already in use"});
    QCOMPARE(form->PortStates, AllUnknown);
    QVERIFY(form->Serial->Active());

    board->clearCommands();
    QTest::mouseClick(form->ResetBtn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
}

void TestWindow::resetAllBeforeConnectSendsNothing()
{
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride ports;
    ModalAnswerer answerer;
    {
        // This form is never shown, so it has no Serial object yet; the handler must cope with
        // that and still raise StopFlag.
        TForm1 notStarted;
        notStarted.ResetBtnClick();
        QVERIFY(notStarted.StopFlag);
    }
    auto form = openForm(MissingPort);
    QCOMPARE(answerer.texts().size(), 1);
    // The board is there to be reached now; Reset All must still not connect to it.
    form->Edit1->setText(board->slavePath());
    // Lowered first, so finding it raised afterwards proves that this click did it.
    form->StopFlag = false;
    QTest::mouseClick(form->ResetBtn, Qt::LeftButton);
    QVERIFY(form->StopFlag);
    QVERIFY(!form->Serial->Active());
    QCOMPARE(answerer.texts().size(), 1);
    QCOMPARE(form->logLines(), QStringList{""});

    // The first command the board ever sees is the reset of the connect that follows.
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    // The board has collected commands since it was started, so anything sent by the earlier
    // resets would stand in this list and break the match.
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
    QCOMPARE(answerer.texts().size(), 1);
}

void TestWindow::startUpRunsOnce()
{
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride ports({"ttyS0", "ttyS1"});
    ModalAnswerer answerer;
    auto form = openForm(board->slavePath());

    QWidget other;
    other.show();
    other.activateWindow();
    // Activation changes arrive as events. Without waiting for the loss of focus, activating the
    // form again might be no change at all and test nothing.
    QTRY_VERIFY(!form->isActiveWindow());
    form->activateWindow();
    QTRY_VERIFY(form->isActiveWindow());
    // Lets work queued by the reactivation run before the counts are taken.
    QCoreApplication::processEvents();

    QCOMPARE(form->logLines().count("ttyS0,ttyS1"), 1);
    QCOMPARE(countCommand(*board, "gpio reset"), 1);
    QVERIFY(answerer.texts().isEmpty());
}

void TestWindow::closeStopsAndKeepsWindowAlive()
{
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride ports;
    ModalAnswerer answerer;
    auto form = openForm(board->slavePath());
    form->StopFlag = false;
    bool pumped = false;
    // A zero timer fires only when events are processed. Finding it fired right after close()
    // shows that closing runs the event loop before it returns. The form is the timer's context,
    // so the callback is dropped if the form dies first.
    QTimer::singleShot(0, form.get(), [&] { pumped = true; });
    QVERIFY(form->close());
    QVERIFY(pumped);
    QVERIFY(form->StopFlag);
    QVERIFY(!form->isVisible());
    // The test's smart pointer owns the form, so deletion on close would destroy it twice.
    QVERIFY(!form->testAttribute(Qt::WA_DeleteOnClose));
}

// Creates the application object and runs the private slots. The class is declared in a source
// file, so its moc output has to be included here as well.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
