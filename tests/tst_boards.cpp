// Several receivers hearing one play, each on its own simulated board with its own limits:
// dtmf-rig given --port several times judges each board on its own pins.

#include "common/units.h"
#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"
#include "tests/support/signalcheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>

#include <signal.h>

using namespace testsupport;

namespace {

constexpr int RunTimeoutMs = 120000;
constexpr int RefusalTimeoutMs = 20000;
// A recorded tone's edges: well under the weaker component's peak (-10 dBm0 at -10 dBFS), its
// zero crossings and beats bridged.
constexpr int ToneEdgeThreshold = 500;
constexpr int ToneBridgeMs = 2;
// A tone's length as recorded, against the value played: under half of a bisection's closest
// values apart at a resolution of 2 ms.
constexpr double RecordedToneWithinMs = 1.2;
// dtmf-rig's calibration tone: twice the nominal 50 ms.
constexpr double CalibrationToneMs = 100;

// A receiver inside the standard on every limit, with room to each side.
const QStringList InsideStandard{"--accept-ms", "34", "--reject-ms", "26", "--bridge-ms", "14",
                                 "--tolerance-pct", "2.5", "--twist-db", "+6,-10", "--min-level-dbfs", "-45"};

QStringList referenceReceiver(const QStringList &changes)
{
    QStringList args = InsideStandard;
    for (int i = 0; i + 1 < changes.size(); i += 2)
        args[args.indexOf(changes.at(i)) + 1] = changes.at(i + 1);
    return QStringList{"--listen", "--receiver", "reference"} + args;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList strings(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &v : array.toArray())
        list << v.toString();
    return list;
}

QString describe(int exitCode, const QByteArray &out, const QByteArray &err)
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(exitCode)
        .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(err));
}

// Each <testsuite> of the one <testsuites>, by name, with its failures and errors as the file
// says them; none when the file is not that shape.
QMap<QString, QPair<int, int>> junitSuites(const QString &path)
{
    QMap<QString, QPair<int, int>> suites;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return suites;
    QXmlStreamReader xml(file.readAll());
    int depth = 0;
    bool shaped = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement())
            continue;
        ++depth;
        if (depth == 1)
            shaped = shaped && xml.name() == QLatin1String("testsuites");
        if (xml.name() == QLatin1String("testsuite")) {
            shaped = shaped && depth == 2;
            suites.insert(xml.attributes().value("name").toString(),
                          {xml.attributes().value("failures").toInt(), xml.attributes().value("errors").toInt()});
        }
    }
    return xml.hasError() || !shaped ? QMap<QString, QPair<int, int>>() : suites;
}

} // namespace

class TestBoards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fourBoardsEachJudgedOnItsOwn();
    void timingOfEachBoardIsItsOwn();
    void deafBoardLeavesTheOthersTheirPlays();
    void errorsOfEachBoardAreItsOwn();
    void sweepFindsEachBoardsBoundary();
    void bisectionPlaysEachBoardsOwnTrials();
    void mapGivesEachBoardItsOwnRegion();
    void stopKeepsEachBoardsResults();
    void oneBoardWithItsSerial();
    void missingBoardAtTheStart_data();
    void missingBoardAtTheStart();
    void severalPortsOnlyWhereTaken_data();
    void severalPortsOnlyWhereTaken();

private:
    AudioServer m_audio;
};

void TestBoards::initTestCase()
{
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
}

