#pragma once

#include <QJsonObject>
#include <QString>
#include <QTextStream>

namespace bench {

// The tone generator: rendering speed, and the start latency and underruns of
// repeated plays through an audio output.
struct ToneBenchOptions {
    int plays = 20;
    // Empty: a private headless PulseAudio server with a null sink when pulseaudio
    // is installed (the test set-up's), else the default output.
    QString device;
};

// Prints its section to out and returns the figures; plays are skipped (and said
// so) when there is no audio output. Must run before anything else uses audio.
QJsonObject runToneBench(QTextStream &out, QTextStream &err, const ToneBenchOptions &options);

} // namespace bench
