/*
 * Checks a DTMF tone generator, its WAV reader and writer, its player and the command-line program
 * built on them by measuring what they produce against figures written out by hand. The first
 * tests work in memory: they build a sequence, render it to 16-bit samples and look at counts,
 * frequencies, levels and refusal texts. The later ones play the samples into a private PulseAudio
 * server, record its monitor and search the recording for the rendered samples or measure its
 * bursts. That server is started once in initTestCase and shared, and the playing tests skip
 * themselves where PulseAudio is not installed. The tests of the command-line program run it as a
 * child process and compare its file, output, error text and exit code with what the library gives
 * for the same settings.
 */
#include "tests/support/audioserver.h"
#include "tests/support/signalcheck.h"
#include "tests/support/testsupport.h"
#include "tone/bandfilter.h"
#include "tone/player.h"
#include "tone/recording.h"
#include "tone/sequence.h"
#include "tone/wavfile.h"

#include <QApplication>
#include <QtEndian>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace testsupport;

namespace {

// Tests that leave a sequence's rate alone measure with this constant, so it has to equal the rate
// makeSequence() sets by default.
constexpr int Rate = 48000;
// Relative to the wanted frequency: 0.2 % allows about 1.4 Hz at 697 Hz and 3.3 Hz at 1633 Hz.
constexpr double FrequencyTolerancePct = 0.2;
constexpr double LevelToleranceDb = 0.5;
constexpr double TimeToleranceMs = 1;
// A recorded tone starts where it first exceeds this share of its low-group amplitude.
constexpr double EdgeThreshold = 0.02;
constexpr int BridgeMs = 2;
// Stops the monitor loop in noUnderrunWhileMonitorPolls even if the player never finishes, so a
// hang becomes a failure.
constexpr int MonitorBackstopMs = 20000;
// The sum of the player's own limits for starting, stalling and ending, so a wait that runs out
// means the player broke one of them.
constexpr int PlayWaitMs = tone::StartTimeoutMs + tone::StallTimeoutMs + tone::EndMarginMs;
constexpr int MultimonRate = 22050;
constexpr int MultimonTimeoutMs = 10000;
constexpr int RigTimeoutMs = 15000;
// What the impairments must hit: the band's skirts, the noise's ratio and the steady tones' levels.
constexpr double StopBandDb = 30;
// Serves as the limit for the ripple inside the band, for the drop at its two edges and for the
// error of the filter's noise power.
constexpr double PassRippleDb = 1.0;
// Wider than the steady tones' tolerance because the power of a finite stretch of noise scatters;
// 0.3 dB is about 7 % in power.
constexpr double SnrToleranceDb = 0.3;
constexpr double SteadyToleranceDb = 0.1;
// Holds the impairment alone, before the first symbol, and gives densityDb twenty segments of 100
// ms to average.
constexpr double ImpairmentLeadInMs = 2000;
// Noise spectra are averaged over segments of this length.
constexpr double SpectrumSegmentMs = 100;

// The decoder test compares against this order, and keypadFrequencies finds each symbol's place in
// the samples by its index here.
const char *const AllSymbols = "0123456789*#ABCD";

// One key with its two nominal frequencies. Zero frequencies mark a symbol that is not on the
// keypad.
struct Key
{
    char symbol;
    double lowHz;
    double highHz;
};

// The keypad as printed on a telephone, written out independently of the code.
const Key Keys[] = {
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'A', 697, 1633},
    {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'B', 770, 1633},
    {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'C', 852, 1633},
    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'D', 941, 1633},
};

// Looks the symbol up in the hand-written table, so the expected frequencies do not come from the
// code under test. The table holds capitals, hence toUpper(): 'b' finds 770 and 1633 Hz. An
// unknown symbol gives zeros, which callers do not check for, so they must pass keypad symbols.
Key keyOf(QChar symbol)
{
    for (const Key &key : Keys) {
        if (QChar(key.symbol) == symbol.toUpper())
            return key;
    }
    return {0, 0, 0};
}

// Every field a refusal row can set, by name.
void apply(tone::Sequence &s, const QString &field, double value)
{
    // Tone and pause go to the second symbol, so a refusal has to name the right symbol and not
    // just the first one. The sequence therefore needs at least two symbols.
    if (field == "tone")
        s.symbols[1].toneMs = value;
    else if (field == "pause")
        s.symbols[1].pauseMs = value;
    else if (field == "everyPause") {
        // Lets a row make the whole sequence too long while every single pause stays within its
        // own limit.
        for (tone::SymbolTiming &t : s.symbols)
            t.pauseMs = value;
    }
    else if (field == "rate")
        s.rate = int(value);
    else if (field == "level")
        s.levelDbfs = value;
    else if (field == "twist")
        s.twistDb = value;
    else if (field == "lowOffset")
        s.lowOffsetPct = value;
    else if (field == "highOffset")
        s.highOffsetPct = value;
    else if (field == "ramp")
        s.rampMs = value;
    else if (field == "interrupt")
        s.interruptMs = value;
    else if (field == "interruptAt")
        s.interruptAtMs = value;
    else if (field == "snr")
        s.snrDb = value;
    else if (field == "noiseDbfs")
        s.noiseDbfs = value;
    else if (field == "dial")
        s.dialTone = {{350, value}, {440, value}};
    else if (field == "third")
        s.thirdTone = tone::SteadyTone{1000, value};
    else if (field == "mix") {
        // The stand-alone "recording" is a steady pair of tones, so its level can be measured over
        // any stretch.
        auto mix = std::make_shared<tone::Recording>();
        // The samples below are rendered at makeSequence()'s default rate but labelled with the
        // rate of s, so s must still have its default rate when a mix is applied.
        mix->rate = s.rate;
        mix->samples = tone::render(tone::makeSequence("5", 1500, 0));
        s.mix = mix;
        s.mixDbfs = value;
    }
    else if (!field.isEmpty())
        qFatal("no field %s", qPrintable(field));
}

// What one run of the command-line program left behind. The exit code stays -1 for a crash or a
// timeout, so tests that expect 0 or 2 fail on either.
struct RigRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end and blocks meanwhile. A non-empty pulseServer changes the sound
// server for the child alone; this process keeps its own.
RigRun runRig(const QStringList &arguments, const QString &pulseServer = {})
{
    QProcess rig;
    if (!pulseServer.isEmpty()) {
        // setProcessEnvironment() replaces everything the child would inherit, so the copy starts
        // from the present environment and changes a single variable.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", pulseServer);
        rig.setProcessEnvironment(environment);
    }
    rig.start(DTMF_RIG_PROGRAM, arguments);
    // False also when the program could not be started at all; both cases end in the default
    // RigRun with empty texts.
    if (!rig.waitForFinished(RigTimeoutMs)) {
        rig.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        rig.waitForFinished();
        return {};
    }
    // exitCode() means nothing after a crash, so a crash is turned into -1 here.
    return {rig.exitStatus() == QProcess::NormalExit ? rig.exitCode() : -1,
            QString::fromUtf8(rig.readAllStandardOutput()), QString::fromUtf8(rig.readAllStandardError())};
}

// Mean power relative to a full-scale sine, whose mean square is 32767² / 2: a sine of amplitude
// 3276.7 gives -20 dBFS. The range must lie inside samples and count must be above zero; pure
// silence gives minus infinity.
double powerDbfs(const std::vector<qint16> &samples, qint64 begin, qint64 count)
{
    double sum = 0;
    for (qint64 i = begin; i < begin + count; ++i)
        sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    return 10 * std::log10(sum / double(count) / (32767.0 * 32767.0 / 2));
}

// The noise's power density at hz, averaged over Hann-windowed segments, in dB (any reference).
double densityDb(const std::vector<qint16> &samples, qint64 begin, qint64 count, double hz)
{
    // 100 ms at 48000 Hz is 4800 samples, so the 96000 samples of a 2000 ms lead-in make 20
    // segments. A remainder shorter than a segment is left out, and a range shorter than one
    // segment would divide zero by zero.
    const qint64 segment = tone::samplesFor(SpectrumSegmentMs, Rate);
    double sum = 0;
    int segments = 0;
    for (qint64 at = begin; at + segment <= begin + count; at += segment, ++segments) {
        const double a = toneAmplitude(samples, Rate, hz, at, segment);
        // Squares are averaged, not amplitudes or decibels, since it is the powers of the segments
        // that have a meaningful mean.
        sum += a * a;
    }
    return 10 * std::log10(sum / segments);
}

// Rewrites the format tag, the channel count and the bits per sample of a plain 44-byte header.
// The bytes are taken by value, so the caller's file stays as it was. Byte rate (offset 28) and
// frame size (offset 32) are not touched; a caller that needs them consistent patches them itself.
QByteArray withFormat(QByteArray wav, quint16 format, quint16 channels, quint16 bits)
{
    qToLittleEndian<quint16>(format, wav.data() + 20);
    qToLittleEndian<quint16>(channels, wav.data() + 22);
    qToLittleEndian<quint16>(bits, wav.data() + 34);
    return wav;
}

