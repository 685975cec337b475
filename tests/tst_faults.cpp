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

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

// How long a fault is left to work on a run before the user acts.
constexpr int FaultSoakMs = 300;
// STOP, Reset All and closing must take effect within this, whatever the board does.
constexpr int ReactionLimitMs = 1000;
constexpr int RunBackstopMs = 20000;
// A send waits at most 50 ms, so a cycle on a full line takes about 60 ms and a Go! with its
// refresh under a second; a send that waits for the deaf board lasts until the watchdog.
constexpr int StallLimitMs = 1000;
constexpr int GoLimitMs = 2500;
constexpr int WatchdogMs = 5000;

// Makes a deaf board read again after a while, from a thread of its own, so that a send that
// waits without bound fails the test on its timing instead of hanging it.
class Watchdog
{
public:
    Watchdog(Board &board, int afterMs)
        : m_thread([this, &board, afterMs] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(afterMs), [this] { return m_cancelled; }))
                  board.setOptions({});
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    std::thread m_thread;
};

// The longest time the window thread went without handling events while it lives.
class StallMeter
{
public:
    StallMeter()
    {
        QObject::connect(&m_tick, &QTimer::timeout,
                         [this] { m_longestMs = std::max(m_longestMs, m_sinceTick.restart()); });
        m_tick.start(ConditionPollMs);
        m_sinceTick.start();
    }
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
};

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
    void hangUpDuringRunReopensAndDecodes();
    void hangUpBetweenRunsNextRunConnects();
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
    // The system's own texts; a file opens, and then is found to be no serial device.
    const QString notFound = systemErrorText(ERROR_FILE_NOT_FOUND);
    QTest::newRow("4000 characters") << QString(4000, 'x') << notFound;
    QTest::newRow("does not exist") << MissingPort << notFound;
    QTest::newRow("regular file") << "@file" << " is not a serial device";
    QTest::newRow("directory") << "@dir" << systemErrorText(ERROR_ACCESS_DENIED);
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
    const Watchdog watchdog(*board, WatchdogMs);
    // Only a full line makes a deaf board's sends wait.
    if (fault == sim::Fault::Deaf)
        QVERIFY(fillLine(*form->Serial) > 0);
    const StallMeter stalls;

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
    QVERIFY2(stalls.longestMs() < StallLimitMs, qPrintable(QString::number(stalls.longestMs())));
    QVERIFY(answerer.texts().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(form->Serial->Active());
    if (action == Action::Close)
        QVERIFY(!form->isVisible());
    board->setOptions({});
}

void TestFaults::refreshAndGoUnderFault_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<QString>("levels");   // what a pin's state may be afterwards; empty: any character
    QTest::addColumn<bool>("sent");        // Go!'s command goes out

    // Every pin is low: a late or split reply still ends in a real level, when it is seen at all.
    QTest::newRow("silent") << sim::Fault::Silent << "?" << true;
    QTest::newRow("slow") << sim::Fault::Slow << "0?" << true;
    QTest::newRow("split") << sim::Fault::Split << "0?" << true;
    QTest::newRow("garbage") << sim::Fault::Garbage << "" << true;
    QTest::newRow("flood") << sim::Fault::Flood << "" << true;
    QTest::newRow("deaf, line full") << sim::Fault::Deaf << "?" << false;
}

void TestFaults::refreshAndGoUnderFault()
{
    QFETCH(sim::Fault, fault);
    QFETCH(QString, levels);
    QFETCH(bool, sent);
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
    const Watchdog watchdog(*board, WatchdogMs);
    int taken = 0;
    if (fault == sim::Fault::Deaf) {
        taken = fillLine(*form->Serial);
        QVERIFY(taken > 0);
    }
    const auto allowed = [&levels](QChar c) { return levels.isEmpty() || levels.contains(c); };

    form->ShowPortStates();
    for (int col = 0; col < TDrawGrid::ColCount; ++col) {
        const char state = form->PortStates[col];
        const std::optional<QColor> circle = form->DrawGrid1->circle(col);
        QVERIFY(circle);
        QVERIFY2(allowed(QChar::fromLatin1(state)), qPrintable(QString("column %1: %2").arg(col).arg(int(state))));
        // A pin without a state keeps '?' and no colour; otherwise black is exactly '0'.
        if (*circle == TDrawGrid::NoColour)
            QCOMPARE(state, '?');
        else
            QCOMPARE(*circle == QColor(Qt::black), state == '0');
        if (levels == "?")
            QCOMPARE(*circle, TDrawGrid::NoColour);
    }

    form->GPIOGrp->SetItemIndex(4);
    form->SetRBtn->setChecked(true);
    QElapsedTimer goTime;
    goTime.start();
    QTest::mouseClick(form->SetClearBtn, Qt::LeftButton);
    QVERIFY2(goTime.elapsed() < GoLimitMs, qPrintable(QString::number(goTime.elapsed())));

    const QRegularExpression confirmation("^Port 3 is (.), proceed with SET\\?$",
                                          QRegularExpression::DotMatchesEverythingOption);
    QVERIFY(!answerer.texts().isEmpty());
    const QRegularExpressionMatch match = confirmation.match(answerer.texts().constFirst());
    QVERIFY2(match.hasMatch(), qPrintable(answerer.texts().constFirst()));
    QVERIFY2(allowed(match.captured(1).at(0)), qPrintable(answerer.texts().constFirst()));
    QVERIFY(form->Serial->Active());
    if (sent) {
        QCOMPARE(answerer.texts().size(), 1);
        QCOMPARE(form->logLines().last(), QString("Sending SET command to GPIO"));
        QTRY_VERIFY_WITH_TIMEOUT(board->commandTexts().contains("gpio set 3"), BoardTimeoutMs);
        board->setOptions({});
        return;
    }
    QCOMPARE(answerer.texts().mid(1), QStringList{"Sending SET command to GPIO failed, error "
                                                  "The board did not take the command within 50 ms"});
    QCOMPARE(form->logLines().last(), QString("Stopped by user"));
    // When the board reads again it gets the whole fill and then the next command: nothing that
    // the refresh or Go! tried on the full line, and nothing lost.
    board->setOptions({});
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts().size(), taken, BoardTimeoutMs);
    form->Serial->SendString("next\r");
    QCOMPARE(form->Serial->LastError(), TBlockSerial::ErrNone);
    QList<QByteArray> expected;
    for (int i = 0; i <= taken; ++i)
        expected << "c" + QByteArray::number(i);
    expected << "next";
    QTRY_COMPARE_WITH_TIMEOUT(board->commandTexts(), expected, BoardTimeoutMs);
}

