#pragma once

#include "dtmf/decoder.h"
#include "dtmf/pollcycle.h"
#include "dtmf/sampler.h"
#include "dtmf/samplerthread.h"
#include "receiver/receiverrun.h"
#include "receiver/timing.h"
#include "tone/player.h"
#include "tone/sequence.h"

#include <QString>
#include <QVector>

#include <deque>
#include <optional>
#include <vector>

class TBlockSerial;

namespace receiver {

inline constexpr int PlayRate = 48000;

// The impairments on the generator's sequence, with 0 dBm0 at referenceDbfs.
void applyImpairments(tone::Sequence &sequence, const Impairments &impairments, double referenceDbfs);
// The generator's sequence for these tones, with 0 dBm0 per component at referenceDbfs; the
// steps' own shapes are not in it (renderTones plays them).
tone::Sequence toSequence(const ToneParams &tones, double referenceDbfs, int rate = PlayRate);
// The samples of the tones, each run of steps with one shape rendered as one sequence; empty,
// with the reason, when the generator refuses one.
std::vector<qint16> renderTones(const ToneParams &tones, double referenceDbfs, int rate, QString *error);

// Whether every tone of every vector can be played at referenceDbfs, before the first play;
// false with the first that cannot, the profile's figure it plays, and the generator's reason.
bool checkVectors(const QVector<TestVector> &vectors, double referenceDbfs, QString *error);
// Whether each value's trials can be played at referenceDbfs; false with the first value that
// cannot, named in the parameter's unit, and the generator's reason.
bool checkSweepValues(SweepParam param, const QVector<double> &values, int trials, double referenceDbfs,
                      QString *error, const TrialSetup &setup = {});

// Whether path is a recording the speech vector can play: tone::readRecording's verdict, which
// refuses less than a second of sound.
bool checkSpeechRecording(const QString &path, QString *error);

// No whole reply for this long ends the run: the board went silent or floods the line.
inline constexpr double NoWholeReplyMs = 1000;
// A flood leaves some replies looking whole (with its own keys): this many readings mixed with
// unasked bytes among the latest MixedWindow end the run too (a flood mixes most of them); late
// replies on a loaded machine, one mixed reading each, do not.
inline constexpr int MixedWindow = 100;
inline constexpr int MaxMixedInWindow = 25;

// The tone player behind a run, on its own thread, its first sample placed on the run clock
// that began at start. outputLatencyMs is the sound card's own, measured elsewhere: the first
// sample sounds that much after the player says.
class RunAudio
{
public:
    RunAudio(QString device, double referenceDbfs, double outputLatencyMs, DecoderClock::time_point start);

    bool startPlay(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error);
    // The samples a play of the tones (or of the WAV file, when recording is not empty) holds, at
    // PlayRate; empty, with the reason, when they cannot be made. Safe from any thread.
    std::vector<qint16> samplesOf(const ToneParams &tones, const QString &recording, QString *error) const;
    void playSamples(std::vector<qint16> samples);
    bool playFinished(QString *error);
    std::optional<double> playStartMs() const;
    void stop() { m_player.stop(); }
    AudioTimeBase audioTimeBase() const;
    tone::PlayReport lastPlay() const { return m_player.report(); }

private:
    QString m_device;
    double m_referenceDbfs;
    double m_outputLatencyMs;
    DecoderClock::time_point m_start;
    tone::Player m_player;
};

// The real audio and board behind a receiver run: the pins read by the fast sampler on a thread
// of its own below the audio's priority (or by the monitor's polling cycle on this thread), fed
// to the decoder here, every reading stamped; the tone player on its own thread. start is the
// run clock's origin: boards that hear one play go by one clock.
class ReceiverIo
{
public:
    ReceiverIo(TBlockSerial &link, QString device, double referenceDbfs, Sampling sampling = Sampling::Fast,
               double outputLatencyMs = 0, DecoderClock::time_point start = DecoderClock::now());

    RunIo io();
    // The last play's own report (the play position's readings among it), once it ended.
    tone::PlayReport lastPlay() const { return m_audio.lastPlay(); }
    // The readings are those of the latest play only; a run of hours must not keep them all.
    void forgetReadings() { m_samples.clear(); }

private:
    double nowMs() const;
    bool startPlay(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error);
    bool pollOnce(QString *error);
    bool sampleOnce(QString *error);
    bool takeReading(const dtmf::Reading &r, QString *error);
    double msOf(DecoderClock::time_point t) const;
    QVector<PinSample> samplesSince(double fromMs) const;

    TBlockSerial &m_link;
    DecoderClock::time_point m_start;
    TDtmfDecoder m_decoder;
    // A dropped link ends the run: verdicts over a gap in the readings would be wrong. The run
    // goes by the keeper's status; it keeps no log of the keeper's lines.
    dtmf::TLinkKeeper m_keeper;
    QVector<KeyChange> m_changes;
    Sampling m_sampling;
    QVector<PinSample> m_samples;
    std::optional<double> m_badSinceMs;  // the first reading without a whole reply since the last whole one
    std::deque<bool> m_mixed;            // of the latest readings, whether each was mixed
    RunAudio m_audio;
    // Declared last, so that it stops first: the link is the run's alone again once it has.
    dtmf::SamplerThread m_sampler;
};

} // namespace receiver
