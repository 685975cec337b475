/*
 * Measures three things in turn: how fast impaired tones are rendered, how long the impairments
 * suite takes on a listening board, and how long a run of 1000 digits with noise takes against the
 * length of its audio. The first needs no board; the other two go through the rig and share one
 * audio server and board. The main figures are both printed and stored in the returned object.
 * Targets are only printed beside the results; nothing here fails when one is missed.
 */
#include "bench/impairmentbench.h"

#include "common/units.h"
#include "receiver/receiverio.h"
#include "receiver/impairmentfigures.h"
#include "receiver/suite.h"
#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"
#include "tone/recording.h"
#include "tone/sequence.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace bench {

namespace {

// At ten symbols a second and 16 a repeat, 60 * 10 / 16 is 37.5, cut to 37; one more repeat makes
// 38, which is 608 symbols or 60.8 s, just over the minute.
constexpr double RenderSeconds = 60;
constexpr double RenderTargetTimes = 100;
constexpr int SuiteTimeoutMs = 300000;
constexpr int ErrorsTimeoutMs = 600000;
constexpr int ErrorDigits = 1000;
// Within this share of the played audio's length.
constexpr double ErrorsTargetShare = 0.10;
const char *const Speech = "/usr/share/codec2/wav/vk5qi.wav";
const QStringList Receiver{"--listen", "--receiver", "reference", "--accept-ms", "34", "--reject-ms", "26",
                           "--bridge-ms", "14", "--tolerance-pct", "2.5", "--twist-db", "+6,-10",
                           "--min-level-dbfs", "-45"};

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject{};
}

} // namespace

QJsonObject runImpairmentBench(QTextStream &out)
{
    QJsonObject result;
    // Rendering: a minute of nominal tones with noise, a dial tone, a third tone and speech under them.
    receiver::ToneParams tones = receiver::uniformTones(
        QString(QLatin1String(receiver::StandardSymbols)).repeated(int(RenderSeconds * 10 / 16) + 1), 50, 50);
    tones.impairments.snrDb = 15;
    tones.impairments.dialTone = {{350, -25}, {440, -25}};
    tones.impairments.thirdTone = receiver::SteadyComponent{1000, -30};
    QString error;
    std::optional<tone::Recording> speech = tone::readRecording(QLatin1String(Speech), receiver::PlayRate,
                                                                tone::MinRecordingSoundMs, &error);
    // Speech is optional: without the file the rendering goes on with the other impairments, and
    // the printed line says so.
    if (speech) {
        tones.impairments.mix = std::make_shared<const tone::Recording>(std::move(*speech));
        tones.impairments.mixDbm0 = -30;
    }
    const tone::Sequence seq = receiver::toSequence(tones, receiver::DefaultReferenceDbfs);
    QElapsedTimer clock;
    clock.start();
    const std::vector<qint16> pcm = tone::render(seq, &error);
    // Nanoseconds, because at the target rate a minute of audio takes only about 0.6 s.
    const double renderS = double(clock.nsecsElapsed()) / 1e9;
    const double audioS = double(pcm.size()) / seq.rate;
    const double times = audioS / renderS;
    // Asks mix rather than speech, because the recording has been moved out of the optional, which
    // still counts as holding a value.
    out << "Rendering " << QString::number(audioS, 'f', 1) << " s with noise, dial tone, third tone"
        << (tones.impairments.mix ? " and speech" : " (no speech: codec2-examples missing)") << ": "
        << QString::number(double(pcm.size()) / renderS / 1e6, 'f', 1) << " M samples/s, "
        << QString::number(times, 'f', 0) << " × real time (target " << RenderTargetTimes << ")"
        << (error.isEmpty() ? QString() : QStringLiteral("; ") + error) << "\n";
    // Stored before the board is started, so the rendering figure survives the early return below.
    result.insert("render_times_real_time", times);

    testsupport::AudioServer audio;
    testsupport::SimBoard board;
    if (!audio.start() || !board.start(Receiver, &error)) {
        out << "Problem: " << (audio.error().isEmpty() ? error : audio.error()) << "\n";
        return result;
    }
    QTemporaryDir dir;
    const QString json = dir.filePath("run.json");
    clock.restart();
    testsupport::RigResult rig =
        testsupport::runRig({"test", "--port", board.port(), "--suite", "impairments", "--json", json}, SuiteTimeoutMs);
    const double suiteS = double(clock.elapsed()) / MsPerSecond;
    QStringList passed;
    for (const QJsonValue &v : readJson(json).value("vectors").toArray())
        if (v.toObject().value("passed").toBool())
            passed << v.toObject().value("name").toString();
    out << "Impairments suite: " << QString::number(suiteS, 'f', 1) << " s, exit " << rig.exitCode << ", passed "
        << passed.join(' ') << "\n";
    result.insert("suite_s", suiteS);
    result.insert("suite_passed", QJsonArray::fromStringList(passed));

    clock.restart();
    rig = testsupport::runRig({"errors", "--port", board.port(), "--digits", QString::number(ErrorDigits), "--snr-db",
                               "15", "--json", json},
                              ErrorsTimeoutMs);
    const double errorsS = double(clock.elapsed()) / MsPerSecond;
    const QJsonObject errors = readJson(json).value("errors").toObject();
    // The played audio: the digits and their pauses after the lead-in, as the rig reports it.
    const double playedS = (receiver::impairmentfigures::ImpairmentLeadInMs + ErrorDigits * 100.0) / MsPerSecond;
    // The percentage is the time beyond the audio: 108 s for 100 s of audio gives 8 % more, within
    // the target of 10 %.
    out << "errors --digits " << ErrorDigits << ": " << QString::number(errorsS, 'f', 1) << " s for "
        << QString::number(playedS, 'f', 1) << " s of audio (" << QString::number(100 * (errorsS / playedS - 1), 'f', 1)
        << " % more; target " << 100 * ErrorsTargetShare << " %), " << errors.value("missed").toInt() << " missed, "
        << errors.value("wrong").toInt() << " wrong, " << errors.value("extra").toInt() << " extra, exit "
        << rig.exitCode << "\n";
    result.insert("errors_s", errorsS);
    result.insert("errors_audio_s", playedS);
    return result;
}

} // namespace bench
