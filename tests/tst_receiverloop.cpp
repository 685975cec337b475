// The receiver test in a closed loop: dtmf-rig plays through a real audio server into the
// simulated board, whose receiver (with limits set here, or spandsp's) drives the pins.

#include "common/units.h"
#include "receiver/receiverio.h"
#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/verdict.h"
#include "sim/detector_spandsp.h"
#include "tests/support/audioserver.h"
#include "tests/support/pagerender.h"
#include "tests/support/receiverloop.h"
#include "tone/sequence.h"
#include "tone/wavfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <csignal>

#include <signal.h>

using namespace testsupport;

namespace {

// Upper bounds on how long one rig run may take, handed to runRig. Plays run in real time through
// the sound server, so a suite needs its whole playing time plus the calibration. A suite or sweep
// made longer needs its bound raised with it.
constexpr int QuickSuiteTimeoutMs = 90000;
constexpr int StandardSuiteTimeoutMs = 180000;
constexpr int ShortRunTimeoutMs = 60000;
// For runs that should end without playing a suite: refused arguments, a lost board, no sound
// server. It also bounds how long the rig may take to write its outputs after a signal.
constexpr int ErrorTimeoutMs = 20000;
// The sweeps find the reference receiver's S/N and dial-tone limits this close.
constexpr double ImpairmentBoundaryDb = 1.0;
// Not passed to the rig. The two impairments tests look for it only to skip themselves when the
// speech recordings are not installed.
const QString SpeechFile = QStringLiteral("/usr/share/codec2/wav/vk5qi.wav");
constexpr int MapTimeoutMs = 150000;

// A receiver inside the standard on every limit, with room to each side.
const QStringList InsideStandard{"--accept-ms", "34", "--reject-ms", "26", "--bridge-ms", "14",
                                 "--tolerance-pct", "2.5", "--twist-db", "+6,-10", "--min-level-dbfs", "-45"};

// Builds the board's command line from InsideStandard with some limits swapped. The changes are a
// flat list of option and value pairs, and each option must already stand in InsideStandard, since
// its place there is looked up. Options that list does not have, such as --log or --drop-every,
// are appended by the caller to the result instead.
QStringList referenceReceiver(const QStringList &changes)
{
    QStringList args = InsideStandard;
    // Takes two entries at a time. For "--twist-db", "+3,-6" the option is found at index 8 of the
    // list, so index 9, its value "+6,-10", becomes "+3,-6". A last option without a value is
    // ignored.
    for (int i = 0; i + 1 < changes.size(); i += 2) {
        const qsizetype at = args.indexOf(changes.at(i));
        args[at + 1] = changes.at(i + 1);
    }
    return QStringList{"--listen", "--receiver", "reference"} + args;
}

// A file that cannot be opened, or that holds no JSON object, gives an empty object. Callers
// therefore read flags they expect to be false with toBool(true), so that an absent key fails the
// check rather than passing it.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Names come back in the order of the run's vectors array, which lets callers compare whole lists.
// An entry without "passed" counts as failed, so the lists for true and false together hold each
// vector once. An empty run gives two empty lists, which is why callers check the number of
// vectors as well as the failures.
QStringList vectorsWhere(const QJsonObject &run, bool passed)
{
    QStringList names;
    for (const QJsonValue &v : run.value("vectors").toArray())
        if (v.toObject().value("passed").toBool() == passed)
            names << v.toObject().value("name").toString();
    return names;
}

QString describe(const RigResult &r)
{
    // The two outputs go in through one arg call, which fills both places in a single pass. A
    // percent sign and digit inside the rig's standard output is then left alone instead of being
    // taken for a place to fill.
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(r.exitCode)
        .arg(QString::fromLocal8Bit(r.out), QString::fromLocal8Bit(r.err));
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name. The tests share only the audio server. Each starts the simulated boards it needs and
// runs the rig as a separate program, then judges it by its exit code, its text output and the
// files it wrote into a temporary folder that goes away with the test.
class TestReceiverLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void insideTheStandardPassesWithReadableReports();
    void outsideTheStandardFailsExactlyItsVectors_data();
    void outsideTheStandardFailsExactlyItsVectors();
    void failingReceiverFailsInEveryOutput();
    void sweepsFindTheSetBoundaries_data();
    void sweepsFindTheSetBoundaries();
    void profilesJudgeOneReceiverApart();
    void userProfileThroughTheRig();
    void frequencyMapFindsTheSetWindows();
    void levelTwistMapFindsTheSetRegion();
    void speechCountsFalseDetections();
    void impairmentSweepsFindTheSetLimits_data();
    void impairmentSweepsFindTheSetLimits();
    void impairmentsSuitePasses_data();
    void impairmentsSuitePasses();
    void spandspRunsTheImpairmentsSuite();
    void talkoffCountsWhatTheBoardStamped();
    void errorsCountADroppedTenth();
    void spandspRunsTheStandardSuite();
    void spandspJudgesTheRenderedVectorsAlike();
    void errorsExitWithTwo();
    void stopKeepsWhatWasMeasured_data();
    void stopKeepsWhatWasMeasured();

private:
    // Started once in initTestCase and kept until the test object is destroyed, so the boards and
    // rigs of all tests use the same server.
    AudioServer m_audio;
};

// A failure here makes Qt Test skip all the other tests, so a machine without the audio tools
// reports one clear reason instead of a row of timeouts.
void TestReceiverLoop::initTestCase()
{
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
}

// One run writes all its outputs at once, and each is then checked for the same result: 16
// vectors, all passed. The page is parsed for its structure and afterwards rendered, because
// markup can be well-formed and still draw nothing.
void TestReceiverLoop::insideTheStandardPassesWithReadableReports()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    const QString reportDir = out.filePath("report");
    const RigResult r = runRig({"test", "--port", board.port(), "--suite", "quick", "--report", reportDir, "--junit",
                                out.filePath("junit.xml"), "--json", out.filePath("run.json")},
                               QuickSuiteTimeoutMs);
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(vectorsWhere(run, false), QStringList{});
    // The empty failure list above would also come from a run file that could not be read, so the
    // count of passed vectors is what proves that the suite ran.
    QCOMPARE(vectorsWhere(run, true).size(), 16);
    QVERIFY(run.value("calibrationMs").toDouble() > 0);
    // Progress names each vector and how far the run is; the table ends standard output.
    QVERIFY2(r.err.contains("vector 16/16: too-quiet"), r.err.constData());
    QVERIFY2(r.out.contains("nominal") && r.out.contains("too-quiet"), r.out.constData());

    // The page: well-formed, one row per vector with expected and seen, and the timing diagram.
    QFile page(QDir(reportDir).filePath("index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // An XML reader is used on purpose: it stops at the first tag that is not closed or nested
    // properly. The loop also ends on such an error, so the counts mean something only together
    // with the hasError check after it.
    QXmlStreamReader html(page.readAll());
    int rows = 0;
    int timingBars = 0;
    while (!html.atEnd()) {
        html.readNext();
        if (!html.isStartElement())
            continue;
        if (html.name() == QLatin1String("tr") && html.attributes().value("class") == QLatin1String("vector"))
            ++rows;
        // Classes are counted on any element, not only on table rows, since the diagram's bars are
        // not rows.
        const auto cls = html.attributes().value("class");
        if (cls == QLatin1String("played") || cls == QLatin1String("pin-high"))
            ++timingBars;
    }
    QVERIFY2(!html.hasError(), qPrintable(html.errorString()));
    QCOMPARE(rows, 16);
    QCOMPARE(timingBars, 8);  // four tones played, four times pin 7 high

    QFile junit(out.filePath("junit.xml"));
    QVERIFY(junit.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(junit.readAll());
    int cases = 0;
    int failures = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("testcase"))
            ++cases;
        if (xml.isStartElement() && xml.name() == QLatin1String("failure"))
            ++failures;
    }
    QVERIFY(!xml.hasError());
    QCOMPARE(cases, 16);
    QCOMPARE(failures, 0);

    // Tall enough for the whole table, its conditions and the timing diagram below them.
    const QImage shot = renderPage(page.fileName(), 900, 3600, &error);
    QVERIFY2(!shot.isNull(), qPrintable(error));
    // Set this variable to a file path to keep the rendered page for looking at. The result of
    // saving is not checked, so it cannot change the outcome of the test.
    if (const QByteArray keep = qgetenv("RECEIVER_SCREENSHOT"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep));
    // The colours come from the report's own constants, so a change of palette needs no change
    // here. A few matching pixels could come from a legend or an edge; more than 300 call for bars
    // that were really drawn.
    QVERIFY(countPixels(shot, QColor(receiver::CurveColour), 4) > 300);  // played tones
    QVERIFY(countPixels(shot, QColor(receiver::PinColour), 4) > 300);    // pin 7 high
}

// Each row moves one limit out of the standard and names the vectors to play and those that must
// fail. The played list also holds vectors that must still pass, which shows that the fault is
// pinned to the right condition.
void TestReceiverLoop::outsideTheStandardFailsExactlyItsVectors_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("only");
    QTest::addColumn<QStringList>("failed");

