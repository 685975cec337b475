/*
 * Checks, with QtTest, how a receiver run is planned, played, judged and reported, from the
 * suites' figures and the option parsers to the text, HTML, JSON and JUnit outputs. Many slots
 * come in pairs: X_data fills a table of rows and X runs once per row, fetching the columns by
 * name, so the two must agree on names and types. ScriptedLoop supplies the RunIo callbacks and
 * moves its own clock on when polled, so whole runs are repeatable and take no real time.
 * Hand-built results such as sampleReport and spreadTiming go straight into the output functions,
 * where the same fact is looked for in several formats.
 */
#include "dtmf/codetable.h"
#include "receiver/chartsvg.h"
#include "receiver/finding.h"
#include "receiver/outputs.h"
#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "rig/receiveroptions.h"
#include "receiver/report.h"
#include "receiver/resultcharts.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timingreport.h"
#include "receiver/verdict.h"
#include "tests/support/pagerender.h"
#include "receiver/impairmentfigures.h"
#include "tone/recording.h"
#include "tone/sequence.h"
#include "tone/wavfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <cmath>
#include <functional>

using namespace receiver;
using namespace rig;

namespace {

// The board key that shows symbol with tone valid high, and with it low (code latched).
QString keyOf(QChar symbol, bool toneValid = true)
{
    // Entries read like "90=1": two hex digits, an equals sign and the symbol. The first entry
    // that ends in the equals sign and the symbol gives the key; a symbol without an entry falls
    // through to an empty string.
    for (const QString &entry : buildDtmfCodes())
        if (entry.endsWith(QLatin1Char('=') + symbol)) {
            const uint value = entry.left(2).toUInt(nullptr, 16);
            // Pin 7 is the top bit of the byte, so masking with 0x7F drops tone valid and leaves
            // the latched code: 0x90 for symbol 1 becomes 0x10. The result is upper case and
            // padded to two digits, because keys are compared as text and a value below 16 would
            // otherwise come out one character long.
            return QString::number(toneValid ? value : value & 0x7fU, 16).toUpper().rightJustified(2, '0');
        }
    return {};
}

// A built-in profile by name (q24-na when the name is unknown, which the figure test catches).
Profile builtIn(const QString &name = QLatin1String(DefaultProfileName))
{
    // The error text is dropped and an unknown name quietly becomes the first built-in profile. A
    // caller for whom the profile matters has to compare the name of what it got, as
    // boundariesAgainstTheLimits does.
    QString error;
    return findProfile(name, &error).value_or(builtInProfiles().first());
}

using Reading = std::pair<qint64, QByteArray>;

// The key changes the monitor's decoder reports for these readings (ms since the run began).
QVector<KeyChange> decode(const QVector<Reading> &readings)
{
    // One start time serves as the decoder's origin and as the base of the fed readings, so the
    // reported times depend on the given offsets alone and not on how long the loop takes.
    const DecoderClock::time_point start = DecoderClock::now();
    TDtmfDecoder decoder(buildDtmfCodes(), start);
    QVector<KeyChange> changes;
    // The hook has to be set before the first feed, or the change caused by the first reading
    // would be missed. It writes to a local by reference, which holds because the decoder is fed
    // only inside this function.
    decoder.setChangeHook([&](const KeyChange &c) { changes.append(c); });
    for (const auto &[ms, key] : readings)
        decoder.feed(key, start + std::chrono::milliseconds(ms));
    return changes;
}

// What a receiver that holds pin 7 for each detection shows on the board.
QVector<KeyChange> pinsFor(const QVector<Detection> &detections, qint64 holdMs = 20)
{
    // The leading "00" reading puts pin 7 low at time 0, so the first detection is a true rise. A
    // detection of "1" at 80 ms with the default hold gives "90" at 80 and "10" at 100. Detections
    // must come in time order and further apart than holdMs, since the readings are appended as
    // they come and not sorted.
    QVector<Reading> readings{{0, "00"}};
    for (const Detection &d : detections) {
        readings.append({qint64(d.ms), keyOf(d.symbol.at(0)).toLatin1()});
        readings.append({qint64(d.ms) + holdMs, keyOf(d.symbol.at(0), false).toLatin1()});
    }
    return decode(readings);
}

// A receiver that succeeds on one side of a threshold, for driving sweeps without audio.
SweepPoint playThreshold(double value, double threshold, bool succeedsAbove, int trials = 1)
{
    // A value equal to the threshold counts as above it. The outcome is all or nothing: with
    // threshold 31.3 and succeedsAbove set, 30 gives 0 successes and 35 gives all its trials.
    const bool above = value >= threshold;
    return {value, trials, above == succeedsAbove ? trials : 0};
}

// The audio and the board behind a run, scripted on a clock of its own that each polling cycle
// moves 1 ms on: a play's first sample sounds LatencyMs after it was asked for, and the receiver
// raises pin 7 DelayMs into every tone and drops it ReleaseMs after it.
struct ScriptedLoop
{
    // The latency has to stay out of measured delays. With these figures pin 7 rises 67 ms after
    // the play was asked for but 30 ms after its first sample, so timing from the wrong instant
    // shows up as 37 ms too much.
    static constexpr qint64 LatencyMs = 37;
    static constexpr qint64 DelayMs = 30;
    static constexpr qint64 ReleaseMs = 12;

    qint64 now = 0;
    // The clock at each request for a play. Its size doubles as the number of the current play,
    // counted from 1, which stalled(), the link loss and the audio failure compare against.
    QVector<qint64> requests;
    qint64 playStart = 0;
    double lengthMs = 0;
    QVector<std::pair<qint64, QByteArray>> pending;  // key changes still to come, in order
    // Starts with one low reading, so changes.last() is valid from the first polling cycle on.
    QVector<KeyChange> changes{{0, "00", {}}};
    // Set: every polling cycle is a stamped reading of the pins, as the fast sampler gives.
    bool stamped = false;
    // Grows by one reading per polling cycle that is not stalled, over the whole life of the loop.
    // The samples callback cuts out the part a caller asks for.
    QVector<PinSample> readings;
    // Each polling cycle moves the clock this far: a slow board's readings.
    qint64 stepMs = 1;
    // The sampler unscheduled for stallMs from stallFromMs into each of the first stalledPlays
    // plays: no reading, and what the pins did meanwhile unseen but their last state.
    qint64 stallFromMs = 20;
    // At 0 the stall window is empty, because no clock value can be both at or after its start and
    // before its end.
    qint64 stallMs = 0;
    int stalledPlays = 0;
    // The last pin state that came due during a stall, held back until readings resume. Earlier
    // states of the same stall are overwritten and so lost.
    std::optional<QByteArray> unseen;
    // The link is lost in this play's settling (from 1), its tones all heard and released; or
    // the audio output fails as this play's signal ends.
    int loseLinkInPlay = -1;
    // Plays are numbered from 1, so -1 matches no play and turns the failure off.
    int failAudioInPlay = -1;

    bool stalled() const
    {
        // The window runs from stallFromMs to stallFromMs + stallMs after the play's first sample,
        // start included and end excluded. For a 150 ms stall that is 20 up to but not including
        // 170 ms into the play.
        return requests.size() <= stalledPlays && now >= playStart + stallFromMs
               && now < playStart + stallFromMs + stallMs;
    }
    void seeKey(const QByteArray &key)
    {
        // Looks the symbol up by the key's hex digits; mid(3) skips the two digits and the equals
        // sign. A key without an entry is recorded with a null symbol. The comparison is case
        // sensitive and relies on keyOf writing upper case.
        QString symbol;
        for (const QString &entry : buildDtmfCodes())
            if (entry.startsWith(QString::fromLatin1(key) + QLatin1Char('=')))
                symbol = entry.mid(3);
        // The change is stamped with the clock of the cycle that saw it, not with the time the pin
        // moved. With a coarse stepMs or after a stall the two differ, as they would on a slow
        // board.
        changes.append({now, key, symbol});
    }

    RunIo io()
    {
        // The callbacks capture this, so the loop must stay where it is and outlive any
        // ReceiverRun built from the returned RunIo. Settings read when a callback runs, such as
        // the stall figures, may still be changed after this call; stamped may not, as it decides
        // here which callbacks exist.
        RunIo io;
        io.nowMs = [this] { return double(now); };
        io.startPlay = [this](const ToneParams &tones, const QString &, double *length, QString *) {
            // Recorded before anything else, so that requests.size() is already this play's own
            // number whenever a later callback looks at it.
            requests.append(now);
            playStart = now + LatencyMs;
            lengthMs = playLengthMs(tones);
            *length = lengthMs;
            // Interval i is matched with symbol i, which holds while each tone sounds in one
            // piece. Tones with a break give two intervals per symbol and would run past the end
            // of the symbol string, so plays with a break must not go through this loop.
            const QVector<Interval> played = toneIntervals(tones, double(playStart));
            for (int i = 0; i < played.size(); ++i) {
                const QChar symbol = symbolsOf(tones).at(i);
                // A 50 ms tone that starts at 37 ms is seen high at 67 and low again at 99, which
                // is its end at 87 plus 12. The queue stays in time order only if a tone lasts at
                // least 18 ms, because the rise comes 30 ms after its start and the fall 12 ms
                // after its end.
                pending.append({qint64(played.at(i).fromMs) + DelayMs, keyOf(symbol).toLatin1()});
                pending.append({qint64(played.at(i).toMs) + ReleaseMs, keyOf(symbol, false).toLatin1()});
            }
            return true;
        };
        io.playFinished = [this](QString *error) {
            // The end is counted from the first sample and not from the request, so the latency
            // adds to the time a play takes. The length is cut to whole milliseconds to match the
            // clock.
            if (now < playStart + qint64(lengthMs))
                return false;
            // The failing play also reports itself finished. The text left in error is what sets
            // it apart from a play that ended well.
            if (requests.size() == failAudioInPlay)
                *error = QStringLiteral("the audio device went away");
            return true;
        };
        io.playStartMs = [this]() -> std::optional<double> {
            // Until the latency has passed there is no start time to give, so a caller has to keep
            // polling before it can time anything from the play.
            if (now < playStart)
                return std::nullopt;
            return double(playStart);
        };
        io.pollOnce = [this](QString *error) {
            // The last pin 7 fall is due ReleaseMs after the last tone ends, so by now the play's
            // tones have been seen and released. The failure therefore hits a play that looks
            // whole, in its settling. The clock does not move on in the failing cycle.
            if (requests.size() == loseLinkInPlay && now > playStart + qint64(lengthMs) + ReleaseMs) {
                *error = QStringLiteral("/dev/scripted: the board stopped answering");
                return false;
            }
            // The only place where the clock advances. Code that waits without polling would wait
            // forever on this loop.
            now += stepMs;
            // While stalled, due key changes are consumed but only the last is remembered, and no
            // reading is stored, which leaves a hole in the stamped samples. The poll still
            // succeeds, as the board itself has not failed.
            if (stalled()) {
                while (!pending.isEmpty() && pending.first().first <= now)
                    unseen = pending.takeFirst().second;
                return true;
            }
            // The first reading after a stall reports where the pins ended up, if that differs
            // from the last key seen. A tone that rose and fell inside the stall thus shows as its
            // latched code alone, say "10" after "00", with no high ever reported.
            if (unseen && *unseen != changes.last().key)
                seeKey(*unseen);
            unseen.reset();
            // Changes that came due since the last cycle are taken together and get the same time,
            // so at 60 ms a step a rise and the fall after it can coincide.
            while (!pending.isEmpty() && pending.first().first <= now)
                seeKey(pending.takeFirst().second);
            // The key's hex text becomes the pin byte again, and the closing true marks the reply
            // as whole.
            readings.append({double(now), 0, quint8(changes.last().key.toUInt(nullptr, 16)), true});
            return true;
        };
        io.changes = [this] { return changes; };
        // The samples callback is installed only if stamped was set before io() was called.
        // Without it a run has key changes but no stamped readings, and so no sampling figures.
        if (stamped) {
            io.samples = [this](double fromMs) {
                QVector<PinSample> since;
                for (const PinSample &r : readings)
                    if (r.atMs >= fromMs)
                        since.append(r);
                return since;
            };
        }
        return io;
    }
};

TestVector vectorNamed(const QString &name, Suite suite = Suite::Standard)
{
    // An unknown name gives an empty TestVector and not a failure. Callers that loop over its
    // steps would then check nothing, so they need to compare the name first, as standardFigures
    // does.
    for (const TestVector &v : suiteVectors(builtIn(), suite))
        if (v.name == name)
            return v;
    return {};
}

RunReport sampleReport()
{
    // The shared report of the output slots: one vector that passes, one that fails, one whose
    // name needs escaping, a sweep with a clear boundary and a short timing trace. Several slots
    // rely on its exact counts and figures, so a change here moves expectations in the JSON,
    // JUnit, table and page checks.
    RunReport report;
    report.command = QStringLiteral("test");
    report.port = QStringLiteral("/dev/ttyACM0");
    report.started = QStringLiteral("2026-12-22T04:00:00.000+00:00");
    report.calibrationMs = 31.5;
    report.vectors.append(judgeVector(vectorNamed(QStringLiteral("nominal"), Suite::Quick),
                                      {{10, "1"}, {110, "5"}, {210, "9"}, {310, "D"}}));
    // This vector wants nothing detected, so the single "1" makes it fail and with it the whole
    // report.
    report.vectors.append(judgeVector(vectorNamed(QStringLiteral("too-short"), Suite::Quick), {{5, "1"}}));
    TestVector odd = vectorNamed(QStringLiteral("nominal"), Suite::Quick);
    // Angle brackets, an ampersand and quotes break HTML and XML output wherever a name is written
    // without escaping.
    odd.name = QStringLiteral("odd <name> & \"quotes\"");
    report.vectors.append(judgeVector(odd, {{10, "1"}, {110, "5"}, {210, "9"}, {310, "D"}}));
    SweepResult sweep;
    sweep.param = SweepParam::Duration;
    sweep.from = 10;
    sweep.to = 50;
    // The rates are 0, 0, 0.5, 1 and 1, so the 50 % crossing falls on 30 ms. Half the distance
    // between neighbouring steps gives the uncertainty of 5 ms that terminalTable expects.
    sweep.points = {{10, 4, 0}, {20, 4, 0}, {30, 4, 2}, {40, 4, 4}, {50, 4, 4}};
    sweep.boundary = boundaryFromPoints(sweep.points);
    sweep.limits = profileLimits(builtIn(), sweep.param);
    // 30 lies strictly between the limits of 23 and 40 ms, so the sweep passes while the report as
    // a whole does not.
    sweep.passed = boundaryMeetsLimits(sweep.limits, sweep.boundary);
    report.sweeps.append(sweep);
    report.timing = TimingTrace{QStringLiteral("nominal"),
                                {{1000, 1050}, {1100, 1150}},
                                {{1030, 1065}, {1131, 1170}}};
    return report;
}

// Twenty-one tones of two symbols with spread delays, a double registration on the third tone, and
// readings 2 ms apart: every delay ±1 ms.
TimingResult spreadTiming()
{
    TimingResult result;
    result.toneMs = 40;
    result.pauseMs = 40;
    result.profile = QStringLiteral("q24-na");
    result.sampling.p99PeriodMs = 2;
    // Indexes 0 to 20 make 21 tones. The even ones are symbol 1, eleven of them, and the odd ones
    // symbol 5, ten of them.
    for (int i = 0; i <= 20; ++i) {
        ToneTiming t;
        t.index = i;
        t.symbol = i % 2 ? QLatin1Char('5') : QLatin1Char('1');
        t.startMs = 1000 + 80 * i;
        t.endMs = t.startMs + 40;
        t.detectMs = 20 + i;        // 20 .. 40
        t.releaseMs = 60 - 2 * i;   // 20 .. 60
        // The edges are derived from the delays so that the figures agree with each other. Tone i
        // is high for 40 + (60 - 2i) - (20 + i) = 80 - 3i ms, from 80 down to 20. Tone 0 falls at
        // 1100 and tone 1 rises at 1101, so neighbouring highs stay apart and in order.
        t.riseMs = t.startMs + *t.detectMs;
        t.fallMs = t.endMs + *t.releaseMs;
        t.highMs = *t.fallMs - *t.riseMs;
        t.codeValidAtRise = true;
        t.seenAtRise = t.symbol;
        t.rises = 1;
        result.tones.append(t);
    }
    // The tone with index 2 runs from 1160 to 1200 ms, and the glitch at 1195 lies inside it. The
    // rise count and the glitch entry describe the same double registration and have to be changed
    // together. This is the one tone that verdictLineNamesWhatFailed counts as failed.
    result.tones[2].rises = 2;
    result.glitches.append({GlitchKind::Double, 1195, 8, 2});
    return result;
}

// The cells of the timing table's row for label, as the text table or the page gives them.
QStringList timingCells(const QString &format, const TimingResult &result, const QString &label)
{
    // Columns in the text table are set apart by two or more spaces, while the statistics inside a
    // cell use single ones, so "20 / 30 / 39 / 40" survives the split as one cell. The trailing
    // space after the label keeps "1" from matching a line that starts with a longer number.
    if (format == QLatin1String("text")) {
        for (const QString &line : timingTable(result).split(QLatin1Char('\n')))
            if (line.startsWith(label + QLatin1Char(' ')))
                return line.split(QRegularExpression(QStringLiteral("\\s{2,}")));
        return {};
    }
    const QString html = timingHtml(result);
    // The label goes into the pattern unescaped, which suits plain labels such as "1" and "all".
    // The dot does not match a line break, so the row has to stand on one line of the page.
    const QRegularExpression row(QStringLiteral("<tr><td>%1</td>(.*?)</tr>").arg(label));
    const QRegularExpressionMatch m = row.match(html);
    if (!m.hasMatch())
        return {};
    // The label was consumed by the row pattern and is put back as the first cell, so that cell
    // numbers mean the same for the page and the text table.
    QStringList cells{label};
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<td[^>]*>(.*?)</td>")).globalMatch(m.captured(1));
    while (it.hasNext())
        cells << it.next().captured(1);
    return cells;
}

// "min / median / p95 / max" read back as numbers.
QVector<double> statsIn(const QString &cell)
{
    // Text that is no number reads as 0 here, so a malformed cell shows up as a wrong value in the
    // comparison and not as an error of its own.
    QVector<double> values;
    for (const QString &v : cell.split(QStringLiteral(" / ")))
        values.append(v.trimmed().toDouble());
    return values;
}

} // namespace

// The private slots are what QtTest runs, in the order they are declared. A slot whose name ends
// in _data is no test itself but supplies the rows for the slot named before the suffix, so
// renaming one of a pair means renaming the other.
class TestReceiverSuite : public QObject
{
    Q_OBJECT

private slots:
    void standardFigures_data();
    void standardFigures();
    void everyVectorStaysBelowFullScale();
    void quickSuiteCoversEveryFrequency();
    void selectingVectors();
    void vectorsBecomePlayableSequences();
    void speechIsCheckedBeforeTheFirstPlay_data();
    void speechIsCheckedBeforeTheFirstPlay();

    void detections_data();
    void detections();
    void pinSevenIntervals();
    void tonesWithABreak();
    void trialsSetTheSweptValue_data();
    void trialsSetTheSweptValue();
    void standardBandsOfEveryParameter();
    void verdicts_data();
    void verdicts();
    void delaysAtTheirResolution_data();
    void delaysAtTheirResolution();
    void histogramLabelClearsTheMedian_data();
    void histogramLabelClearsTheMedian();
    void calibration();

    void runTimesFromTheFirstSampleAndSettles();
    void vectorDelaysDoNotShiftWithALeadIn();
    void sweepWithNothingToPlayIsAnError();
    void failedRunsKeepWhatCameBefore_data();
    void failedRunsKeepWhatCameBefore();
    void gapsThatCanHideAnEdge_data();
    void gapsThatCanHideAnEdge();
    void gappedPlaysArePlayedAgain_data();
    void gappedPlaysArePlayedAgain();
    void boundaryFromSteps_data();
    void boundaryFromSteps();
    void bisectionConverges_data();
    void bisectionConverges();
    void bisectionWithoutCrossing();
    void bisectionStopsWhenTheIntervalNoLongerShrinks();
    void stepValues_data();
    void stepValues();
    void trialsAreScoredByTheirOwnDetections();
    void boundariesAgainstTheLimits_data();
    void boundariesAgainstTheLimits();

    void badOptionsAreNamed_data();
    void badOptionsAreNamed();
    void digitErrors_data();
    void digitErrors();
    void wilsonIntervals_data();
    void wilsonIntervals();
    void rateTexts_data();
    void rateTexts();
    void cleanDigitsByTheWilsonInterval();
    void errorRatesAreJudgedOnlyAgainstAGivenRate_data();
    void errorRatesAreJudgedOnlyAgainstAGivenRate();
    void errorsOptions();
    void longErrorRunsPlayInParts();
    void talkOffSummaryInEveryOutput();
    void impairmentsSuiteAndSweeps();
    void errorRateChart();
    void sweepOptions();
    void testOptions();

    void niceTicks_data();
    void niceTicks();
    void htmlIsWellFormedAndSelfContained();
    void chartsAreVisibleInChromium();
    void pageClosesEveryElementAsHtmlReadsIt();
    void chartDrawsBandsInsideThePlot();
    void chartBandsAreCutToThePlot_data();
    void chartBandsAreCutToThePlot();
    void chartSvgCarriesEachItem();
    void junitShape();
    // The timing report's table and glitches, in each format.
    void timingStatisticsInTheirColumns_data();
    void timingStatisticsInTheirColumns();
    void timingFiguresAtTheResolution_data();
    void timingFiguresAtTheResolution();
    void glitchesNameTheirToneFromOne_data();
    void glitchesNameTheirToneFromOne();
    // The finding: one judgement and one way of writing a figure for every output.
    void verdictLineNamesWhatFailed_data();
    void verdictLineNamesWhatFailed();
    void mapFindingsPerSymbol_data();
    void mapFindingsPerSymbol();
    void sweepFindingInEveryOutput_data();
    void sweepFindingInEveryOutput();
    void vectorConditionsInEveryOutput_data();
    void vectorConditionsInEveryOutput();
    void sweepConditionsInEveryOutput_data();
    void sweepConditionsInEveryOutput();
    void suiteVersionAndFiguresInEveryOutput_data();
    void suiteVersionAndFiguresInEveryOutput();
    void judgingAFinding_data();
    void judgingAFinding();
    void figuresAtTheirUncertainty_data();
    void figuresAtTheirUncertainty();
    void jsonRoundTrip();
    void outputsAreCheckedFirstAndWrittenDespiteOneFailing();
    void terminalTable();
};

// One row per vector of the standard suite. The first string is the row's label in the log and the
// second the vector's real name. The last column tells whether the receiver has to report the
// tones or must stay silent.
void TestReceiverSuite::standardFigures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("toneMs");
    QTest::addColumn<double>("pauseMs");
    QTest::addColumn<double>("levelDbm0");
    QTest::addColumn<double>("twistDb");
    QTest::addColumn<double>("lowPct");
    QTest::addColumn<double>("highPct");
    QTest::addColumn<double>("breakMs");
    QTest::addColumn<bool>("seen");

    QTest::newRow("nominal") << "nominal" << 50.0 << 50.0 << -10.0 << 0.0 << 0.0 << 0.0 << 0.0 << true;
    QTest::newRow("shortest") << "shortest-tone" << 40.0 << 40.0 << -10.0 << 0.0 << 0.0 << 0.0 << 0.0 << true;
    // A 53 ms tone and a 40 ms pause make 93 ms per symbol, so this is a rate figure and the tone
    // alone is longer than the shortest allowed.
    QTest::newRow("fastest") << "fastest-rate" << 53.0 << 40.0 << -10.0 << 0.0 << 0.0 << 0.0 << 0.0 << true;
    QTest::newRow("+1.5") << "offset-plus" << 50.0 << 50.0 << -10.0 << 0.0 << 1.5 << 1.5 << 0.0 << true;
    QTest::newRow("-1.5") << "offset-minus" << 50.0 << 50.0 << -10.0 << 0.0 << -1.5 << -1.5 << 0.0 << true;
    QTest::newRow("+/-1.5") << "offset-low-plus-high-minus" << 50.0 << 50.0 << -10.0 << 0.0 << 1.5 << -1.5
                            << 0.0 << true;
    QTest::newRow("-/+1.5") << "offset-low-minus-high-plus" << 50.0 << 50.0 << -10.0 << 0.0 << -1.5 << 1.5
                            << 0.0 << true;
    QTest::newRow("twist +4") << "twist-forward" << 50.0 << 50.0 << -10.0 << 4.0 << 0.0 << 0.0 << 0.0 << true;
    QTest::newRow("twist -8") << "twist-reverse" << 50.0 << 50.0 << -10.0 << -8.0 << 0.0 << 0.0 << 0.0 << true;
    QTest::newRow("0 dBm0") << "level-max" << 50.0 << 50.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << true;
    QTest::newRow("-25 dBm0") << "level-min" << 50.0 << 50.0 << -25.0 << 0.0 << 0.0 << 0.0 << 0.0 << true;
    // The tone length includes the break: 25 ms of tone, 10 ms of silence and 25 ms of tone make
    // the 60.
    QTest::newRow("bridged") << "bridged-break" << 60.0 << 50.0 << -10.0 << 0.0 << 0.0 << 0.0 << 10.0 << true;
    QTest::newRow("23 ms") << "too-short" << 23.0 << 50.0 << -10.0 << 0.0 << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("+3.5") << "offset-reject-plus" << 50.0 << 50.0 << -10.0 << 0.0 << 3.5 << 3.5 << 0.0 << false;
    QTest::newRow("-3.5") << "offset-reject-minus" << 50.0 << 50.0 << -10.0 << 0.0 << -3.5 << -3.5 << 0.0
                          << false;
    QTest::newRow("-55 dBm0") << "too-quiet" << 50.0 << 50.0 << -55.0 << 0.0 << 0.0 << 0.0 << 0.0 << false;
}

