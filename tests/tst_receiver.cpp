// The listening board's parts that need no audio server: the receiver pins, its command line, and
// the offline inputs (a WAV file, standard input) through the library and the program.
#include "common/units.h"
#include "sim/gpioboardsim.h"
#include "sim/listencli.h"
#include "sim/listener.h"
#include "tone/sequence.h"

#include <QCommandLineParser>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Upper bound in milliseconds for an offline input to be heard to its end. The waits that use it
// poll, so a quick run returns early and only a stuck one takes the full five seconds.
constexpr int OfflineMs = 5000;
// Bit 7, the pin that is high while a tone is held. It is ORed onto a code made with pin 7 low.
constexpr quint8 ToneValid = 0x80;

// Appends the low bytes of value, least significant first, so 16 in two bytes becomes 10 00 in
// hex. Bits above the requested width are dropped silently.
void appendLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 16-bit PCM WAV file with one sample list per channel.
QByteArray wavFile(const std::vector<std::vector<qint16>> &channels, int rate)
{
    // The first channel sets the frame count and the others are indexed without a check, so there
    // must be at least one channel and none may be shorter than the first.
    const auto frames = static_cast<quint32>(channels[0].size());
    const auto count = static_cast<quint32>(channels.size());
    QByteArray out("RIFF");
    // The RIFF size leaves out its own eight-byte header: 4 bytes of "WAVE", 24 of format chunk
    // and 8 of data header make 36. A stereo file of 100 frames gives 36 + 400 = 436.
    appendLe(out, 36 + frames * count * 2, 4);
    out += "WAVEfmt ";
    appendLe(out, 16, 4);
    appendLe(out, 1, 2);
    appendLe(out, count, 2);
    appendLe(out, static_cast<quint32>(rate), 4);
    // Bytes per second, then bytes per frame: stereo at 16000 Hz gives 64000 and 4.
    appendLe(out, static_cast<quint32>(rate) * count * 2, 4);
    appendLe(out, count * 2, 2);
    appendLe(out, 16, 2);
    out += "data";
    appendLe(out, frames * count * 2, 4);
    // Samples are interleaved, one from each channel per frame. The cast keeps the two's
    // complement bits, so -2 is written as FE FF.
    for (quint32 i = 0; i < frames; ++i)
        for (const auto &channel : channels)
            appendLe(out, static_cast<quint16>(channel[i]), 2);
    return out;
}

