// The receiver's timing: the per-tone figures from hand-made readings, the fast sampler against
// the simulated board (its pace, its faults), and the closed loop through a real audio server
// against a reference receiver whose delays and faults the test sets.

#include "dtmf/sampler.h"
#include "link/protocol.h"
#include "receiver/timing.h"
#include "receiver/timingreport.h"
#include "rig/receiveroptions.h"
#include "tests/support/audioserver.h"
#include "tests/support/pagerender.h"
#include "tests/support/receiverloop.h"
#include "tests/support/timingloop.h"

#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

#include <signal.h>

using namespace testsupport;
using receiver::PinSample;

namespace {

// Count for each row of samplerTakesOneReadingPerCommand. The board's log must show the same
// number of commands, so a lost, repeated or merged command shows up as a wrong total.
constexpr int BoardReadings = 2000;
// How far the median reading may be stamped from the board's own sampling, as a share of its reply delay.
constexpr double StampToleranceOfDelay = 0.25;
// Each of these may wait out the whole reply timeout on a silent board, so the count multiplies
// straight into the test's running time.
constexpr int FaultReadings = 50;
// In microseconds, as sim::Options::replyDelayUs takes it, unlike the millisecond constants around
// it.
constexpr int UsbReplyDelayUs = 1000;
// Serves both as the board's set delay and as the least distance allowed between two commands in
// its log, so the two sides of that check cannot drift apart.
constexpr int LateReplyMs = 40;
// Tall enough for the timing page down to its diagram, under two histograms.
constexpr int PageShotHeightPx = 1900;
// A reading gives up after SampleReplyTimeoutMs; the slack covers a loaded machine.
constexpr double ReadingBoundMs = dtmf::SampleReplyTimeoutMs + 30;
// The run may go on for NoWholeReplyMs without a whole reply before it gives up; the extra second
// is slack on top of that.
constexpr double RunEndsWithinMs = receiver::NoWholeReplyMs + 1000;
// Also bounds the waits for progress and for the end in the stopped run, where the process is
// driven directly and not through runRig.
constexpr int RigTimeoutMs = 90000;
// The reference receiver's decision, from ReferenceDetector's contract: the report comes
// acceptMs (less up to 2 ms) after the tone began, the end bridgeMs + 3 ms (within 1 ms) after it.
constexpr double DecisionSlackMs = 2;
// Bounds the median error against the board's own truth. Where a test has no truth and compares
// with the nominal decision point, DecisionSlackMs is added to it.
constexpr double MedianWithinMs = 2;

// "90@38.5 !@40 00@62": readings of the key (hex) at ms; "!" is a reading without a whole reply.
QVector<PinSample> readings(const QString &script)
{
    QVector<PinSample> samples;
    for (const QString &item : script.split(' ', Qt::SkipEmptyParts)) {
        // Every item must hold an '@': the time is taken from the second part unchecked.
        const QStringList parts = item.split('@');
        PinSample s;
        s.atMs = parts.at(1).toDouble();
        // A small equal round trip for all, so an edge's place depends on the reading times alone:
        // low at 137 and high at 139 give an edge at 138.
        s.roundTripMs = 0.1;
        s.valid = parts.at(0) != "!";
        // Hex, so "90" is 0x90: bit 7 is pin 7, the rest carries the code. A marked reading gets
        // 0, which looks like all pins low; its valid flag alone tells the two apart.
        s.pins = s.valid ? quint8(parts.at(0).toUInt(nullptr, 16)) : 0;
        samples.append(s);
    }
    return samples;
}

// Joins the names in the order the glitches were found, and gives an empty string for none, so one
// comparison checks kinds, number and order together.
QString glitchKinds(const QVector<receiver::Glitch> &glitches)
{
    QStringList kinds;
    for (const receiver::Glitch &g : glitches)
        kinds << receiver::glitchName(g.kind);
    return kinds.join(',');
}

// Uses the receiver's own delayStats, whose median statsUseNearestRanks checks against hand-worked
// values. An even count gives the mean of the middle two.
double median(QVector<double> v)
{
    return receiver::delayStats(std::move(v)).median;
}

// Signs are dropped before sorting, so errors both early and late count by size: -3, 1 and 2
// become 1, 2, 3 and give 3. The sort must come before percentile, which picks by rank.
double p95Abs(QVector<double> v)
{
    for (double &x : v)
        x = std::abs(x);
    std::sort(v.begin(), v.end());
    return receiver::percentile(v, 95);
}

// The expected figures rest on these limits: a tone is decided about 34 - 1 = 33 ms after it began
// and its end 10 + 3 = 13 ms after it stopped, each before any delay a test adds. Changing a limit
// moves those sums, and rigTimingWritesEveryOutput repeats the accept figure by hand.
sim::ListenOptions referenceReceiver()
{
    sim::ListenOptions options;
    options.receiver = sim::Receiver::Reference;
    options.limits.acceptMs = 34;
    options.limits.rejectMs = 26;
    options.limits.bridgeMs = 10;
    options.limits.minLevelDbfs = -45;
    options.keepLog = true;
    return options;
}

// Four symbols four times make 16 tones. Tests that need other lengths or fewer rounds change
// their own copy.
receiver::TimingPlan shortPlan()
{
    receiver::TimingPlan plan;
    // The keypad's diagonal: each symbol has its own row and column, so the four cover all eight
    // DTMF frequencies, and neighbours in the sequence differ in code.
    plan.symbols = QStringLiteral("159D");
    plan.repeat = 4;
    return plan;
}

// The short plan timed once against a listening board with these options.
std::optional<TimedPlay> playShortPlan(const sim::ListenOptions &options, QString *error)
{
    // The loop lives for this call alone; callers work from the TimedPlay it hands back. An empty
    // return means that either the start or the play failed, with the reason in error.
    TimingLoop loop(options);
    if (!loop.start(error))
        return std::nullopt;
    return loop.play(shortPlan(), error);
}

// A file that is absent, unreadable or not JSON gives an empty object, so the caller's check on a
// value fails instead of the helper.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject{};
}

} // namespace

// Qt Test calls the private slots in the order declared, with initTestCase first, and runs each
// test once per row of the _data slot that shares its name. The groups go from pure calculation
// through the sampler to the full loop, so a failure early on helps to explain later ones.
class TestTiming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Pure: readings and tones in, figures out.
    void measuresEachTone_data();
    void measuresEachTone();
    void aHighCutByTheWindowIsNoShortHigh();
    void edgeBoundsAndTheStatedResolution();
    void rowsCountEveryCodeFailure();
    void playedTonesAreWhereTheyStart_data();
    void playedTonesAreWhereTheyStart();
    void statsUseNearestRanks_data();
    void statsUseNearestRanks();
    void samplingCountsGapsOverWholeReplies();
    void repliesAreWholeOrMarked_data();
    void repliesAreWholeOrMarked();
    void histogramCountsEveryDelay_data();
    void histogramCountsEveryDelay();
    void timingOptionsAreChecked_data();
    void timingOptionsAreChecked();

    // The fast sampler against the simulated board.
    void samplerTakesOneReadingPerCommand_data();
    void samplerTakesOneReadingPerCommand();
    void samplerEndsOrMarksEveryFault_data();
    void samplerEndsOrMarksEveryFault();
    void unaskedBytesNeverMakeAReading();
    void aLateBoardIsReadOneCommandAtATime();
    void runEndsOnABoardThatStopsAnswering_data();
    void runEndsOnABoardThatStopsAnswering();

    // The closed loop through the audio server.
    void delaysMatchTheReceiversTruth_data();
    void delaysMatchTheReceiversTruth();
    void faultyChipsAreFound_data();
    void faultyChipsAreFound();
    void rigTimingWritesEveryOutput();
    void calibrationSaysWhatItSaw_data();
    void calibrationSaysWhatItSaw();
    void errorsSampleTheWholeRun();
    void aStoppedTimingKeepsItsTones();