void TestReceiverSuite::standardFigures()
{
    QFETCH(QString, name);
    QFETCH(double, toneMs);
    QFETCH(double, pauseMs);
    QFETCH(double, levelDbm0);
    QFETCH(double, twistDb);
    QFETCH(double, lowPct);
    QFETCH(double, highPct);
    QFETCH(double, breakMs);
    QFETCH(bool, seen);

    const TestVector v = vectorNamed(name);
    // Comes before the loop on purpose of order: an unknown name gives a vector without steps, for
    // which the loop below would run zero times and check nothing.
    QCOMPARE(v.name, name);
    QCOMPARE(symbolsOf(v.tone), QString::fromLatin1(StandardSymbols));
    for (const ToneStep &step : v.tone.steps) {
        QCOMPARE(step.toneMs, toneMs);
        QCOMPARE(step.pauseMs, pauseMs);
    }
    QCOMPARE(v.tone.levelDbm0, levelDbm0);
    QCOMPARE(v.tone.twistDb, twistDb);
    QCOMPARE(v.tone.lowOffsetPct, lowPct);
    QCOMPARE(v.tone.highOffsetPct, highPct);
    QCOMPARE(v.tone.breakMs, breakMs);
    // Compares two booleans, so a vector that should be rejected fails here just as well if it is
    // marked to be seen once.
    QCOMPARE(v.expect == Expect::EachOnce, seen);
    QVERIFY(!v.played.isEmpty());
}

void TestReceiverSuite::everyVectorStaysBelowFullScale()
{
    // Two components at their peaks must sum below 1.0 at the default reference, or the
    // generator would refuse (or clip) the loudest vectors.
    for (const TestVector &v : suiteVectors(builtIn(), Suite::Standard)) {
        const auto [low, high] = componentLevelsDbfs(v.tone, DefaultReferenceDbfs);
        // Twist is the high group's level less the low group's, so a negative twist means the high
        // group is the weaker one.
        QCOMPARE(high - low, v.tone.twistDb);
        // Levels turn into amplitudes by 10^(dB/20). At the default reference the loudest vector
        // has two components at -10 dBFS, each 0.316 of full scale, which sum to 0.632.
        const double peak = std::pow(10, low / 20) + std::pow(10, high / 20);  // 0 dBFS: a full-scale sine
        QVERIFY2(peak < 1.0, qPrintable(v.name));
    }
    // A level in dBm0 is added to the reference: -25 at a reference of -6 gives -31 dBFS, the same
    // for both groups as this vector has no twist.
    const auto [low, high] = componentLevelsDbfs(vectorNamed(QStringLiteral("level-min")).tone, -6);
    QCOMPARE(low, -31.0);
    QCOMPARE(high, -31.0);
}

void TestReceiverSuite::quickSuiteCoversEveryFrequency()
{
    const QVector<TestVector> quick = suiteVectors(builtIn(), Suite::Quick);
    const QVector<TestVector> standard = suiteVectors(builtIn(), Suite::Standard);
    // The two suites must match one to one by name and order. A report of one can then be read
    // against the other, and the difference lies in the symbols alone.
    QCOMPARE(quick.size(), standard.size());
    for (int i = 0; i < quick.size(); ++i) {
        QCOMPARE(quick.at(i).name, standard.at(i).name);
        QCOMPARE(symbolsOf(quick.at(i).tone), QStringLiteral("159D"));
    }
    // One row and one column of the keypad per symbol.
    const QString grid = QString::fromLatin1(StandardSymbols);
    QSet<int> rows;
    QSet<int> columns;
    // The symbols are laid out four to a row, so the index divided by 4 is the keypad row and the
    // remainder the column. A DTMF digit sends one frequency for its row and one for its column,
    // hence four different rows and four different columns mean all eight frequencies are heard.
    for (const QChar s : QStringLiteral("159D")) {
        rows.insert(int(grid.indexOf(s)) / 4);
        columns.insert(int(grid.indexOf(s)) % 4);
    }
    QCOMPARE(rows.size(), 4);
    QCOMPARE(columns.size(), 4);
}

void TestReceiverSuite::selectingVectors()
{
    const QVector<TestVector> all = suiteVectors(builtIn(), Suite::Standard);
    QString error;
    // Asked for in the reverse of suite order, which is what makes the order of the result below
    // worth checking.
    const auto chosen = selectVectors(all, {QStringLiteral("too-short"), QStringLiteral("nominal")}, &error);
    QVERIFY(chosen);
    QCOMPARE(chosen->size(), 2);
    QCOMPARE(chosen->at(0).name, QStringLiteral("nominal"));  // suite order, not the order asked
    QCOMPARE(chosen->at(1).name, QStringLiteral("too-short"));
    // An empty list of names means no filter and selects the whole suite.
    QCOMPARE(selectVectors(all, {}, &error)->size(), all.size());

    // One unknown name rejects the whole selection even though the other exists, so a mistyped
    // name cannot silently shorten a run.
    QVERIFY(!selectVectors(all, {QStringLiteral("nominal"), QStringLiteral("nominall")}, &error));
    QVERIFY2(error.contains(QStringLiteral("\"nominall\"")), qPrintable(error));
}

void TestReceiverSuite::vectorsBecomePlayableSequences()
{
    // Up to the loudest reference allowed, the generator takes every vector without clipping.
    for (const double reference : {DefaultReferenceDbfs, -7.0, -40.0})
        for (const TestVector &v : suiteVectors(builtIn(), Suite::Standard)) {
            const tone::Sequence seq = toSequence(v.tone, reference);
            // checkSequence answers with an empty string when the sequence can be played and
            // otherwise with the reason, which is why the same call serves as the condition and as
            // the message.
            QVERIFY2(tone::checkSequence(seq).isEmpty(), qPrintable(v.name + ": " + tone::checkSequence(seq)));
        }
    const tone::Sequence twist = toSequence(vectorNamed(QStringLiteral("twist-reverse")).tone, -12);
    // The level is the reference plus the vector's level, -12 + -10. Twist travels separately and
    // is not folded into the level.
    QCOMPARE(twist.levelDbfs, -22.0);
    QCOMPARE(twist.twistDb, -8.0);
    const tone::Sequence offsets = toSequence(vectorNamed(QStringLiteral("offset-low-plus-high-minus")).tone, -10);
    QCOMPARE(offsets.lowOffsetPct, 1.5);
    QCOMPARE(offsets.highOffsetPct, -1.5);
    QCOMPARE(int(offsets.symbols.size()), 16);

    // The break sits in the middle of each tone: 25 ms, 10 ms silent, 25 ms.
    const tone::Sequence bridged = toSequence(vectorNamed(QStringLiteral("bridged-break")).tone, -10);
    QCOMPARE(bridged.interruptMs, 10.0);
    // (60 - 10) / 2 = 25 ms of tone stand before the silence.
    QCOMPARE(bridged.interruptAtMs, 25.0);
    const std::vector<tone::SymbolSpan> spans = tone::layout(bridged);
    // The second symbol is looked at, so an error in where later tones begin would show as well as
    // one in the first tone.
    QCOMPARE(spans.at(1).gapStart - spans.at(1).toneStart, tone::samplesFor(25, bridged.rate));
    // Sixteen symbols of 60 + 50 ms make 1760 ms. playLengthMs counts the pause after the last
    // symbol too, and the generator has to agree to the sample, as the end of a play is worked out
    // from that length.
    QCOMPARE(tone::totalSamples(bridged), tone::samplesFor(playLengthMs(vectorNamed("bridged-break").tone), bridged.rate));
}

void TestReceiverSuite::speechIsCheckedBeforeTheFirstPlay_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<QString>("named");  // empty: accepted

    constexpr int Rate = 8000;
    const std::vector<qint16> second(Rate, 100);
    QByteArray manyChannels = tone::wavBytes(second, Rate);
    // Byte 22 of a plain WAV header holds the channel count as 16 bits, low byte first. With 65535
    // channels of 2 bytes one frame needs 131070 bytes, more than the 16000 bytes of data, so not
    // even one frame is whole and the sound lasts 0 ms.
    qToLittleEndian<quint16>(65535, manyChannels.data() + 22);
    QTest::newRow("one second") << tone::wavBytes(second, Rate) << "";
    QTest::newRow("empty data chunk") << tone::wavBytes({}, Rate) << "holds 0 ms of sound, less than the 1000 ms needed";
    QTest::newRow("65535 channels") << manyChannels << "holds 0 ms of sound";
    QTest::newRow("half a second") << tone::wavBytes(std::vector<qint16>(Rate / 2, 100), Rate)
                                   << "holds 500 ms of sound";
    // Full length but without a non-zero sample. What counts is sound and not duration, so the
    // file is measured as 0 ms.
    QTest::newRow("a second of silence") << tone::wavBytes(std::vector<qint16>(Rate, 0), Rate) << "holds 0 ms of sound";
    QTest::newRow("not a WAV") << QByteArray("not a sound at all") << "not a WAV file";
}

void TestReceiverSuite::speechIsCheckedBeforeTheFirstPlay()
{
    // The rows are 8 kHz files, and without a resampler they would be refused for their rate,
    // before the checks this slot is about.
    if (!tone::canResample())
        QSKIP("this build has no resampler for the 8 kHz recordings");
    QFETCH(QByteArray, wav);
    QFETCH(QString, named);
    QTemporaryDir dir;
    QFile file(dir.filePath("speech.wav"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav);
    // Closing writes the buffered bytes out, so that the parser reads the complete file.
    file.close();
    QString error;
    // Parsing the options already opens and measures the file, so a bad recording is refused here,
    // before a port or an audio device is touched.
    const auto options = parseReceiverTestOptions({"test", "--port", "p", "--speech", file.fileName()}, &error);
    if (named.isEmpty()) {
        QVERIFY2(options, qPrintable(error));
        // The recording is appended after the suite's own vectors.
        QCOMPARE(options->vectors.constLast().name, QStringLiteral("speech"));
        return;
    }
    QVERIFY(!options);
    // The message has to begin with the option's name, so a user with several options knows which
    // file is meant.
    QVERIFY2(error.startsWith(QLatin1String("--speech: ")) && error.contains(named), qPrintable(error));
}

// Each row is a run of board keys, one reading every 10 ms, and the symbols that should count as
// detected. A detection needs a change to a key with pin 7 high. The same key read again adds
// nothing, while a different key in between, even an unknown one, lets the same symbol count anew.
void TestReceiverSuite::detections_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("seen");

    QTest::newRow("one tone held") << QStringList{"00", "90", "90", "90", "10"} << "1";
    // "10" is the latched code of symbol 1 with pin 7 low. That drop is what splits two presses of
    // the same key, where the bridged row below it has none and gives one detection.
    QTest::newRow("same symbol twice, pin 7 low between") << QStringList{"00", "90", "10", "90", "10"} << "11";
    QTest::newRow("same symbol bridged") << QStringList{"00", "90", "90", "10"} << "1";
    QTest::newRow("straight to the next symbol") << QStringList{"90", "A0", "B0"} << "123";
    // The keys are compared as text before they are looked up, so a0 and A0 are two changes that
    // both mean symbol 2.
    QTest::newRow("letter case is a change") << QStringList{"a0", "A0"} << "22";
    QTest::newRow("unknown keys in between") << QStringList{"91", "90", "FF", "90"} << "11";
    QTest::newRow("a reading the same as the last") << QStringList{"90", "90", "A0", "A0", "90"} << "121";
    QTest::newRow("nothing but latched codes") << QStringList{"10", "20", "30"} << "";
}

void TestReceiverSuite::detections()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, seen);
    QVector<Reading> readings;
    for (int i = 0; i < keys.size(); ++i)
        readings.append({i * 10, keys.at(i).toLatin1()});
    const QVector<Detection> found = detectionsFrom(decode(readings));
    QCOMPARE(seenSymbols(found), seen);
    // Turns a detection's time back into the index of its reading, which proves it was stamped at
    // the reading that raised pin 7. The upper case is needed for the a0 row, as keyOf writes
    // capitals.
    for (const Detection &d : found)
        QCOMPARE(keys.at(int(d.ms) / 10).toUpper(), keyOf(d.symbol.at(0)));
}

void TestReceiverSuite::pinSevenIntervals()
{
    // The list mixes an unreadable key at 5 ms, a repeated reading at 12 and a change of code at
    // 45 while pin 7 stays high. None of them may open, close or split an interval.
    const QVector<KeyChange> changes = decode({{0, "00"}, {5, "garbage"}, {10, "90"}, {12, "90"}, {30, "10"},
                                               {40, "A0"}, {45, "B0"}, {60, "30"}, {80, "C0"}});
    // The last argument is the end of the recording. Pin 7 is still high after 80 ms, so that
    // interval is closed at 100 and not dropped.
    const QVector<Interval> high = pinHighIntervals(changes, ToneValidPin, 100);
    QCOMPARE(high.size(), 3);
    QCOMPARE(high.at(0).fromMs, 10.0);
    QCOMPARE(high.at(0).toMs, 30.0);
    QCOMPARE(high.at(1).fromMs, 40.0);  // a new code while pin 7 stays high is one interval
    QCOMPARE(high.at(1).toMs, 60.0);
    QCOMPARE(high.at(2).fromMs, 80.0);
    QCOMPARE(high.at(2).toMs, 100.0);
}

void TestReceiverSuite::tonesWithABreak()
{
    ToneParams p = uniformTones(QStringLiteral("12"), 60, 50);
    p.breakMs = 10;
    // Two symbols give four intervals, since the break cuts each tone in two: 1000 to 1025 and
    // 1035 to 1060. The second symbol starts one tone and one pause later, at 1000 + 60 + 50 =
    // 1110.
    const QVector<Interval> tones = toneIntervals(p, 1000);
    QCOMPARE(tones.size(), 4);
    QCOMPARE(tones.at(0).fromMs, 1000.0);
    QCOMPARE(tones.at(0).toMs, 1025.0);
    QCOMPARE(tones.at(1).fromMs, 1035.0);
    QCOMPARE(tones.at(1).toMs, 1060.0);
    QCOMPARE(tones.at(2).fromMs, 1110.0);
    // 2 x (60 + 50). The break lies inside the 60 ms and adds nothing to the length.
    QCOMPARE(playLengthMs(p), 220.0);
}

void TestReceiverSuite::trialsSetTheSweptValue_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<double>("value");

    QTest::newRow("duration") << "duration" << 31.0;
    QTest::newRow("pause") << "pause" << 17.0;
    QTest::newRow("break") << "break" << 12.0;
    QTest::newRow("offset-low") << "offset-low" << 2.2;
    QTest::newRow("offset-high") << "offset-high" << -2.7;
    QTest::newRow("twist") << "twist" << -6.5;
    QTest::newRow("level") << "level" << -33.0;
}

void TestReceiverSuite::trialsSetTheSweptValue()
{
    QFETCH(QString, param);
    QFETCH(double, value);
    // Dereferenced without a check, so a row must use a name that parseSweepParam knows.
    const SweepParam p = *parseSweepParam(param);
    const ToneParams trial = trialTones(p, value, QLatin1Char('5'));
    // What the trial plays, as the generator renders it: the swept value and nominal elsewhere.
    const tone::Sequence seq = toSequence(trial, DefaultReferenceDbfs);
    // A pause can be heard only between two tones, so a pause trial plays two symbols where the
    // other parameters listed play one.
    const bool pause = p == SweepParam::Pause;
    QCOMPARE(int(seq.symbols.size()), pause ? 2 : 1);
    // A break trial keeps two full halves of 50 ms around the silence. For a break of 12 ms the
    // tone lasts 112 ms, so lengthening the break does not shorten the sound on either side of it.
    QCOMPARE(seq.symbols.front().toneMs, p == SweepParam::Duration ? value
                                         : p == SweepParam::Break ? 2 * 50 + value
                                                                  : 50.0);
    if (pause)
        QCOMPARE(seq.symbols.front().pauseMs, value);
    QCOMPARE(seq.interruptMs, p == SweepParam::Break ? value : 0.0);
    if (p == SweepParam::Break)
        QCOMPARE(seq.interruptAtMs, 50.0);  // the break between two nominal halves
    QCOMPARE(seq.lowOffsetPct, p == SweepParam::OffsetLow ? value : 0.0);
    QCOMPARE(seq.highOffsetPct, p == SweepParam::OffsetHigh ? value : 0.0);
    QCOMPARE(seq.twistDb, p == SweepParam::Twist ? value : 0.0);
    // A level sweep replaces the nominal -10 dBm0 and does not add to it; both are counted from
    // the reference.
    QCOMPARE(seq.levelDbfs, DefaultReferenceDbfs + (p == SweepParam::Level ? value : -10.0));

    // A break is silence in the rendered tone: the longest run of zero samples in it.
    if (p == SweepParam::Break) {
        const std::vector<qint16> pcm = tone::render(seq);
        const qsizetype toneSamples = qsizetype((2 * 50 + value) * seq.rate / 1000);
        qsizetype longest = 0;
        qsizetype run = 0;
        for (qsizetype i = 0; i < toneSamples; ++i) {
            // The run restarts at each non-zero sample. A sine passes through zero for isolated
            // samples only, so the longest run is the break itself.
            run = pcm[size_t(i)] == 0 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // Give or take the ramp's first and last samples, which are zero too.
        const qsizetype gap = qsizetype(value * seq.rate / 1000);
        QVERIFY2(longest >= gap && longest <= gap + 4, qPrintable(QString::number(longest)));
    }
}

void TestReceiverSuite::standardBandsOfEveryParameter()
{
    // Writes the bands as one line of text, so a single comparison covers the edges, the zones and
    // their order. The profile is q24-na, whose figures the expected strings hold.
    const auto bands = [](SweepParam p) {
        QStringList text;
        for (const LimitBand &b : profileLimits(builtIn(QStringLiteral("q24-na")), p))
            text << QStringLiteral("%1..%2 %3").arg(b.from).arg(b.to).arg(zoneName(b.zone));
        return text.join(QStringLiteral(", "));
    };
    QCOMPARE(bands(SweepParam::Duration), QStringLiteral("-inf..23 non-operate, 23..40 between, 40..inf operate"));
    QCOMPARE(bands(SweepParam::Pause), QStringLiteral("-inf..10 non-operate, 10..40 between, 40..inf operate"));
    // The zones run the other way round from duration and pause: a short break has to be bridged
    // and a long one has to split the tone.
    QCOMPARE(bands(SweepParam::Break), QStringLiteral("-inf..10 operate, 10..40 between, 40..inf non-operate"));
    QCOMPARE(bands(SweepParam::OffsetLow),
             QStringLiteral("-inf..-3.5 non-operate, -3.5..-1.5 between, -1.5..1.5 operate, 1.5..3.5 between, "
                            "3.5..inf non-operate"));
    QCOMPARE(bands(SweepParam::OffsetHigh), bands(SweepParam::OffsetLow));
    // No limit states a twist that must be rejected, so beyond -8 and +4 dB the band is "between"
    // out to infinity, and a boundary anywhere out there is acceptable.
    QCOMPARE(bands(SweepParam::Twist), QStringLiteral("-inf..-8 between, -8..4 operate, 4..inf between"));
    QCOMPARE(bands(SweepParam::Level),
             QStringLiteral("-inf..-55 non-operate, -55..-25 between, -25..0 operate, 0..inf between"));
}

void TestReceiverSuite::delaysAtTheirResolution_data()
{
    QTest::addColumn<double>("periodMs");
    QTest::addColumn<double>("roundTripMs");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("detect");
    // No readings: the figures as measured, to a tenth.
    QTest::newRow("not sampled") << 0.0 << 0.0 << "detect ms" << "41.3";
    // The resolution is half the sum of sampling period and round trip: (0.1 + 0.2) / 2 = 0.15,
    // and (3 + 4.8) / 2 = 3.9 in the next row. It decides the digits too: 41.27 keeps two decimals
    // at ±0.15 and becomes 41 at ±3.9.
    QTest::newRow("fine sampling") << 0.1 << 0.2 << "detect ±0.15 ms" << "41.27";
    QTest::newRow("coarse sampling") << 3.0 << 4.8 << "detect ±3.9 ms" << "41";
}

void TestReceiverSuite::delaysAtTheirResolution()
{
    QFETCH(double, periodMs);
    QFETCH(double, roundTripMs);
    QFETCH(QString, heading);
    QFETCH(QString, detect);
    RunReport report;
    report.command = QStringLiteral("test");
    VectorResult v;
    v.name = QStringLiteral("1");
    v.played = QStringLiteral("1");
    v.expected = v.seen = QStringLiteral("1");
    v.passed = true;
    v.medianDetectMs = 41.27;
    v.medianReleaseMs = 12.5;
    report.vectors.append(v);
    // A period of 0 leaves the report without sampling figures, which is a different case from
    // sampling with a fine resolution. The heading then carries no ± at all.
    if (periodMs > 0) {
        SamplingStats sampling;
        sampling.p99PeriodMs = periodMs;
        sampling.p99RoundTripMs = roundTripMs;
        report.sampling = sampling;
    }
    const QStringList lines = resultTable(report).split(QLatin1Char('\n'));
    QVERIFY2(lines.size() > 1, qPrintable(lines.join('\n')));
    // Columns are split at two or more spaces, so a heading with single spaces such as "detect
    // ±0.15 ms" stays whole. The first four columns are the vector, what was played, what was
    // expected and what was seen, which puts the detect delay at index 4.
    const QStringList head = lines.at(0).split(QRegularExpression(QStringLiteral("  +")));
    const QStringList row = lines.at(1).split(QRegularExpression(QStringLiteral("  +")));
    // value() gives an empty string for a missing column, so a table that is too narrow fails the
    // comparison and does not run out of bounds.
    QCOMPARE(head.value(4), heading);
    QCOMPARE(row.value(4), detect);
    const QString html = reportHtml(report);
    QVERIFY2(html.contains(QStringLiteral("<th>%1</th>").arg(heading)) && html.contains(QStringLiteral("<td>%1</td>").arg(detect)),
             qPrintable(html));
}

void TestReceiverSuite::histogramLabelClearsTheMedian_data()
{
    QTest::addColumn<QVector<double>>("delays");
    QTest::newRow("median in the middle") << QVector<double>{38.2, 38.7, 38.7, 39.0};
    QTest::newRow("median at the left") << QVector<double>{20, 20, 20, 40};
    QTest::newRow("median at the right") << QVector<double>{20, 40, 40, 40};
}

void TestReceiverSuite::histogramLabelClearsTheMedian()
{
    QFETCH(QVector<double>, delays);
    // The median line and its label are found in the finished chart by class and wording. Another
    // text can mention the resolution together with the number of tones, and the condition on
    // "tones" keeps that one from being taken for the label.
    const chart::Chart c = delayHistogramChart(QStringLiteral("detect delay"), delays, 1.6);
    std::optional<double> lineX;
    std::optional<chart::Text> name;
    for (const chart::Item &item : c.items) {
        if (item.cls == QLatin1String("median"))
            lineX = std::get<chart::Line>(item.shape).from.x();
        if (const auto *text = std::get_if<chart::Text>(&item.shape); text && text->text.contains(QStringLiteral("resolution"))
                                                                     && !text->text.contains(QStringLiteral("tones")))
            name = *text;
    }
    // Both items have to exist before the optionals below are read.
    QVERIFY(lineX && name);
    // The words run away from the line, into the wider side.
    if (name->anchor == chart::Anchor::Start)
        QVERIFY2(name->at.x() > *lineX && *lineX < c.size.width() / 2, qPrintable(QString::number(name->at.x())));
    else
        QVERIFY2(name->anchor == chart::Anchor::End && name->at.x() < *lineX && *lineX >= c.size.width() / 2,
                 qPrintable(QString::number(name->at.x())));
}

// The vectors come from the quick suite, so the played digits are 159D, and the seen text is what
// the receiver reported in order. A vector to be accepted passes on an exact match alone; a
// missing, doubled, swapped, wrong or additional digit fails it. A vector to be rejected passes on
// silence.
void TestReceiverSuite::verdicts_data()
{
    QTest::addColumn<QString>("vector");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<bool>("passed");

    QTest::newRow("each once, in order") << "nominal" << "159D" << true;
    QTest::newRow("one missed") << "nominal" << "15D" << false;
    QTest::newRow("one seen twice") << "bridged-break" << "1559D" << false;
    QTest::newRow("out of order") << "nominal" << "195D" << false;
    QTest::newRow("one wrong") << "nominal" << "158D" << false;
    QTest::newRow("one extra at the end") << "nominal" << "159D1" << false;
    QTest::newRow("rejected, none seen") << "too-short" << "" << true;
    QTest::newRow("rejected, one seen") << "too-quiet" << "5" << false;
}

void TestReceiverSuite::verdicts()
{
    QFETCH(QString, vector);
    QFETCH(QString, seen);
    QFETCH(bool, passed);
    QVector<Detection> detections;
    for (const QChar s : seen)
        detections.append({double(detections.size() * 100), QString(s)});
    // The detections are 100 ms apart, but what is judged here is their symbols and order.
    const VectorResult result = judgeVector(vectorNamed(vector, Suite::Quick), detections);
    QCOMPARE(result.passed, passed);
    QCOMPARE(result.seen, seen);
    if (!passed)
        QVERIFY2(failureText(result).contains(seen.isEmpty() ? QStringLiteral("nothing") : seen),
                 qPrintable(failureText(result)));
}

void TestReceiverSuite::calibration()
{
    // pinsFor raises pin 7 at 80 and at 400 ms. Counted from 350 the next rise is 50 ms away, from
    // 0 it is 80, and from 401 there is none left, so there is no delay to give.
    const QVector<KeyChange> changes = pinsFor({{80, "1"}, {400, "5"}});
    QCOMPARE(calibrationDelayMs(changes, 350), std::optional<double>(50));
    QCOMPARE(calibrationDelayMs(changes, 0), std::optional<double>(80));
    QCOMPARE(calibrationDelayMs(changes, 401), std::nullopt);
    // Pin 7 already high when the tone begins is no rise.
    QCOMPARE(calibrationDelayMs(decode({{0, "90"}, {100, "90"}}), 50), std::nullopt);
}

void TestReceiverSuite::runTimesFromTheFirstSampleAndSettles()
{
    ScriptedLoop loop;
    // The run holds callbacks into loop, which is declared first and therefore destroyed last.
    ReceiverRun run(loop.io(), {});
    QString error;
    QVERIFY2(run.calibrate(&error), qPrintable(error));
    // From the first sample that sounded, not from the request 37 ms earlier.
    QCOMPARE(run.calibrationMs(), std::optional<double>(ScriptedLoop::DelayMs));

    const TestVector nominal = vectorNamed(QStringLiteral("nominal"), Suite::Quick);
    // The same vector twice makes the two waits comparable. Together with the calibration there
    // are three plays.
    const auto results = run.runVectors({nominal, nominal}, &error);
    QVERIFY2(results, qPrintable(error));
    QCOMPARE(results->size(), 2);
    QVERIFY(results->at(0).passed && results->at(1).passed);
    // Each play is followed by SettleMs from the end of its signal before the next is asked for.
    QCOMPARE(loop.requests.size(), 3);
    const double calibrationLength = 2 * 50 + 50;  // one tone of twice the nominal, its pause
    const double nominalLength = playLengthMs(nominal.tone);
    // The entry at index 0 is a placeholder, so that the indexes match those of the requests. The
    // second play is due at the first request plus 37 ms of latency, 150 ms of calibration tone
    // and pause, and SettleMs.
    const QVector<double> expected{0, loop.requests.at(0) + ScriptedLoop::LatencyMs + calibrationLength + SettleMs,
                                   loop.requests.at(1) + ScriptedLoop::LatencyMs + nominalLength + SettleMs};
    // One millisecond of slack covers the cycle in which the run notices that the settling is
    // over, as the scripted clock moves in steps of one.
    for (int i = 1; i < 3; ++i)
        QVERIFY2(loop.requests.at(i) >= expected.at(i) && loop.requests.at(i) <= expected.at(i) + 1,
                 qPrintable(QStringLiteral("play %1 asked for at %2 ms, expected %3").arg(i)
                                .arg(loop.requests.at(i)).arg(expected.at(i))));
}

// The tones timed are those played: an impairment's lead-in before them moves no delay.
void TestReceiverSuite::vectorDelaysDoNotShiftWithALeadIn()
{
    ScriptedLoop loop;
    // The delays are taken from stamped readings, and the flag has to be set before io() below,
    // which decides on the samples callback.
    loop.stamped = true;
    ReceiverRun run(loop.io(), {});
    TestVector plain = vectorNamed(QStringLiteral("nominal"), Suite::Quick);
    TestVector leadIn = plain;
    // Only the lead-in is changed and no noise is added, so the two vectors differ in nothing but
    // the time of their first tone. Delays counted from the start of the play would come out
    // larger by the lead-in.
    leadIn.tone.impairments.leadInMs = impairmentfigures::ImpairmentLeadInMs;
    QString error;
    const auto results = run.runVectors({plain, leadIn}, &error);
    QVERIFY2(results, qPrintable(error));
    for (const VectorResult &r : *results) {
        QVERIFY(r.medianDetectMs && r.medianReleaseMs);
        // Readings 1 ms apart: each edge is placed within one.
        QVERIFY2(std::abs(*r.medianDetectMs - ScriptedLoop::DelayMs) <= 1, qPrintable(QString::number(*r.medianDetectMs)));
        QVERIFY2(std::abs(*r.medianReleaseMs - ScriptedLoop::ReleaseMs) <= 1,
                 qPrintable(QString::number(*r.medianReleaseMs)));
    }
}

// The plays are counted from 1, and what the run hands back must cover exactly those before the
// one that was lost. The row that loses the first play covers the case in which nothing at all is
// kept.
void TestReceiverSuite::failedRunsKeepWhatCameBefore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("linkLost");  // else the audio output fails
    QTest::addColumn<int>("lostInPlay");
    QTest::newRow("vectors, link lost in the third") << "vectors" << true << 3;
    QTest::newRow("vectors, link lost in the first") << "vectors" << true << 1;
    QTest::newRow("vectors, audio fails in the second") << "vectors" << false << 2;
    QTest::newRow("sweep, link lost in the fourth") << "sweep" << true << 4;
    QTest::newRow("sweep, audio fails in the second") << "sweep" << false << 2;
    QTest::newRow("timing, link lost in the third") << "timing" << true << 3;
    QTest::newRow("timing, audio fails in the second") << "timing" << false << 2;
    QTest::newRow("errors, link lost in the third") << "errors" << true << 3;
    QTest::newRow("errors, audio fails in the fourth") << "errors" << false << 4;
}