    // With rejection up to 41 ms, a 40 ms tone is refused for certain rather than falling between
    // the two limits, where the outcome would be open.
    QTest::newRow("too slow to accept 40 ms") << QStringList{"--accept-ms", "45", "--reject-ms", "41"}
                                              << "nominal,shortest-tone,too-short" << QStringList{"shortest-tone"};
    // A window of 4 % lets tones through that are 3.5 % off, so both vectors that expect silence
    // see digits. The vector offset-plus stays a pass, since a wider window cannot lose it.
    QTest::newRow("too tolerant of 3.5 %") << QStringList{"--tolerance-pct", "4"}
                                           << "offset-plus,offset-reject-plus,offset-reject-minus"
                                           << QStringList{"offset-reject-plus", "offset-reject-minus"};
    // Both signs are tightened at once, so one row covers forward and reverse twist. The nominal
    // vector has none and still passes.
    QTest::newRow("too strict on twist") << QStringList{"--twist-db", "+3,-6"} << "nominal,twist-forward,twist-reverse"
                                         << QStringList{"twist-forward", "twist-reverse"};
}

// Exit code 1 means that the rig finished and judged the receiver as failing. It is told apart
// here from 0 for a pass, 2 for a run that could not be done and 3 for one that was stopped.
void TestReceiverLoop::outsideTheStandardFailsExactlyItsVectors()
{
    QFETCH(QStringList, limits);
    QFETCH(QString, only);
    QFETCH(QStringList, failed);
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver(limits), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"test", "--port", board.port(), "--suite", "quick", "--only", only, "--json",
                                out.filePath("run.json")},
                               ShortRunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    // The whole list is compared, so an extra failure or a different order breaks the test just as
    // a missing failure does.
    QCOMPARE(vectorsWhere(run, false), failed);
    // Commas plus one is the number of vectors asked for, and each must have a verdict. For
    // "nominal,shortest-tone,too-short" that is 2 + 1 = 3, made up of two passed and one failed.
    QCOMPARE(vectorsWhere(run, true).size() + failed.size(), only.count(',') + 1);
}

// The verdicts of every <td class="pass|fail"> of the page's vector table, by vector name.
QMap<QString, QString> htmlVerdicts(const QByteArray &page)
{
    // Maps a vector name to the verdict cell's class and text joined by a space, such as "fail
    // FAIL". Keeping both shows when the styling and the word disagree.
    QMap<QString, QString> verdicts;
    QXmlStreamReader html(page);
    QString name;
    int cell = 0;
    while (!html.atEnd()) {
        html.readNext();
        if (html.isStartElement() && html.name() == QLatin1String("tr")
            && html.attributes().value("class") == QLatin1String("vector")) {
            // A new vector row restarts the cell count, so that its first cell is taken as the
            // name. Cells of other tables also pass through the branch below, but they enter the
            // map only if their class is pass or fail.
            cell = 0;
            name.clear();
        } else if (html.isStartElement() && html.name() == QLatin1String("td")) {
            // The class must be read before the text, because readElementText moves the reader on
            // to the end of the cell, where the attributes are gone.
            const QString cls = html.attributes().value("class").toString();
            const QString text = html.readElementText(QXmlStreamReader::IncludeChildElements);
            if (cell++ == 0)
                name = text;
            if (cls == QLatin1String("pass") || cls == QLatin1String("fail"))
                verdicts.insert(name, cls + QLatin1Char(' ') + text);
        }
    }
    return verdicts;
}

// JUnit's failure count as the file says it, and the failure elements it holds.
std::pair<int, int> junitFailures(const QString &path)
{
    QFile file(path);
    // A pair of -1 can never equal an expected count, so an unreadable file fails the comparison.
    // The declared count also stays at -1 when the file has no testsuite element.
    if (!file.open(QIODevice::ReadOnly))
        return {-1, -1};
    QXmlStreamReader xml(file.readAll());
    int declared = -1;
    int elements = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("testsuite"))
            declared = xml.attributes().value("failures").toInt();
        if (xml.isStartElement() && xml.name() == QLatin1String("failure"))
            ++elements;
    }
    return {declared, elements};
}

