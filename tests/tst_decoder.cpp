/*
 * Checks how TDtmfDecoder turns timed key bytes into DTMF symbols and lines. Scripts of "key@ms"
 * steps are fed in at made-up time points, so no test waits on a real clock. A line falls due only
 * once more than 1000 ms have passed since the last change of key; takeRest hands over what is
 * pending without that wait. Each test builds its own decoder, so no state passes between them.
 */
#include "dtmf/codetable.h"
#include "dtmf/decoder.h"

#include <QTest>

namespace {

// Not zero, so that the times the decoder reports prove to be counted from the start it was given:
// 5 hours would otherwise show up as 18000000 ms.
const DecoderClock::time_point RunStart{std::chrono::hours(5)};

DecoderClock::time_point at(int ms)
{
    return RunStart + std::chrono::milliseconds(ms);
}

// "90@0 00@40" feeds key 90 at 0 ms, then key 00 at 40 ms.
void feedAll(TDtmfDecoder &decoder, const QString &script)
{
    const QStringList steps = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char('@'));
        decoder.feed(parts.at(0).toLatin1(), at(parts.at(1).toInt()));
    }
}

} // namespace

class TestDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the _data slot first, then its partner once for each row.
    void linesAfterQuiet_data();
    void linesAfterQuiet();
    void everyChangeIsReportedWithItsTime();
    void lineCarriesItsSymbolsKeysAndTimes();
    void restIsTakenWithoutQuiet();
};

void TestDecoder::linesAfterQuiet_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("tooEarlyMs");   // no line yet when asked then
    QTest::addColumn<int>("dueMs");        // the line when asked then
    QTest::addColumn<QString>("line");

    QTest::newRow("pause between equal tones") << "00@0 90@10 00@20 90@30" << 1030 << 1031 << "11";
    // Equal keys in a row are one change, at 0 ms, so the repeat at 500 ms does not move the due
    // time.
    QTest::newRow("one tone seen many times") << "90@0 90@10 90@20 90@500" << 1000 << 1001 << "1";
    QTest::newRow("quick succession") << "90@0 A0@5 B0@10" << 1010 << 1011 << "123";
    // 91 adds no symbol but is a change, so quiet counts from 900 ms.
    QTest::newRow("unknown key restarts the quiet time") << "90@0 91@900" << 1900 << 1901 << "1";
    QTest::newRow("bit 7 clear restarts it too") << "90@0 00@800" << 1800 << 1801 << "1";
    QTest::newRow("look-up ignores case, the change test does not")
        << "90@0 a0@10 A0@20 A0@30" << 1020 << 1021 << "122";
    QTest::newRow("all sixteen") << "90@0 A0@1 B0@2 D8@3 88@4 98@5 A8@6 E8@7 B8@8 C0@9 D0@10 F8@11 "
                                    "F0@12 E0@13 C8@14 80@15"
                                 << 1015 << 1016 << "123A456B789C*0#D";
}

void TestDecoder::linesAfterQuiet()
{
    QFETCH(QString, keys);
    QFETCH(int, tooEarlyMs);
    QFETCH(int, dueMs);
    QFETCH(QString, line);

    TDtmfDecoder decoder(buildDtmfCodes(), RunStart);
    feedAll(decoder, keys);
    // Asking too early must also leave the pending symbols in place, as the next call expects the
    // whole line.
    QVERIFY(!decoder.takeLine(at(tooEarlyMs)));
    const std::optional<DtmfLine> taken = decoder.takeLine(at(dueMs));
    QVERIFY(taken);
    QCOMPARE(taken->text, line);
    QCOMPARE(decoder.pendingText(), QString());
    QVERIFY(!decoder.takeLine(at(dueMs + 5000)));
}

void TestDecoder::everyChangeIsReportedWithItsTime()
{
    TDtmfDecoder decoder(buildDtmfCodes(), RunStart);
    QList<KeyChange> changes;
    decoder.setChangeHook([&changes](const KeyChange &change) { changes << change; });
    // Eight feeds, five changes: 00@7, 90@16 and A0@64 repeat the key before them. The first key
    // counts as a change even with bit 7 clear.
    feedAll(decoder, "00@3 00@7 90@12 90@16 91@40 a0@55 A0@60 A0@64");

    const QList<qint64> times = {3, 12, 40, 55, 60};
    const QList<QByteArray> keys = {"00", "90", "91", "a0", "A0"};
    const QStringList symbols = {"", "1", "", "2", "2"};
    QCOMPARE(changes.size(), keys.size());
    for (qsizetype i = 0; i < changes.size(); ++i) {
        QCOMPARE(changes.at(i).atMs, times.at(i));
        QCOMPARE(changes.at(i).key, keys.at(i));
        QCOMPARE(changes.at(i).symbol, symbols.at(i));
    }
}

void TestDecoder::lineCarriesItsSymbolsKeysAndTimes()
{
    TDtmfDecoder decoder(buildDtmfCodes(), RunStart);
    // 00 and 91 are changes without a symbol, so F0 is the line's second entry. Keys keep the case
    // they were fed in.
    feedAll(decoder, "90@100 00@140 F0@180 91@220 c8@260");
    const std::optional<DtmfLine> line = decoder.takeLine(at(2000));
    QVERIFY(line);
    QCOMPARE(line->text, QStringLiteral("1*#"));
    QCOMPARE(line->symbols.size(), 3);
    QCOMPARE(line->symbols.at(0).key, QByteArray("90"));
    QCOMPARE(line->symbols.at(1).atMs, 180);
    QCOMPARE(line->symbols.at(2).key, QByteArray("c8"));
    QCOMPARE(line->symbols.at(2).symbol, QStringLiteral("#"));
    QCOMPARE(line->symbols.at(2).atMs, 260);
}

void TestDecoder::restIsTakenWithoutQuiet()
{
    TDtmfDecoder decoder(buildDtmfCodes(), RunStart);
    QVERIFY(!decoder.takeRest());
    // Changes alone leave no rest to take; there must be a symbol.
    feedAll(decoder, "00@0 91@10 00@20");
    QVERIFY(!decoder.takeRest());
    feedAll(decoder, "A0@30");
    const std::optional<DtmfLine> rest = decoder.takeRest();
    QVERIFY(rest);
    QCOMPARE(rest->text, QStringLiteral("2"));
    QVERIFY(!decoder.takeRest());
}

// The class sits in a .cpp file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