void TestBoards::fourBoardsEachJudgedOnItsOwn()
{
    // Inside every limit; too strict on forward twist; too tolerant of an offset; inside, but
    // unplugged once its third vector is done.
    const QList<QStringList> limits{{}, {"--twist-db", "+3,-10"}, {"--tolerance-pct", "4"}, {}};
    std::vector<std::unique_ptr<SimBoard>> boards;
    QStringList arguments{"test", "--suite", "quick", "--only",
                          "nominal,twist-forward,offset-reject-plus,offset-reject-minus,twist-reverse"};
    QString error;
    for (int i = 0; i < limits.size(); ++i) {
        boards.push_back(std::make_unique<SimBoard>());
        QVERIFY2(boards.back()->start(referenceReceiver(limits.at(i)), &error), qPrintable(error));
        arguments << "--port" << boards.back()->port() << "--serial" << QStringLiteral("R-%1").arg(i + 1);
    }
    QTemporaryDir out;
    arguments << "--json" << out.filePath("run.json") << "--junit" << out.filePath("junit.xml") << "--report"
              << out.filePath("report");
    QProcess rig;
    rig.start(builtProgram("dtmf-rig"), arguments);
    const QByteArray fourth = boards.at(3)->port().toLocal8Bit() + ": vector 4/5";
    QByteArray err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += rig.readAllStandardError()).contains(fourth), err.constData(), RunTimeoutMs);
    QCOMPARE(::kill(pid_t(boards.at(3)->processId()), SIGUSR1), 0);
    QVERIFY(rig.waitForFinished(RunTimeoutMs));
    err += rig.readAllStandardError();
    const QByteArray table = rig.readAllStandardOutput();
    QVERIFY2(rig.exitStatus() == QProcess::NormalExit && rig.exitCode() == 1,
             qPrintable(describe(rig.exitCode(), table, err)));

    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("verdict").toString(), QStringLiteral("fail"));
    const QJsonArray results = run.value("boards").toArray();
    QCOMPARE(results.size(), 4);
    const QStringList verdicts{"pass", "fail", "fail", "dropped out"};
    const QList<QStringList> failed{{}, {"twist-forward"}, {"offset-reject-plus", "offset-reject-minus"}, {}};
    for (int i = 0; i < results.size(); ++i) {
        const QJsonObject b = results.at(i).toObject();
        QCOMPARE(b.value("port").toString(), boards.at(size_t(i))->port());
        QCOMPARE(b.value("serial").toString(), QStringLiteral("R-%1").arg(i + 1));
        QCOMPARE(b.value("verdict").toString(), verdicts.at(i));
        QStringList failedVectors;
        QStringList passedVectors;
        for (const QJsonValue &v : b.value("vectors").toArray())
            (v.toObject().value("passed").toBool() ? passedVectors : failedVectors) << v.toObject().value("name").toString();
        QCOMPARE(failedVectors, failed.at(i));
        // The others finished every vector; the unplugged one kept its first three.
        QCOMPARE(passedVectors.size() + failedVectors.size(), i == 3 ? 3 : 5);
        QVERIFY(b.value("calibrationMs").toDouble() > 0);
    }
    // One play heard by all, on one clock: the first vector's tones lie at the same times for
    // the two boards whose trace is of that vector.
    const QJsonObject trace = results.at(0).toObject().value("timing").toObject();
    QCOMPARE(trace.value("vector").toString(), QStringLiteral("nominal"));
    QCOMPARE(results.at(3).toObject().value("timing").toObject().value("vector").toString(), QStringLiteral("nominal"));
    QVERIFY(!trace.value("played").toArray().isEmpty());
    QCOMPARE(results.at(3).toObject().value("timing").toObject().value("played"), trace.value("played"));
    const QJsonObject dropped = results.at(3).toObject();
    QCOMPARE(dropped.value("droppedOut").toBool(), true);
    QCOMPARE(dropped.value("incomplete").toBool(), true);
    QVERIFY2(strings(dropped.value("failed")).join(' ').contains(boards.at(3)->port()), qPrintable(dropped.value("error").toString()));

    // The summary: board by verdict, each failed vector named.
    for (int i = 0; i < results.size(); ++i) {
        const QByteArray line = QStringLiteral("%1 (R-%2)").arg(boards.at(size_t(i))->port()).arg(i + 1).toLocal8Bit();
        QVERIFY2(table.contains(line), table.constData());
    }
    QVERIFY2(table.contains("offset-reject-plus, offset-reject-minus"), table.constData());
    QVERIFY2(table.contains("overall: fail (1 of 4 boards passed)"), table.constData());

    const QMap<QString, QPair<int, int>> suites = junitSuites(out.filePath("junit.xml"));
    QCOMPARE(suites.size(), 4);
    const QString first = QStringLiteral("dtmf-rig test %1 (R-1)").arg(boards.at(0)->port());
    const QString third = QStringLiteral("dtmf-rig test %1 (R-3)").arg(boards.at(2)->port());
    QCOMPARE(suites.value(first), qMakePair(0, 0));
    QCOMPARE(suites.value(third), qMakePair(2, 0));

    QFile page(out.filePath("report/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QXmlStreamReader html(page.readAll());
    int rows = 0;
    int sections = 0;
    while (!html.atEnd()) {
        html.readNext();
        if (html.isStartElement() && html.attributes().value("class") == QLatin1String("board"))
            ++(html.name() == QLatin1String("tr") ? rows : sections);
    }
    QVERIFY2(!html.hasError(), qPrintable(html.errorString()));
    QCOMPARE(rows, 4);
    QCOMPARE(sections, 4);
}

void TestBoards::timingOfEachBoardIsItsOwn()
{
    // Two receivers, one accepting 11 ms later than the other: one play, two delays.
    SimBoard quick;
    SimBoard slow;
    QString error;
    QVERIFY2(quick.start(referenceReceiver({}), &error), qPrintable(error));
    QVERIFY2(slow.start(referenceReceiver({"--accept-ms", "45", "--reject-ms", "37"}), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"timing", "--symbols", "159", "--repeat", "2", "--tone-ms", "60", "--port", quick.port(),
                                "--port", slow.port(), "--json", out.filePath("run.json")},
                               RunTimeoutMs);
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 2);
    QVector<double> detect;
    QVector<QVector<double>> starts;
    for (const QJsonValue &b : results) {
        const QJsonArray tones = b.toObject().value("receiverTiming").toObject().value("tones").toArray();
        QCOMPARE(tones.size(), 6);
        double sum = 0;
        starts.append(QVector<double>());
        for (const QJsonValue &t : tones) {
            sum += t.toObject().value("detectMs").toDouble();
            starts.last() << t.toObject().value("startMs").toDouble();
        }
        detect << sum / tones.size();
    }
    // The same plays, on one clock.
    QCOMPARE(starts.at(1), starts.at(0));
    // Each board's own accept time, within a few readings and the detector's block.
    QVERIFY2(std::abs(detect.at(1) - detect.at(0) - 11) < 3,
             qPrintable(QStringLiteral("%1 and %2 ms").arg(detect.at(0)).arg(detect.at(1))));
}