// A RIFF chunk by hand: its id, its length, its body and, after an odd length, the pad byte.
QByteArray riffChunk(const QByteArray &id, const QByteArray &body)
{
    QByteArray chunk = id + QByteArray(4, '\0') + body;
    // The length counts the body without the pad byte: for "odd" the field says 3 while the chunk
    // takes 4 + 4 + 3 + 1 = 12 bytes.
    qToLittleEndian<quint32>(quint32(body.size()), chunk.data() + 4);
    if (body.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

// Joins finished chunks into a file. The RIFF length covers "WAVE" and the chunks but not the
// eight bytes before it: a 24-byte format chunk and a data chunk of four samples (16 bytes) give 4
// + 24 + 16 = 44.
QByteArray riffWave(const QList<QByteArray> &chunks)
{
    QByteArray wave = "WAVE" + chunks.join();
    QByteArray riff = "RIFF" + QByteArray(4, '\0') + wave;
    qToLittleEndian<quint32>(quint32(wave.size()), riff.data() + 4);
    return riff;
}

// A format chunk's body for 16-bit mono PCM at rate.
QByteArray pcmFormat(quint32 rate)
{
    // Only the body is built here; the caller wraps it with riffChunk("fmt ", ...). A rate of 0
    // still gives an otherwise well-formed chunk, so a refusal can be blamed on the rate.
    QByteArray body(16, '\0');
    qToLittleEndian<quint16>(1, body.data());
    qToLittleEndian<quint16>(1, body.data() + 2);
    qToLittleEndian<quint32>(rate, body.data() + 4);
    // Bytes per second follow from two bytes a sample: 8000 Hz gives 16000.
    qToLittleEndian<quint32>(rate * 2, body.data() + 8);
    qToLittleEndian<quint16>(2, body.data() + 12);
    qToLittleEndian<quint16>(16, body.data() + 14);
    return body;
}

// Unlike pcmFormat this returns the complete chunk with id and length. Samples are written
// little-endian whatever the host's order, and the body's even length never needs a pad byte.
QByteArray pcmData(const QList<qint16> &samples)
{
    QByteArray body(samples.size() * 2, '\0');
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], body.data() + 2 * i);
    return riffChunk("data", body);
}

// A play position read every 5 ms up to endMs: each reading puts the first sample at
// offsetUs(played ms) from the true start.
using PositionOffset = std::function<qint64(int)>;

// Pairs a clock time in nanoseconds with a played position in microseconds. With an offset of 300
// µs the reading at 100 ms is taken at 1,100,300,000 ns for 100,000 µs played, which puts the
// first sample at 1,000,300,000 ns, 300 µs after StartNs.
std::vector<tone::PositionReading> positionReadings(int endMs, const PositionOffset &offsetUs)
{
    // firstSampleEstimates subtracts this same figure from the estimate, so the two must change
    // together.
    constexpr qint64 StartNs = 1000000000;
    std::vector<tone::PositionReading> readings;
    for (int ms = 5; ms <= endMs; ms += 5)
        readings.push_back({StartNs + qint64(ms) * 1000000 + offsetUs(ms) * 1000, qint64(ms) * 1000});
    return readings;
}

} // namespace

// Lets the function type travel as a test data column. It has to stand outside the unnamed
// namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(PositionOffset)

class TestTone : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before the first test and cleanupTestCase after the last; a failure here
    // keeps the tests from running.
    void initTestCase();
    void cleanupTestCase();

    // QtTest pairs a slot with the one of the same name plus _data and runs it once for each row
    // that one adds.
    void sampleCounts_data();
    void sampleCounts();
    void keypadFrequencies_data();
    void keypadFrequencies();
    void levelsAndTwist_data();
    void levelsAndTwist();
    void rampsAndInterruption();
    void refusals_data();
    void refusals();
    void noiseIsSeeded();
    void bandFilterResponse_data();
    void bandFilterResponse();
    void g711Expansions();
    void recordingReader_data();
    void recordingReader();
    void riffLayout_data();
    void riffLayout();
    void wavFile();
    void firstSampleEstimates_data();
    void firstSampleEstimates();

    void recordingMatches_data();
    void recordingMatches();
    void independentDecoderReadsSymbols();
    void noUnderrunWhileMonitorPolls();
    void aStalledWriterCountsItsUnderrun();
    void unknownDeviceIsNamed();
    void vanishingDeviceEndsPlay();
    void impairmentsRecorded_data();
    void impairmentsRecorded();

    void rigPlaysAsAsked_data();
    void rigPlaysAsAsked();
    void rigRefuses_data();
    void rigRefuses();
    void rigPlaysImpairments();
    void rigListsDevices();
    void rigEndsWhenServerDies();

private:
    bool needServer();

    // Shared by the playing tests, so a test that wants to kill a server has to start its own, as
    // rigEndsWhenServerDies does.
    AudioServer m_server;
    // Stays false where PulseAudio is not installed; the playing tests then skip instead of
    // failing.
    bool m_serverUp = false;
};

void TestTone::initTestCase()
{
    // No failure here: the tests that only render or read files still run without a server.
    if (!AudioServer::isInstalled())
        return;
    // A server that is installed but does not start is an error, not a reason to skip, so broken
    // audio tests cannot pass unnoticed.
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    m_serverUp = true;
}

void TestTone::cleanupTestCase()
{
    // Also reached when no server was started, so stop() has to accept that state.
    m_server.stop();
}

// Tells whether initTestCase brought the server up. It starts nothing itself; each caller does its
// own QSKIP, because that macro returns from the function it stands in.
bool TestTone::needServer()
{
    return m_serverUp;
}

void TestTone::sampleCounts_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("toneMs");
    QTest::addColumn<double>("pauseMs");
    QTest::addColumn<qint64>("toneSamples");
    QTest::addColumn<qint64>("pauseSamples");

    QTest::newRow("40/40 ms at 48000") << 48000 << 40.0 << 40.0 << qint64(1920) << qint64(1920);
    // 8 samples a millisecond: 12.5 ms is 100 samples and 7.25 ms is 58, both without rounding.
    QTest::newRow("fractions at 8000") << 8000 << 12.5 << 7.25 << qint64(100) << qint64(58);
    // 10.01 ms is 441.441 samples and goes down to 441; 0.99 ms is 43.659 and goes up to 44.
    QTest::newRow("44100 rounds to nearest") << 44100 << 10.01 << 0.99 << qint64(441) << qint64(44);
    // Both times are exact in binary, so these are true halves: 16.5 becomes 17 and 32.5 becomes
    // 33. Rounding halves to the even number would give 16 and 32.
    QTest::newRow("half a sample rounds up at 16000") << 16000 << 1.03125 << 2.03125 << qint64(17) << qint64(33);
    QTest::newRow("no pause") << 48000 << 23.0 << 0.0 << qint64(1104) << qint64(0);
}

void TestTone::sampleCounts()
{
    QFETCH(int, rate);
    QFETCH(double, toneMs);
    QFETCH(double, pauseMs);
    QFETCH(qint64, toneSamples);
    QFETCH(qint64, pauseSamples);

    tone::Sequence seq = tone::makeSequence("1D#", toneMs, pauseMs);
    seq.rate = rate;
    // A ramp would pull the first and last samples of each tone to zero and hide where the tone
    // really ends.
    seq.rampMs = 0;
    QString error;
    const std::vector<qint16> pcm = tone::render(seq, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const qint64 period = toneSamples + pauseSamples;
    // Tone and pause are rounded separately for each symbol. In the 16000 Hz row that is 3 × (17 +
    // 33) = 150 samples, where rounding the total time once would give 147.
    QCOMPARE(qint64(pcm.size()), 3 * period);
    for (int symbol = 0; symbol < 3; ++symbol) {
        const qint64 start = symbol * period;
        // Sound up to the tone's last sample, silence from there to the next tone.
        QVERIFY2(pcm[std::size_t(start + toneSamples - 1)] != 0, qPrintable(QString("symbol %1").arg(symbol)));
        // Empty in the row without a pause, where the next tone follows at once.
        for (qint64 i = start + toneSamples; i < start + period; ++i)
            QCOMPARE(pcm[std::size_t(i)], qint16(0));
        // Phase zero at the start of every symbol.
        QCOMPARE(pcm[std::size_t(start)], qint16(0));
        // A zero first sample alone would also fit a tone starting half a period off; the rising
        // second sample rules that out.
        QVERIFY(pcm[std::size_t(start + 1)] > 0);
    }
}

void TestTone::keypadFrequencies_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("lowPct");
    QTest::addColumn<double>("highPct");

    QTest::newRow("nominal at 48000") << 48000 << 0.0 << 0.0;
    QTest::newRow("nominal at 8000") << 8000 << 0.0 << 0.0;
    // The groups move in opposite directions, so an offset applied to the wrong group cannot pass.
    QTest::newRow("+1.5 % low, -3.5 % high at 16000") << 16000 << 1.5 << -3.5;
    QTest::newRow("-2 % low, +0.7 % high at 44100") << 44100 << -2.0 << 0.7;
}

void TestTone::keypadFrequencies()
{
    QFETCH(int, rate);
    QFETCH(double, lowPct);
    QFETCH(double, highPct);

    tone::Sequence seq = tone::makeSequence(AllSymbols, 60, 10);
    seq.rate = rate;
    seq.lowOffsetPct = lowPct;
    seq.highOffsetPct = highPct;
    const std::vector<qint16> pcm = tone::render(seq);
    // Holds because 60 ms and 10 ms are whole sample counts at each rate used: at 44100 Hz 2646 +
    // 441 = 3087, the same as 70 ms at once.
    QCOMPARE(qint64(pcm.size()), 16 * tone::samplesFor(70, rate));
    const qint64 period = tone::samplesFor(70, rate);
    // Two milliseconds are left out at either end so that the ramps do not disturb the
    // measurement; 56 ms remain.
    const qint64 margin = tone::samplesFor(2, rate);
    const qint64 length = tone::samplesFor(60, rate) - 2 * margin;
    for (int i = 0; i < 16; ++i) {
        const Key key = keyOf(QChar(AllSymbols[i]));
        const qint64 begin = i * period + margin;
        // For '1' with +1.5 % and -3.5 % this wants 697 × 1.015 = 707.455 Hz and 1209 × 0.965 =
        // 1166.685 Hz.
        const double wantLow = key.lowHz * (1 + lowPct / 100);
        const double wantHigh = key.highHz * (1 + highPct / 100);
        const double low = peakFrequency(pcm, rate, wantLow, begin, length, 5);
        const double high = peakFrequency(pcm, rate, wantHigh, begin, length, 5);
        // No sound server lies in between, so the limit is a fixed 0.05 Hz, far tighter than the
        // one for recordings.
        QVERIFY2(std::abs(low - wantLow) < 0.05 && std::abs(high - wantHigh) < 0.05,
                 qPrintable(QString("'%1': %2 and %3 Hz, wanted %4 and %5").arg(key.symbol)
                                .arg(low).arg(high).arg(wantLow).arg(wantHigh)));
    }
}

