// Profiles and acceptance maps without audio: the figures and where they come from, user
// profiles, the vectors and zones a profile gives, the rays' bisection against receivers
// scripted here, and the map's formats.

#include "common/units.h"
#include "receiver/acceptmap.h"
#include "receiver/profile.h"
#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "receiver/report.h"
#include "receiver/resultcharts.h"
#include "receiver/suite.h"
#include "rig/receiveroptions.h"
#include "tests/support/pagerender.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <functional>

using namespace receiver;

namespace {

// Marks a figure the profile leaves open. Rows carrying it are recognised with std::isnan(), since
// NaN does not compare equal even to itself.
constexpr double NotStated = std::numeric_limits<double>::quiet_NaN();

// An unknown name gives an empty profile instead of a failure, so figures() compares the name
// before it looks at anything else.
Profile builtIn(const QString &name)
{
    QString error;
    return findProfile(name, &error).value_or(Profile{});
}

// The names keep the suite's order, so comparing the lists checks the order of play as well.
QStringList vectorNames(const Profile &profile)
{
    QStringList names;
    for (const TestVector &v : suiteVectors(profile, Suite::Quick))
        names << v.name;
    return names;
}

// A receiver that takes a tone when each offset lies in its group's window.
struct Window
{
    // The four limits are distances from the nominal frequency in per cent and are positive: a
    // lowBelow of 3.0 takes low-group offsets down to -3 %.
    double lowBelow;
    double lowAbove;
    double highBelow;
    double highAbove;
};

bool insideWindow(const Window &w, const ToneShape &s)
{
    // The edges belong to the window. Level and twist are not looked at, so such a receiver suits
    // frequency maps.
    return s.lowOffsetPct >= -w.lowBelow && s.lowOffsetPct <= w.lowAbove && s.highOffsetPct >= -w.highBelow
           && s.highOffsetPct <= w.highAbove;
}

// Where a ray from the centre at this angle leaves the window.
double windowRadius(const Window &w, double angleDeg)
{
    // Angle 0 points along the low group's offset and 90 along the high group's. The ray leaves at
    // the nearest edge it faces: for limits 3.0, 2.0, 1.2 and 2.6 at 45 degrees, the smaller of
    // 2.0 / 0.707 = 2.83 and 2.6 / 0.707 = 3.68.
    const double c = std::cos(angleDeg * Pi / 180);
    const double s = std::sin(angleDeg * Pi / 180);
    double r = std::numeric_limits<double>::infinity();
    // The small threshold leaves out edges the ray runs parallel to; cos(90°) comes out near 6e-17
    // rather than 0 and would give a meaningless, huge quotient.
    if (c > 1e-12)
        r = std::min(r, w.lowAbove / c);
    if (c < -1e-12)
        r = std::min(r, w.lowBelow / -c);
    if (s > 1e-12)
        r = std::min(r, w.highAbove / s);
    if (s < -1e-12)
        r = std::min(r, w.highBelow / -s);
    return r;
}

// Runs the map to its end against a receiver; returns the rounds played.
int drive(RayMap &map, const std::function<bool(const Probe &)> &receiver)
{
    // The map hands out a round of probes and expects one verdict for each, in the same order,
    // before it can choose the next round. It narrows its rays from these answers, so rounds
    // cannot be skipped or merged.
    while (!map.finished()) {
        QVector<bool> taken;
        for (const Probe &p : map.nextRound())
            taken.append(receiver(p));
        map.record(taken);
    }
    return map.roundsDone();
}

MapResult sampleFrequencyMap(const Profile &profile)
{
    // Two symbols, so the formats are tested with more than one map in a result.
    RayMap map(MapKind::Frequency, frequencyRays(QStringLiteral("5D"), DefaultMapRays, offsetReachPct(profile)),
               DefaultOffsetResolutionPct);
    // Too strict under the high group's frequency: -1.2 % lies inside the operate square.
    const Window w{3.0, 2.0, 1.2, 2.6};
    MapResult result;
    result.kind = MapKind::Frequency;
    result.resolution = map.resolution();
    result.reach = offsetReachPct(profile);
    result.rounds = drive(map, [&](const Probe &p) { return insideWindow(w, p.shape); });
    // Nothing is really played here; the result is filled in as if each round had fitted into one
    // play.
    result.plays = result.rounds;
    result.frequency = frequencyMaps(map, profile);
    return result;
}

// The run's seam played on a clock of its own: each tone the window takes shows on the pins
// ReceiverDelayMs after it begins, for PinHighMs.
struct ScriptedBoard
{
    // The latency and the delay are separate on purpose: a run learns the start of the play from
    // the seam, and has to find the receiver's 35 ms by calibration.
    static constexpr double StartLatencyMs = 10;
    static constexpr double ReceiverDelayMs = 35;
    static constexpr double PinHighMs = 20;
    static constexpr double PollMs = 5;

    Window window;
    std::function<bool(const ToneShape &)> takes;  // instead of the window, when set
    // Time in ms. It moves only when the run polls, so waiting costs no real time and the results
    // are the same on each run.
    double now = 0;
    double playStart = 0;
    double playLength = 0;
    int plays = 0;
    // A negative value means no stop. Otherwise the stop is reported as soon as that play has
    // started, so it falls into the play and not after it.
    int stopAfterPlays = -1;
    // Pin changes that lie in the future, in order of time; polling moves them over to changes
    // when the clock reaches them.
    QVector<KeyChange> due;
    QVector<KeyChange> changes{{0, "00", {}}};  // the pins low before the first tone

    RunIo io()
    {
        // The members are filled by position, so their order must follow RunIo; the empty ones at
        // the end are callbacks this board does not supply. The lambdas hold this, so the board
        // must stay where it is for as long as the run uses them.
        return {[this] { return now; },
                [this](const ToneParams &tones, const QString &, double *lengthMs, QString *) {
                    ++plays;
                    // The first sample leaves 10 ms after the call, and this is the time the seam
                    // reports as the start of the play.
                    playStart = now + StartLatencyMs;
                    playLength = playLengthMs(tones);
                    *lengthMs = playLength;
                    double t = playStart;
                    for (const ToneStep &step : tones.steps) {
                        // Each step has a shape of its own, because a map play mixes probes with
                        // different offsets, levels and twists.
                        const ToneShape shape = shapeOf(tones, step);
                        if (takes ? takes(shape) : insideWindow(window, shape)) {
                            // A tone starting at 1000 ms raises the pins at 1035 and lowers them
                            // at 1055. The next tone comes more than 20 ms later in these plays,
                            // which keeps the list sorted.
                            due.append({qint64(t + ReceiverDelayMs), "80", QString(step.symbol)});
                            due.append({qint64(t + ReceiverDelayMs + PinHighMs), "00", {}});
                        }
                        // Time moves on for a refused tone as well, so later tones keep their
                        // places.
                        t += step.toneMs + step.pauseMs;
                    }
                    return true;
                },
                [this](QString *) { return now >= playStart + playLength; },
                [this] { return std::optional<double>(playStart); },
                [this](QString *) {
                    // The clock advances 5 ms before the changes are handed over, so a change is
                    // seen at the first poll at or after its time but keeps its own time stamp.
                    now += PollMs;
                    while (!due.isEmpty() && due.first().atMs <= now)
                        changes.append(due.takeFirst());
                    return true;
                },
                [this] { return changes; },
                [] {},
                [this] { return stopAfterPlays >= 0 && plays >= stopAfterPlays; },
                {},
                {},
                {},
                {}};
    }
};

// Twist +6/-10 with each component at least -30 dBm0.
bool takesTwist(const ToneShape &s)
{
    // The second component lies twistDb above the first, so the quieter of the two has to reach
    // -30. At -25 dBm0 a twist of -5 just passes and -6 does not.
    return s.twistDb <= 6 && s.twistDb >= -10 && std::min(s.levelDbm0, s.levelDbm0 + s.twistDb) >= -30;
}

int chartItems(const chart::Chart &c, const QString &cls)
{
    // The class has to match as a whole: "vertex" does not count an item of class "vertex
    // unresolved".
    return int(std::count_if(c.items.cbegin(), c.items.cend(), [&cls](const chart::Item &i) { return i.cls == cls; }));
}

} // namespace

// Lets a Verdict be carried in a test data column and fetched again.
Q_DECLARE_METATYPE(receiver::Verdict)

class TestProfiles : public QObject
{
    Q_OBJECT

private slots:
    // Profiles.
    void figures_data();
    void figures();
    void vectorsFollowTheStatedFigures_data();
    void vectorsFollowTheStatedFigures();
    void userProfileRoundTrip();
    void userProfileIsNamedByItsFile();
    void brokenProfilesNameTheField_data();
    void brokenProfilesNameTheField();
    void profileOptionOnTestAndSweep();
    void profileOptionOnTiming_data();
    void profileOptionOnTiming();
    void unplayableFiguresAreRefusedBeforeTheFirstPlay();

    // Maps.
    void frequencyRaysFindTheWindow();
    void levelTwistRaysFindTheRegion();
    void rejectedOriginAndOpenRays();
    void mapsJudgeTheWholeOperateRegion();
    void probesAreScoredInTheirOwnWindows();
    void roundsAreSplitIntoPlays();
    void runMapsThroughTheRunsSeam();
    void stoppedMapsMarkTheirUnresolvedPoints_data();
    void stoppedMapsMarkTheirUnresolvedPoints();
    void unresolvedPointsInEveryFormat_data();
    void unresolvedPointsInEveryFormat();
    void levelTwistMapsAreJudgedPerLevel();
    void badMapOptionsAreNamed_data();
    void badMapOptionsAreNamed();
    void mapOptions();
    void mapFormats();
    void mapChartIsVisibleInChromium();
};

