// The data sheet in a closed loop: dtmf-rig datasheet plays through a real audio server into
// the listening board, whose reference receiver has its limits set here; each figure must come
// out within its stated uncertainty of what was set.

#include "receiver/datasheet.h"
#include "receiver/datasheetreport.h"
#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>

#include <signal.h>

using namespace testsupport;

namespace {

// The quick sheet plays for about two and a half minutes on an idle machine.
constexpr int QuickSheetTimeoutMs = 280000;
constexpr int SubsetTimeoutMs = 150000;
constexpr int StopWaitMs = 60000;
constexpr int StopEndMs = 20000;
constexpr int RefusalTimeoutMs = 10000;
constexpr int FigureCount = 20;

// The reference receiver with a limit of its own for every figure, each inside the profile's
// (and the impairment figures'); 0 dBm0 at -10 dBFS puts its quietest component (-45 dBFS) at
// -35 dBm0.
const QStringList SetLimits{"--listen", "--receiver", "reference", "--accept-ms", "34", "--reject-ms", "26",
                            "--bridge-ms", "14", "--tolerance-pct", "2.5", "--twist-db", "+6,-10",
                            "--min-level-dbfs", "-45", "--min-snr-db", "12", "--max-dial-tone-db", "20"};

// The set limits with some changed: option, value, option, value, ...
QStringList withLimits(const QStringList &changes)
{
    QStringList args = SetLimits;
    for (int i = 0; i + 1 < changes.size(); i += 2)
        args[args.indexOf(changes.at(i)) + 1] = changes.at(i + 1);
    return args;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QMap<QString, QJsonObject> figuresById(const QJsonObject &sheet)
{
    QMap<QString, QJsonObject> figures;
    for (const QJsonValue &v : sheet.value("figures").toArray())
        figures.insert(v.toObject().value("id").toString(), v.toObject());
    return figures;
}

QStringList idsWhere(const QJsonObject &sheet, const QString &verdict)
{
    QStringList ids;
    for (const QJsonValue &v : sheet.value("figures").toArray())
        if (v.toObject().value("verdict").toString() == verdict)
            ids << v.toObject().value("id").toString();
    return ids;
}

QString describe(const RigResult &r)
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(r.exitCode)
        .arg(QString::fromLocal8Bit(r.out), QString::fromLocal8Bit(r.err.right(4000)));
}

// The board's own delays, from its log: "pin 7 rises, 5, 33.10 ms after the tone began".
QVector<double> stampedDelays(const QByteArray &log, bool rise)
{
    static const QRegularExpression line(QStringLiteral("pin 7 (rises|falls), ., ([0-9.]+) ms after the tone"));
    QVector<double> delays;
    for (const QByteArray &l : log.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(l));
        if (m.hasMatch() && (m.captured(1) == QLatin1String("rises")) == rise)
            delays << m.captured(2).toDouble();
    }
    return delays;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    // The nearest rank, as the timing run counts it.
    return values.at(int(std::ceil(values.size() * 0.5)) - 1);
}

} // namespace

class TestDatasheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quickSheetFindsTheSetLimits_data();
    void quickSheetFindsTheSetLimits();
    void outsideOneLimitFailsThatFigure_data();
    void outsideOneLimitFailsThatFigure();
    void stopKeepsWhatWasMeasured();
    void compareMarksExactlyTheChangedFigure_data();
    void compareMarksExactlyTheChangedFigure();
    void badInputPlaysNothing_data();
    void badInputPlaysNothing();

private:
    AudioServer m_audio;
    std::optional<QJsonObject> m_sheet;
    QByteArray m_boardLog;
    QString m_sheetError;
};

void TestDatasheet::initTestCase()
{
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
}

