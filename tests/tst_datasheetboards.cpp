// The data sheet of several receivers hearing one play, and a sheet or a run of another kind cut
// short by a lost board: dtmf-rig against listening boards with their own limits, on a few
// figures of a quick sheet or a few plays, so that each run plays for well under a minute.

#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"
#include "tone/sequence.h"
#include "tone/wavfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

#include <signal.h>

using namespace testsupport;

namespace {

constexpr int RunTimeoutMs = 150000;
constexpr int FigureCount = 20;

// A receiver inside the standard on every limit, with room to each side.
const QStringList InsideStandard{"--listen",      "--receiver", "reference", "--accept-ms",      "34",
                                 "--reject-ms",   "26",         "--bridge-ms", "14",             "--tolerance-pct",
                                 "2.5",           "--twist-db", "+6,-10",    "--min-level-dbfs", "-45"};

QStringList withLimits(const QStringList &changes)
{
    QStringList args = InsideStandard;
    for (int i = 0; i + 1 < changes.size(); i += 2)
        args[args.indexOf(changes.at(i)) + 1] = changes.at(i + 1);
    return args;
}

// The timing run's figures, then two bisections: enough to unplug a board between steps.
const QString TimingThenSweeps = QStringLiteral("detect-delay,release-delay,code-valid-at-rise,tone-min,pause-min");
const QStringList TimingIds{"detect-delay", "release-delay", "code-valid-at-rise"};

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

QString describe(int exitCode, const QByteArray &out, const QByteArray &err)
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(exitCode)
        .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(err.right(4000)));
}

// dtmf-rig running until its stderr holds line; then the board is unplugged (SIGUSR1), or
// without a board the run is stopped as Ctrl-C stops it, and the run goes to its end.
struct UnpluggedRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

UnpluggedRun unplugWhen(const QStringList &arguments, const QByteArray &line, const SimBoard *board)
{
    UnpluggedRun r;
    QProcess rig;
    rig.start(builtProgram("dtmf-rig"), arguments);
    if (!QTest::qWaitFor([&] { return (r.err += rig.readAllStandardError()).contains(line) || rig.state() == QProcess::NotRunning; },
                         RunTimeoutMs)
        || rig.state() == QProcess::NotRunning) {
        rig.kill();
        rig.waitForFinished();
        r.err += rig.readAllStandardError();
        return r;
    }
    if (board)
        ::kill(pid_t(board->processId()), SIGUSR1);
    else
        ::kill(pid_t(rig.processId()), SIGINT);
    if (!rig.waitForFinished(RunTimeoutMs))
        rig.kill();
    r.err += rig.readAllStandardError();
    r.out = rig.readAllStandardOutput();
    r.exitCode = rig.exitStatus() == QProcess::NormalExit ? rig.exitCode() : -1;
    return r;
}

// Cut short by the board: the timing figures kept, the sweep under way not measured while it
// was, the one after it not measured before it was.
void checkCutShort(const QJsonObject &sheet)
{
    QCOMPARE(sheet.value("stopped").toBool(), true);
    QCOMPARE(sheet.value("stopCause").toString(), QStringLiteral("board"));
    const QMap<QString, QJsonObject> figures = figuresById(sheet);
    QCOMPARE(figures.size(), FigureCount);
    for (const QString &id : TimingIds)
        QVERIFY2(!figures.value(id).value("value").isNull(), qPrintable(id + ": " + figures.value(id).value("reason").toString()));
    const QString during = figures.value("tone-min").value("reason").toString();
    QVERIFY2(during.startsWith("the board was disconnected or stopped answering while it was measured: "), qPrintable(during));
    QCOMPARE(figures.value("pause-min").value("reason").toString(),
             QStringLiteral("the board was disconnected or stopped answering before it was measured"));
    QCOMPARE(figures.value("twist-forward").value("reason").toString(), QStringLiteral("not among the figures asked for"));
}

} // namespace

class TestDatasheetBoards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachBoardGetsItsOwnFigure_data();
    void eachBoardGetsItsOwnFigure();
    void unpluggedBoardKeepsItsFiguresWhileTheOtherFinishes();
    void stopKeepsEveryBoardsFigures();
    void lostLinkKeepsTheFiguresAndWritesEveryOutput();
    void lostLinkMidMapWritesItsRays();
    void lostLinkWritesWhatWasMeasured_data();
    void lostLinkWritesWhatWasMeasured();
    void perBoardFieldsPairWithThePorts_data();
    void perBoardFieldsPairWithThePorts();