void TestFaults::hangUpDuringRunReopensAndDecodes()
{
    QTemporaryDir dir;
    ConnectedWindow window;
    QVERIFY(window.open(dir.filePath("board")));
    const QString port = window.port;
    auto &board = window.board;
    auto &form = window.form;
    const ModalAnswerer &answerer = *window.answerer;
    const QString disconnected = port + " disconnected";
    const QString connected = port + " connected";

    // Unplugged a few cycles in and plugged in again once the window has said so; the run
    // goes on by itself and decodes what the board plays after the re-plug.
    when(form.get(), [&] { return countCommand(*board, "gpio readall") >= 5; }, [&] { board->hangUp(); });
    when(form.get(), [&] { return form->logLines().contains(disconnected); }, [&] {
        QVERIFY(board->start());
        QVERIFY(board->makeLink(port));
        board->clearCommands();
    });
    when(form.get(), [&] { return form->logLines().contains(connected); }, [&] {
        sim::BurstPlan plan;
        plan.symbols = "147";
        board->play(plan);
    });
    when(form.get(), [&] { return form->logLines().contains("147"); }, [&] { form->StopBtnClick(); });
    QTimer::singleShot(RunBackstopMs, form.get(), [&] { form->StopBtnClick(); });

    QTest::mouseClick(form->MonitorBtnClick, Qt::LeftButton);

    QVERIFY(answerer.texts().isEmpty());
    QCOMPARE(form->logLines(), QStringList({"Waiting for data", disconnected, connected, "147", "Stopped by user"}));
    // Opened again, not connected anew: no reset, and polling went on.
    QVERIFY(!board->commandTexts().contains("gpio reset"));
    QCOMPARE(board->commandTexts().value(0), QByteArray("gpio readall"));
}

void TestFaults::hangUpBetweenRunsNextRunConnects()
{
    QTemporaryDir dir;
    ConnectedWindow window;
    QVERIFY(window.open(dir.filePath("board")));
    const QString port = window.port;
    auto &board = window.board;
    auto &form = window.form;
    const ModalAnswerer &answerer = *window.answerer;

    // Stopped while the board is away: the run ends as always.
    when(form.get(), [&] { return countCommand(*board, "gpio readall") >= 5; }, [&] { board->hangUp(); });
    when(form.get(), [&] { return form->logLines().contains(port + " disconnected"); },
         [&] { form->StopBtnClick(); });
    QTimer::singleShot(RunBackstopMs, form.get(), [&] { form->StopBtnClick(); });
    QTest::mouseClick(form->MonitorBtnClick, Qt::LeftButton);
    QCOMPARE(form->logLines(), QStringList({"Waiting for data", port + " disconnected", "Stopped by user"}));
    QVERIFY(!QApplication::overrideCursor());

    // Plugged in again on the same path: the next run opens it as a connect does and decodes.
    QVERIFY(board->replug(port));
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

    QVERIFY(board->replug(port));
    board->clearCommands();
    form->GPIOGrp->SetItemIndex(4);
    form->SetRBtn->setChecked(true);
    QTest::mouseClick(form->SetClearBtn, Qt::LeftButton);

    QCOMPARE(answerer.texts(), QStringList{"Port 3 is 0, proceed with SET?"});
    QVERIFY(board->commandTexts().contains("gpio set 3"));

    board->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(linkDropped(), BoardTimeoutMs);
    QVERIFY(board->replug(port));
    QTest::mouseClick(form->ConnectBtn, Qt::LeftButton);
    QCOMPARE(form->logLines().last(), port + " connected");
    QCOMPARE(answerer.texts().size(), 1);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