void TestReceiverSuite::failedRunsKeepWhatCameBefore()
{
    QFETCH(QString, kind);
    QFETCH(bool, linkLost);
    QFETCH(int, lostInPlay);
    ScriptedLoop loop;
    // Set ahead of io(), as the samples callback is installed only then.
    loop.stamped = true;
    (linkLost ? loop.loseLinkInPlay : loop.failAudioInPlay) = lostInPlay;
    ReceiverRun run(loop.io(), {});
    QString error;
    // The plays before the lost one are measured; the lost one sounded whole, yet is not.
    const int before = lostInPlay - 1;
    // Starts out true, so that the check at the end proves the branch did assign it.
    bool returned = true;
    if (kind == QLatin1String("vectors")) {
        const QVector<TestVector> vectors = suiteVectors(builtIn(), Suite::Quick).mid(0, 4);
        QCOMPARE(vectors.size(), 4);
        // Left as it is unless the run writes it.
        QVector<VectorResult> unfinished(1);
        // The optional result is empty after a failure, and what was finished comes back through
        // the last argument.
        returned = run.runVectors(vectors, &error, &unfinished).has_value();
        QStringList names;
        for (const VectorResult &r : unfinished)
            names << r.name;
        QStringList expected;
        for (const TestVector &v : vectors.mid(0, before))
            expected << v.name;
        QCOMPARE(names, expected);
    } else if (kind == QLatin1String("sweep")) {
        SweepResult unfinished;
        // Steps of 10 from 30 to 70 make five values, each played once with two trials in it, so
        // the number of plays made equals the number of points measured. The failing plays in the
        // rows are the second and the fourth.
        const auto result = run.runSweep(builtIn(), SweepParam::Duration, 30, 70, 10.0, 0.5, 2, &error, {}, &unfinished);
        returned = result.has_value();
        QVERIFY(unfinished.incomplete);
        QVERIFY(!unfinished.passed);
        // The setting of the sweep is filled in even though it did not finish, so a report can
        // still say what was swept, how far it should have gone and against which limits.
        QCOMPARE(unfinished.param, SweepParam::Duration);
        QCOMPARE(unfinished.to, 70.0);
        QVERIFY(!unfinished.limits.isEmpty());
        QVector<double> values;
        for (const SweepPoint &p : unfinished.points) {
            values << p.value;
            QCOMPARE(p.trials, 2);
        }
        QCOMPARE(values, (QVector<double>{30, 40, 50, 60}).mid(0, before));
        // The boundary kept has to be the one that the surviving points give by themselves, found
        // or not, and not a leftover from a larger set.
        const Boundary fromPoints = boundaryFromPoints(unfinished.points);
        QCOMPARE(unfinished.boundary.found, fromPoints.found);
        QCOMPARE(unfinished.boundary.value, fromPoints.value);
    } else if (kind == QLatin1String("timing")) {
        TimingPlan plan;
        // Two symbols repeated four times are four plays of "15", one per repeat. A failure in the
        // third play therefore leaves two repeats and four tones.
        plan.symbols = QStringLiteral("15");
        plan.repeat = 4;
        plan.toneMs = 50;
        plan.pauseMs = 50;
        TimingResult unfinished;
        returned = run.runTiming(plan, &error, &unfinished).has_value();
        QVERIFY(unfinished.incomplete);
        QCOMPARE(unfinished.toneMs, 50.0);
        QString symbols;
        for (int i = 0; i < unfinished.tones.size(); ++i) {
            const ToneTiming &t = unfinished.tones.at(i);
            // The index runs on across plays and does not restart with each repeat.
            QCOMPARE(t.index, i);
            QVERIFY2(t.detectMs, qPrintable(QString::number(i)));
            symbols += t.symbol;
        }
        QCOMPARE(symbols, QStringLiteral("15").repeated(before));
    } else {
        // Twenty digits of 20 + 5 ms, with room for six in a part of 150 ms, are cut into 6, 6, 6
        // and 2.
        const ToneParams digits = uniformTones(QStringLiteral("123A456B789C*0#D1234"), 20, 5);
        const double partMs = 6 * 25;
        const QVector<ToneParams> parts = errorParts(digits, partMs);
        QCOMPARE(parts.size(), 4);
        QString played;
        for (const ToneParams &part : parts.mid(0, before))
            played += symbolsOf(part);
        ErrorRun unfinished;
        // A value no run can produce, so the comparison with the number of plays proves the run
        // wrote the field, even where it should be small.
        unfinished.plays = -1;
        returned = run.runErrors(digits, &error, partMs, &unfinished).has_value();
        QCOMPARE(unfinished.plays, before);
        QCOMPARE(unfinished.parts.size(), before);
        QCOMPARE(unfinished.played, played);
        QCOMPARE(unfinished.seen, played);
        QCOMPARE(unfinished.errors.played, int(played.size()));
        // The time is that of the digits in the finished parts, so an error rate taken from an
        // unfinished run is set against what was really played.
        QCOMPARE(unfinished.playedMs, playLengthMs(uniformTones(played, 20, 5)));
    }
    QVERIFY(!returned);
    // A failure is not a stop on request: stopped() stays false and failure() names the cause. The
    // two are told apart because a stopped run returns its partial result as a normal one, as
    // longErrorRunsPlayInParts shows.
    QVERIFY(!run.stopped());
    QCOMPARE(run.failure(), linkLost ? StopCause::Board : StopCause::Audio);
    QVERIFY2(error.contains(linkLost ? QLatin1String("stopped answering") : QLatin1String("went away")),
             qPrintable(error));
    // The lost play is the last one asked for; the run does not go on to the next or try again.
    QCOMPARE(int(loop.requests.size()), lostInPlay);
}

void TestReceiverSuite::gapsThatCanHideAnEdge_data()
{
    QTest::addColumn<QVector<PinSample>>("samples");
    QTest::addColumn<std::optional<double>>("gapMs");

    // Readings 1 ms apart from 0 to 400 ms, the play from 100 to 400 ms, less those in [from, to).
    const auto without = [](double from, double to, bool invalid = false) {
        // With invalid set, the readings in the range stay in the list but are marked as not
        // whole. They must then count for as little as readings that are absent.
        QVector<PinSample> samples;
        for (int ms = 0; ms <= 400; ++ms) {
            const bool inside = ms >= from && ms < to;
            if (!inside || invalid)
                samples.append({double(ms), 0, 0, !inside});
        }
        return samples;
    };
    QTest::newRow("none") << without(0, 0) << std::optional<double>();
    // The hole runs from 19 to 90 ms and is over before the play begins at 100, so no edge of the
    // play can have been missed.
    QTest::newRow("before the play") << without(20, 90) << std::optional<double>();
    // The readings from 70 to 129 are gone, so the neighbours are 69 and 130 and the gap is 61 ms.
    // It is given in full although part of it lies before the play.
    QTest::newRow("across the play's start") << without(70, 130) << std::optional<double>(61);
    // The last reading is at 339 and nothing follows, so the gap is measured to the end of the
    // play: 400 - 339 = 61.
    QTest::newRow("at the end, nothing after") << without(340, 500) << std::optional<double>(61);
    QTest::newRow("replies not whole") << without(200, 250, true) << std::optional<double>(51);
    // From 199 to 235 is 36 ms, which stays under the floor, while the 51 ms in the row above does
    // not.
    QTest::newRow("under the floor") << without(200, 235) << std::optional<double>();
}

void TestReceiverSuite::gapsThatCanHideAnEdge()
{
    QFETCH(QVector<PinSample>, samples);
    QFETCH(std::optional<double>, gapMs);
    QCOMPARE(hidingGapMs(samples, 100, 400), gapMs);
}

void TestReceiverSuite::gappedPlaysArePlayedAgain_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<qint64>("stallMs");
    QTest::addColumn<int>("stalledPlays");
    QTest::addColumn<int>("plays");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("canReplay");

    // From 20 ms into the play: over the first tones' pin 7 highs, each from 30 ms into its tone.
    QTest::newRow("150 ms hole over a tone, once") << qint64(1) << qint64(150) << 1 << 2 << false << true;
    // With 100 stalled plays the hole comes back on each attempt. The run makes the first play and
    // the allowed replays and then ends with an error, so a stalling machine cannot keep it busy
    // without end.
    QTest::newRow("hole on every play") << qint64(1) << qint64(150) << 100 << 1 + GappedPlayReplays << true << true;
    // Several boards: a replay would pair with the other boards' next play.
    QTest::newRow("hole in a shared play") << qint64(1) << qint64(150) << 1 << 1 << true << false;
    QTest::newRow("30 ms stall") << qint64(1) << qint64(30) << 100 << 1 << false << true;
    // Readings that are evenly slow are not a hole. At 60 ms they are further apart than the 51 ms
    // reported in gapsThatCanHideAnEdge, and still the play is made once and accepted, so the
    // spacing that is usual for the board counts as well.
    QTest::newRow("every reading 40 ms apart") << qint64(40) << qint64(0) << 0 << 1 << false << true;
    QTest::newRow("every reading 60 ms apart") << qint64(60) << qint64(0) << 0 << 1 << false << true;
}

void TestReceiverSuite::gappedPlaysArePlayedAgain()
{
    QFETCH(qint64, stepMs);
    QFETCH(qint64, stallMs);
    QFETCH(int, stalledPlays);
    QFETCH(int, plays);
    QFETCH(bool, ends);
    QFETCH(bool, canReplay);
    // From the last reading before the stall to the first after it.
    const QString gap = QStringLiteral("readings %1 ms apart").arg(stallMs + stepMs);
    // The loop's settings have to be in place before io() is called further down, stamped above
    // all.
    ScriptedLoop loop;
    loop.stamped = true;
    loop.stepMs = stepMs;
    loop.stallMs = stallMs;
    loop.stalledPlays = stalledPlays;
    QStringList lines;
    RunEvents events;
    events.progress = [&](const QString &line) { lines.append(line); };
    RunIo io = loop.io();
    // Overrides the default in this copy of the callbacks, before the run takes it over.
    io.canReplay = canReplay;
    ReceiverRun run(std::move(io), events);
    QString error;
    const auto results = run.runVectors({vectorNamed(QStringLiteral("nominal"), Suite::Quick)}, &error);
    QCOMPARE(loop.requests.size(), plays);
    const QStringList replays = lines.filter(QStringLiteral("apart during the play: played again"));
    // A play that ends the run is not announced as played again, so the lines number one less than
    // the plays. In the shared play the figure is 0.
    QCOMPARE(replays.size(), std::min(plays - 1, GappedPlayReplays));
    if (ends) {
        QVERIFY(!results);
        // The last reading before the stall is 19 ms into the play and the first after it 170 ms,
        // so the error states 151 ms: the stall plus one step.
        QVERIFY2(error.contains(gap + QStringLiteral(" during the play")), qPrintable(error));
        QCOMPARE(error.contains(QStringLiteral("not played again")), !canReplay);
        return;
    }
    QVERIFY2(results, qPrintable(error));
    QCOMPARE(results->size(), 1);
    const std::optional<SamplingStats> sampling = run.sampling();
    QVERIFY(sampling);
    // Counts repeats and not plays, so a run without a hole reports 0.
    QCOMPARE(sampling->replayedPlays, plays - 1);
    if (plays > 1) {
        // Judged on the replay alone: the gapped play's readings are not in the figures.
        QVERIFY(results->first().passed);
        QVERIFY(replays.first().startsWith(gap));
        // The discarded play leaves this one trace in the figures. Its gap is kept apart from
        // longestGapMs, which describes the readings that were judged.
        QCOMPARE(sampling->longestReplayedGapMs, double(stallMs + stepMs));
        QVERIFY(sampling->longestGapMs < HidingGapFloorMs);
        QVERIFY(samplingLine(*sampling, std::nullopt).contains(QStringLiteral("1 play played again")));
    }
}

void TestReceiverSuite::sweepWithNothingToPlayIsAnError()
{
    ScriptedLoop loop;
    ReceiverRun run(loop.io(), {});
    QString error;
    // A range of 30 at a step of 1e-9 would be 30 billion values. The planner gives an empty list
    // for more points than it allows, and the run has to turn that into an error and not into a
    // sweep without points.
    QVERIFY(!run.runSweep(builtIn(), SweepParam::Duration, 16, 46, 1e-9, 0.5, 2, &error));
    QVERIFY2(error.contains(QLatin1String("gives no values to play")), qPrintable(error));
    // The refusal has to come before the first play is asked for.
    QVERIFY(loop.requests.isEmpty());
}

void TestReceiverSuite::boundaryFromSteps_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<int>>("successes");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("boundary");
    QTest::addColumn<double>("uncertainty");

    // Four trials per point.
    QTest::newRow("rising, interpolated") << QVector<double>{20, 25, 30, 35} << QVector<int>{0, 1, 3, 4} << true
                                          << 27.5 << 2.5;
    // The rates are 1, 1, 0.25 and 0. Between 2 and 3 the rate falls by 0.75 and meets 0.5 after
    // two thirds of the way, at 8/3. The uncertainty is half the distance between the two
    // neighbours, 0.5.
    QTest::newRow("falling") << QVector<double>{1, 2, 3, 4} << QVector<int>{4, 4, 1, 0} << true << 8.0 / 3 << 0.5;
    QTest::newRow("unsorted input") << QVector<double>{35, 20, 30, 25} << QVector<int>{4, 0, 3, 1} << true
                                    << 27.5 << 2.5;
    // The rate at 20 is exactly 0.5. The crossing is found between 10 and 20 and falls on the
    // upper point, with half of that step, 5, as uncertainty.
    QTest::newRow("exactly half counts as passing") << QVector<double>{10, 20, 30} << QVector<int>{0, 2, 4}
                                                    << true << 20.0 << 5.0;
    // Without a change of side there is no boundary. The figures in such rows are not compared, so
    // their zeros carry no meaning.
    QTest::newRow("always seen") << QVector<double>{10, 20} << QVector<int>{4, 4} << false << 0.0 << 0.0;
    QTest::newRow("one point") << QVector<double>{10} << QVector<int>{0} << false << 0.0 << 0.0;
}

void TestReceiverSuite::boundaryFromSteps()
{
    QFETCH(QVector<double>, values);
    QFETCH(QVector<int>, successes);
    QFETCH(bool, found);
    QFETCH(double, boundary);
    QFETCH(double, uncertainty);
    QVector<SweepPoint> points;
    // Each point is a value, four trials and the successes among them. The points go in as the row
    // orders them, so the unsorted row tests that the function sorts for itself.
    for (int i = 0; i < values.size(); ++i)
        points.append({values.at(i), 4, successes.at(i)});
    const Boundary b = boundaryFromPoints(points);
    QCOMPARE(b.found, found);
    if (found) {
        QCOMPARE(b.value, boundary);
        QCOMPARE(b.uncertainty, uncertainty);
    }
}

void TestReceiverSuite::bisectionConverges_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("succeedsAbove");
    QTest::addColumn<double>("resolution");

    QTest::newRow("duration") << 10.0 << 50.0 << 31.3 << true << 1.0;
    QTest::newRow("duration, swept downwards") << 50.0 << 10.0 << 31.3 << true << 1.0;
    QTest::newRow("offset, lost above") << 0.0 << 5.0 << 2.47 << false << 0.05;
    // Swept from 0 down to -12. The larger value is the one that succeeds, so the direction of the
    // sweep and the side of success are independent of each other.
    QTest::newRow("twist, negative range") << 0.0 << -12.0 << -9.1 << true << 0.25;
    // The first midpoint of 0 and 40 is 20, the threshold itself. playThreshold counts equality as
    // success, so the crossing has to be looked for below it.
    QTest::newRow("threshold on a bisection point") << 0.0 << 40.0 << 20.0 << true << 1.0;
}

