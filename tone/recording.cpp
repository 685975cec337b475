#include "tone/recording.h"

#include "common/units.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

#ifdef DTMF_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

namespace tone {

namespace {

constexpr int RiffHeaderBytes = 12;
constexpr int ChunkHeaderBytes = 8;
constexpr int MinFormatBytes = 16;
constexpr int ExtensibleFormatBytes = 40;
constexpr quint16 PcmFormat = 1;
constexpr quint16 ALawFormat = 6;
constexpr quint16 MuLawFormat = 7;
constexpr quint16 ExtensibleFormat = 0xFFFE;
constexpr int ExtensibleSubFormatOffset = 24;
// Rates a recording may come at; anything outside is a broken header.
constexpr int MinFileRate = 4000;
constexpr int MaxFileRate = 192000;
constexpr double FullScaleSinePower = 32767.0 * 32767.0 / 2;

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

// Blocks of SoundBlockMs whose power reaches SilenceDbfs; calls with each one.
template<typename Visit>
void soundingBlocks(const std::vector<qint16> &samples, int rate, Visit visit)
{
    const std::size_t block = std::max<std::size_t>(1, std::size_t(std::lround(rate * SoundBlockMs / MsPerSecond)));
    const double gate = FullScaleSinePower * std::pow(10.0, SilenceDbfs / 10);
    for (std::size_t at = 0; at + block <= samples.size(); at += block) {
        double energy = 0;
        for (std::size_t i = at; i < at + block; ++i)
            energy += double(samples[i]) * samples[i];
        if (energy / double(block) >= gate)
            visit(energy, block);
    }
}

std::optional<std::vector<qint16>> resample(const std::vector<qint16> &in, int from, int to, QString *why)
{
#ifdef DTMF_HAVE_SAMPLERATE
    std::vector<float> input(in.size());
    src_short_to_float_array(in.data(), input.data(), int(in.size()));
    const double ratio = double(to) / from;
    std::vector<float> output(std::size_t(std::ceil(double(in.size()) * ratio)) + 1);
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = long(input.size());
    data.data_out = output.data();
    data.output_frames = long(output.size());
    data.src_ratio = ratio;
    // The medium sinc converter: 97 dB of signal-to-noise and a pass band to 90 % of the lower Nyquist.
    const int result = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
    if (result != 0) {
        *why = QString::fromUtf8(src_strerror(result));
        return std::nullopt;
    }
    std::vector<qint16> out(std::size_t(data.output_frames_gen));
    src_float_to_short_array(output.data(), out.data(), int(out.size()));
    return out;
#else
    Q_UNUSED(in);
    *why = QStringLiteral("it is at %1 Hz, and this build cannot resample to %2 Hz").arg(from).arg(to);
    return std::nullopt;
#endif
}

} // namespace

bool canResample()
{
#ifdef DTMF_HAVE_SAMPLERATE
    return true;
#else
    return false;
#endif
}

qint16 expandMuLaw(quint8 code)
{
    // G.711: the code is sent inverted; sign, three bits of segment, four of step.
    const int u = ~code & 0xFF;
    const int segment = (u >> 4) & 0x07;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << segment) - 0x84;
    return qint16((u & 0x80) ? -magnitude : magnitude);
}

qint16 expandALaw(quint8 code)
{
    // G.711: even bits inverted; sign set means positive.
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 0x07;
    int magnitude = (a & 0x0F) << 4;
    magnitude = segment == 0 ? magnitude + 8 : (magnitude + 0x108) << (segment - 1);
    return qint16((a & 0x80) ? magnitude : -magnitude);
}

double soundMs(const std::vector<qint16> &samples, int rate)
{
    std::size_t sounding = 0;
    soundingBlocks(samples, rate, [&](double, std::size_t block) { sounding += block; });
    return rate > 0 ? double(sounding) * MsPerSecond / rate : 0;
}