private:
    // Started once in initTestCase and shared by the tests that follow. As a member it outlives
    // each of them.
    AudioServer m_audio;
};

// A failure here stops the whole program, the pure tests included, because Qt Test runs no test
// function after initTestCase has failed.
void TestTiming::initTestCase()
{
    QVERIFY2(AudioServer::isInstalled(), "pulseaudio, pactl and parec are needed (scripts/setup.sh installs them)");
    QVERIFY2(m_audio.start(), qPrintable(m_audio.error()));
}

// Script times are absolute while the expected delays are relative: detect counts from the tone's
// start at 100, release from its end at 150. For "clean" the rise at 138 gives 38 and the fall at
// 161 gives 11.
void TestTiming::measuresEachTone_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<double>("detectMs");   // NaN: none
    QTest::addColumn<double>("releaseMs");
    QTest::addColumn<bool>("codeValid");
    QTest::addColumn<bool>("steady");
    QTest::addColumn<int>("rises");
    QTest::addColumn<QString>("glitches");
    // NaN compares unequal to everything, itself included, so the test asks std::isnan whether a
    // delay is expected before it compares values.
    const double none = std::nan("");

    // One tone of '1' (key 90) from 100 to 150 ms; the edges lie halfway between the readings.
    QTest::newRow("clean") << "00@100 00@137 90@139 90@160 00@162 00@300" << 38.0 << 11.0 << true << true << 1 << "";
    // The first high reading is 80, pin 7 with no code bit yet, and 90 follows 2 ms later. That
    // fails twice: the code was wrong at the rise and it changed during the high.
    QTest::newRow("code set after pin 7") << "00@100 00@137 80@139 90@141 90@160 00@162" << 38.0 << 11.0 << false
                                          << false << 1 << "";
    // Right at the rise, then B0 adds a code bit at 145. Validity and steadiness are separate
    // figures, and only the second fails here.
    QTest::newRow("code changes while high") << "00@100 00@137 90@139 B0@145 B0@160 00@162" << 38.0 << 11.0 << true
                                             << false << 1 << "";
    // 98 sets bit 3, outside the upper half of the byte. A check that compared the upper half
    // alone would call this code steady.
    QTest::newRow("code pin 3 changes while high") << "00@100 00@137 90@139 98@145 98@160 00@162" << 38.0 << 11.0
                                                   << true << false << 1 << "";
    // Detect comes from the first rise, at 138, and release from the last fall, at 161. Taking the
    // first fall, at 145, would give -5 instead of 11.
    QTest::newRow("two rises in the tone") << "00@100 00@137 90@139 90@144 00@146 90@148 90@160 00@162" << 38.0
                                           << 11.0 << true << true << 2 << "double registration";
    // The fall at 140 lies before the tone's end at 150, so the release delay is negative. It is
    // still reported as a figure, with the glitch beside it.
    QTest::newRow("short high") << "00@100 00@137 90@139 00@141 00@200" << 38.0 << -10.0 << true << true << 1
                                << "short high";
    // Pin 7 is high from 55 to 90, over before the tone begins at 100, so the glitch stands and
    // the tone itself counts as missed.
    QTest::newRow("high with no tone") << "00@50 90@60 00@80 00@100 00@300" << none << none << false << true << 0
                                       << "high with no tone";
    // A missed tone is no glitch. It fails because it has no rise, which passed() must notice by
    // itself.
    QTest::newRow("missed") << "00@100 00@200 00@300" << none << none << false << true << 0 << "";
    // The rise at 295 comes 145 ms after the tone ended. Crediting it to the tone would turn a
    // miss into a detection with a delay of 195 ms.
    QTest::newRow("late rise goes to no tone") << "00@100 00@290 90@300 00@320" << none << none << false << true
                                               << 0 << "high with no tone";
    // A reading without a whole reply is no edge: the rise lies between the whole ones around it.
    QTest::newRow("high at the first whole reading") << "!@120 90@140 90@160 00@162" << 30.0 << 11.0 << true
                                                     << true << 1 << "";
    // The edge is halfway from 135 to 141, so 138. Taking the marked reading at 138 for a low
    // would move it to 139.5.
    QTest::newRow("marked reading skipped") << "00@100 00@135 !@138 90@141 90@160 00@162" << 38.0 << 11.0 << true
                                            << true << 1 << "";
}

void TestTiming::measuresEachTone()
{
    QFETCH(QString, script);
    QFETCH(double, detectMs);
    QFETCH(double, releaseMs);
    QFETCH(bool, codeValid);
    QFETCH(bool, steady);
    QFETCH(int, rises);
    QFETCH(QString, glitches);

    QVector<receiver::Glitch> found;
    // The window reaches to 400, past the last reading in every script, so no row here depends on
    // a cut at the end.
    const QVector<receiver::ToneTiming> tones =
        receiver::measureTones(readings(script), {{'1', 100, 150}}, 400, &found);
    QCOMPARE(tones.size(), 1);
    const receiver::ToneTiming &t = tones.first();
    // Presence is compared first, so a delay that is missing or unexpected fails here, before the
    // optional is read.
    QCOMPARE(t.detectMs.has_value(), !std::isnan(detectMs));
    if (t.detectMs)
        QCOMPARE(*t.detectMs, detectMs);
    QCOMPARE(t.releaseMs.has_value(), !std::isnan(releaseMs));
    if (t.releaseMs)
        QCOMPARE(*t.releaseMs, releaseMs);
    QCOMPARE(t.codeValidAtRise, codeValid);
    QCOMPARE(t.codeSteady, steady);
    QCOMPARE(t.rises, rises);
    QCOMPARE(glitchKinds(found), glitches);
    // Works out the verdict again from the row: one rise, a code right and steady, no glitch and a
    // fall that was seen. With a single tone in the window the whole glitch list belongs to it.
    QCOMPARE(t.passed(), rises == 1 && codeValid && steady && glitches.isEmpty() && t.fallMs.has_value());
}

// Readings up to the window's end with pin 7 still high: a high cut short there is no short high.
void TestTiming::aHighCutByTheWindowIsNoShortHigh()
{
    QVector<receiver::Glitch> found;
    // The same rise as in the "clean" row, but the window closes at 141, while the tone still
    // sounds. Nothing shows when pin 7 fell, so its length cannot be judged.
    const QVector<receiver::ToneTiming> tones =
        receiver::measureTones(readings("00@100 00@137 90@139"), {{'1', 100, 150}}, 141, &found);
    QVERIFY(tones.first().detected());
    QVERIFY(!tones.first().shortHigh);
    QCOMPARE(glitchKinds(found), QString());
}