void TestReceiverSuite::bisectionConverges()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, threshold);
    QFETCH(bool, succeedsAbove);
    QFETCH(double, resolution);

    Bisection bisection(from, to, resolution);
    // Read before the first play, as a forecast that is then held against the real number of
    // plays.
    const int planned = bisection.plannedPlays();
    int plays = 0;
    // next() hands out a value to play and record() must answer it before next() is called again.
    // An empty value ends the search.
    while (const std::optional<double> value = bisection.next()) {
        bisection.record(playThreshold(*value, threshold, succeedsAbove));
        // A search that does not converge fails here and does not hang.
        QVERIFY(++plays < 100);
    }
    QCOMPARE(plays, planned);
    const Boundary b = bisection.boundary();
    QVERIFY(b.found);
    QVERIFY2(b.uncertainty <= resolution, qPrintable(QString::number(b.uncertainty)));
    // The promise of the uncertainty: the true threshold lies within it on either side of the
    // stated boundary.
    QVERIFY2(std::abs(b.value - threshold) <= b.uncertainty, qPrintable(QString::number(b.value)));
    // Both ends, then one play per halving.
    const int halvings = int(std::ceil(std::log2(std::abs(to - from) / (2 * resolution))));
    // For 10 to 50 at a resolution of 1, 40 / (2 x 1) = 20 and log2 of 20 is 4.3, so five halvings
    // and seven plays. The last interval is 40 / 32 = 1.25 wide, which leaves an uncertainty of
    // 0.625.
    QCOMPARE(plays, 2 + halvings);
    QCOMPARE(bisection.points().size(), plays);
    // The points come back sorted by value although they were played in the order of the search,
    // so that a chart can join them up.
    QVERIFY(std::is_sorted(bisection.points().cbegin(), bisection.points().cend(),
                           [](const SweepPoint &a, const SweepPoint &b) { return a.value < b.value; }));
}

void TestReceiverSuite::bisectionWithoutCrossing()
{
    // The threshold of 5 lies below both ends, so both succeed. Two plays are enough to see that
    // there is nothing to halve.
    Bisection bisection(10, 50, 1);
    int plays = 0;
    while (const std::optional<double> value = bisection.next()) {
        bisection.record(playThreshold(*value, 5, true));
        ++plays;
    }
    QCOMPARE(plays, 2);
    QVERIFY(!bisection.boundary().found);
}

void TestReceiverSuite::bisectionStopsWhenTheIntervalNoLongerShrinks()
{
    // Two neighbouring doubles have no value between them; the bisection must end there.
    const double low = 30;
    // The smallest double above 30. It is the threshold as well, so the search ends up between
    // these two neighbours: the first midpoint of 10 and 50 is 30 itself, which just fails.
    const double high = std::nextafter(low, 100.0);
    // Doubles near 30 are spaced far wider than 1e-300, so this resolution cannot be met and the
    // search needs another reason to end.
    Bisection bisection(10, 50, 1e-300);
    int plays = 0;
    while (const std::optional<double> value = bisection.next()) {
        bisection.record(playThreshold(*value, high, true));
        QVERIFY2(++plays < 200, qPrintable(QString::number(*value, 'g', 17)));
    }
    const Boundary b = bisection.boundary();
    QVERIFY(b.found);
    QVERIFY(std::abs(b.value - high) < 1e-9);
    // The points and the plays must number the same, so no value was recorded twice on the way to
    // the end.
    QCOMPARE(bisection.points().size(), plays);
}

void TestReceiverSuite::stepValues_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");
    QTest::addColumn<QVector<double>>("values");

    QTest::newRow("up, end included") << 20.0 << 30.0 << 5.0 << QVector<double>{20, 25, 30};
    QTest::newRow("down") << 4.0 << 0.0 << 2.0 << QVector<double>{4, 2, 0};
    QTest::newRow("end not on a step") << 0.0 << 1.0 << 0.3 << QVector<double>{0, 0.3, 0.6, 0.9};
    // Adding 0.1 three times to 2.7 in floating point need not give 3.0 exactly. The end has to be
    // included all the same, neither lost nor followed by one value more.
    QTest::newRow("tenths reach the end") << 2.7 << 3.0 << 0.1 << QVector<double>{2.7, 2.8, 2.9, 3.0};
    // A step of zero gives an empty list, and so does a step so small that the count would be too
    // large. Callers have to treat an empty list as an error, as runSweep does.
    QTest::newRow("zero step") << 0.0 << 1.0 << 0.0 << QVector<double>{};
    QTest::newRow("more than the most points") << 16.0 << 46.0 << 1e-9 << QVector<double>{};
}

void TestReceiverSuite::stepValues()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);
    QFETCH(QVector<double>, values);
    // The qualifier is needed because inside this class the plain name means the slot.
    const QVector<double> got = receiver::stepValues(from, to, step);
    // Checked ahead of the loop, which reads both lists by the same index.
    QCOMPARE(got.size(), values.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(std::abs(got.at(i) - values.at(i)) < 1e-9, qPrintable(QString::number(got.at(i))));
}

void TestReceiverSuite::trialsAreScoredByTheirOwnDetections()
{
    const double playStart = 5000;
    const double delay = 120;  // a slow receiver: late detections still belong to their trial
    const int trials = 4;
    // A pause trial is a pair of tones, so trial t owns the symbols at 2t and 2t + 1. The indexes
    // passed to the lambda further down follow from that.
    const QString symbols = symbolsOf(trialsPlay(SweepParam::Pause, 30, trials));
    QCOMPARE(symbols.size(), 2 * trials);
    const QVector<double> starts = trialStartsMs(SweepParam::Pause, 30, trials);
    QCOMPARE(starts.size(), trials);
    // Trial 0 seen as two, trial 1 merged into one, trial 2 seen as two with the second one
    // after trial 3 began playing, trial 3 seen as two plus a stray from its neighbour's symbol.
    QVector<Detection> seen;
    // Places a detection at its trial's start plus the receiver's delay, moved by an offset. The
    // second detection of trial 2 at offset 225 therefore arrives 345 ms after that trial began to
    // play, by which time the next one is sounding.
    const auto at = [&](int trial, double offsetMs, int symbolIndex) {
        seen.append({playStart + starts.at(trial) + delay + offsetMs, QString(symbols.at(symbolIndex))});
    };
    at(0, 0, 0);
    at(0, 80, 1);
    at(1, 0, 2);
    at(2, 0, 4);
    at(2, 225, 5);
    at(3, -10, 6);
    at(3, 80, 7);
    at(3, 120, 0);
    // The delay is handed over so that the scoring can shift its windows by it. Without it, late
    // detections would be counted for the trial that follows.
    const SweepPoint point = scoreTrials(SweepParam::Pause, 30, trials, playStart, delay, seen);
    QCOMPARE(point.trials, trials);
    QCOMPARE(point.successes, 2);

    // Every other parameter wants its symbol exactly once.
    const QString durationSymbols = symbolsOf(trialsPlay(SweepParam::Duration, 40, 3));
    QCOMPARE(durationSymbols.size(), 3);
    QVERIFY(trialSucceeded(SweepParam::Duration, durationSymbols.at(0), {{0, QString(durationSymbols.at(0))}}));
    // A break that is not bridged shows as the same symbol twice, which is a failure for this
    // parameter although every detection was the right digit.
    QVERIFY(!trialSucceeded(SweepParam::Break, 'D', {{0, "D"}, {60, "D"}}));
}

// A boundary meets the limits if it lies in a "between" band: the receiver then works wherever it
// must and rejects wherever it must. Inside an operate or a non-operate band, or exactly on an
// edge, it fails.
void TestReceiverSuite::boundariesAgainstTheLimits_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("param");
    QTest::addColumn<double>("boundary");
    QTest::addColumn<bool>("meets");

    QTest::newRow("duration between 23 and 40") << "q24-na" << "duration" << 31.0 << true;
    QTest::newRow("duration above 40") << "q24-na" << "duration" << 42.0 << false;
    QTest::newRow("duration below 23") << "q24-na" << "duration" << 20.0 << false;
    QTest::newRow("offset between 1.5 and 3.5") << "q24-na" << "offset-low" << 2.5 << true;
    // Offsets are limited on both sides of zero. A boundary at -1.2 % means tones between -1.5 and
    // -1.2 % are lost, which the profile wants accepted.
    QTest::newRow("offset inside 1.5") << "q24-na" << "offset-high" << -1.2 << false;
    QTest::newRow("offset beyond 3.5") << "q24-na" << "offset-low" << 3.8 << false;
    // Accepting more twist than asked is fine, as no limit says where it must stop.
    QTest::newRow("twist beyond +4") << "q24-na" << "twist" << 5.0 << true;
    QTest::newRow("twist inside -8") << "q24-na" << "twist" << -7.0 << false;
    QTest::newRow("level below -25") << "q24-na" << "level" << -40.0 << true;
    QTest::newRow("level under -55") << "q24-na" << "level" << -58.0 << false;
    // The profile wants breaks of up to 10 ms bridged, and this receiver bridges them up to 20,
    // short of the 40 ms that must split a tone.
    QTest::newRow("break bridged up to 10") << "q24-na" << "break" << 20.0 << true;
    QTest::newRow("break not bridged at 10") << "q24-na" << "break" << 8.0 << false;
    QTest::newRow("pause needing more than 40") << "q24-na" << "pause" << 45.0 << false;
    QTest::newRow("ETSI: 30 ms lies in the may band") << "es201235" << "duration" << 30.0 << true;
    QTest::newRow("ETSI: 19 ms must be rejected") << "es201235" << "duration" << 19.0 << false;
    QTest::newRow("ETSI: a pause needing 41 ms") << "es201235" << "pause" << 41.0 << false;
    QTest::newRow("ETSI: breaks bridged up to 25 ms") << "es201235" << "break" << 25.0 << true;
    QTest::newRow("NTT: 24 ms tones rejected, 26 between") << "q24-ntt" << "duration" << 26.0 << true;
    QTest::newRow("NTT: offset 3.2 beyond 3.0") << "q24-ntt" << "offset-low" << 3.2 << false;
    QTest::newRow("NTT: offset 1.6 inside 1.8") << "q24-ntt" << "offset-high" << -1.6 << false;
    QTest::newRow("NTT: twist -6 beyond 5") << "q24-ntt" << "twist" << -6.0 << true;
    QTest::newRow("NTT: level -27 between -29 and -24") << "q24-ntt" << "level" << -27.0 << true;
    QTest::newRow("pause between 10 and 40") << "q24-na" << "pause" << 25.0 << true;
    QTest::newRow("pause split at 10 or less") << "q24-na" << "pause" << 8.0 << false;
    // A boundary on a limit is 50 % there: short of "always" and of "never", so it fails.
    QTest::newRow("duration exactly 40") << "q24-na" << "duration" << 40.0 << false;
    QTest::newRow("duration exactly 23") << "q24-na" << "duration" << 23.0 << false;
    // Just off the limit is enough. The uncertainty of 0.5 handed over below plays no part in this
    // decision; the judgement in judgingAFinding is the one that weighs it.
    QTest::newRow("duration just inside 40") << "q24-na" << "duration" << 39.99 << true;
    QTest::newRow("pause exactly 40") << "q24-na" << "pause" << 40.0 << false;
    QTest::newRow("pause exactly 10") << "q24-na" << "pause" << 10.0 << false;
    QTest::newRow("break exactly 10") << "q24-na" << "break" << 10.0 << false;
    QTest::newRow("break exactly 40") << "q24-na" << "break" << 40.0 << false;
    QTest::newRow("offset exactly 1.5") << "q24-na" << "offset-low" << 1.5 << false;
    QTest::newRow("offset exactly -3.5") << "q24-na" << "offset-high" << -3.5 << false;
    QTest::newRow("twist exactly +4") << "q24-na" << "twist" << 4.0 << false;
    QTest::newRow("twist exactly -8") << "q24-na" << "twist" << -8.0 << false;
    QTest::newRow("level exactly -25") << "q24-na" << "level" << -25.0 << false;
    QTest::newRow("level exactly -55") << "q24-na" << "level" << -55.0 << false;
}

void TestReceiverSuite::boundariesAgainstTheLimits()
{
    QFETCH(QString, profile);
    QFETCH(QString, param);
    QFETCH(double, boundary);
    QFETCH(bool, meets);
    const std::optional<SweepParam> p = parseSweepParam(param);
    QVERIFY(p);
    QCOMPARE(sweepParamName(*p), param);
    // builtIn falls back to another profile for an unknown name, and this comparison is what
    // notices.
    QCOMPARE(builtIn(profile).name, profile);
    const QVector<LimitBand> zones = profileLimits(builtIn(profile), *p);
    QCOMPARE(boundaryMeetsLimits(zones, {true, boundary, 0.5}), meets);
    // A default boundary was not found, and something unmeasured must not pass.
    QVERIFY(!boundaryMeetsLimits(zones, {}));
    // The zones cover every value, in order, each edge shared with the next.
    QVERIFY(!zones.isEmpty());
    // The bands start at minus infinity, end at plus infinity and join without gaps, so a lookup
    // finds a band for whatever boundary a sweep gives.
    QCOMPARE(zones.first().from, -std::numeric_limits<double>::infinity());
    QCOMPARE(zones.last().to, std::numeric_limits<double>::infinity());
    for (int i = 0; i + 1 < zones.size(); ++i)
        QCOMPARE(zones.at(i).to, zones.at(i + 1).from);
}

void TestReceiverSuite::badOptionsAreNamed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    // A sweep that is complete but for --step or --bisect. Rows add one thing to it, so that the
    // error can come from that one thing.
    const QStringList sweep{"--port", "/dev/x", "--param", "duration", "--from", "10", "--to", "50"};
    QTest::newRow("no port") << "test" << QStringList{} << "--port";
    QTest::newRow("unknown option") << "test" << QStringList{"--port", "p", "--colour"} << "colour";
    QTest::newRow("stray argument") << "test" << QStringList{"--port", "p", "nominal"} << "\"nominal\"";
    QTest::newRow("unknown vector") << "test" << QStringList{"--port", "p", "--only", "nominal,fast"} << "\"fast\"";
    QTest::newRow("unknown suite") << "test" << QStringList{"--port", "p", "--suite", "long"} << "--suite";
    QTest::newRow("reference not a number") << "test" << QStringList{"--port", "p", "--reference-dbfs", "loud"}
                                            << "--reference-dbfs";
    // At 0 dBm0 both components would stand at -6 dBFS, 0.501 of full scale each, and their peaks
    // would add up to 1.002. At -7, which the suites accept, the sum is 0.893.
    QTest::newRow("reference leaving no room for two components") << "test"
                                                     << QStringList{"--port", "p", "--reference-dbfs", "-6"}
                                                     << "--reference-dbfs";
    QTest::newRow("speech file missing") << "test" << QStringList{"--port", "p", "--speech", "/nonexistent.wav"}
                                         << "--speech";
    QTest::newRow("neither step nor bisect") << "sweep" << sweep << "--step or --bisect";
    QTest::newRow("both step and bisect") << "sweep" << (sweep + QStringList{"--step", "1", "--bisect"})
                                          << "--step or --bisect";
    QTest::newRow("zero step") << "sweep" << (sweep + QStringList{"--step", "0"}) << "--step";
    // The range of 10 to 50 is 40 wide, so a step of 41 would reach no second value.
    QTest::newRow("step beyond the range") << "sweep" << (sweep + QStringList{"--step", "41"}) << "--step";
    QTest::newRow("unknown parameter") << "sweep"
                                       << QStringList{"--port", "p", "--param", "speed", "--from", "1", "--to",
                                                      "2", "--bisect"}
                                       << "\"speed\"";
    QTest::newRow("no range") << "sweep" << QStringList{"--port", "p", "--param", "twist", "--bisect"} << "--from";
    QTest::newRow("empty range") << "sweep"
                                 << QStringList{"--port", "p", "--param", "twist", "--from", "3", "--to", "3",
                                                "--bisect"}
                                 << "--from and --to";
    QTest::newRow("no trials") << "sweep" << (sweep + QStringList{"--bisect", "--trials", "0"}) << "--trials";
    QTest::newRow("half a trial") << "sweep" << (sweep + QStringList{"--bisect", "--trials", "1.5"}) << "--trials";
    QTest::newRow("negative resolution") << "sweep" << (sweep + QStringList{"--bisect", "--resolution", "-1"})
                                         << "--resolution";
    QTest::newRow("S/N not a number") << "test" << QStringList{"--port", "p", "--snr-db", "nan"} << "--snr-db";
    QTest::newRow("S/N out of range") << "sweep" << (sweep + QStringList{"--bisect", "--snr-db", "500"}) << "--snr-db";
    // The noise can be given relative to the tones or as a level of its own, but not both ways at
    // once. The error names the second one.
    QTest::newRow("noise twice") << "test" << QStringList{"--port", "p", "--snr-db", "10", "--noise-dbm0", "-30"}
                                 << "--noise-dbm0";
    QTest::newRow("dial tone without a level") << "test" << QStringList{"--port", "p", "--dial-tone", "350+440"}
                                               << "--dial-tone";
    QTest::newRow("dial tone of three") << "test" << QStringList{"--port", "p", "--dial-tone", "350+440+480:-10"}
                                        << "--dial-tone";
    QTest::newRow("third tone at infinity") << "test" << QStringList{"--port", "p", "--third-tone", "inf:-10"}
                                            << "--third-tone";
    QTest::newRow("mix file missing") << "test" << QStringList{"--port", "p", "--mix", "/nonexistent.wav:-20"}
                                      << "--mix";
    QTest::newRow("mix without a level") << "test" << QStringList{"--port", "p", "--mix", "speech.wav"} << "--mix";
    QTest::newRow("dial-tone vector above full scale") << "test" << QStringList{"--port", "p", "--dial-tone-db", "40"}
                                                       << "--dial-tone-db";
    QTest::newRow("third-tone frequency absurd") << "sweep" << (sweep + QStringList{"--bisect", "--third-tone-hz", "0"})
                                                 << "--third-tone-hz";
    QTest::newRow("seed not whole") << "test" << QStringList{"--port", "p", "--seed", "1.5"} << "--seed";
    QTest::newRow("reference NaN") << "test" << QStringList{"--port", "p", "--reference-dbfs", "nan"}
                                   << "--reference-dbfs";
    QTest::newRow("from NaN") << "sweep"
                              << QStringList{"--port", "p", "--param", "twist", "--from", "nan", "--to", "3",
                                             "--bisect"}
                              << "--from";
    QTest::newRow("to infinite") << "sweep"
                                 << QStringList{"--port", "p", "--param", "twist", "--from", "0", "--to", "inf",
                                                "--bisect"}
                                 << "--to";
    QTest::newRow("resolution NaN") << "sweep" << (sweep + QStringList{"--bisect", "--resolution", "nan"})
                                    << "--resolution";
    QTest::newRow("trials beyond an int") << "sweep" << (sweep + QStringList{"--bisect", "--trials", "1e12"})
                                          << "--trials";
    // 40 / 1e-9 is 4e10. The number is in the message so that the user sees why the step is
    // refused, and it is worked out without building the list.
    QTest::newRow("step count beyond any run") << "sweep" << (sweep + QStringList{"--step", "1e-9"})
                                               << "--step 1e-09 gives 4e+10 values";
    // 1000 / 0.999 is 1001.001, so 1001 whole steps fit and the sweep would have 1002 values.
    QTest::newRow("one step too many") << "sweep"
                                       << QStringList{"--port", "p", "--param", "twist", "--from", "0", "--to",
                                                      "1000", "--step", "0.999"}
                                       << "--step";
    // A bisection finer than this would ask for tone lengths the generator cannot tell apart, so
    // the option has a floor in the unit of the parameter.
    QTest::newRow("resolution finer than a sample") << "sweep"
                                                    << (sweep + QStringList{"--bisect", "--resolution", "1e-300"})
                                                    << "--resolution must be at least 0.05 ms";
    // The range is checked at the values that would be played, and the message names the one that
    // cannot be: 10 dBm0 at the end of the range.
    QTest::newRow("level range above full scale")
        << "sweep"
        << QStringList{"--port", "p", "--param", "level", "--from", "-60", "--to", "10", "--step", "10"}
        << "--from -60 --to 10: level 10 dBm0 cannot be played";
    QTest::newRow("level range above full scale, bisected")
        << "sweep"
        << QStringList{"--port", "p", "--param", "level", "--from", "-60", "--to", "10", "--bisect"}
        << "level 10 dBm0 cannot be played";
    // At a reference of -7 a level of 0 dBm0 still fits with a sum of 0.893, while 2 dBm0 means -5
    // dBFS for each component and a sum of 1.125. The steps reach 2 before they reach 4, so 2 is
    // the value named.
    QTest::newRow("louder reference, same range")
        << "sweep"
        << QStringList{"--port", "p", "--param", "level", "--from", "-60", "--to", "4", "--step", "2",
                       "--reference-dbfs", "-7"}
        << "level 2 dBm0 cannot be played";
    QTest::newRow("negative duration") << "sweep"
                                       << QStringList{"--port", "p", "--param", "duration", "--from", "-5", "--to",
                                                      "40", "--bisect"}
                                       << "duration -5 ms cannot be played";
    QTest::newRow("negative break") << "sweep"
                                    << QStringList{"--port", "p", "--param", "break", "--from", "-5", "--to", "40",
                                                   "--bisect"}
                                    << "break -5 ms cannot be played";
    QTest::newRow("offset beyond the generator") << "sweep"
                                                 << QStringList{"--port", "p", "--param", "offset-low", "--from", "0",
                                                                "--to", "20", "--bisect"}
                                                 << "offset-low 20 % cannot be played";
    // The rates stand for zero, too small, negative, above 100 %, not a number and a number with a
    // unit stuck to it. addRow builds the label from the rate, so a failing row names it.
    for (const char *rate : {"0", "1e-7", "-1", "101", "nan", "1%"})
        QTest::addRow("highest error rate %s", rate) << "errors" << QStringList{"--port", "p", "--max-error-rate", rate}
                                                     << "--max-error-rate";
    // One more than the 100000 digits that longErrorRunsPlayInParts shows to be accepted.
    QTest::newRow("digits beyond the limit") << "errors" << QStringList{"--port", "p", "--digits", "100001"}
                                             << "--digits";
}

// The seen digits are aligned with the played ones at the lowest cost, and what does not match is
// counted as missed, wrong or extra. Without the alignment one missed digit would make the digits
// after it look wrong.
void TestReceiverSuite::digitErrors_data()
{
    QTest::addColumn<QString>("played");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<int>("missed");
    QTest::addColumn<int>("wrong");
    QTest::addColumn<int>("extra");
    QTest::newRow("all right") << "123A" << "123A" << 0 << 0 << 0;
    QTest::newRow("one missed") << "123A" << "12A" << 1 << 0 << 0;
    QTest::newRow("one wrong") << "123A" << "129A" << 0 << 1 << 0;
    QTest::newRow("one doubled") << "123A" << "1223A" << 0 << 0 << 1;
    QTest::newRow("nothing seen") << "123A" << "" << 4 << 0 << 0;
    QTest::newRow("seen with nothing played") << "" << "55" << 0 << 0 << 2;
    // The 2 is missed near the start, and a second 7 and an "a" are added near the end. In between
    // the digits match again, which shows the counts are kept apart and do not cancel out.
    QTest::newRow("missed and extra apart") << "12345678" << "1345677a8" << 1 << 0 << 2;
    // A miss and an extra cost as much as two substitutions; two digits seen are two wrong.
    QTest::newRow("two swapped are two wrong") << "12" << "21" << 0 << 2 << 0;
}

void TestReceiverSuite::digitErrors()
{
    QFETCH(QString, played);
    QFETCH(QString, seen);
    QFETCH(int, missed);
    QFETCH(int, wrong);
    QFETCH(int, extra);
    const DigitErrors e = countDigitErrors(played, seen);
    // Extras do not add to the number played, which is the base of the error rate.
    QCOMPARE(e.played, int(played.size()));
    QCOMPARE(e.missed, missed);
    QCOMPARE(e.wrong, wrong);
    QCOMPARE(e.extra, extra);
}

void TestReceiverSuite::wilsonIntervals_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("trials");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // Worked out by hand from the Wilson score formula with z = 1.96.
    QTest::newRow("none in ten") << 0 << 10 << 0.0 << 0.27754;
    QTest::newRow("half of ten") << 5 << 10 << 0.23659 << 0.76341;
    QTest::newRow("one in a thousand") << 1 << 1000 << 0.00017653 << 0.0056493;
    QTest::newRow("a hundred in a thousand") << 100 << 1000 << 0.082879 << 0.12018;
    // With no success at all the low end is n / (n + z²): 4 / 7.84 = 0.510. The high end is cut at
    // 1.
    QTest::newRow("all of four") << 4 << 4 << 0.51011 << 1.0;
    // Extra digits can make the errors outnumber the digits played. The count is capped at the
    // trials, which gives the same interval as four of four.
    QTest::newRow("more than the trials") << 7 << 4 << 0.51011 << 1.0;
}

