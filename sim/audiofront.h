#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace sim {

struct AudioInput {
    enum class Kind {
        DefaultMonitor,   // what the machine plays: PulseAudio's monitor of the default output
        Device,           // an input by its id or description
        Wav,              // a 16-bit PCM WAV file, played out at its own pace
        Stdin,            // raw s16le mono PCM on standard input at `rate`
    };
    Kind kind = Kind::DefaultMonitor;
    QString name;   // Device: a Qt input's id or description, or a PulseAudio source (monitors too); Wav: the file
    int rate = 0;   // Stdin only
};

// Takes audio from one input on a thread of its own and hands it on as mono 16-bit samples.
// Qt 6.4 lists no monitor sources among its inputs, so those (the default above all, by PulseAudio's
// name @DEFAULT_MONITOR@) are recorded from PulseAudio itself at 48 kHz in pieces of 5 ms; other
// inputs go through QAudioSource.
// Files and standard input are paced to real time, so a board behind it behaves as it would live.
class AudioFront {
public:
    // Called on the audio thread.
    using SamplesHook = std::function<void(const qint16 *samples, qsizetype count)>;
    // Called once on the audio thread when the input ends: an empty text at the end of a file or of
    // standard input, else what went wrong (the device vanished or failed).
    using EndHook = std::function<void(const QString &error)>;

    AudioFront();
    ~AudioFront();
    AudioFront(const AudioFront &) = delete;
    AudioFront &operator=(const AudioFront &) = delete;

    // Finds the input and its format; false (and why) when there is none. Needs a QCoreApplication.
    bool open(const AudioInput &input, QString *error);
    int sampleRate() const;
    // Inside the samples hook: when the piece's first sample was at the input, on the steady clock
    // (a PulseAudio source: the read time less the stream's latency; a file or standard input: its
    // paced time; other devices: the arrival less the piece's own length).
    qint64 pieceStartNs() const;
    // What was opened, for messages: the device's id, the file, or "standard input".
    QString inputName() const;
    void start(SamplesHook samples, EndHook end);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