void TestTone::levelsAndTwist_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("twist");

    QTest::newRow("-10 dBFS, no twist") << -10.0 << 0.0;
    QTest::newRow("-25 dBFS, +4 dB twist") << -25.0 << 4.0;
    // The loudest level of the table fits because the high group is turned down: 0.447 + 0.178 =
    // 0.625 of full scale.
    QTest::newRow("-7 dBFS, -8 dB twist") << -7.0 << -8.0;
    QTest::newRow("-60 dBFS, +2 dB twist") << -60.0 << 2.0;
}

// The level belongs to the low group and the twist moves the high group alone: -25 dBFS with +4 dB
// must give 852 Hz at -25 dBFS and 1336 Hz at -21 dBFS.
void TestTone::levelsAndTwist()
{
    QFETCH(double, level);
    QFETCH(double, twist);

    tone::Sequence seq = tone::makeSequence("8", 100, 0);
    seq.levelDbfs = level;
    seq.twistDb = twist;
    const std::vector<qint16> pcm = tone::render(seq);
    const qint64 margin = tone::samplesFor(2, Rate);
    const qint64 length = qint64(pcm.size()) - 2 * margin;
    // Each group is measured at its own frequency, so the level of one does not enter the other's
    // figure.
    const double low = toDbfs(toneAmplitude(pcm, Rate, 852, margin, length));
    const double high = toDbfs(toneAmplitude(pcm, Rate, 1336, margin, length));
    // Rounding to whole samples limits the quietest row.
    const double tolerance = level < -50 ? 0.1 : 0.02;
    QVERIFY2(std::abs(low - level) < tolerance, qPrintable(QString("low group %1 dBFS").arg(low)));
    QVERIFY2(std::abs(high - (level + twist)) < tolerance, qPrintable(QString("high group %1 dBFS").arg(high)));
}

void TestTone::rampsAndInterruption()
{
    // The same tone without ramps and gap is the reference for the shape.
    tone::Sequence plainSeq = tone::makeSequence("5", 20, 5);
    plainSeq.rampMs = 0;
    const std::vector<qint16> plain = tone::render(plainSeq);

    // Copied from the plain sequence so that the two differ in nothing but ramps and gap and can
    // be compared sample by sample.
    tone::Sequence seq = plainSeq;
    seq.rampMs = 1;
    seq.interruptMs = 5;
    seq.interruptAtMs = 8;
    const std::vector<qint16> shaped = tone::render(seq);
    QCOMPARE(shaped.size(), plain.size());

    // The limits are written as 48 samples a millisecond, without tone::samplesFor, to stay
    // independent of the code's rounding: the gap covers samples 384 to 623 and the tone ends at
    // 960 of 1200.
    const qint64 ramp = 48;
    const qint64 gapBegin = 8 * 48;
    const qint64 gapEnd = 13 * 48;
    const qint64 toneEnd = 20 * 48;
    const double pi = std::acos(-1.0);
    for (qint64 n = 0; n < qint64(plain.size()); ++n) {
        double gain = 1;
        if (n >= toneEnd || (n >= gapBegin && n < gapEnd))
            gain = 0;
        else {
            // The gap splits the tone into two pieces, [0, 384) and [624, 960), each with a rise
            // at its start and a fall at its end.
            const qint64 segmentBegin = n < gapBegin ? 0 : gapEnd;
            const qint64 segmentEnd = n < gapBegin ? gapBegin : toneEnd;
            // Distance to the nearer edge, counted so that a piece's first and last samples are
            // both 0 and the two ramps mirror each other.
            const qint64 fromEdge = std::min(n - segmentBegin, segmentEnd - 1 - n);
            if (fromEdge < ramp)
                gain = 0.5 * (1 - std::cos(pi * double(fromEdge) / double(ramp)));
        }
        // After the gap the tone resumes in phase: it is the plain tone again.
        const double want = gain * plain[std::size_t(n)];
        // The reference is already rounded to whole samples and the shaped tone is rounded again,
        // each by up to half a step, hence a full step of tolerance.
        QVERIFY2(std::abs(shaped[std::size_t(n)] - want) <= 1.0,
                 qPrintable(QString("sample %1: %2, wanted %3").arg(n).arg(shaped[std::size_t(n)]).arg(want)));
    }
}

void TestTone::refusals_data()
{
    QTest::addColumn<QString>("symbols");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    // A refusal row gives a part of the message, not all of it, so wording around the named fault
    // may change.
    QTest::addColumn<QString>("named");   // empty: the sequence is accepted

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Positions in messages count from 1: the 'x' is the third character.
    QTest::newRow("unknown symbol") << "12x4" << "" << 0.0 << "unknown symbol 'x' at position 3";
    QTest::newRow("no symbols") << "" << "" << 0.0 << "no symbols";
    QTest::newRow("lower-case letter accepted") << "1b" << "" << 0.0 << "";
    QTest::newRow("negative tone") << "123" << "tone" << -5.0 << "tone time -5 ms of symbol 2 ('2')";
    QTest::newRow("zero tone") << "123" << "tone" << 0.0 << "tone time 0 ms";
    // 0.01 ms at 48000 Hz is 0.48 of a sample and rounds to none, so it is refused like a zero
    // tone.
    QTest::newRow("tone under one sample") << "123" << "tone" << 0.01 << "tone time 0.01 ms";
    QTest::newRow("absurd tone") << "123" << "tone" << 1e7 << "tone time 10000000 ms";
    // A NaN fails every comparison, so a check written as "below the minimum or above the maximum"
    // would let it through; this row guards against that.
    QTest::newRow("pause not a number") << "123" << "pause" << nan << "pause time nan ms";
    QTest::newRow("negative pause") << "123" << "pause" << -1.0 << "pause time -1 ms";
    // Thirteen pauses of 59 s make 767 s. Each pause is acceptable alone, so the refusal has to
    // come from the total.
    QTest::newRow("sequence too long") << "1234567890123" << "everyPause" << 59000.0 << "lasts";
    QTest::newRow("rate not in the list") << "123" << "rate" << 22050.0 << "sample rate 22050 Hz";
    QTest::newRow("level above 0 dBFS") << "123" << "level" << 1.0 << "level 1 dBFS";
    // Two equal sines reach full scale together at half of it each, which is -6.0206 dBFS. At
    // -6.02 the peaks add up to 1.00007 and are refused; at -6.03 they come to 0.9989 and pass.
    QTest::newRow("two sines just over full scale") << "123" << "level" << -6.02 << "above full scale";
    QTest::newRow("two sines just under full scale") << "123" << "level" << -6.03 << "";
    // From the -8 dBFS that refusals() sets, the high group rises to -1 dBFS: 0.398 + 0.891 is
    // well over 1.
    QTest::newRow("twist pushes the sum over") << "123" << "twist" << 7.0 << "twist 7 dB";
    QTest::newRow("noise pushes the sum over") << "123" << "snr" << 2.0 << "noise at 2 dB";
    QTest::newRow("noise level pushes the sum over") << "123" << "noiseDbfs" << -12.0 << "noise at -12 dBFS";
    QTest::newRow("noise level absurd") << "123" << "noiseDbfs" << 3.0 << "noise level 3 dBFS";
    // The level counts for each of the two dial frequencies: 2 × 0.251 = 0.502, on top of 0.796
    // for the symbol.
    QTest::newRow("dial tone pushes the sum over") << "123" << "dial" << -12.0 << "the dial tone would peak";
    // 2 × 0.094 = 0.189 added to the symbol's 0.796 gives 0.985, just under full scale.
    QTest::newRow("dial tone just fits") << "123" << "dial" << -20.5 << "";
    QTest::newRow("third tone pushes the sum over") << "123" << "third" << -6.0 << "the third tone would peak";
    QTest::newRow("mix pushes the sum over") << "123" << "mix" << -9.0 << "the mix at -9 dBFS would peak";
    // A mix level is the power of the whole recording, so its two equal tones lie at about -23
    // dBFS each; together they peak near 0.14, within the 0.204 left by the symbol.
    QTest::newRow("mix just fits") << "123" << "mix" << -20.0 << "";
    QTest::newRow("absurd twist") << "123" << "twist" << -50.0 << "twist -50 dB";
    QTest::newRow("low offset too far") << "123" << "lowOffset" << 12.0 << "low-group offset 12 %";
    QTest::newRow("high offset too far") << "123" << "highOffset" << -10.5 << "high-group offset -10.5 %";
    QTest::newRow("signal-to-noise ratio absurd") << "123" << "snr" << 200.0 << "signal-to-noise ratio 200 dB";
    QTest::newRow("negative ramp") << "123" << "ramp" << -1.0 << "ramp -1 ms";
    // The default tone lasts 40 ms, and the rise and the fall need a ramp each, so 20 ms is the
    // longest that fits.
    QTest::newRow("ramp longer than half the tone") << "123" << "ramp" << 20.5 << "ramp 20.5 ms does not fit";
    QTest::newRow("ramp of exactly half the tone") << "123" << "ramp" << 20.0 << "";
    // 35 + 5 ms ends exactly at the 40 ms tone's end, leaving no sound after the gap.
    QTest::newRow("interruption reaching past the tone") << "123" << "interruptAt" << 35.0
                                                          << "interruption of 5 ms at 35 ms";
    QTest::newRow("interruption at the very start") << "123" << "interruptAt" << 0.0 << "at 0 ms does not lie";
    // The sound before the gap lasts 1.5 ms, but a rise and a fall of 1 ms each need 2 ms.
    QTest::newRow("interruption leaves no room for ramps") << "123" << "interruptAt" << 1.5 << "either side";
    // The gap ends at 38 ms and leaves 2 ms, exactly the two default ramps.
    QTest::newRow("interruption just inside") << "123" << "interruptAt" << 33.0 << "";
}

