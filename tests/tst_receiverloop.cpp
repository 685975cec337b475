// The receiver test in a closed loop: dtmf-rig plays through a real audio server into the
// simulated board, whose receiver (with limits set here, or spandsp's) drives the pins.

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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

using namespace testsupport;

namespace {

constexpr int QuickSuiteTimeoutMs = 90000;
constexpr int StandardSuiteTimeoutMs = 180000;
constexpr int ShortRunTimeoutMs = 60000;
constexpr int ErrorTimeoutMs = 20000;
// The sweeps find the reference receiver's S/N and dial-tone limits this close.
constexpr double ImpairmentBoundaryDb = 1.0;
const QString SpeechFile = QStringLiteral("/usr/share/codec2/wav/vk5qi.wav");

// A receiver inside the standard on every limit, with room to each side.
const QStringList InsideStandard{"--accept-ms", "34", "--reject-ms", "26", "--bridge-ms", "14",
                                 "--tolerance-pct", "2.5", "--twist-db", "+6,-10", "--min-level-dbfs", "-45"};

QStringList referenceReceiver(const QStringList &changes)
{
    QStringList args = InsideStandard;
    for (int i = 0; i + 1 < changes.size(); i += 2) {
        const qsizetype at = args.indexOf(changes.at(i));
        args[at + 1] = changes.at(i + 1);
    }
    return QStringList{"--listen", "--receiver", "reference"} + args;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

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
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(r.exitCode)
        .arg(QString::fromLocal8Bit(r.out), QString::fromLocal8Bit(r.err));
}

} // namespace

class TestReceiverLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void insideTheStandardPassesWithReadableReports();
    void outsideTheStandardFailsExactlyItsVectors_data();
    void outsideTheStandardFailsExactlyItsVectors();
    void sweepsFindTheSetBoundaries_data();
    void sweepsFindTheSetBoundaries();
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

private:
    AudioServer m_audio;
};

void TestReceiverLoop::initTestCase()
{
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
}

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
    QCOMPARE(vectorsWhere(run, true).size(), 16);
    QVERIFY(run.value("calibrationMs").toDouble() > 0);
    // Progress names each vector and how far the run is; the table ends standard output.
    QVERIFY2(r.err.contains("vector 16/16: too-quiet"), r.err.constData());
    QVERIFY2(r.out.contains("nominal") && r.out.contains("too-quiet"), r.out.constData());

    // The page: well-formed, one row per vector with expected and seen, and the timing diagram.
    QFile page(QDir(reportDir).filePath("index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QXmlStreamReader html(page.readAll());
    int rows = 0;
    int timingBars = 0;
    while (!html.atEnd()) {
        html.readNext();
        if (!html.isStartElement())
            continue;
        if (html.name() == QLatin1String("tr") && html.attributes().value("class") == QLatin1String("vector"))
            ++rows;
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

    const QImage shot = renderPage(page.fileName(), 900, 1400, &error);
    QVERIFY2(!shot.isNull(), qPrintable(error));
    if (const QByteArray keep = qgetenv("RECEIVER_SCREENSHOT"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep));
    QVERIFY(countPixels(shot, QColor(receiver::CurveColour), 4) > 300);  // played tones
    QVERIFY(countPixels(shot, QColor(receiver::PinColour), 4) > 300);    // pin 7 high
}

void TestReceiverLoop::outsideTheStandardFailsExactlyItsVectors_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("only");
    QTest::addColumn<QStringList>("failed");

    QTest::newRow("too slow to accept 40 ms") << QStringList{"--accept-ms", "45", "--reject-ms", "41"}
                                              << "nominal,shortest-tone,too-short" << QStringList{"shortest-tone"};
    QTest::newRow("too tolerant of 3.5 %") << QStringList{"--tolerance-pct", "4"}
                                           << "offset-plus,offset-reject-plus,offset-reject-minus"
                                           << QStringList{"offset-reject-plus", "offset-reject-minus"};
    QTest::newRow("too strict on twist") << QStringList{"--twist-db", "+3,-6"} << "nominal,twist-forward,twist-reverse"
                                         << QStringList{"twist-forward", "twist-reverse"};
}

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
    QCOMPARE(vectorsWhere(run, false), failed);
    QCOMPARE(vectorsWhere(run, true).size() + failed.size(), only.count(',') + 1);
}

