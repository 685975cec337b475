// The detector cores on rendered audio: what each reports, and where, for tones on both sides of its limits.
#include "common/units.h"
#include "sim/detector_reference.h"
#include "sim/detector_spandsp.h"
#include "tests/support/signalcheck.h"
#include "tone/sequence.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Rate = 48000;
// Silence that renderAll puts before the tone; reportsWhereItsHeaderSays takes it off again to
// find where the tone began.
constexpr double LeadMs = 50.0;
// Has to outlast the slowest end report, 29 ms in the tables below: run() feeds only the audio it
// is given, so a shorter tail would leave a report without its end.
constexpr double TailMs = 100.0;
// Each case is rendered with its tone starting at these fractions of a ms, to cross block edges.
constexpr double StartShiftsMs[] = {0.0, 0.13, 0.5, 0.77, 0.99};
// Brought up to spandsp's rate, a tone keeps its level to this, and its image lies this far below it.
constexpr double ResampledLevelDb = 0.1;
constexpr double ImageBelowDb = 60.0;

// Symbols of one tone time, each followed by TailMs of quiet, with the generator's 1 ms ramps.
struct Tone {
    // The tables fill these by position, so the order matters: {"1", 100, 0, 0, -10, 0, 10, 45} is
    // a 100 ms tone at -10 dBFS with no twist and a 10 ms break 45 ms in.
    const char *symbols;
    double ms;
    // Percent off the group's nominal frequency: +2.4 moves 941 Hz to about 963.6 Hz.
    double lowOffsetPct = 0.0;
    double highOffsetPct = 0.0;
    double levelDbfs = -10.0;   // the low group's; the high group's is levelDbfs + twistDb
    double twistDb = 0.0;
    double breakMs = 0.0;       // a silent break in every tone, breakAtMs after its start
    double breakAtMs = 0.0;
};

// Empty when the generator refuses the tone. A rate the generator does not make (4000, 6000) is
// every k-th sample of one it makes: the tones lie far below either half-rate, so nothing folds.
std::vector<qint16> renderAll(const Tone &t, int rate, double shiftMs = 0.0, double pauseMs = TailMs)
{
    // Takes the first rate that is a whole multiple of the one wanted, as samples are then dropped
    // by a fixed step. A supported rate is a multiple of itself, but a larger multiple listed
    // earlier would be taken instead.
    const auto made = std::find_if(tone::SupportedRates.begin(), tone::SupportedRates.end(),
                                   [rate](int r) { return r % rate == 0; });
    if (made == tone::SupportedRates.end())
        return {};
    tone::Sequence sequence = tone::makeSequence(QString::fromLatin1(t.symbols), t.ms, pauseMs);
    sequence.rate = *made;
    sequence.lowOffsetPct = t.lowOffsetPct;
    sequence.highOffsetPct = t.highOffsetPct;
    sequence.levelDbfs = t.levelDbfs;
    sequence.twistDb = t.twistDb;
    sequence.interruptMs = t.breakMs;
    sequence.interruptAtMs = t.breakAtMs;
    const std::vector<qint16> rendered = tone::render(sequence);
    std::vector<qint16> pcm;
    // The step is 1 when the generator makes the rate itself. If 48000 was found for 6000, it is
    // 8.
    for (size_t i = 0; i < rendered.size(); i += size_t(*made / rate))
        pcm.push_back(rendered[i]);
    // Returns before the lead silence is added; with it, a refused tone would look like valid
    // audio to a caller that tests for empty.
    if (pcm.empty())
        return {};
    // The shift becomes extra zero samples, so it moves the tone by whole samples only: at 48000
    // Hz, 0.5 ms is 24 of them.
    std::vector<qint16> audio(static_cast<size_t>(tone::samplesFor(LeadMs + shiftMs, rate)), 0);
    audio.insert(audio.end(), pcm.begin(), pcm.end());
    return audio;
}

