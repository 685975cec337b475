#pragma once

#include "dtmf/decoder.h"
#include "dtmf/pollcycle.h"
#include "receiver/receiverrun.h"
#include "tone/player.h"
#include "tone/sequence.h"

#include <QString>
#include <QVector>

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

// Whether each value's trials can be played at referenceDbfs; false with the first value that
// cannot, named in the parameter's unit, and the generator's reason.
bool checkSweepValues(SweepParam param, const QVector<double> &values, int trials, double referenceDbfs,
                      QString *error, const TrialSetup &setup = {});

// Whether path is a recording the speech vector can play: tone::readRecording's verdict, which
// refuses less than a second of sound.
bool checkSpeechRecording(const QString &path, QString *error);

// The real audio and board behind a receiver run: the polling cycle and the decoder on this
// thread, the tone player on its own.
class ReceiverIo
{
public:
    ReceiverIo(TBlockSerial &link, QString device, double referenceDbfs);

    RunIo io();

private:
    double nowMs() const;
    bool startPlay(const ToneParams &tones, const QString &recording, double *lengthMs, QString *error);
    bool playFinished(QString *error);
    std::optional<double> playStartMs() const;
    bool pollOnce(QString *error);

    TBlockSerial &m_link;
    QString m_device;
    double m_referenceDbfs;
    DecoderClock::time_point m_start;
    TDtmfDecoder m_decoder;
    // A dropped link ends the run: verdicts over a gap in the readings would be wrong.
    dtmf::TLinkKeeper m_keeper;
    QString m_linkLost;
    QVector<KeyChange> m_changes;
    tone::Player m_player;
};

} // namespace receiver