void TestBoards::deafBoardLeavesTheOthersTheirPlays()
{
    // The deaf board asks for every calibration tone there is while the other has its rise at
    // the first: the other's vectors must still be played as vectors.
    SimBoard hearing;
    SimBoard deaf;
    QString error;
    QVERIFY2(hearing.start(referenceReceiver({}), &error), qPrintable(error));
    QVERIFY2(deaf.start(referenceReceiver({"--min-level-dbfs", "-1"}), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"test", "--suite", "quick", "--only", "nominal,too-short", "--port", hearing.port(),
                                "--port", deaf.port(), "--json", out.filePath("run.json")},
                               RunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).toObject().value("verdict").toString(), QStringLiteral("pass"));
    QCOMPARE(results.at(0).toObject().value("vectors").toArray().size(), 2);
    QCOMPARE(results.at(1).toObject().value("vectors").toArray().size(), 0);
    QCOMPARE(results.at(1).toObject().value("verdict").toString(), QStringLiteral("error"));
    QVERIFY2(results.at(1).toObject().value("error").toString().startsWith("Calibration failed"),
             qPrintable(results.at(1).toObject().value("error").toString()));
}

void TestBoards::errorsOfEachBoardAreItsOwn()
{
    // One board misses every tenth digit, the other none: one play of digits, two counts.
    SimBoard whole;
    SimBoard dropping;
    QString error;
    QVERIFY2(whole.start(referenceReceiver({}), &error), qPrintable(error));
    QVERIFY2(dropping.start(referenceReceiver({}) + QStringList{"--drop-every", "10"}, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"errors", "--digits", "50", "--max-error-rate", "50", "--port", whole.port(),
                                "--port", dropping.port(), "--json", out.filePath("run.json")},
                               RunTimeoutMs);
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 2);
    // The calibration tone was the dropping board's first report: digits 9, 19, ... go missing.
    QCOMPARE(results.at(0).toObject().value("errors").toObject().value("missed").toInt(), 0);
    QCOMPARE(results.at(1).toObject().value("errors").toObject().value("missed").toInt(), 5);
}