// Fed in uneven pieces, as audio arrives.
std::vector<sim::DetectorEvent> run(sim::Detector &detector, const std::vector<qint16> &audio)
{
    // One round is 3525 samples, about 73 ms at 48000 Hz, so piece edges fall both in tones and in
    // pauses.
    constexpr qsizetype Pieces[] = {1, 479, 960, 37, 2048};
    std::vector<sim::DetectorEvent> events;
    qsizetype at = 0;
    for (int i = 0; at < static_cast<qsizetype>(audio.size()); ++i) {
        // The last piece is cut to what is left, so the detector is not sent past the end of the
        // audio.
        const qsizetype n = std::min<qsizetype>(Pieces[i % 5], static_cast<qsizetype>(audio.size()) - at);
        // One detector and one event list serve all pieces: a tone that spans an edge must still
        // give a single report.
        detector.process(audio.data() + at, n, events);
        at += n;
    }
    return events;
}

// Symbols in the order they were reported. An event whose symbol is 0 marks the end of a tone and
// is left out.
QByteArray reported(const std::vector<sim::DetectorEvent> &events)
{
    QByteArray symbols;
    for (const sim::DetectorEvent &e : events)
        if (e.symbol)
            symbols += e.symbol;
    return symbols;
}

// Every report must be followed by its end before the next one.
bool paired(const std::vector<sim::DetectorEvent> &events)
{
    // Even places must hold a symbol and odd ones an end: "5", end passes, while "5", "5", end
    // fails at index 1. No events at all pass; a last report without its end fails on the odd
    // count.
    for (size_t i = 0; i < events.size(); ++i)
        if ((events[i].symbol != 0) != (i % 2 == 0))
            return false;
    return events.size() % 2 == 0;
}

// The limits reach the reference detector only. Any kind other than "spandsp" gives the reference.
std::unique_ptr<sim::Detector> makeDetector(const QByteArray &kind, int rate, const sim::ReferenceLimits &limits)
{
    if (kind == "spandsp")
        return std::make_unique<sim::SpandspDetector>(rate);
    return std::make_unique<sim::ReferenceDetector>(rate, limits);
}

// The fixed values here are what the table rows probe from both sides, such as 2.4 and 2.6 %
// around 2.5, or -35.8 and -36.2 dBFS around -36. Changing one means moving its rows too. Forward
// twist is the high group louder than the low.
sim::ReferenceLimits limits(double accept, double reject, double bridge = 10.0)
{
    sim::ReferenceLimits l;
    l.acceptMs = accept;
    l.rejectMs = reject;
    l.bridgeMs = bridge;
    l.tolerancePct = 2.5;
    l.forwardTwistDb = 8.0;
    l.reverseTwistDb = 4.0;
    l.minLevelDbfs = -36.0;
    return l;
}

} // namespace

// Needed for QTest columns of these types, as rows are stored as QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Tone)
Q_DECLARE_METATYPE(sim::ReferenceLimits)

class TestDetectors : public QObject
{
    Q_OBJECT

private slots:
    void decides_data();
    void decides();
    void allSymbolsInABurst_data();
    void allSymbolsInABurst();
    void reportsWhereItsHeaderSays_data();
    void reportsWhereItsHeaderSays();
    void resampledUp_data();
    void resampledUp();
    void badLimitsAreRefused_data();
    void badLimitsAreRefused();
    void impairmentLimits_data();
    void impairmentLimits();
};

void TestDetectors::impairmentLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("valueDb");   // S/N against the weaker tone, or the dial tone above it
    QTest::addColumn<double>("limitDb");   // --min-snr-db, or --max-dial-tone-db
    QTest::addColumn<bool>("seen");
    QTest::newRow("noise 3 dB inside the S/N limit") << "snr" << 15.0 << 12.0 << true;
    QTest::newRow("noise 3 dB beyond the S/N limit") << "snr" << 9.0 << 12.0 << false;
    // The value is added to the symbols' -35 dBFS, so each dial tone lies at -18 dBFS here and at
    // -12 in the next row.
    QTest::newRow("dial tone 3 dB inside its limit") << "dial" << 17.0 << 20.0 << true;
    QTest::newRow("dial tone 3 dB beyond its limit") << "dial" << 23.0 << 20.0 << false;
    // Here the value is the third tone's level against the symbol tones, hence negative. 16 dB
    // below leaves 4 dB over the 12 required; 8 dB below falls 4 short.
    QTest::newRow("third tone 4 dB under the S/N limit") << "third" << -16.0 << 12.0 << true;
    QTest::newRow("third tone over the S/N limit") << "third" << -8.0 << 12.0 << false;
}

