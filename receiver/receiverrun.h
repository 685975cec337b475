#pragma once

#include "receiver/acceptmap.h"
#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"
#include "receiver/verdict.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace receiver {

// The audio side and the board as the run uses them; the commands wire in the tone player
// (on its own thread) and the polling cycle (on this one).
struct RunIo
{
    // The clock of the key changes: ms since the run began.
    std::function<double()> nowMs;
    // Starts one play (the tones, or the WAV file when recording is not empty) and tells its length.
    std::function<bool(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error)>
        startPlay;
    // True once every sample has sounded; an error (underrun, device gone) ends the play too.
    std::function<bool(QString *error)> playFinished;
    // When the play's first sample sounded, on the run clock, once known.
    std::function<std::optional<double>()> playStartMs;
    // One polling cycle of the board; false with the reason when the link is lost.
    std::function<bool(QString *error)> pollOnce;
    // Every key change the decoder reported so far, in order.
    std::function<QVector<KeyChange>()> changes;
    // Ends the play under way at once (a stop asked for by the user).
    std::function<void()> stopPlay;
    // Set by the front end: true once the user asked the run to end (Ctrl-C, the window's
    // Stop); the run then ends within one polling cycle and keeps what it measured.
    std::function<bool()> stopRequested;
    // The stamped readings taken at or after fromMs, in order, kept from the start of the
    // latest play on; empty when the readings are not stamped (the run then times from the key
    // changes alone).
    std::function<QVector<PinSample>(double fromMs)> samples;
    // How the pins are read.
    std::function<Sampling()> sampling;
    // How well playStartMs() is known, and how it was estimated, for the play that ended last.
    std::function<AudioTimeBase()> audioTimeBase;
    // How long the play under way sounds in all, when it holds more than the run's own tones
    // (boards hearing one play, each its own trials in turn); empty: the length startPlay told.
    // It only bounds the wait for the play's end.
    std::function<double()> playSpanMs;
    // False when the plays are shared with other boards' runs: a play asked for again would pair
    // with their next one, so a gapped play ends the run instead.
    bool canReplay = true;
};

// What a front end hears of a run as it goes, on the run's thread; any of them may be empty.
struct RunEvents
{
    std::function<void(const QString &line)> progress;
    std::function<void(int index, int count, const TestVector &vector)> vectorStarted;
    std::function<void(int index, int count, const VectorResult &result)> vectorDone;
    // A sweep's measured point; planned is the number of points expected (a bisection's estimate).
    std::function<void(const SweepPoint &point, int index, int planned)> sweepPoint;
    // A map's play done: the round (from 1) of planned, and the estimate of what is left.
    std::function<void(int round, int planned, double secondsLeft)> mapPlay;
    // A timing run's measured tone; count is the number of tones planned.
    std::function<void(int index, int count, const ToneTiming &tone)> timingTone;
    // An error-rate run's play counted (part from 1 of parts), with the run's counts so far.
    std::function<void(int part, int parts, const ErrorRun &soFar)> errorsPart;
};

// Silence after each play's signal, for the receiver (and pin 7's hold time) to settle.
inline constexpr double SettleMs = 300;
// A play that has not ended this long after its length is a hung audio device; beyond the
// player's own bounds on starting and ending, so that its more precise message comes first.
inline constexpr double PlayOverrunMs = 10000;
// A map's round is split into plays of at most this many tones, so that the generator's
// length limit is never reached and progress comes at least every 15 s or so.
inline constexpr int MaxTonesPerMapPlay = 64;

// A gap between whole readings longer than this can hide a pin 7 high the trial must see: the
// shortest tone a receiver must accept (40 ms, Q.24's operate duration), whose high lasts about
// as long. The fast sampler's longest gap is about 2 ms on an idle machine, 20 to 25 ms with
// every core busy (tst_testwindow's load), where a floor of 20 ms ended runs.
inline constexpr double HidingGapFloorMs = 40;
// ... and this many times the play's median period, so that a slow board or the monitor's cycle,
// whose readings are one round trip apart (4 to 40 ms and more), is read at its own pace.
inline constexpr double HidingGapPeriods = 10;
// A play with such a gap is played again at most this often: a stall is rare on its own, and
// one in every play means the machine cannot watch the pins for this run.
inline constexpr int GappedPlayReplays = 2;

// The longest gap between whole readings over [fromMs, toMs] (from the last reading before
// fromMs, up to toMs) when it is longer than both HidingGapFloorMs and HidingGapPeriods times
// the readings' median period; none when every gap is shorter.
std::optional<double> hidingGapMs(const QVector<PinSample> &samples, double fromMs, double toMs);

struct PlayWindow
{
    double requestMs = 0;  // when the play was asked for
    double startMs = 0;    // its first sample
    double lengthMs = 0;   // of the signal, from its first sample
    double endMs = 0;      // when settling ended
};