// An edge lies between the readings either side, each of them anywhere inside its round trip:
// the longer trip bounds it, and the stated resolution covers what the edges' bounds hold.
void TestTiming::edgeBoundsAndTheStatedResolution()
{
    QVector<PinSample> samples;
    constexpr double PeriodMs = 10;
    // Readings every 10 ms are high at 140, 150 and 160, so the rise falls between 130 and 140 and
    // the fall between 160 and 170.
    for (double at = 100; at <= 300; at += PeriodMs) {
        const bool high = at > 135 && at < 165;
        // The reading before each edge took the long way round.
        const bool beforeEdge = at == 130 || at == 160;
        // The long trip of 10 ms is given to the reading before each edge and 5 ms to all others,
        // so a bound that took the trip of the reading after the edge would come out smaller.
        samples.append({at, beforeEdge ? PeriodMs : PeriodMs / 2, quint8(high ? 0x90 : 0x00), true});
    }
    QVector<receiver::Glitch> found;
    receiver::TimingResult result;
    result.tones = receiver::measureTones(samples, {{'1', 100, 150}}, 400, &found);
    QCOMPARE(result.tones.size(), 1);
    const receiver::ToneTiming &t = result.tones.first();
    // Half the 10 ms between the readings plus half the longer 10 ms trip makes 10. With the
    // shorter trip it would be 7.5, too narrow for where the edge may lie.
    QCOMPARE(t.riseUncertaintyMs, PeriodMs / 2 + PeriodMs / 2);
    QCOMPARE(t.fallUncertaintyMs, PeriodMs / 2 + PeriodMs / 2);
    // The statistics come from the same readings as the tones, since the resolution is worth
    // checking only against the edges it is stated for.
    result.sampling = receiver::samplingStats(receiver::Sampling::Fast, samples);
    result.audio.uncertaintyMs = 1;
    // The edge's 10 ms and the 1 ms of the audio time base make 11, which the stated resolution
    // must not undercut.
    QVERIFY2(t.riseUncertaintyMs + result.audio.uncertaintyMs <= result.resolutionMs(),
             qPrintable(QString::number(result.resolutionMs())));
}

// One tone is right, one has a wrong code at the rise and one a code that changes later. Both
// kinds of failure must count, so the last row, the one over all tones, shows 2.
void TestTiming::rowsCountEveryCodeFailure()
{
    receiver::TimingResult result;
    receiver::ToneTiming right;
    // codeSteady is left at its default here; the total of 2 relies on that default counting as
    // steady.
    right.symbol = '1';
    right.riseMs = 40;
    right.codeValidAtRise = true;
    receiver::ToneTiming wrongAtRise = right;
    wrongAtRise.index = 1;
    wrongAtRise.codeValidAtRise = false;
    receiver::ToneTiming changing = right;
    changing.index = 2;
    changing.codeSteady = false;
    result.tones = {right, wrongAtRise, changing};
    QCOMPARE(receiver::timingRows(result).last().codeFailures, 2);
}

void TestTiming::playedTonesAreWhereTheyStart_data()
{
    QTest::addColumn<double>("leadInMs");
    QTest::newRow("no lead-in") << 0.0;
    QTest::newRow("an impairment's lead-in") << 600.0;
}

// The tones timed lie where the verdicts and the generator put them: after the lead-in.
void TestTiming::playedTonesAreWhereTheyStart()
{
    QFETCH(double, leadInMs);
    // Three tones, so that an error which builds up from one tone to the next would show and not
    // just one at the start.
    receiver::ToneParams params = receiver::uniformTones(QStringLiteral("159"), 50, 40);
    params.impairments.leadInMs = leadInMs;
    const QVector<receiver::PlayedTone> played = receiver::playedTones(params, 1000);
    // Gets the same start of 1000 as playedTones. The two lists are worked out by separate calls
    // and must agree exactly, tone for tone.
    const QVector<receiver::Interval> judged = receiver::toneIntervals(params, 1000);
    QCOMPARE(played.size(), judged.size());
    for (int i = 0; i < played.size(); ++i) {
        QCOMPARE(played.at(i).startMs, judged.at(i).fromMs);
        QCOMPARE(played.at(i).endMs, judged.at(i).toMs);
    }
    // Agreement alone would not notice both lists leaving out the lead-in. This pins the first
    // start to a number: 1600 ms with the 600 ms lead-in.
    QCOMPARE(played.first().startMs, 1000 + leadInMs);
}

void TestTiming::statsUseNearestRanks_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("p95");
    QTest::newRow("one") << QVector<double>{4} << 4.0 << 4.0;
    // The median is the mean of 2 and 3, yet p95 is a value from the list: rank 0.95 x 4 = 3.8
    // goes up to the fourth, which is 4. The values are out of order, so delayStats has to sort
    // for itself.
    QTest::newRow("even count") << QVector<double>{4, 1, 3, 2} << 2.5 << 4.0;
    QVector<double> hundred;
    for (int i = 1; i <= 100; ++i)
        hundred.append(i);
    // With a hundred values the rank equals the percentage, so p95 is exactly the 95th value,
    // while the median lies between 50 and 51.
    QTest::newRow("1 to 100") << hundred << 50.5 << 95.0;
}

void TestTiming::statsUseNearestRanks()
{
    QFETCH(QVector<double>, values);
    // This local hides the file's median() helper, so inside this test the name means the expected
    // value.
    QFETCH(double, median);
    QFETCH(double, p95);
    const receiver::DelayStats s = receiver::delayStats(values);
    QCOMPARE(s.count, values.size());
    QCOMPARE(s.median, median);
    QCOMPARE(s.p95, p95);
    QCOMPARE(s.min, *std::min_element(values.cbegin(), values.cend()));
    QCOMPARE(s.max, *std::max_element(values.cbegin(), values.cend()));
}

void TestTiming::samplingCountsGapsOverWholeReplies()
{
    receiver::SamplingTally tally;
    // The two marked readings leave the stretch from 1 to 4 without a whole reply: the longest gap
    // of 3 ms.
    tally.add(readings("00@0 00@1 !@2 !@3 00@4 00@5"));
    // A second play far later: the time between plays is no period and no gap.
    tally.add(readings("00@1000 00@1002"));
    const receiver::SamplingStats s = tally.stats(receiver::Sampling::Fast);
    QCOMPARE(s.readings, 8);
    QCOMPARE(s.invalid, 2);
    QCOMPARE(s.longestGapMs, 3.0);
    // Periods run between neighbouring readings, marked or not: five of 1 ms in the first play and
    // one of 2 ms in the second. Counting whole replies alone would give 1, 3, 1 and 2, with a
    // median of 1.5.
    QCOMPARE(s.medianPeriodMs, 1.0);
    // The longest of the six periods. A value near 1000 would mean that the pause between the two
    // plays had been counted as a period.
    QCOMPARE(s.p99PeriodMs, 2.0);
}