// The reference receiver's impairment limits on rendered samples, the impairment alone first.
void TestDetectors::impairmentLimits()
{
    QFETCH(QString, kind);
    QFETCH(double, valueDb);
    QFETCH(double, limitDb);
    QFETCH(bool, seen);
    constexpr int Rate = 48000;
    sim::ReferenceLimits l = limits(40, 20);
    // The symbols are at -35 dBFS, only 1 dB above the usual -36 limit. With -45 the level is out
    // of the question and the impairment alone decides.
    l.minLevelDbfs = -45;
    // These four symbols use each low and each high frequency once. At 50 ms they are clear of the
    // 40 ms accept limit.
    tone::Sequence seq = tone::makeSequence("159D", 50, 200);
    seq.levelDbfs = -35;
    seq.leadInMs = 600;
    if (kind == "snr") {
        seq.snrDb = valueDb;
        l.minSnrDb = limitDb;
    } else if (kind == "dial") {
        seq.dialTone = {{350, -35 + valueDb}, {440, -35 + valueDb}};
        l.maxDialToneDb = limitDb;
    } else {
        // 1800 Hz is about 10 % above 1633 Hz, the high group's top, and so far outside its
        // tolerance.
        seq.thirdTone = tone::SteadyTone{1800, -35 + valueDb};
        l.minSnrDb = limitDb;
    }
    const std::vector<qint16> pcm = tone::render(seq);
    // An empty result means the sequence was refused; checkSequence gives the reason for the
    // failure message.
    QVERIFY2(!pcm.empty(), qPrintable(tone::checkSequence(seq)));
    // seq.rate is not set above, so Rate has to equal the sequence's default, or tones and times
    // would be off.
    sim::ReferenceDetector d(Rate, l);
    const auto events = run(d, pcm);
    // Beyond a limit nothing at all may be reported; losing only some of the symbols is a failure.
    QCOMPARE(reported(events), seen ? QByteArray("159D") : QByteArray());
    QVERIFY(paired(events));
}