void TestReceiverSuite::wilsonIntervals()
{
    QFETCH(int, failures);
    QFETCH(int, trials);
    QFETCH(double, low);
    QFETCH(double, high);
    const RateInterval r = wilsonInterval(failures, trials);
    // The tolerance absorbs the rounding of z in figures worked out by hand. For no failure in ten
    // the high end is z² / (n + z²), or 3.84 / 13.84 = 0.2775.
    QVERIFY2(std::abs(r.low - low) < 1e-4 && std::abs(r.high - high) < 1e-4,
             qPrintable(QString("%1 to %2").arg(r.low, 0, 'g', 6).arg(r.high, 0, 'g', 6)));
    // The measured rate must lie inside its own interval, also at the ends where rounding could
    // push it out by a hair.
    QVERIFY(r.low <= r.rate && r.rate <= r.high);
}

void TestReceiverSuite::rateTexts_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("trials");
    QTest::addColumn<QString>("text");
    QTest::newRow("one digit, none wrong") << 0 << 1 << "0.00 % (0.00 % to 79.35 %)";
    QTest::newRow("all of one") << 1 << 1 << "100.00 % (20.65 % to 100.00 %)";
    QTest::newRow("a tenth of 200") << 20 << 200 << "10.00 % (6.57 % to 14.94 %)";
    // The decimals follow the upper end of the interval. It is 1.17 % here, so two are shown; in
    // the next row it is 0.564 %, and the whole text moves to three.
    QTest::newRow("five in a thousand, reaching 1 %") << 5 << 1000 << "0.50 % (0.21 % to 1.17 %)";
    QTest::newRow("one in a thousand") << 1 << 1000 << "0.100 % (0.018 % to 0.564 %)";
    QTest::newRow("none in 38 411") << 0 << 38411 << "0.000 % (0.000 % to 0.010 %)";
    // Without digits there is no rate to divide out, so the text says so in words.
    QTest::newRow("no digits") << 0 << 0 << "no digits";
}

void TestReceiverSuite::rateTexts()
{
    QFETCH(int, failures);
    QFETCH(int, trials);
    QFETCH(QString, text);
    QCOMPARE(rateText(wilsonInterval(failures, trials), trials), text);
}

void TestReceiverSuite::cleanDigitsByTheWilsonInterval()
{
    for (const double pct : {1.0, 0.1, 0.01}) {
        int n = 1;
        // Counts up by brute force to the first number of digits whose upper end is at or under
        // the rate, and so checks cleanDigitsToShow without using its way of calculating.
        while (wilsonInterval(0, n).high > pct / 100)
            ++n;
        QCOMPARE(cleanDigitsToShow(pct), n);
    }
    // "Better than 1 in 10 000" takes this many digits without an error.
    QCOMPARE(cleanDigitsToShow(0.01), 38411);
}

// The whole interval decides and not the measured rate. 20 errors in 200 are 10 % with an interval
// of 6.57 to 14.94 %. A limit of 15 % is above it and passes, 5 % is below it and fails, and 12 %
// lies inside it and counts as not shown.
void TestReceiverSuite::errorRatesAreJudgedOnlyAgainstAGivenRate_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("digits");
    QTest::addColumn<double>("maxPct");  // NaN: none given
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("name");  // in the JSON
    QTest::addColumn<QString>("text");
    const double none = std::nan("");
    QTest::newRow("a tenth, no rate given") << 20 << 200 << none << int(RateVerdict::NotJudged) << "not-judged"
                                            << "not judged";
    QTest::newRow("a tenth, its interval under 15 %") << 20 << 200 << 15.0 << int(RateVerdict::Passed) << "pass"
                                                      << "pass: at or under 15 %";
    QTest::newRow("a tenth, above 5 %") << 20 << 200 << 5.0 << int(RateVerdict::Failed) << "fail"
                                        << "FAIL: above 5 %";
    QTest::newRow("a tenth, its interval over 12 %") << 20 << 200 << 12.0 << int(RateVerdict::NotShown)
                                                     << "not-shown" << "FAIL: not shown to be at or under 12 %";
    QTest::newRow("1 in 10 000 shown") << 0 << 38411 << 0.01 << int(RateVerdict::Passed) << "pass" << "pass";
    // 38411 digits without an error are needed to show 0.01 %, so with one fewer the verdict is a
    // failure without a single wrong digit. The message then tells how many digits a longer run
    // would need.
    QTest::newRow("1 in 10 000, one digit short") << 0 << 38410 << 0.01 << int(RateVerdict::NotShown)
                                                  << "not-shown" << "at least 38411 digits without an error";
}

void TestReceiverSuite::errorRatesAreJudgedOnlyAgainstAGivenRate()
{
    QFETCH(int, failures);
    QFETCH(int, digits);
    QFETCH(double, maxPct);
    QFETCH(int, verdict);
    QFETCH(QString, name);
    QFETCH(QString, text);
    RunReport report;
    report.command = QStringLiteral("errors");
    ErrorRun run;
    // The failures go in as missed digits, with none wrong or extra. The total is what the rate
    // uses, so the split does not matter to the verdict.
    run.errors = {digits, failures, 0, 0};
    run.plays = 1;
    // NaN is the table's way of saying that no rate was given, as the column is a plain double. It
    // must not reach the report, where an unset optional has that meaning.
    if (!std::isnan(maxPct))
        run.maxRatePct = maxPct;
    report.errors = run;
    const RateVerdict expected = RateVerdict(verdict);
    QCOMPARE(judgeRate(wilsonInterval(failures, digits), run.maxRatePct), expected);
    const bool judged = expected != RateVerdict::NotJudged;
    const bool passed = expected == RateVerdict::Passed;
    // Nothing failed in a run without a rate: it ends as done, and is marked so in every output.
    QCOMPARE(reportPassed(report), passed || !judged);
    QCOMPARE(reportJudged(report), judged);
    const QJsonObject root = QJsonDocument::fromJson(reportJson(report)).object();
    // An unjudged run differs here from reportPassed: the function treats it as not failed,
    // whereas the JSON's "passed" stays false and "judged" explains why. A reader of the JSON has
    // to look at both.
    QCOMPARE(root.value("passed").toBool(), passed);
    QCOMPARE(root.value("judged").toBool(), judged);
    const QJsonObject errors = root.value("errors").toObject();
    QCOMPARE(errors.value("verdict").toString(), name);
    QCOMPARE(errors.value("judged").toBool(), judged);
    QCOMPARE(errors.value("passed").toBool(), passed);
    QCOMPARE(errors.value("maxRatePct").isNull(), !judged);
    QCOMPARE(errors.value("missed").toInt(), failures);
    const QString table = resultTable(report);
    QVERIFY2(table.contains(text), qPrintable(table));
    QVERIFY(reportHtml(report).contains(QStringLiteral("<title>dtmf-rig errors: %1</title>")
                                            .arg(!judged ? "not judged" : passed ? "pass" : "FAIL")));
    // JUnit has no word for "not judged", so that run is a skipped test case. A rate that was not
    // shown is a failure like one that is too high.
    const QString junit = QString::fromUtf8(junitXml(report));
    QVERIFY2(junit.contains(QStringLiteral("skipped=\"%1\"").arg(judged ? 0 : 1))
                 && junit.contains(QStringLiteral("failures=\"%1\"").arg(judged && !passed ? 1 : 0))
                 && junit.contains(QStringLiteral("tests=\"1\"")),
             qPrintable(junit));
}

void TestReceiverSuite::errorsOptions()
{
    QString error;
    const auto plain = parseErrorsOptions({"errors", "--port", "p"}, &error);
    QVERIFY2(plain, qPrintable(error));
    // Without the option and without a figure in the profile the limit stays unset, and the run
    // will not be judged.
    QCOMPARE(plain->maxRatePct, std::nullopt);
    const auto given = parseErrorsOptions({"errors", "--port", "p", "--max-error-rate", "0.01"}, &error);
    QVERIFY2(given, qPrintable(error));
    QCOMPARE(given->maxRatePct, std::optional<double>(0.01));
    QVERIFY(errorsHelp().contains(QLatin1String("--max-error-rate")));

    // A profile may state it; the option wins.
    QTemporaryDir dir;
    QFile file(dir.filePath("rate.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A profile may consist of this one figure; the rest can be absent.
    file.write(R"({"name":"rate","figures":{"errorRateMaxPct":{"value":0.5,"source":"ours"}}})");
    file.close();
    const auto fromProfile = parseErrorsOptions({"errors", "--port", "p", "--profile", file.fileName()}, &error);
    QVERIFY2(fromProfile, qPrintable(error));
    QCOMPARE(fromProfile->maxRatePct, std::optional<double>(0.5));
    const auto over = parseErrorsOptions({"errors", "--port", "p", "--profile", file.fileName(), "--max-error-rate",
                                          "0.1"},
                                         &error);
    QVERIFY2(over, qPrintable(error));
    QCOMPARE(over->maxRatePct, std::optional<double>(0.1));
}

void TestReceiverSuite::longErrorRunsPlayInParts()
{
    // Each digit ends before the receiver sees it: the last of each part shows in its settling.
    const ToneParams digits = uniformTones(QStringLiteral("123A456B789C*0#D1234"), 20, 5);
    // 150 ms, room for six digits of 25 ms. Twenty digits then split into 6, 6, 6 and 2.
    const double partMs = 6 * 25;
    const QVector<ToneParams> parts = errorParts(digits, partMs);
    QCOMPARE(parts.size(), 4);
    QString joined;
    for (const ToneParams &part : parts) {
        // A part may be shorter than the limit but not longer, as a digit is not cut in two.
        QVERIFY(playLengthMs(part) <= partMs);
        joined += symbolsOf(part);
    }
    // The parts joined must give the digits back in order, with none lost or repeated at the
    // seams.
    QCOMPARE(joined, symbolsOf(digits));
    // A digit longer than a part is a part of its own.
    QCOMPARE(errorParts(uniformTones(QStringLiteral("12"), 200, 0), 100).size(), 2);
    // Each part its own noise, the first the run's.
    ToneParams noisy = digits;
    noisy.impairments.snrDb = 20;
    noisy.impairments.seed = 7;
    QVector<quint32> seeds;
    // The lead-in is added to the length allowed, so that it takes no room from the digits and the
    // split stays at four parts.
    for (const ToneParams &part : errorParts(noisy, partMs + noisy.impairments.leadInMs))
        seeds.append(part.impairments.seed);
    // The seed grows by one per part. Repeating it would play the same stretch of noise under each
    // part, and the parts would not be independent trials.
    QCOMPARE(seeds, (QVector<quint32>{7, 8, 9, 10}));

    ScriptedLoop loop;
    ReceiverRun run(loop.io(), {});
    QString error;
    const std::optional<ErrorRun> e = run.runErrors(digits, &error, partMs);
    QVERIFY2(e, qPrintable(error));
    // Four parts are four plays, made without calibration, which has a play of its own.
    QCOMPARE(loop.requests.size(), 4);
    QCOMPARE(e->plays, 4);
    QCOMPARE(e->played, symbolsOf(digits));
    QCOMPARE(e->seen, e->played);
    QCOMPARE(e->errors.played, 20);
    QCOMPARE(e->errors.errors(), 0);
    QCOMPARE(e->playedMs, playLengthMs(digits));

    // Stopped in the third part: the two played whole are kept.
    ScriptedLoop stopping;
    RunIo io = stopping.io();
    // Becomes true the moment the third part has been asked for, so the stop falls into a play
    // under way. Its digits are left out, because those not yet heard would count as missed.
    io.stopRequested = [&] { return stopping.requests.size() >= 3; };
    ReceiverRun stopped(io, {});
    const std::optional<ErrorRun> partial = stopped.runErrors(digits, &error, partMs);
    QVERIFY2(partial, qPrintable(error));
    QVERIFY(stopped.stopped());
    // Two whole parts of six digits are 12. The result is present although the run was stopped,
    // whereas a failed run returns none.
    QCOMPARE(partial->plays, 2);
    QCOMPARE(partial->played, symbolsOf(digits).left(12));
    QCOMPARE(partial->seen, partial->played);

    // Any count the option takes can be played: 7000 digits at 50/50 ms last 700 s.
    const auto options = parseErrorsOptions({"errors", "--port", "p", "--digits", "7000"}, &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->digits.steps.size(), 7000);
    // 700 s of tones in three parts: the default length keeps a single play from growing with the
    // number of digits.
    QCOMPARE(errorParts(options->digits).size(), 3);
    const auto most = parseErrorsOptions({"errors", "--port", "p", "--digits", "100000", "--snr-db", "20"}, &error);
    QVERIFY2(most, qPrintable(error));
    // 100000 digits of 100 ms take 10000 s, which is about 294 s for each of the 34 parts.
    QCOMPARE(errorParts(most->digits).size(), 34);
}

void TestReceiverSuite::talkOffSummaryInEveryOutput()
{
    // A recording the receiver takes one C from.
    ScriptedLoop loop;
    // A recording has no tones for startPlay to turn into key changes, so the detection is put
    // into the queue by hand: pin 7 high for C at 100 ms and low at 140.
    loop.pending = {{100, keyOf('C').toLatin1()}, {140, keyOf('C', false).toLatin1()}};
    ReceiverRun run(loop.io(), {});
    QString error;
    const auto results = run.runVectors({speechVector(QStringLiteral("/speech/talk.wav"))}, &error);
    QVERIFY2(results, qPrintable(error));
    QVERIFY2(results->first().played.startsWith("/speech/talk.wav: 1 false detection in "),
             qPrintable(results->first().played));
    RunReport report;
    report.command = QStringLiteral("talkoff");
    report.vectors = *results;
    // The length is set by hand, as the file does not exist and has no real one. 3600 / 169.6 =
    // 21.2 detections an hour.
    report.vectors.first().playedMs = 169600;
    QVERIFY2(resultTable(report).contains("talk-off: 1 detection in 169.6 s of speech, 21.2 an hour; by symbol C: 1\n"),
             qPrintable(resultTable(report)));
    const QJsonObject talkOff = QJsonDocument::fromJson(reportJson(report)).object().value("talkOff").toObject();
    QCOMPARE(talkOff.value("detections").toInt(), 1);
    QCOMPARE(talkOff.value("seconds").toDouble(), 169.6);
    QVERIFY(std::abs(talkOff.value("perHour").toDouble() - 3600 / 169.6) < 1e-9);
    QCOMPARE(talkOff.value("bySymbol").toObject(), (QJsonObject{{"C", 1}}));
    // Two recordings add up.
    report.vectors.append(report.vectors.first());
    // Detections and time are added up before dividing, so twice the same recording doubles both
    // and leaves the hourly rate at 21.2.
    QVERIFY(resultTable(report).contains("talk-off: 2 detections in 339.2 s of speech, 21.2 an hour; by symbol C: 2"));
    QCOMPARE(QJsonDocument::fromJson(reportJson(report)).object().value("talkOff").toObject().value("detections").toInt(), 2);
    // Other runs have none.
    report.command = QStringLiteral("test");
    // The vectors are unchanged; the command alone decides whether the summary appears.
    QVERIFY(!QJsonDocument::fromJson(reportJson(report)).object().contains("talkOff"));
}

void TestReceiverSuite::impairmentsSuiteAndSweeps()
{
    SuiteSetup setup;
    auto speech = std::make_shared<tone::Recording>();
    speech->rate = PlayRate;
    // Two seconds of a rendered tone serve as the speech. What matters is that there is sound at
    // the play rate, not what it says.
    speech->samples = tone::render(tone::makeSequence(QStringLiteral("5"), 2000, 0));
    setup.speech = speech;
    setup.speechName = QStringLiteral("speech.wav");
    const QVector<TestVector> vectors = suiteVectors(builtIn(), Suite::Impairments, setup);
    QStringList names;
    for (const TestVector &v : vectors) {
        names << v.name;
        QCOMPARE(symbolsOf(v.tone), QLatin1String(StandardSymbols));
        // Each plays below full scale with the impairments under it, after their lead-in.
        const tone::Sequence seq = toSequence(v.tone, DefaultReferenceDbfs);
        QVERIFY2(tone::checkSequence(seq).isEmpty(), qPrintable(v.name + ": " + tone::checkSequence(seq)));
        QCOMPARE(seq.leadInMs, impairmentfigures::ImpairmentLeadInMs);
        // The first tone starts after the lead-in, so the impairment is already present when the
        // receiver meets the first digit.
        QCOMPARE(toneIntervals(v.tone, 0).first().fromMs, impairmentfigures::ImpairmentLeadInMs);
    }
    QCOMPARE(names, (QStringList{"noise-15db", "noise-12db-weaker", "dial-tone", "third-tone", "talk-down"}));
    const tone::Sequence dial = toSequence(vectors.at(2).tone, DefaultReferenceDbfs);
    QCOMPARE(dial.dialTone.size(), std::size_t(2));
    // The dial tone's two frequencies are 18 dB stronger than the digits: -7 against -25 dBm0.
    // Both are moved by the same reference, which drops out of the difference.
    QCOMPARE(dial.dialTone.at(0).levelDbfs - dial.levelDbfs, 18.0);
    QCOMPARE(toSequence(vectors.at(1).tone, DefaultReferenceDbfs).snrDb, std::optional<double>(12));
    // -26 dBm0 at the default reference of -10 gives -36 dBFS. The speech in the next line is
    // worked out the same way: -15 and -10 make -25.
    QCOMPARE(toSequence(vectors.at(3).tone, DefaultReferenceDbfs).thirdTone->levelDbfs, -36.0);
    QCOMPARE(toSequence(vectors.at(4).tone, DefaultReferenceDbfs).mixDbfs, -25.0);

    // Sweeps of the impairments: the swept value in place, the trials after the lead-in.
    TrialSetup trials;
    trials.thirdToneHz = 1800;
    // A base impairment lies under every trial whatever is swept, so the noise must still be there
    // after the third tone has been put in.
    trials.base.snrDb = 30;
    const ToneParams third = trialsPlay(SweepParam::ThirdTone, -12, 3, trials);
    QCOMPARE(third.impairments.thirdTone->hz, 1800.0);
    // The swept value is relative to the digits: 12 dB below their -10 dBm0 is -22.
    QCOMPARE(third.impairments.thirdTone->levelDbm0, -22.0);
    QCOMPARE(third.impairments.snrDb, std::optional<double>(30));
    const QVector<double> starts = trialStartsMs(SweepParam::ThirdTone, -12, 3, trials);
    QCOMPARE(starts.first(), impairmentfigures::ImpairmentLeadInMs);
    QCOMPARE(toneIntervals(third, 0).at(1).fromMs, starts.at(1));
    // The trials are evenly spaced, so the play ends one spacing after the last trial begins. The
    // scoring relies on these starts, and they have to agree with the tones played.
    QCOMPARE(playLengthMs(third), starts.at(2) + (starts.at(2) - starts.at(1)));
    const ToneParams dialTrial = trialTones(SweepParam::DialTone, 20, QLatin1Char('5'));
    QCOMPARE(dialTrial.levelDbm0, impairmentfigures::DialToneTonesDbm0);
    QCOMPARE(dialTrial.impairments.dialTone.at(1).levelDbm0 - dialTrial.levelDbm0, 20.0);
    QCOMPARE(parseSweepParam(QStringLiteral("snr")), std::optional<SweepParam>(SweepParam::Snr));
    // The same bands under every profile.
    for (const Profile &profile : builtInProfiles()) {
        // A receiver that works down to 12 dB meets the demand to work at 15, and one that needs
        // 16 does not. These figures do not come from the profile, so the result is the same for
        // each built-in one.
        QVERIFY(boundaryMeetsLimits(profileLimits(profile, SweepParam::Snr), {true, 12, 0.5}));
        QVERIFY(!boundaryMeetsLimits(profileLimits(profile, SweepParam::Snr), {true, 16, 0.5}));
        QVERIFY(!boundaryMeetsLimits(profileLimits(profile, SweepParam::DialTone), {true, 17, 0.5}));
    }
}

// A point's rate and its interval on the logarithmic axis; a point without errors on a row of its own.
void TestReceiverSuite::errorRateChart()
{
    SweepResult sweep;
    sweep.param = SweepParam::Snr;
    sweep.from = 0;
    sweep.to = 20;
    // The fields are the value, the trials, the successes and then the missed, wrong and extra
    // digits. The three points stand for 100 %, 10 % and no errors in 1000.
    sweep.points = {{0, 10, 0, 10, 0, 0}, {10, 10, 9, 1, 0, 0}, {20, 1000, 1000, 0, 0, 0}};
    QXmlStreamReader xml(errorRateChartSvg(sweep));
    QVector<double> cy;
    QVector<std::pair<double, double>> bars;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        if (a.value("class").startsWith(QLatin1String("rate-point")))
            cy << a.value("cy").toDouble();
        if (a.value("class") == QLatin1String("interval"))
            bars << std::pair{a.value("y1").toDouble(), a.value("y2").toDouble()};
    }
    QVERIFY(!xml.hasError());
    QCOMPARE(cy.size(), 3);
    QCOMPARE(bars.size(), 3);
    // 100 % at the top, 10 % one decade down, no errors below the floor's decade (0.1 %), not on
    // it; each bar holds its point.
    const double decade = cy.at(1) - cy.at(0);
    // The distance in pixels from 100 % to 10 % is one decade. y grows downward in SVG, so a lower
    // rate has the larger y.
    QVERIFY(decade > 0);
    // Three decades below 100 % is 0.1 %. A rate of zero has no place on a logarithmic axis, so
    // that point is drawn clearly below this line.
    const double floor = cy.at(0) + 3 * decade;
    QVERIFY2(cy.at(2) > floor + 5, qPrintable(QStringLiteral("%1 against %2").arg(cy.at(2)).arg(floor)));
    // y1 is the lower end of the rate and so the larger coordinate, y2 the upper end. The
    // hundredth of a pixel allows for figures rounded in the SVG.
    for (int i = 0; i < 3; ++i)
        QVERIFY(bars.at(i).second <= cy.at(i) + 0.01 && bars.at(i).first >= cy.at(i) - 0.01);
    // For no errors in 1000 the upper end is 3.84 / 1003.84, about 0.38 %, which is above the 0.1
    // % line. The bar therefore crosses from the row without errors into the scale.
    QVERIFY(bars.at(2).second < floor);  // the interval of no errors in 1000 reaches above the floor
}

void TestReceiverSuite::badOptionsAreNamed()
{
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    // The parsers take the first argument as the command's name and skip it, so something has to
    // stand there or "--port" would be lost.
    arguments.prepend(QStringLiteral("dtmf-rig ") + command);
    QString error;
    // The command column picks the parser; whatever is neither "test" nor "errors" goes to the
    // sweep's.
    const bool parsed = command == QLatin1String("test")     ? parseReceiverTestOptions(arguments, &error).has_value()
                        : command == QLatin1String("errors") ? parseErrorsOptions(arguments, &error).has_value()
                                                             : parseSweepOptions(arguments, &error).has_value();
    QVERIFY(!parsed);
    // It is not enough that parsing fails. The message must name the option or value at fault, or
    // the wrong check may have refused the row.
    QVERIFY2(error.contains(named), qPrintable(error));
}

void TestReceiverSuite::sweepOptions()
{
    QString error;
    const auto bisect = parseSweepOptions({"sweep", "--port", "/dev/ttyACM0", "--param", "offset-high", "--from",
                                           "1.5", "--to", "3.5", "--bisect", "--trials", "6"},
                                          &error);
    QVERIFY2(bisect, qPrintable(error));
    QCOMPARE(bisect->param, SweepParam::OffsetHigh);
    // An empty step is how the options say that the range is to be bisected.
    QCOMPARE(bisect->step, std::nullopt);
    // Without --resolution the default depends on the parameter, as milliseconds, percent and
    // decibels need different ones.
    QCOMPARE(bisect->resolution, defaultResolution(SweepParam::OffsetHigh));
    QCOMPARE(bisect->trials, 6);
    QCOMPARE(bisect->referenceDbfs, DefaultReferenceDbfs);

    const auto steps = parseSweepOptions({"sweep", "--port", "p", "--param", "twist", "--from", "0", "--to", "-12",
                                          "--step", "2", "--reference-dbfs", "-14.5", "--json", "out.json"},
                                         &error);
    QVERIFY2(steps, qPrintable(error));
    QCOMPARE(steps->step, std::optional<double>(2));
    QCOMPARE(steps->to, -12.0);
    QCOMPARE(steps->trials, DefaultTrials);
    QCOMPARE(steps->referenceDbfs, -14.5);
    QCOMPARE(steps->outputs.jsonFile, QStringLiteral("out.json"));

    const auto help = parseSweepOptions({"sweep", "--help"}, &error);
    // Asking for help succeeds although the port and the other required options are missing.
    QVERIFY(help && help->help);
    QVERIFY(sweepHelp().startsWith(QLatin1String("Usage: dtmf-rig sweep [options]\n")));
    QVERIFY(sweepHelp().contains(QLatin1String("--bisect")));
    // Every parameter of the engine's table is offered by its name.
    const QString paramHelp =
        sweepHelp().section(QLatin1String("--param <NAME>"), 1).section(QLatin1String("--from"), 0, 0).simplified();
    // The text is cut to the description of --param and its line breaks folded away. The pattern
    // wants a space, comma or full stop around each name, so that a name inside a longer word does
    // not count.
    for (const SweepParam p : {SweepParam::Duration, SweepParam::Pause, SweepParam::Break, SweepParam::OffsetLow,
                               SweepParam::OffsetHigh, SweepParam::Twist, SweepParam::Level, SweepParam::Snr,
                               SweepParam::DialTone, SweepParam::ThirdTone})
        QVERIFY2(QRegularExpression(QStringLiteral("(^|[ ,])%1[ ,.]").arg(sweepParamName(p))).match(paramHelp).hasMatch(),
                 qPrintable(paramHelp));
}

void TestReceiverSuite::testOptions()
{
    QString error;
    const auto quick = parseReceiverTestOptions({"test", "--port", "p", "--suite", "quick", "--only",
                                                 "too-quiet,nominal", "--report", "out", "--junit", "j.xml"},
                                                &error);
    QVERIFY2(quick, qPrintable(error));
    // "too-quiet" was asked for first but comes second, since the selection keeps the suite's
    // order.
    QCOMPARE(quick->vectors.size(), 2);
    QCOMPARE(symbolsOf(quick->vectors.at(0).tone), QStringLiteral("159D"));
    QCOMPARE(quick->vectors.at(1).name, QStringLiteral("too-quiet"));
    QCOMPARE(quick->outputs.reportDir, QStringLiteral("out"));
    QCOMPARE(quick->outputs.junitFile, QStringLiteral("j.xml"));

    const auto all = parseReceiverTestOptions({"test", "--port", "p"}, &error);
    QVERIFY2(all, qPrintable(error));
    QCOMPARE(all->vectors.size(), suiteVectors(builtIn(), Suite::Standard).size());

    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    // A second and a half of sound: the reader refuses less before anything plays.
    QVERIFY(tone::writeWav(speech, tone::render(tone::makeSequence(QStringLiteral("5"), 1500, 0)), 48000, &error));
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    // Creates a file of zero bytes; the temporary QFile closes it at once. It exists, so the
    // refusal comes from its contents and not from a missing path.
    QFile(empty).open(QIODevice::WriteOnly);
    QVERIFY(!parseReceiverTestOptions({"test", "--port", "p", "--speech", empty}, &error));
    QVERIFY2(error.contains(QLatin1String("--speech")), qPrintable(error));
    const auto withSpeech = parseReceiverTestOptions({"test", "--port", "p", "--speech", speech}, &error);
    QVERIFY2(withSpeech, qPrintable(error));
    QCOMPARE(withSpeech->vectors.last().name, QStringLiteral("speech"));
    QCOMPARE(withSpeech->vectors.last().recording, speech);
}

void TestReceiverSuite::niceTicks_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<double>>("ticks");

    QTest::newRow("0 to 10") << 0.0 << 10.0 << 5 << QVector<double>{0, 2, 4, 6, 8, 10};
    // Ticks stay inside the range: 0 is the first multiple of the step above -0.3 and 4 would lie
    // beyond 3.7.
    QTest::newRow("padded range") << -0.3 << 3.7 << 4 << QVector<double>{0, 1, 2, 3};
    // The count is a wish and not a limit. Five ticks over 13.2 suggest a step of 2.64, the round
    // step chosen is 2, and seven ticks fit.
    QTest::newRow("through zero") << -12.6 << 0.6 << 5 << QVector<double>{-12, -10, -8, -6, -4, -2, 0};
    QTest::newRow("hundreds") << 120.0 << 980.0 << 4 << QVector<double>{200, 400, 600, 800};
}