void TestDatasheet::quickSheetFindsTheSetLimits_data()
{
    QTest::addColumn<QString>("id");
    // Where the receiver's behaviour changes, as set: from..to where the reference receiver's own
    // figure is a band (a tone it accepts lies between its reject and accept times; a break past
    // its bridge time ends a tone within its 4 ms time band).
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // Beyond the uncertainty: the impairment sweeps find the reference receiver's S/N and dial
    // tone within 1 dB through the sound server (as its own sweep tests allow).
    QTest::addColumn<double>("slack");
    // Timing truths come from the board's stamps (NaN here).
    const double stamped = qQNaN();
    QTest::newRow("detect-delay") << "detect-delay" << stamped << stamped << 0.0;
    QTest::newRow("release-delay") << "release-delay" << stamped << stamped << 0.0;
    QTest::newRow("code-valid-at-rise") << "code-valid-at-rise" << 0.0 << 0.0 << 0.0;
    QTest::newRow("frequency-low-minus") << "frequency-low-minus" << -2.5 << -2.5 << 0.0;
    QTest::newRow("frequency-low-plus") << "frequency-low-plus" << 2.5 << 2.5 << 0.0;
    QTest::newRow("frequency-high-minus") << "frequency-high-minus" << -2.5 << -2.5 << 0.0;
    QTest::newRow("frequency-high-plus") << "frequency-high-plus" << 2.5 << 2.5 << 0.0;
    QTest::newRow("twist-forward") << "twist-forward" << 6.0 << 6.0 << 0.0;
    QTest::newRow("twist-reverse") << "twist-reverse" << -10.0 << -10.0 << 0.0;
    QTest::newRow("level-min") << "level-min" << -35.0 << -35.0 << 0.0;
    // No top level of its own: the loudest row (0 dBm0) with its forward twist.
    QTest::newRow("level-max") << "level-max" << 6.0 << 6.0 << 0.0;
    QTest::newRow("tone-min") << "tone-min" << 26.0 << 34.0 << 0.0;
    QTest::newRow("pause-min") << "pause-min" << 14.0 << 18.0 << 0.0;
    QTest::newRow("break-bridged") << "break-bridged" << 14.0 << 18.0 << 0.0;
    QTest::newRow("snr-min") << "snr-min" << 12.0 << 12.0 << 1.0;
    QTest::newRow("dial-tone-max") << "dial-tone-max" << 20.0 << 20.0 << 1.0;
    // A third tone counts as noise against the weaker tone: its limit is the S/N's.
    QTest::newRow("third-tone-max") << "third-tone-max" << -12.0 << -12.0 << 1.0;
    QTest::newRow("error-rate") << "error-rate" << 0.0 << 0.0 << 0.0;
    QTest::newRow("error-rate-noisy") << "error-rate-noisy" << 0.0 << 0.0 << 0.0;
}