void TestTiming::repliesAreWholeOrMarked_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("key");
    // A whole reply is the echo of the command, the key in two hex characters and the prompt '>'
    // at the end, with "\n\r" between them.
    QTest::newRow("whole") << QByteArray("gpio readall\n\r90\n\r>") << int(dtmf::ReadingStatus::Whole)
                           << QByteArray("90");
    // Without the prompt the reply is not finished, so the lone 9 must not be handed out as a key.
    QTest::newRow("first piece") << QByteArray("gpio readall\n\r9") << int(dtmf::ReadingStatus::NoReply)
                                 << QByteArray();
    QTest::newRow("nothing") << QByteArray() << int(dtmf::ReadingStatus::NoReply) << QByteArray();
    // Two full replies in one buffer disagree about the pins, and nothing tells which one answers
    // the command, so neither key is given.
    QTest::newRow("two merged") << QByteArray("gpio readall\n\r90\n\r>gpio readall\n\r00\n\r>")
                                << int(dtmf::ReadingStatus::Mixed) << QByteArray();
    // The end of some earlier reply stands before the echo. The buffer does not begin with this
    // command's own reply, so the 90 after it is not used.
    QTest::newRow("after a stray end") << QByteArray("0\n\r>gpio readall\n\r90") << int(dtmf::ReadingStatus::Mixed)
                                       << QByteArray();
    // Framed like a whole reply, echo and prompt in place, but the key is no hex. This keeps a
    // damaged answer apart from a missing one.
    QTest::newRow("no key") << QByteArray("gpio readall\n\r?x\n\r>") << int(dtmf::ReadingStatus::Garbled)
                            << QByteArray();
    QTest::newRow("second key character not hex") << QByteArray("gpio readall\n\r9x\n\r>")
                                                  << int(dtmf::ReadingStatus::Garbled) << QByteArray();
    // No prompt ever comes, as with an unfinished reply, but 300 bytes are far more than a reply
    // holds. Calling it Mixed keeps a flooding board apart from a silent one.
    QTest::newRow("flood") << QByteArray(300, 'x') << int(dtmf::ReadingStatus::Mixed) << QByteArray();
}

void TestTiming::repliesAreWholeOrMarked()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QByteArray, key);
    QByteArray got;
    // The status goes through int because the table's column is one, which spares the enum a
    // registration as a metatype.
    QCOMPARE(int(dtmf::parseAllPinsReply(bytes, &got)), status);
    // The key stays empty for every status but Whole, so a caller that overlooks the status gets
    // no stale or partial pins.
    QCOMPARE(got, key);
}

void TestTiming::histogramCountsEveryDelay_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("resolutionMs");
    QTest::newRow("spread") << QVector<double>{40.1, 40.3, 41.2, 41.3, 41.4, 45.0} << 0.5;
    // The largest and smallest values are equal, so a bin width taken from their spread alone
    // would be zero.
    QTest::newRow("all alike") << QVector<double>{12.0, 12.0, 12.0} << 0.2;
    // An empty set must still give well-formed SVG, with no bins and no band.
    QTest::newRow("none") << QVector<double>{} << 1.0;
}

// Read back from the SVG: the bins hold every value once, and the resolution's band is drawn.
void TestTiming::histogramCountsEveryDelay()
{
    QFETCH(QVector<double>, values);
    QFETCH(double, resolutionMs);
    QXmlStreamReader svg(receiver::delayHistogramSvg(QStringLiteral("detect delay"), values, resolutionMs));
    int counted = 0;
    bool inBin = false;
    while (!svg.atEnd()) {
        svg.readNext();
        // A bin's count stands in the title that follows its rect. The flag ties the two together,
        // so a title belonging to another part of the chart is not counted.
        if (svg.isStartElement() && svg.name() == QLatin1String("rect")
            && svg.attributes().value("class") == QLatin1String("bin"))
            inBin = true;
        if (inBin && svg.isStartElement() && svg.name() == QLatin1String("title")) {
            const QStringList words = svg.readElementText().split(' ');
            // "40 to 40.5 ms: 2"
            counted += words.last().toInt();
            // Cleared after one title, so each bin adds its count once.
            inBin = false;
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken chart could end the
    // loop early and look like a mere miscount.
    QVERIFY(!svg.hasError());
    QCOMPARE(counted, values.size());
    const QString text = receiver::delayHistogramSvg(QStringLiteral("detect delay"), values, resolutionMs);
    // The band marks the resolution around measured values; with no values it must be left out.
    QCOMPARE(text.contains("class=\"resolution\""), !values.isEmpty());
}

void TestTiming::timingOptionsAreChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");  // empty: parsed
    QTest::newRow("defaults") << QStringList{} << "";
    QTest::newRow("tone not a number") << QStringList{"--tone-ms", "nan"} << "--tone-ms";
    QTest::newRow("tone too short") << QStringList{"--tone-ms", "1"} << "--tone-ms";
    QTest::newRow("pause infinite") << QStringList{"--pause-ms", "inf"} << "--pause-ms";
    QTest::newRow("level above 0 dBm0") << QStringList{"--level-dbm0", "3"} << "--level-dbm0";
    QTest::newRow("no repeat") << QStringList{"--repeat", "0"} << "--repeat";
    // 1 and 2 are fine and X is no DTMF symbol: one bad character must refuse the whole list, not
    // be dropped from it.
    QTest::newRow("unknown symbol") << QStringList{"--symbols", "12X"} << "--symbols";
    QTest::newRow("negative latency") << QStringList{"--output-latency-ms", "-1"} << "--output-latency-ms";
    QTest::newRow("latency not a number") << QStringList{"--output-latency-ms", "nan"} << "--output-latency-ms";
    QTest::newRow("unknown sampling") << QStringList{"--sampling", "slow"} << "--sampling";
}

void TestTiming::timingOptionsAreChecked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QString error;
    // The port is supplied in every row, so the added option is the one thing that can make the
    // parse fail.
    const std::optional<rig::TimingOptions> options =
        rig::parseTimingOptions(QStringList{"timing", "--port", "p"} + arguments, &error);
    QCOMPARE(options.has_value(), named.isEmpty());
    // The message must name the option at fault. For the "defaults" row the name is empty, which
    // any text contains, so the check holds there by itself.
    QVERIFY2(error.contains(named), qPrintable(error));
    if (options) {
        QCOMPARE(options->plan.symbols, QString::fromLatin1(receiver::StandardSymbols));
        QCOMPARE(options->plan.repeat, 8);
        QCOMPARE(options->sampling, receiver::Sampling::Fast);
    }
}

void TestTiming::samplerTakesOneReadingPerCommand_data()
{
    QTest::addColumn<int>("replyDelayUs");
    // No delay at all is the fastest pace the loop can reach, where replies would be most likely
    // to run together.
    QTest::newRow("pseudo-terminal") << 0;
    QTest::newRow("USB board") << 1000;
}