void TestDetectors::decides_data()
{
    QTest::addColumn<QByteArray>("detector");
    QTest::addColumn<sim::ReferenceLimits>("limits");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("rate");

    const sim::ReferenceLimits wide = limits(40, 30);
    // A band of 4 ms, the narrowest that badLimitsAreRefused shows to be usable.
    const sim::ReferenceLimits tight = limits(30, 26);
    auto row = [](const char *name, const char *detector, const sim::ReferenceLimits &l,
                  const Tone &tone, const char *expected, int rate = Rate) {
        QTest::newRow(name) << QByteArray(detector) << l << tone << QByteArray(expected) << rate;
    };

    row("reference: tone at accept-ms", "reference", wide, {"5", 40}, "5");
    row("reference: long tone", "reference", wide, {"5", 400}, "5");
    row("reference: tone at reject-ms", "reference", wide, {"5", 30}, "");
    row("reference: tone at accept-ms, quietest", "reference", wide, {"5", 40, 0, 0, -35.5}, "5");
    row("reference: tone at reject-ms, loudest", "reference", wide, {"5", 30, 0, 0, -7}, "");
    row("reference: tight band, at accept-ms", "reference", tight, {"9", 30}, "9");
    row("reference: tight band, at reject-ms", "reference", tight, {"9", 26}, "");
    // The break leaves parts of 45 and 45 ms, each long enough alone, so a break that was not
    // bridged would show as "11".
    row("reference: break at bridge-ms is bridged", "reference", wide, {"1", 100, 0, 0, -10, 0, 10, 45}, "1");
    // 25 ms, a 10 ms break and 25 ms: neither part reaches even reject-ms, so only the joined 60
    // ms can bring the report.
    row("reference: short parts joined by a bridged break", "reference", wide, {"1", 60, 0, 0, -10, 0, 10, 25}, "1");
    row("reference: break past the bridge splits", "reference", wide, {"1", 104, 0, 0, -10, 0, 14, 45}, "11");
    // The same two parts of 25 ms, now 14 ms apart: they are judged singly and both are too short.
    row("reference: short parts split apart", "reference", wide, {"1", 64, 0, 0, -10, 0, 14, 25}, "");
    row("reference: low +2.4 %", "reference", wide, {"#", 60, 2.4, 0}, "#");
    row("reference: low -2.4 %", "reference", wide, {"#", 60, -2.4, 0}, "#");
    row("reference: high +2.4 %", "reference", wide, {"#", 60, 0, 2.4}, "#");
    row("reference: both -2.4 %", "reference", wide, {"#", 60, -2.4, -2.4}, "#");
    row("reference: low +2.6 %", "reference", wide, {"#", 60, 2.6, 0}, "");
    row("reference: low -2.6 %", "reference", wide, {"#", 60, -2.6, 0}, "");
    row("reference: high +2.6 %", "reference", wide, {"#", 60, 0, 2.6}, "");
    row("reference: high -2.6 %", "reference", wide, {"#", 60, 0, -2.6}, "");
    // Each group and sign its own window; tolerancePct (2.5) no longer counts for either group.
    sim::ReferenceLimits lopsided = wide;
    // The first number is the room above nominal, the second the room below: the low group may be
    // 1 % high or 3 % low. The rows at -2.9 and +1.1 % would both come out the other way under the
    // plain 2.5.
    lopsided.lowTolerance = sim::ReferenceLimits::Window{1.0, 3.0};
    lopsided.highTolerance = sim::ReferenceLimits::Window{2.0, 0.5};
    row("reference: low window, +0.9 %", "reference", lopsided, {"#", 60, 0.9, 0}, "#");
    row("reference: low window, +1.1 %", "reference", lopsided, {"#", 60, 1.1, 0}, "");
    row("reference: low window, -2.9 %", "reference", lopsided, {"#", 60, -2.9, 0}, "#");
    row("reference: low window, -3.1 %", "reference", lopsided, {"#", 60, -3.1, 0}, "");
    row("reference: high window, +1.9 %", "reference", lopsided, {"#", 60, 0, 1.9}, "#");
    row("reference: high window, +2.1 %", "reference", lopsided, {"#", 60, 0, 2.1}, "");
    row("reference: high window, -0.4 %", "reference", lopsided, {"#", 60, 0, -0.4}, "#");
    row("reference: high window, -0.6 %", "reference", lopsided, {"#", 60, 0, -0.6}, "");
    // The high tone lies at -20 + 7.8 = -12.2 dBFS, so the level limit plays no part and only the
    // twist is tried.
    row("reference: twist +7.8 dB", "reference", wide, {"D", 60, 0, 0, -20, 7.8}, "D");
    row("reference: twist +8.2 dB", "reference", wide, {"D", 60, 0, 0, -20, 8.2}, "");
    row("reference: twist -3.8 dB", "reference", wide, {"D", 60, 0, 0, -12, -3.8}, "D");
    row("reference: twist -4.2 dB", "reference", wide, {"D", 60, 0, 0, -12, -4.2}, "");
    row("reference: level -35.8 dBFS", "reference", wide, {"0", 60, 0, 0, -35.8}, "0");
    row("reference: level -36.2 dBFS", "reference", wide, {"0", 60, 0, 0, -36.2}, "");
    // The low tone passes at -33 dBFS and a twist of -3.2 dB is within 4, but the high tone at
    // -36.2 is under -36. The level limit holds for each tone, not for their sum.
    row("reference: one tone under the level", "reference", wide, {"0", 60, 0, 0, -33, -3.2}, "");
    row("reference: one tone alone", "reference", wide, {"0", 60, 0, 0, -10, -40}, "");

    // makeDetector does not hand this to spandsp; it only fills the column.
    const sim::ReferenceLimits unused;
    row("spandsp: 40 ms", "spandsp", unused, {"5", 40}, "5");
    row("spandsp: 20 ms rejected", "spandsp", unused, {"5", 20}, "");
    // These rows stay well apart, 1.5 % taken and 3.5 % refused, and say nothing of what happens
    // between.
    row("spandsp: +1.5 %", "spandsp", unused, {"5", 40, 1.5, 1.5}, "5");
    row("spandsp: -1.5 %", "spandsp", unused, {"5", 40, -1.5, -1.5}, "5");
    row("spandsp: low +3.5 %", "spandsp", unused, {"5", 40, 3.5, 0}, "");
    row("spandsp: low -3.5 %", "spandsp", unused, {"5", 40, -3.5, 0}, "");
    row("spandsp: high +3.5 %", "spandsp", unused, {"5", 40, 0, 3.5}, "");
    row("spandsp: high -3.5 %", "spandsp", unused, {"5", 40, 0, -3.5}, "");
    // The same limits at 4000 Hz, brought up to spandsp's 8000; the high group's top, 1633 Hz, too.
    row("spandsp 4 kHz: 40 ms", "spandsp", unused, {"D", 40}, "D", 4000);
    row("spandsp 4 kHz: 20 ms rejected", "spandsp", unused, {"D", 20}, "", 4000);
    row("spandsp 4 kHz: +1.5 %", "spandsp", unused, {"5", 40, 1.5, 1.5}, "5", 4000);
    row("spandsp 4 kHz: -1.5 %", "spandsp", unused, {"5", 40, -1.5, -1.5}, "5", 4000);
    row("spandsp 4 kHz: 1633 Hz +1.5 %", "spandsp", unused, {"D", 40, 0, 1.5}, "D", 4000);
    row("spandsp 4 kHz: 1633 Hz +3.5 %", "spandsp", unused, {"D", 40, 0, 3.5}, "", 4000);
    row("spandsp 4 kHz: 1633 Hz -3.5 %", "spandsp", unused, {"D", 40, 0, -3.5}, "", 4000);
}