void TestBoards::sweepFindsEachBoardsBoundary()
{
    // Forward twist accepted up to 3 dB on one board, 6 dB on the other: one sweep, two boundaries.
    SimBoard strict;
    SimBoard wide;
    QString error;
    QVERIFY2(strict.start(referenceReceiver({"--twist-db", "+3,-10"}), &error), qPrintable(error));
    QVERIFY2(wide.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"sweep", "--param", "twist", "--from", "1", "--to", "8", "--step", "1", "--trials", "1",
                                "--port", strict.port(), "--port", wide.port(), "--json", out.filePath("run.json")},
                               RunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 2);
    const QList<double> set{3, 6};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject sweep = results.at(i).toObject().value("sweeps").toArray().at(0).toObject();
        const QJsonObject b = sweep.value("boundary").toObject();
        QVERIFY(b.value("found").toBool());
        // Between the last value accepted and the first refused, a step apart.
        QVERIFY2(std::abs(b.value("value").toDouble() - set.at(i)) <= 1,
                 qPrintable(QString::number(b.value("value").toDouble())));
    }
    QCOMPARE(strings(results.at(0).toObject().value("failed")), QStringList{"twist sweep"});
    QCOMPARE(results.at(1).toObject().value("verdict").toString(), QStringLiteral("pass"));
}