void TestTone::refusals()
{
    QFETCH(QString, symbols);
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, named);

    tone::Sequence seq = tone::makeSequence(symbols);
    // The rows vary only the place of the interruption, so its length has to be set for them; the
    // messages name these 5 ms.
    if (field.startsWith("interrupt"))
        seq.interruptMs = 5;
    // At -8 dBFS the two tones peak at 2 × 0.398 = 0.796, which leaves 0.204 of full scale for
    // whatever the row adds. The rows' limits are chosen for this level and must move with it.
    if (field == "twist" || field == "snr" || field == "noiseDbfs" || field == "dial" || field == "third"
        || field == "mix")
        seq.levelDbfs = -8;
    apply(seq, field, value);

    QString error;
    const std::vector<qint16> pcm = tone::render(seq, &error);
    // render() must give the same text as checkSequence(), so a caller may check beforehand and
    // rely on the answer. For accepted rows both are empty.
    QCOMPARE(error, tone::checkSequence(seq));
    if (named.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The predicted length has to match what was rendered, here also for sequences with gaps,
        // dial tone or mix.
        QCOMPARE(qint64(pcm.size()), tone::totalSamples(seq));
    } else {
        QVERIFY2(error.contains(named), qPrintable(error));
        // A refused sequence yields no samples at all, not a partial result.
        QVERIFY(pcm.empty());
    }
}

// The same seed must repeat the noise sample for sample and another seed must change it.
// rigPlaysImpairments depends on this when it compares noise rendered in two different processes.
void TestTone::noiseIsSeeded()
{
    tone::Sequence seq = tone::makeSequence("7", 50, 100);
    seq.levelDbfs = -20;
    seq.snrDb = 15;
    seq.noiseSeed = 7;
    const std::vector<qint16> first = tone::render(seq);
    QVERIFY(first == tone::render(seq));
    seq.noiseSeed = 8;
    QVERIFY(first != tone::render(seq));
}

void TestTone::bandFilterResponse_data()
{
    QTest::addColumn<int>("rate");
    // Takes the rates from the library's own list, so a rate added there is tested here without a
    // new row.
    for (const int rate : tone::SupportedRates)
        QTest::newRow(qPrintable(QString("%1 Hz").arg(rate))) << rate;
}

// The telephone band's filter: flat inside 300-3400 Hz, 30 dB down beyond its skirts.
void TestTone::bandFilterResponse()
{
    QFETCH(int, rate);
    const std::vector<tone::Biquad> band = tone::telephoneBand(rate);
    // Start values beyond any real response, so the first frequency sets both.
    double top = -1e9;
    double bottom = 1e9;
    for (double hz = 350; hz <= 3300; hz += 10) {
        top = std::max(top, tone::responseDb(band, hz, rate));
        bottom = std::min(bottom, tone::responseDb(band, hz, rate));
    }
    QVERIFY2(top - bottom <= PassRippleDb, qPrintable(QString("ripple %1 dB").arg(top - bottom)));
    // The edges are held against the top of the band separately: the ripple scan runs from 350 to
    // 3300 Hz and does not reach them.
    QVERIFY2(std::abs(tone::responseDb(band, 300, rate) - top) <= PassRippleDb, "300 Hz lies outside the band");
    QVERIFY2(std::abs(tone::responseDb(band, 3400, rate) - top) <= PassRippleDb, "3400 Hz lies outside the band");
    // Walks up to half the sample rate in steps of 10 Hz below 300 Hz, where the skirt is narrow
    // in hertz, and of 50 Hz above. Frequencies strictly between 240 and 3700 Hz are passed over
    // as band or skirt.
    for (double hz = 10; hz < rate / 2.0; hz += hz < 300 ? 10 : 50) {
        if (hz > 240 && hz < 3700)
            continue;
        QVERIFY2(tone::responseDb(band, hz, rate) <= top - StopBandDb,
                 qPrintable(QString("%1 Hz only %2 dB down").arg(hz).arg(top - tone::responseDb(band, hz, rate))));
    }
    // White noise through it keeps the band's share of the power.
    const double share = tone::powerGain(band, rate);
    // White noise spreads its power evenly up to half the sample rate. With edges at 300 and 3400
    // Hz the band's share is 3100 / 4000 = 0.775 at 8000 Hz and 3100 / 24000 = 0.129 at 48000 Hz.
    const double bandShare = (tone::BandHighHz - tone::BandLowHz) / (rate / 2.0);
    QVERIFY2(std::abs(10 * std::log10(share / bandShare)) < PassRippleDb, qPrintable(QString::number(share)));
}

void TestTone::g711Expansions()
{
    // ITU-T G.711: the codes for zero, the largest magnitudes and one step each way.
    QCOMPARE(tone::expandMuLaw(0xFF), qint16(0));
    // Mu-law has two codes for zero, one for each sign; both must expand to plain 0.
    QCOMPARE(tone::expandMuLaw(0x7F), qint16(0));
    QCOMPARE(tone::expandMuLaw(0x80), qint16(32124));
    QCOMPARE(tone::expandMuLaw(0x00), qint16(-32124));
    QCOMPARE(tone::expandMuLaw(0xFE), qint16(8));
    // A-law has no code for zero: its smallest values are 8 and -8.
    QCOMPARE(tone::expandALaw(0xD5), qint16(8));
    QCOMPARE(tone::expandALaw(0x55), qint16(-8));
    QCOMPARE(tone::expandALaw(0xAA), qint16(32256));
    QCOMPARE(tone::expandALaw(0x2A), qint16(-32256));
}

