#include "tone/wavfile.h"

#include <QDataStream>
#include <QSaveFile>

namespace tone {

namespace {

constexpr quint16 PcmFormat = 1;
constexpr quint16 Channels = 1;
constexpr quint16 BitsPerSample = 16;
constexpr quint32 FmtChunkBytes = 16;

} // namespace

QByteArray wavBytes(const std::vector<qint16> &samples, int rate)
{
    const quint32 dataBytes = quint32(samples.size() * sizeof(qint16));
    const quint16 blockAlign = Channels * BitsPerSample / 8;
    QByteArray bytes;
    bytes.reserve(WavHeaderBytes + int(dataBytes));
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(WavHeaderBytes - 8 + dataBytes);
    out.writeRawData("WAVE", 4);
    out.writeRawData("fmt ", 4);
    out << FmtChunkBytes << PcmFormat << Channels << quint32(rate) << quint32(rate) * blockAlign
        << blockAlign << BitsPerSample;
    out.writeRawData("data", 4);
    out << dataBytes;
    for (const qint16 sample : samples)
        out << sample;
    return bytes;
}

bool writeWav(const QString &path, const std::vector<qint16> &samples, int rate, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wavBytes(samples, rate)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace tone