void TestProfiles::figures_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("source");

    // Profile and figure together make the row's name, so a failure shows which figure is wrong.
    const auto row = [](const char *profile, const char *figure, double value, const char *source) {
        QTest::addRow("%s %s", profile, figure) << profile << figure << value << source;
    };
    // ITU-T Q.24, Table 1, North American column.
    row("q24-na", "toneOperateMs", 40, "Q.24, Table 1, North American column: signal duration, operation");
    row("q24-na", "toneNonOperateMs", 23, "Q.24, Table 1, North American column: signal duration, non-operation");
    row("q24-na", "pauseOperateMs", 40, "Q.24, Table 1, North American column: pause duration");
    row("q24-na", "breakBridgedMs", 10, "Q.24, Table 1, North American column: signal interruption");
    row("q24-na", "digitCycleMs", 93, "Q.24, Table 1, North American column: signalling velocity");
    row("q24-na", "offsetOperatePct", 1.5, "Q.24, Table 1, North American column: frequency tolerance, operation");
    row("q24-na", "offsetNonOperatePct", 3.5, "Q.24, Table 1, North American column: frequency tolerance, non-operation");
    row("q24-na", "levelMaxDbm0", 0, "Q.24, Table 1, North American column: power level per frequency");
    row("q24-na", "levelMinDbm0", -25, "Q.24, Table 1, North American column: power level per frequency");
    row("q24-na", "levelNonOperateDbm0", -55, "Q.24, Table 1, North American column: power level per frequency, non-operation");
    row("q24-na", "twistForwardDb", 4, "Q.24, Table 1, North American column: power level difference");
    row("q24-na", "twistReverseDb", -8, "Q.24, Table 1, North American column: power level difference");
    // ITU-T Q.24, Table 1, NTT column.
    row("q24-ntt", "toneOperateMs", 40, "Q.24, Table 1, NTT column: signal duration, operation");
    row("q24-ntt", "toneNonOperateMs", 24, "Q.24, Table 1, NTT column: signal duration, non-operation");
    row("q24-ntt", "pauseOperateMs", 30, "Q.24, Table 1, NTT column: pause duration");
    row("q24-ntt", "breakBridgedMs", NotStated, "");
    row("q24-ntt", "digitCycleMs", 120, "Q.24, Table 1, NTT column: signalling velocity");
    row("q24-ntt", "offsetOperatePct", 1.8, "Q.24, Table 1, NTT column: frequency tolerance, operation");
    row("q24-ntt", "offsetNonOperatePct", 3.0, "Q.24, Table 1, NTT column: frequency tolerance, non-operation");
    row("q24-ntt", "levelMaxDbm0", -3, "Q.24, Table 1, NTT column: power level per frequency");
    row("q24-ntt", "levelMinDbm0", -24, "Q.24, Table 1, NTT column: power level per frequency");
    row("q24-ntt", "levelNonOperateDbm0", -29, "Q.24, Table 1, NTT column: power level per frequency, non-operation");
    row("q24-ntt", "twistForwardDb", 5, "Q.24, Table 1, NTT column: power level difference");
    row("q24-ntt", "twistReverseDb", -5, "Q.24, Table 1, NTT column: power level difference");
    // ETSI ES 201 235-3: timing only.
    row("es201235", "toneOperateMs", 40, "ES 201 235-3");
    row("es201235", "toneNonOperateMs", 20, "ES 201 235-3");
    row("es201235", "pauseOperateMs", 40, "ES 201 235-3");
    row("es201235", "breakBridgedMs", 20, "ES 201 235-3");
    // The profile states nothing beyond its timing; these rows make sure that no default or
    // borrowed value slips in.
    for (const char *unstated : {"digitCycleMs", "offsetOperatePct", "offsetNonOperatePct", "levelMaxDbm0",
                                 "levelMinDbm0", "levelNonOperateDbm0", "twistForwardDb", "twistReverseDb"})
        row("es201235", unstated, NotStated, "");
}

void TestProfiles::figures()
{
    QFETCH(QString, profile);
    QFETCH(QString, figure);
    QFETCH(double, value);
    QFETCH(QString, source);
    const Profile p = builtIn(profile);
    // An unknown name would have given an empty profile, and the rows for unstated figures would
    // then pass for the wrong reason.
    QCOMPARE(p.name, profile);
    const auto field = std::find_if(figureFields().cbegin(), figureFields().cend(),
                                    [&](const FigureField &f) { return figure == QLatin1String(f.key); });
    QVERIFY(field != figureFields().cend());
    // The table of fields holds a pointer to member for each key; it is applied to the profile
    // here, so the test reaches a figure by its JSON name.
    const std::optional<Figure> &stated = p.*field->member;
    if (std::isnan(value)) {
        QVERIFY(!stated);
        return;
    }
    QVERIFY(stated);
    QCOMPARE(stated->value, value);
    // The source may say more than the row does; the row gives the part that must be in it.
    QVERIFY2(stated->source.contains(source), qPrintable(stated->source));
    QVERIFY(checkProfile(p).isEmpty());
}

void TestProfiles::vectorsFollowTheStatedFigures_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("vectors");
    QTest::addColumn<QStringList>("untested");

    // The first list is what must be played, in order; the second names the parameters for which
    // the profile gives nothing to test. A missing figure has to show up in the second and not
    // just vanish from the first.
    QTest::newRow("q24-na: all of them")
        << "q24-na"
        << QStringList{"nominal", "shortest-tone", "fastest-rate", "offset-plus", "offset-minus",
                       "offset-low-plus-high-minus", "offset-low-minus-high-plus", "twist-forward", "twist-reverse",
                       "level-max", "level-min", "bridged-break", "too-short", "offset-reject-plus",
                       "offset-reject-minus", "too-quiet"}
        << QStringList{};
    QTest::newRow("q24-ntt: no break stated")
        << "q24-ntt"
        << QStringList{"nominal", "shortest-tone", "fastest-rate", "offset-plus", "offset-minus",
                       "offset-low-plus-high-minus", "offset-low-minus-high-plus", "twist-forward", "twist-reverse",
                       "level-max", "level-min", "too-short", "offset-reject-plus", "offset-reject-minus",
                       "too-quiet"}
        << QStringList{"break"};
    QTest::newRow("es201235: timing only")
        << "es201235" << QStringList{"nominal", "shortest-tone", "bridged-break", "too-short"}
        << QStringList{"digit rate", "frequency offset", "level", "twist"};
}

void TestProfiles::vectorsFollowTheStatedFigures()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, vectors);
    QFETCH(QStringList, untested);
    const Profile p = builtIn(profile);
    QCOMPARE(vectorNames(p), vectors);
    QCOMPARE(untestedParameters(p), untested);
    // The vectors play the profile's own figures.
    for (const TestVector &v : suiteVectors(p, Suite::Quick)) {
        // The dereferences below rely on a vector being there only when its figures are stated,
        // which the comparison of the names above has already settled.
        const ToneStep &first = v.tone.steps.first();
        if (v.name == QLatin1String("shortest-tone")) {
            QCOMPARE(first.toneMs, p.toneOperateMs->value);
            QCOMPARE(first.pauseMs, p.pauseOperateMs->value);
        } else if (v.name == QLatin1String("fastest-rate")) {
            // The fastest rate keeps the shortest pause and gives the rest of the cycle to the
            // tone: 93 - 40 = 53 ms for q24-na and 120 - 30 = 90 ms for q24-ntt.
            QCOMPARE(first.toneMs + first.pauseMs, p.digitCycleMs->value);
            QCOMPARE(first.pauseMs, p.pauseOperateMs->value);
        } else if (v.name == QLatin1String("twist-reverse")) {
            // The reverse twist is stored as a negative number and used as it is, while the offset
            // below is stored as a magnitude and needs its sign here.
            QCOMPARE(v.tone.twistDb, p.twistReverseDb->value);
        } else if (v.name == QLatin1String("too-quiet")) {
            QCOMPARE(v.tone.levelDbm0, p.levelNonOperateDbm0->value);
        } else if (v.name == QLatin1String("offset-reject-minus")) {
            QCOMPARE(v.tone.lowOffsetPct, -p.offsetNonOperatePct->value);
        } else if (v.name == QLatin1String("bridged-break")) {
            QCOMPARE(v.tone.breakMs, p.breakBridgedMs->value);
        }
        // Every vector can be played at the default reference.
        QString error;
        QVERIFY2(!renderTones(v.tone, DefaultReferenceDbfs, PlayRate, &error).empty(), qPrintable(error));
    }
}