void TestReceiverSuite::niceTicks()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, count);
    QFETCH(QVector<double>, ticks);
    // Without the namespace the name would refer to this slot.
    QCOMPARE(receiver::niceTicks(low, high, count), ticks);
}

void TestReceiverSuite::htmlIsWellFormedAndSelfContained()
{
    const RunReport report = sampleReport();
    const QString html = reportHtml(report);
    // The page is read with an XML parser, which is stricter than a browser: an element left open
    // or a name not escaped ends in an error here.
    QXmlStreamReader xml(html);
    int vectorRows = 0;
    int svgs = 0;
    QStringList firstCells;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("tr") && xml.attributes().value("class") == QLatin1String("vector")) {
            ++vectorRows;
            // Moves on to the row's first cell, whose text is the vector's name. Reading it
            // unescapes it, so it can be compared with the original name as it stands.
            xml.readNextStartElement();
            firstCells << xml.readElementText();
        }
        if (xml.name() == QLatin1String("svg"))
            ++svgs;
        for (const QXmlStreamAttribute &a : xml.attributes())
            QVERIFY2(a.name() != QLatin1String("src") && a.name() != QLatin1String("href"),
                     qPrintable(a.value().toString()));
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString() + " at line " + QString::number(xml.lineNumber())));
    QCOMPARE(vectorRows, report.vectors.size());
    // The third name holds brackets, an ampersand and quotes. It has to survive the way through
    // the page unchanged.
    QCOMPARE(firstCells.at(2), report.vectors.at(2).name);
    QCOMPARE(svgs, 3);  // the sweep's chart, its error rates and the timing diagram
    QVERIFY(!html.contains(QLatin1String("<script")));
    QVERIFY(!html.contains(QLatin1String("url(")));
    QVERIFY(!html.contains(QLatin1String("@import")));
}

void TestReceiverSuite::chartsAreVisibleInChromium()
{
#ifdef Q_OS_WIN
    QSKIP("the Linux leg renders the same page in headless Chromium; wine has no browser");
#endif
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("index.html"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reportHtml(sampleReport()).toUtf8());
    // The browser is another process and sees only what has been written out.
    file.close();
    QString error;
    // Tall enough for the vector table, its conditions and the sweep's above the charts.
    const QImage shot = testsupport::renderPage(page, 900, 2800, &error);
    QVERIFY2(!shot.isNull(), qPrintable(error));
    // With the variable set, the picture is saved for a look by eye. It has no influence on the
    // result.
    if (const QByteArray keep = qgetenv("RECEIVER_SCREENSHOT"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep));
    // Both bands, the rate curve with its points, the boundary and pin 7's bars all show.
    using testsupport::countPixels;
    using testsupport::overWhite;
    const int tolerance = 4;
    // The bands are partly transparent, so the colour looked for is the band's colour mixed with
    // the white page and not the constant itself. The minimum counts are far below full areas;
    // they tell that something is drawn, not that it is exact.
    QVERIFY(countPixels(shot, overWhite(QColor(OperateColour), BandOpacity), tolerance) > 5000);
    QVERIFY(countPixels(shot, overWhite(QColor(NonOperateColour), BandOpacity), tolerance) > 5000);
    QVERIFY(countPixels(shot, overWhite(QColor(BetweenColour), BandOpacity), tolerance) > 5000);
    QVERIFY(countPixels(shot, QColor(CurveColour), tolerance) > 300);
    QVERIFY(countPixels(shot, QColor(BoundaryColour), tolerance) > 200);
    QVERIFY(countPixels(shot, QColor(PinColour), tolerance) > 500);
}

void TestReceiverSuite::chartDrawsBandsInsideThePlot()
{
    // Copied out, because the report it comes from is a temporary that is gone after this
    // statement.
    const SweepResult sweep = sampleReport().sweeps.first();
    const QString svg = sweepChartSvg(sweep);
    QXmlStreamReader xml(svg);
    QVector<std::pair<double, double>> bands;
    QStringList zones;
    int points = 0;
    double plotLeft = 0;
    double plotRight = 0;
    double boundaryX = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QString cls = a.value("class").toString();
        if (xml.name() == QLatin1String("rect") && cls.startsWith(QLatin1String("band")))
        {
            bands.append({a.value("x").toDouble(), a.value("x").toDouble() + a.value("width").toDouble()});
            // The class reads "band non-operate", and dropping the five characters of "band "
            // leaves the zone.
            zones << cls.mid(5);
        }
        // The frame of the plot is the rectangle without a fill, and its sides are the edges the
        // bands are held against.
        if (xml.name() == QLatin1String("rect") && a.value("fill") == QLatin1String("none")) {
            plotLeft = a.value("x").toDouble();
            plotRight = plotLeft + a.value("width").toDouble();
        }
        if (xml.name() == QLatin1String("circle") && cls == QLatin1String("point"))
            ++points;
        if (xml.name() == QLatin1String("line") && cls == QLatin1String("boundary"))
            boundaryX = a.value("x1").toDouble();
    }
    QVERIFY(!xml.hasError());
    QCOMPARE(points, sweep.points.size());
    // Duration: non-operate up to 23 ms, between, operate from 40 ms, cut to the plot and touching.
    QCOMPARE(zones, (QStringList{"non-operate", "between", "operate"}));
    QCOMPARE(bands.at(0).first, plotLeft);
    QCOMPARE(bands.at(2).second, plotRight);
    QCOMPARE(bands.at(1).first, bands.at(0).second);
    QCOMPARE(bands.at(1).second, bands.at(2).first);
    // The boundary of 30 ms falls between 23 and 40 and so has to be drawn inside the middle band.
    QVERIFY(bands.at(1).first < boundaryX && boundaryX < bands.at(1).second);
    // The axis is 10 % longer than the swept range, 44 ms for 10 to 50. The middle band of 17 ms
    // must take up 17/44 of the plot's width, within a tenth of a pixel.
    const double scale = (plotRight - plotLeft) / (50 - 10) / 1.1;
    QVERIFY(std::abs((bands.at(1).second - bands.at(1).first) - 17 * scale) < 0.1);
}

void TestReceiverSuite::chartBandsAreCutToThePlot_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");

    // The plot shows 0 to 10 over 100 to 200 px.
    QTest::newRow("inside") << 2.0 << 5.0 << true << 120.0 << 150.0;
    // The ends may come in either order; the band is the same.
    QTest::newRow("reversed") << 5.0 << 2.0 << true << 120.0 << 150.0;
    QTest::newRow("open below") << -qInf() << 3.0 << true << 100.0 << 130.0;
    QTest::newRow("open above") << 8.0 << qInf() << true << 180.0 << 200.0;
    QTest::newRow("beyond the right") << 11.0 << 20.0 << false << 0.0 << 0.0;
    // A band that only touches the edge has no width. It is not drawn, which keeps an invisible
    // shape out of the chart.
    QTest::newRow("touching the left") << -5.0 << 0.0 << false << 0.0 << 0.0;
}

void TestReceiverSuite::chartBandsAreCutToThePlot()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, shown);
    QFETCH(double, left);
    QFETCH(double, right);
    chart::Chart c{"chart", "t", {300, 100}, {}};
    // The x axis maps 0 to 10 onto 100 to 200 px, ten pixels a unit, so 2 to 5 becomes 120 to 150.
    // The y axis runs from 90 up to 10, as pixel rows count downward.
    const chart::Plot plot{{100, 10, 100, 80}, {0, 10, 100, 200}, {0, 1, 90, 10}};
    // The return value says whether a band was added, and the number of items must agree with it.
    QCOMPARE(plot.band(c, from, to, "#123456", 0.5, "band"), shown);
    QCOMPARE(c.items.size(), shown ? 1 : 0);
    if (!shown)
        return;
    const auto *rect = std::get_if<chart::Rect>(&c.items.first().shape);
    QVERIFY(rect);
    // A band fills the full height of the plot, from 10 to 90, whatever its width.
    QCOMPARE(rect->rect, QRectF(QPointF(left, 10), QPointF(right, 90)));
}

void TestReceiverSuite::chartSvgCarriesEachItem()
{
    // One item of each shape, with paint, class and tooltip set on some and left out on others, so
    // that what is absent is covered too.
    chart::Chart c{"chart probe", "a & b", {200, 100}, {}};
    chart::Paint dashed;
    dashed.stroke = "#010203";
    dashed.dash = {4, 3};
    c.add({chart::Line{{0, 1.5}, {10, 1.5}, dashed}, "grid", {}});
    chart::Paint dot;
    dot.fill = "#040506";
    dot.fillOpacity = 0.25;
    c.add({chart::Circle{{5, 6}, 2, dot}, "point", "5 < 6"});
    chart::Text t;
    t.at = {7, 8};
    t.text = "<label>";
    t.anchor = chart::Anchor::End;
    t.rotationDeg = -90;
    c.add({t, {}, {}});
    c.add({chart::Rect{{1, 2, 3, 4}, {}}, "frame", {}});

    QXmlStreamReader xml(chart::chartSvg(c));
    QStringList seen;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QString name = xml.name().toString();
        if (name == "svg") {
            QCOMPARE(a.value("viewBox").toString(), QStringLiteral("0 0 200 100"));
            QCOMPARE(a.value("class").toString(), QStringLiteral("chart probe"));
        } else if (name == "line") {
            QCOMPARE(a.value("stroke-dasharray").toString(), QStringLiteral("4 3"));
            QCOMPARE(a.value("y1").toString(), QStringLiteral("1.5"));
        } else if (name == "circle") {
            QCOMPARE(a.value("fill-opacity").toString(), QStringLiteral("0.25"));
            QCOMPARE(a.value("r").toString(), QStringLiteral("2"));
        } else if (name == "text") {
            QCOMPARE(a.value("text-anchor").toString(), QStringLiteral("end"));
            QCOMPARE(a.value("transform").toString(), QStringLiteral("rotate(-90 7 8)"));
            QCOMPARE(xml.readElementText(), QStringLiteral("<label>"));
        } else if (name == "rect" && a.value("class") == QLatin1String("frame")) {
            QCOMPARE(a.value("fill").toString(), QStringLiteral("none"));
        } else if (name == "title") {
            seen << xml.readElementText();
            // readElementText has already consumed the whole title and its text was noted in place
            // of the name, so the common line at the end of the loop must be skipped.
            continue;
        }
        seen << name;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // In order, the chart's own title and background first, a tooltip inside its shape.
    QCOMPARE(seen, (QStringList{"svg", "a & b", "rect", "line", "circle", "5 < 6", "text", "rect"}));
}

void TestReceiverSuite::outputsAreCheckedFirstAndWrittenDespiteOneFailing()
{
    QTemporaryDir dir;
    // An ordinary file stands where the report's folder would have to be, which makes that one
    // output impossible on any system.
    QFile taken(dir.filePath("afile"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const OutputOptions outputs{taken.fileName(), dir.filePath("junit.xml"), dir.filePath("run.json")};
    QString error;
    QVERIFY(!checkOutputs(outputs, &error));
    QVERIFY2(error.contains(taken.fileName()), qPrintable(error));
    // Two outputs are wrong at once, and the message has to name both, so that the user can mend
    // them in one go.
    QVERIFY(!checkOutputs({dir.path(), dir.filePath("no-folder/junit.xml"), dir.filePath("no-folder/run.json")},
                          &error));
    QVERIFY2(error.contains("junit.xml") && error.contains("run.json"), qPrintable(error));
    QVERIFY2(checkOutputs({dir.filePath("report"), dir.filePath("junit.xml"), dir.filePath("run.json")}, &error),
             qPrintable(error));
    // A check that succeeds has created the folder. What would fail after a long run fails before
    // it.
    QVERIFY(QFileInfo(dir.filePath("report")).isDir());

    // At the end, the report that cannot be written keeps neither of the others from being written.
    QVERIFY(!writeOutputs(sampleReport(), outputs, &error));
    QVERIFY2(error.contains(taken.fileName()), qPrintable(error));
    // The order of the outputs puts the failing one first, so these two files prove that the
    // writing went on after the failure.
    QVERIFY(QFileInfo(dir.filePath("junit.xml")).size() > 0);
    QVERIFY(QFileInfo(dir.filePath("run.json")).size() > 0);
}

void TestReceiverSuite::junitShape()
{
    const RunReport report = sampleReport();
    QXmlStreamReader xml(junitXml(report));
    // The names of the elements open at the moment, from the root down. Start elements push and
    // end elements pop, so comparing the list tells where in the tree the reader is.
    QStringList path;
    QStringList cases;
    QStringList failedCases;
    int declaredTests = -1;
    int declaredFailures = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            path.removeLast();
        if (!xml.isStartElement())
            continue;
        path << xml.name().toString();
        const QXmlStreamAttributes a = xml.attributes();
        if (path == QStringList{"testsuites", "testsuite"}) {
            declaredTests = a.value("tests").toInt();
            declaredFailures = a.value("failures").toInt();
            QVERIFY(a.hasAttribute("name"));
        } else if (path == QStringList{"testsuites", "testsuite", "testcase"}) {
            QVERIFY(a.hasAttribute("classname"));
            cases << a.value("name").toString();
        } else if (path == QStringList{"testsuites", "testsuite", "testcase", "failure"}) {
            QVERIFY(!a.value("message").isEmpty());
            // A failure lies inside its test case, so the case it belongs to is the last one
            // noted.
            failedCases << cases.last();
        } else {
            // Whatever is not a suite, a case or a failure may only be the root. An element added
            // to the output has to be added here as well.
            QVERIFY2(path.size() == 1 && path.first() == QLatin1String("testsuites"), qPrintable(path.join('/')));
        }
    }
    QVERIFY(!xml.hasError());
    // Vectors and sweeps become cases, in that order. The short timing trace in the report adds
    // none.
    QCOMPARE(cases, (QStringList{"nominal", "too-short", report.vectors.at(2).name, "duration"}));
    QCOMPARE(failedCases, QStringList{"too-short"});
    QCOMPARE(declaredTests, cases.size());
    QCOMPARE(declaredFailures, failedCases.size());
}

// A row of the page's table, as the element writer writes it.
QString htmlRow(const QStringList &cells, const QString &tag = QStringLiteral("td"))
{
    // The tag and the cell are filled in by one call with two arguments, which does not look for
    // place markers in the text it inserts. A cell such as "low offset %" thus goes through
    // unharmed.
    QString row = QStringLiteral("<tr>");
    for (const QString &c : cells)
        row += QStringLiteral("<%1>%2</%1>").arg(tag, c.toHtmlEscaped());
    return row + QStringLiteral("</tr>");
}

// The cells are what the text and the page show, and the numbers and the object are what the JSON
// holds, in the same order. Signs and words such as "+1.5" and "none" belong to the first two; the
// JSON has plain 1.5 and 0.
void TestReceiverSuite::vectorConditionsInEveryOutput_data()
{
    QTest::addColumn<QString>("suite");
    QTest::addColumn<QString>("vector");
    // low and high dBm0, twist, low and high offsets, tone, pause, break, impairments
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QVector<double>>("numbers");  // the JSON's, in the cells' order; none for a recording
    QTest::addColumn<QString>("impairments");      // the JSON's, whole

    const QString clean = QStringLiteral(
        R"({"snrDb":null,"noiseDbm0":null,"dialTone":[],"thirdTone":null,"speech":null,"leadInMs":0})");
    QTest::newRow("nominal") << "standard" << "nominal"
                             << QStringList{"-10", "-10", "0", "0", "0", "50", "50", "none", "none"}
                             << QVector<double>{-10, -10, 0, 0, 0, 50, 50, 0} << clean;
    // The low group keeps the stated level of -10 and the twist moves the high group: -10 - 8 =
    // -18.
    QTest::newRow("reverse twist lowers the high group")
        << "standard" << "twist-reverse" << QStringList{"-10", "-18", "-8", "0", "0", "50", "50", "none", "none"}
        << QVector<double>{-10, -18, -8, 0, 0, 50, 50, 0} << clean;
    QTest::newRow("offsets of both signs")
        << "standard" << "offset-low-plus-high-minus"
        << QStringList{"-10", "-10", "0", "+1.5", "-1.5", "50", "50", "none", "none"}
        << QVector<double>{-10, -10, 0, 1.5, -1.5, 50, 50, 0} << clean;
    QTest::newRow("quietest level") << "standard" << "level-min"
                                    << QStringList{"-25", "-25", "0", "0", "0", "50", "50", "none", "none"}
                                    << QVector<double>{-25, -25, 0, 0, 0, 50, 50, 0} << clean;
    QTest::newRow("shortest tone and pause")
        << "standard" << "shortest-tone" << QStringList{"-10", "-10", "0", "0", "0", "40", "40", "none", "none"}
        << QVector<double>{-10, -10, 0, 0, 0, 40, 40, 0} << clean;
    QTest::newRow("bridged break") << "standard" << "bridged-break"
                                   << QStringList{"-10", "-10", "0", "0", "0", "60", "50", "10", "none"}
                                   << QVector<double>{-10, -10, 0, 0, 0, 60, 50, 10} << clean;
    QTest::newRow("noise") << "impairments" << "noise-15db"
                           << QStringList{"-10", "-10", "0", "0", "0", "50", "50", "none",
                                          "noise at S/N 15 dB (from 600 ms before the first tone)"}
                           << QVector<double>{-10, -10, 0, 0, 0, 50, 50, 0}
                           << QStringLiteral(R"({"snrDb":15,"noiseDbm0":null,"dialTone":[],"thirdTone":null,)"
                                             R"("speech":null,"leadInMs":600,"seed":1})");
    // The digits are at -25 dBm0 and each dial tone frequency 18 dB above them at -7.
    QTest::newRow("dial tone") << "impairments" << "dial-tone"
                               << QStringList{"-25", "-25", "0", "0", "0", "50", "50", "none",
                                              "dial tone 350 Hz at -7 dBm0 + 440 Hz at -7 dBm0 (from 600 ms before "
                                              "the first tone)"}
                               << QVector<double>{-25, -25, 0, 0, 0, 50, 50, 0}
                               << QStringLiteral(R"({"snrDb":null,"noiseDbm0":null,"dialTone":[{"hz":350,)"
                                                 R"("levelDbm0":-7},{"hz":440,"levelDbm0":-7}],"thirdTone":null,)"
                                                 R"("speech":null,"leadInMs":600})");
    QTest::newRow("third tone") << "impairments" << "third-tone"
                                << QStringList{"-10", "-10", "0", "0", "0", "50", "50", "none",
                                               "third tone 1000 Hz at -26 dBm0 (from 600 ms before the first tone)"}
                                << QVector<double>{-10, -10, 0, 0, 0, 50, 50, 0}
                                << QStringLiteral(R"({"snrDb":null,"noiseDbm0":null,"dialTone":[],)"
                                                  R"("thirdTone":{"hz":1000,"levelDbm0":-26},"speech":null,"leadInMs":600})");
    QTest::newRow("speech under the tones")
        << "impairments" << "talk-down"
        << QStringList{"-10", "-10", "0", "0", "0", "50", "50", "none",
                       "speech speech.wav at -15 dBm0 (from 600 ms before the first tone)"}
        << QVector<double>{-10, -10, 0, 0, 0, 50, 50, 0}
        << QStringLiteral(R"({"snrDb":null,"noiseDbm0":null,"dialTone":[],"thirdTone":null,)"
                          R"("speech":{"name":"speech.wav","levelDbm0":-15},"leadInMs":600})");
    // A recording has no tone figures, so the text shows dashes and the JSON leaves the keys out.
    // The empty list of numbers is the signal for that below.
    QTest::newRow("a recording in place of tones")
        << "recording" << "speech" << QStringList{"-", "-", "-", "-", "-", "-", "-", "-", "recording voice.wav"}
        << QVector<double>{} << QString();
}

void TestReceiverSuite::vectorConditionsInEveryOutput()
{
    QFETCH(QString, suite);
    QFETCH(QString, vector);
    QFETCH(QStringList, cells);
    QFETCH(QVector<double>, numbers);
    QFETCH(QString, impairments);

    SuiteSetup setup;
    auto speech = std::make_shared<tone::Recording>();
    speech->rate = PlayRate;
    speech->samples = tone::render(tone::makeSequence(QStringLiteral("5"), 200, 0));
    setup.speech = speech;
    setup.speechName = QStringLiteral("speech.wav");
    // "recording" is this table's own word and no suite of the program, so it has to be caught
    // before parseSuite is asked.
    const QVector<TestVector> vectors = suite == QLatin1String("recording")
        ? QVector<TestVector>{speechVector(QStringLiteral("voice.wav"))}
        : suiteVectors(builtIn(), *parseSuite(suite), setup);
    const auto found = std::find_if(vectors.cbegin(), vectors.cend(), [&](const TestVector &v) { return v.name == vector; });
    QVERIFY(found != vectors.cend());
    RunReport report;
    report.command = QStringLiteral("test");
    // Judged without a single detection, since the conditions describe what was played and do not
    // depend on what was heard.
    report.vectors.append(judgeVector(*found, {}));

    // The text: the conditions table's row, column by column.
    const QStringList lines = resultTable(report).split(QLatin1Char('\n'));
    // Two tables in the text start with a "vector" column. The level column is what marks the one
    // with the conditions.
    const auto head = std::find_if(lines.cbegin(), lines.cend(),
                                   [](const QString &l) { return l.startsWith("vector") && l.contains("low dBm0"); });
    // The end is tested first, as stepping past it would be undefined. The row looked at is the
    // one right below the heading.
    QVERIFY2(head != lines.cend() && head + 1 != lines.cend(), qPrintable(lines.join('\n')));
    const QStringList columns{"vector", "low dBm0", "high dBm0", "twist dB", "low offset %", "high offset %",
                              "tone ms", "pause ms", "break ms", "impairments"};
    QCOMPARE(head->split(QRegularExpression(QStringLiteral("  +"))), columns);
    QCOMPARE((head + 1)->split(QRegularExpression(QStringLiteral("  +"))), QStringList{vector} + cells);

    // The page: the same cells in the conditions table.
    const QString html = reportHtml(report);
    QVERIFY2(html.contains(QStringLiteral("<table class=\"conditions\">")), qPrintable(html));
    QVERIFY2(html.contains(htmlRow(columns, QStringLiteral("th"))), qPrintable(html));
    QVERIFY2(html.contains(htmlRow(QStringList{vector} + cells)), qPrintable(html));

    // The JSON: each figure as a number, the impairments whole.
    const QJsonObject conditions = QJsonDocument::fromJson(reportJson(report))
                                       .object().value("vectors").toArray().first().toObject()
                                       .value("conditions").toObject();
    if (numbers.isEmpty()) {
        // The whole object is compared, so a leftover tone figure beside the recording would be
        // noticed.
        QCOMPARE(conditions, (QJsonObject{{"recording", "voice.wav"}}));
        return;
    }
    const QStringList keys{"lowDbm0", "highDbm0", "twistDb", "lowOffsetPct", "highOffsetPct", "toneMs", "pauseMs",
                           "breakMs"};
    // A missing key reads as 0.0, which is also the right figure in many rows. Asking for a number
    // first makes an absent figure fail.
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(conditions.value(keys.at(i)).isDouble() && conditions.value(keys.at(i)).toDouble() == numbers.at(i),
                 qPrintable(keys.at(i) + ": " + QJsonDocument(conditions).toJson(QJsonDocument::Compact)));
    QCOMPARE(conditions.value("impairments").toObject(), QJsonDocument::fromJson(impairments.toUtf8()).object());
}

// The conditions list what stays fixed during the sweep. Whatever the swept value changes is left
// out: the tone length for duration, the high group for twist, both groups for level. The rows
// hold names and values in turn.
void TestReceiverSuite::sweepConditionsInEveryOutput_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<bool>("underNoise");      // S/N 20 dB under every trial
    QTest::addColumn<QStringList>("rows");     // name and value, as the text and the page give them
    QTest::addColumn<QString>("json");         // the JSON's conditions, whole

    QTest::newRow("duration leaves the tone out")
        << "duration" << false
        << QStringList{"symbols", "159D26C*37A#48B0", "low", "-10 dBm0", "high", "-10 dBm0", "twist", "0 dB",
                       "low offset", "0 %", "high offset", "0 %", "pause", "200 ms", "break", "none",
                       "impairments", "none", "swept", "duration"}
        << QStringLiteral(R"({"symbols":"159D26C*37A#48B0","lowDbm0":-10,"highDbm0":-10,"twistDb":0,)"
                          R"("lowOffsetPct":0,"highOffsetPct":0,"pauseMs":200,"breakMs":0,"swept":"duration",)"
                          R"("impairments":{"snrDb":null,"noiseDbm0":null,"dialTone":[],"thirdTone":null,)"
                          R"("speech":null,"leadInMs":0}})");
    QTest::newRow("twist leaves the high group out")
        << "twist" << false
        << QStringList{"symbols", "159D26C*37A#48B0", "low", "-10 dBm0", "low offset", "0 %", "high offset", "0 %",
                       "tone", "50 ms", "pause", "200 ms", "break", "none", "impairments", "none", "swept", "twist"}
        << QStringLiteral(R"({"symbols":"159D26C*37A#48B0","lowDbm0":-10,"lowOffsetPct":0,"highOffsetPct":0,)"
                          R"("toneMs":50,"pauseMs":200,"breakMs":0,"swept":"twist",)"
                          R"("impairments":{"snrDb":null,"noiseDbm0":null,"dialTone":[],"thirdTone":null,)"
                          R"("speech":null,"leadInMs":0}})");
    // The noise was set under all trials, so it is listed among the conditions together with its
    // lead-in and seed.
    QTest::newRow("level under noise")
        << "level" << true
        << QStringList{"symbols", "159D26C*37A#48B0", "twist", "0 dB", "low offset", "0 %", "high offset", "0 %",
                       "tone", "50 ms", "pause", "200 ms", "break", "none", "impairments",
                       "noise at S/N 20 dB (from 600 ms before the first tone)", "swept", "level"}
        << QStringLiteral(R"({"symbols":"159D26C*37A#48B0","twistDb":0,"lowOffsetPct":0,"highOffsetPct":0,)"
                          R"("toneMs":50,"pauseMs":200,"breakMs":0,"swept":"level",)"
                          R"("impairments":{"snrDb":20,"noiseDbm0":null,"dialTone":[],"thirdTone":null,)"
                          R"("speech":null,"leadInMs":600,"seed":1}})");
    // The dial tone itself is the swept value and so not listed, which leaves "none" in the text.
    // The JSON still gives the lead-in of 600 ms, because the trials start after it.
    QTest::newRow("dial tone: the tones at its level, only the base under them")
        << "dial-tone" << false
        << QStringList{"symbols", "159D26C*37A#48B0", "low", "-25 dBm0", "high", "-25 dBm0", "twist", "0 dB",
                       "low offset", "0 %", "high offset", "0 %", "tone", "50 ms", "pause", "200 ms", "break", "none",
                       "impairments", "none", "swept", "dial-tone"}
        << QStringLiteral(R"({"symbols":"159D26C*37A#48B0","lowDbm0":-25,"highDbm0":-25,"twistDb":0,)"
                          R"("lowOffsetPct":0,"highOffsetPct":0,"toneMs":50,"pauseMs":200,"breakMs":0,)"
                          R"("swept":"dial-tone","impairments":{"snrDb":null,"noiseDbm0":null,"dialTone":[],)"
                          R"("thirdTone":null,"speech":null,"leadInMs":600}})");
}