class ReceiverRun
{
public:
    ReceiverRun(RunIo io, RunEvents events);

    // Reads the pins until their state is known, then plays a tone of twice the nominal length
    // and times pin 7's rise from its start, up to three tones when the receiver misses one;
    // false without an error when stopped.
    bool calibrate(QString *error);
    std::optional<double> calibrationMs() const { return m_calibrationMs; }
    // How many tones the calibration took; 0 before it succeeded.
    int calibrationTones() const { return m_calibrationTones; }

    // The vectors in turn, with progress; none on a connection or audio error. A stop keeps
    // the results so far (and stopped() tells); so does unfinished, when given, on an error:
    // the vectors judged before it, not the one it cut.
    std::optional<QVector<VectorResult>> runVectors(const QVector<TestVector> &vectors, QString *error,
                                                    QVector<VectorResult> *unfinished = nullptr);
    std::optional<SweepPoint> runSweepPoint(SweepParam param, double value, int trials, QString *error,
                                            const TrialSetup &setup = {});
    // Steps through values, or bisects [from, to] down to resolution, judged by the profile's
    // zones; a stop keeps the points so far, marked incomplete; so does unfinished, when given,
    // on an error.
    std::optional<SweepResult> runSweep(const Profile &profile, SweepParam param, double from, double to,
                                        std::optional<double> step, double resolution, int trials, QString *error,
                                        const TrialSetup &setup = {}, SweepResult *unfinished = nullptr);
    // Bisects every ray of the map, a round at a time, each tone trials times; progress tells
    // the round, the play and an estimate of the time left. A stop keeps the rays' intervals
    // so far, marked incomplete; so does unfinished, when given, on a connection or audio error.
    std::optional<MapResult> runMap(RayMap map, const Profile &profile, int trials, QString *error,
                                    MapResult *unfinished = nullptr);
    // Plays the digits in parts of at most partMs and counts what the receiver missed, got
    // wrong or added in each, added up; a stop keeps the parts played whole, and so does
    // unfinished, when given, on an error.
    std::optional<ErrorRun> runErrors(const ToneParams &digits, QString *error, double partMs = ErrorPartMs,
                                      ErrorRun *unfinished = nullptr);

    // Plays the symbols in rounds, each symbol once a round (1 5 9 D 1 5 9 D ...), and times
    // every tone from the stamped readings; a stop keeps the tones so far, marked incomplete;
    // so does unfinished, when given, on an error.
    std::optional<TimingResult> runTiming(const TimingPlan &plan, QString *error, TimingResult *unfinished = nullptr);

    // How every play of the run sampled the pins, so far; none without stamped readings.
    std::optional<SamplingStats> sampling() const;
    std::optional<AudioTimeBase> audioTimeBase() const { return m_audio; }

    // Played tones over pin 7 for the first failed vector, or the first vector when all passed.
    std::optional<TimingTrace> timing() const { return m_timing; }
    // The user stopped the run: what it returned is what was measured before that.
    bool stopped() const { return m_stopped; }
    // Which side ended the run when a call returned none with an error: Board when the link
    // failed, Audio when the output did, Error for anything else; None while none did.
    StopCause failure() const { return m_failure; }
    // The signal of every play so far, from each play's length.
    double playedMs() const { return m_playedMs; }

private:
    // One play, and again while its readings have a gap that could hide an edge.
    std::optional<PlayWindow> play(const ToneParams &tones, const QString &recording, QString *error);
    std::optional<PlayWindow> playOnce(const ToneParams &tones, const QString &recording, QString *error);

    // The play's readings, its sampling and audio time base added to the run's.
    QVector<PinSample> tallyPlay(const PlayWindow &window);
    // The tones of one play timed from its readings, and the play's sampling added up.
    QVector<ToneTiming> timeTones(const ToneParams &tones, const PlayWindow &window, int firstIndex,
                                  QVector<Glitch> *glitches);
    // Polls until a whole reading is in; false when the link fails, none comes or a stop is asked.
    bool knowPins(QString *error);
    void progress(const QString &line) const;
    // Latches a stop the front end asked for.
    bool stopAsked();
    // Notes which side failed; returns false for the caller to pass on.
    bool failed(StopCause cause);

    RunIo m_io;
    RunEvents m_events;
    bool m_stopped = false;
    StopCause m_failure = StopCause::None;
    double m_playedMs = 0;
    std::optional<double> m_calibrationMs;
    int m_calibrationTones = 0;
    std::optional<TimingTrace> m_timing;
    bool m_timingFromFailure = false;
    SamplingTally m_tally;
    std::optional<AudioTimeBase> m_audio;
};

} // namespace receiver