void TestProfiles::userProfileRoundTrip()
{
    for (const Profile &p : builtInProfiles()) {
        QString error;
        const std::optional<Profile> back = readProfileJson(profileJson(p), &error);
        QVERIFY2(back, qPrintable(error));
        // Comparing the written forms covers name, values, sources and missing figures at once.
        QCOMPARE(profileJson(*back), profileJson(p));
    }
    // A company's own figures, in a file: the North American ones with a tighter twist and no level.
    QJsonObject own = QJsonDocument::fromJson(profileJson(builtIn(QStringLiteral("q24-na")))).object();
    own.insert("name", "acme-7");
    // Taking the object out of its parent gives a copy, so the edited figures have to be inserted
    // again before the file is written.
    QJsonObject figures = own.value("figures").toObject();
    figures.insert("twistForwardDb", QJsonObject{{"value", 3}, {"source", "ACME acceptance sheet 7, 4.2"}});
    // Keys in text and the same key in two objects are not keys twice.
    const QString quoting = QStringLiteral(R"(as in "toneOperateMs": {"value": 40, "value": 41})");
    figures.insert("toneOperateMs", QJsonObject{{"value", 40}, {"source", quoting}});
    // The three level figures go together, which takes away the level vectors and puts "level"
    // among the untested parameters.
    for (const char *key : {"levelMaxDbm0", "levelMinDbm0", "levelNonOperateDbm0"})
        figures.remove(key);
    own.insert("figures", figures);
    QTemporaryDir dir;
    const QString path = dir.filePath("acme.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(own).toJson());
    // Closing writes out what is still buffered, so that findProfile() reads the complete file.
    file.close();
    QString error;
    // The same lookup takes a built-in name or a path to a file.
    const std::optional<Profile> acme = findProfile(path, &error);
    QVERIFY2(acme, qPrintable(error));
    QCOMPARE(acme->name, QStringLiteral("acme-7"));
    QCOMPARE(acme->twistForwardDb->value, 3.0);
    QCOMPARE(acme->twistForwardDb->source, QStringLiteral("ACME acceptance sheet 7, 4.2"));
    // The text with quotes, braces and a repeated key must come back unchanged, and must not have
    // been taken for a key that comes twice.
    QCOMPARE(acme->toneOperateMs->source, quoting);
    QVERIFY(!acme->levelMinDbm0);
    QCOMPARE(untestedParameters(*acme), QStringList{"level"});
    QVERIFY(!vectorNames(*acme).contains("level-min"));
    QVERIFY(!vectorNames(*acme).contains("too-quiet"));
}

void TestProfiles::userProfileIsNamedByItsFile()
{
    // A file that calls itself by a built-in name, with figures of its own.
    QJsonObject own = QJsonDocument::fromJson(profileJson(builtIn(QStringLiteral("q24-na")))).object();
    QJsonObject figures = own.value("figures").toObject();
    // A tone of 1000 ms is far from the built-in 40, so a report that called this profile simply
    // q24-na would mislead its reader.
    figures.insert("toneOperateMs", QJsonObject{{"value", 1000}, {"source", "ours"}});
    own.insert("figures", figures);
    QTemporaryDir dir;
    const QString path = dir.filePath("own.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(own).toJson());
    file.close();
    QString error;
    const std::optional<Profile> p = findProfile(path, &error);
    QVERIFY2(p, qPrintable(error));
    // The label adds the path to the name. The checks below follow it through the timing text, the
    // result table, the HTML page and the rig's profile text.
    const QString label = QStringLiteral("q24-na (from %1)").arg(path);
    QCOMPARE(profileLabel(*p), label);
    QCOMPARE(profileLabel(builtIn(QStringLiteral("q24-na"))), QStringLiteral("q24-na"));

    TimingResult timing;
    timing.profile = timingPlan(*p).profile;
    QVERIFY2(timingFigures(timing).startsWith("under " + label), qPrintable(timingFigures(timing)));
    RunReport report;
    report.command = QStringLiteral("test");
    report.profile = *p;
    report.untested = {QStringLiteral("level")};
    QVERIFY2(resultTable(report).contains("not tested under " + label), qPrintable(resultTable(report)));
    // The page holds the label in escaped form, as a path may contain characters that mean
    // something in HTML.
    QVERIFY(reportHtml(report).contains(label.toHtmlEscaped()));
    const QJsonObject json = QJsonDocument::fromJson(reportJson(report)).object().value("profile").toObject();
    // JSON keeps name and path in two fields, so a program reading it need not take the label
    // apart.
    QCOMPARE(json.value("name").toString(), QStringLiteral("q24-na"));
    QCOMPARE(json.value("file").toString(), path);
    // A report on a profile that was not read from a file must leave the field out altogether, not
    // write it empty.
    QVERIFY(!QJsonDocument::fromJson(reportJson(RunReport{})).object().value("profile").toObject().contains("file"));
    QVERIFY(rig::profileText(*p).startsWith(label + ":"));
}

void TestProfiles::brokenProfilesNameTheField_data()
{
    QTest::addColumn<QByteArray>("json");
    // Text that the error message must contain, in most rows the quoted key at fault.
    QTest::addColumn<QString>("named");

    // The text breaks off inside an object, so it fails as JSON before its fields are looked at.
    QTest::newRow("not JSON") << QByteArray("{\"name\": \"x\", \"figures\": {") << "not JSON";
    // Keys are matched by case too: toneOperateMS is an unknown field, and ignoring it would leave
    // the tone figure unstated without a word.
    QTest::newRow("a figure misspelt") << QByteArray(R"({"name":"x","figures":{"toneOperateMS":{"value":40}}})")
                                       << "\"toneOperateMS\"";
    // A number in quotes is refused and not converted.
    QTest::newRow("a value that is text") << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"value":"40"}}})")
                                          << "\"toneOperateMs\"";
    QTest::newRow("operate beyond non-operate")
        << QByteArray(R"({"name":"x","figures":{"offsetOperatePct":{"value":4},"offsetNonOperatePct":{"value":3}}})")
        << "\"offsetOperatePct\"";
    // The reverse twist is given as zero or below, so +8 is out of range even though the other
    // side is stated.
    QTest::newRow("a figure out of range") << QByteArray(R"({"name":"x","figures":{"twistReverseDb":{"value":8},
                                                            "twistForwardDb":{"value":4}}})")
                                           << "\"twistReverseDb\"";
    QTest::newRow("no name") << QByteArray(R"({"figures":{}})") << "\"name\"";
    QTest::newRow("no figures") << QByteArray(R"({"name":"x"})") << "\"figures\"";
    QTest::newRow("a figure without its value")
        << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"source":"ours"}}})") << "\"toneOperateMs\"";
    // Twist limits come in pairs; the message names the missing side, not the one that is there.
    QTest::newRow("one side of the twist") << QByteArray(R"({"name":"x","figures":{"twistForwardDb":{"value":4}}})")
                                           << "\"twistReverseDb\"";
    // Unknown fields are refused at the top level, and by the next row within a figure, so a slip
    // in spelling does not pass unnoticed.
    QTest::newRow("a field of its own") << QByteArray(R"({"name":"x","figures":{},"colour":"red"})") << "\"colour\"";
    QTest::newRow("a field of its own in a figure")
        << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"value":40,"unit":"ms"}}})") << "\"unit\"";
    // Between the two tone lengths there has to be a gap: at 30 and 30, the same tone would have
    // to be both taken and refused.
    QTest::newRow("operate and non-operate tone equal")
        << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"value":30},"toneNonOperateMs":{"value":30}}})")
        << "\"toneNonOperateMs\"";
    QTest::newRow("operate and non-operate offset equal")
        << QByteArray(R"({"name":"x","figures":{"offsetOperatePct":{"value":3},"offsetNonOperatePct":{"value":3}}})")
        << "\"offsetOperatePct\"";
    // As with the twist, the message names the figure that is missing.
    QTest::newRow("the quietest level without the loudest")
        << QByteArray(R"({"name":"x","figures":{"levelMinDbm0":{"value":-25}}})") << "\"levelMaxDbm0\"";
    QTest::newRow("no error rate passes at 0")
        << QByteArray(R"({"name":"x","figures":{"errorRateMaxPct":{"value":0}}})") << "\"errorRateMaxPct\"";
    // A JSON reader keeps the last of two keys: the file would say one thing and run another.
    QTest::newRow("a figure twice")
        << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"value":40},"toneOperateMs":{"value":1000}}})")
        << "\"toneOperateMs\" comes twice in \"figures\"";
    QTest::newRow("a figure twice, once escaped")
        << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"value":40},"tone\u004FperateMs":{"value":1000}}})")
        << "\"toneOperateMs\" comes twice";
    // Keys are compared within their own object, here inside a single figure; the message says
    // which object holds the pair.
    QTest::newRow("a value twice in a figure")
        << QByteArray(R"({"name":"x","figures":{"toneOperateMs":{"value":40, "value":1000}}})")
        << "\"value\" comes twice in \"toneOperateMs\"";
    QTest::newRow("the name twice") << QByteArray(R"({"name":"x","figures":{},"name":"q24-na"})")
                                    << "\"name\" comes twice";
}

void TestProfiles::brokenProfilesNameTheField()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    QString error;
    QVERIFY(!findProfile(path, &error));
    // The path has to be in the message as well as the field, so the user knows which file to
    // mend.
    QVERIFY2(error.contains(named) && error.contains(path), qPrintable(error));
}

void TestProfiles::profileOptionOnTestAndSweep()
{
    QString error;
    const auto ntt = rig::parseReceiverTestOptions({"test", "--port", "p", "--profile", "q24-ntt"}, &error);
    QVERIFY2(ntt, qPrintable(error));
    QCOMPARE(ntt->profile.name, QStringLiteral("q24-ntt"));
    // q24-ntt states no bridged break, so the default choice of vectors must not contain one; this
    // shows that the option reaches the vectors and not just the name.
    QVERIFY(!std::any_of(ntt->vectors.cbegin(), ntt->vectors.cend(),
                         [](const TestVector &v) { return v.name == QLatin1String("bridged-break"); }));
    const auto na = rig::parseSweepOptions({"sweep", "--port", "p", "--param", "twist", "--from", "0", "--to", "9",
                                            "--bisect"},
                                           &error);
    QVERIFY2(na, qPrintable(error));
    // Without --profile, a sweep is judged by the default profile.
    QCOMPARE(na->profile.name, QLatin1String(DefaultProfileName));
    QVERIFY(!rig::parseSweepOptions({"sweep", "--port", "p", "--param", "twist", "--from", "0", "--to", "9",
                                     "--bisect", "--profile", "q24-uk"},
                                    &error));
    // The message must give both the unknown name and the option it came with.
    QVERIFY2(error.contains("q24-uk") && error.contains("--profile"), qPrintable(error));
    // An unstated parameter has no zones: its sweep is measured, not judged.
    QVERIFY(profileLimits(builtIn(QStringLiteral("es201235")), SweepParam::Twist).isEmpty());
}

