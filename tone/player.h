#pragma once

// Plays rendered PCM through a Qt Multimedia output device, in a thread of its own.
//
//   tone::Player player;
//   player.start(tone::render(seq), seq.rate);          // returns at once
//   ... poll the board on this thread ...
//   player.wait();
//   const tone::PlayReport report = player.report();    // report.error empty: all of it played
//
// The whole buffer goes out as one continuous push-mode stream followed by at
// least one device buffer of silence, so that every interval inside it is exact
// whatever the audio server's scheduling. The play ends EndGuardMs into that
// silence by the output's play position, which can run ahead of what was really
// played; the output never runs dry at the end. Times are steady-clock nanoseconds
// (std::chrono::steady_clock, the clock the simulated board stamps its pins with).

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace tone {

// Bounds on every wait: opening the device and hearing the first sample; the play
// position standing still while it should move; the whole play beyond its own length.
inline constexpr int StartTimeoutMs = 3000;
inline constexpr int StallTimeoutMs = 1000;
inline constexpr int EndMarginMs = 5000;
inline constexpr int FeedIntervalMs = 5;
// Silence after the signal: the device buffer (at least MinTrailingSilenceMs) and
// twice EndGuardMs; the play ends once the output says EndGuardMs of it were played.
inline constexpr int MinTrailingSilenceMs = 100;
inline constexpr int EndGuardMs = 100;

struct OutputDevice
{
    QString id;           // the system's name (PulseAudio: the sink name)
    QString description;  // what people read
    bool isDefault = false;
};

// The audio outputs, in the system's order.
std::vector<OutputDevice> audioOutputs();

// One reading of the output's play position.
struct PositionReading
{
    qint64 atNs = 0;         // steady clock
    qint64 processedUs = 0;  // QAudioSink::processedUSecs()
};

// Where the output's first sample sounded, by the readings of its play position (each reading
// says: atNs - processedUs): the earliest of those from FirstSampleReadingsFromUs to
// FirstSampleReadingsUntilUs. Qt 6.4 clamps the position never to go back and extrapolates it
// between the server's reports, which only delays it, so the earliest reading is the closest.
// Before the server's first timing reports the position is extrapolated from nothing. PulseAudio's
// timing updates come at doubling intervals, and the one after FirstSampleReadingsUntilUs was
// seen to bring a stray latency figure into Qt's average that puts every later reading early.
inline constexpr qint64 FirstSampleReadingsFromUs = 50000;
inline constexpr qint64 FirstSampleReadingsUntilUs = 250000;
struct FirstSample
{
    qint64 atNs = 0;     // steady clock
    double looseMs = 0;  // how thinly the readings bound it: from the earliest to their 20th percentile
};
// None without a reading in that span.
std::optional<FirstSample> estimateFirstSample(const std::vector<PositionReading> &readings);
// What estimateFirstSample() takes, in words for a report.
QString firstSampleMethod();

struct PlayReport
{
    bool ok() const { return error.isEmpty(); }

    QString error;             // empty when every sample was played without a break
    QString device;            // description of the device (or the name asked for)
    qint64 startNs = 0;        // just before the stream was started
    // When the first sample was played, as the output's own play position tells
    // (estimateFirstSample() over positions).
    qint64 firstSampleNs = 0;
    // How far off firstSampleNs may be either way, and how it was estimated.
    double firstSampleUncertaintyMs = 0;
    QString firstSampleMethod;
    double startLatencyMs = 0; // firstSampleNs - startNs
    int underruns = 0;         // times the device ran dry before the end; any is an error
    qint64 samples = 0;        // of the signal, trailing silence not counted
    bool stopped = false;      // ended early by Player::stop(), not an error
    std::vector<PositionReading> positions;  // every reading of the play position taken
};

class Player
{
public:
    Player();
    ~Player();   // waits for a play still running (bounded by its timeouts)
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Starts playing samples (mono, 16-bit) at rate on the output whose id or
    // description is device, or the default output when device is empty.
    // Returns at once; a play still running is waited for first.
    void start(std::vector<qint16> samples, int rate, const QString &device = {});
    bool isFinished() const;
    // Asks a running play to end at its next feed (within FeedIntervalMs); safe from any thread.
    void stop();
    // Blocks until the play has ended; false if it was still running after timeoutMs.
    bool wait(int timeoutMs = -1);
    PlayReport report() const;  // the last play's, once finished

private:
    struct Job;
    std::unique_ptr<Job> m_job;
};

// start() and wait() in one.
PlayReport play(std::vector<qint16> samples, int rate, const QString &device = {});

// Ends a program that has played: flushes the C streams (flush your QTextStreams
// first) and exits without running static destructors. Qt 6.4's PulseAudio
// engine, torn down by those, disconnects its server context without holding the
// lock of the main loop thread it shares; a server event in flight at that
// moment (a sink going idle as the last stream ends) then aborts the process in
// libpulse, about one exit in 25 right after a play.
[[noreturn]] void exitProcess(int code);

} // namespace tone
