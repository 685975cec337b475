#include "dtmf/codetable.h"

#include <QTest>

class TestCodeTable : public QObject
{
    Q_OBJECT

private slots:
    void entriesInKeypadOrder();
    void lookUp_data();
    void lookUp();
    void firstMatchWins();
};

void TestCodeTable::entriesInKeypadOrder()
{
    const QStringList expected = {"90=1", "A0=2", "B0=3", "D8=A", "88=4", "98=5", "A8=6", "E8=B",
                                  "B8=7", "C0=8", "D0=9", "F8=C", "F0=*", "E0=0", "C8=#", "80=D"};
    QCOMPARE(buildDtmfCodes(), expected);
}

void TestCodeTable::lookUp_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("90 is 1") << "90" << "1";
    QTest::newRow("80 is D") << "80" << "D";
    QTest::newRow("E0 is 0") << "E0" << "0";
    QTest::newRow("F0 is star") << "F0" << "*";
    QTest::newRow("C8 is hash") << "C8" << "#";
    QTest::newRow("lower-case a0 is 2") << "a0" << "2";
    QTest::newRow("lower-case e8 is B") << "e8" << "B";
    QTest::newRow("00 has no tone-valid bit") << "00" << "";
    QTest::newRow("91 has a low bit set") << "91" << "";
    QTest::newRow("9C has low bits set") << "9C" << "";
    QTest::newRow("one character") << "9" << "";
    QTest::newRow("three characters") << "900" << "";
    QTest::newRow("empty key") << "" << "";
    QTest::newRow("key with the separator") << "90=" << "";
    QTest::newRow("garbage bytes") << QString::fromLatin1("\xff\x00", 2) << "";
}

void TestCodeTable::lookUp()
{
    QFETCH(QString, key);
    QFETCH(QString, symbol);
    QCOMPARE(lookUpDtmfSymbol(buildDtmfCodes(), key), symbol);
}

void TestCodeTable::firstMatchWins()
{
    const QStringList codes = {"x=y", "90=first", "90=second", "AB=c=d"};
    QCOMPARE(lookUpDtmfSymbol(codes, "90"), QString("first"));
    QCOMPARE(lookUpDtmfSymbol(codes, "ab"), QString("c=d"));
}

QTEST_APPLESS_MAIN(TestCodeTable)
#include "tst_codetable.moc"