void TestDetectors::decides()
{
    QFETCH(QByteArray, detector);
    QFETCH(sim::ReferenceLimits, limits);
    QFETCH(Tone, tone);
    QFETCH(QByteArray, expected);
    QFETCH(int, rate);

    for (const double shift : StartShiftsMs) {
        // A new detector for each shift, so nothing heard at one shift affects the next.
        const auto d = makeDetector(detector, rate, limits);
        const std::vector<qint16> audio = renderAll(tone, rate, shift);
        // Without this, rows that expect no symbol would pass on a tone that was never rendered.
        QVERIFY(!audio.empty());
        const auto events = run(*d, audio);
        QVERIFY2(reported(events) == expected,
                 qPrintable(QStringLiteral("shift %1 ms: got '%2'").arg(shift).arg(QString::fromLatin1(reported(events)))));
        QVERIFY(paired(events));
    }
}

void TestDetectors::allSymbolsInABurst_data()
{
    QTest::addColumn<QByteArray>("detector");
    QTest::addColumn<int>("rate");
    QTest::newRow("spandsp 48 kHz") << QByteArray("spandsp") << 48000;
    QTest::newRow("spandsp 44.1 kHz") << QByteArray("spandsp") << 44100;
    QTest::newRow("spandsp 8 kHz") << QByteArray("spandsp") << 8000;
    QTest::newRow("spandsp 6 kHz, brought up") << QByteArray("spandsp") << 6000;
    QTest::newRow("spandsp 4 kHz, brought up") << QByteArray("spandsp") << 4000;
    QTest::newRow("reference 48 kHz") << QByteArray("reference") << 48000;
    QTest::newRow("reference 8 kHz") << QByteArray("reference") << 8000;
    QTest::newRow("reference 4 kHz") << QByteArray("reference") << 4000;
}

