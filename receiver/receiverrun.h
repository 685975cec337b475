#pragma once

#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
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
};

// Silence after each play's signal, for the receiver (and pin 7's hold time) to settle.
inline constexpr double SettleMs = 300;
// A play that has not ended this long after its length is a hung audio device; beyond the
// player's own bounds on starting and ending, so that its more precise message comes first.
inline constexpr double PlayOverrunMs = 10000;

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
    using Progress = std::function<void(const QString &line)>;

    ReceiverRun(RunIo io, Progress progress);

    // Plays one nominal tone and times pin 7's rise from its start.
    bool calibrate(QString *error);
    std::optional<double> calibrationMs() const { return m_calibrationMs; }

    // The vectors in turn, with progress; none on a connection or audio error.
    std::optional<QVector<VectorResult>> runVectors(const QVector<TestVector> &vectors, QString *error);
    std::optional<SweepPoint> runSweepPoint(SweepParam param, double value, int trials, QString *error,
                                            const TrialSetup &setup = {});
    // Steps through values, or bisects [from, to] down to resolution.
    std::optional<SweepResult> runSweep(SweepParam param, double from, double to, std::optional<double> step,
                                        double resolution, int trials, QString *error,
                                        const TrialSetup &setup = {});
    // Plays the digits in one go and counts what the receiver missed, got wrong or added.
    std::optional<ErrorRun> runErrors(const ToneParams &digits, QString *error);

    // Played tones over pin 7 for the first failed vector, or the first vector when all passed.
    std::optional<TimingTrace> timing() const { return m_timing; }

private:
    std::optional<PlayWindow> play(const ToneParams &tones, const QString &recording, QString *error);

    RunIo m_io;
    Progress m_progress;
    std::optional<double> m_calibrationMs;
    std::optional<TimingTrace> m_timing;
    bool m_timingFromFailure = false;
};

} // namespace receiver