void TestTone::recordingReader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rate");       // asked for; 0 keeps the file's
    QTest::addColumn<QString>("named");  // empty: read
    QTest::addColumn<QString>("format");

    // A 1 kHz tone of 1.5 s, with a known level: what every readable row must give back.
    const auto sine = [](int rate) {
        // One and a half seconds, for instance 33075 samples at 22050 Hz. The amplitude of 3276.7
        // is a tenth of full scale, the -20 dBFS that recordingReader looks for.
        std::vector<qint16> pcm(std::size_t(rate * 3 / 2));
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = qint16(std::lround(3276.7 * std::sin(2 * 3.14159265358979 * 1000 * double(i) / rate)));
        return pcm;
    };
    const QByteArray pcm16 = tone::wavBytes(sine(48000), 48000);
    QTest::newRow("16-bit PCM at the rate asked for") << pcm16 << 48000 << "" << "16-bit PCM";
    QTest::newRow("16-bit PCM at 8000 Hz, resampled") << tone::wavBytes(sine(8000), 8000) << 48000 << "" << "16-bit PCM";
    QTest::newRow("22050 Hz kept as it is") << tone::wavBytes(sine(22050), 22050) << 0 << "" << "16-bit PCM";

    // Two channels: the first is the tone, the second full-scale nonsense that must not leak in.
    std::vector<qint16> left = sine(16000);
    // Left and right samples alternate. A reader that took both as one channel, or averaged them,
    // would miss the expected length or level.
    std::vector<qint16> both;
    for (const qint16 v : left) {
        both.push_back(v);
        both.push_back(32000);
    }
    // wavBytes writes one channel, so the interleaved samples go in as a mono file and the header
    // is patched afterwards. The length fields already fit because they count bytes.
    QByteArray stereo = withFormat(tone::wavBytes(both, 16000), 1, 2, 16);
    // Four bytes a frame now: 64000 bytes a second here and a frame size of 4 below.
    qToLittleEndian<quint32>(16000 * 4, stereo.data() + 28);
    qToLittleEndian<quint16>(4, stereo.data() + 32);
    QTest::newRow("stereo: the first channel") << stereo << 48000 << "" << "16-bit PCM";

    // WAVE_FORMAT_EXTENSIBLE: a 40-byte format chunk whose sub-format names PCM.
    QByteArray extensible = pcm16.left(12);
    // The sixteen bytes of the plain format come first, then the 22-byte extension whose length
    // stands at offset 16; the sub-format starts at offset 24.
    QByteArray fmt(40, '\0');
    qToLittleEndian<quint16>(0xFFFE, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(48000, fmt.data() + 4);
    qToLittleEndian<quint32>(96000, fmt.data() + 8);
    qToLittleEndian<quint16>(2, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    qToLittleEndian<quint16>(22, fmt.data() + 16);
    qToLittleEndian<quint16>(1, fmt.data() + 24);
    // Keeps the 12 bytes of RIFF header, puts in the longer format chunk and goes on at offset 36,
    // where the plain file's data chunk begins.
    extensible += "fmt " + QByteArray(4, '\0') + fmt + pcm16.mid(36);
    qToLittleEndian<quint32>(40, extensible.data() + 16);
    QTest::newRow("extensible PCM") << extensible << 48000 << "" << "16-bit PCM";

    // G.711 at 8 kHz: one byte a sample, the tone's codes taken from the tables by their nearest value.
    const auto encode = [&](qint16 (*expand)(quint8)) {
        // Searches all 256 codes for the nearest value, so the table under test is the only one
        // needed and no encoder has to be written. The best code changes only for a strictly
        // nearer one, so a tie keeps the lower code.
        QByteArray body;
        for (const qint16 v : sine(8000)) {
            int best = 0;
            for (int code = 1; code < 256; ++code)
                if (std::abs(expand(quint8(code)) - v) < std::abs(expand(quint8(best)) - v))
                    best = code;
            body.append(char(best));
        }
        return body;
    };
    for (const auto &[name, format, expand] : {std::tuple{"mu-law", quint16(7), &tone::expandMuLaw},
                                               std::tuple{"A-law", quint16(6), &tone::expandALaw}}) {
        const QByteArray body = encode(expand);
        // Starts from a header without samples, then sets the figures for one byte a sample. The
        // 12000 codes are added last, so data length (12000) and RIFF length (36 + 12000) must be
        // patched by hand.
        QByteArray g711 = withFormat(tone::wavBytes({}, 8000), format, 1, 8);
        qToLittleEndian<quint32>(8000, g711.data() + 28);
        qToLittleEndian<quint16>(1, g711.data() + 32);
        qToLittleEndian<quint32>(quint32(body.size()), g711.data() + 40);
        qToLittleEndian<quint32>(quint32(36 + body.size()), g711.data() + 4);
        g711 += body;
        QTest::newRow(qPrintable(QString("%1 at 8000 Hz").arg(name)))
            << g711 << 48000 << "" << (format == 7 ? QString("µ-law") : QString("A-law"));
    }

    std::vector<qint16> brief = sine(48000);
    // 40000 samples at 48000 Hz last 833.3 ms, which the refusal gives as 830 ms.
    brief.resize(40000);
    QTest::newRow("under a second of sound") << tone::wavBytes(brief, 48000) << 48000 << "830 ms of sound" << "";
    std::vector<qint16> quiet = sine(48000);
    // The file still lasts 1.5 s, but only its first 24000 samples hold sound: the minimum applies
    // to sound, not to length.
    std::fill(quiet.begin() + 24000, quiet.end(), 0);
    QTest::newRow("long but mostly silent") << tone::wavBytes(quiet, 48000) << 48000 << "500 ms of sound" << "";
    // Only the header is changed; the refusal has to come from the format and bit count named
    // there.
    QTest::newRow("8-bit PCM") << withFormat(pcm16, 1, 1, 8) << 48000 << "format 1 with 8 bits" << "";
    QTest::newRow("not a WAV file") << QByteArray("not a sound at all") << 48000 << "not a WAV file" << "";
}

void TestTone::recordingReader()
{
    QFETCH(QByteArray, file);
    QFETCH(int, rate);
    QFETCH(QString, named);
    QFETCH(QString, format);

    QTemporaryDir dir;
    const QString path = dir.filePath("in.wav");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    // The reader opens the file by its path, so the buffered bytes must be on disk first.
    out.close();
    QString error;
    const std::optional<tone::Recording> r = tone::readRecording(path, rate, tone::MinRecordingSoundMs, &error);
    // Without a resampler, a row whose file rate (at offset 24) differs from the one asked for
    // must be refused with that reason and is then skipped. The size check keeps the 18-byte "not
    // a WAV file" row from being read beyond its end.
    if (!tone::canResample() && rate > 0 && file.size() > 28 && quint32(rate) != qFromLittleEndian<quint32>(file.constData() + 24)) {
        QVERIFY2(!r && error.contains("cannot resample"), qPrintable(error));
        QSKIP("this build has no resampler");
    }
    if (!named.isEmpty()) {
        QVERIFY(!r);
        // The message must name the file as well as the fault, so a user with several files knows
        // which one is meant.
        QVERIFY2(error.contains(named) && error.contains(path), qPrintable(error));
        return;
    }
    QVERIFY2(r, qPrintable(error));
    QCOMPARE(r->format, format);
    if (rate > 0)
        QCOMPARE(r->rate, rate);
    // 1.5 s of a 1 kHz tone at -20 dBFS whatever the format and the rate: G.711 keeps it to a tenth of a dB.
    QVERIFY2(std::abs(double(r->samples.size()) / r->rate - 1.5) < 0.001, qPrintable(QString::number(r->samples.size())));
    // Measures from 0.5 s to 1 s, 500 full periods of the tone and away from both ends, where
    // resampling may leave its traces.
    const qint64 middle = r->rate / 2;
    const double hz = peakFrequency(r->samples, r->rate, 1000, middle, r->rate / 2);
    QVERIFY2(std::abs(hz - 1000) < 0.5, qPrintable(QString::number(hz)));
    const double level = toDbfs(toneAmplitude(r->samples, r->rate, 1000, middle, r->rate / 2));
    QVERIFY2(std::abs(level + 20) < SteadyToleranceDb, qPrintable(QString::number(level)));
    // The length of the sound is only as fine as the blocks it is counted in, so one block of
    // difference is allowed.
    QVERIFY(std::abs(r->soundMs - 1500) <= tone::SoundBlockMs);
}

void TestTone::riffLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<qint16>>("samples");  // what is read, at 8000 Hz
    QTest::addColumn<QString>("named");          // empty: read

    // Both ends of the 16-bit range are included, so a wrong sign or byte order shows up in the
    // comparison.
    const QList<qint16> samples{1, -2, 32767, -32768};
    const QByteArray format = riffChunk("fmt ", pcmFormat(8000));
    QTest::newRow("odd chunk before the data, padded")
        << riffWave({format, riffChunk("LIST", "odd"), pcmData(samples)}) << samples << "";
    // After five bytes of body the next chunk begins 8 + 5 + 1 = 14 bytes on. A reader that
    // stepped 13 would take the pad byte for the first letter of the next id and miss the format.
    QTest::newRow("odd chunk before the format, padded")
        << riffWave({riffChunk("fact", "12345"), format, pcmData(samples)}) << samples << "";
    QTest::newRow("0 Hz") << riffWave({riffChunk("fmt ", pcmFormat(0)), pcmData(samples)}) << QList<qint16>()
                          << "sample rate 0 Hz, not from 4000 to 192000 Hz";
    // The two rate rows lie on either side of the accepted 4000 to 192000 Hz.
    QTest::newRow("beyond any card") << riffWave({riffChunk("fmt ", pcmFormat(400000)), pcmData(samples)})
                                     << QList<qint16>() << "sample rate 400000 Hz";
}

// The chunks as RIFF lays them out, and the format's own figures, read from hand-made bytes.
void TestTone::riffLayout()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<qint16>, samples);
    QFETCH(QString, named);
    QString error;
    // The zeros keep the file's own rate and ask for no minimum of sound; four samples would
    // otherwise be too short.
    const std::optional<tone::Recording> r = tone::parseRecording(file, "x.wav", 0, 0, &error);
    if (!named.isEmpty()) {
        QVERIFY(!r);
        QVERIFY2(error.contains(named), qPrintable(error));
        return;
    }
    QVERIFY2(r, qPrintable(error));
    QCOMPARE(r->rate, 8000);
    QCOMPARE(QList<qint16>(r->samples.cbegin(), r->samples.cend()), samples);
}

void TestTone::firstSampleEstimates_data()
{
    using Offset = PositionOffset;
    QTest::addColumn<int>("endMs");
    QTest::addColumn<Offset>("offsetUs");
    QTest::addColumn<qint64>("expectedUs");  // from the true start; -1: none
    QTest::addColumn<double>("looseMs");
    // The reading drifts upwards in two steps of 300 µs; the rows with it expect the earliest
    // value, 0.
    const Offset steps = [](int ms) { return ms < 75 ? 0 : ms < 150 ? 300 : 600; };
    // As seen one play in 50: a stray latency figure at the update near 315 ms.
    const Offset strayLate = [](int ms) { return ms < 320 ? 1000 : -2700; };
    // Readings before 50 ms are 5 ms too early, so including any of them would pull the estimate
    // far below 200 µs.
    const Offset unsettledStart = [](int ms) { return ms < 50 ? -5000 : 200; };
    // As recorded: exact at the server's timing reports (here at 80 and 160 ms), then later and later
    // as Qt extrapolates from the last one; the earliest reading is the only one that is right.
    const Offset extrapolated = [](int ms) { return 20 * (ms - (ms < 80 ? 40 : ms < 160 ? 80 : 160)); };
    // The estimate stays with the first step, and the looseness of 0.3 ms equals the height of one
    // step.
    QTest::newRow("steps up as the average settles") << 500 << steps << qint64(0) << 0.3;
    // From 320 ms on the readings are 2.7 ms early, lower than all before them; the estimate must
    // still be the 1000 µs seen earlier in the play.
    QTest::newRow("a stray figure late in the play") << 500 << strayLate << qint64(1000) << 0.0;
    QTest::newRow("before 50 ms unsettled") << 500 << unsettledStart << qint64(200) << 0.0;
    QTest::newRow("a play shorter than the span") << 120 << steps << qint64(0) << 0.0;
    QTest::newRow("lowest fifth spread") << 250 << Offset([](int ms) { return ms < 85 ? 0 : 500; }) << qint64(0) << 0.5;
    // The offset is 0 at 80 ms, grows by 20 µs each millisecond to 1500 µs at 155 ms and falls
    // back to 0 at 160 ms. A mean of the readings would therefore come out late.
    QTest::newRow("exact only at the server's reports") << 500 << extrapolated << qint64(0) << 0.3;
    // Readings end at 45 ms, all in the unsettled stretch, so there must be no estimate rather
    // than a poor one.
    QTest::newRow("nothing after 50 ms") << 45 << steps << qint64(-1) << 0.0;
}

void TestTone::firstSampleEstimates()
{
    QFETCH(int, endMs);
    QFETCH(PositionOffset, offsetUs);
    QFETCH(qint64, expectedUs);
    QFETCH(double, looseMs);
    const std::optional<tone::FirstSample> found = tone::estimateFirstSample(positionReadings(endMs, offsetUs));
    // -1 stands for "no estimate" and cannot clash with the expected values of the other rows,
    // which are zero or above.
    QCOMPARE(found.has_value(), expectedUs != -1);
    if (!found)
        return;
    // Takes away the true start used by positionReadings and turns nanoseconds into microseconds.
    QCOMPARE((found->atNs - 1000000000) / 1000, expectedUs);
    QCOMPARE(found->looseMs, looseMs);
}