// Puts one board through two runs, first a test and then a sweep, and checks that the exit code,
// the text, the JSON, the JUnit file and the page all tell of the same failure. A change of
// wording or layout in any of these outputs has to be followed here, as many checks compare exact
// text.
void TestReceiverLoop::failingReceiverFailsInEveryOutput()
{
    // Too slow for the standard: accepts from 45 ms, so 40 ms tones are lost and a duration
    // sweep finds its boundary inside the band where the standard wants every tone seen.
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({"--accept-ms", "45", "--reject-ms", "41"}), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult test = runRig({"test", "--port", board.port(), "--suite", "quick", "--only",
                                   "nominal,shortest-tone,too-short", "--report", out.filePath("test"), "--junit",
                                   out.filePath("test.xml"), "--json", out.filePath("test.json")},
                                  ShortRunTimeoutMs);
    QVERIFY2(test.exitCode == 1, qPrintable(describe(test)));
    const QJsonObject run = readJson(out.filePath("test.json"));
    QCOMPARE(run.value("passed").toBool(true), false);
    QCOMPARE(vectorsWhere(run, false), QStringList{"shortest-tone"});
    // The first number is what the testsuite element claims and the second is how many failure
    // elements there are. Readers of JUnit files may use either, so both must be 1.
    QCOMPARE(junitFailures(out.filePath("test.xml")), std::make_pair(1, 1));
    QFile page(out.filePath("test/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    const QMap<QString, QString> verdicts = htmlVerdicts(html);
    QCOMPARE(verdicts.value("nominal"), QStringLiteral("pass pass"));
    QCOMPARE(verdicts.value("shortest-tone"), QStringLiteral("fail FAIL"));
    QCOMPARE(verdicts.value("too-short"), QStringLiteral("pass pass"));
    QVERIFY(html.contains("<title>dtmf-rig test: FAIL</title>"));
    // What was played, the suite and the version, as the run wrote them.
    QCOMPARE(run.value("suite").toString(), QStringLiteral("quick"));
    QCOMPARE(run.value("version").toString(), QStringLiteral(DTMF_VERSION));
    // Entry 1 is shortest-tone because the vectors stand in the order nominal, shortest-tone,
    // too-short.
    const QJsonObject shortest = run.value("vectors").toArray().at(1).toObject().value("conditions").toObject();
    QCOMPARE(shortest.value("toneMs").toDouble(), 40.0);
    QCOMPARE(shortest.value("pauseMs").toDouble(), 40.0);
    QCOMPARE(shortest.value("lowDbm0").toDouble(), -10.0);
    // DTMF_VERSION is joined to its neighbours by the compiler, so the build must define it as a
    // quoted string, with the same value for this test and for the rig.
    QVERIFY2(test.out.contains("dtmf-rig " DTMF_VERSION " test, suite quick\n"), test.out.constData());
    QVERIFY2(html.contains("<tr><td>shortest-tone</td><td>-10</td><td>-10</td><td>0</td><td>0</td><td>0</td>"
                           "<td>40</td><td>40</td><td>none</td><td>none</td></tr>"),
             html.constData());
    // The timing diagram shows the first vector that failed, not the first one played.
    QCOMPARE(run.value("timing").toObject().value("vector").toString(), QStringLiteral("shortest-tone"));
    QVERIFY(html.contains("<h2>Timing of shortest-tone</h2>"));
    // Detections carry their times on the run's clock: nominal's four, 100 ms apart as played.
    const QJsonArray detections = run.value("vectors").toArray().at(0).toObject().value("detections").toArray();
    // The count is checked before the loop, because with fewer than two detections the loop would
    // compare nothing and pass.
    QCOMPARE(detections.size(), 4);
    for (int i = 1; i < detections.size(); ++i) {
        const double gap = detections.at(i).toObject().value("ms").toDouble()
            - detections.at(i - 1).toObject().value("ms").toDouble();
        // The spacing may be off by 15 ms either way, which leaves room for the receiver's own
        // timing and for the sound path while still catching a lost or doubled digit, which would
        // shift a gap by far more.
        QVERIFY2(std::abs(gap - 100) <= 15, qPrintable(QString::number(gap)));
    }
    QVERIFY(detections.at(0).toObject().value("ms").toDouble() > run.value("calibrationMs").toDouble());

    // The range of 30 to 60 ms encloses the receiver's limits of 41 and 45 ms, so the bisection
    // starts with one end missed and the other seen. Without such a pair there is no boundary to
    // close in on.
    const RigResult sweep = runRig({"sweep", "--port", board.port(), "--param", "duration", "--from", "30", "--to",
                                    "60", "--bisect", "--resolution", "2", "--trials", "2", "--report",
                                    out.filePath("sweep"), "--junit", out.filePath("sweep.xml"), "--json",
                                    out.filePath("sweep.json")},
                                   ShortRunTimeoutMs);
    QVERIFY2(sweep.exitCode == 1, qPrintable(describe(sweep)));
    QVERIFY2(sweep.out.contains(": FAIL"), sweep.out.constData());
    const QJsonObject swept = readJson(out.filePath("sweep.json"));
    QCOMPARE(swept.value("passed").toBool(true), false);
    const QJsonObject result = swept.value("sweeps").toArray().at(0).toObject();
    QCOMPARE(result.value("passed").toBool(true), false);
    QVERIFY(result.value("boundary").toObject().value("found").toBool());
    // Between 41 ms, where tones are still refused, and 45 ms, where they are taken, the boundary
    // may fall anywhere. The middle is (41 + 45) / 2 = 43, and 3 ms to each side covers that gap
    // and the sweep's own resolution.
    QVERIFY(std::abs(result.value("boundary").toObject().value("value").toDouble() - 43) <= 3);
    QCOMPARE(junitFailures(out.filePath("sweep.xml")), std::make_pair(1, 1));
    QFile sweepPage(out.filePath("sweep/index.html"));
    QVERIFY(sweepPage.open(QIODevice::ReadOnly));
    const QByteArray sweepHtml = sweepPage.readAll();
    QVERIFY(sweepHtml.contains("<title>dtmf-rig sweep: FAIL</title>"));
    QVERIFY(sweepHtml.contains("by bisection: <strong>FAIL</strong>"));
    // The trials' shared conditions: the swept tone length is not one of them.
    const QJsonObject shared = result.value("conditions").toObject();
    // All sixteen DTMF symbols, each once, so that every row and column frequency takes part in a
    // trial.
    QCOMPARE(shared.value("symbols").toString(), QStringLiteral("159D26C*37A#48B0"));
    QCOMPARE(shared.value("swept").toString(), QStringLiteral("duration"));
    QCOMPARE(shared.value("lowDbm0").toDouble(), -10.0);
    // The swept quantity changes from point to point, so listing one value of it among the shared
    // conditions would be wrong for the other points.
    QVERIFY(!shared.contains("toneMs"));
    QVERIFY2(sweep.out.contains("conditions: symbols 159D26C*37A#48B0, low -10 dBm0, "), sweep.out.constData());
    QVERIFY(sweepHtml.contains("<tr><th>swept</th><td>duration</td></tr>"));
    // The finding: q24-na's 40 ms operate figure, the boundary beyond it, its margin negative.
    const QJsonObject finding = result.value("finding").toObject();
    QCOMPARE(finding.value("verdict").toString(), QStringLiteral("fail"));
    const QJsonObject operate = finding.value("limits").toObject().value("operate").toObject();
    QCOMPARE(operate.value("value").toDouble(), 40.0);
    QCOMPARE(operate.value("bound").toString(), QStringLiteral("at-most"));
    QCOMPARE(operate.value("source").toString(), QStringLiteral("q24-na toneOperateMs"));
    const double value = result.value("boundary").toObject().value("value").toDouble();
    // The margin is counted from the limit towards failure: a boundary of 43 ms against the limit
    // of 40 ms gives 40 - 43 = -3 ms. QCOMPARE allows for rounding in doubles, so passing the
    // numbers through JSON text does no harm.
    QCOMPARE(finding.value("margin").toDouble(), 40 - value);
    // The boundary must lie beyond the limit by more than its own uncertainty; a margin of -3 ms
    // calls for an uncertainty under 3 ms. That makes the verdict a clear fail and not a matter of
    // measuring error.
    QVERIFY(finding.value("margin").toDouble() < -finding.value("uncertainty").toDouble());
    // The comparison is by bytes, so the ≥ and ≤ signs match only while both this source and the
    // rig's output are UTF-8. The same opening words must appear in the text, the page and the
    // JUnit message.
    QVERIFY2(sweep.out.contains("operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary "), sweep.out.constData());
    QVERIFY(sweepHtml.contains("<p class=\"finding\"><strong>operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary"));
    QFile sweepJunit(out.filePath("sweep.xml"));
    QVERIFY(sweepJunit.open(QIODevice::ReadOnly));
    QVERIFY(sweepJunit.readAll().contains("message=\"operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary "));
}

// Each row sets limits on the board, gives the sweep that should find them, and states the
// expected boundary with the error allowed. The sweep's range must enclose the boundary, and the
// boundary must satisfy the profile, since the test also requires a pass.
void TestReceiverLoop::sweepsFindTheSetBoundaries_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QStringList>("sweep");
    QTest::addColumn<double>("boundary");
    QTest::addColumn<double>("within");

    // The expected 30 ms is the middle of 28 and 32, and the 2 ms allowed reach exactly to these
    // two limits. Anything the receiver does between them is therefore accepted.
    QTest::newRow("duration") << QStringList{"--accept-ms", "32", "--reject-ms", "28"}
                              << QStringList{"--param", "duration", "--from", "16", "--to", "46", "--bisect"} << 30.0
                              << 2.0;
    QTest::newRow("low-group offset") << QStringList{"--tolerance-pct", "2.5"}
                                      << QStringList{"--param", "offset-low", "--from", "1.5", "--to", "3.5",
                                                     "--bisect"}
                                      << 2.5 << 0.2;
    // The only row that walks in steps instead of bisecting. From -3.5 to -1.5 in steps of 0.25
    // there are nine points, and the limit of -2.5 is one of them. It also covers a negative
    // range, where the receiver starts to accept as the value rises.
    QTest::newRow("high-group offset below, in steps")
        << QStringList{"--tolerance-pct", "2.5"}
        << QStringList{"--param", "offset-high", "--from", "-3.5", "--to", "-1.5", "--step", "0.25"} << -2.5 << 0.2;
    QTest::newRow("duration in ETSI's may band")
        << QStringList{"--accept-ms", "32", "--reject-ms", "28"}
        << QStringList{"--param", "duration", "--from", "10", "--to", "50", "--bisect", "--profile", "es201235"} << 30.0
        << 2.0;
    // Only the +6 of "+6,-10" is in reach, because the range from 0 to 10 stays on the forward
    // side.
    QTest::newRow("forward twist") << QStringList{"--twist-db", "+6,-10"}
                                   << QStringList{"--param", "twist", "--from", "0", "--to", "10", "--bisect"} << 6.0
                                   << 0.5;
}

// The rig has to recover limits that only the board was told. The board gets them on its command
// line, the rig gets a range to search, and the two meet only through sound and pins.
void TestReceiverLoop::sweepsFindTheSetBoundaries()
{
    QFETCH(QStringList, limits);
    QFETCH(QStringList, sweep);
    QFETCH(double, boundary);
    QFETCH(double, within);
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver(limits), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig(QStringList{"sweep", "--port", board.port(), "--trials", "2", "--json",
                                           out.filePath("run.json")}
                                   + sweep,
                               ShortRunTimeoutMs);
    // Every set boundary lies between the standard's limits.
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonObject found = readJson(out.filePath("run.json")).value("sweeps").toArray().at(0).toObject();
    const QJsonObject b = found.value("boundary").toObject();
    QVERIFY(b.value("found").toBool());
    // Written to the test log even on a pass, so that a slow drift of the measured boundary shows
    // before it leaves the allowed error. The size is cast because its type must match the format
    // exactly.
    qInfo("%s: boundary %.3f ± %.3f (set %.2f) from %lld plays", QTest::currentDataTag(),
          b.value("value").toDouble(), b.value("uncertainty").toDouble(), boundary,
          qlonglong(found.value("points").toArray().size()));
    QVERIFY2(std::abs(b.value("value").toDouble() - boundary) <= within, qPrintable(describe(r)));
    // Passed, so its finding lies inside its limits as measured.
    const QJsonObject finding = found.value("finding").toObject();
    // The verdict may be either word, since a boundary between the profile's operate and
    // non-operate limits breaks neither of them. The positive margin below holds for both.
    QVERIFY2(QStringList({"pass", "between"}).contains(finding.value("verdict").toString()),
             qPrintable(finding.value("verdict").toString()));
    QVERIFY2(finding.value("margin").toDouble() > 0, qPrintable(describe(r)));
    QVERIFY(!finding.value("limits").toObject().value("operate").toObject().value("source").toString().isEmpty());
}

// The same board is judged twice without a restart, so any difference between the two results
// comes from the profile alone.
void TestReceiverLoop::profilesJudgeOneReceiverApart()
{
    // Inside the NTT figures everywhere; its reverse twist of 6 dB falls short of North America's 8.
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({"--twist-db", "+6,-6", "--min-level-dbfs", "-37"}), &error),
             qPrintable(error));
    QTemporaryDir out;
    const RigResult ntt = runRig({"test", "--port", board.port(), "--suite", "quick", "--profile", "q24-ntt",
                                  "--json", out.filePath("ntt.json")},
                                 QuickSuiteTimeoutMs);
    QVERIFY2(ntt.exitCode == 0, qPrintable(describe(ntt)));
    const QJsonObject nttRun = readJson(out.filePath("ntt.json"));
    QCOMPARE(vectorsWhere(nttRun, true).size(), 15);
    // A vector that a profile does not cover is listed apart and not counted as passed: 15 passed
    // and 1 untested make up the suite's 16. The run can still exit with 0.
    QCOMPARE(nttRun.value("untested").toArray(), QJsonArray{"break"});
    QVERIFY2(ntt.out.contains("not tested under q24-ntt: break"), ntt.out.constData());

    const RigResult na = runRig({"test", "--port", board.port(), "--suite", "quick", "--profile", "q24-na", "--json",
                                 out.filePath("na.json")},
                                QuickSuiteTimeoutMs);
    QVERIFY2(na.exitCode == 1, qPrintable(describe(na)));
    const QJsonObject naRun = readJson(out.filePath("na.json"));
    // A receiver that stops at 6 dB of reverse twist misses a vector at 8 dB, and that must be the
    // only difference. The other 15 pass, break among them, which this profile does test.
    QCOMPARE(vectorsWhere(naRun, false), QStringList{"twist-reverse"});
    QCOMPARE(vectorsWhere(naRun, true).size(), 15);
}

