#include "app/tform1.h"
#include "app/tradiogroup.h"
#include "link/tblockserial.h"
#include "pins/tdrawgrid.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// How long a fault is left to work on a run before the user acts.
constexpr int FaultSoakMs = 300;
// STOP, Reset All and closing must take effect within this, whatever the board does.
constexpr int ReactionLimitMs = 1000;
constexpr int RunBackstopMs = 20000;

const QList<sim::Fault> AllFaults = {sim::Fault::Silent,  sim::Fault::Slow,  sim::Fault::Split,
                                     sim::Fault::Garbage, sim::Fault::Flood, sim::Fault::Deaf};

enum class Action { Stop, ResetAll, Close };

void act(TForm1 &form, Action action)
{
    switch (action) {
    case Action::Stop:
        QTest::mouseClick(form.StopBtn, Qt::LeftButton);
        break;
    case Action::ResetAll:
        QTest::mouseClick(form.ResetBtn, Qt::LeftButton);
        break;
    case Action::Close:
        form.close();
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(sim::Fault)
Q_DECLARE_METATYPE(Action)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void badPortNames_data();
    void badPortNames();
    void longNamesAreShortenedInMessages_data();
    void longNamesAreShortenedInMessages();

    void monitorUnderFault_data();
    void monitorUnderFault();
    void refreshAndGoUnderFault_data();
    void refreshAndGoUnderFault();
    void hangUpDropsLinkAndReplugWorks();
    void hangUpThenGoAndConnectOpenAgain();
};

void TestFaults::cleanup()
{
    QVERIFY(noWindowsLeft());
}

void TestFaults::badPortNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("empty") << "" << "No port name given";
    QTest::newRow("spaces") << "   " << "No port name given";
#ifdef Q_OS_WIN
    // The system's own texts; Qt puts "\\.\" before every name, so paths name no device.
    const QString notFound = systemErrorText(ERROR_FILE_NOT_FOUND);
    QTest::newRow("4000 characters") << QString(4000, 'x') << notFound;
    QTest::newRow("does not exist") << MissingPort << notFound;
    QTest::newRow("regular file") << "@file" << systemErrorText(ERROR_PATH_NOT_FOUND);
    QTest::newRow("directory") << "@dir" << systemErrorText(ERROR_PATH_NOT_FOUND);
    QTest::newRow("NUL") << "NUL" << systemErrorText(ERROR_INVALID_HANDLE);
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("COMÜmläut") << notFound;
#else
    QTest::newRow("4000 characters") << QString(4000, 'x') << "File name too long";
    QTest::newRow("does not exist") << MissingPort << missingPortError();
    QTest::newRow("regular file") << "@file" << " is not a serial device";
    QTest::newRow("directory") << "@dir" << " is not a serial device";
    QTest::newRow("/dev/null") << "/dev/null" << "/dev/null is not a serial device";
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("/dev/ttyÜmläut") << "No such file or directory";
#endif
}

void TestFaults::badPortNames()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QTemporaryDir dir;
    if (name == "@dir") {
        name = dir.path();
    } else if (name == "@file") {
        name = dir.filePath("board.txt");
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto board = startBoard();
    QVERIFY(board);
    PortListOverride ports;
    ModalAnswerer answerer;
    bool boxFitsScreen = false;
    answerer.setOnBox([&boxFitsScreen](QMessageBox *box) {
        const QRect screen = box->screen()->availableGeometry();
        boxFitsScreen = box->frameGeometry().width() <= screen.width();
    });

    auto form = openForm(name);

    QCOMPARE(answerer.texts().size(), 1);
    const QString text = answerer.texts().constFirst();
    QVERIFY2(text.startsWith("Connection to " + portNameForMessage(name) + " failed, error "),
             qPrintable(text.left(200)));
    QVERIFY2(text.contains(description), qPrintable(text.right(200)));
    QVERIFY(boxFitsScreen);
    QVERIFY(!form->Serial->Active());

    // The window stays usable: the right port connects.
    form->Edit1->setText(board->slavePath());
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QCOMPARE(form->logLines().last(), board->slavePath() + " connected");
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), QList<QByteArray>{"gpio reset"}, BoardTimeoutMs);
}