// 40 ms tones with 40 ms pauses, as the tool's monitor expects them.
void TestDetectors::allSymbolsInABurst()
{
    QFETCH(QByteArray, detector);
    QFETCH(int, rate);
    const char burst[] = "1234567890*#ABCD";
    // Accept is 10 ms below the tone time, and the default 10 ms bridge is far below the 40 ms
    // pause, so neighbouring tones cannot be joined.
    const auto d = makeDetector(detector, rate, limits(30, 20));
    const auto events = run(*d, renderAll({burst, 40}, rate, 0, 40));
    QCOMPARE(reported(events), QByteArray(burst));
    QVERIFY(paired(events));
}

void TestDetectors::resampledUp_data()
{
    QTest::addColumn<int>("fromRate");
    QTest::addColumn<double>("hz");
    QTest::newRow("4000 Hz, the high group's top") << 4000 << 1633.0;
    QTest::newRow("4000 Hz, 1.5 % above it") << 4000 << 1657.5;
    QTest::newRow("4000 Hz, the low group's bottom") << 4000 << 697.0;
    QTest::newRow("5512 Hz, an uneven ratio") << 5512 << 1633.0;
    // The image at 6000 - 1477 = 4523 Hz is above half of 8000 and folds down to 3477 Hz, inside
    // the output band.
    QTest::newRow("6000 Hz") << 6000 << 1477.0;
}