double soundingLevelDbfs(const std::vector<qint16> &samples, int rate)
{
    double energy = 0;
    std::size_t count = 0;
    soundingBlocks(samples, rate, [&](double e, std::size_t block) {
        energy += e;
        count += block;
    });
    if (count == 0)
        return -std::numeric_limits<double>::infinity();
    return 10 * std::log10(energy / double(count) / FullScaleSinePower);
}

std::optional<Recording> parseRecording(const QByteArray &bytes, const QString &path, int rate,
                                        double minSoundMs, QString *error)
{
    const auto bad = [&](const QString &why) {
        *error = QStringLiteral("cannot use %1: %2").arg(path, why);
        return std::nullopt;
    };
    if (bytes.size() < RiffHeaderBytes || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return bad(QStringLiteral("not a WAV file (no RIFF WAVE header)"));
    quint16 format = 0;
    int channels = 0;
    int bits = 0;
    Recording recording;
    qsizetype at = RiffHeaderBytes;
    bool found = false;
    while (at + ChunkHeaderBytes <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = le32(bytes.constData() + at + 4);
        const qsizetype body = at + ChunkHeaderBytes;
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        if (id == "fmt ") {
            if (available < MinFormatBytes)
                return bad(QStringLiteral("its format chunk is short"));
            const char *f = bytes.constData() + body;
            format = le16(f);
            channels = le16(f + 2);
            recording.fileRate = int(le32(f + 4));
            bits = le16(f + 14);
            if (format == ExtensibleFormat) {
                if (available < ExtensibleFormatBytes)
                    return bad(QStringLiteral("its extensible format chunk is short"));
                format = le16(f + ExtensibleSubFormatOffset);
            }
        } else if (id == "data") {
            const bool pcm16 = format == PcmFormat && bits == 16;
            const bool g711 = (format == MuLawFormat || format == ALawFormat) && bits == 8;
            if (!pcm16 && !g711)
                return bad(format == 0 ? QStringLiteral("its data comes before its format")
                                       : QStringLiteral("format %1 with %2 bits; 16-bit PCM, µ-law and A-law are read")
                                             .arg(format).arg(bits));
            if (channels < 1)
                return bad(QStringLiteral("it has no channels"));
            if (recording.fileRate < MinFileRate || recording.fileRate > MaxFileRate)
                return bad(QStringLiteral("sample rate %1 Hz, not from %2 to %3 Hz")
                               .arg(recording.fileRate).arg(MinFileRate).arg(MaxFileRate));
            const int frameBytes = channels * bits / 8;
            const qsizetype frames = available / frameBytes;
            recording.samples.reserve(std::size_t(frames));
            const char *d = bytes.constData() + body;
            for (qsizetype i = 0; i < frames; ++i) {
                const char *first = d + i * frameBytes;
                if (pcm16)
                    recording.samples.push_back(qint16(le16(first)));
                else if (format == MuLawFormat)
                    recording.samples.push_back(expandMuLaw(quint8(*first)));
                else
                    recording.samples.push_back(expandALaw(quint8(*first)));
            }
            recording.format = pcm16 ? QStringLiteral("16-bit PCM")
                                     : format == MuLawFormat ? QStringLiteral("µ-law") : QStringLiteral("A-law");
            found = true;
            break;
        }
        at = body + size + (size & 1);
    }
    if (!found)
        return bad(QStringLiteral("it has no data chunk"));
    recording.rate = recording.fileRate;
    if (rate > 0 && rate != recording.fileRate) {
        QString why;
        std::optional<std::vector<qint16>> resampled = resample(recording.samples, recording.fileRate, rate, &why);
        if (!resampled)
            return bad(why);
        recording.samples = std::move(*resampled);
        recording.rate = rate;
    }
    recording.soundMs = soundMs(recording.samples, recording.rate);
    if (recording.soundMs < minSoundMs)
        return bad(QStringLiteral("it holds %1 ms of sound, less than the %2 ms needed")
                       .arg(recording.soundMs, 0, 'f', 0).arg(minSoundMs));
    return recording;
}

std::optional<Recording> readRecording(const QString &path, int rate, double minSoundMs, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return parseRecording(file.readAll(), path, rate, minSoundMs, error);
}

} // namespace tone
