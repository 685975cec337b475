#pragma once

// RIFF WAVE files: PCM, 16-bit, mono.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace tone {

inline constexpr int WavHeaderBytes = 44;

// The whole file's bytes.
QByteArray wavBytes(const std::vector<qint16> &samples, int rate);
// False, with the reason naming the file in *error, when it cannot be written.
bool writeWav(const QString &path, const std::vector<qint16> &samples, int rate, QString *error);

} // namespace tone