void TestTone::wavFile()
{
    // Three samples are 6 bytes, so the whole file is 50 bytes and its RIFF length 42, the 2a
    // below.
    const QByteArray bytes = tone::wavBytes({1, -2, 32767}, 8000);
    QCOMPARE(bytes.toHex(),
             QByteArray("52494646" "2a000000" "57415645"            // RIFF, 36 + 6 bytes, WAVE
                        "666d7420" "10000000" "0100" "0100"         // fmt, 16 bytes, PCM, mono
                        "401f0000" "803e0000" "0200" "1000"         // 8000 Hz, 16000 B/s, 2 B/frame, 16 bits
                        "64617461" "06000000" "0100" "feff" "ff7f"));  // data, 6 bytes, samples

    QTemporaryDir dir;
    const QString path = dir.filePath("out.wav");
    QString error;
    QVERIFY2(tone::writeWav(path, {1, -2, 32767}, 8000, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);

    // The folder does not exist, so opening the file must fail, and the message has to say which
    // path it was.
    const QString unwritable = dir.filePath("no/such/folder/out.wav");
    QVERIFY(!tone::writeWav(unwritable, {1}, 8000, &error));
    QVERIFY2(error.contains(unwritable), qPrintable(error));
}

void TestTone::recordingMatches_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("symbols");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("twist");
    QTest::addColumn<double>("lowPct");
    QTest::addColumn<double>("highPct");
    QTest::addColumn<double>("toneMs");
    QTest::addColumn<double>("pauseMs");

    QTest::newRow("all symbols at 48000") << 48000 << AllSymbols << -10.0 << 0.0 << 0.0 << 0.0 << 40.0 << 40.0;
    // Played at 8000 Hz, so the server resamples it: the burst measurements below have to judge
    // it, not an exact match.
    QTest::newRow("8000, offsets, negative twist") << 8000 << "159D" << -12.0 << -4.0 << 1.5 << -1.5 << 23.0 << 61.5;
    // Shorter than the device's buffer: it starts only once the stream holds a buffer's worth.
    QTest::newRow("one tone shorter than the buffer") << 48000 << "5" << -10.0 << 0.0 << 0.0 << 0.0 << 20.0 << 0.0;
    QTest::newRow("44100, quiet, positive twist") << 44100 << "*0#A" << -25.0 << 4.0 << -1.0 << 1.0 << 50.0 << 17.25;
}

void TestTone::recordingMatches()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    QFETCH(int, rate);
    QFETCH(QString, symbols);
    QFETCH(double, level);
    QFETCH(double, twist);
    QFETCH(double, lowPct);
    QFETCH(double, highPct);
    QFETCH(double, toneMs);
    QFETCH(double, pauseMs);

    tone::Sequence seq = tone::makeSequence(symbols, toneMs, pauseMs);
    seq.rate = rate;
    seq.levelDbfs = level;
    seq.twistDb = twist;
    seq.lowOffsetPct = lowPct;
    seq.highOffsetPct = highPct;
    const std::vector<qint16> pcm = tone::render(seq);

    // The recording must run before play() starts, or the first samples would be lost and neither
    // the exact search nor the burst count could succeed.
    std::unique_ptr<Recording> recording = m_server.record();
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));
    const tone::PlayReport report = tone::play(pcm, rate);
    QVERIFY2(report.ok(), qPrintable(report.error));
    QCOMPARE(report.underruns, 0);
    const std::vector<qint16> heard = recording->stop();

    // At the server's own rate nothing is resampled, so the samples must come through unchanged;
    // other rates are judged by measurement only.
    if (rate == AudioServerRate)
        QVERIFY2(findExact(heard, pcm) >= 0, "the recording does not hold the rendered samples unchanged");

    // The edge threshold follows the weaker group. For -12 dBFS with -4 dB twist that is -16 dBFS,
    // an amplitude of 5193 and a threshold of 103.
    const double amplitude = 32767 * std::pow(10.0, std::min(level, level + twist) / 20);
    const std::vector<Burst> bursts = findBursts(heard, int(EdgeThreshold * amplitude), BridgeMs * AudioServerRate / 1000);
    // Must hold before the loop, which uses the index of a burst as the index of its symbol.
    QCOMPARE(int(bursts.size()), int(symbols.size()));
    const double samplesPerMs = AudioServerRate / 1000.0;
    for (int i = 0; i < int(bursts.size()); ++i) {
        const Burst &b = bursts[std::size_t(i)];
        const QString where = QString("symbol %1 ('%2')").arg(i + 1).arg(symbols[i]);
        const double lengthMs = double(b.end - b.begin) / samplesPerMs;
        QVERIFY2(std::abs(lengthMs - toneMs) <= TimeToleranceMs,
                 qPrintable(QString("%1 lasts %2 ms").arg(where).arg(lengthMs)));
        // The last burst has no successor to measure a pause against.
        if (i + 1 < int(bursts.size())) {
            const double gapMs = double(bursts[std::size_t(i + 1)].begin - b.end) / samplesPerMs;
            QVERIFY2(std::abs(gapMs - pauseMs) <= TimeToleranceMs,
                     qPrintable(QString("pause after %1 lasts %2 ms").arg(where).arg(gapMs)));
        }
        const Key key = keyOf(symbols[i]);
        const double wantLow = key.lowHz * (1 + lowPct / 100);
        const double wantHigh = key.highHz * (1 + highPct / 100);
        // Leaves out the ramps and the uncertainty of the found edges; even the 20 ms tone keeps
        // about 16 ms to measure.
        const qint64 margin = tone::samplesFor(2, AudioServerRate);
        const qint64 length = b.end - b.begin - 2 * margin;
        const double low = peakFrequency(heard, AudioServerRate, wantLow, b.begin + margin, length, 5);
        const double high = peakFrequency(heard, AudioServerRate, wantHigh, b.begin + margin, length, 5);
        QVERIFY2(std::abs(low / wantLow - 1) * 100 <= FrequencyTolerancePct
                     && std::abs(high / wantHigh - 1) * 100 <= FrequencyTolerancePct,
                 qPrintable(QString("%1: %2 and %3 Hz, wanted %4 and %5").arg(where).arg(low).arg(high)
                                .arg(wantLow).arg(wantHigh)));
        const double lowDb = toDbfs(toneAmplitude(heard, AudioServerRate, wantLow, b.begin + margin, length));
        const double highDb = toDbfs(toneAmplitude(heard, AudioServerRate, wantHigh, b.begin + margin, length));
        // The high group is judged by its distance from the measured low group, not from the
        // wanted level, so this part checks the twist alone.
        QVERIFY2(std::abs(lowDb - level) <= LevelToleranceDb
                     && std::abs(highDb - lowDb - twist) <= LevelToleranceDb,
                 qPrintable(QString("%1: %2 and %3 dBFS").arg(where).arg(lowDb).arg(highDb)));
    }
}

void TestTone::independentDecoderReadsSymbols()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    QVERIFY2(!QStandardPaths::findExecutable("multimon-ng").isEmpty(),
             "multimon-ng is not installed (scripts/setup.sh installs it)");

    // Repeating '1' and 'D' shows that the decoder goes on reading after each symbol has been
    // heard once: 18 symbols in all.
    const QString played = QString(AllSymbols) + "1D";
    const tone::Sequence seq = tone::makeSequence(played, 40, 40);
    // multimon-ng reads raw 16-bit mono at 22050 Hz; the server resamples the monitor for it.
    std::unique_ptr<Recording> recording = m_server.record(AudioServer::monitorName(), MultimonRate);
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));
    const tone::PlayReport report = tone::play(tone::render(seq), seq.rate);
    QVERIFY2(report.ok(), qPrintable(report.error));
    const std::vector<qint16> heard = recording->stop();

    QTemporaryDir dir;
    QFile raw(dir.filePath("heard.raw"));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    // No header: the program is told by "-t raw" to expect bare samples, in the host's byte order.
    raw.write(reinterpret_cast<const char *>(heard.data()), qint64(heard.size() * sizeof(qint16)));
    raw.close();
    QProcess multimon;
    multimon.start("multimon-ng", {"-q", "-t", "raw", "-a", "DTMF", raw.fileName()});
    QVERIFY(multimon.waitForFinished(MultimonTimeoutMs));
    QString decoded;
    for (const QString &line : QString::fromLatin1(multimon.readAllStandardOutput()).split('\n')) {
        // A decoded symbol stands after the six characters of "DTMF: "; other lines the program
        // prints are passed over.
        if (line.startsWith("DTMF: "))
            decoded += line.mid(6).trimmed();
    }
    QCOMPARE(decoded, played);
}

void TestTone::noUnderrunWhileMonitorPolls()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    ConnectedWindow window;
    QVERIFY(window.open());
    TForm1 &form = *window.form;
    // The board plays bursts of its own, so the log grows and the window refreshes its indicators.
    sim::BurstPlan plan;
    plan.symbols = "123";
    plan.gapMs = 1100;
    plan.repeat = 0;
    window.board->play(plan);

    // 32 symbols of 80 ms make 2.56 s of sound, long enough to overlap many polls of the board.
    const tone::Sequence seq = tone::makeSequence(QString(AllSymbols).repeated(2), 40, 40);
    const std::vector<qint16> pcm = tone::render(seq);
    std::unique_ptr<Recording> recording = m_server.record();
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));

    tone::Player player;
    bool started = false;
    // Playing begins only once the monitor has read the board for the first time, so the two
    // really run at the same time.
    when(&form, [&window] { return countCommand(*window.board, "gpio readall") > 0; }, [&] {
        player.start(pcm, seq.rate);
        started = true;
    });
    // The started flag keeps this condition from judging a player that has not begun. Stopping the
    // monitor lets the call below return.
    when(&form, [&] { return started && player.isFinished(); }, [&form] { form.StopBtnClick(); });
    QTimer::singleShot(MonitorBackstopMs, &form, [&form] { form.StopBtnClick(); });
    // Has to come after the two conditions and the timer, which act while the monitor runs and are
    // what ends it.
    form.MonitorBtnClickClick();

    QVERIFY(started);
    // Needed also when the backstop ended the monitor first: the report may be read only after the
    // player is done.
    QVERIFY(player.wait(PlayWaitMs));
    const tone::PlayReport report = player.report();
    QVERIFY2(report.ok(), qPrintable(report.error));
    QCOMPARE(report.underruns, 0);
    QVERIFY2(findExact(recording->stop(), pcm) >= 0, "the recording does not hold the rendered samples unchanged");
    // Proves that the monitor was busy during the play; without many polls an underrun count of
    // zero would say nothing.
    QVERIFY(countCommand(*window.board, "gpio readall") > 100);
    window.close();
}

