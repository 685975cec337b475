/*
 * Checks the text table that pairs a two-digit hex pin byte with a DTMF symbol, and the direct
 * decoding of a pin byte. Qt Test calls each _data slot first, then runs the test of the same name
 * once per row. The last test ties the table to the simulated board.
 */
#include "dtmf/codetable.h"
#include "sim/gpioboardsim.h"

#include <QTest>

class TestCodeTable : public QObject
{
    Q_OBJECT

private slots:
    void entriesInKeypadOrder();
    void lookUp_data();
    void lookUp();
    void firstMatchWins();
    void symbolOfPins_data();
    void symbolOfPins();
    void tableAgreesWithTheBoardsWiring();
};

void TestCodeTable::entriesInKeypadOrder()
{
    // The list comparison is order-sensitive. Bits 4, 5, 3 and 6 weigh 1, 2, 4 and 8 under bit 7,
    // so E0 is 2 + 8 = 10, the key 0.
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
    // The explicit length keeps the NUL as a second character; without it the string would end
    // after one.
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
    // The value runs from the first equals sign to the end, so AB gives "c=d".
    const QStringList codes = {"x=y", "90=first", "90=second", "AB=c=d"};
    QCOMPARE(lookUpDtmfSymbol(codes, "90"), QString("first"));
    QCOMPARE(lookUpDtmfSymbol(codes, "ab"), QString("c=d"));
}

void TestCodeTable::symbolOfPins_data()
{
    QTest::addColumn<int>("pins");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("1") << 0x90 << "1";
    QTest::newRow("D is code 0") << 0x80 << "D";
    QTest::newRow("0 is code 10") << 0xE0 << "0";
    // 0x97 decodes as 0x90, whereas the text lookup rejects "91".
    QTest::newRow("pins 0 to 2 are not the receiver's") << 0x97 << "1";
    QTest::newRow("no tone valid, no symbol") << 0x10 << "";
    QTest::newRow("nothing high") << 0x00 << "";
}

void TestCodeTable::symbolOfPins()
{
    QFETCH(int, pins);
    QFETCH(QString, symbol);
    const std::optional<char> got = dtmf::symbolOfPins(quint8(pins));
    // A null QString equals an empty one, so no symbol matches the "" rows.
    QCOMPARE(got ? QString(QLatin1Char(*got)) : QString(), symbol);
}

// The simulated board wires its receiver from its own copy of the code: the two must agree.
void TestCodeTable::tableAgreesWithTheBoardsWiring()
{
    for (const dtmf::Code &code : dtmf::Codes)
        QCOMPARE(int(sim::pinsForCode(sim::decoderCode(code.symbol), true)), int(code.pins));
}

// No application object is created, so these tests cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestCodeTable)
#include "tst_codetable.moc"