// Goes through three profiles in turn: a built-in one printed, changed and read back, one with a
// malformed figure, and one that reads well but cannot be played. The last two must be refused
// with exit code 2 and a message that names the figure and the option.
void TestReceiverLoop::userProfileThroughTheRig()
{
    // The shape `profiles --json` prints is what --profile reads back.
    QTemporaryDir out;
    const RigResult listed = runRig({"profiles", "--json", "q24-na"}, ErrorTimeoutMs);
    QVERIFY2(listed.exitCode == 0, qPrintable(describe(listed)));
    QJsonObject own = QJsonDocument::fromJson(listed.out).object();
    QCOMPARE(own.value("name").toString(), QStringLiteral("q24-na"));
    own.insert("name", "tight-twist");
    // value() returns a copy, so the changed figures have to be inserted into the profile again
    // below. Without that step the file would still hold the old twist figure.
    QJsonObject figures = own.value("figures").toObject();
    figures.insert("twistForwardDb", QJsonObject{{"value", 7}, {"source", "our own"}});
    own.insert("figures", figures);
    QFile file(out.filePath("own.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(own).toJson());
    // Closing writes out what is still buffered. The rig is another process and would otherwise
    // read a short or empty file.
    file.close();

    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}), &error), qPrintable(error));
    const RigResult r = runRig({"test", "--port", board.port(), "--suite", "quick", "--only", "nominal,twist-forward",
                                "--profile", out.filePath("own.json"), "--json", out.filePath("run.json")},
                               ShortRunTimeoutMs);
    // The receiver takes +6 dB, not the +7 this profile asks for.
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("profile").toObject().value("name").toString(), QStringLiteral("tight-twist"));
    QCOMPARE(vectorsWhere(run, false), QStringList{"twist-forward"});

    QFile broken(out.filePath("broken.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The figure is the string "7" and not the number 7. It must be refused rather than converted
    // or read as 0.
    broken.write(R"({"name":"x","figures":{"twistForwardDb":{"value":"7"}}})");
    broken.close();
    const RigResult refused = runRig({"test", "--port", board.port(), "--profile", out.filePath("broken.json")},
                                     ErrorTimeoutMs);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("\"twistForwardDb\"") && refused.err.contains("--profile"),
             refused.err.constData());

    // A profile that reads well but asks for a vector the generator cannot play at this
    // reference: refused before the calibration plays, not halfway through.
    QFile loud(out.filePath("tw.json"));
    QVERIFY(loud.open(QIODevice::WriteOnly));
    loud.write(R"({"name":"tw","figures":{"twistForwardDb":{"value":20},"twistReverseDb":{"value":-8}}})");
    loud.close();
    const RigResult unplayable = runRig({"test", "--port", board.port(), "--profile", loud.fileName(), "--json",
                                         out.filePath("tw-run.json"), "--report", out.filePath("tw-report")},
                                        ErrorTimeoutMs);
    QVERIFY2(unplayable.exitCode == 2, qPrintable(describe(unplayable)));
    // The message must lead the user to the profile, its file, the figure, the vector and the
    // option. The word calibration must be absent, since its presence would mean that the run had
    // already begun to play.
    QVERIFY2(unplayable.err.contains("Profile tw (from " + QFileInfo(loud).absoluteFilePath().toUtf8() + ")")
                 && unplayable.err.contains("\"twistForwardDb\" cannot be played (vector twist-forward)")
                 && unplayable.err.contains("would peak") && unplayable.err.contains("--profile")
                 && !unplayable.err.contains("calibration"),
             qPrintable(describe(unplayable)));
    // A refused run leaves nothing behind, so a script cannot take an empty report for a result.
    QVERIFY(!QFile::exists(out.filePath("tw-run.json")));
    QVERIFY(!QFile::exists(out.filePath("tw-report")));
}