// One quick sheet for the whole table: every figure against what the receiver was set to, and
// every output holding every figure.
void TestDatasheet::quickSheetFindsTheSetLimits()
{
    QFETCH(QString, id);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, slack);
    if (!m_sheet && m_sheetError.isEmpty()) {
        QTemporaryDir out;
        SimBoard board;
        board.logTo(out.filePath("board.log"));
        QString error;
        // The board stamps each tone's edges in its log: the timing truth.
        QVERIFY2(board.start(SetLimits + QStringList{"--log"}, &error), qPrintable(error));
        const RigResult r = runRig({"datasheet", "--port", board.port(), "--quick", "--model", "RX 1", "--serial",
                                    "0042", "--operator", "bench", "--notes", "closed loop", "--out", out.filePath("sheet")},
                                   QuickSheetTimeoutMs);
        if (r.exitCode != 0 && r.exitCode != 1) {
            m_sheetError = describe(r);
        } else {
            m_sheet = readJson(out.filePath("sheet/datasheet.json"));
            QFile log(out.filePath("board.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            m_boardLog = log.readAll();
            // Every figure inside the profile's limits: the sheet passes.
            QStringList notPassed;
            for (const QJsonValue &v : m_sheet->value("figures").toArray())
                if (!v.toObject().value("passed").toBool() && v.toObject().value("verdict") != QLatin1String("not-measured"))
                    notPassed << v.toObject().value("id").toString();
            QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("not passed: %1").arg(notPassed.join(' '))));
            // Progress names the figures, how far the sheet is and the time left.
            QVERIFY2(r.err.contains("figure 4-7 of 20: frequency-low-minus") && r.err.contains("s left"),
                     r.err.constData());

            // Every output holds every figure.
            QCOMPARE(m_sheet->value("schemaVersion").toInt(), 1);
            QCOMPARE(m_sheet->value("dut").toObject().value("serial").toString(), QStringLiteral("0042"));
            QCOMPARE(m_sheet->value("setup").toObject().value("profile").toObject().value("name").toString(),
                     QStringLiteral("q24-na"));
            QCOMPARE(m_sheet->value("figures").toArray().size(), FigureCount);
            QFile csv(out.filePath("sheet/datasheet.csv"));
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
            QCOMPARE(rows.size(), FigureCount + 1);
            QFile page(out.filePath("sheet/index.html"));
            QVERIFY(page.open(QIODevice::ReadOnly));
            QXmlStreamReader html(page.readAll());
            QStringList pageIds;
            int charts = 0;
            while (!html.atEnd()) {
                html.readNext();
                if (!html.isStartElement())
                    continue;
                if (html.name() == QLatin1String("tr") && html.attributes().value("class") == QLatin1String("figure"))
                    pageIds << html.attributes().value("id").toString();
                if (html.name() == QLatin1String("svg"))
                    ++charts;
            }
            QVERIFY2(!html.hasError(), qPrintable(html.errorString()));
            QStringList jsonIds;
            for (const QJsonValue &v : m_sheet->value("figures").toArray())
                jsonIds << v.toObject().value("id").toString();
            QCOMPARE(pageIds, jsonIds);
            // Four frequency maps, the level-twist map, two histograms and six sweeps.
            QCOMPARE(charts, 13);
            // The PDF beside them, its text holding what was tested, the profile and every id.
            QFile pdf(out.filePath("sheet/datasheet.pdf"));
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QVERIFY(pdf.read(5) == "%PDF-");
            if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
                QProcess text;
                text.start("pdftotext", {"-enc", "UTF-8", pdf.fileName(), "-"});
                QVERIFY(text.waitForFinished(RefusalTimeoutMs));
                const QString words = QString::fromUtf8(text.readAllStandardOutput());
                for (const QString &expected : QStringList{"RX 1", "0042", "q24-na"} + jsonIds)
                    QVERIFY2(words.contains(expected), qPrintable(expected));
            }
            // Talk-off is left out of a quick look, and says so.
            QCOMPARE(idsWhere(*m_sheet, "not-measured"), QStringList{"talk-off"});
        }
    }
    QVERIFY2(m_sheet, qPrintable(m_sheetError));
    const QJsonObject f = figuresById(*m_sheet).value(id);
    QVERIFY2(!f.value("value").isNull(), qPrintable(f.value("reason").toString()));
    if (std::isnan(from)) {
        const QVector<double> delays = stampedDelays(m_boardLog, id == QLatin1String("detect-delay"));
        // The calibration tone first, then the timing run's sixteen symbols, twice each.
        QVERIFY(delays.size() >= 33);
        from = to = median(delays.mid(1, 32));
    }
    const double value = f.value("value").toDouble();
    const double uncertainty = f.value("uncertainty").toDouble();
    const double off = value < from ? from - value : value > to ? value - to : 0;
    qInfo("%s: %s, set %g..%g", qPrintable(id), qPrintable(QString::number(value) + " ± " + QString::number(uncertainty)),
          from, to);
    QVERIFY2(off <= uncertainty + slack + 1e-9,
             qPrintable(QStringLiteral("%1 = %2 ± %3, set %4..%5").arg(id).arg(value).arg(uncertainty).arg(from).arg(to)));
    // Inside the profile's limits on every judged figure.
    QVERIFY2(f.value("verdict").toString() != QLatin1String("fail"), qPrintable(f.value("reason").toString()));
}

void TestDatasheet::outsideOneLimitFailsThatFigure_data()
{
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QString>("figures");
    QTest::addColumn<QStringList>("failed");
    // Each far enough outside that the quick sheet's resolution cannot leave it in the band between.
    QTest::newRow("forward twist under 4 dB")
        << withLimits({"--twist-db", "+2,-10"}) << "twist-forward,twist-reverse,level-min,level-max,tone-min"
        << QStringList{"twist-forward"};
    QTest::newRow("too slow for 40 ms tones")
        << withLimits({"--accept-ms", "45", "--reject-ms", "41"})
        << "tone-min,pause-min,break-bridged" << QStringList{"tone-min"};
    QTest::newRow("tolerates 4 % offsets")
        << withLimits({"--tolerance-pct", "4"})
        << "frequency-low-minus,frequency-low-plus,frequency-high-minus,frequency-high-plus,tone-min"
        << QStringList{"frequency-low-minus", "frequency-low-plus", "frequency-high-minus", "frequency-high-plus"};
}