// Symbols at rate with 50 ms tones and pauses, after 50 ms of quiet.
std::vector<qint16> rendered(const char *symbols, int rate)
{
    tone::Sequence sequence = tone::makeSequence(QString::fromLatin1(symbols), 50, 50);
    // The rate has to be set before rendering, so that the tones match the quiet lead-in, which is
    // 800 samples at 16000 Hz.
    sequence.rate = rate;
    std::vector<qint16> audio(static_cast<size_t>(tone::samplesFor(50, rate)), 0);
    const std::vector<qint16> pcm = tone::render(sequence);
    audio.insert(audio.end(), pcm.begin(), pcm.end());
    return audio;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first, to supply the
// rows for its namesake. Each test builds its own objects, so none depends on another having run.
class TestReceiver : public QObject
{
    Q_OBJECT

private slots:
    void pinSevenStaysHighItsMinimumTime_data();
    void pinSevenStaysHighItsMinimumTime();
    void aNewToneWaitsForTheHeldFall();
    void boardShowsTheReceiverOverItsPlan();
    void commandLine_data();
    void commandLine();
    void wavFileIsHeardOnItsFirstChannel();
    void programHearsStandardInput();
};

void TestReceiver::pinSevenStaysHighItsMinimumTime_data()
{
    // All three columns are milliseconds, the last two counted from the rise. The expected fall is
    // the later of the reported end and the minimum.
    QTest::addColumn<int>("minHighMs");
    QTest::addColumn<int>("reportedEndMs");
    QTest::addColumn<int>("fallMs");
    QTest::newRow("end before the minimum") << 15 << 3 << 15;
    QTest::newRow("end at the minimum") << 15 << 15 << 15;
    QTest::newRow("end after the minimum") << 15 << 40 << 40;
    QTest::newRow("no minimum") << 0 << 3 << 3;
}

void TestReceiver::pinSevenStaysHighItsMinimumTime()
{
    QFETCH(int, minHighMs);
    QFETCH(int, reportedEndMs);
    QFETCH(int, fallMs);
    constexpr qint64 T0 = 1000 * NsPerMs;
    sim::ReceiverPins pins(minHighMs * NsPerMs);
    QCOMPARE(pins.pinsAt(T0), quint8(0));
    pins.rise('9', T0);
    // The returned event carries the time the pin really falls, not the reported one, and takes
    // its symbol from the rise before it.
    const sim::ToneEvent fall = pins.fall(T0 + reportedEndMs * NsPerMs);
    QCOMPARE(fall.atNs, T0 + fallMs * NsPerMs);
    QCOMPARE(fall.symbol, '9');

    // Made with pin 7 low, so this one value serves for the latched state and, with the bit added,
    // for the high state.
    const quint8 code = sim::pinsForCode(sim::decoderCode('9'), false);
    QCOMPARE(pins.pinsAt(T0 - 1), quint8(0));
    QCOMPARE(pins.pinsAt(T0), quint8(code | ToneValid));
    // Pin 7 is high from the rise up to, but not including, the fall. Earlier times can still be
    // asked for after later events are recorded.
    QCOMPARE(pins.pinsAt(fall.atNs - 1), quint8(code | ToneValid));
    QCOMPARE(pins.pinsAt(fall.atNs), code);   // the code stays latched

    // The next tone's code replaces it at its own rise only.
    pins.rise('2', fall.atNs + 10 * NsPerMs);
    QCOMPARE(pins.pinsAt(fall.atNs + 10 * NsPerMs - 1), code);
    QCOMPARE(pins.pinsAt(fall.atNs + 10 * NsPerMs), quint8(sim::pinsForCode(sim::decoderCode('2'), true)));
    // Rise and fall of 9 and the rise of 2; the second tone has not ended.
    QCOMPARE(pins.events().size(), 3);
}

// A tone reported while the one before is still held high rises only once that one has fallen.
void TestReceiver::aNewToneWaitsForTheHeldFall()
{
    constexpr qint64 T0 = 1000 * NsPerMs;
    constexpr qint64 MinHighNs = 15 * NsPerMs;
    sim::ReceiverPins pins(MinHighNs);
    pins.rise('9', T0);
    const sim::ToneEvent held = pins.fall(T0 + 3 * NsPerMs);
    QCOMPARE(held.atNs, T0 + MinHighNs);
    // Reported at 8 ms while 9 is held until 15 ms, so this rise moves to 15 ms.
    const sim::ToneEvent next = pins.rise('2', T0 + 8 * NsPerMs);
    QCOMPARE(next.atNs, held.atNs);

    const quint8 nine = sim::pinsForCode(sim::decoderCode('9'), true);
    const quint8 two = sim::pinsForCode(sim::decoderCode('2'), true);
    // The first tone keeps its whole minimum, the second follows it at once.
    QCOMPARE(pins.pinsAt(T0 + 8 * NsPerMs), nine);
    QCOMPARE(pins.pinsAt(held.atNs - 1), nine);
    // The fall of 9 and the rise of 2 share this instant, and the later event must win.
    QCOMPARE(pins.pinsAt(held.atNs), two);
    // Its own fall is held from its own rise.
    QCOMPARE(pins.fall(held.atNs + 2 * NsPerMs).atNs, held.atNs + MinHighNs);
    const QList<sim::ToneEvent> events = pins.events();
    // Comparing with less-than lets events at equal times pass, which the shared fall and rise
    // need.
    QVERIFY(std::is_sorted(events.cbegin(), events.cend(),
                           [](const sim::ToneEvent &a, const sim::ToneEvent &b) { return a.atNs < b.atNs; }));
    QCOMPARE(sim::risenSymbols(events), QByteArray("92"));
}

void TestReceiver::boardShowsTheReceiverOverItsPlan()
{
    sim::GpioBoardSim board;
    board.setDriven(0x05);
    sim::BurstPlan plan;
    plan.symbols = "1";
    // One long tone keeps the planned levels from changing between the two readings compared
    // below.
    plan.toneMs = 60000;
    board.play(plan);
    const quint8 planned = board.levels();
    board.setReceiver([](qint64) { return quint8(0xFF); });
    // The receiver offers all eight bits but only the upper five count: 0xF8 from it and 0x05 as
    // driven make 0xFD.
    QCOMPARE(board.levels(), quint8(0xFD));   // pins 0..2 stay what was driven
    // An empty function removes the receiver and the plan shows again.
    board.setReceiver({});
    QCOMPARE(board.levels(), planned);
}

void TestReceiver::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The expected return value, which says whether --listen was given and not whether the options
    // were good: rows with an error can have true here.
    QTest::addColumn<bool>("listening");
    // Only the start of the message, so its wording can go on after this text.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("check");   // field=value of the options, when there is no error

    // Arguments are split at spaces, so none may contain one. Skipping empty parts turns the empty
    // string into no arguments at all.
    auto row = [](const char *name, const QString &arguments, bool listening, const char *error, const char *check) {
        QTest::newRow(name) << arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts) << listening
                            << QString::fromLatin1(error) << QString::fromLatin1(check);
    };
    row("scripted board", "", false, "", "");
    row("limit without --listen", "--accept-ms 30", false, "--accept-ms needs --listen", "");
    row("defaults", "--listen", true, "", "monitor spandsp high=15");
    row("wav", "--listen --wav a.wav --min-high-ms 20", true, "", "wav spandsp high=20");
    row("stdin", "--listen --stdin-rate 8000", true, "", "stdin=8000 spandsp high=15");
    row("two inputs", "--listen --source x --wav a.wav", true, "choose one", "");
    row("reference limits", "--listen --receiver reference --accept-ms 35 --reject-ms 25 --bridge-ms 6 "
        "--tolerance-pct 1.5 --twist-db +6,-3 --min-level-dbfs -40", true, "",
        "monitor reference 35/25/6 1.5% +6,-3 -40dBFS");
    // Twist without signs reads as +5,-2. The other numbers are the defaults of the reference
    // receiver.
    row("unsigned twist", "--listen --receiver reference --twist-db 5,2", true, "", "monitor reference 40/20/10 2.5% +5,-2 -36dBFS");
    row("limit for spandsp", "--listen --accept-ms 30", true, "--accept-ms needs --receiver reference", "");
    row("band too narrow", "--listen --receiver reference --accept-ms 30 --reject-ms 27", true, "--reject-ms must lie", "");
    row("bad twist", "--listen --receiver reference --twist-db -6,-3", true, "--twist-db wants", "");
    row("bad receiver", "--listen --receiver chip", true, "--receiver wants", "");
    row("bad rate", "--listen --stdin-rate fast", true, "--stdin-rate wants", "");
}