void TestBoards::bisectionPlaysEachBoardsOwnTrials()
{
    // The shortest tone taken: 30 ms on one board, 42 ms on another (past q24-na's 40), 18 ms on
    // a third, which takes both ends and so ends after them. The first values are the same for
    // all (the ends, then the middle); after that each of the two left asks its own.
    const QList<double> set{30, 42, 18};
    const QList<QStringList> limits{{"--accept-ms", "32", "--reject-ms", "28"},
                                    {"--accept-ms", "44", "--reject-ms", "40"},
                                    {"--accept-ms", "20", "--reject-ms", "16"}};
    const int trials = 2;
    const double resolution = 2;
    std::vector<std::unique_ptr<SimBoard>> boards;
    QStringList arguments{"sweep", "--param", "duration", "--from", "22", "--to", "58", "--bisect", "--resolution",
                          QString::number(resolution), "--trials", QString::number(trials)};
    QString error;
    for (const QStringList &l : limits) {
        boards.push_back(std::make_unique<SimBoard>());
        QVERIFY2(boards.back()->start(referenceReceiver(l), &error), qPrintable(error));
        arguments << "--port" << boards.back()->port();
    }
    QTemporaryDir out;
    arguments << "--json" << out.filePath("run.json");
    std::unique_ptr<Recording> recording = m_audio.record();
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));
    const RigResult r = runRig(arguments, RunTimeoutMs);
    const std::vector<qint16> heard = recording->stop();
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 3);
    QCOMPARE(results.at(0).toObject().value("verdict").toString(), QStringLiteral("pass"));
    QCOMPARE(strings(results.at(1).toObject().value("failed")), QStringList{"duration sweep"});
    QCOMPARE(strings(results.at(2).toObject().value("failed")), QStringList{"duration sweep"});
    QMap<double, int> asked;  // each value played, by how many boards asked for it
    for (int i = 0; i < 3; ++i) {
        const QJsonObject sweep = results.at(i).toObject().value("sweeps").toArray().at(0).toObject();
        const QJsonObject b = sweep.value("boundary").toObject();
        const QJsonArray points = sweep.value("points").toArray();
        if (i == 2) {
            QVERIFY(!b.value("found").toBool());
            QCOMPARE(points.size(), 2);
        } else {
            QVERIFY(b.value("found").toBool());
            qInfo("board %d: boundary %.2f ± %.2f ms (set %.0f) from %lld plays", i + 1, b.value("value").toDouble(),
                  b.value("uncertainty").toDouble(), set.at(i), qlonglong(points.size()));
            // Within its resolution of the receiver's own, which lies within 2 ms of the set value.
            QVERIFY2(b.value("uncertainty").toDouble() <= resolution,
                     qPrintable(QString::number(b.value("uncertainty").toDouble())));
            QVERIFY2(std::abs(b.value("value").toDouble() - set.at(i)) <= resolution + 2,
                     qPrintable(QStringLiteral("board %1: %2").arg(i + 1).arg(b.value("value").toDouble())));
        }
        // Scored on its own trials only: every value well past its limit taken, well short of it
        // refused, and nothing seen beyond what its own trials played.
        for (const QJsonValue &p : points) {
            const double value = p.toObject().value("value").toDouble();
            const int successes = p.toObject().value("successes").toInt();
            QVERIFY2(p.toObject().value("errors").toObject().value("extra").toInt() == 0,
                     qPrintable(QStringLiteral("board %1 at %2 ms saw more than was played").arg(i + 1).arg(value)));
            if (std::abs(value - set.at(i)) > 3)
                QVERIFY2(successes == (value > set.at(i) ? trials : 0),
                         qPrintable(QStringLiteral("board %1 at %2 ms: %3 of %4").arg(i + 1).arg(value).arg(successes).arg(trials)));
            ++asked[value];
        }
    }
    // Past the first three rounds the boards asked their own values.
    QVERIFY2(asked.size() > 3 + 2, qPrintable(QString::number(asked.size())));

    // What was played: every value any board asked for, its trials once however many boards
    // asked for it, and nothing else but the calibration tone.
    QMap<double, int> played;
    for (const Burst &burst : findBursts(heard, ToneEdgeThreshold, ToneBridgeMs * AudioServerRate / 1000)) {
        const double ms = double(burst.end - burst.begin) * 1000 / AudioServerRate;
        const auto value = std::find_if(asked.keyBegin(), asked.keyEnd(),
                                        [&](double v) { return std::abs(ms - v) <= RecordedToneWithinMs; });
        if (value != asked.keyEnd())
            ++played[*value];
        else
            QVERIFY2(std::abs(ms - CalibrationToneMs) <= RecordedToneWithinMs,
                     qPrintable(QStringLiteral("a tone of %1 ms").arg(ms)));
    }
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        QVERIFY2(played.value(it.key()) == trials,
                 qPrintable(QStringLiteral("%1 ms, asked by %2 boards, played %3 times").arg(it.key()).arg(it.value()).arg(played.value(it.key()))));
}

