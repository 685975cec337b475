#include "bench/tonebench.h"

#ifdef DTMF_BENCH_AUDIO_SERVER
#include "tests/support/audioserver.h"
#endif
#include "tone/player.h"
#include "tone/sequence.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace bench {

namespace {

// A minute of 40/40 ms tones: long enough that the timer's resolution does not matter.
constexpr int RenderSymbols = 750;
constexpr int RenderRounds = 3;
constexpr double NoiseSnrDb = 20;
const QString PlaySymbols = QStringLiteral("1234");
constexpr double NsPerS = 1e9;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Samples per second, the best of a few rounds.
double renderSpeed(const tone::Sequence &seq)
{
    double best = 0;
    for (int round = 0; round < RenderRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<qint16> pcm = tone::render(seq);
        const double seconds = double(timer.nsecsElapsed()) / NsPerS;
        best = std::max(best, double(pcm.size()) / seconds);
    }
    return best;
}

struct Spread {
    double min = 0;
    double median = 0;
    double mean = 0;
    double max = 0;
    double stdev = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.median = values[values.size() / 2];
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double sum = 0;
    for (const double v : values)
        sum += (v - s.mean) * (v - s.mean);
    s.stdev = values.size() > 1 ? std::sqrt(sum / double(values.size() - 1)) : 0;
    return s;
}

QJsonObject spreadJson(const Spread &s)
{
    return {{"min", s.min}, {"median", s.median}, {"mean", s.mean}, {"max", s.max}, {"stdev", s.stdev}};
}

} // namespace

QJsonObject runToneBench(QTextStream &out, QTextStream &err, const ToneBenchOptions &options)
{
    QJsonObject result;
    QString device = options.device;
    bool privateServer = false;
    out << "\n## Tone generator\n\n";
#ifdef DTMF_BENCH_AUDIO_SERVER
    testsupport::AudioServer server;
    if (device.isEmpty() && testsupport::AudioServer::isInstalled()) {
        privateServer = server.start();
        if (privateServer)
            device = testsupport::AudioServer::sinkName();
        else
            out << "No private audio server (" << server.error() << "): playing on the default output.\n";
    }
#endif
    result.insert("audio_server", privateServer
                                      ? QStringLiteral("private headless PulseAudio, null sink 48000 Hz mono s16le")
                                      : QStringLiteral("the system's"));

    tone::Sequence seq = tone::makeSequence(QStringLiteral("0123456789*#ABCD").repeated(RenderSymbols / 16 + 1)
                                                .left(RenderSymbols));
    const double seconds = double(tone::totalSamples(seq)) / seq.rate;
    const double clean = renderSpeed(seq);
    seq.snrDb = NoiseSnrDb;
    const double noisy = renderSpeed(seq);
    out << "Rendering " << fixed(seconds, 0) << " s of tones at " << seq.rate << " Hz: "
        << fixed(clean / 1e6, 1) << " M samples/s (" << fixed(clean / seq.rate, 0) << " × real time), with noise "
        << fixed(noisy / 1e6, 1) << " M samples/s (" << fixed(noisy / seq.rate, 0) << " × real time).\n";
    result.insert("render_samples_per_s", clean);
    result.insert("render_noise_samples_per_s", noisy);

    const std::vector<tone::OutputDevice> outputs = tone::audioOutputs();
    if (outputs.empty()) {
        out << "No audio output: plays skipped.\n";
        result.insert("plays", 0);
        return result;
    }
    const tone::Sequence playSeq = tone::makeSequence(PlaySymbols, 40, 40);
    const std::vector<qint16> pcm = tone::render(playSeq);
    std::vector<double> latencies;
    std::vector<double> walls;
    int underruns = 0;
    QStringList errors;
    QString played;
    err << "Playing " << options.plays << " times...\n";
    err.flush();
    for (int i = 0; i < options.plays; ++i) {
        QElapsedTimer wall;
        wall.start();
        const tone::PlayReport report = tone::play(pcm, playSeq.rate, device);
        walls.push_back(double(wall.nsecsElapsed()) / 1e6);
        underruns += report.underruns;
        played = report.device;
        if (!report.ok()) {
            errors << report.error;
            continue;
        }
        latencies.push_back(report.startLatencyMs);
    }
    const Spread latency = spreadOf(latencies);
    const Spread wallMs = spreadOf(walls);
    const double signalMs = double(pcm.size()) * 1000.0 / playSeq.rate;
    out << "\n| plays on \"" << played << "\" | ok | underruns | start latency ms: min | median | mean | max | stdev "
           "| play wall ms (signal " << fixed(signalMs, 0) << ") median | max |\n";
    out << "|---|---|---|---|---|---|---|---|---|---|\n";
    out << "| " << options.plays << " | " << latencies.size() << " | " << underruns << " | " << fixed(latency.min, 1)
        << " | " << fixed(latency.median, 1) << " | " << fixed(latency.mean, 1) << " | " << fixed(latency.max, 1)
        << " | " << fixed(latency.stdev, 1) << " | " << fixed(wallMs.median, 0) << " | " << fixed(wallMs.max, 0)
        << " |\n";
    for (const QString &error : errors)
        out << "Problem: " << error << "\n";
    result.insert("plays", options.plays);
    result.insert("plays_ok", int(latencies.size()));
    result.insert("underruns", underruns);
    result.insert("device", played);
    result.insert("start_latency_ms", spreadJson(latency));
    result.insert("play_wall_ms", spreadJson(wallMs));
    result.insert("errors", QJsonArray::fromStringList(errors));
    return result;
}

} // namespace bench