void TestProfiles::profileOptionOnTiming_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QJsonObject>("edits");  // on the profile's figures, in a user file; null removes
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<double>("toneMs");  // 0: refused, naming arguments' last
    QTest::addColumn<double>("pauseMs");
    QTest::addColumn<QString>("toneFrom");
    QTest::addColumn<QString>("pauseFrom");
    // Without the option, tone and pause are the nominal 50 ms and not the operate figures of the
    // default profile.
    QTest::newRow("no --profile") << "" << QJsonObject() << QStringList() << 50.0 << 50.0
                                  << "nominal (no --profile" << "nominal (no --profile";
    QTest::newRow("q24-na") << "q24-na" << QJsonObject() << QStringList() << 40.0 << 40.0 << "operate tone"
                            << "operate pause";
    QTest::newRow("q24-ntt") << "q24-ntt" << QJsonObject() << QStringList() << 40.0 << 30.0 << "operate tone"
                             << "operate pause";
    QTest::newRow("es201235") << "es201235" << QJsonObject() << QStringList() << 40.0 << 40.0 << "operate tone"
                              << "operate pause";
    // An option on the command line replaces the profile's tone and leaves its pause alone, and
    // each value says where it came from.
    QTest::newRow("--tone-ms over the profile") << "q24-ntt" << QJsonObject() << QStringList{"--tone-ms", "45"}
                                                << 45.0 << 30.0 << "--tone-ms" << "operate pause";
    // A figure that is not stated falls back to the nominal 50 ms, and the text still names the
    // profile that left it open. The tone keeps its operate figure of 40.
    QTest::newRow("a user profile without pause")
        << "q24-na"
        << QJsonObject{{"pauseOperateMs", QJsonValue()}, {"breakBridgedMs", QJsonValue()},
                       {"digitCycleMs", QJsonValue()}}
        << QStringList() << 40.0 << 50.0 << "operate tone" << "nominal (q24-na (from ";
    // The expected 0 marks a refusal. The --tone-ms in this row is not passed to the parser; it is
    // the option the error has to suggest.
    QTest::newRow("a user tone too short to play")
        << "q24-na"
        << QJsonObject{{"toneOperateMs", QJsonObject{{"value", 2}, {"source", "own"}}},
                       {"toneNonOperateMs", QJsonValue()}}
        << QStringList{"--tone-ms"} << 0.0 << 0.0 << "" << "";
}

void TestProfiles::profileOptionOnTiming()
{
    QFETCH(QString, profile);
    QFETCH(QJsonObject, edits);
    QFETCH(QStringList, arguments);
    QFETCH(double, toneMs);
    QFETCH(double, pauseMs);
    QFETCH(QString, toneFrom);
    QFETCH(QString, pauseFrom);
    // Stays the built-in name unless there are edits; then it becomes the path of the file written
    // below.
    QString name = profile;
    QTemporaryDir dir;
    if (!edits.isEmpty()) {
        QJsonObject own = QJsonDocument::fromJson(profileJson(builtIn(profile))).object();
        QJsonObject figures = own.value("figures").toObject();
        for (auto e = edits.constBegin(); e != edits.constEnd(); ++e) {
            // A null stands for "remove this figure" and is not written to the file, where it
            // would be a broken value.
            if (e.value().isNull())
                figures.remove(e.key());
            else
                figures.insert(e.key(), e.value());
        }
        own.insert("figures", figures);
        name = dir.filePath("own.json");
        // The file object ends with this block and is closed there, so its contents are complete
        // when the options are parsed.
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(own).toJson());
    }
    QString error;
    const auto options = rig::parseTimingOptions(
        QStringList{"timing", "--port", "p"} + (profile.isEmpty() ? QStringList() : QStringList{"--profile", name})
            + (toneMs > 0 ? arguments : QStringList()),
        &error);
    // Zero is compared exactly because it is a marker from the table and not a computed value.
    if (toneMs == 0) {
        QVERIFY(!options);
        QVERIFY2(error.contains(arguments.constLast()) && error.contains(profile), qPrintable(error));
        return;
    }
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->plan.toneMs, toneMs);
    QCOMPARE(options->plan.pauseMs, pauseMs);
    // A profile from a file is shown with its path, in the same form as profileLabel() gives.
    const QString shown = edits.isEmpty() ? profile : QStringLiteral("%1 (from %2)").arg(profile, name);
    // Without the option the plan still names the default profile, although its times are nominal
    // ones.
    QCOMPARE(options->plan.profile, profile.isEmpty() ? QLatin1String(DefaultProfileName) : shown);
    // A stated figure carries its source into the report.
    const Profile &p = options->profile;
    // Where a value comes from a stated figure, the text must also quote that figure's source;
    // nominal values and options have none to quote.
    QVERIFY2(options->plan.toneFrom.startsWith(toneFrom)
                 && (!toneFrom.startsWith("operate") || options->plan.toneFrom.contains(p.toneOperateMs->source)),
             qPrintable(options->plan.toneFrom));
    QVERIFY2(options->plan.pauseFrom.startsWith(pauseFrom)
                 && (!pauseFrom.startsWith("operate") || options->plan.pauseFrom.contains(p.pauseOperateMs->source)),
             qPrintable(options->plan.pauseFrom));
}