void TestBoards::mapGivesEachBoardItsOwnRegion()
{
    // Offsets taken up to 2.5 % on one board, 4 % on the other (past q24-na's 3.5 % non-operate).
    const QList<double> tolerance{2.5, 4};
    const double resolution = 0.1;
    std::vector<std::unique_ptr<SimBoard>> boards;
    QStringList arguments{"map", "--kind", "frequency", "--symbols", "5", "--rays", "4", "--resolution",
                          QString::number(resolution), "--trials", "1"};
    QString error;
    for (const double t : tolerance) {
        boards.push_back(std::make_unique<SimBoard>());
        QVERIFY2(boards.back()->start(referenceReceiver({"--tolerance-pct", QString::number(t)}), &error),
                 qPrintable(error));
        arguments << "--port" << boards.back()->port();
    }
    QTemporaryDir out;
    arguments << "--json" << out.filePath("run.json") << "--junit" << out.filePath("junit.xml") << "--report"
              << out.filePath("report");
    const RigResult r = runRig(arguments, RunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("verdict").toString(), QStringLiteral("fail"));
    const QJsonArray results = run.value("boards").toArray();
    QCOMPARE(results.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject symbol =
            results.at(i).toObject().value("map").toObject().value("symbols").toArray().at(0).toObject();
        const QJsonArray polygon = symbol.value("polygon").toArray();
        QCOMPARE(polygon.size(), 4);
        // The region the board's own tolerance makes: a square of that half-width.
        for (const QJsonValue &value : polygon) {
            const QJsonObject v = value.toObject();
            const double angle = v.value("angleDeg").toDouble() * Pi / 180;
            const double truth = tolerance.at(i) / std::max(std::abs(std::cos(angle)), std::abs(std::sin(angle)));
            const double radius = std::hypot(v.value("lowPct").toDouble(), v.value("highPct").toDouble());
            QVERIFY2(std::abs(radius - truth) <= 2 * resolution,
                     qPrintable(QStringLiteral("board %1 at %2°: %3 %, not %4 %")
                                    .arg(i + 1).arg(v.value("angleDeg").toDouble()).arg(radius).arg(truth)));
        }
    }
    QCOMPARE(results.at(0).toObject().value("verdict").toString(), QStringLiteral("pass"));
    QCOMPARE(strings(results.at(1).toObject().value("failed")), QStringList{"frequency map of 5"});
    // The summary: the failing board's line names what failed.
    const QList<QByteArray> lines = r.out.split('\n');
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
                 return line.startsWith(boards.at(1)->port().toLocal8Bit() + ' ') && line.contains(" fail ")
                        && line.endsWith("frequency map of 5");
             }),
             r.out.constData());
    QVERIFY2(r.out.contains("overall: fail (1 of 2 boards passed)"), r.out.constData());
    const QMap<QString, QPair<int, int>> suites = junitSuites(out.filePath("junit.xml"));
    QCOMPARE(suites.size(), 2);
    QCOMPARE(suites.value(QStringLiteral("dtmf-rig map %1").arg(boards.at(0)->port())), qMakePair(0, 0));
    QCOMPARE(suites.value(QStringLiteral("dtmf-rig map %1").arg(boards.at(1)->port())), qMakePair(1, 0));
    QFile page(out.filePath("report/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    // The comparison table first, then each board's own region.
    QVERIFY(html.indexOf("class=\"boards\"") >= 0);
    QVERIFY(html.indexOf("class=\"boards\"") < html.indexOf("<section class=\"board\""));
    QCOMPARE(html.count("<section class=\"board\""), 2);
    QCOMPARE(html.count("class=\"region\""), 2);
}

void TestBoards::stopKeepsEachBoardsResults()
{
    SimBoard first;
    SimBoard second;
    QString error;
    QVERIFY2(first.start(referenceReceiver({}), &error), qPrintable(error));
    QVERIFY2(second.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    QProcess rig;
    rig.start(builtProgram("dtmf-rig"), {"test", "--suite", "quick", "--port", first.port(), "--port", second.port(),
                                         "--json", out.filePath("run.json")});
    QByteArray err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += rig.readAllStandardError()).contains(": vector 3/16"), err.constData(),
                              RunTimeoutMs);
    ::kill(pid_t(rig.processId()), SIGINT);
    QVERIFY(rig.waitForFinished(RunTimeoutMs));
    err += rig.readAllStandardError();
    QVERIFY2(rig.exitStatus() == QProcess::NormalExit && rig.exitCode() == 3,
             qPrintable(describe(rig.exitCode(), rig.readAllStandardOutput(), err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 2);
    for (const QJsonValue &b : results) {
        QCOMPARE(b.toObject().value("verdict").toString(), QStringLiteral("incomplete"));
        const qsizetype measured = b.toObject().value("vectors").toArray().size();
        QVERIFY2(measured >= 2 && measured < 16, qPrintable(QString::number(measured)));
    }
}

void TestBoards::oneBoardWithItsSerial()
{
    // Its serial number goes into the results, which are then the boards' with one board.
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"test", "--suite", "quick", "--only", "nominal", "--port", board.port(), "--serial",
                                "R-9", "--json", out.filePath("run.json")},
                               RunTimeoutMs);
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).toObject().value("serial").toString(), QStringLiteral("R-9"));
    QCOMPARE(results.at(0).toObject().value("verdict").toString(), QStringLiteral("pass"));
}