// The counter the test above relies on: the whole test process (the player's writer with it)
// is stopped from outside for longer than the output's buffer lasts, so the output runs dry.
void TestTone::aStalledWriterCountsItsUnderrun()
{
#ifndef Q_OS_UNIX
    QSKIP("stopping the test process from outside needs POSIX signals");
#endif
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    // Into the play, then stopped: longer than the sink's buffer, shorter than a stall. Timed
    // from the stream's appearance on the server, since opening the output can take longer than
    // the first timer on a loaded machine, and a stop before the stream exists drains nothing.
    constexpr char StopScript[] =
        "for i in $(seq 60); do pactl list short sink-inputs 2>/dev/null | grep -q . && break; sleep 0.05; done;"
        "sleep 0.3; kill -STOP %1; sleep 0.8; kill -CONT %1";
    // How far ahead the server has taken the stream when the stop comes still varies with the
    // machine's load; a dry spell must be reported in one of these, a lost count fails them all.
    constexpr int Attempts = 3;
    // Long enough that the stop still comes before the last sample is written when the polls
    // for the stream are slow, since a stream run dry in its trailing silence is no underrun.
    const std::vector<qint16> pcm = tone::render(tone::makeSequence("1234567890", 200, 200));
    // Lives outside the loop because the attempts stop at the first report that counts an
    // underrun, and the checks below read the last one.
    tone::PlayReport report;
    for (int attempt = 0; attempt < Attempts && report.underruns == 0; ++attempt) {
        QProcess stopper;
        tone::Player player;
        // Starts before the script, which polls up to 60 times, 0.05 s apart, for the stream to
        // appear. The ten symbols last 4 s, well beyond the 0.3 s that follow.
        player.start(pcm, Rate);
        // arg() replaces both places of %1, so the same process is stopped and continued. The
        // shell is a process of its own and keeps running while this one stands still.
        stopper.start("sh", {"-c", QString::fromLatin1(StopScript).arg(QCoreApplication::applicationPid())});
        QVERIFY(player.wait(PlayWaitMs));
        // The script must be finished before the next attempt, or its signals could hit the wrong
        // play.
        QVERIFY(stopper.waitForFinished(PlayWaitMs));
        report = player.report();
    }
    QVERIFY2(report.underruns >= 1, qPrintable(report.error));
    // A dry spell must also turn the report into an error, so a caller that looks only at ok()
    // notices it.
    QVERIFY2(report.error.contains("ran dry"), qPrintable(report.error));
}

void TestTone::unknownDeviceIsNamed()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    const tone::PlayReport report = tone::play(tone::render(tone::makeSequence("1")), Rate, "no-such-output");
    // The message has to give both the name asked for and an output that exists, so the user can
    // correct the call.
    QVERIFY2(report.error.contains("\"no-such-output\"") && report.error.contains(AudioServer::sinkName()),
             qPrintable(report.error));
}

void TestTone::vanishingDeviceEndsPlay()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    const QString name = "dtmfvanishing";
    const int module = m_server.loadNullSink(name);
    QVERIFY(module >= 0);
    // Asks the library's own list, because Player looks the device up by name and may learn of a
    // new sink later than the server does.
    auto listed = [&name] {
        for (const tone::OutputDevice &output : tone::audioOutputs()) {
            if (output.id == name)
                return true;
        }
        return false;
    };
    QTRY_VERIFY(listed());

    tone::Player player;
    // Five seconds of tone, so the device can be taken away in the middle of the play.
    player.start(tone::render(tone::makeSequence("1", 5000, 0)), Rate, name);
    auto running = [this, &name] {
        const std::optional<QString> sinks = m_server.pactl({"list", "short", "sinks"});
        // The dot does not match a line break, so the name and RUNNING must stand on the same
        // line; another sink's state cannot satisfy this.
        return sinks && sinks->contains(QRegularExpression(name + "\\s.*RUNNING"));
    };
    QTRY_VERIFY(running());
    // Only after the sink was seen running: removed earlier, it would test a failed start instead
    // of a lost device.
    QVERIFY(m_server.unloadModule(module));
    QVERIFY(player.wait(PlayWaitMs));
    const tone::PlayReport report = player.report();
    // An empty error means the player took the vanished device for a normal end, so the failure
    // text says so.
    QVERIFY2(report.error.contains(name), qPrintable(report.error.isEmpty() ? "played to the end" : report.error));
}

void TestTone::impairmentsRecorded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    // The kinds are field names of apply(), which ends the whole run on a name it does not know.
    QTest::newRow("noise 15 dB under the weaker tone") << "snr" << 15.0;
    QTest::newRow("noise 6 dB under the weaker tone") << "snr" << 6.0;
    QTest::newRow("noise at -40 dBFS") << "noiseDbfs" << -40.0;
    QTest::newRow("dial tone 350+440 Hz at -20 dBFS") << "dial" << -20.0;
    QTest::newRow("third tone 1 kHz at -33 dBFS") << "third" << -33.0;
    QTest::newRow("mix at -26 dBFS") << "mix" << -26.0;
}

// Each impairment played through the sound server and measured on what it recorded.
void TestTone::impairmentsRecorded()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    QFETCH(QString, kind);
    QFETCH(double, value);

    // The weaker tone is the high group at -23 dBFS; the lead-in holds the impairment alone.
    tone::Sequence seq = tone::makeSequence("5", 100, 100);
    seq.levelDbfs = -20;
    seq.twistDb = -3;
    seq.leadInMs = ImpairmentLeadInMs;
    apply(seq, kind, value);
    const std::vector<qint16> pcm = tone::render(seq);
    // An empty result means the settings were refused; the reason comes from checkSequence().
    QVERIFY2(!pcm.empty(), qPrintable(tone::checkSequence(seq)));

    std::unique_ptr<Recording> recording = m_server.record();
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));
    const tone::PlayReport report = tone::play(pcm, Rate);
    QVERIFY2(report.ok(), qPrintable(report.error));
    const std::vector<qint16> heard = recording->stop();
    // The match also gives the alignment: the lead-in is the first 96000 samples from here.
    const qint64 at = findExact(heard, pcm);
    QVERIFY2(at >= 0, "the recording does not hold the rendered samples");
    const qint64 leadIn = tone::samplesFor(ImpairmentLeadInMs, Rate);

    if (kind == "snr" || kind == "noiseDbfs") {
        // The ratio counts from the weaker tone: 15 dB under -23 dBFS is -38 dBFS. A noise level
        // given in dBFS is expected as it stands.
        const double expected = kind == "snr" ? -23 - value : value;
        const double measured = powerDbfs(heard, at, leadIn);
        QVERIFY2(std::abs(measured - expected) <= SnrToleranceDb,
                 qPrintable(QString("noise at %1 dBFS, not %2").arg(measured).arg(expected)));
        // Its spectrum: flat in the band, 30 dB down outside it.
        double inBand = 0;
        // 500 to 3000 Hz in steps of 100 Hz makes 26 bins. Their powers are averaged first and
        // turned into decibels afterwards.
        int bins = 0;
        for (double hz = 500; hz <= 3000; hz += 100, ++bins)
            inBand += std::pow(10.0, densityDb(heard, at, leadIn, hz) / 10);
        const double reference = 10 * std::log10(inBand / bins);
        // Chosen on both sides of the band, beyond the skirts that bandFilterResponse leaves out.
        for (const double hz : {60.0, 120.0, 180.0, 230.0, 3750.0, 4000.0, 5000.0, 8000.0, 12000.0, 20000.0})
            QVERIFY2(densityDb(heard, at, leadIn, hz) <= reference - StopBandDb,
                     qPrintable(QString("%1 Hz only %2 dB down").arg(hz).arg(reference - densityDb(heard, at, leadIn, hz))));
        return;
    }
    if (kind == "mix") {
        // The "recording" is a steady pair of tones: the lead-in holds it at the asked level.
        QVERIFY2(std::abs(powerDbfs(heard, at, leadIn) - value) <= SteadyToleranceDb,
                 qPrintable(QString::number(powerDbfs(heard, at, leadIn))));
        return;
    }
    // The level is asked for each frequency, so both dial tones must show the full value by
    // themselves.
    const std::vector<double> frequencies = kind == "dial" ? std::vector<double>{350, 440} : std::vector<double>{1000};
    for (const double hz : frequencies) {
        const double found = peakFrequency(heard, Rate, hz, at, leadIn);
        QVERIFY2(std::abs(found - hz) / hz * 100 < FrequencyTolerancePct, qPrintable(QString::number(found)));
        const double level = toDbfs(toneAmplitude(heard, Rate, hz, at, leadIn));
        QVERIFY2(std::abs(level - value) <= SteadyToleranceDb, qPrintable(QString("%1 Hz at %2 dBFS").arg(hz).arg(level)));
    }
}

void TestTone::rigPlaysAsAsked_data()
{
    // The options and the remaining columns describe the same sequence twice: once for the program
    // and once for the library. A row is right only if both agree.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("symbols");
    QTest::addColumn<double>("toneMs");
    QTest::addColumn<double>("pauseMs");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("twist");
    QTest::addColumn<double>("lowPct");
    QTest::addColumn<double>("highPct");
    QTest::addColumn<double>("interruptMs");
    QTest::addColumn<double>("interruptAtMs");
    QTest::addColumn<double>("snrDb");   // 0: no noise
    QTest::addColumn<double>("rampMs");

    QTest::newRow("defaults") << QStringList{} << "1D" << 40.0 << 40.0 << 48000 << -10.0 << 0.0 << 0.0 << 0.0
                              << 0.0 << 0.0 << 0.0 << 1.0;
    // "*9*9" is the sequence after repeating, and the 1.5 % of --offset-pct appears in both group
    // columns.
    QTest::newRow("times, levels, offset for both, repeat")
        << QStringList{"--tone-ms", "30.5", "--pause-ms", "20", "--level-dbfs", "-14", "--twist-db", "3",
                       "--offset-pct", "1.5", "--ramp-ms", "2", "--repeat", "2"}
        << "*9*9" << 30.5 << 20.0 << 48000 << -14.0 << 3.0 << 1.5 << 1.5 << 0.0 << 0.0 << 0.0 << 2.0;
    QTest::newRow("groups apart, interruption, noise, 8000 Hz")
        << QStringList{"--low-offset-pct", "-2", "--high-offset-pct", "1", "--interrupt-ms", "5",
                       "--interrupt-at-ms", "12", "--snr-db", "30", "--rate", "8000", "--ramp-ms", "0"}
        << "A0" << 40.0 << 40.0 << 8000 << -10.0 << 0.0 << -2.0 << 1.0 << 5.0 << 12.0 << 30.0 << 0.0;
}