void TestReceiverLoop::sweepsFindTheSetBoundaries_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QStringList>("sweep");
    QTest::addColumn<double>("boundary");
    QTest::addColumn<double>("within");

    QTest::newRow("duration") << QStringList{"--accept-ms", "32", "--reject-ms", "28"}
                              << QStringList{"--param", "duration", "--from", "16", "--to", "46", "--bisect"} << 30.0
                              << 2.0;
    QTest::newRow("low-group offset") << QStringList{"--tolerance-pct", "2.5"}
                                      << QStringList{"--param", "offset-low", "--from", "1.5", "--to", "3.5",
                                                     "--bisect"}
                                      << 2.5 << 0.2;
    QTest::newRow("high-group offset below, in steps")
        << QStringList{"--tolerance-pct", "2.5"}
        << QStringList{"--param", "offset-high", "--from", "-3.5", "--to", "-1.5", "--step", "0.25"} << -2.5 << 0.2;
    QTest::newRow("forward twist") << QStringList{"--twist-db", "+6,-10"}
                                   << QStringList{"--param", "twist", "--from", "0", "--to", "10", "--bisect"} << 6.0
                                   << 0.5;
}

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
    qInfo("%s: boundary %.3f ± %.3f (set %.2f) from %lld plays", QTest::currentDataTag(),
          b.value("value").toDouble(), b.value("uncertainty").toDouble(), boundary,
          qlonglong(found.value("points").toArray().size()));
    QVERIFY2(std::abs(b.value("value").toDouble() - boundary) <= within, qPrintable(describe(r)));
}

void TestReceiverLoop::speechCountsFalseDetections()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(referenceReceiver({}), &error), qPrintable(error));
    QTemporaryDir out;
    // A "recording" with three digits in it at 16 kHz: each must count against the receiver.
    tone::Sequence talk = tone::makeSequence("7#2", 400, 300);
    talk.rate = 16000;
    talk.levelDbfs = -20;
    QVERIFY(tone::writeWav(out.filePath("talk.wav"), tone::render(talk), talk.rate, &error));
    const RigResult r = runRig({"test", "--port", board.port(), "--only", "speech", "--speech",
                                out.filePath("talk.wav"), "--json", out.filePath("run.json")},
                               ShortRunTimeoutMs);
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r)));
    const QJsonObject speech = readJson(out.filePath("run.json")).value("vectors").toArray().at(0).toObject();
    QCOMPARE(speech.value("seen").toString(), QStringLiteral("7#2"));
    QVERIFY2(speech.value("played").toString().contains(QLatin1String("3 false detections in 2.1 s")),
             qPrintable(speech.value("played").toString()));
}

void TestReceiverLoop::impairmentSweepsFindTheSetLimits_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QStringList>("sweep");
    QTest::addColumn<double>("boundary");

    QTest::newRow("signal-to-noise") << QStringList{"--min-snr-db", "12"}
                                     << QStringList{"--param", "snr", "--from", "4", "--to", "24", "--bisect"}
                                     << 12.0;
    QTest::newRow("dial tone") << QStringList{"--max-dial-tone-db", "16"}
                               << QStringList{"--param", "dial-tone", "--from", "6", "--to", "24", "--bisect"} << 16.0;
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
        QCOMPARE(e.value("missed").toInt() + e.value("wrong").toInt() + e.value("extra").toInt(),
                 point.value("trials").toInt() - point.value("successes").toInt());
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
    QTest::newRow("noise needs 14 dB") << QStringList{"--min-snr-db", "14"}
                                       << QStringList{"noise-12db-weaker", "talk-down"};
    QTest::newRow("dial tone up to 16 dB") << QStringList{"--max-dial-tone-db", "16"}
                                           << QStringList{"dial-tone", "talk-down"};
}