// A receiver outside one limit fails that figure and no other, and the sheet exits 1.
void TestDatasheet::outsideOneLimitFailsThatFigure()
{
    QFETCH(QStringList, board);
    QFETCH(QString, figures);
    QFETCH(QStringList, failed);
    SimBoard sim;
    QString error;
    QVERIFY2(sim.start(board, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"datasheet", "--port", sim.port(), "--quick", "--only-figures", figures, "--json",
                                out.filePath("sheet.json")},
                               SubsetTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject sheet = readJson(out.filePath("sheet.json"));
    QCOMPARE(sheet.value("verdict").toString(), QStringLiteral("fail"));
    QCOMPARE(idsWhere(sheet, "fail"), failed);
    // The figures not asked for are not measured, and say why.
    const QStringList asked = figures.split(',');
    for (const QString &id : idsWhere(sheet, "not-measured")) {
        QVERIFY2(!asked.contains(id), qPrintable(id));
        QCOMPARE(figuresById(sheet).value(id).value("reason").toString(),
                 QStringLiteral("not among the figures asked for"));
    }
    QCOMPARE(int(idsWhere(sheet, "not-measured").size()), FigureCount - int(asked.size()));
}

// A stop after the first step keeps its figures, marks every other not measured and exits 3.
void TestDatasheet::stopKeepsWhatWasMeasured()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(SetLimits, &error), qPrintable(error));
    QTemporaryDir out;
    QProcess rig;
    rig.start(builtProgram("dtmf-rig"), {"datasheet", "--port", board.port(), "--quick", "--out", out.filePath("sheet")});
    QByteArray err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += rig.readAllStandardError()).contains("figure 4-7 of 20"), err.constData(),
                              StopWaitMs);
    ::kill(pid_t(rig.processId()), SIGINT);
    QVERIFY(rig.waitForFinished(StopEndMs));
    err += rig.readAllStandardError();
    QCOMPARE(rig.exitStatus(), QProcess::NormalExit);
    QVERIFY2(rig.exitCode() == 3, err.constData());
    const QJsonObject sheet = readJson(out.filePath("sheet/datasheet.json"));
    QCOMPARE(sheet.value("verdict").toString(), QStringLiteral("stopped"));
    QCOMPARE(sheet.value("stopped").toBool(), true);
    const QMap<QString, QJsonObject> figures = figuresById(sheet);
    QCOMPARE(figures.size(), FigureCount);
    for (const char *id : {"detect-delay", "release-delay", "code-valid-at-rise"})
        QVERIFY2(!figures.value(id).value("value").isNull(), id);
    const QStringList unmeasured = idsWhere(sheet, "not-measured");
    QCOMPARE(unmeasured.size(), FigureCount - 3);
    for (const QString &id : unmeasured)
        QVERIFY2(figures.value(id).value("reason").toString().contains("stopped"), qPrintable(id));
    // The page says what was not measured and why.
    QFile page(out.filePath("sheet/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    QVERIFY(html.contains("class=\"unmeasured\""));
    QVERIFY(html.contains("<code>frequency-low-minus</code>: the run was stopped while it was measured"));
}

void TestDatasheet::compareMarksExactlyTheChangedFigure_data()
{
    QTest::addColumn<double>("toneMinB");
    QTest::addColumn<double>("twistB");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("marked");
    // A: tone-min 32 ± 0.5 ms (operate ≤ 40), twist-forward 6 ± 0.25 dB (operate ≥ 4).
    QTest::newRow("the same sheet") << 32.0 << 6.0 << 0 << QStringList{};
    QTest::newRow("within the uncertainties combined") << 32.6 << 6.3 << 0 << QStringList{};
    QTest::newRow("tone-min moved, verdict the same") << 36.0 << 6.3 << 0 << QStringList{"tone-min"};
    QTest::newRow("tone-min past its limit") << 42.0 << 6.0 << 1 << QStringList{"tone-min"};
}