void TestProfiles::unplayableFiguresAreRefusedBeforeTheFirstPlay()
{
    // Passes every check of its own; at -10 dBFS per component the +20 dB twist peaks above full scale.
    const QByteArray tw = R"({"name":"tw","figures":{"twistForwardDb":{"value":20},"twistReverseDb":{"value":-8}}})";
    QString error;
    // Reading succeeds: each figure is within its range, and the trouble shows only when the twist
    // meets a reference level.
    const std::optional<Profile> p = readProfileJson(tw, &error);
    QVERIFY2(p, qPrintable(error));
    const QVector<TestVector> vectors = suiteVectors(*p, Suite::Standard);
    // The check needs the vectors and the reference together, because the same twist may be
    // playable at one reference and not at another.
    QVERIFY(!checkVectors(vectors, DefaultReferenceDbfs, &error));
    QVERIFY2(error.startsWith("\"twistForwardDb\" cannot be played (vector twist-forward)") && error.contains("peak"),
             qPrintable(error));
    // Lowering the reference from -10 to -30 dBFS makes up for the 20 dB of twist, so the same
    // vectors can be played.
    QVERIFY2(checkVectors(vectors, -30, &error), qPrintable(error));

    QTemporaryDir dir;
    QFile file(dir.filePath("tw.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(tw);
    file.close();
    // The same refusal through the command line comes at parsing, before any port is opened or any
    // tone played.
    QVERIFY(!rig::parseReceiverTestOptions({"test", "--port", "p", "--profile", file.fileName()}, &error));
    // The profile's label heads the sentence, the fields to mend end it.
    QVERIFY2(error.startsWith("Profile tw (from " + file.fileName() + ") at -10 dBFS for 0 dBm0: \"twistForwardDb\" "
                              "cannot be played (vector twist-forward): ")
                 && error.endsWith("; choose another --profile or a lower --reference-dbfs"),
             qPrintable(error));
    // What is not played is not checked.
    QVERIFY2(rig::parseReceiverTestOptions({"test", "--port", "p", "--profile", file.fileName(), "--only", "nominal"},
                                           &error),
             qPrintable(error));

    // Every tone in its own shape, not only the play's.
    TestVector probes{QStringLiteral("probes"), {}, probesPlay({{'5', {}}, {'5', {-10, 20, 0, 0}}}, 1),
                      Expect::EachOnce, {}, nullptr};
    // The first probe can be played and the second is raised by 20 dB. Checking only the first
    // tone, or the shape of the play as a whole, would let this vector through.
    QVERIFY(!checkVectors({probes}, DefaultReferenceDbfs, &error));
    QVERIFY2(error.startsWith("vector probes cannot be played"), qPrintable(error));
}

void TestProfiles::frequencyRaysFindTheWindow()
{
    const Profile na = builtIn(QStringLiteral("q24-na"));
    const double reach = offsetReachPct(na);
    // The four symbols use each of the eight DTMF frequencies once: 1, 5, 9 and D lie on the
    // keypad's diagonal.
    RayMap map(MapKind::Frequency, frequencyRays(QStringLiteral("159D"), DefaultMapRays, reach),
               DefaultOffsetResolutionPct);
    // Four different limits, so a mix-up of groups or of signs changes the result.
    const Window w{3.0, 2.0, 1.2, 2.6};
    int tones = 0;
    const int rounds = drive(map, [&](const Probe &p) {
        ++tones;
        return insideWindow(w, p.shape);
    });
    // Every ray of every symbol in each round: one play per round.
    QVERIFY2(rounds <= 10, qPrintable(QString::number(rounds)));
    // The plan is made before the first answer, so the time a map will take can be stated up
    // front.
    QCOMPARE(rounds, map.plannedRounds());
    QCOMPARE(map.vertices().size(), 4 * DefaultMapRays);
    for (const MapVertex &v : map.vertices()) {
        QVERIFY(!v.open && !v.rejected);
        QVERIFY(v.plays <= 10);
        // The tiny addition covers rounding, where the error comes out at exactly one resolution.
        QVERIFY2(std::abs(v.radius - windowRadius(w, v.angleDeg)) <= DefaultOffsetResolutionPct + 1e-9,
                 qPrintable(QStringLiteral("%1°: %2, truth %3").arg(v.angleDeg).arg(v.radius).arg(windowRadius(w, v.angleDeg))));
    }
    // The maps come in the order of the symbols given, so index 1 is the 5, with 770 and 1336 Hz.
    const QVector<FrequencyMap> maps = frequencyMaps(map, na);
    QCOMPARE(maps.size(), 4);
    QCOMPARE(maps.at(1).symbol, QChar('5'));
    QCOMPARE(maps.at(1).low.nominalHz, 770.0);
    QCOMPARE(maps.at(1).high.nominalHz, 1336.0);
    QVERIFY(std::abs(maps.at(1).low.fromPct + 3.0) <= DefaultOffsetResolutionPct);
    QVERIFY(std::abs(maps.at(1).low.toPct - 2.0) <= DefaultOffsetResolutionPct);
    // The high group's band runs from -1.2 to 2.6, which is 3.8 wide. Each end may be off by one
    // resolution, so the width may be off by two.
    QVERIFY(std::abs(maps.at(1).high.widthPct() - 3.8) <= 2 * DefaultOffsetResolutionPct);
    // The middle is (2.6 - 1.2) / 2 = 0.7. Averaging two ends, each within one resolution, stays
    // within one.
    QVERIFY(std::abs(maps.at(1).high.centrePct() - 0.7) <= DefaultOffsetResolutionPct);
    // The high group's -1.2 % lies inside the operate square's 1.5 %.
    QVERIFY(maps.at(1).judged && !maps.at(1).passed);
    QVERIFY(!sampleFrequencyMap(na).passed());
    // Inside the zone between on every side, it passes.
    RayMap good(MapKind::Frequency, frequencyRays(QStringLiteral("5"), DefaultMapRays, reach), DefaultOffsetResolutionPct);
    // 2.5 % on each side is past the 1.5 % that must be taken and short of the 3.5 % that must be
    // refused.
    drive(good, [](const Probe &p) { return insideWindow({2.5, 2.5, 2.5, 2.5}, p.shape); });
    QVERIFY(frequencyMaps(good, na).first().passed);
}

void TestProfiles::levelTwistRaysFindTheRegion()
{
    const Profile na = builtIn(QStringLiteral("q24-na"));
    const double reference = -14;
    // The levels run from the profile's quietest to its loudest in steps of 5 dB, with both ends
    // included.
    const QVector<double> levels = mapLevels(na.levelMinDbm0->value, na.levelMaxDbm0->value, DefaultLevelStepDb);
    QCOMPARE(levels, (QVector<double>{-25, -20, -15, -10, -5, 0}));
    // Twist +6/-10, each component at least -30 dBm0.
    const auto taken = [](const ToneShape &s) {
        return s.twistDb <= 6 && s.twistDb >= -10 && std::min(s.levelDbm0, s.levelDbm0 + s.twistDb) >= -30;
    };
    RayMap map(MapKind::LevelTwist, levelTwistRays(levels, twistReachDb(na), reference), DefaultTwistResolutionDb);
    // A ray goes from a level at zero twist up or down in twist, and each round asks once along
    // each ray, so more levels do not mean more rounds.
    QVERIFY(drive(map, [&](const Probe &p) { return taken(p.shape); }) <= 10);
    const LevelTwistMap result = levelTwistMap(map, na);
    QCOMPARE(result.rows.size(), levels.size());
    for (const LevelTwistRow &r : result.rows) {
        QVERIFY(std::abs(r.forward.y - 6) <= DefaultTwistResolutionDb);
        // At -25 dBm0 the quieter component reaches -30 at a twist of -5, so that limit comes
        // first; from -20 upwards the receiver's own -10 decides.
        QVERIFY2(std::abs(r.reverse.y - std::max(-10.0, -30 - r.levelDbm0)) <= DefaultTwistResolutionDb,
                 qPrintable(QString::number(r.reverse.y)));
    }
    // Passes although the reverse twist ends near -5 at the quietest level, because the profile's
    // demand is narrower there too, as the next checks show.
    QVERIFY(result.judged && result.passed);
    // Where the high group would leave -25 dBm0, the profile does not ask for the reverse twist.
    QCOMPARE(operateTwists(na, -25), (std::optional<std::pair<double, double>>{{0, 4}}));
    // The full range applies here: -10 - 8 = -18 is still above -25, and -10 + 4 = -6 still below
    // 0.
    QCOMPARE(operateTwists(na, -10), (std::optional<std::pair<double, double>>{{-8, 4}}));
    // At -2 dBm0 a twist of +4 would put the high group at +2, above the loudest level of 0, so
    // the demand ends at +2.
    QCOMPARE(operateTwists(na, -2), (std::optional<std::pair<double, double>>{{-8, 2}}));
    // -30 lies below the profile's quietest level of -25, so nothing is asked for and there is no
    // range at all, not an empty one.
    QCOMPARE(operateTwists(na, -30), std::nullopt);
    // Two components never pass full scale: the forward ray stops short at the loudest level.
    for (const Ray &r : map.rays())
        if (r.angleDeg > 0 && r.originX == 0)
            QVERIFY(r.reach < twistReachDb(na) && r.reach == twistHeadroomDb(0, reference));
}

void TestProfiles::rejectedOriginAndOpenRays()
{
    // Eight rays, a reach of 3 % and a resolution of 0.1 are enough here, as no edge has to be
    // found.
    RayMap map(MapKind::Frequency, frequencyRays(QStringLiteral("1A"), 8, 3), 0.1);
    // 1 is never taken; A everywhere.
    drive(map, [](const Probe &p) { return p.symbol == QChar('A'); });
    // One round settles both symbols: a refused centre ends the rays of 1, and an accepted far end
    // leaves nothing to halve for A.
    QCOMPARE(map.roundsDone(), 1);
    const QVector<FrequencyMap> maps = frequencyMaps(map, builtIn(QStringLiteral("q24-na")));
    for (const MapVertex &v : maps.at(0).vertices)
        QVERIFY(v.rejected && v.radius == 0);
    // An open ray ends at its reach of 3 %. The flag says that this is as far as it looked and not
    // a measured edge.
    for (const MapVertex &v : maps.at(1).vertices)
        QVERIFY(v.open && v.radius == 3);
    // The band along an axis takes over the flag, so its width is not read as measured either.
    QVERIFY(maps.at(1).low.open);
    QVERIFY(!maps.at(0).passed);  // the operate square is not accepted
    QVERIFY(!maps.at(1).passed);  // accepted as far as it looked: not shown to reject
}

void TestProfiles::mapsJudgeTheWholeOperateRegion()
{
    const Profile na = builtIn(QStringLiteral("q24-na"));
    // A circle of 1.8 %: past the operate square's sides (1.5 %), short of its corners (2.1 %).
    RayMap frequency(MapKind::Frequency, frequencyRays(QStringLiteral("5"), DefaultMapRays, offsetReachPct(na)),
                     DefaultOffsetResolutionPct);
    // On the axes the circle passes the 1.5 % asked for; at a corner the distance is hypot(1.5,
    // 1.5) = 2.12, beyond 1.8. Judging by the axes alone would pass it.
    drive(frequency, [](const Probe &p) { return std::hypot(p.shape.lowOffsetPct, p.shape.highOffsetPct) <= 1.8; });
    const FrequencyMap circle = frequencyMaps(frequency, na).first();
    QVERIFY(circle.judged && !circle.passed);

    // The forward twist to +6 dB, the reverse only to -5 of the -8 asked for.
    const QVector<double> levels = mapLevels(na.levelMinDbm0->value, na.levelMaxDbm0->value, DefaultLevelStepDb);
    RayMap twist(MapKind::LevelTwist, levelTwistRays(levels, twistReachDb(na), -14), DefaultTwistResolutionDb);
    // At -10 dBm0, for instance, the demand runs from -8 to 4, so taking twists down to -5 falls
    // short there even though the forward side is fine.
    drive(twist, [](const Probe &p) { return p.shape.twistDb <= 6 && p.shape.twistDb >= -5; });
    const LevelTwistMap shortReverse = levelTwistMap(twist, na);
    QVERIFY(shortReverse.judged && !shortReverse.passed);
}

void TestProfiles::probesAreScoredInTheirOwnWindows()
{
    const QVector<Probe> probes{{'1', {}}, {'5', {}}, {'9', {}}};
    // The whole set is played once and then again, so the trials of one symbol lie apart and are
    // not adjacent.
    const ToneParams play = probesPlay(probes, 2);
    QCOMPARE(symbolsOf(play), QStringLiteral("159159"));
    const double step = nominal::ToneMs + TrialGapMs;
    QCOMPARE(playLengthMs(play), 6 * step);
    const double start = 1000;
    const double delay = 35;
    // The trial counts through the whole play: with three probes, trial 3 is the second sounding
    // of the first. The last term shifts a detection from its expected moment.
    const auto at = [&](int trial, double ms) { return start + trial * step + delay + ms; };
    // 1 seen twice; 5 once of two; 9 once but as a 6, once right.
    const QVector<Detection> seen{{at(0, 0), "1"}, {at(1, -5), "5"}, {at(2, 3), "6"},
                                  {at(3, 0), "1"}, {at(5, 1), "9"}};
    // One correct sighting in two trials is enough, so the 5 counts as taken; the small shifts of
    // up to 5 ms stay within the window.
    QCOMPARE(scoreProbes(probes, 2, start, delay, seen), (QVector<bool>{true, true, true}));
    // The first four detections leave out the correct 9 from trial 5. What remains for it is the 6
    // seen in its first window, which does not count.
    QCOMPARE(scoreProbes(probes, 2, start, delay, seen.mid(0, 4)), (QVector<bool>{true, true, false}));
    // A second sighting inside one trial's window spoils it.
    QCOMPARE(scoreProbes(probes, 1, start, delay, {{at(0, 0), "1"}, {at(0, 80), "1"}}),
             (QVector<bool>{false, false, false}));
    // Each tone keeps its own shape in the samples.
    QVector<Probe> shaped{{'5', {-10, 0, 2.0, 0}}, {'5', {-10, 0, -2.0, 0}}};
    QString error;
    const std::vector<qint16> pcm = renderTones(probesPlay(shaped, 1), DefaultReferenceDbfs, PlayRate, &error);
    // Two tones with their gaps fill exactly two steps, so differing shapes must neither lengthen
    // nor shorten the play.
    QCOMPARE(qint64(pcm.size()), qint64(std::llround(2 * step * PlayRate / 1000)));
}

void TestProfiles::roundsAreSplitIntoPlays()
{
    QVector<Probe> round(150, Probe{'5', {}});
    // With two trials each, 64 tones hold 32 probes. 150 probes need four full plays of 32 and a
    // fifth with the remaining 22.
    const QVector<QVector<Probe>> plays = splitRound(round, 2, 64);
    QCOMPARE(plays.size(), 5);
    QCOMPARE(plays.first().size(), 32);
    QCOMPARE(plays.last().size(), 150 - 4 * 32);
}

void TestProfiles::runMapsThroughTheRunsSeam()
{
    const Profile na = builtIn(QStringLiteral("q24-na"));
    const Window w{3.0, 2.0, 1.8, 2.6};
    // The board stands for sound card, receiver and pins together, so the whole path from
    // calibration to result runs without audio.
    ScriptedBoard board;
    board.window = w;
    QVector<std::pair<int, double>> plays;
    QStringList lines;
    // The events are filled by position: the first takes log lines, the fifth the progress of a
    // map with its round and the time left.
    ReceiverRun run(board.io(), RunEvents{[&](const QString &line) { lines << line; }, {}, {}, {},
                                          [&](int round, int, double left) { plays.append({round, left}); }, {}, {}});
    QString error;
    // Calibration has to come first, since scoring looks for each tone at its start plus the
    // receiver's delay.
    QVERIFY2(run.calibrate(&error), qPrintable(error));
    // The delay is exact in spite of polling every 5 ms, because a pin change carries its own time
    // and not that of the poll.
    QCOMPARE(*run.calibrationMs(), ScriptedBoard::ReceiverDelayMs);
    const RayMap map(MapKind::Frequency, frequencyRays(QStringLiteral("5"), 8, offsetReachPct(na)),
                     DefaultOffsetResolutionPct);
    const std::optional<MapResult> result = run.runMap(map, na, 1, &error);
    QVERIFY2(result, qPrintable(error));
    // With eight rays for a single symbol, a round fits into one play, so plays and rounds agree.
    QCOMPARE(result->plays, map.plannedRounds());
    QCOMPARE(plays.size(), result->plays);
    QCOMPARE(plays.last().second, 0.0);
    // The time left shrinks from play to play and reaches 0 with the last one, so it is counted
    // after a play and not before.
    QVERIFY(plays.first().second > plays.at(1).second);
    QVERIFY(lines.last().contains(QLatin1String("about 0 s left")));
    for (const MapVertex &v : result->frequency.first().vertices)
        QVERIFY(std::abs(v.radius - windowRadius(w, v.angleDeg)) <= DefaultOffsetResolutionPct + 1e-9);
    // The limits of 3.0, 2.0, 1.8 and 2.6 all lie between 1.5 and 3.5, so the map passes.
    QVERIFY(result->passed() && !result->incomplete);

    // Stopped during its third play: what the rays had narrowed to, marked incomplete.
    ScriptedBoard stopping;
    stopping.window = w;
    stopping.stopAfterPlays = 4;  // the calibration and three of the map's
    ReceiverRun stopped(stopping.io(), {});
    QVERIFY(stopped.calibrate(&error));
    const std::optional<MapResult> partial = stopped.runMap(map, na, 1, &error);
    QVERIFY2(partial, qPrintable(error));
    // A stopped map must not pass, even if nothing so far speaks against the receiver.
    QVERIFY(partial->incomplete && !partial->passed());
    // The third play of the map was cut short, so its round is dropped and only the two finished
    // ones count.
    QCOMPARE(partial->rounds, 2);
    // From a reach of 5.25 %, two rounds leave the first edge known to about ±1.3 %, far from the
    // resolution asked for.
    QVERIFY(partial->frequency.first().vertices.first().uncertainty > DefaultOffsetResolutionPct);
}

void TestProfiles::stoppedMapsMarkTheirUnresolvedPoints_data()
{
    QTest::addColumn<bool>("frequency");
    QTest::addColumn<double>("window");  // the offset taken each way, %
    QTest::addColumn<int>("rounds");     // done before the stop
    QTest::addColumn<Verdict>("verdict");

    // With a window of 2.5 the axis rays are left with 0 to 5.25 after round 1 and 0 to 2.625
    // after round 2. Both brackets contain 1.5, so neither pass nor fail is known yet. With a
    // window of 0.5, round 3 refuses 1.3125, so the edge lies below 1.5 and the failure is
    // certain.
    QTest::newRow("frequency, after round 1") << true << 2.5 << 1 << Verdict::NotMeasured;
    QTest::newRow("frequency, after round 2") << true << 2.5 << 2 << Verdict::NotMeasured;
    // Every bracket already short of the operate square's 1.5 %: a known failure stands.
    QTest::newRow("frequency too narrow, after round 3") << true << 0.5 << 3 << Verdict::Fail;
    QTest::newRow("level-twist, after round 1") << false << 0.0 << 1 << Verdict::NotMeasured;
    QTest::newRow("level-twist, after round 2") << false << 0.0 << 2 << Verdict::NotMeasured;
}

void TestProfiles::stoppedMapsMarkTheirUnresolvedPoints()
{
    QFETCH(bool, frequency);
    QFETCH(double, window);
    QFETCH(int, rounds);
    QFETCH(Verdict, verdict);
    const Profile na = builtIn(QStringLiteral("q24-na"));
    ScriptedBoard board;
    // The same limit on each side; the level-twist rows replace the window with takesTwist() just
    // below.
    board.window = {window, window, window, window};
    if (!frequency)
        board.takes = takesTwist;
    board.stopAfterPlays = 2 + rounds;  // the calibration, the rounds, then the stop during the next
    ReceiverRun run(board.io(), {});
    QString error;
    QVERIFY2(run.calibrate(&error), qPrintable(error));
    const RayMap map = frequency ? RayMap(MapKind::Frequency, frequencyRays(QStringLiteral("5"), 8, offsetReachPct(na)),
                                          DefaultOffsetResolutionPct)
                                 : RayMap(MapKind::LevelTwist, levelTwistRays({-20, -10}, twistReachDb(na), -14),
                                          DefaultTwistResolutionDb);
    const std::optional<MapResult> result = run.runMap(map, na, 1, &error);
    QVERIFY2(result, qPrintable(error));
    QVERIFY(result->incomplete);
    // The play during which the stop came does not add a round.
    QCOMPARE(result->rounds, rounds);

    // Each bisection halves the bracket: the widest left is the farthest reach's share.
    double reach = 0;
    for (const Ray &r : map.rays())
        reach = std::max(reach, r.reach);
    // After round 1 the bracket is the whole reach and its middle is off by at most half. For a
    // reach of 5.25 % that is ±2.625, and after round 2 ±1.3125.
    QCOMPARE(result->resolutionReached(), reach / (1 << rounds));
    QVector<MapVertex> vertices;
    // One of the two kinds is filled in; gathering their points in one list lets the checks below
    // serve both.
    for (const FrequencyMap &f : result->frequency)
        vertices += f.vertices;
    if (result->levelTwist)
        for (const LevelTwistRow &r : result->levelTwist->rows)
            vertices += {r.forward, r.reverse};
    int unresolved = 0;
    for (const MapVertex &v : vertices) {
        // A point is unresolved when its edge lies in a bracket still wider than asked for. An
        // open ray and a refused centre have no bracket to narrow, so they do not count.
        QCOMPARE(v.unresolved, !v.open && !v.rejected && v.uncertainty > map.resolution());
        unresolved += v.unresolved;
    }
    // Makes sure that the stop came early enough for the checks below to have something to look
    // at.
    QVERIFY(unresolved > 0);
    QCOMPARE(result->unresolvedPoints(), unresolved);

    // Not a value in the table, not judged from the brackets' middles.
    RunReport report;
    report.command = QStringLiteral("map");
    report.profile = na;
    report.map = *result;
    report.incomplete = true;
    // The rows are what the table and the reports are built from, so wording and verdict are
    // checked here once for both kinds of map.
    for (const MapRow &row : mapRows(*result)) {
        QVERIFY2(row.cells.join(' ').contains(QLatin1String("unresolved")), qPrintable(row.cells.join(" | ")));
        // The last column repeats the verdict of the finding, so table and judgement cannot drift
        // apart.
        QCOMPARE(row.cells.last(), verdictWords(row.finding));
        QVERIFY2(row.finding.verdict == verdict, qPrintable(row.finding.reason));
        if (verdict == Verdict::Fail)
            QVERIFY2(row.finding.reason.contains(QLatin1String(", operate asks 1.5 %")), qPrintable(row.finding.reason));
        // Cells 1 and 2 hold the two twist limits. An open ray reads "beyond", as it was accepted
        // up to its reach.
        if (!frequency)
            for (const QString &twist : row.cells.mid(1, 2))
                QVERIFY2(twist.startsWith(QLatin1String("unresolved: between ")) || twist.startsWith(QLatin1String("beyond")),
                         qPrintable(twist));
    }
    const QString line = verdictLine(report);
    QVERIFY2(line.startsWith(QStringLiteral("INCOMPLETE: stopped after %1 round").arg(rounds)), qPrintable(line));
    // The failing symbol is named if and only if the row expects a failure, so an unfinished map
    // does not accuse a receiver without proof.
    QCOMPARE(line.endsWith(QLatin1String("; fails at 5")), verdict == Verdict::Fail);
    QVERIFY2(line.contains(QStringLiteral("resolution reached ±%1").arg(chart::number(reach / (1 << rounds)))),
             qPrintable(line));

    // Drawn as unresolved, each with its bracket, and left out of the region.
    const chart::Chart c = mapChart(*result, na, 0);
    // The chart draws a bracket for each unresolved point, so the two counts must agree.
    QCOMPARE(chartItems(c, QStringLiteral("vertex unresolved")), unresolved);
    QCOMPARE(chartItems(c, QStringLiteral("bracket")), unresolved);
    // Only resolved points may shape the region; an outline through the middles of wide brackets
    // would look like a measurement.
    const int resolved = int(vertices.size()) - unresolved;
    for (const chart::Item &item : c.items)
        if (item.cls == QLatin1String("region"))
            QCOMPARE(int(std::get<chart::Polyline>(item.shape).points.size()), resolved);
    // With no resolved point there is no region at all, not an empty outline.
    QCOMPARE(chartItems(c, QStringLiteral("region")), resolved > 0 ? 1 : 0);
}

void TestProfiles::unresolvedPointsInEveryFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("text") << "text";
    QTest::newRow("json") << "json";
    QTest::newRow("html") << "html";
    QTest::newRow("junit") << "junit";
    QTest::newRow("chart") << "chart";
}

void TestProfiles::unresolvedPointsInEveryFormat()
{
    QFETCH(QString, format);
    const Profile na = builtIn(QStringLiteral("q24-na"));
    // Stopped after the first round: each ray's far end rejected, the edge anywhere along it.
    RayMap rays(MapKind::LevelTwist, levelTwistRays({-10}, 12, -14), DefaultTwistResolutionDb);
    QVector<bool> taken;
    // The probe at zero twist is taken and the two ends at ±12 dB are refused, which leaves a
    // bracket from 0 to 12 on each ray.
    for (const Probe &p : rays.nextRound())
        taken.append(p.shape.twistDb == 0);
    rays.record(taken);
    // The result is put together by hand, as a run stopped after its first round would leave it,
    // so the formats can be tested without a board.
    MapResult map;
    map.kind = MapKind::LevelTwist;
    map.resolution = rays.resolution();
    map.reach = 12;
    map.rounds = 1;
    map.incomplete = true;
    map.levelTwist = levelTwistMap(rays, na);
    RunReport report;
    report.command = QStringLiteral("map");
    report.profile = na;
    report.map = map;
    report.incomplete = true;
    // A bracket of 12 dB has its middle at 6, known to ±6, against the 0.25 dB asked for.
    const QString reached = QStringLiteral("resolution reached ±6 dB (0.25 dB asked)");

    if (format == QLatin1String("text")) {
        const QString text = resultTable(report);
        QVERIFY2(text.contains(QLatin1String("unresolved: between 0 and 12 dB"))
                     && text.contains(QLatin1String("unresolved: between -12 and 0 dB")) && text.contains(reached),
                 qPrintable(text));
        // 6 and -6 are the middles of the brackets and must not stand in the table as if measured.
        // The "±6 dB" of the resolution matches neither pattern, as another character comes before
        // the 6.
        QVERIFY2(!text.contains(QLatin1String(" 6 dB")) && !text.contains(QLatin1String("-6 dB")), qPrintable(text));
    } else if (format == QLatin1String("json")) {
        const QJsonObject m = QJsonDocument::fromJson(reportJson(report)).object().value("map").toObject();
        QCOMPARE(m.value("resolutionReached").toDouble(), 6.0);
        QCOMPARE(m.value("unresolvedPoints").toInt(), 2);
        const QJsonObject level = m.value("levels").toArray().first().toObject();
        for (const char *side : {"forward", "reverse"}) {
            const QJsonObject v = level.value(QLatin1String(side)).toObject();
            // The default of true makes a missing field fail the check as well.
            QCOMPARE(v.value("resolved").toBool(true), false);
            QCOMPARE(v.value("bracketFrom").toDouble(), 0.0);
            // The ends are distances along the ray, so the reverse side also runs from 0 to 12 and
            // not to -12.
            QCOMPARE(v.value("bracketTo").toDouble(), 12.0);
        }
        // The two points are both unresolved, so there is no outline to give.
        QVERIFY(m.value("polygon").toArray().isEmpty());
        // The demand does not depend on the measurement: at -10 dBm0 it is the profile's full
        // range.
        QCOMPARE(level.value("required").toArray(), (QJsonArray{-8, 4}));
    } else if (format == QLatin1String("html")) {
        const QString html = reportHtml(report);
        QVERIFY2(html.contains(QLatin1String("unresolved: between 0 and 12 dB")) && html.contains(reached),
                 qPrintable(html));
        // The page must not state the 0.25 dB asked for as the resolution of this map.
        QVERIFY(!html.contains(QLatin1String("resolution 0.25")));
        QCOMPARE(html.count(QLatin1String("class=\"vertex unresolved\"")), 2);
        QVERIFY(!html.contains(QLatin1String("class=\"region\"")));
    } else if (format == QLatin1String("junit")) {
        const QString xml = QString::fromUtf8(junitXml(report));
        QVERIFY2(xml.contains(reached) && xml.contains(QLatin1String("stopped after 1 round")), qPrintable(xml));
    } else {
        // Choice 0 shows the levels together and choice 1 the first of them, here -10 dBm0, which
        // the chart then marks as chosen.
        const chart::Chart c = mapChart(map, na, 1);
        QCOMPARE(chartItems(c, QStringLiteral("vertex unresolved")), 2);
        QCOMPARE(chartItems(c, QStringLiteral("bracket")), 2);
        QCOMPARE(chartItems(c, QStringLiteral("region")), 0);
        QCOMPARE(chartItems(c, QStringLiteral("level chosen")), 1);
        QVERIFY2(c.title.contains(QLatin1String("unresolved (0 to +12 dB)")), qPrintable(c.title));
    }
}

void TestProfiles::levelTwistMapsAreJudgedPerLevel()
{
    const Profile na = builtIn(QStringLiteral("q24-na"));
    const QVector<double> levels = mapLevels(na.levelMinDbm0->value, na.levelMaxDbm0->value, DefaultLevelStepDb);
    // Short of the -8 dB reverse twist asked for, at -10 dBm0 only.
    RayMap map(MapKind::LevelTwist, levelTwistRays(levels, twistReachDb(na), -14), DefaultTwistResolutionDb);
    // At -10 dBm0 twists below -5 are refused. The other levels keep the wider limits, so the test
    // can tell a verdict per level from one for the whole map.
    drive(map, [](const Probe &p) { return takesTwist(p.shape) && (p.shape.levelDbm0 != -10 || p.shape.twistDb >= -5); });
    MapResult result;
    result.kind = MapKind::LevelTwist;
    result.resolution = map.resolution();
    result.rounds = map.roundsDone();
    result.levelTwist = levelTwistMap(map, na);
    RunReport report;
    report.command = QStringLiteral("map");
    report.profile = na;
    report.map = result;

    const QVector<MapRow> rows = mapRows(result);
    // One row for each level, in the order the levels were given; the loop below relies on this to
    // pair them up.
    QCOMPARE(rows.size(), levels.size());
    for (int i = 0; i < rows.size(); ++i) {
        const MapRow &row = rows.at(i);
        QCOMPARE(row.cells.size(), mapColumns(MapKind::LevelTwist).size());
        QVERIFY(!mapColumns(MapKind::LevelTwist).at(3).isEmpty());
        // Column 3 has to be filled in each row, for passing levels too; a bare dash would hide
        // what was compared.
        QVERIFY2(!row.cells.at(3).isEmpty() && row.cells.at(3) != QLatin1String("-"), qPrintable(row.cells.join(" | ")));
        // The identifier contains the level, so a report can refer to one level and keep doing so
        // from run to run.
        QCOMPARE(row.finding.id, QStringLiteral("map-level-") + chart::number(levels.at(i)));
        QVERIFY(!row.finding.reason.isEmpty());
        // The underscore keeps the name apart from the C++ keyword.
        const bool short_ = levels.at(i) == -10;
        QCOMPARE(row.cells.last(), short_ ? QStringLiteral("FAIL") : QStringLiteral("pass"));
        if (short_)
            QVERIFY2(row.finding.reason.startsWith(QLatin1String("reverse twist accepted to -"))
                         && row.finding.reason.endsWith(QLatin1String("operate asks -8 dB")),
                     qPrintable(row.finding.reason));
    }
    // The line counts the levels that fail and then names them, so one bad level is not lost among
    // five good ones.
    QCOMPARE(verdictLine(report), QStringLiteral("FAIL: level-twist map at -25 to 0 dBm0 (6 levels): 1 of 6 levels "
                                                 "leave the zone between the limits: -10 dBm0"));
    const QString reachedText = QStringLiteral("resolution reached ±%1 dB").arg(chart::number(result.resolutionReached()));
    // A finished map may end up finer than asked for, since halving seldom hits the resolution
    // exactly; it must not end up coarser.
    QVERIFY(result.resolutionReached() <= DefaultTwistResolutionDb && result.resolutionReached() > 0);
    QVERIFY2(resultTable(report).contains(reachedText), qPrintable(resultTable(report)));
    // The chart's picker: all levels, then each.
    QCOMPARE(mapChartChoices(result).size(), 1 + levels.size());
    // Choice 0 is the overview, so choice 3 is the third level: -25, -20, -15.
    QVERIFY(mapChart(result, na, 3).title.startsWith(QLatin1String("twist accepted at -15 dBm0: ")));
}

void TestProfiles::badMapOptionsAreNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    // Each row adds to these, so the port is there and the error can only be about the map's own
    // options.
    const QStringList base{"--port", "p"};
    QTest::newRow("no kind") << base << "--kind";
    QTest::newRow("unknown kind") << base + QStringList{"--kind", "phase"} << "\"phase\"";
    QTest::newRow("too few rays") << base + QStringList{"--kind", "frequency", "--rays", "2"} << "--rays";
    QTest::newRow("rays not a number") << base + QStringList{"--kind", "frequency", "--rays", "many"} << "--rays";
    // The 5 comes twice, which would play and report the same map two times.
    QTest::newRow("a symbol twice") << base + QStringList{"--kind", "frequency", "--symbols", "155"} << "--symbols";
    // E is a hexadecimal digit but not a DTMF symbol, so the keypad's A to D must not be taken as
    // a general hex range.
    QTest::newRow("not a symbol") << base + QStringList{"--kind", "frequency", "--symbols", "5E"} << "--symbols";
    // A NaN parses as a number and compares false with any limit, so a plain range test written
    // the wrong way round would let it through.
    QTest::newRow("resolution NaN") << base + QStringList{"--kind", "frequency", "--resolution", "nan"}
                                    << "--resolution";
    // Half of the reach of 2 is 1, and 1.5 is more than that, so a first bisection would already
    // be finer than what was asked.
    QTest::newRow("resolution past half the reach")
        << base + QStringList{"--kind", "frequency", "--reach", "2", "--resolution", "1.5"} << "--resolution";
    // Neighbouring DTMF rows lie about 10 % apart, so at 8 % a probe is nearer to the next row
    // than to its own.
    QTest::newRow("reach to the next row") << base + QStringList{"--kind", "frequency", "--reach", "8"} << "--reach";
    QTest::newRow("reach infinite") << base + QStringList{"--kind", "level-twist", "--reach", "inf"} << "--reach";
    QTest::newRow("no trials") << base + QStringList{"--kind", "frequency", "--trials", "0"} << "--trials";
    // An option that belongs to the other kind of map is refused; ignoring it would leave the user
    // believing it had an effect.
    QTest::newRow("levels for a frequency map") << base + QStringList{"--kind", "frequency", "--from", "-20"}
                                                << "--from";
    QTest::newRow("rays for a level map") << base + QStringList{"--kind", "level-twist", "--rays", "8"} << "--rays";
    QTest::newRow("a level past full scale") << base + QStringList{"--kind", "level-twist", "--to", "5"} << "--to";
    QTest::newRow("levels upside down") << base + QStringList{"--kind", "level-twist", "--from", "-5", "--to", "-20"}
                                        << "--from";
    // A step of 0 would not get from the first level to the last.
    QTest::newRow("no step") << base + QStringList{"--kind", "level-twist", "--step", "0"} << "--step";
    // The profile states no levels to take the range from, so the message asks for both ends.
    QTest::newRow("no level range in the profile")
        << base + QStringList{"--kind", "level-twist", "--profile", "es201235"} << "--from and --to";
}