void TestReceiverLoop::impairmentsSuitePasses()
{
    QFETCH(QStringList, limits);
    QFETCH(QStringList, failed);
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
    QVERIFY2(r.exitCode == (failed.isEmpty() ? 0 : 1), qPrintable(describe(r)));
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(vectorsWhere(run, false), failed);
    QCOMPARE(vectorsWhere(run, true).size() + failed.size(), 5);
}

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
    QCOMPARE(vectorsWhere(run, true).size() + vectorsWhere(run, false).size(), 5);
    // Noise 12 dB and more under the weaker tone and a third tone 16 dB down are far inside its limits.
    for (const char *name : {"noise-15db", "noise-12db-weaker", "third-tone"})
        QVERIFY2(vectorsWhere(run, true).contains(QLatin1String(name)), qPrintable(describe(r)));
}

void TestReceiverLoop::talkoffCountsWhatTheBoardStamped()
{
    QTemporaryDir out;
    SimBoard board;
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
    QVERIFY2(r.out.contains("talk-off: 4 detections in 2.8 s of speech"), r.out.constData());
    QVERIFY2(r.out.contains("by symbol #: 1, 2: 1, 7: 2"), r.out.constData());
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
    QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    const QJsonObject e = readJson(out.filePath("run.json")).value("errors").toObject();
    QCOMPARE(e.value("played").toInt(), 200);
    // The calibration tone was its first report, so the 10th, 20th, ... reports are digits 9, 19, ...
    QCOMPARE(e.value("missed").toInt(), 20);
    QCOMPARE(e.value("wrong").toInt() + e.value("extra").toInt(), 0);
    QVERIFY(e.value("low95").toDouble() < 0.10 && e.value("high95").toDouble() > 0.10);
    QCOMPARE(e.value("interval").toString(), QStringLiteral("wilson"));
    QVERIFY2(r.out.contains("200 digits in 20.6 s: 20 missed, 0 wrong, 0 extra; digit error rate 10.00 %"),
             r.out.constData());
}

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

void TestReceiverLoop::spandspJudgesTheRenderedVectorsAlike()
{
    // The vectors' samples straight into the board's spandsp detector, without the sound server:
    // what it fails here are its own limits, not the audio path's levels or timing.
    constexpr int ChunkSamples = 480;
    const std::vector<qint16> silence(receiver::PlayRate / 10, 0);
    QStringList passed;
    for (const receiver::TestVector &v : receiver::suiteVectors(receiver::Suite::Standard)) {
        std::vector<qint16> pcm = silence;
        const std::vector<qint16> tones = tone::render(receiver::toSequence(v.tone, receiver::DefaultReferenceDbfs));
        pcm.insert(pcm.end(), tones.begin(), tones.end());
        pcm.insert(pcm.end(), silence.begin(), silence.end());
        sim::SpandspDetector detector(receiver::PlayRate);
        std::vector<sim::DetectorEvent> events;
        for (size_t at = 0; at < pcm.size(); at += ChunkSamples)
            detector.process(pcm.data() + at, qsizetype(std::min<size_t>(ChunkSamples, pcm.size() - at)), events);
        QVector<receiver::Detection> seen;
        for (const sim::DetectorEvent &e : events)
            if (e.symbol != 0)
                seen.append({double(e.sample), QString(QLatin1Char(e.symbol))});
        if (receiver::judgeVector(v, seen).passed)
            passed << v.name;
    }
    QCOMPARE(passed, (QStringList{"nominal", "shortest-tone", "fastest-rate", "level-max", "level-min",
                                  "offset-reject-plus", "offset-reject-minus", "too-quiet"}));
}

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

QTEST_GUILESS_MAIN(TestReceiverLoop)
#include "tst_receiverloop.moc"