void TestTiming::samplerTakesOneReadingPerCommand()
{
    QFETCH(int, replyDelayUs);
    sim::Options options;
    options.replyDelayUs = replyDelayUs;
    sim::GpioBoardSim board(options);
    QVERIFY(board.start());
    board.setDriven(0x90);
    TBlockSerial link;
    link.Connect(board.slavePath());
    QVERIFY(link.Active());
    dtmf::FastSampler sampler(link);
    // All readings are taken before any is checked, so the work of checking does not come between
    // two commands and stretch the period.
    QVector<dtmf::Reading> taken;
    for (int i = 0; i < BoardReadings; ++i)
        taken.append(sampler.read());

    // Every reading whole, one command each: none lost, none merged. A reply later than the
    // timeout is marked, and only then: on a loaded machine the board's thread may sleep through it.
    for (int i = 0; i < BoardReadings; ++i) {
        const dtmf::Reading &r = taken.at(i);
        const double ms = std::chrono::duration<double, std::milli>(r.doneAt - r.sentAt).count();
        // Excuses a missing reply only when the full timeout had passed. A NoReply sooner than
        // that means the sampler gave up early, and fails.
        const bool late = r.status == dtmf::ReadingStatus::NoReply && ms >= dtmf::SampleReplyTimeoutMs;
        QVERIFY2(r.status == dtmf::ReadingStatus::Whole || late,
                 qPrintable(QString("reading %1: status %2 after %3 ms").arg(i).arg(int(r.status)).arg(ms)));
        if (late)
            qInfo("reading %d: no reply within %d ms", i, dtmf::SampleReplyTimeoutMs);
        QCOMPARE(r.key, late ? QByteArray() : QByteArray("90"));
    }
    // Waits because a late last reading can end before the board has logged its command. The total
    // must then match exactly.
    QTRY_COMPARE(board.commands().size(), qsizetype(BoardReadings));
    const QList<sim::ReceivedCommand> commands = board.commands();
    // Each command was read by the board inside its reading's send and reply.
    const auto ns = [](std::chrono::steady_clock::time_point t) {
        // Whole nanoseconds since the steady clock's epoch. The comparisons below need the board's
        // atNs to count on the same clock.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    for (int i = 0; i < BoardReadings; ++i) {
        QCOMPARE(commands.at(i).text, QByteArray("gpio readall"));
        QVERIFY(commands.at(i).atNs >= ns(taken.at(i).sentAt));
        // The upper limit holds for whole replies alone: a reading that timed out may have ended
        // before the board got to its command.
        QVERIFY(taken.at(i).status != dtmf::ReadingStatus::Whole || commands.at(i).atNs <= ns(taken.at(i).doneAt));
        QVERIFY(taken.at(i).midpoint() >= taken.at(i).sentAt && taken.at(i).midpoint() <= taken.at(i).doneAt);
    }
    // The board reads its pins halfway through its reply delay, so a reading stamped at the middle
    // of its send and reply lands there (a stamp at the send would be half the delay early).
    if (replyDelayUs > 0) {
        QVector<double> stampErrorsMs;
        // replyDelayUs * 500 is half the delay in nanoseconds: 1000 us gives 500000 ns, or 0.5 ms
        // after the command came in. Dividing by 1e6 turns the difference into milliseconds.
        for (int i = 0; i < BoardReadings; ++i)
            stampErrorsMs << double(ns(taken.at(i).midpoint()) - commands.at(i).atNs - replyDelayUs * 500) / 1e6;
        // The median, so that a few readings held up by the scheduler do not decide the result.
        const double error = median(stampErrorsMs);
        // A quarter of a 1 ms delay allows 0.25 ms. Stamping at the send would be off by about 0.5
        // ms and fail.
        QVERIFY2(std::abs(error) <= StampToleranceOfDelay * replyDelayUs / 1000.0, qPrintable(QString::number(error)));
    }
    // One command in flight: each goes out once the reply before it is whole, so the board reads
    // them at least its reply delay apart. (A median period against a median round trip is no
    // such bound: a period is the mean of two neighbouring trips, a few microseconds more.)
    for (int i = 1; i < BoardReadings; ++i) {
        QVERIFY(taken.at(i).sentAt >= taken.at(i - 1).doneAt);
        QVERIFY(commands.at(i).atNs - commands.at(i - 1).atNs >= qint64(replyDelayUs) * 1000);
    }
    // Rebuilt as pin samples just for their times: pins and valid are filled in the same for all,
    // late readings included, and the check below looks only at the period.
    QVector<PinSample> samples;
    for (const dtmf::Reading &r : taken)
        samples.append({double(ns(r.midpoint())) / 1e6, double(ns(r.doneAt) - ns(r.sentAt)) / 1e6, 0x90, true});
    const receiver::SamplingStats s = receiver::samplingStats(receiver::Sampling::Fast, samples);
    qInfo("reply delay %d us: period median %.3f ms, p99 %.3f ms, round trip %.3f ms", replyDelayUs, s.medianPeriodMs,
          s.p99PeriodMs, s.medianRoundTripMs);
    // In the row without delay this holds for any period; it tells something for the USB row,
    // where no period below 1 ms is plausible.
    QVERIFY(s.medianPeriodMs >= replyDelayUs / 1000.0);
}

void TestTiming::samplerEndsOrMarksEveryFault_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<int>("status");   // what every reading shows; -1: anything but a whole reply
    // Pieces are no fault to the sampler: it has to keep reading until the prompt and still report
    // a whole reply.
    QTest::newRow("reply in pieces") << sim::Fault::Split << false << int(dtmf::ReadingStatus::Whole);
    QTest::newRow("silent board") << sim::Fault::Silent << false << int(dtmf::ReadingStatus::NoReply);
    // Damage can leave a reply garbled, mixed or unfinished, so the row asks merely that no
    // reading passes for a whole one.
    QTest::newRow("garbled replies") << sim::Fault::Garbage << false << -1;
    QTest::newRow("unplugged") << sim::Fault::None << true << int(dtmf::ReadingStatus::LinkLost);
}

void TestTiming::samplerEndsOrMarksEveryFault()
{
    QFETCH(sim::Fault, fault);
    QFETCH(bool, unplug);
    QFETCH(int, status);
    sim::Options options;
    options.fault = fault;
    sim::GpioBoardSim board(options);
    QVERIFY(board.start());
    board.setDriven(0x90);
    TBlockSerial link;
    link.Connect(board.slavePath());
    QVERIFY(link.Active());
    dtmf::FastSampler sampler(link);
    if (unplug) {
        // A whole reading first proves that the link worked, so the LinkLost after it comes from
        // the hang-up and not from a failed connection.
        QCOMPARE(int(sampler.read().status), int(dtmf::ReadingStatus::Whole));
        board.hangUp();
    }
    // Repeated, because a fault may mark the first reading correctly and spoil a later one, for
    // instance through bytes left over in the link.
    for (int i = 0; i < FaultReadings; ++i) {
        const dtmf::Reading r = sampler.read();
        const double ms = std::chrono::duration<double, std::milli>(r.doneAt - r.sentAt).count();
        // The limit holds for every fault, the silent board included: a reading must come back in
        // bounded time or the caller's loop would stall.
        QVERIFY2(ms <= ReadingBoundMs, qPrintable(QString::number(ms)));
        if (status >= 0)
            QCOMPARE(int(r.status), status);
        else
            QVERIFY(r.status != dtmf::ReadingStatus::Whole);
        QCOMPARE(r.key, r.status == dtmf::ReadingStatus::Whole ? QByteArray("90") : QByteArray());
    }
}

// Bytes waiting before a command (a reply to a command the sampler did not send) are drained
// and mark the reading: they are never taken for its reply.
void TestTiming::unaskedBytesNeverMakeAReading()
{
    sim::Options options;
    options.replyDelayUs = UsbReplyDelayUs;
    sim::GpioBoardSim board(options);
    QVERIFY(board.start());
    board.setDriven(0x90);
    TBlockSerial link;
    link.Connect(board.slavePath());
    QVERIFY(link.Active());
    dtmf::FastSampler sampler(link);
    // Leaves the link with nothing waiting, so whatever arrives next belongs to the command sent
    // past the sampler.
    QCOMPARE(int(sampler.read().status), int(dtmf::ReadingStatus::Whole));
    board::send(link, QByteArrayLiteral("gpio readall"));
    // The sampler must not start until bytes of the stray reply are in; otherwise it would find
    // nothing to drain.
    QTRY_VERIFY(link.WaitingData() > 0);
    // The pins change after the stray reply was formed, so its key is 90 and a fresh one is 00.
    // Had they stayed the same, a stale reply could not be told from a new one.
    board.setDriven(0x00);
    const dtmf::Reading marked = sampler.read();
    QCOMPARE(int(marked.status), int(dtmf::ReadingStatus::Mixed));
    // One reading pays for the stray bytes and the next is whole again, with the new pins: the
    // mark does not carry over.
    const dtmf::Reading next = sampler.read();
    QCOMPARE(int(next.status), int(dtmf::ReadingStatus::Whole));
    QCOMPARE(next.key, QByteArray("00"));
}