void TestFaults::longNamesAreShortenedInMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString longest(PortNameShownInFull, 'a');
    QTest::newRow("real port name") << "/dev/ttyACM0" << "/dev/ttyACM0";
    QTest::newRow("longest shown in full") << longest << longest;
    QTest::newRow("one more") << longest + "b" << QString(31, 'a') + QChar(0x2026) + QString(30, 'a') + "b";
}

void TestFaults::longNamesAreShortenedInMessages()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(portNameForMessage(name), shown);
    QVERIFY(portNameForMessage(name).size() <= PortNameShownInFull);
}

static void addFaultRows()
{
    QTest::addColumn<sim::Fault>("fault");
    for (sim::Fault fault : AllFaults)
        QTest::newRow(qPrintable(sim::faultName(fault))) << fault;
}

void TestFaults::monitorUnderFault_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<Action>("action");
    const QList<std::pair<const char *, Action>> actions = {
        {"STOP", Action::Stop}, {"Reset All", Action::ResetAll}, {"close", Action::Close}};
    for (sim::Fault fault : AllFaults)
        for (const auto &[name, action] : actions)
            QTest::addRow("%s, %s", qPrintable(sim::faultName(fault)), name) << fault << action;
}

void TestFaults::monitorUnderFault()
{
    QFETCH(sim::Fault, fault);
    QFETCH(Action, action);
    ConnectedWindow window;
    QVERIFY(window.open());
    auto &board = window.board;
    auto &form = window.form;
    const ModalAnswerer &answerer = *window.answerer;
    sim::BurstPlan plan;
    plan.symbols = "123A";
    plan.repeat = 0;
    plan.gapMs = 1100;
    board->play(plan);
    sim::Options options;
    options.fault = fault;
    board->setOptions(options);

    QElapsedTimer sinceStart;
    QElapsedTimer sinceAction;
    when(form.get(), [&] { return form->logLines().contains("Waiting for data"); }, [&] { sinceStart.start(); });
    when(form.get(), [&] { return sinceStart.isValid() && sinceStart.elapsed() > FaultSoakMs; }, [&] {
        sinceAction.start();
        act(*form, action);
    });
    QTimer::singleShot(RunBackstopMs, form.get(), [&] { form->StopBtnClick(); });

    QTest::mouseClick(form->MonitorBtnClick, Qt::LeftButton);

    QVERIFY(sinceAction.isValid());
    QVERIFY2(sinceAction.elapsed() < ReactionLimitMs, qPrintable(QString::number(sinceAction.elapsed())));
    QVERIFY(answerer.texts().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(form->Serial->Active());
    if (action == Action::Close)
        QVERIFY(!form->isVisible());
    board->setOptions({});
}

void TestFaults::refreshAndGoUnderFault_data()
{
    addFaultRows();
}

void TestFaults::refreshAndGoUnderFault()
{
    QFETCH(sim::Fault, fault);
    ConnectedWindow window;
    QVERIFY(window.open());
    auto &board = window.board;
    auto &form = window.form;
    const ModalAnswerer &answerer = *window.answerer;
    // Nobody reads the board's answer to the start-up reset; drop it so that it is not taken for a state.
    QTRY_VERIFY_WITH_TIMEOUT(form->Serial->WaitingData() > 0, BoardTimeoutMs);
    form->Serial->Purge();
    sim::Options options;
    options.fault = fault;
    board->setOptions(options);

    form->ShowPortStates();
    for (char state : form->PortStates)
        QVERIFY(state != 0);
    if (fault == sim::Fault::Silent || fault == sim::Fault::Deaf) {
        QCOMPARE(form->PortStates, (std::array<char, 8>{'?', '?', '?', '?', '?', '?', '?', '?'}));
        for (int col = 0; col < TDrawGrid::ColCount; ++col)
            QCOMPARE(form->DrawGrid1->circle(col), std::optional<QColor>(TDrawGrid::NoColour));
    }

    form->GPIOGrp->SetItemIndex(4);
    form->SetRBtn->setChecked(true);
    QTest::mouseClick(form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(QRegularExpression("^Port 3 is .?, proceed with SET\\?$",
                                QRegularExpression::DotMatchesEverythingOption)
                 .match(answerer.texts().constFirst()).hasMatch(),
             qPrintable(answerer.texts().constFirst()));
    if (fault == sim::Fault::Silent || fault == sim::Fault::Deaf)
        QCOMPARE(answerer.texts().constFirst(), QString("Port 3 is ?, proceed with SET?"));
    QCOMPARE(form->logLines().last(), QString("Sending SET command to GPIO"));
    QVERIFY(form->Serial->Active());
    board->setOptions({});
}

void TestFaults::hangUpDropsLinkAndReplugWorks()
{
    QTemporaryDir dir;
    ConnectedWindow window;
    QVERIFY(window.open(dir.filePath("board")));
    const QString port = window.port;
    auto &board = window.board;
    auto &form = window.form;
    const ModalAnswerer &answerer = *window.answerer;

    bool sawInactive = false;
    int readallsAtHangUp = -1;
    when(form.get(), [&] { return countCommand(*board, "gpio readall") >= 5; }, [&] {
        readallsAtHangUp = countCommand(*board, "gpio readall");
        board->hangUp();
    });
    when(form.get(), [&] { return readallsAtHangUp >= 0 && !form->Serial->Active(); }, [&] {
        sawInactive = true;
        form->StopBtnClick();
    });
    QTimer::singleShot(RunBackstopMs, form.get(), [&] { form->StopBtnClick(); });

    QTest::mouseClick(form->MonitorBtnClick, Qt::LeftButton);

    QVERIFY(sawInactive);
    QVERIFY(answerer.texts().isEmpty());
    QCOMPARE(form->logLines(), QStringList({"Waiting for data", "Stopped by user"}));

    // Plugged in again on the same path: the next run opens it and decodes.
    QVERIFY(board->start());
    QVERIFY(board->makeLink(port));
    board->clearCommands();
    sim::BurstPlan plan;
    plan.symbols = "147";
    when(form.get(), [&] { return form->logLines().contains("Waiting for data"); }, [&] { board->play(plan); });
    when(form.get(), [&] { return form->logLines().size() >= 4; }, [&] { form->StopBtnClick(); });
    QTimer::singleShot(RunBackstopMs, form.get(), [&] { form->StopBtnClick(); });

    QTest::mouseClick(form->MonitorBtnClick, Qt::LeftButton);

    QVERIFY(answerer.texts().isEmpty());
    QCOMPARE(form->logLines(), QStringList({"", port + " connected", "Waiting for data", "147", "Stopped by user"}));
    QCOMPARE(board->commandTexts().mid(0, 2), QList<QByteArray>({"gpio reset", " "}));
}

void TestFaults::hangUpThenGoAndConnectOpenAgain()
{
    QTemporaryDir dir;
    ConnectedWindow window;
    QVERIFY(window.open(dir.filePath("board")));
    const QString port = window.port;
    auto &board = window.board;
    auto &form = window.form;
    const ModalAnswerer &answerer = *window.answerer;

    // The link notices a hang-up when it is next used.
    const auto linkDropped = [&form] {
        form->Serial->RecvPacket(1);
        return !form->Serial->Active();
    };
    board->hangUp();
    form->ShowPortStates();
    QTRY_VERIFY_WITH_TIMEOUT(linkDropped(), BoardTimeoutMs);

    QVERIFY(board->start());
    QVERIFY(board->makeLink(port));
    board->clearCommands();
    form->GPIOGrp->SetItemIndex(4);
    form->SetRBtn->setChecked(true);
    QTest::mouseClick(form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(answerer.texts(), QStringList{"Port 3 is 0, proceed with SET?"});
    QVERIFY(board->commandTexts().contains("gpio set 3"));

    board->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(linkDropped(), BoardTimeoutMs);
    QVERIFY(board->start());
    QVERIFY(board->makeLink(port));
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QCOMPARE(form->logLines().last(), port + " connected");
    QCOMPARE(answerer.texts().size(), 1);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