void TestBoards::missingBoardAtTheStart_data()
{
    QTest::addColumn<bool>("skipMissing");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("refused") << false << 2;
    QTest::newRow("left out with --skip-missing") << true << 0;
}

void TestBoards::missingBoardAtTheStart()
{
    QFETCH(bool, skipMissing);
    QFETCH(int, exitCode);
    SimBoard present;
    SimBoard silent;
    QString error;
    QVERIFY2(present.start(referenceReceiver({}), &error), qPrintable(error));
    QVERIFY2(silent.start({"--fault", "silent"}, &error), qPrintable(error));
    QTemporaryDir out;
    QStringList arguments{"test", "--suite", "quick", "--only", "nominal", "--port", present.port(), "--port",
                          silent.port(), "--json", out.filePath("run.json")};
    if (skipMissing)
        arguments << "--skip-missing";
    const RigResult r = runRig(arguments, RunTimeoutMs);
    QVERIFY2(r.exitCode == exitCode, qPrintable(describe(r.exitCode, r.out, r.err)));
    // Named either way: the board that did not answer.
    QVERIFY2(r.err.contains(silent.port().toLocal8Bit() + ": no whole reply"), r.err.constData());
    if (!skipMissing) {
        QVERIFY2(r.err.contains("--skip-missing"), r.err.constData());
        QVERIFY2(!r.err.contains("calibration"), r.err.constData());  // nothing was played
        QVERIFY(!QFile::exists(out.filePath("run.json")));
        return;
    }
    const QJsonArray results = readJson(out.filePath("run.json")).value("boards").toArray();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).toObject().value("verdict").toString(), QStringLiteral("pass"));
    QCOMPARE(results.at(1).toObject().value("verdict").toString(), QStringLiteral("not tested"));
    QVERIFY2(r.err.contains("left out"), r.err.constData());
}

void TestBoards::severalPortsOnlyWhereTaken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    const QStringList two{"--port", "/nonexistent/a", "--port", "/nonexistent/b"};
    QTest::newRow("monitor, two ports") << QStringList{"monitor"} + two << "--port is given more than once";
    QTest::newRow("test, one serial for two ports") << QStringList{"test", "--serial", "A"} + two
                                                    << "--serial is given 1 times for 2 --port";
    QTest::newRow("timing, three serials for two ports")
        << QStringList{"timing", "--serial", "A", "--serial", "B", "--serial", "C"} + two
        << "--serial is given 3 times for 2 --port";
    QTest::newRow("errors, one serial for two ports") << QStringList{"errors", "--serial", "A"} + two
                                                      << "--serial is given 1 times for 2 --port";
    QTest::newRow("test, no board answers") << QStringList{"test", "--skip-missing"} + two << "no board answered";
    QTest::newRow("sweep's bisection, no board answers")
        << QStringList{"sweep", "--param", "twist", "--from", "0", "--to", "6", "--bisect", "--skip-missing"} + two
        << "no board answered";
    QTest::newRow("map, no board answers") << QStringList{"map", "--kind", "frequency", "--skip-missing"} + two
                                           << "no board answered";
}

void TestBoards::severalPortsOnlyWhereTaken()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    const RigResult r = runRig(arguments, RefusalTimeoutMs);
    QVERIFY2(r.exitCode == 2, qPrintable(describe(r.exitCode, r.out, r.err)));
    QVERIFY2(r.err.contains(refusal.toLocal8Bit()), r.err.constData());
}

QTEST_GUILESS_MAIN(TestBoards)

#include "tst_boards.moc"