void TestReceiver::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, listening);
    QFETCH(QString, error);
    QFETCH(QString, check);
    QCommandLineParser parser;
    parser.addOptions(sim::listenCommandLineOptions());
    // The parser takes the first entry as the program's name and skips it, so one is put in front.
    QVERIFY(parser.parse(QStringList{QStringLiteral("gpio-board-sim")} + arguments));
    sim::ListenOptions options;
    QString why;
    QCOMPARE(sim::listenFromCommandLine(parser, &options, &why), listening);
    if (!error.isEmpty()) {
        QVERIFY2(why.startsWith(error), qPrintable(why));
        // After an error the contents of the options are not checked.
        return;
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    if (!listening)
        return;
    // The options are written back as one line of text, so a row can state the expected input,
    // receiver and limits together.
    QString seen;
    switch (options.input.kind) {
    case sim::AudioInput::Kind::DefaultMonitor: seen = QStringLiteral("monitor"); break;
    case sim::AudioInput::Kind::Device: seen = QStringLiteral("source=") + options.input.name; break;
    case sim::AudioInput::Kind::Wav: seen = QStringLiteral("wav"); break;
    case sim::AudioInput::Kind::Stdin: seen = QStringLiteral("stdin=%1").arg(options.input.rate); break;
    }
    const sim::ReferenceLimits &l = options.limits;
    // The reverse twist is held as a positive number and the minus sign comes from the format: -3
    // on the command line is 3 here.
    if (options.receiver == sim::Receiver::Reference)
        seen += QStringLiteral(" reference %1/%2/%3 %4% +%5,-%6 %7dBFS").arg(l.acceptMs).arg(l.rejectMs).arg(l.bridgeMs)
                    .arg(l.tolerancePct).arg(l.forwardTwistDb).arg(l.reverseTwistDb).arg(l.minLevelDbfs);
    else
        seen += QStringLiteral(" spandsp high=%1").arg(options.minHighMs);
    QCOMPARE(seen, check);
}