void TestProfiles::badMapOptionsAreNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QString error;
    QVERIFY(!rig::parseMapOptions(QStringList{"map"} + arguments, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
}

void TestProfiles::mapOptions()
{
    QString error;
    const auto frequency = rig::parseMapOptions({"map", "--port", "p", "--kind", "frequency"}, &error);
    QVERIFY2(frequency, qPrintable(error));
    QCOMPARE(frequency->symbols, QStringLiteral("159D"));
    QCOMPARE(frequency->rays, DefaultMapRays);
    QCOMPARE(frequency->resolution, DefaultOffsetResolutionPct);
    // The reach goes to one and a half times the non-operate offset of 3.5 %, which is 5.25 %, so
    // a receiver that takes somewhat too much still shows its edge.
    QCOMPARE(frequency->reach, 1.5 * 3.5);
    QCOMPARE(frequency->trials, 1);
    const auto levels = rig::parseMapOptions({"map", "--port", "p", "--kind", "level-twist", "--profile", "q24-ntt",
                                              "--step", "7"},
                                             &error);
    QVERIFY2(levels, qPrintable(error));
    // q24-ntt states levels from -24 to -3 dBm0; that span of 21 dB divides into three steps of 7.
    QCOMPARE(levels->levelsDbm0, (QVector<double>{-24, -17, -10, -3}));
    // The twist limits of this profile are 5 dB each way, so the rays look well past them.
    QCOMPARE(levels->reach, 10.0);
    QCOMPARE(levels->resolution, DefaultTwistResolutionDb);
    QVERIFY(rig::mapHelp().startsWith(QLatin1String("Usage: dtmf-rig map [options]\n")));
}

void TestProfiles::mapFormats()
{
    RunReport report;
    report.command = QStringLiteral("map");
    report.profile = builtIn(QStringLiteral("q24-na"));
    // A receiver that fails on the high group's side, so the formats have to show a FAIL as well
    // as figures.
    report.map = sampleFrequencyMap(report.profile);
    const QJsonObject root = QJsonDocument::fromJson(reportJson(report)).object();
    QCOMPARE(root.value("profile").toObject().value("name").toString(), QStringLiteral("q24-na"));
    const QJsonObject map = root.value("map").toObject();
    QCOMPARE(map.value("kind").toString(), QStringLiteral("frequency"));
    const QJsonArray symbols = map.value("symbols").toArray();
    QCOMPARE(symbols.size(), 2);
    const QJsonObject five = symbols.at(0).toObject();
    QCOMPARE(five.value("symbol").toString(), QStringLiteral("5"));
    // Every ray is resolved in this finished map, so the outline has one point for each.
    QCOMPARE(five.value("polygon").toArray().size(), DefaultMapRays);
    // The low group's window ends at -3 %, hence the plus in the comparison.
    QVERIFY(std::abs(five.value("lowBand").toObject().value("fromPct").toDouble() + 3) <= 0.05);
    QCOMPARE(five.value("highBand").toObject().value("nominalHz").toDouble(), 1336.0);

    // The chart: the profile's three zones under the region, a vertex per ray.
    const QString svg = frequencyMapSvg(report.map->frequency.first(), report.profile, report.map->reach);
    QXmlStreamReader xml(svg);
    QStringList zones;
    int vertices = 0;
    int regionPoints = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // End tags and text are passed over, so each element counts once.
        if (!xml.isStartElement())
            continue;
        const QString cls = xml.attributes().value("class").toString();
        // Taking the text from position 5 drops "zone ". The order in the file is the order of
        // painting, so the largest zone has to come first or it would cover the others.
        if (cls.startsWith(QLatin1String("zone ")))
            zones << cls.mid(5);
        if (cls.startsWith(QLatin1String("vertex")))
            ++vertices;
        // The points of a polygon are separated by spaces, so the number of pieces is the number
        // of corners.
        if (cls == QLatin1String("region"))
            regionPoints = int(xml.attributes().value("points").toString().split(' ').size());
    }
    // The reader also stops at malformed XML, so the counts mean nothing until this check has
    // passed.
    QVERIFY(!xml.hasError());
    QCOMPARE(zones, (QStringList{"non-operate", "between", "operate"}));
    QCOMPARE(vertices, DefaultMapRays);
    QCOMPARE(regionPoints, DefaultMapRays);

    const QString table = resultTable(report);
    // The pattern takes a whole row: symbol 5, low group, 770 Hz, edges near -2.9 and 2.0, and the
    // verdict. The edges are given loosely because the bisection ends close to -3 and 2 and not on
    // them.
    QVERIFY2(table.contains(QRegularExpression(QStringLiteral("\\n5 +low +770 +-2\\.9\\d* +2(\\.0\\d*)? +.* FAIL\\n"))),
             qPrintable(table));
    QVERIFY2(table.contains(QLatin1String("frequency map: ")), qPrintable(table));
    QVERIFY(junitXml(report).contains("receiver.map"));
}