// The receiver accepts a rectangle in the plane of low-group and high-group offset, with a
// different distance to each of its four sides. The map probes outwards along rays, and each point
// it finds is compared with where that ray leaves the rectangle. Four unequal distances make a
// swapped axis or sign visible.
void TestReceiverLoop::frequencyMapFindsTheSetWindows()
{
    // Each group and sign its own window.
    const double lowAbove = 2.0;
    const double lowBelow = 3.0;
    const double highAbove = 2.6;
    const double highBelow = 1.8;
    SimBoard board;
    QString error;
    // These options are added after the usual ones, which still include a tolerance of 2.5 %. None
    // of the four windows is 2.5, so the test also shows that the separate windows take
    // precedence.
    QVERIFY2(board.start(referenceReceiver({}) + QStringList{"--low-tolerance-pct", "+2,-3", "--high-tolerance-pct",
                                                           "+2.6,-1.8"},
                         &error),
             qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"map", "--port", board.port(), "--kind", "frequency", "--symbols", "5D", "--json",
                                out.filePath("map.json"), "--report", out.filePath("report")},
                               MapTimeoutMs);
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    QVERIFY2(r.err.contains("left"), r.err.constData());
    const QJsonObject map = readJson(out.filePath("map.json")).value("map").toObject();
    const QJsonArray symbols = map.value("symbols").toArray();
    QCOMPARE(symbols.size(), 2);
    for (const QJsonValue &symbol : symbols) {
        const QJsonArray polygon = symbol.toObject().value("polygon").toArray();
        QCOMPARE(polygon.size(), 16);
        for (const QJsonValue &value : polygon) {
            const QJsonObject v = value.toObject();
            const double angle = v.value("angleDeg").toDouble() * Pi / 180;
            const double c = std::cos(angle);
            const double s = std::sin(angle);
            // The ray leaves the rectangle at the nearest side it meets, so the smallest distance
            // wins. At 45° cosine and sine are both 0.707: the low side is met at 2.0 / 0.707 =
            // 2.83 and the high side at 2.6 / 0.707 = 3.68, so the exit is at 2.83, the point
            // (2.0, 2.0). Cosine and sine are never both zero, so some side always replaces the
            // infinity.
            double truth = std::numeric_limits<double>::infinity();
            // A ray along an axis never meets the sides parallel to it, yet the cosine of 90°
            // comes out as a tiny number and not as 0. The threshold leaves such sides out instead
            // of dividing by it.
            if (c > 1e-9)
                truth = std::min(truth, lowAbove / c);
            if (c < -1e-9)
                truth = std::min(truth, lowBelow / -c);
            if (s > 1e-9)
                truth = std::min(truth, highAbove / s);
            if (s < -1e-9)
                truth = std::min(truth, highBelow / -s);
            const double x = v.value("lowPct").toDouble();
            const double y = v.value("highPct").toDouble();
            // The error is the straight distance between the two points, in percentage points of
            // offset, so it treats both axes alike.
            QVERIFY2(std::hypot(x - truth * c, y - truth * s) <= 0.1,
                     qPrintable(QStringLiteral("%1 at %2°: (%3, %4), truth (%5, %6)")
                                    .arg(symbol.toObject().value("symbol").toString())
                                    .arg(v.value("angleDeg").toDouble())
                                    .arg(x)
                                    .arg(y)
                                    .arg(truth * c)
                                    .arg(truth * s)));
            // Limits the cost as well as the accuracy: a search that reached the right point by
            // trying many more plays would make the map too slow to use.
            QVERIFY(v.value("plays").toInt() <= 10);
        }
        const QJsonObject low = symbol.toObject().value("lowBand").toObject();
        // The band should be 2.0 + 3.0 = 5.0 wide and centred on (2.0 - 3.0) / 2 = -0.5. If each
        // end may be off by 0.1, the errors can add up to 0.2 in the width but only to 0.1 in the
        // centre, hence the two tolerances.
        QVERIFY(std::abs(low.value("widthPct").toDouble() - (lowAbove + lowBelow)) <= 0.2);
        QVERIFY(std::abs(low.value("centrePct").toDouble() - (lowAbove - lowBelow) / 2) <= 0.1);
    }
    QVERIFY2(r.out.contains("5       high"), r.out.constData());
    QFile page(out.filePath("report/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // One drawn region for each of the two symbols asked for.
    QCOMPARE(page.readAll().count("class=\"region\""), 2);
}

// Here two limits act together. The twist window bounds the region at higher levels, and near the
// floor the weaker tone becomes too quiet before the reverse limit is reached.
void TestReceiverLoop::levelTwistMapFindsTheSetRegion()
{
    // Twist +6/-10, each component at least -40 dBFS: at -10 dBFS for 0 dBm0, -30 dBm0.
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({"--twist-db", "+6,-10", "--min-level-dbfs", "-40"}), &error),
             qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"map", "--port", board.port(), "--kind", "level-twist", "--to", "-5", "--json",
                                out.filePath("map.json")},
                               MapTimeoutMs);
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonArray levels = readJson(out.filePath("map.json")).value("map").toObject().value("levels").toArray();
    QCOMPARE(levels.size(), 5);
    for (const QJsonValue &value : levels) {
        const QJsonObject row = value.toObject();
        const double level = row.value("levelDbm0").toDouble();
        const double forward = row.value("forward").toObject().value("twistDb").toDouble();
        const double reverse = row.value("reverse").toObject().value("twistDb").toDouble();
        QVERIFY2(std::abs(forward - 6) <= 0.5, qPrintable(QString::number(forward)));
        // The larger of the two negative numbers is the limit met first. At a level of -10 dBm0
        // the floor would allow -20 dB, so the twist limit of -10 holds; at -25 dBm0 the floor
        // allows only -30 + 25 = -5 dB. The forward limit is expected to stay at 6 on each row.
        QVERIFY2(std::abs(reverse - std::max(-10.0, -30 - level)) <= 0.5,
                 qPrintable(QStringLiteral("%1 dBm0: %2").arg(level).arg(reverse)));
    }
}

// Stands in for speech with a file whose false detections are known in advance, so that the count
// can be checked exactly, which real speech would not allow.
void TestReceiverLoop::speechCountsFalseDetections()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    // A "recording" with three digits in it at 16 kHz: each must count against the receiver.
    tone::Sequence talk = tone::makeSequence("7#2", 400, 300);
    // The rate must be set before rendering, and the same value goes into the file's header. Two
    // different rates would shift all the tone frequencies on playback, and the receiver would see
    // no digits.
    talk.rate = 16000;
    talk.levelDbfs = -20;
    QVERIFY(tone::writeWav(out.filePath("talk.wav"), tone::render(talk), talk.rate, &error));
    const RigResult r = runRig({"test", "--port", board.port(), "--only", "speech", "--speech",
                                out.filePath("talk.wav"), "--json", out.filePath("run.json")},
                               ShortRunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject speech = readJson(out.filePath("run.json")).value("vectors").toArray().at(0).toObject();
    QCOMPARE(speech.value("seen").toString(), QStringLiteral("7#2"));
    // Each digit takes 400 + 300 ms, and three of them make the 2.1 s in the text.
    QVERIFY2(speech.value("played").toString().contains(QLatin1String("3 false detections in 2.1 s")),
             qPrintable(speech.value("played").toString()));
}