void TestReceiverSuite::sweepConditionsInEveryOutput()
{
    QFETCH(QString, param);
    QFETCH(bool, underNoise);
    QFETCH(QStringList, rows);
    QFETCH(QString, json);

    RunReport report;
    report.command = QStringLiteral("sweep");
    report.profile = builtIn();
    SweepResult s;
    s.param = *parseSweepParam(param);
    s.from = 10;
    s.to = 20;
    s.points = {{10, 4, 0}, {20, 4, 4}};
    // Goes into the base of the trials, the part of the setup that stays under them whatever is
    // swept.
    if (underNoise)
        s.setup.base.snrDb = 20;
    report.sweeps.append(s);

    QStringList pairs;
    // Walks the list two entries at a time and joins name and value with a space, as the text
    // writes them.
    for (int i = 0; i + 1 < rows.size(); i += 2)
        pairs << rows.at(i) + QLatin1Char(' ') + rows.at(i + 1);
    const QStringList lines = resultTable(report).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("conditions: ") + pairs.join(QStringLiteral(", "))),
             qPrintable(lines.join('\n')));

    const QString html = reportHtml(report);
    // Built up exactly as the page writes it, line breaks included, so the order and the
    // completeness of the rows are checked by one search.
    QString table = QStringLiteral("<table class=\"conditions\">\n");
    for (int i = 0; i + 1 < rows.size(); i += 2)
        table += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(rows.at(i).toHtmlEscaped(), rows.at(i + 1).toHtmlEscaped());
    QVERIFY2(html.contains(table + QStringLiteral("</table>")), qPrintable(html));

    const QJsonObject conditions = QJsonDocument::fromJson(reportJson(report))
                                       .object().value("sweeps").toArray().first().toObject()
                                       .value("conditions").toObject();
    QCOMPARE(conditions, QJsonDocument::fromJson(json.toUtf8()).object());
}

void TestReceiverSuite::suiteVersionAndFiguresInEveryOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("suite");  // empty: a run of no suite
    QTest::addColumn<QString>("profile");

    QTest::newRow("quick") << "test" << "quick" << "q24-na";
    QTest::newRow("standard under ntt") << "test" << "standard" << "q24-ntt";
    QTest::newRow("impairments") << "test" << "impairments" << "q24-na";
    QTest::newRow("talk-off") << "talkoff" << "talk-off" << "q24-na";
    QTest::newRow("sweep names no suite") << "sweep" << "" << "q24-na";
}

void TestReceiverSuite::suiteVersionAndFiguresInEveryOutput()
{
    QFETCH(QString, command);
    QFETCH(QString, suite);
    QFETCH(QString, profile);

    RunReport report;
    report.command = command;
    report.suite = suite;
    report.profile = builtIn(profile);
    const QString version = QStringLiteral(DTMF_VERSION);
    const QString shownSuite = suite.isEmpty() ? QStringLiteral("none") : suite;
    // Read without a check; both profiles in the table state these two figures.
    const Figure tone = *report.profile.toneOperateMs;
    const Figure twist = *report.profile.twistReverseDb;

    const QStringList lines = resultTable(report).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("dtmf-rig %1 %2, suite %3").arg(version, command, shownSuite)),
             qPrintable(lines.join('\n')));
    // The line with the figures names its profile, so a report under q24-ntt cannot pass with the
    // figures of another one.
    const auto figures = std::find_if(lines.cbegin(), lines.cend(),
                                      [&](const QString &l) { return l.startsWith("figures of " + profile + ": "); });
    QVERIFY2(figures != lines.cend(), qPrintable(lines.join('\n')));
    QVERIFY2(figures->contains(QStringLiteral("toneOperateMs %1 ms").arg(tone.value)), qPrintable(*figures));
    QVERIFY2(figures->contains(QStringLiteral("twistReverseDb %1 dB").arg(twist.value)), qPrintable(*figures));

    const QString html = reportHtml(report);
    // chopped(5) takes off the closing </tr>, so that a td cell can follow the th cell in the same
    // row.
    QVERIFY2(html.contains(htmlRow({"version"}, "th").chopped(5) + "<td>" + version + "</td></tr>"), qPrintable(html));
    QVERIFY2(html.contains(htmlRow({"suite"}, "th").chopped(5) + "<td>" + shownSuite + "</td></tr>"), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<table class=\"figures\">")), qPrintable(html));
    QVERIFY2(html.contains(htmlRow({"toneOperateMs", QString::number(tone.value), "ms",
                                    "tones this long or longer must be accepted", tone.source})),
             qPrintable(html));
    QVERIFY2(html.contains(htmlRow({"twistReverseDb", QString::number(twist.value), "dB"}).chopped(5)), qPrintable(html));

    const QJsonObject root = QJsonDocument::fromJson(reportJson(report)).object();
    QCOMPARE(root.value("version").toString(), version);
    // A run without a suite must write the key with null. If the key were missing, the value would
    // be undefined, which is not equal to null.
    QCOMPARE(root.value("suite"), suite.isEmpty() ? QJsonValue() : QJsonValue(suite));
    const QJsonObject figure = root.value("profile").toObject().value("figures").toObject().value("toneOperateMs").toObject();
    QCOMPARE(figure.value("value").toDouble(), tone.value);
    QCOMPARE(figure.value("source").toString(), tone.source);
}

void TestReceiverSuite::jsonRoundTrip()
{
    const RunReport report = sampleReport();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(reportJson(report), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The too-short vector makes the report fail, although the sweep and the other two vectors
    // pass.
    QCOMPARE(root.value("passed").toBool(), false);
    QCOMPARE(root.value("calibrationMs").toDouble(), 31.5);
    const QJsonArray vectors = root.value("vectors").toArray();
    QCOMPARE(vectors.size(), 3);
    QCOMPARE(vectors.at(1).toObject().value("seen").toString(), QStringLiteral("1"));
    QCOMPARE(vectors.at(1).toObject().value("passed").toBool(), false);
    QCOMPARE(vectors.at(0).toObject().value("detections").toArray().size(), 4);
    const QJsonObject sweep = root.value("sweeps").toArray().at(0).toObject();
    QCOMPARE(sweep.value("param").toString(), QStringLiteral("duration"));
    QCOMPARE(sweep.value("boundary").toObject().value("value").toDouble(), 30.0);
    // Two of four trials at 30 ms, the point on which the boundary of 30.0 rests.
    QCOMPARE(sweep.value("points").toArray().at(2).toObject().value("rate").toDouble(), 0.5);
    QCOMPARE(root.value("timing").toObject().value("pin7High").toArray().size(), 2);
}

void TestReceiverSuite::terminalTable()
{
    const QStringList lines = resultTable(sampleReport()).split('\n');
    // The median detect and release delays stand between what was seen and the verdict.
    const QRegularExpression nominal(QStringLiteral("^nominal +.*159D +159D +- +- +pass +0/0/0 +0.00 % \\(0.00 % to 48.99 %\\)$"));
    // The three counts are missed, wrong and extra digits. The one digit seen is an extra, set
    // against the four played, hence 25 %.
    const QRegularExpression tooShort(QStringLiteral("^too-short +.* none +1 +- +- +FAIL +0/0/1 +25.00 % "));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return nominal.match(l).hasMatch(); }));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return tooShort.match(l).hasMatch(); }));
    // The nearer limit gives the margin: 30 - 23 = 7 against 40 - 30 = 10.
    QVERIFY2(lines.contains(QStringLiteral(
                 "operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary 30 ± 5 ms; margin 7 ms: pass")),
             qPrintable(lines.join('\n')));
    // The columns line up: "played" starts in the same place on every row.
    const int column = int(lines.at(0).indexOf(QLatin1String("played")));
    // The heading and the first row are padded to the same widths, so the column of the played
    // text starts at the same character in both.
    QCOMPARE(lines.at(1).indexOf(QLatin1String("50 ms tone")), column);
}

// Runs the slots without creating an application object. The moc output is included right after it
// because the class with Q_OBJECT is declared in this source and not in a header. The slots
// defined further down belong to the same unit and are found all the same.
QTEST_APPLESS_MAIN(TestReceiverSuite)
#include "tst_receiversuite.moc"

void TestReceiverSuite::judgingAFinding_data()
{
    using Opt = std::optional<double>;
    // An empty optional stands for what was not measured or not stated. The margin is the distance
    // to the nearer limit and negative outside it. If it is larger than the uncertainty the
    // verdict is "pass" or "fail", and otherwise "between", with passed telling which side the
    // measured value is on.
    QTest::addColumn<Opt>("value");
    QTest::addColumn<Opt>("uncertainty");
    QTest::addColumn<Opt>("atLeast");  // the non-operate limit, the value at least it
    QTest::addColumn<Opt>("atMost");   // the operate limit, the value at most it
    QTest::addColumn<Opt>("margin");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("reason");

    const Opt none;
    QTest::newRow("inside, room beyond the uncertainty") << Opt(30) << Opt(1) << Opt(23) << Opt(40) << Opt(7)
                                                         << "pass" << true << "inside the limits";
    QTest::newRow("nearer limit sets the margin") << Opt(38) << Opt(1) << Opt(23) << Opt(40) << Opt(2) << "pass"
                                                  << true << "inside the limits";
    // The margin is 0 and so is the uncertainty, so this is "between" as well. A value on the
    // limit counts as outside and does not pass.
    QTest::newRow("on a limit, no uncertainty") << Opt(40) << Opt(0) << Opt(23) << Opt(40) << Opt(0) << "between"
                                                << false << "of the operate limit: fails as measured";
    // 40 - 39 = 1 is not more than the uncertainty of 1, so the true value might lie on the limit.
    // The verdict says so, and the result still passes because the measured value is inside.
    QTest::newRow("within the uncertainty, inside") << Opt(39) << Opt(1) << Opt(23) << Opt(40) << Opt(1)
                                                    << "between" << true << "of the operate limit: passes as measured";
    QTest::newRow("within the uncertainty, outside") << Opt(40.5) << Opt(1) << Opt(23) << Opt(40) << Opt(-0.5)
                                                     << "between" << false << "fails as measured";
    QTest::newRow("within the uncertainty of the other limit") << Opt(23.5) << Opt(1) << Opt(23) << Opt(40)
                                                               << Opt(0.5) << "between" << true
                                                               << "of the non-operate limit: passes";
    QTest::newRow("outside by more than the uncertainty") << Opt(42) << Opt(1) << Opt(23) << Opt(40) << Opt(-2)
                                                          << "fail" << false << "beyond the operate limit";
    QTest::newRow("below the lower limit") << Opt(20) << Opt(1) << Opt(23) << Opt(40) << Opt(-3) << "fail" << false
                                           << "beyond the non-operate limit";
    // With one limit the margin is measured to that one: -8 - (-3.94) = -4.06.
    QTest::newRow("one-sided, at most") << Opt(-3.94) << Opt(0.19) << none << Opt(-8) << Opt(-4.06) << "fail"
                                        << false << "beyond the operate limit";
    QTest::newRow("one-sided, at least") << Opt(5) << Opt(0.5) << Opt(4) << none << Opt(1) << "pass" << true
                                         << "inside the limits";
    // Without a stated uncertainty the value is taken as exact, and even a margin of 0.1 is a
    // clear pass.
    QTest::newRow("no uncertainty stated") << Opt(39.9) << none << Opt(23) << Opt(40) << Opt(0.1) << "pass" << true
                                           << "inside the limits";
    // No limit means nothing to fail, so passed is true, but the verdict keeps it apart from a
    // real pass.
    QTest::newRow("no limit") << Opt(39) << Opt(1) << none << none << none << "not-judged" << true
                              << "the profile states no limit";
    // Without a value a margin cannot be given, and an unmeasured finding does not pass.
    QTest::newRow("no value") << none << Opt(1) << Opt(23) << Opt(40) << none << "not-measured" << false
                              << "nothing was measured";
}

void TestReceiverSuite::judgingAFinding()
{
    using Opt = std::optional<double>;
    QFETCH(Opt, value);
    QFETCH(Opt, uncertainty);
    QFETCH(Opt, atLeast);
    QFETCH(Opt, atMost);
    QFETCH(Opt, margin);
    QFETCH(QString, verdict);
    QFETCH(bool, passed);
    QFETCH(QString, reason);
    // The limits are set only where the row has them, so that an absent limit is truly absent and
    // not a limit of 0.
    Limits limits;
    limits.source = QStringLiteral("q24-na");
    if (atMost)
        limits.operate = Limit{*atMost, Bound::AtMost, QStringLiteral("q24-na toneOperateMs")};
    if (atLeast)
        limits.nonOperate = Limit{*atLeast, Bound::AtLeast, QStringLiteral("q24-na toneNonOperateMs")};
    const Judgement j = judge(value, uncertainty, limits);
    QCOMPARE(verdictName(j.verdict), verdict);
    // Compares first whether there is a margin at all, so that it can be read below without a
    // check when the row expects one.
    QCOMPARE(j.margin.has_value(), margin.has_value());
    if (margin)
        QVERIFY2(std::abs(*j.margin - *margin) < 1e-9, qPrintable(QString::number(*j.margin)));
    QVERIFY2(j.reason.contains(reason), qPrintable(j.reason));

    const Finding f = judgedFinding({QStringLiteral("duration"), QStringLiteral("duration boundary"),
                                     QStringLiteral("ms")},
                                    value, uncertainty, limits, true);
    QCOMPARE(f.passed(), passed);
    const QJsonObject json = findingJson(f);
    QCOMPARE(json.value("verdict").toString(), verdict);
    QCOMPARE(json.value("margin").isNull(), !margin.has_value());
    QCOMPARE(json.value("limits").toObject().value("operate").toObject().value("value").toDouble(),
             atMost.value_or(0));
    QCOMPARE(json.value("limits").toObject().value("operate").toObject().value("source").toString(),
             atMost ? QStringLiteral("q24-na toneOperateMs") : QString());
    QCOMPARE(json.value("limits").toObject().value("nonOperate").toObject().value("bound").toString(),
             atLeast ? QStringLiteral("at-least") : QString());
    QCOMPARE(json.value("reason").toString(), j.reason);
    // The line names the zone beyond the boundary, as the profile states it.
    const QString line = findingLine(f);
    // The boundary must be at most 40 because the receiver has to work from 40 up. The line speaks
    // of the zone and therefore turns "at most" into "≥".
    if (atMost)
        QVERIFY2(line.startsWith(QStringLiteral("operate ≥ %1 ms").arg(chart::number(*atMost))), qPrintable(line));
    QVERIFY2(!line.contains(QLatin1String("outside")), qPrintable(line));
}

// The uncertainty is rounded first, to one digit, or to two where it begins with a 1, and the
// value then gets the same number of decimals. So 3.9 becomes 4 with 31, while 1.7 stays and goes
// with 31.5.
void TestReceiverSuite::figuresAtTheirUncertainty_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole ms") << 39.2 << 1.0 << "ms" << "39 ± 1 ms";
    QTest::newRow("leading 1 keeps two digits") << -3.9412 << 0.19 << "dB" << "-3.94 ± 0.19 dB";
    QTest::newRow("hundredths of a percent") << 0.0523 << 0.01 << "%" << "0.05 ± 0.01 %";
    QTest::newRow("3.9 ms rounds to whole ms") << 31.46 << 3.9 << "ms" << "31 ± 4 ms";
    QTest::newRow("1.7 ms keeps a tenth") << 31.46 << 1.7 << "ms" << "31.5 ± 1.7 ms";
    // Rounded to one digit 0.96 becomes 1, and the value has to follow to whole units, not to the
    // tenths the original figure would suggest.
    QTest::newRow("0.96 rounds up to 1") << 12.34 << 0.96 << "ms" << "12 ± 1 ms";
    // One digit would give 50, but the rounding stops at whole units, so 46 and 1234 are kept.
    QTest::newRow("never coarser than whole units") << 1234.4 << 46.0 << "ms" << "1234 ± 46 ms";
    // -0.2 rounds to zero and would be written with a minus sign in front. The sign is dropped.
    QTest::newRow("negative zero") << -0.2 << 1.0 << "dB" << "0 ± 1 dB";
    QTest::newRow("no uncertainty") << 12.345 << 0.0 << "ms" << "12.35 ms";
    QTest::newRow("no unit") << 0.25 << 0.05 << "" << "0.25 ± 0.05";
}

void TestReceiverSuite::figuresAtTheirUncertainty()
{
    QFETCH(double, value);
    QFETCH(double, uncertainty);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(valueText(value, uncertainty, unit), text);
}

void TestReceiverSuite::timingStatisticsInTheirColumns_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("text") << "text";
    QTest::newRow("html") << "html";
}