void TestProfiles::mapChartIsVisibleInChromium()
{
#ifdef Q_OS_WIN
    QSKIP("the Linux leg renders the same page in headless Chromium; wine has no browser");
#endif
    RunReport report;
    report.command = QStringLiteral("map");
    report.profile = builtIn(QStringLiteral("q24-na"));
    report.map = sampleFrequencyMap(report.profile);
    QTemporaryDir dir;
    // The page lies in a temporary directory that has to exist until the browser has drawn it.
    const QString page = dir.filePath(QStringLiteral("index.html"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reportHtml(report).toUtf8());
    file.close();
    QString error;
    // Renders the real page, as a chart can be correct in its source and still be hidden or
    // painted over.
    const QImage shot = testsupport::renderPage(page, 700, 1400, &error);
    QVERIFY2(!shot.isNull(), qPrintable(error));
    using testsupport::countPixels;
    using testsupport::overWhite;
    // Allows small differences of shade from the renderer. The zones are translucent, so the
    // colour looked for is their blend with the white page, while the curve is looked for in its
    // own colour.
    const int tolerance = 4;
    // Outside the non-operate square, the ring between, and the region's outline and vertices.
    QVERIFY(countPixels(shot, overWhite(QColor(NonOperateColour), BandOpacity), tolerance) > 20000);
    // The counts are lower bounds well above stray pixels; they show that an area is visible, not
    // what shape it has.
    QVERIFY(countPixels(shot, overWhite(QColor(BetweenColour), BandOpacity), tolerance) > 5000);
    QVERIFY(countPixels(shot, QColor(CurveColour), tolerance) > 500);
}

// A core application is enough, since no test here opens a window; the charts are text, and the
// one that is drawn goes through a browser.
QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