// Up to 8 kHz, where interpolation leaves an image of every tone about the input's half-rate.
void TestDetectors::resampledUp()
{
    QFETCH(int, fromRate);
    QFETCH(double, hz);
    constexpr int To = sim::SpandspDetector::NativeRate;
    constexpr double Amplitude = 10000;
    // As many samples as the rate has, so exactly one second of tone.
    std::vector<qint16> in(static_cast<size_t>(fromRate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<qint16>(std::lround(Amplitude * std::sin(2 * Pi * hz * double(i) / fromRate)));
    // One resampler takes all the pieces: a jump at a piece edge would disturb the level and image
    // measured below.
    sim::Resampler resampler(fromRate, To);
    std::vector<qint16> out;
    constexpr qsizetype Pieces[] = {1, 479, 960, 37, 2048};
    qsizetype at = 0;
    for (int i = 0; at < qsizetype(in.size()); ++i) {
        const qsizetype n = std::min<qsizetype>(Pieces[i % 5], qsizetype(in.size()) - at);
        resampler.process(in.data() + at, n, out);
        at += n;
    }
    // One second in must give about one second out: fewer than 80 samples off 8000.
    QVERIFY(std::abs(double(out.size()) - To) < To / 100.0);
    // The middle half second, clear of the start.
    const qint64 begin = To / 4;
    const qint64 count = To / 2;
    // 0 dB is the amplitude that went in. The 0.1 dB allowed is a little over 1 % either way.
    const double level = 20 * std::log10(testsupport::toneAmplitude(out, To, hz, begin, count) / Amplitude);
    QVERIFY2(std::abs(level) < ResampledLevelDb, qPrintable(QString::number(level)));
    // The tone mirrored about half the input rate: 1633 Hz at 4000 gives 2367 Hz. The 60 dB asked
    // for leaves it an amplitude under 10 against the tone's 10000.
    const double imageHz = fromRate - hz;
    const double image = 20 * std::log10(testsupport::toneAmplitude(out, To, imageHz, begin, count) / Amplitude);
    QVERIFY2(image < -ImageBelowDb, qPrintable(QStringLiteral("image at %1 Hz: %2 dB").arg(imageHz).arg(image)));
}

void TestDetectors::reportsWhereItsHeaderSays_data()
{
    QTest::addColumn<QByteArray>("detector");
    QTest::addColumn<double>("levelDbfs");
    QTest::addColumn<double>("riseFromMs");   // after the tone began
    QTest::addColumn<double>("riseToMs");
    QTest::addColumn<double>("fallFromMs");   // after it stopped
    QTest::addColumn<double>("fallToMs");
    // Reference with accept 40, bridge 10.
    QTest::newRow("reference, loud") << QByteArray("reference") << -7.0 << 38.0 << 40.0 << 12.0 << 14.0;
    // 28 dB quieter than the row above with the same windows: the time of a report must not depend
    // on the level.
    QTest::newRow("reference, quiet") << QByteArray("reference") << -35.0 << 38.0 << 40.0 << 12.0 << 14.0;
    // Its windows are 15 and 17 ms wide against the reference's 2, since it decides block by block
    // and the tone may start anywhere in a block.
    QTest::newRow("spandsp") << QByteArray("spandsp") << -10.0 << 24.0 << 39.0 << 12.0 << 29.0;
}

void TestDetectors::reportsWhereItsHeaderSays()
{
    QFETCH(QByteArray, detector);
    QFETCH(double, levelDbfs);
    QFETCH(double, riseFromMs);
    QFETCH(double, riseToMs);
    QFETCH(double, fallFromMs);
    QFETCH(double, fallToMs);
    constexpr double ToneMs = 100;
    // Shifts across a whole spandsp block, too.
    for (const double shift : {0.0, 0.13, 0.5, 0.99, 3.3, 6.4, 9.9, 12.7}) {
        const auto d = makeDetector(detector, Rate, limits(40, 30, 10));
        const auto events = run(*d, renderAll({"7", ToneMs, 0, 0, levelDbfs}, Rate, shift));
        // Exactly one report and its end; this also guards the two indexed reads below.
        QCOMPARE(events.size(), size_t(2));
        const double startMs = LeadMs + shift;
        // Event positions count input samples from the start of the audio, lead included. A rise
        // at sample 4272 is 89 ms, so with no shift 39 ms after the tone began.
        const double riseMs = events[0].sample * 1000.0 / Rate - startMs;
        // Counted from where the tone stopped: with no shift that is 150 ms, so an end at sample
        // 7824, or 163 ms, is 13 ms late.
        const double fallMs = events[1].sample * 1000.0 / Rate - (startMs + ToneMs);
        QVERIFY2(riseMs >= riseFromMs && riseMs <= riseToMs, qPrintable(QStringLiteral("rise %1 ms").arg(riseMs)));
        QVERIFY2(fallMs >= fallFromMs && fallMs <= fallToMs, qPrintable(QStringLiteral("fall %1 ms").arg(fallMs)));
    }
}

void TestDetectors::badLimitsAreRefused_data()
{
    QTest::addColumn<sim::ReferenceLimits>("limits");
    QTest::addColumn<bool>("usable");
    QTest::newRow("band of 4 ms") << limits(30, 26) << true;
    QTest::newRow("band of 3 ms") << limits(30, 27) << false;
    // The band is 9 ms wide here, so only the accept time can be the cause.
    QTest::newRow("accept under 20 ms") << limits(19, 10) << false;
    sim::ReferenceLimits wideTolerance = limits(40, 20);
    wideTolerance.tolerancePct = 5.5;
    QTest::newRow("tolerance over 5 %") << wideTolerance << false;
    // One object is changed from row to row; each row keeps its own copy, so later changes do not
    // reach earlier rows.
    sim::ReferenceLimits window = limits(40, 20);
    window.highTolerance = sim::ReferenceLimits::Window{5.5, 1};
    QTest::newRow("high window over 5 %") << window << false;
    // The 5.5 % high window has to go first, or it would cause the refusals below whatever the low
    // window held.
    window.highTolerance.reset();
    window.lowTolerance = sim::ReferenceLimits::Window{1, -0.5};
    QTest::newRow("low window below 0") << window << false;
    // Both ends of the range, 0 and 5 %, are themselves allowed.
    window.lowTolerance = sim::ReferenceLimits::Window{0, 5};
    QTest::newRow("low window at its bounds") << window << true;
}

void TestDetectors::badLimitsAreRefused()
{
    QFETCH(sim::ReferenceLimits, limits);
    QFETCH(bool, usable);
    // The check returns a text that is empty when the limits can be used.
    QCOMPARE(sim::checkReferenceLimits(limits).isEmpty(), usable);
}

QTEST_GUILESS_MAIN(TestDetectors)
#include "tst_detectors.moc"