// A board answering 40 ms late, right after the reset that the rig sends without reading its
// reply: one command in flight at a time (the board's own log shows them a reply apart), and
// every tone's delays within their own bounds of the board's truth.
void TestTiming::aLateBoardIsReadOneCommandAtATime()
{
    sim::Options slow;
    slow.fault = sim::Fault::Slow;
    slow.slowReplyMs = LateReplyMs;
    TimingLoop loop(referenceReceiver(), slow);
    QString error;
    QVERIFY2(loop.start(&error), qPrintable(error));
    // Sent past the sampler and its reply left unread, so that reply arrives about 40 ms later,
    // when sampling may already have begun.
    board::send(loop.link(), QByteArrayLiteral("gpio reset"));
    receiver::TimingPlan plan = shortPlan();
    plan.repeat = 1;
    // Highs of some 130 ms, so that readings 40 ms apart see each one.
    plan.toneMs = 150;
    // The lows then last about 300 - 130 = 170 ms, also long enough for several readings, so the
    // falls are seen as well as the rises.
    plan.pauseMs = 150;
    const std::optional<TimedPlay> played = loop.play(plan, &error);
    QVERIFY2(played, qPrintable(error));
    const receiver::TimingResult &result = played->result;

    QList<qint64> sent;
    // The reset is left out: its distance to the first reading says nothing about how the sampler
    // paces its own commands.
    for (const sim::ReceivedCommand &c : loop.board().commands())
        if (c.text == "gpio readall")
            sent.append(c.atNs);
    // With too few entries the loop below would pass without having compared anything.
    QVERIFY(sent.size() > 10);
    // 40 ms is 40000000 ns. Two commands closer together would mean that the second went out
    // before the first was answered.
    for (int i = 1; i < sent.size(); ++i)
        QVERIFY2(sent.at(i) - sent.at(i - 1) >= qint64(LateReplyMs) * 1000000,
                 qPrintable(QString("commands %1 and %2 were %3 ms apart").arg(i - 1).arg(i)
                                .arg(double(sent.at(i) - sent.at(i - 1)) / 1e6)));

    QVERIFY2(receiver::timingPassed(result), qPrintable(receiver::timingTable(result)));
    const std::optional<TimingErrors> errors = errorsAgainstTruth(result, played->events);
    QVERIFY(errors);
    for (int i = 0; i < result.tones.size(); ++i) {
        const receiver::ToneTiming &t = result.tones.at(i);
        const QString figures = QStringLiteral("tone %1: detect off by %2 ms (bound %3), release off by %4 ms (bound %5)")
                                    .arg(i).arg(errors->detectMs.at(i)).arg(t.riseUncertaintyMs + result.audio.uncertaintyMs)
                                    .arg(errors->releaseMs.at(i)).arg(t.fallUncertaintyMs + result.audio.uncertaintyMs);
        // The bound is wide at this pace: readings 40 ms apart with trips of 40 ms give 20 + 20 =
        // 40 ms, plus the audio's share. What matters is that it holds for every tone, not just
        // for the median.
        QVERIFY2(std::abs(errors->detectMs.at(i)) <= t.riseUncertaintyMs + result.audio.uncertaintyMs, qPrintable(figures));
        QVERIFY2(std::abs(errors->releaseMs.at(i)) <= t.fallUncertaintyMs + result.audio.uncertaintyMs, qPrintable(figures));
    }
}

void TestTiming::runEndsOnABoardThatStopsAnswering_data()
{
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silent") << sim::Fault::Silent << false << "the board is silent";
    // Bytes keep coming here, so waiting for silence would not end the run; what is missing is a
    // whole reply.
    QTest::newRow("flooding") << sim::Fault::Flood << false << "it sends what was not asked for";
    QTest::newRow("unplugged") << sim::Fault::None << true << "disconnected";
}

void TestTiming::runEndsOnABoardThatStopsAnswering()
{
    QFETCH(sim::Fault, fault);
    QFETCH(bool, unplug);
    QFETCH(QString, reason);
    sim::GpioBoardSim board;
    QVERIFY(board.start());
    TBlockSerial link;
    link.Connect(board.slavePath());
    QVERIFY(link.Active());
    receiver::ReceiverIo io(link, {}, receiver::DefaultReferenceDbfs);
    receiver::RunIo run = io.io();
    QString error;
    // One good poll before the fault, so there is a valid sample to find again afterwards and the
    // failure is one that sets in during a run.
    QVERIFY2(run.pollOnce(&error), qPrintable(error));
    sim::Options options;
    options.fault = fault;
    board.setOptions(options);
    if (unplug)
        board.hangUp();
    const double from = run.nowMs();
    // pollOnce returns false once the run is over. The check inside the loop keeps a run that does
    // not end from hanging the test.
    while (run.pollOnce(&error))
        QVERIFY2(run.nowMs() - from < RunEndsWithinMs, "the run did not end");
    // Each row has its own wording, so the user learns whether the board went quiet, sent too much
    // or was pulled out.
    QVERIFY2(error.contains(reason), qPrintable(error));
    // What was read before stays, stamped and marked.
    const QVector<PinSample> samples = run.samples(0);
    QVERIFY(!samples.isEmpty());
    QVERIFY(samples.first().valid);
    // Silence and flooding end the run after readings that failed, so the last sample is marked.
    // An unplugged board may end it at once, with no marked sample added.
    QVERIFY(unplug || !samples.last().valid);
}

void TestTiming::delaysMatchTheReceiversTruth_data()
{
    QTest::addColumn<double>("detectDelayMs");
    QTest::addColumn<double>("releaseDelayMs");
    // Detect and release delays differ within each row and between the rows, so swapped figures or
    // a delay that is ignored would show. Expected here are 33 + 10 = 43 ms and 13 + 5 = 18 ms.
    QTest::newRow("D 10, R 5") << 10.0 << 5.0;
    QTest::newRow("D 25, R 15") << 25.0 << 15.0;
}

