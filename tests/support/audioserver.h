#pragma once

// A headless PulseAudio server for a test program: a null sink (48000 Hz, mono,
// s16le, no rewinds) as the default output, a runtime folder and HOME of its own,
// anonymous access through PULSE_SERVER, which is set for this process and so for
// every child. Recording its monitor is bit-exact for streams in the sink's format.
// On Linux the server and the recorders are ended by the system if the thread that
// started them ends without stopping them (a crashed test leaves nothing behind).
//
//   testsupport::AudioServer server;        // in initTestCase, before any audio use
//   if (!AudioServer::isInstalled()) QSKIP(...);
//   QVERIFY2(server.start(), qPrintable(server.error()));
//   auto recording = server.record();       // parec on the sink's monitor
//   ... play ...
//   const std::vector<qint16> pcm = recording->stop();

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

inline constexpr int AudioServerStartTimeoutMs = 10000;
inline constexpr int AudioServerStopTimeoutMs = 5000;
inline constexpr int AudioToolTimeoutMs = 5000;
inline constexpr int RecordingStartTimeoutMs = 5000;
inline constexpr int RecordingPollMs = 2;
inline constexpr int AudioServerRate = 48000;

// Raw samples from a source, recorded by parec into a file of its own.
class Recording
{
public:
    Recording(const QString &pulseServer, const QString &source, int rate, const QString &path);
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // False (with the reason in error()) when parec did not start or connect.
    bool isRecording() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    qint64 samplesSoFar() const;
    // Waits until tailMs more have been recorded (bounded), stops parec, returns everything.
    std::vector<qint16> stop(int tailMs = 100);

private:
    QProcess m_parec;
    int m_rate;
    QString m_path;
    QString m_error;
};

class AudioServer
{
public:
    AudioServer();
    ~AudioServer();   // stops the server and waits for it
    AudioServer(const AudioServer &) = delete;
    AudioServer &operator=(const AudioServer &) = delete;

    static bool isInstalled();  // pulseaudio, pactl and parec on PATH

    bool start();
    void stop();
    QString error() const { return m_error; }
    // "unix:<socket>", as PULSE_SERVER wants it.
    QString address() const;
    static QString sinkName() { return QStringLiteral("dtmftest"); }
    static QString monitorName() { return sinkName() + QStringLiteral(".monitor"); }

    // pactl with these arguments; its standard output, or nothing when it failed.
    std::optional<QString> pactl(const QStringList &arguments) const;
    // Another null sink, for tests that make a device vanish; its module index, or -1.
    int loadNullSink(const QString &name);
    bool unloadModule(int index);

    // Records source (resampled by the server when rate is not the sink's) until stopped.
    std::unique_ptr<Recording> record(const QString &source = monitorName(), int rate = AudioServerRate);

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_error;
    int m_recordings = 0;
};

} // namespace testsupport