void TestReceiverLoop::impairmentSweepsFindTheSetLimits_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QStringList>("sweep");
    QTest::addColumn<double>("boundary");

    // The three rows search for limits that InsideStandard does not set, so the test appends them
    // to the board's options instead of swapping them in.
    QTest::newRow("signal-to-noise") << QStringList{"--min-snr-db", "12"}
                                     << QStringList{"--param", "snr", "--from", "4", "--to", "24", "--bisect"}
                                     << 12.0;
    QTest::newRow("dial tone") << QStringList{"--max-dial-tone-db", "16"}
                               << QStringList{"--param", "dial-tone", "--from", "6", "--to", "24", "--bisect"} << 16.0;
    // There is no separate limit for a third tone. The receiver counts it as noise, so needing 14
    // dB of signal to noise means that it gives up once the third tone is nearer than 14 dB below,
    // hence -14.
    QTest::newRow("third tone at 1800 Hz") << QStringList{"--min-snr-db", "14"}
                                           << QStringList{"--param", "third-tone", "--third-tone-hz", "1800",
                                                          "--from", "-30", "--to", "-4", "--bisect"}
                                           << -14.0;
}

// The reference receiver's new limits, found by sweeps through the sound server within 1 dB.
void TestReceiverLoop::impairmentSweepsFindTheSetLimits()
{
    QFETCH(QStringList, limits);
    QFETCH(QStringList, sweep);
    QFETCH(double, boundary);
    SimBoard board;
    QString error;
    QVERIFY2(board.start(QStringList{"--listen", "--receiver", "reference"} + InsideStandard + limits, &error),
             qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig(QStringList{"sweep", "--port", board.port(), "--trials", "4", "--resolution", "0.5",
                                           "--json", out.filePath("run.json")}
                                   + sweep,
                               ShortRunTimeoutMs);
    // Pass and fail are both accepted, because a set limit may lie on either side of the
    // profile's. What counts is that the sweep ran to its end and where it found the boundary.
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject found = readJson(out.filePath("run.json")).value("sweeps").toArray().at(0).toObject();
    const QJsonObject b = found.value("boundary").toObject();
    QVERIFY2(b.value("found").toBool(), qPrintable(describe(r)));
    qInfo("%s: boundary %.3f ± %.3f (set %.2f)", QTest::currentDataTag(), b.value("value").toDouble(),
          b.value("uncertainty").toDouble(), boundary);
    QVERIFY2(std::abs(b.value("value").toDouble() - boundary) <= ImpairmentBoundaryDb, qPrintable(describe(r)));
    // Each point's errors are told apart and add up to its failures.
    for (const QJsonValue &p : found.value("points").toArray()) {
        const QJsonObject point = p.toObject();
        const QJsonObject e = point.value("errors").toObject();
        // Each failed trial is booked under exactly one kind. With 4 trials and 3 successes the
        // three counts must add up to 1.
        QCOMPARE(e.value("missed").toInt() + e.value("wrong").toInt() + e.value("extra").toInt(),
                 point.value("trials").toInt() - point.value("successes").toInt());
        // The measured rate must lie within its own 95 % interval, and may sit on its edge, as
        // when no trial failed.
        QVERIFY(e.value("low95").toDouble() <= e.value("rate").toDouble());
        QVERIFY(e.value("high95").toDouble() >= e.value("rate").toDouble());
    }
}

void TestReceiverLoop::impairmentsSuitePasses_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QStringList>("failed");
    // The reference receiver counts everything but its two tones and a dial tone as noise, over the whole
    // band: speech at -15 dBm0 lies about 5 dB under each nominal tone, so talk-down fails it always.
    QTest::newRow("inside every figure") << QStringList{} << QStringList{"talk-down"};
    // Requiring 14 dB fails the vector with 12 dB and leaves the ones with 15 and 16 dB passing,
    // so the row shows that the limit acts at the right place and not on all noise.
    QTest::newRow("noise needs 14 dB") << QStringList{"--min-snr-db", "14"}
                                       << QStringList{"noise-12db-weaker", "talk-down"};
    QTest::newRow("dial tone up to 16 dB") << QStringList{"--max-dial-tone-db", "16"}
                                           << QStringList{"dial-tone", "talk-down"};
}

void TestReceiverLoop::impairmentsSuitePasses()
{
    QFETCH(QStringList, limits);
    QFETCH(QStringList, failed);
    // Checked before the board starts, so a machine without the recordings reports a skip rather
    // than a failed run.
    if (!QFile::exists(SpeechFile))
        QSKIP("codec2-examples is not installed (scripts/setup.sh installs it)");
    SimBoard board;
    QString error;
    QVERIFY2(board.start(QStringList{"--listen", "--receiver", "reference"} + InsideStandard + limits, &error),
             qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"test", "--port", board.port(), "--suite", "impairments", "--json",
                                out.filePath("run.json")},
                               StandardSuiteTimeoutMs);
    // The code follows from the row, so a row that expects no failures can be added without
    // changing the test.
    QVERIFY2(r.exitCode == (failed.isEmpty() ? 0 : 1), qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(vectorsWhere(run, false), failed);
    QCOMPARE(vectorsWhere(run, true).size() + failed.size(), 5);
}

// This receiver's limits are its own and are not set by the test, so a failing verdict is no error
// here. The test asks for a complete run, logs what passed and failed, and insists only on the
// three vectors that lie well inside its reach.
void TestReceiverLoop::spandspRunsTheImpairmentsSuite()
{
    if (!QFile::exists(SpeechFile))
        QSKIP("codec2-examples is not installed (scripts/setup.sh installs it)");
    SimBoard board;
    QString error;
    QVERIFY2(board.start({"--listen", "--receiver", "spandsp"}, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"test", "--port", board.port(), "--suite", "impairments", "--json",
                                out.filePath("run.json")},
                               StandardSuiteTimeoutMs);
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    qInfo("spandsp passed: %s", qPrintable(vectorsWhere(run, true).join(' ')));
    qInfo("spandsp failed: %s", qPrintable(vectorsWhere(run, false).join(' ')));
    for (const QJsonValue &v : run.value("vectors").toArray()) {
        const QJsonObject e = v.toObject().value("errors").toObject();
        qInfo("%s: %d missed, %d wrong, %d extra", qPrintable(v.toObject().value("name").toString()),
              e.value("missed").toInt(), e.value("wrong").toInt(), e.value("extra").toInt());
    }
    // Passed and failed together must make five, which shows that no vector was dropped from the
    // run.
    QCOMPARE(vectorsWhere(run, true).size() + vectorsWhere(run, false).size(), 5);
    // Noise 12 dB and more under the weaker tone and a third tone 16 dB down are far inside its limits.
    for (const char *name : {"noise-15db", "noise-12db-weaker", "third-tone"})
        QVERIFY2(vectorsWhere(run, true).contains(QLatin1String(name)), qPrintable(describe(r)));
}