void TestReceiverSuite::timingStatisticsInTheirColumns()
{
    QFETCH(QString, format);
    const TimingResult result = spreadTiming();
    // Symbol 1 has the eleven even tones: detect 20, 22 .. 40, release 60, 56 .. 20; p95 by nearest rank.
    const QStringList one = timingCells(format, result, QStringLiteral("1"));
    QVERIFY2(one.size() >= 7, qPrintable(one.join(QLatin1Char('|'))));
    // Column 1 is the number of tones: indexes 0, 2 and so on up to 20 are eleven.
    QCOMPARE(one.at(1).toInt(), 11);
    // The cells give min, median, p95 and max. Of eleven sorted delays the median is the sixth,
    // 30. The nearest rank for 95 % is 0.95 x 11 = 10.45, rounded up to the eleventh, so p95
    // equals the maximum of 40.
    QCOMPARE(statsIn(one.at(3)), (QVector<double>{20, 30, 40, 40}));
    QCOMPARE(statsIn(one.at(4)), (QVector<double>{20, 40, 60, 60}));
    const QStringList all = timingCells(format, result, QStringLiteral("all"));
    QVERIFY2(all.size() >= 7, qPrintable(all.join(QLatin1Char('|'))));
    // Of 21 delays from 20 to 40 the median is the eleventh, 30. 0.95 x 21 = 19.95 rounds up to
    // the twentieth, which is 39, so here p95 and the maximum differ.
    QCOMPARE(statsIn(all.at(3)), (QVector<double>{20, 30, 39, 40}));
    // The last figure looked at counts the tones registered twice, of which spreadTiming makes
    // one.
    QCOMPARE(all.at(6).toInt(), 1);
}

void TestReceiverSuite::glitchesNameTheirToneFromOne_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("text") << "text";
    QTest::newRow("html") << "html";
}

void TestReceiverSuite::glitchesNameTheirToneFromOne()
{
    QFETCH(QString, format);
    const TimingResult result = spreadTiming();
    const QString out = format == QLatin1String("text") ? timingTable(result) : timingHtml(result);
    // The third tone, as the tone diagram's heading counts it ("tone 3 (1)").
    QVERIFY2(out.contains(QLatin1String("double registration at 1195")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("(tone 3)")), qPrintable(out));
    QVERIFY2(!out.contains(QLatin1String("(tone 2)")), qPrintable(out));
    const QJsonObject json = timingJson(result);
    // The JSON keeps the index as the tones themselves have it, so that a program can look up the
    // tone of a glitch without adding or taking off one.
    QCOMPARE(json.value("glitches").toArray().first().toObject().value("tone").toInt(),
             json.value("tones").toArray().at(2).toObject().value("index").toInt());
}

void TestReceiverSuite::sweepFindingInEveryOutput_data()
{
    using Opt = std::optional<double>;
    QTest::addColumn<QString>("profile");  // "no-twist": q24-na without its twist figures
    QTest::addColumn<QString>("param");
    QTest::addColumn<Opt>("boundary");     // none: no 50 % crossing between 10 and 60
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("operate");     // "value bound source", empty when none applies
    QTest::addColumn<QString>("nonOperate");
    QTest::addColumn<Opt>("margin");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("line");

    const Opt none;
    // The margin is 40 - 39.2 = 0.8 and is smaller than the uncertainty, hence "in the band
    // between". The line rounds it to the digits of the uncertainty and says 1 ms, while the JSON
    // keeps 0.8.
    QTest::newRow("duration within its uncertainty of 40 ms")
        << "q24-na" << "duration" << Opt(39.2) << 1.0 << false << "40 at-most q24-na toneOperateMs"
        << "23 at-least q24-na toneNonOperateMs" << Opt(0.8) << "between" << true
        << "operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary 39 ± 1 ms; margin 1 ms: "
           "in the band between (passes)";
    QTest::newRow("duration clear of both limits")
        << "q24-na" << "duration" << Opt(31) << 2.0 << false << "40 at-most q24-na toneOperateMs"
        << "23 at-least q24-na toneNonOperateMs" << Opt(8) << "pass" << true
        << "operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary 31 ± 2 ms; margin 8 ms: pass";
    QTest::newRow("duration beyond the operate limit")
        << "q24-na" << "duration" << Opt(42) << 1.0 << false << "40 at-most q24-na toneOperateMs"
        << "23 at-least q24-na toneNonOperateMs" << Opt(-2) << "fail" << false
        << "operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary 42 ± 1 ms; margin -2 ms: FAIL";
    // The twist's negative side has an operate limit and no non-operate one, so the second text is
    // empty and the line names a single limit.
    QTest::newRow("reverse twist short of -8 dB")
        << "q24-na" << "twist" << Opt(-3.94) << 0.19 << false << "-8 at-most q24-na twistReverseDb" << ""
        << Opt(-4.06) << "fail" << false
        << "operate ≥ -8 dB; twist boundary -3.94 ± 0.19 dB; margin -4.06 dB: FAIL";
    // On the positive side the boundary must be at least 4 dB, and the bound changes its direction
    // with the side the boundary is on.
    QTest::newRow("forward twist beyond +4 dB")
        << "q24-na" << "twist" << Opt(6) << 0.5 << false << "4 at-least q24-na twistForwardDb" << "" << Opt(2)
        << "pass" << true << "operate ≤ 4 dB; twist boundary 6.0 ± 0.5 dB; margin 2.0 dB: pass";
    QTest::newRow("offset between the squares")
        << "q24-na" << "offset-low" << Opt(2.5) << 0.1 << false << "1.5 at-least q24-na offsetOperatePct"
        << "3.5 at-most q24-na offsetNonOperatePct" << Opt(1) << "pass" << true
        << "operate ≤ 1.5 %, non-operate ≥ 3.5 %; offset-low boundary 2.5 ± 0.1 %; margin 1.0 %: pass";
    QTest::newRow("noise against the fixed figure")
        << "q24-na" << "snr" << Opt(10) << 0.5 << false << "15 at-most impairment figures NoiseSnrDb" << ""
        << Opt(5) << "pass" << true << "operate ≥ 15 dB; snr boundary 10.0 ± 0.5 dB; margin 5.0 dB: pass";
    // Without a boundary the verdict is "not measured", and the reason names the range that was
    // searched, so that the next sweep can be set wider.
    QTest::newRow("no crossing") << "q24-na" << "duration" << none << 0.0 << false
                                 << "40 at-most q24-na toneOperateMs" << "23 at-least q24-na toneNonOperateMs"
                                 << none << "not-measured" << false
                                 << "operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary: "
                                    "not measured (no 50 % crossing between 10 and 60 ms)";
    // The boundary and its margin of 7 are still told, but a sweep that was cut short does not
    // earn a verdict from them.
    QTest::newRow("stopped") << "q24-na" << "duration" << Opt(30) << 5.0 << true
                             << "40 at-most q24-na toneOperateMs" << "23 at-least q24-na toneNonOperateMs"
                             << Opt(7) << "not-measured" << false
                             << "operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary 30 ± 5 ms; margin 7 ms: "
                                "not measured (stopped before its end)";
    // Reported and not judged: the line has neither limits nor a margin and gives the reason in
    // their place.
    QTest::newRow("no figure to judge by") << "no-twist" << "twist" << Opt(-9) << 0.25 << false << "" << "" << none
                                           << "not-judged" << true
                                           << "twist boundary -9.0 ± 0.3 dB: not judged (the profile states no limit)";
}

void TestReceiverSuite::sweepFindingInEveryOutput()
{
    using Opt = std::optional<double>;
    QFETCH(QString, profile);
    QFETCH(QString, param);
    QFETCH(Opt, boundary);
    QFETCH(double, uncertainty);
    QFETCH(bool, stopped);
    QFETCH(QString, operate);
    QFETCH(QString, nonOperate);
    QFETCH(Opt, margin);
    QFETCH(QString, verdict);
    QFETCH(bool, passed);
    QFETCH(QString, line);

    RunReport report;
    report.command = QStringLiteral("sweep");
    report.profile = builtIn(profile == QLatin1String("no-twist") ? QStringLiteral("q24-na") : profile);
    if (profile == QLatin1String("no-twist")) {
        report.profile.name = profile;
        // Both twist figures go, so that profileLimits has no band to give for this parameter. The
        // new name keeps the profile from passing for the built-in one.
        report.profile.twistForwardDb.reset();
        report.profile.twistReverseDb.reset();
    }
    SweepResult s;
    s.param = *parseSweepParam(param);
    s.from = 10;
    s.to = 60;
    // The points are the same in all rows. The finding takes its boundary from the field set below
    // and not from the points, which is why the row without a crossing needs no points of its own.
    s.points = {{10, 4, 0}, {60, 4, 4}};
    if (boundary)
        s.boundary = {true, *boundary, uncertainty};
    s.incomplete = stopped;
    s.limits = profileLimits(report.profile, s.param);
    // As the run judges it.
    s.passed = !stopped && (s.limits.isEmpty() || boundaryMeetsLimits(s.limits, s.boundary));
    // Holds the row's expectation against the rule used for setting the field, before the outputs
    // are looked at. A mistake in the table shows here.
    QCOMPARE(s.passed, passed);
    report.sweeps.append(s);
    report.incomplete = stopped;

    // JSON: the sweep's finding and the run's list of findings.
    const QJsonObject root = QJsonDocument::fromJson(reportJson(report)).object();
    const QJsonObject finding = root.value("sweeps").toArray().first().toObject().value("finding").toObject();
    // The sweep's own finding and the first of the run's list must be the same object in content,
    // so that a reader may use either place.
    QCOMPARE(root.value("findings").toArray().first().toObject(), finding);
    QCOMPARE(finding.value("id").toString(), param);
    QCOMPARE(finding.value("verdict").toString(), verdict);
    QCOMPARE(finding.value("margin").isNull(), !margin);
    if (margin)
        QVERIFY2(std::abs(finding.value("margin").toDouble() - *margin) < 1e-9,
                 qPrintable(QString::number(finding.value("margin").toDouble())));
    const QJsonObject limits = finding.value("limits").toObject();
    // An absent limit is an empty object and becomes an empty string, as the table writes it.
    const auto limitText = [](const QJsonValue &v) {
        const QJsonObject o = v.toObject();
        return o.isEmpty() ? QString()
                           : QStringLiteral("%1 %2 %3").arg(o.value("value").toDouble()).arg(
                                 o.value("bound").toString(), o.value("source").toString());
    };
    QCOMPARE(limitText(limits.value("operate")), operate);
    QCOMPARE(limitText(limits.value("nonOperate")), nonOperate);
    QCOMPARE(limits.value("source").toString(), report.profile.name);
    QCOMPARE(finding.value("value").isNull(), !boundary);
    // The uncertainty is compared even without a boundary, when it has to read as 0.
    QCOMPARE(finding.value("uncertainty").toDouble(), boundary ? uncertainty : 0.0);

    // The text table, the page and the JUnit message say it in the same words.
    const QStringList lines = resultTable(report).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(!line.contains(QLatin1String("outside")), qPrintable(line));
    const QString html = reportHtml(report);
    QVERIFY2(html.contains(QStringLiteral("<p class=\"finding\"><strong>%1</strong></p>").arg(line.toHtmlEscaped())),
             qPrintable(html.left(4000)));
    // The chart's heading and the method's line give the boundary at the finding's digits.
    const QRegularExpressionMatch measured = QRegularExpression(QStringLiteral(" (boundary [^;:]+)[;:]")).match(line);
    // Without a boundary the line says "boundary:" and the pattern finds nothing, so there is no
    // figure to look for in the headings.
    if (boundary) {
        QVERIFY(measured.hasMatch());
        QVERIFY2(html.contains(QStringLiteral("sweep: %1</title>").arg(measured.captured(1))), qPrintable(measured.captured(1)));
        QVERIFY2(html.contains(QStringLiteral("<p>%1, in steps: ").arg(measured.captured(1))), qPrintable(measured.captured(1)));
    }
    // The row is found by its id, which is built from the parameter's name. The reluctant match
    // stops at the end of this row.
    const QRegularExpression row(QStringLiteral("<tr class=\"finding\" id=\"finding-%1\">(.*?)</tr>").arg(param));
    const QRegularExpressionMatch m = row.match(html);
    QVERIFY(m.hasMatch());
    // From "operate ≥ 40 ms, non-operate ≤ 23 ms; ..." the part before the semicolon is taken,
    // then what follows the first "operate ", then what stands before the comma. That leaves "≥ 40
    // ms", and the row must show it after the word "operate".
    if (!operate.isEmpty())
        QVERIFY2(m.captured(1).contains(QStringLiteral("operate %1").arg(line.section(QLatin1Char(';'), 0, 0)
                                                                           .section(QLatin1String("operate "), 1, 1)
                                                                           .section(QLatin1Char(','), 0, 0))),
                 qPrintable(m.captured(1)));
    // The verdict's words and the reason in cells of their own.
    const QString reason = finding.value("reason").toString();
    // The words of the verdict stand after the last colon, sometimes followed by the reason in
    // brackets. With the reason removed, "not measured (stopped before its end)" becomes "not
    // measured", as the row has separate cells for the two.
    QString words = line.section(QStringLiteral(": "), -1);
    words.remove(QStringLiteral(" (%1)").arg(reason));
    QVERIFY2(m.captured(1).contains(QStringLiteral(">%1</td>").arg(words.toHtmlEscaped())), qPrintable(m.captured(1)));
    QVERIFY2(m.captured(1).contains(QStringLiteral("<td>%1</td>").arg(reason.toHtmlEscaped())), qPrintable(m.captured(1)));

    QXmlStreamReader xml(junitXml(report));
    bool seen = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("testcase")
            || xml.attributes().value("classname") != QLatin1String("receiver.sweep"))
            continue;
        seen = true;
        QCOMPARE(xml.attributes().value("name").toString(), param);
        xml.readNext();
        // Skips the white space between tags, so that the next element is either a failure or the
        // end of the test case.
        while (!xml.isStartElement() && !xml.isEndElement())
            xml.readNext();
        const bool failed = xml.isStartElement() && xml.name() == QLatin1String("failure");
        QCOMPARE(failed, !passed);
        if (failed)
            QCOMPARE(xml.attributes().value("message").toString(), line);
    }
    // Without this a document that lacks the sweep's case would pass, as the checks in the loop
    // would not run.
    QVERIFY(seen);
}

// HTML reads <td/> or <p/> as an element left open and </br> as one more break: outside the
// charts' SVG only the void elements may close themselves.
void TestReceiverSuite::pageClosesEveryElementAsHtmlReadsIt()
{
    RunReport report = sampleReport();
    report.profile = builtIn();
    MapResult map;
    map.kind = MapKind::Frequency;
    // A symbol without a single region is enough to make the page write the map's section, whose
    // empty spots are the likeliest to close themselves.
    FrequencyMap f;
    f.symbol = QLatin1Char('5');
    map.frequency.append(f);
    report.map = map;
    report.receiverTiming = spreadTiming();
    QString html = reportHtml(report);
    QVERIFY(html.contains(QLatin1String("<svg")));
    // SVG follows XML rules inside a page and may close its own elements, so the charts are cut
    // out first. The option lets the dot match line breaks, as a chart spans many lines.
    html.remove(QRegularExpression(QStringLiteral("<svg.*?</svg>"), QRegularExpression::DotMatchesEverythingOption));
    QVERIFY(!html.contains(QLatin1String("<svg")));
    // The lookahead lets meta and br through and catches other names that end in "/>". A new void
    // element on the page would have to be added here.
    const QRegularExpression selfClosed(QStringLiteral("<(?!meta\\b|br\\b)[a-z0-9]+[^>]*/>"));
    QVERIFY2(!selfClosed.match(html).hasMatch(), qPrintable(selfClosed.match(html).captured(0)));
    QVERIFY(!html.contains(QLatin1String("</br>")));
    // Together with the line after it this proves that both forms do occur, so that the checks
    // above did not pass on a page that lacks them.
    QVERIFY(html.contains(QLatin1String("<br/>")));
    QVERIFY(html.contains(QLatin1String("<td></td>")));  // the findings' empty requirement cells
}

void TestReceiverSuite::timingFiguresAtTheResolution_data()
{
    // The sampling period halved is the resolution, and it decides the digits: ±3.9 ms gives whole
    // milliseconds and ±1.7 ms tenths. At ±0.25 ms it stays at tenths.
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("p99PeriodMs");
    QTest::addColumn<QString>("detect");  // the "all" row's detect cell
    QTest::addColumn<QString>("glitch");
    QTest::newRow("text, ±3.9 ms: whole ms") << "text" << 7.8 << "20 / 30 / 39 / 40" << "at 1195 ms, high 8 ms";
    QTest::newRow("html, ±3.9 ms: whole ms") << "html" << 7.8 << "20 / 30 / 39 / 40" << "at 1195 ms, high 8 ms";
    QTest::newRow("text, ±1.7 ms: tenths") << "text" << 3.4 << "20.0 / 30.0 / 39.0 / 40.0"
                                           << "at 1195.0 ms, high 8.0 ms";
    QTest::newRow("html, ±0.25 ms: tenths") << "html" << 0.5 << "20.0 / 30.0 / 39.0 / 40.0"
                                            << "at 1195.0 ms, high 8.0 ms";
}

void TestReceiverSuite::timingFiguresAtTheResolution()
{
    QFETCH(QString, format);
    QFETCH(double, p99PeriodMs);
    QFETCH(QString, detect);
    QFETCH(QString, glitch);
    TimingResult result = spreadTiming();
    // Replaces the 2 ms of spreadTiming. The delays themselves are the same in all rows, so a
    // difference in the text can only come from the resolution.
    result.sampling.p99PeriodMs = p99PeriodMs;
    const QStringList all = timingCells(format, result, QStringLiteral("all"));
    QVERIFY2(all.size() >= 7, qPrintable(all.join(QLatin1Char('|'))));
    QCOMPARE(all.at(3), detect);
    const QString out = format == QLatin1String("text") ? timingTable(result) : timingHtml(result);
    QVERIFY2(out.contains(glitch), qPrintable(out));
    // The histogram's heading states the resolution it was drawn at.
    QVERIFY2(out.contains(QStringLiteral("resolution ±%1 ms").arg(resolutionNumber(p99PeriodMs / 2))),
             qPrintable(out));
}

void TestReceiverSuite::verdictLineNamesWhatFailed_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("line");

    QTest::newRow("every vector passed") << "vectors pass" << "PASS: all 2 vectors passed";
    QTest::newRow("the failed vector named") << "vectors one-fails" << "FAIL: 1 of 3 vectors failed: too-short";
    // Three names are written out and the others counted, so that the line stays readable when
    // many fail.
    QTest::newRow("many failed, some named")
        << "vectors five-fail" << "FAIL: 5 of 6 vectors failed: too-short 1, too-short 2, too-short 3 and 2 more";
    // The failure so far is named although the run was not finished, and the line begins with
    // neither PASS nor FAIL.
    QTest::newRow("stopped among vectors")
        << "vectors stopped" << "INCOMPLETE: stopped after 3 vectors, 1 failed: too-short";
    QTest::newRow("a sweep gives its finding")
        << "sweep" << "PASS: operate ≥ 40 ms, non-operate ≤ 23 ms; duration boundary 30 ± 5 ms; margin 7 ms: pass";
    QTest::newRow("a sweep without a figure is not judged")
        << "sweep unjudged" << "NOT JUDGED: duration boundary 30 ± 5 ms: not judged (the profile states no limit)";
    QTest::newRow("a map names the symbols that fail")
        << "map one-fails" << "FAIL: frequency map of 1, 5: 1 of 2 symbols leave the zone between the limits: 5";
    QTest::newRow("a map names the symbols judged")
        << "map pass" << "PASS: frequency map of 1, 5: every region lies between the limits";
    QTest::newRow("a map with nothing judged is no pass of nothing")
        << "map unjudged" << "NOT JUDGED: frequency map: the profile states no limit";
    // A map that was asked for but has no result must not come out as a pass of zero symbols.
    QTest::newRow("a map that measured nothing is no pass of nothing")
        << "map nothing" << "INCOMPLETE: stopped before the map measured a point";
    QTest::newRow("timing states its resolution") << "timing" << "FAIL: 1 of 21 tones failed; every delay ±1 ms";
}

void TestReceiverSuite::verdictLineNamesWhatFailed()
{
    QFETCH(QString, run);
    QFETCH(QString, line);
    RunReport report;
    report.profile = builtIn();
    const VectorResult good = judgeVector(vectorNamed(QStringLiteral("nominal"), Suite::Quick),
                                          {{10, "1"}, {110, "5"}, {210, "9"}, {310, "D"}});
    // Not const, as the row with five failures renames it for each copy.
    VectorResult bad = judgeVector(vectorNamed(QStringLiteral("too-short"), Suite::Quick), {{5, "1"}});
    // The first word of the row chooses the kind of report and the rest the variant. A row with a
    // single word gives an empty variant, the plain case.
    const QString kind = run.section(QLatin1Char(' '), 0, 0);
    const QString variant = run.section(QLatin1Char(' '), 1);
    if (kind == QLatin1String("vectors")) {
        report.vectors = {good, good};
        if (variant == QLatin1String("one-fails") || variant == QLatin1String("stopped"))
            report.vectors.insert(1, bad);
        if (variant == QLatin1String("five-fail")) {
            report.vectors = {good};
            for (int i = 1; i <= 5; ++i) {
                bad.name = QStringLiteral("too-short %1").arg(i);
                report.vectors.append(bad);
            }
        }
        report.incomplete = variant == QLatin1String("stopped");
    } else if (kind == QLatin1String("sweep")) {
        report.sweeps = sampleReport().sweeps;
        if (variant == QLatin1String("unjudged")) {
            // Without limits the sweep counts as passed, as the run itself would mark it, and the
            // line still has to say that it was not judged.
            report.sweeps.first().limits.clear();
            report.sweeps.first().passed = true;
        }
    } else if (kind == QLatin1String("map")) {
        MapResult map;
        for (const QChar symbol : {QLatin1Char('1'), QLatin1Char('5')}) {
            FrequencyMap f;
            f.symbol = symbol;
            f.judged = variant != QLatin1String("unjudged");
            // Symbol 5 fails in one variant only; in the others both symbols pass, and in the
            // unjudged one the flag must be ignored.
            f.passed = !(variant == QLatin1String("one-fails") && symbol == QLatin1Char('5'));
            map.frequency.append(f);
        }
        report.command = QStringLiteral("map");
        if (variant != QLatin1String("nothing"))
            report.map = map;
    } else {
        report.receiverTiming = spreadTiming();
    }
    QCOMPARE(verdictLine(report), line);
    // The command alone says that a map was wanted. With no map in the report the run must not
    // count as passed.
    if (variant == QLatin1String("nothing"))
        QVERIFY(!reportPassed(report));
}

// The symbols are 1, whose map passes, and 5, whose map fails. Without a figure or after a stop
// both get the same verdict, so the flags inside an unfinished map are not passed on as results.
void TestReceiverSuite::mapFindingsPerSymbol_data()
{
    QTest::addColumn<bool>("judged");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QStringList>("verdicts");  // of symbols 1 and 5; 5's region fails
    QTest::newRow("judged") << true << false << QStringList{"pass", "fail"};
    QTest::newRow("no figure") << false << false << QStringList{"not-judged", "not-judged"};
    QTest::newRow("stopped") << true << true << QStringList{"not-measured", "not-measured"};
}

void TestReceiverSuite::mapFindingsPerSymbol()
{
    QFETCH(bool, judged);
    QFETCH(bool, stopped);
    QFETCH(QStringList, verdicts);
    RunReport report;
    report.command = QStringLiteral("map");
    report.profile = builtIn();
    MapResult map;
    // The stop is marked on the map and on the report, as a run that ended early would leave them.
    map.incomplete = stopped;
    map.rounds = 2;
    for (const QChar symbol : {QLatin1Char('1'), QLatin1Char('5')}) {
        FrequencyMap f;
        f.symbol = symbol;
        f.judged = judged;
        f.passed = symbol == QLatin1Char('1');
        map.frequency.append(f);
    }
    report.map = map;
    report.incomplete = stopped;
    QStringList seen;
    for (const QJsonValue &v : QJsonDocument::fromJson(reportJson(report)).object().value("findings").toArray()) {
        const QJsonObject f = v.toObject();
        QVERIFY(f.value("id").toString().startsWith(QLatin1String("map-")));
        QVERIFY(!f.value("reason").toString().isEmpty());
        seen << f.value("verdict").toString();
    }
    // The verdicts are gathered in the order of the list, so this also checks that there is one
    // finding per symbol and in the order of the map.
    QCOMPARE(seen, verdicts);
    const QString html = reportHtml(report);
    // The id on the page is the finding's id with a prefix, so a link can lead to the finding of
    // one symbol.
    QVERIFY2(html.contains(QLatin1String("id=\"finding-map-5\"")), qPrintable(html));
}