// A stereo file with another digit on its second channel: only the first is heard.
void TestReceiver::wavFileIsHeardOnItsFirstChannel()
{
    constexpr int Rate = 16000;
    const auto first = rendered("19", Rate);
    auto second = rendered("##", Rate);
    // Both channels need the same length, because wavFile reads each one up to the length of the
    // first.
    second.resize(first.size());
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("tones.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wavFile({first, second}, Rate));
    // Closing writes out buffered data before the listener opens the file by name.
    file.close();

    sim::GpioBoardSim board;
    sim::ListenOptions options;
    options.input = {sim::AudioInput::Kind::Wav, file.fileName(), 0};
    options.receiver = sim::Receiver::Reference;
    sim::Listener listener(options);
    board.setReceiver(listener.receiver());
    QString error;
    QVERIFY2(listener.start(&error), qPrintable(error));
    QCOMPARE(listener.sampleRate(), Rate);
    // The wait keeps processing events while it polls, so work queued on this thread can go on.
    QTRY_VERIFY_WITH_TIMEOUT(listener.ended(), OfflineMs);
    QCOMPARE(listener.failure(), QString());
    QCOMPARE(sim::risenSymbols(listener.toneEvents()), QByteArray("19"));
    // After the end, the last digit's code stays latched with pin 7 low.
    QCOMPARE(board.levels(), sim::pinsForCode(sim::decoderCode('9'), false));
}

void TestReceiver::programHearsStandardInput()
{
    constexpr int Rate = 8000;
    const auto samples = rendered("7*", Rate);
    QProcess program;
    // The program is looked up in the directory of the test's own executable, so both must be
    // built into the same place.
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/gpio-board-sim"),
                  {QStringLiteral("--listen"), QStringLiteral("--stdin-rate"), QString::number(Rate), QStringLiteral("--log")});
    QVERIFY(program.waitForStarted());
    // Bare samples without a header, which is why the rate is given on the command line.
    program.write(reinterpret_cast<const char *>(samples.data()), static_cast<qint64>(samples.size() * sizeof(qint16)));
    // Closing the channel lets the program see the end of its input once the pending samples are
    // written; the line awaited below depends on it.
    program.closeWriteChannel();
    QByteArray log;
    // Each poll drains what has arrived and appends it, so a message split over two reads is still
    // found.
    QTRY_VERIFY_WITH_TIMEOUT((log += program.readAllStandardError()).contains("end of audio input"), OfflineMs);
    program.terminate();
    QVERIFY(program.waitForFinished());
    QVERIFY2(log.contains("pin 7 rises, 7") && log.contains("pin 7 falls, 7") && log.contains("pin 7 rises, *"),
             log.constData());
    // Exactly one rise per symbol: a tone broken in two or heard twice would raise the count.
    QCOMPARE(log.count("rises"), 2);
}

// Creates a QCoreApplication without a GUI, which the event-driven waits and applicationDirPath
// need. The include after it brings in the moc output for the class declared in this source file.
QTEST_GUILESS_MAIN(TestReceiver)
#include "tst_receiver.moc"