// Compares two independent counts of the same events: the pin rises that the board wrote to its
// log, and the detections that the rig measured and reported.
void TestReceiverLoop::talkoffCountsWhatTheBoardStamped()
{
    QTemporaryDir out;
    SimBoard board;
    // Set before the board starts, so that the log also holds the rise caused by the calibration
    // tone. The count below relies on that when it takes one off.
    board.logTo(out.filePath("board.log"));
    QString error;
    QVERIFY2(board.start(referenceReceiver({}) + QStringList{"--log"}, &error), qPrintable(error));
    // "Speech" that holds digits, at 8 kHz as telephone recordings come: every one is talk-off.
    tone::Sequence talk = tone::makeSequence("7#27", 300, 400);
    talk.rate = 8000;
    talk.levelDbfs = -20;
    QVERIFY(tone::writeWav(out.filePath("talk.wav"), tone::render(talk), talk.rate, &error));
    const RigResult r = runRig({"talkoff", "--port", board.port(), "--speech", out.filePath("talk.wav"), "--json",
                                out.filePath("run.json")},
                               ShortRunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
    QFile log(out.filePath("board.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const int rises = int(log.readAll().count("pin 7 rises"));
    // The calibration tone rises once; the rest came during the speech.
    QCOMPARE(rises - 1, 4);
    const QJsonObject speech = readJson(out.filePath("run.json")).value("vectors").toArray().at(0).toObject();
    QCOMPARE(int(speech.value("detections").toArray().size()), rises - 1);
    // Each of the four digits takes 300 + 400 ms, which gives the 2.8 s. Since "7#27" holds the 7
    // twice, its count is 2 and the others are 1.
    QVERIFY2(r.out.contains("talk-off: 4 detections in 2.8 s of speech"), r.out.constData());
    QVERIFY2(r.out.contains("by symbol #: 1, 2: 1, 7: 2"), r.out.constData());
    // The summary is in the JSON too.
    const QJsonObject talkOff = readJson(out.filePath("run.json")).value("talkOff").toObject();
    QCOMPARE(talkOff.value("detections").toInt(), 4);
    QVERIFY(std::abs(talkOff.value("seconds").toDouble() - 2.8) < 0.05);
    // Worked out from the reported seconds and not from the nominal 2.8, so the rate must fit the
    // length given beside it. With 2.8 s it is 4 × 3600 / 2.8, about 5143 an hour.
    QVERIFY(std::abs(talkOff.value("perHour").toDouble() - 4 * 3600 / talkOff.value("seconds").toDouble()) < 1e-6);
    QCOMPARE(talkOff.value("bySymbol").toObject(), (QJsonObject{{"#", 1}, {"2", 1}, {"7", 2}}));
    QCOMPARE(readJson(out.filePath("run.json")).value("suite").toString(), QStringLiteral("talk-off"));
    // The whole object is compared. A recording has no tone length, level or twist, so any such
    // entry beside its path would be wrong.
    QCOMPARE(speech.value("conditions").toObject(), (QJsonObject{{"recording", out.filePath("talk.wav")}}));
}

// A receiver that loses every tenth digit: the rate is 10 %, inside its interval.
void TestReceiverLoop::errorsCountADroppedTenth()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}) + QStringList{"--drop-every", "10"}, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"errors", "--port", board.port(), "--digits", "200", "--snr-db", "30", "--json",
                                out.filePath("run.json")},
                               ShortRunTimeoutMs);
    // Without a highest rate it is done, not judged: never passed by default.
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    // Both flags are false together. A script that looks only at "passed" then cannot mistake a
    // bare measurement for a pass, although the exit code is 0.
    QCOMPARE(run.value("passed").toBool(true), false);
    QCOMPARE(run.value("judged").toBool(true), false);
    const QJsonObject e = run.value("errors").toObject();
    QCOMPARE(e.value("verdict").toString(), QStringLiteral("not-judged"));
    // All 200 digits go out in a single play. The calibration is therefore done once, and the
    // board's count of reports runs on through all of them.
    QCOMPARE(e.value("plays").toInt(), 1);
    QVERIFY2(r.out.contains("not judged"), r.out.constData());
    QCOMPARE(e.value("played").toInt(), 200);
    // The calibration tone was its first report, so the 10th, 20th, ... reports are digits 9, 19, ...
    QCOMPARE(e.value("missed").toInt(), 20);
    QCOMPARE(e.value("wrong").toInt() + e.value("extra").toInt(), 0);
    // The rate and its interval are fractions in the JSON, while the text output and maxRatePct
    // use percent.
    QVERIFY(e.value("low95").toDouble() < 0.10 && e.value("high95").toDouble() > 0.10);
    QCOMPARE(e.value("interval").toString(), QStringLiteral("wilson"));
    QVERIFY2(r.out.contains("200 digits in 20.6 s: 20 missed, 0 wrong, 0 extra; digit error rate 10.00 %"),
             r.out.constData());

    // Against a highest rate of 1 %, the same receiver fails.
    SimBoard strict;
    // A new board begins its count of reports afresh. With 50 digits and the calibration there are
    // 51 reports, so 5 digits are lost, again 10 % and far above the 1 % allowed.
    QVERIFY2(strict.start(referenceReceiver({}) + QStringList{"--drop-every", "10"}, &error), qPrintable(error));
    const RigResult judged = runRig({"errors", "--port", strict.port(), "--digits", "50", "--max-error-rate", "1",
                                     "--json", out.filePath("judged.json")},
                                    ShortRunTimeoutMs);
    QVERIFY2(judged.exitCode == 1, qPrintable(describe(judged)));
    const QJsonObject failed = readJson(out.filePath("judged.json"));
    QCOMPARE(failed.value("passed").toBool(true), false);
    // Giving a highest rate is what turns the measurement into a verdict, so this flag must now be
    // true where it was false above.
    QCOMPARE(failed.value("judged").toBool(), true);
    QCOMPARE(failed.value("errors").toObject().value("verdict").toString(), QStringLiteral("fail"));
    QCOMPARE(failed.value("errors").toObject().value("maxRatePct").toDouble(), 1.0);
    QVERIFY2(judged.out.contains("FAIL: above 1 %"), judged.out.constData());
}

// As with the impairments suite, the overall verdict is left open. Eight vectors must pass, since
// losing one of them would point to the rig's levels or timing and not to the detector.
void TestReceiverLoop::spandspRunsTheStandardSuite()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start({"--listen", "--receiver", "spandsp"}, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"test", "--port", board.port(), "--json", out.filePath("run.json")},
                               StandardSuiteTimeoutMs);
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    const QStringList passed = vectorsWhere(run, true);
    qInfo("spandsp passed: %s", qPrintable(passed.join(' ')));
    qInfo("spandsp failed: %s", qPrintable(vectorsWhere(run, false).join(' ')));
    QCOMPARE(passed.size() + vectorsWhere(run, false).size(), 16);
    // Its limits sit on the standard's for twist and close to them for offsets, breaks and short
    // tones, so those vectors go either way; the rest depend only on our levels and timing.
    for (const char *name : {"nominal", "shortest-tone", "fastest-rate", "level-max", "level-min",
                             "offset-reject-plus", "offset-reject-minus", "too-quiet"})
        QVERIFY2(passed.contains(QLatin1String(name)), qPrintable(describe(r)));
}

// Runs in this process without board, pins or server. When this test passes and the one through
// the sound server fails, the cause lies in the path between them.
void TestReceiverLoop::spandspJudgesTheRenderedVectorsAlike()
{
    // The vectors' samples straight into the board's spandsp detector, without the sound server:
    // what it fails here are its own limits, not the audio path's levels or timing.
    constexpr int ChunkSamples = 480;
    // A tenth of a second of quiet, put before and after the tones, so that the detector meets a
    // clean start and sees the last tone end.
    const std::vector<qint16> silence(receiver::PlayRate / 10, 0);
    QStringList passed;
    for (const receiver::TestVector &v : receiver::suiteVectors(receiver::builtInProfiles().first(), receiver::Suite::Standard)) {
        std::vector<qint16> pcm = silence;
        const std::vector<qint16> tones = tone::render(receiver::toSequence(v.tone, receiver::DefaultReferenceDbfs));
        pcm.insert(pcm.end(), tones.begin(), tones.end());
        pcm.insert(pcm.end(), silence.begin(), silence.end());
        // A new detector for each vector, so nothing left over from one can affect the next.
        sim::SpandspDetector detector(receiver::PlayRate);
        std::vector<sim::DetectorEvent> events;
        // The last piece may be shorter and must not run past the end: 1000 samples go in as 480,
        // 480 and 40.
        for (size_t at = 0; at < pcm.size(); at += ChunkSamples)
            detector.process(pcm.data() + at, qsizetype(std::min<size_t>(ChunkSamples, pcm.size() - at)), events);
        QVector<receiver::Detection> seen;
        // An event whose symbol is 0 names no digit, and counting it would show up as an extra
        // detection.
        for (const sim::DetectorEvent &e : events)
            if (e.symbol != 0)
                seen.append({double(e.sample), QString(QLatin1Char(e.symbol))});
        if (receiver::judgeVector(v, seen).passed)
            passed << v.name;
    }
    // An exact list in the suite's order, unlike the test through the sound server, which allows
    // more vectors to pass. Rendering and detection involve no clock or server here, so the result
    // is the same each time.
    QCOMPARE(passed, (QStringList{"nominal", "shortest-tone", "fastest-rate", "level-max", "level-min",
                                  "offset-reject-plus", "offset-reject-minus", "too-quiet"}));
}

