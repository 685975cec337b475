#include "app/tform1.h"
#include "link/tblockserial.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void badPortNames_data();
    void badPortNames();
    void longNamesAreShortenedInMessages_data();
    void longNamesAreShortenedInMessages();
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
    QTest::newRow("4000 characters") << QString(4000, 'x') << "File name too long";
    QTest::newRow("does not exist") << "/dev/no-such-board" << "No such file or directory";
    QTest::newRow("regular file") << "@file" << " is not a serial device";
    QTest::newRow("directory") << "@dir" << " is not a serial device";
    QTest::newRow("/dev/null") << "/dev/null" << "/dev/null is not a serial device";
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("/dev/ttyÜmläut") << "No such file or directory";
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

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