void TestTiming::delaysMatchTheReceiversTruth()
{
    QFETCH(double, detectDelayMs);
    QFETCH(double, releaseDelayMs);
    sim::ListenOptions options = referenceReceiver();
    options.detectDelayMs = detectDelayMs;
    options.releaseDelayMs = releaseDelayMs;
    QString error;
    const std::optional<TimedPlay> played = playShortPlan(options, &error);
    QVERIFY2(played, qPrintable(error));
    const receiver::TimingResult &result = played->result;
    QVERIFY2(receiver::timingPassed(result), qPrintable(receiver::timingTable(result)));
    // Taken from the board's own events and matched to the tones by number, so it does not depend
    // on the sampled readings it is used to judge.
    const std::optional<QVector<Truth>> truth = truthOf(played->events, int(result.tones.size()));
    QVERIFY(truth);

    // The board's truth is its decision point plus the set delay...
    QVector<double> trueDetect;
    QVector<double> trueRelease;
    for (const Truth &t : *truth) {
        trueDetect.append(t.detectMs);
        trueRelease.append(t.releaseMs);
    }
    // The report comes up to 2 ms short of acceptMs, so the middle, 1 ms short, is expected: 34 -
    // 1 + 25 = 58 ms in the second row.
    const double decision = options.limits.acceptMs - 1 + detectDelayMs;
    const double release = options.limits.bridgeMs + 3 + releaseDelayMs;
    // The truth is checked before the measurement, so a failure here points to the simulated
    // receiver and one further down to the timing.
    QVERIFY2(std::abs(median(trueDetect) - decision) <= DecisionSlackMs, qPrintable(QString::number(median(trueDetect))));
    QVERIFY2(std::abs(median(trueRelease) - release) <= DecisionSlackMs, qPrintable(QString::number(median(trueRelease))));

    // ...and the run measures it: medians within 2 ms, the spread within the stated resolution.
    const std::optional<TimingErrors> errors = errorsAgainstTruth(result, played->events);
    QVERIFY(errors);
    const QString figures = QStringLiteral("detect error median %1, p95 %2; release error median %3, p95 %4; "
                                           "resolution %5 ms")
                                .arg(median(errors->detectMs)).arg(p95Abs(errors->detectMs))
                                .arg(median(errors->releaseMs)).arg(p95Abs(errors->releaseMs))
                                .arg(result.resolutionMs());
    qInfo("%s", qPrintable(figures));
    QVERIFY2(std::abs(median(errors->detectMs)) <= MedianWithinMs, qPrintable(figures));
    QVERIFY2(std::abs(median(errors->releaseMs)) <= MedianWithinMs, qPrintable(figures));
    // Each tone's own bound: its edge's readings either side and the play's audio time base.
    QVector<double> detectOver;
    QVector<double> releaseOver;
    for (int i = 0; i < result.tones.size(); ++i) {
        const receiver::ToneTiming &t = result.tones.at(i);
        // What is left of the error after its bounds: an error of -1.2 ms with bounds of 1.0 and
        // 0.5 leaves -0.3. Zero or less means the tone is within them.
        detectOver.append(std::abs(errors->detectMs.at(i)) - t.riseUncertaintyMs - result.audio.uncertaintyMs);
        releaseOver.append(std::abs(errors->releaseMs.at(i)) - t.fallUncertaintyMs - result.audio.uncertaintyMs);
    }
    std::sort(detectOver.begin(), detectOver.end());
    std::sort(releaseOver.begin(), releaseOver.end());
    // The values are signed, so this says that the tone at the 95th percentile still keeps within
    // its own bound, however wide or narrow that is.
    QVERIFY2(receiver::percentile(detectOver, 95) <= 0, qPrintable(figures));
    QVERIFY2(receiver::percentile(releaseOver, 95) <= 0, qPrintable(figures));
}

void TestTiming::faultyChipsAreFound_data()
{
    QTest::addColumn<double>("codeLateMs");
    QTest::addColumn<double>("gapMs");
    // Each row sets one fault and leaves the other at 0, so the checks also show that one fault is
    // not reported as the other.
    QTest::newRow("pin 7 before the code") << 3.0 << 0.0;
    QTest::newRow("two pulses in a tone") << 0.0 << 3.0;
}

void TestTiming::faultyChipsAreFound()
{
    QFETCH(double, codeLateMs);
    QFETCH(double, gapMs);
    sim::ListenOptions options = referenceReceiver();
    // Milliseconds to nanoseconds: 3 ms is 3000000 ns, and 0 leaves the fault out.
    options.faults.codeLateNs = qint64(codeLateMs * 1e6);
    options.faults.doublePulseGapNs = qint64(gapMs * 1e6);
    QString error;
    // Each symbol four times: the code must change on every tone, or a late code hides.
    const std::optional<TimedPlay> played = playShortPlan(options, &error);
    // A faulty chip must not make the play itself fail: the fault belongs in the result, with
    // error left for a run that could not be done.
    QVERIFY2(played, qPrintable(error));
    const receiver::TimingResult &result = played->result;
    QVERIFY(!receiver::timingPassed(result));
    QCOMPARE(result.tones.size(), shortPlan().symbols.size() * shortPlan().repeat);
    int doubles = 0;
    for (const receiver::Glitch &g : result.glitches)
        doubles += g.kind == receiver::GlitchKind::Double ? 1 : 0;
    for (const receiver::ToneTiming &t : result.tones) {
        QVERIFY(t.detected());
        // Holds for each tone and in both directions: wrong on all with the late code, right on
        // all when only the pulse is split.
        QCOMPARE(t.codeValidAtRise, codeLateMs == 0);
        QCOMPARE(t.doubleRegistration(), gapMs > 0);
    }
    // One double per tone, so 16 for the short plan: a glitch reported twice or missed once breaks
    // the count.
    QCOMPARE(doubles, gapMs > 0 ? int(result.tones.size()) : 0);
    const receiver::TimingRow all = receiver::timingRows(result).last();
    QCOMPARE(all.codeFailures, codeLateMs > 0 ? int(result.tones.size()) : 0);
    // Equal to the doubles alone, so neither fault brings up a glitch of another kind.
    QCOMPARE(all.glitches, doubles);
}