void TestTone::rigPlaysAsAsked()
{
    QFETCH(QStringList, options);
    QFETCH(QString, symbols);
    QFETCH(double, toneMs);
    QFETCH(double, pauseMs);
    QFETCH(int, rate);
    QFETCH(double, level);
    QFETCH(double, twist);
    QFETCH(double, lowPct);
    QFETCH(double, highPct);
    QFETCH(double, interruptMs);
    QFETCH(double, interruptAtMs);
    QFETCH(double, snrDb);
    QFETCH(double, rampMs);

    tone::Sequence seq = tone::makeSequence(symbols, toneMs, pauseMs);
    seq.rate = rate;
    seq.levelDbfs = level;
    seq.twistDb = twist;
    seq.lowOffsetPct = lowPct;
    seq.highOffsetPct = highPct;
    seq.interruptMs = interruptMs;
    seq.interruptAtMs = interruptAtMs;
    // Zero is the table's mark for no noise. It must not be stored, since 0 dB is a real ratio
    // with noise as strong as the weaker tone.
    if (snrDb != 0)
        seq.snrDb = snrDb;
    seq.rampMs = rampMs;
    const std::vector<qint16> expected = tone::render(seq);
    QVERIFY(!expected.empty());
    // With --repeat 2 the program gets the first half, "*9", and has to produce "*9*9" itself.
    // This works only for a repeat count of 2.
    const QString given = options.contains("--repeat") ? symbols.left(symbols.size() / 2) : symbols;

    QTemporaryDir dir;
    const QString wav = dir.filePath("out.wav");
    RigRun run = runRig(QStringList{"play", given} + options + QStringList{"--wav", wav});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte for byte, noise included, which works because the program and the library use the same
    // default seed.
    QVERIFY2(file.readAll() == tone::wavBytes(expected, rate), "the file does not hold the asked sequence");

    // A plain return, not a skip: the file has already been checked. Playing at another rate would
    // be resampled and could not match exactly.
    if (!needServer() || rate != AudioServerRate)
        return;
    std::unique_ptr<Recording> recording = m_server.record();
    QVERIFY2(recording->isRecording(), qPrintable(recording->error()));
    run = runRig(QStringList{"play", given} + options + QStringList{"--device", AudioServer::sinkName()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The count is of the symbols played, repeats included.
    QVERIFY2(run.out.startsWith(QString("played %1 symbols").arg(symbols.size())), qPrintable(run.out));
    QVERIFY2(findExact(recording->stop(), expected) >= 0, "the recording does not hold the asked sequence");
}

void TestTone::rigRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("serverGone");
    QTest::addColumn<QString>("named");

    QTest::newRow("unknown symbol") << QStringList{"play", "12x"} << false << "unknown symbol 'x'";
    QTest::newRow("unknown device") << QStringList{"play", "1", "--device", "nowhere"} << false << "\"nowhere\"";
    // The general offset sets both groups, so it contradicts an option that sets one of them.
    QTest::newRow("offsets twice") << QStringList{"play", "1", "--offset-pct", "1", "--high-offset-pct", "2"} << false
                                   << "--offset-pct cannot be combined";
    QTest::newRow("gap without its place") << QStringList{"play", "1", "--interrupt-ms", "5"} << false
                                           << "--interrupt-at-ms";
    QTest::newRow("not a number") << QStringList{"play", "1", "--twist-db", "high"} << false << "'high'";
    QTest::newRow("repeat not whole") << QStringList{"play", "1", "--repeat", "1.5"} << false << "--repeat";
    QTest::newRow("device and file") << QStringList{"play", "1", "--device", "x", "--wav", "y.wav"} << false
                                     << "exclude each other";
    QTest::newRow("play without a server") << QStringList{"play", "1"} << true << "no audio output";
    QTest::newRow("devices without a server") << QStringList{"devices"} << true << "no audio outputs";
}

void TestTone::rigRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, serverGone);
    QFETCH(QString, named);

    if (serverGone && !AudioServer::isInstalled())
        QSKIP("the sound server is chosen through PULSE_SERVER only with PulseAudio");
    // The address leads to no socket, so the program meets a server that cannot be reached.
    const RigRun run = runRig(arguments, serverGone ? QString("unix:/nonexistent/native") : QString());
    // 2 is the program's code for a refusal; a crash or a timeout arrives here as -1 and fails the
    // test.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(named), qPrintable(run.err));
    QVERIFY2(!run.out.contains("played"), qPrintable(run.out));
}

// The impairment options write what the generator renders for the same settings.
void TestTone::rigPlaysImpairments()
{
    if (!tone::canResample())
        QSKIP("this build has no resampler for the 16 kHz recording");
    QTemporaryDir dir;
    const QString speech = dir.filePath("speech.wav");
    QString error;
    // Written at 16000 Hz on purpose, so that the program has to resample the recording to mix it
    // in.
    QVERIFY(tone::writeWav(speech, tone::render(tone::makeSequence("9", 1200, 0)), 16000, &error));
    const QString wav = dir.filePath("out.wav");
    const RigRun run = runRig({"play", "15", "--snr-db", "20", "--seed", "3", "--dial-tone", "350+440:-25", "--third-tone",
                               "1800:-30", "--mix", speech + ":-28", "--wav", wav});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    tone::Sequence seq = tone::makeSequence("15");
    seq.snrDb = 20;
    seq.noiseSeed = 3;
    // The program's levels for added sounds lie 10 dB above the dBFS values used here: -25 becomes
    // -35, -30 becomes -40 and -28 becomes -38.
    seq.dialTone = {{350, -35}, {440, -35}};
    seq.thirdTone = tone::SteadyTone{1800, -40};
    // Read at the sequence's rate, since the samples are added to the symbols one by one.
    seq.mix = std::make_shared<tone::Recording>(*tone::readRecording(speech, seq.rate, 0, &error));
    seq.mixDbfs = -38;
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll() == tone::wavBytes(tone::render(seq), seq.rate), "the file does not hold the asked sequence");

    // Each impairment that would clip, and a recording too short to say anything, are refused before playing.
    for (const QStringList &bad : {QStringList{"--dial-tone", "425:6"}, QStringList{"--third-tone", "1000:6"},
                                   QStringList{"--noise-dbm0", "5"}, QStringList{"--mix", speech + ":5"},
                                   QStringList{"--dial-tone", "425"}, QStringList{"--snr-db", "nan"}}) {
        // A level of 6 comes to -4 dBFS, 0.63 of full scale, on top of 0.63 for the symbol's two
        // tones. The last two cases are malformed: a dial tone without a level and a ratio that is
        // not a number.
        const RigRun refused = runRig(QStringList{"play", "1"} + bad + QStringList{"--wav", wav});
        QVERIFY2(refused.exitCode == 2, qPrintable(bad.join(' ') + ": " + refused.err));
    }
    tone::Sequence brief = tone::makeSequence("9", 500, 0);
    // Set before rendering, so the 8000 samples really last 500 ms at the rate written to the
    // file.
    brief.rate = 16000;
    QVERIFY(tone::writeWav(speech, tone::render(brief), brief.rate, &error));
    const RigRun tooShort = runRig({"play", "1", "--mix", speech + ":-20", "--wav", wav});
    QCOMPARE(tooShort.exitCode, 2);
    QVERIFY2(tooShort.err.contains("less than the 1000 ms needed"), qPrintable(tooShort.err));
}

void TestTone::rigListsDevices()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    RigRun run = runRig({"devices"});
    QCOMPARE(run.exitCode, 0);
    // Compares a whole line: name, description and the default mark, separated by tabs.
    QVERIFY2(run.out.split('\n').contains(AudioServer::sinkName() + "\tNull Output\tdefault"), qPrintable(run.out));
    run = runRig({"devices", "--json"});
    QCOMPARE(run.exitCode, 0);
    // A comparison of text, so the order of the keys and the absence of spaces are part of what is
    // checked.
    QVERIFY2(run.out.contains(QString(R"({"default":true,"description":"Null Output","name":"%1"})")
                                  .arg(AudioServer::sinkName())),
             qPrintable(run.out));
}

void TestTone::rigEndsWhenServerDies()
{
    if (!needServer())
        QSKIP("pulseaudio is not installed");
    // A server of its own, because the shared one has to survive for the other tests.
    AudioServer doomed;
    QVERIFY2(doomed.start(), qPrintable(doomed.error()));
    // start() points this process at the new server; the other tests keep the first.
    qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());

    QProcess rig;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Overrides the variable set just above for the child only, so it plays to the server that is
    // about to die.
    environment.insert("PULSE_SERVER", doomed.address());
    rig.setProcessEnvironment(environment);
    rig.start(DTMF_RIG_PROGRAM, {"play", "1", "--tone-ms", "5000"});
    // Waits until the tone is really playing. value_or() turns a failed query into "not yet", so
    // the wait simply goes on.
    QTRY_VERIFY_WITH_TIMEOUT(doomed.pactl({"list", "short", "sinks"}).value_or(QString()).contains("RUNNING"),
                             RigTimeoutMs);
    doomed.stop();
    // The limit is three times the tone's length, so running into it means the program waits for a
    // server that is gone.
    QVERIFY2(rig.waitForFinished(RigTimeoutMs), "dtmf-rig play hangs when its sound server dies");
    QCOMPARE(rig.exitCode(), 2);
    const QString err = QString::fromUtf8(rig.readAllStandardError());
    // The message must name the output by description and by id although the server can no longer
    // be asked for either.
    QVERIFY2(err.contains("\"Null Output\" (" + AudioServer::sinkName() + ")"), qPrintable(err));
}

// Supplies main() with the application object that the window test needs.
QTEST_MAIN(TestTone)
#include "tst_tone.moc"