// Sheets written by the engine's own writer, so that the files are what datasheet writes.
void TestDatasheet::compareMarksExactlyTheChangedFigure()
{
    QFETCH(double, toneMinB);
    QFETCH(double, twistB);
    QFETCH(int, exitCode);
    QFETCH(QStringList, marked);
    const receiver::Profile profile = *receiver::findProfile("q24-na", nullptr);
    const auto sheetWith = [&](double toneMin, double twist) {
        receiver::Limits tone;
        tone.operate = receiver::Limit{40, receiver::Bound::AtMost, "q24-na toneOperateMs"};
        receiver::Limits forward;
        forward.operate = receiver::Limit{4, receiver::Bound::AtLeast, "q24-na twistForwardDb"};
        receiver::Datasheet sheet;
        sheet.figures = receiver::notMeasuredFigures({"detect-delay"}, "not among the figures asked for");
        sheet.figures << receiver::judgedFinding({"tone-min", "shortest tone accepted", "ms"}, toneMin, 0.5, tone, true)
                      << receiver::judgedFinding({"twist-forward", "forward twist", "dB"}, twist, 0.25, forward);
        receiver::DatasheetSetup setup;
        setup.model = "RX";
        setup.profile = profile;
        return receiver::datasheetJson(sheet, setup);
    };
    QTemporaryDir out;
    for (const auto &[name, json] : {std::pair{"a.json", sheetWith(32, 6)}, std::pair{"b.json", sheetWith(toneMinB, twistB)}}) {
        QFile file(out.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    const RigResult r = runRig({"compare", out.filePath("a.json"), out.filePath("b.json"), "--report",
                                out.filePath("compared")},
                               RefusalTimeoutMs);
    QVERIFY2(r.exitCode == exitCode, qPrintable(describe(r)));
    QStringList markedLines;
    for (const QByteArray &line : r.out.split('\n'))
        if (line.startsWith('*'))
            markedLines << QString::fromUtf8(line.mid(2).split(' ').constFirst());
    QCOMPARE(markedLines, marked);
    QFile page(out.filePath("compared/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QXmlStreamReader html(page.readAll());
    QStringList markedRows;
    while (!html.atEnd()) {
        html.readNext();
        if (html.isStartElement() && html.name() == QLatin1String("tr")
            && html.attributes().value("class").split(' ').contains(QLatin1String("differs")))
            markedRows << html.attributes().value("id").toString();
    }
    QVERIFY2(!html.hasError(), qPrintable(html.errorString()));
    QCOMPARE(markedRows, marked);
}

void TestDatasheet::badInputPlaysNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown figure") << QStringList{"--only-figures", "tone-min,tone-max"}
                                    << "no figure \"tone-max\" on the data sheet for --only-figures";
    QTest::newRow("two outputs on one path")
        << QStringList{"--json", "x/sheet", "--csv", "x/sheet"} << "two outputs would be written to x/sheet";
    QTest::newRow("the PDF and the CSV on one path")
        << QStringList{"--pdf", "x/sheet", "--csv", "x/sheet"} << "two outputs would be written to x/sheet";
    QTest::newRow("the PDF named and --out") << QStringList{"--pdf", "x/sheet.pdf", "--out", "y"}
                                             << "--pdf and --out both name it";
    QTest::newRow("a paper of no known size") << QStringList{"--pdf", "x/sheet.pdf", "--paper", "a5"}
                                              << "--paper a5: a4 or letter";
    QTest::newRow("the page and the JSON on one path")
        << QStringList{"--json", "x/index.html", "--report", "x"} << "would both write x/index.html";
    QTest::newRow("a profile that does not exist") << QStringList{"--profile", "nosuch"} << "for --profile";
    QTest::newRow("an out folder that holds files") << QStringList{"--out", "."} << "is never written over another";
}

// Refused before anything plays, with exit 2: the board is never asked a thing.
void TestDatasheet::badInputPlaysNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir out;
    const QString home = QDir::currentPath();
    QDir::setCurrent(out.path());
    QVERIFY(QFile(out.filePath("keep")).open(QIODevice::WriteOnly));
    const RigResult r = runRig(QStringList{"datasheet", "--port", "/dev/null/none"} + arguments, RefusalTimeoutMs);
    QVERIFY2(r.exitCode == 2, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    QDir::setCurrent(home);
    QVERIFY2(!r.err.contains("connected"), r.err.constData());
}

QTEST_GUILESS_MAIN(TestDatasheet)
#include "tst_datasheet.moc"