private:
    AudioServer m_audio;
    // Two short "speech" recordings with digits in them, for talk-off.
    QTemporaryDir m_speech;
};

void TestDatasheetBoards::initTestCase()
{
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
    // Telephone speech's rate; four symbols or more make the second of sound a recording needs.
    QString error;
    tone::Sequence talk = tone::makeSequence(QStringLiteral("1234"), 300, 400);
    talk.rate = 8000;
    talk.levelDbfs = -20;
    for (const QString &name : {QStringLiteral("talk-a.wav"), QStringLiteral("talk-b.wav")})
        QVERIFY2(tone::writeWav(m_speech.filePath(name), tone::render(talk), talk.rate, &error), qPrintable(error));
}

void TestDatasheetBoards::eachBoardGetsItsOwnFigure_data()
{
    QTest::addColumn<QStringList>("second");
    // Where the second receiver's tone-min lies as set: between its reject and accept times.
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("the same limits") << InsideStandard << 26.0 << 34.0 << "pass";
    QTest::newRow("too slow for 40 ms tones") << withLimits({"--accept-ms", "45", "--reject-ms", "41"}) << 41.0
                                               << 45.0 << "fail";
}

// Both bisect tone-min in the same plays: each board's figure is within its uncertainty of its
// own receiver's, and each verdict is its own.
void TestDatasheetBoards::eachBoardGetsItsOwnFigure()
{
    QFETCH(QStringList, second);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, verdict);
    SimBoard first;
    SimBoard other;
    QString error;
    QVERIFY2(first.start(InsideStandard, &error), qPrintable(error));
    QVERIFY2(other.start(second, &error), qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"datasheet", "--port", first.port(), "--port", other.port(), "--serial", "A-1",
                                "--serial", "B-2", "--model", "RX 1", "--quick", "--only-figures", "tone-min", "--out",
                                out.filePath("sheets")},
                               RunTimeoutMs);
    const int exitCode = verdict == QLatin1String("pass") ? 0 : 1;
    QVERIFY2(r.exitCode == exitCode, qPrintable(describe(r.exitCode, r.out, r.err)));

    const QJsonObject run = readJson(out.filePath("sheets/datasheet.json"));
    QCOMPARE(run.value("schema").toString(), QStringLiteral("dtmf-datasheet-boards"));
    QCOMPARE(run.value("verdict").toString(), verdict);
    const QJsonArray boards = run.value("boards").toArray();
    QCOMPARE(boards.size(), 2);
    const QList<std::pair<double, double>> set{{26, 34}, {from, to}};
    const QStringList verdicts{"pass", verdict};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject b = boards.at(i).toObject();
        QCOMPARE(b.value("port").toString(), (i == 0 ? first : other).port());
        QCOMPARE(b.value("serial").toString(), i == 0 ? QStringLiteral("A-1") : QStringLiteral("B-2"));
        QCOMPARE(b.value("dut").toObject().value("model").toString(), QStringLiteral("RX 1"));
        QCOMPARE(b.value("verdict").toString(), verdicts.at(i));
        const QJsonObject f = figuresById(b).value("tone-min");
        const double value = f.value("value").toDouble();
        const double uncertainty = f.value("uncertainty").toDouble();
        const double off = value < set.at(i).first ? set.at(i).first - value
                           : value > set.at(i).second ? value - set.at(i).second
                                                      : 0;
        QVERIFY2(!f.value("value").isNull() && off <= uncertainty + 1e-9,
                 qPrintable(QStringLiteral("board %1: tone-min = %2 ± %3, set %4..%5")
                                .arg(i + 1).arg(value).arg(uncertainty).arg(set.at(i).first).arg(set.at(i).second)));
        QCOMPARE(b.value("failed").toArray().contains(QJsonValue("tone-min")), verdicts.at(i) == QLatin1String("fail"));
        // Each board's own folder holds its own sheet, as one board's run writes it.
        const QString folder = out.filePath(QStringLiteral("sheets/board%1-%2").arg(i + 1).arg(i == 0 ? "A-1" : "B-2"));
        const QJsonObject own = readJson(QDir(folder).filePath("datasheet.json"));
        QCOMPARE(own.value("schema").toString(), QStringLiteral("dtmf-datasheet"));
        QCOMPARE(own.value("dut").toObject().value("serial").toString(), b.value("serial").toString());
        QCOMPARE(figuresById(own).value("tone-min").value("value"), f.value("value"));
        for (const char *file : {"index.html", "datasheet.csv", "datasheet.pdf"})
            QVERIFY2(QFile::exists(QDir(folder).filePath(file)), file);
    }

    // The CSV: one row per board and figure, the board first.
    QFile csv(out.filePath("sheets/datasheet.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
    QCOMPARE(rows.size(), 2 * FigureCount + 1);
    QVERIFY(rows.first().startsWith("board,serial,id,"));
    QVERIFY(rows.at(1).startsWith(first.port().toUtf8() + ",A-1,"));
    QVERIFY(rows.at(FigureCount + 1).startsWith(other.port().toUtf8() + ",B-2,"));

    // The page: the table comparing the boards first, then a section per board.
    QFile page(out.filePath("sheets/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QXmlStreamReader html(page.readAll());
    QStringList order;
    while (!html.atEnd()) {
        html.readNext();
        if (!html.isStartElement())
            continue;
        if (html.name() == QLatin1String("table") && html.attributes().value("class") == QLatin1String("compare"))
            order << "compare";
        if (html.name() == QLatin1String("section"))
            order << html.attributes().value("id").toString();
    }
    QVERIFY2(!html.hasError(), qPrintable(html.errorString()));
    QCOMPARE(order, (QStringList{"compare", "board-1", "board-2"}));
    // The summary names each board's failed figure.
    QVERIFY2(r.out.contains(QStringLiteral("overall: %1").arg(verdict).toUtf8()), r.out.constData());
}

// The second board is unplugged during its tone-min sweep: it keeps its timing figures, the
// rest not measured for the board's loss, while the first finishes every figure.
void TestDatasheetBoards::unpluggedBoardKeepsItsFiguresWhileTheOtherFinishes()
{
    SimBoard first;
    SimBoard dropping;
    QString error;
    QVERIFY2(first.start(InsideStandard, &error), qPrintable(error));
    QVERIFY2(dropping.start(InsideStandard, &error), qPrintable(error));
    QTemporaryDir out;
    const UnpluggedRun r =
        unplugWhen({"datasheet", "--port", first.port(), "--port", dropping.port(), "--quick", "--only-figures",
                    TimingThenSweeps, "--json", out.filePath("sheets.json"), "--report", out.filePath("page")},
                   dropping.port().toUtf8() + ": figure 12 of 20: tone-min", &dropping);
    // A board that dropped out has not passed.
    QVERIFY2(r.exitCode == 1, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonObject run = readJson(out.filePath("sheets.json"));
    QCOMPARE(run.value("verdict").toString(), QStringLiteral("fail"));
    const QJsonArray boards = run.value("boards").toArray();
    QCOMPARE(boards.size(), 2);
    const QJsonObject finished = boards.at(0).toObject();
    QCOMPARE(finished.value("verdict").toString(), QStringLiteral("pass"));
    QCOMPARE(finished.value("stopped").toBool(), false);
    for (const QString &id : TimingThenSweeps.split(','))
        QVERIFY2(!figuresById(finished).value(id).value("value").isNull(), qPrintable(id));
    const QJsonObject dropped = boards.at(1).toObject();
    QCOMPARE(dropped.value("verdict").toString(), QStringLiteral("dropped out"));
    QCOMPARE(dropped.value("droppedOut").toBool(), true);
    checkCutShort(dropped);
    QVERIFY(QFile::exists(out.filePath("page/index.html")));
    QVERIFY2(r.out.contains("dropped out"), r.out.constData());
}

// Ctrl-C during tone-min: every board keeps its timing figures, the rest not measured for the
// stop, and the run exits 3.
void TestDatasheetBoards::stopKeepsEveryBoardsFigures()
{
    SimBoard first;
    SimBoard second;
    QString error;
    QVERIFY2(first.start(InsideStandard, &error), qPrintable(error));
    QVERIFY2(second.start(InsideStandard, &error), qPrintable(error));
    QTemporaryDir out;
    const UnpluggedRun r =
        unplugWhen({"datasheet", "--port", first.port(), "--port", second.port(), "--quick", "--only-figures",
                    TimingThenSweeps, "--json", out.filePath("sheets.json")},
                   second.port().toUtf8() + ": figure 12 of 20: tone-min", nullptr);
    QVERIFY2(r.exitCode == 3, qPrintable(describe(r.exitCode, r.out, r.err)));
    const QJsonObject run = readJson(out.filePath("sheets.json"));
    QCOMPARE(run.value("verdict").toString(), QStringLiteral("stopped"));
    const QJsonArray boards = run.value("boards").toArray();
    QCOMPARE(boards.size(), 2);
    for (const QJsonValue &v : boards) {
        const QJsonObject b = v.toObject();
        QCOMPARE(b.value("verdict").toString(), QStringLiteral("stopped"));
        QCOMPARE(b.value("stopCause").toString(), QStringLiteral("user"));
        const QMap<QString, QJsonObject> figures = figuresById(b);
        for (const QString &id : TimingIds)
            QVERIFY2(!figures.value(id).value("value").isNull(), qPrintable(id));
        QVERIFY2(figures.value("pause-min").value("reason").toString().contains("stopped"),
                 qPrintable(figures.value("pause-min").value("reason").toString()));
    }
}

// One board, its link lost during tone-min: the timing figures kept, every output written, exit 3.
void TestDatasheetBoards::lostLinkKeepsTheFiguresAndWritesEveryOutput()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(InsideStandard, &error), qPrintable(error));
    QTemporaryDir out;
    const UnpluggedRun r = unplugWhen({"datasheet", "--port", board.port(), "--quick", "--only-figures",
                                       TimingThenSweeps, "--out", out.filePath("sheet")},
                                      "figure 12 of 20: tone-min", &board);
    QVERIFY2(r.exitCode == 3, qPrintable(describe(r.exitCode, r.out, r.err)));
    QVERIFY2(r.err.contains("stopped (the board was disconnected or stopped answering"), r.err.constData());
    const QJsonObject sheet = readJson(out.filePath("sheet/datasheet.json"));
    QCOMPARE(sheet.value("schema").toString(), QStringLiteral("dtmf-datasheet"));
    QCOMPARE(sheet.value("verdict").toString(), QStringLiteral("stopped"));
    checkCutShort(sheet);
    QFile csv(out.filePath("sheet/datasheet.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().trimmed().split('\n').size(), FigureCount + 1);
    QFile page(out.filePath("sheet/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("<code>tone-min</code>: the board was disconnected or stopped answering while it was measured"));
}

// A map whose board is lost in its third round: the rays' intervals so far are written, marked
// incomplete for the board, and the run ends as a stopped one does.
void TestDatasheetBoards::lostLinkMidMapWritesItsRays()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start(InsideStandard, &error), qPrintable(error));
    QTemporaryDir out;
    const UnpluggedRun r = unplugWhen({"map", "--port", board.port(), "--kind", "frequency", "--symbols", "5", "--rays",
                                       "8", "--json", out.filePath("map.json"), "--report", out.filePath("page")},
                                      "frequency map: round 3/", &board);
    QVERIFY2(r.exitCode == 3, qPrintable(describe(r.exitCode, r.out, r.err)));
    QVERIFY2(r.err.contains("stopped (the board was disconnected or stopped answering"), r.err.constData());
    const QJsonObject run = readJson(out.filePath("map.json"));
    QCOMPARE(run.value("incomplete").toBool(), true);
    QCOMPARE(run.value("stopCause").toString(), QStringLiteral("board"));
    const QJsonObject map = run.value("map").toObject();
    QCOMPARE(map.value("incomplete").toBool(), true);
    QVERIFY2(map.value("rounds").toInt() >= 2, qPrintable(QString::number(map.value("rounds").toInt())));
    QCOMPARE(map.value("symbols").toArray().size(), 1);
    QVERIFY(QFile::exists(out.filePath("page/index.html")));
}

void TestDatasheetBoards::lostLinkWritesWhatWasMeasured_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("unplugAt");   // on standard error, while the next play is under way
    QTest::addColumn<QString>("measured");      // where the JSON holds what was measured: its size, or the number
    QTest::addColumn<QString>("doneLine");      // a line on standard error for each play measured whole, if any
    QTest::addColumn<int>("perLine");           // what each such play adds
    QTest::addColumn<QString>("inner");         // the result's own incomplete flag, if it has one

    QTest::newRow("test") << QStringList{"test", "--suite", "quick"} << QByteArray("vector 3/16: ") << "vectors"
                          << "vector \\d+/16: \\S+ (?!\\()" << 1 << "";
    QTest::newRow("timing") << QStringList{"timing", "--symbols", "15", "--repeat", "4"}
                            << QByteArray("timing 2/4: detect median") << "receiverTiming/tones"
                            << "timing \\d/4: detect median" << 2 << "receiverTiming";
    QTest::newRow("sweep") << QStringList{"sweep", "--param", "duration", "--from", "16", "--to", "46", "--step", "2",
                                          "--trials", "2"}
                           << QByteArray("duration 2/16: 18 ms") << "sweeps/0/points"
                           << "duration \\d+/16: \\d+ ms: " << 1 << "sweeps/0";
    // Cut in its only part: nothing counted, and still written as cut short by the board.
    QTest::newRow("errors, nothing counted") << QStringList{"errors", "--digits", "20"} << QByteArray("errors 1/1: ")
                                             << "errors/plays" << "" << 1 << "";
    QTest::newRow("talkoff") << QStringList{"talkoff", "--speech", m_speech.filePath("talk-a.wav"), "--speech",
                                            m_speech.filePath("talk-b.wav")}
                             << QByteArray("vector 2/2: ") << "vectors" << "vector \\d/2: \\S+ (?!\\()" << 1 << "";
}

// Unplugged during a play: the plays before it are written, marked incomplete with the board as
// the cause, the play it cut is not, and the run exits as a stopped one does.
void TestDatasheetBoards::lostLinkWritesWhatWasMeasured()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, unplugAt);
    QFETCH(QString, measured);
    QFETCH(QString, doneLine);
    QFETCH(int, perLine);
    QFETCH(QString, inner);
    SimBoard board;
    QString error;
    QVERIFY2(board.start(InsideStandard, &error), qPrintable(error));
    QTemporaryDir out;
    const UnpluggedRun r = unplugWhen(arguments + QStringList{"--port", board.port(), "--json", out.filePath("run.json"),
                                                              "--junit", out.filePath("junit.xml")},
                                      unplugAt, &board);
    QVERIFY2(r.exitCode == 3, qPrintable(describe(r.exitCode, r.out, r.err)));
    QVERIFY2(r.err.contains("stopped (the board was disconnected or stopped answering")
                 && r.err.contains("): what was measured until then is marked incomplete"),
             r.err.constData());
    QVERIFY2(r.out.contains("incomplete: "), r.out.constData());
    const QJsonObject run = readJson(out.filePath("run.json"));
    QCOMPARE(run.value("incomplete").toBool(), true);
    QCOMPARE(run.value("stopCause").toString(), QStringLiteral("board"));
    QCOMPARE(run.value("passed").toBool(true), false);
    QJsonValue value = run;
    for (const QString &key : measured.split(QLatin1Char('/')))
        value = value.isArray() ? value.toArray().at(key.toInt()) : value.toObject().value(key);
    const int kept = value.isArray() ? int(value.toArray().size()) : value.toInt(-1);
    const int done = doneLine.isEmpty() ? 0
                                        : int(QString::fromLocal8Bit(r.err)
                                                  .split(QLatin1Char('\n'))
                                                  .filter(QRegularExpression(doneLine))
                                                  .size());
    QCOMPARE(kept, done * perLine);
    // Something was measured before the cut, where there was a play to measure.
    QVERIFY2(done > 0 || doneLine.isEmpty(), r.err.constData());
    if (!inner.isEmpty()) {
        QJsonValue result = run;
        for (const QString &key : inner.split(QLatin1Char('/')))
            result = result.isArray() ? result.toArray().at(key.toInt()) : result.toObject().value(key);
        QCOMPARE(result.toObject().value("incomplete").toBool(), true);
    }
    QVERIFY(QFile::exists(out.filePath("junit.xml")));
}

void TestDatasheetBoards::perBoardFieldsPairWithThePorts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QStringList two{"--port", "/dev/null/a", "--port", "/dev/null/b"};
    QTest::newRow("one serial for two boards") << two + QStringList{"--serial", "A"} << "--serial is given 1 times for 2 --port";
    QTest::newRow("three models for two boards")
        << two + QStringList{"--model", "X", "--model", "Y", "--model", "Z"} << "--model is given 3 times for 2 --port";
    QTest::newRow("two operators for three boards")
        << two + QStringList{"--port", "/dev/null/c", "--operator", "a", "--operator", "b"}
        << "--operator is given 2 times for 3 --port";
    QTest::newRow("notes twice for one board")
        << QStringList{"--port", "/dev/null/a", "--notes", "a", "--notes", "b"} << "--notes is given 2 times for 1 --port";
    QTest::newRow("one port twice") << QStringList{"--port", "/dev/null/a", "--port", "/dev/null/a"}
                                    << "--port /dev/null/a is given twice";
}

// Refused before any board is opened, naming the option.
void TestDatasheetBoards::perBoardFieldsPairWithThePorts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir out;
    const RigResult r = runRig(QStringList{"datasheet", "--quick", "--json", out.filePath("x.json")} + arguments, RunTimeoutMs);
    QVERIFY2(r.exitCode == 2, qPrintable(describe(r.exitCode, r.out, r.err)));
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    QVERIFY2(!r.err.contains("connected"), r.err.constData());
}

QTEST_GUILESS_MAIN(TestDatasheetBoards)
#include "tst_datasheetboards.moc"