// Goes through the ways in which a run cannot take place. Each must give exit code 2, so that a
// script can tell a broken setup from a receiver that failed, which gives 1, and most are also
// checked for a message naming the cause.
void TestReceiverLoop::errorsExitWithTwo()
{
    const RigResult noBoard = runRig({"test", "--port", "/dev/no-such-board"}, ErrorTimeoutMs);
    QCOMPARE(noBoard.exitCode, 2);
    QVERIFY2(noBoard.err.contains("Connection to /dev/no-such-board failed"), noBoard.err.constData());

    // A board that answers, but no audio server to play through.
    SimBoard board;
    QString error;
    QVERIFY2(board.start({"--quiet"}, &error), qPrintable(error));
    QTemporaryDir nowhere;
    // Starts from the normal environment, so the rig still finds its libraries, and then points
    // both places where a PulseAudio client looks for its server at an empty folder. Only this one
    // run is cut off; the shared server goes on.
    QProcessEnvironment noAudio = QProcessEnvironment::systemEnvironment();
    noAudio.insert("XDG_RUNTIME_DIR", nowhere.path());
    noAudio.insert("PULSE_SERVER", "unix:" + nowhere.filePath("none"));
    const RigResult noSound = runRig({"test", "--port", board.port(), "--only", "nominal"}, ErrorTimeoutMs, noAudio);
    QVERIFY2(noSound.exitCode == 2, qPrintable(describe(noSound)));
    const RigResult noDevice = runRig({"test", "--port", board.port(), "--device", "no-such-output"}, ErrorTimeoutMs);
    QVERIFY2(noDevice.exitCode == 2 && noDevice.err.contains("no-such-output"), qPrintable(describe(noDevice)));

    // An output that cannot be written is found before the first play, and none is written.
    QFile taken(nowhere.filePath("afile"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const RigResult badOutput = runRig({"test", "--port", board.port(), "--only", "nominal", "--report",
                                        taken.fileName(), "--json", nowhere.filePath("run.json")},
                                       ErrorTimeoutMs);
    QVERIFY2(badOutput.exitCode == 2 && badOutput.err.contains("Cannot make the folder")
                 && !badOutput.err.contains("calibration"),
             qPrintable(describe(badOutput)));
    QVERIFY(!QFile::exists(nowhere.filePath("run.json")));

    const RigResult usage = runRig({"sweep", "--port", board.port(), "--param", "speed", "--from", "1", "--to", "2",
                                    "--bisect"},
                                   ErrorTimeoutMs);
    QCOMPARE(usage.exitCode, 2);
    QVERIFY2(usage.err.contains("speed"), usage.err.constData());
}

// Each row gives a command, the progress text to wait for and the signal to send. The text must
// come after something was measured and well before the end, so both the range and the number of
// vectors matter.
void TestReceiverLoop::stopKeepsWhatWasMeasured_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("progress");  // on standard error once something was measured
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("test, SIGINT") << QStringList{"test", "--suite", "quick"} << QByteArray("vector 2/16: shortest-tone pass")
                                  << int(SIGINT);
    // From 16 to 46 ms in steps of 2 there are (46 - 16) / 2 + 1 = 16 points, the second of them
    // at 18 ms, which gives the text "2/16: 18 ms".
    QTest::newRow("sweep, SIGTERM") << QStringList{"sweep", "--param", "duration", "--from", "16", "--to", "46",
                                                   "--step", "2", "--trials", "2"}
                                    << QByteArray("duration 2/16: 18 ms") << int(SIGTERM);
    QTest::newRow("map, SIGINT") << QStringList{"map", "--kind", "frequency", "--symbols", "5"}
                                 << QByteArray("frequency map: round 2/7") << int(SIGINT);
}

// Starts the rig directly instead of through runRig, because the signal has to arrive while it is
// still running. It then checks that the partial results were written and that each output says it
// is incomplete.
void TestReceiverLoop::stopKeepsWhatWasMeasured()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, progress);
    QFETCH(int, signalNumber);
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    QProcess rig;
    rig.start(builtProgram("dtmf-rig"), arguments + QStringList{"--port", board.port(), "--report",
                                                                out.filePath("report"), "--junit",
                                                                out.filePath("junit.xml"), "--json",
                                                                out.filePath("run.json")});
    QByteArray err;
    // Each read takes away what it returns, so the text is gathered in one buffer over the
    // repeated tries. Looking only at the latest piece could miss a message split between two
    // reads.
    QTRY_VERIFY2_WITH_TIMEOUT((err += rig.readAllStandardError()).contains(progress), err.constData(),
                              ShortRunTimeoutMs);
    ::kill(pid_t(rig.processId()), signalNumber);
    QVERIFY(rig.waitForFinished(ErrorTimeoutMs));
    err += rig.readAllStandardError();
    const QByteArray table = rig.readAllStandardOutput();
    // A normal exit shows that the rig caught the signal and ended by itself; a process killed by
    // it would count as a crash and would have written nothing. Code 3 keeps a stopped run apart
    // from a pass, a fail and an error.
    QCOMPARE(rig.exitStatus(), QProcess::NormalExit);
    QVERIFY2(rig.exitCode() == 3, err.constData());

    // What was measured, marked incomplete, in the table and every file.
    QVERIFY2(table.contains("incomplete: Stopped before its end (the user stopped it)"), table.constData());
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("incomplete").toBool(), true);
    QCOMPARE(run.value("stopCause").toString(), QStringLiteral("user"));
    QCOMPARE(run.value("passed").toBool(true), false);
    const bool sweep = arguments.constFirst() == "sweep";
    if (arguments.constFirst() == "map") {
        // Each ray keeps the interval it had narrowed to.
        const QJsonObject map = run.value("map").toObject();
        QCOMPARE(map.value("incomplete").toBool(), true);
        const QJsonArray polygon = map.value("symbols").toArray().at(0).toObject().value("polygon").toArray();
        // All 16 rays are present even after an early stop, each with what was known of it by
        // then.
        QCOMPARE(polygon.size(), 16);
        // The interval must still be wide, since the search was cut off in an early round. A very
        // small value would claim an accuracy that was never measured.
        QVERIFY(polygon.at(0).toObject().value("uncertainty").toDouble() > 0.05);
    } else {
        // A sweep keeps its results as points and a test as vectors. Both would reach 16 if they
        // ran to the end, so one range check serves for the two: at least the 2 seen in the
        // progress text, and fewer than all.
        const qsizetype measured = sweep
            ? run.value("sweeps").toArray().at(0).toObject().value("points").toArray().size()
            : run.value("vectors").toArray().size();
        QVERIFY2(measured >= 2 && measured < 16, qPrintable(QString::number(measured)));
    }
    if (sweep)
        QCOMPARE(run.value("sweeps").toArray().at(0).toObject().value("incomplete").toBool(), true);

    QFile junit(out.filePath("junit.xml"));
    QVERIFY(junit.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(junit.readAll());
    int errors = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("error"))
            ++errors;
    }
    QVERIFY(!xml.hasError());
    // The stop is reported once for the whole run, as an error element and not as a failure, so it
    // does not read as a verdict on the receiver.
    QCOMPARE(errors, 1);
    QFile page(out.filePath("report/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("<title>dtmf-rig " + arguments.constFirst().toLatin1() + ": incomplete</title>"));
}

// Creates a QCoreApplication, so the tests run without a display, and helpers used here must not
// count on a QGuiApplication. The moc file is included below because the class with Q_OBJECT is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestReceiverLoop)
#include "tst_receiverloop.moc"