// The same measurement as in delaysMatchTheReceiversTruth, but through the rig program and its
// options, checked by what it prints and writes: table, JSON, JUnit and page.
void TestTiming::rigTimingWritesEveryOutput()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start({"--listen", "--receiver", "reference", "--accept-ms", "34", "--reject-ms", "26",
                          "--min-level-dbfs", "-45", "--detect-delay-ms", "10", "--release-delay-ms", "5"},
                         &error),
             qPrintable(error));
    QTemporaryDir out;
    const RigResult r = runRig({"timing", "--port", board.port(), "--symbols", "159D", "--repeat", "8", "--json",
                                out.filePath("run.json"), "--junit", out.filePath("junit.xml"), "--report",
                                out.filePath("report")},
                               RigTimeoutMs);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The table: one row per symbol and one for all, the resolution in its header.
    QVERIFY2(r.out.contains("resolution ±") && r.out.contains("sampling fast: period median"), r.out.constData());
    // The line break before and the space after tie the symbol to the start of a row, so a 1 or 5
    // inside some figure does not count.
    for (const char *row : {"\n1 ", "\n5 ", "\n9 ", "\nD ", "\nall "})
        QVERIFY2(r.out.contains(row), r.out.constData());

    const QJsonObject run = readJson(out.filePath("run.json"));
    const QJsonObject timing = run.value("receiverTiming").toObject();
    // Four symbols eight times.
    QCOMPARE(timing.value("tones").toArray().size(), 32);
    QVERIFY(timing.value("passed").toBool());
    // Where the tone and pause came from reaches the table and the JSON.
    QVERIFY2(r.out.contains("under q24-na: tone = nominal (no --profile given)"), r.out.constData());
    QCOMPARE(timing.value("profile").toString(), QString("q24-na"));
    QCOMPARE(timing.value("pauseFrom").toString(), QString("nominal (no --profile given)"));
    QCOMPARE(run.value("sampling").toObject().value("mode").toString(), QString("fast"));
    QVERIFY(run.value("sampling").toObject().value("periodP99Ms").toDouble() > 0);
    QVERIFY(!run.value("audioTimeBase").toObject().value("method").toString().isEmpty());
    // The row over all tones comes last, the same order that the tests using
    // timingRows(...).last() rely on.
    const QJsonObject all = timing.value("summary").toArray().last().toObject();
    QCOMPARE(all.value("symbol").toString(), QString("all"));
    const double detect = all.value("detectMs").toObject().value("median").toDouble();
    // Expects 34 - 1 + 10 = 43 ms. No truth is at hand here, so the slack of the receiver's
    // decision and the error of measuring add up to 4 ms.
    QVERIFY2(std::abs(detect - (34 - 1 + 10)) <= DecisionSlackMs + MedianWithinMs, qPrintable(QString::number(detect)));

    QFile junit(out.filePath("junit.xml"));
    QVERIFY(junit.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(junit.readAll());
    int cases = 0;
    // Counts elements through a parser, so the file has to be well-formed; hasError() below
    // catches one that breaks off.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("testcase"))
            ++cases;
    QVERIFY(!xml.hasError());
    // As many as the table has rows: four symbols and the one for all.
    QCOMPARE(cases, 5);

    // The page: both histograms, their bins counting every tone, and the diagram with its times.
    QFile page(out.filePath("report/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    QCOMPARE(html.count("class=\"chart histogram\""), 2);
    QVERIFY(html.contains("class=\"detect\"") && html.contains("class=\"release\""));
    // Drawn for real, since markup can hold the right classes and still show nothing.
    const QImage shot = renderPage(page.fileName(), 900, PageShotHeightPx, &error);
    QVERIFY2(!shot.isNull(), qPrintable(error));
    // Set the variable to a file path to keep the picture for a look; the test does not depend on
    // it.
    if (const QByteArray keep = qgetenv("TIMING_SCREENSHOT"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep));
    // A tolerance of 4 per colour lets slight rendering differences pass, and 300 pixels are more
    // than stray dots would give.
    QVERIFY(countPixels(shot, QColor("#1565c0"), 4) > 300);   // bins and the tone
    QVERIFY(countPixels(shot, QColor(receiver::PinColour), 4) > 300);
}

void TestTiming::calibrationSaysWhatItSaw_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");
    // Calibration goes by a tone that pin 7 answers. With the first one dropped it must go on to
    // the second, say so, and still end with 0.
    QTest::newRow("first tone missed") << QStringList{"--drop-first", "1"} << QStringList{} << 0
                                       << QStringList{"pin 7 rose", "(tone 2 of at most 3)"};
    // Its reply to the rig's reset comes during the first reading, which must not make the pins'
    // state before the first tone unknown.
    QTest::newRow("late board") << QStringList{"--fault", "slow", "--slow-ms", "40"}
                                << QStringList{"--tone-ms", "150", "--pause-ms", "150"} << 0
                                << QStringList{"(tone 1 of at most 3)", "timing: pass"};
    // The null sink plays at once; the receiver's rise comes some 40 ms in.
    QTest::newRow("rise inside the latency given")
        << QStringList{} << QStringList{"--output-latency-ms", "60"} << 2
        << QStringList{"pin 7 rose", "ms after the tone, before the 60 ms output latency given"};
}

void TestTiming::calibrationSaysWhatItSaw()
{
    QFETCH(QStringList, receiver);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    SimBoard board;
    QString error;
    QVERIFY2(board.start(QStringList{"--listen", "--receiver", "reference"} + receiver, &error), qPrintable(error));
    // One symbol once keeps the timing itself short, as the row is about what calibration reports
    // before it.
    const RigResult r = runRig(QStringList{"timing", "--port", board.port(), "--symbols", "1", "--repeat", "1"}
                                   + arguments,
                               RigTimeoutMs);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    // Both streams together, because a row's words may stand in the table or in the messages.
    const QByteArray both = r.out + r.err;
    for (const QString &words : said)
        QVERIFY2(both.contains(words.toUtf8()), both.constData());
}

// The sampling figures are the whole play's, not the calibration's.
void TestTiming::errorsSampleTheWholeRun()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start({"--listen", "--receiver", "reference"}, &error), qPrintable(error));
    QTemporaryDir out;
    // Enough tones that the play far outlasts the calibration; with few, sampling figures taken
    // from the wrong play could still reach the limit below.
    constexpr int Digits = 40;
    constexpr double ToneMs = 50;
    const RigResult r = runRig({"errors", "--port", board.port(), "--digits", QString::number(Digits), "--tone-ms",
                                QString::number(ToneMs), "--pause-ms", QString::number(ToneMs), "--json",
                                out.filePath("run.json")},
                               RigTimeoutMs);
    // Either code is accepted, as this test reads the sampling figures and does not judge the
    // digits.
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, r.err.constData());
    const QJsonObject sampling = readJson(out.filePath("run.json")).value("sampling").toObject();
    // The number of readings times their usual distance approximates how long the sampler ran.
    const double sampledMs = sampling.value("readings").toDouble() * sampling.value("periodMedianMs").toDouble();
    // Each digit has a tone and an equal pause: 40 x 2 x 50 = 4000 ms, of which at least 2000 must
    // be covered by sampling.
    const double playedMs = Digits * 2 * ToneMs;
    // Readings times the median period undercounts when some periods are long (the player's
    // threads start beside the sampler), but the calibration's play alone is under a tenth of it.
    QVERIFY2(sampledMs >= playedMs / 2, qPrintable(QString("%1 ms sampled of %2 ms played").arg(sampledMs).arg(playedMs)));
}

void TestTiming::aStoppedTimingKeepsItsTones()
{
    SimBoard board;
    QString error;
    QVERIFY2(board.start({"--listen", "--receiver", "reference"}, &error), qPrintable(error));
    QTemporaryDir out;
    // Driven directly and not through runRig, because the signal has to arrive in the middle of
    // the run.
    QProcess rig;
    rig.start(builtProgram("dtmf-rig"), {"timing", "--port", board.port(), "--json", out.filePath("run.json")});
    QVERIFY(rig.waitForStarted());
    // Collects across reads, since the awaited words may arrive split over two of them.
    QByteArray progress;
    // Stopped once the second round's tones were measured.
    QTRY_VERIFY_WITH_TIMEOUT((progress += rig.readAllStandardError()).contains("timing 3/8: 16 tones"), RigTimeoutMs);
    ::kill(pid_t(rig.processId()), SIGINT);
    QVERIFY(rig.waitForFinished(RigTimeoutMs));
    // An interrupted run ends with its own exit code through a normal exit; a process killed by
    // the signal would not have written the JSON read next.
    QCOMPARE(rig.exitCode(), 3);
    const QJsonObject run = readJson(out.filePath("run.json"));
    QVERIFY(run.value("incomplete").toBool());
    const QJsonObject timing = run.value("receiverTiming").toObject();
    QVERIFY(timing.value("incomplete").toBool());
    const qsizetype tones = timing.value("tones").toArray().size();
    // At least the 16 tones reported before the signal, and fewer than 128, so the run did stop
    // short of its end.
    QVERIFY2(tones >= 16 && tones < 128, qPrintable(QString::number(tones)));
}

// Runs under QCoreApplication, so no display is needed. The .moc must be included after it because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
