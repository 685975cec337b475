#pragma once

// Reads the recordings played under or instead of tones (speech, music, telephone calls):
// RIFF WAVE files of 16-bit PCM, G.711 µ-law or A-law, plain or WAVE_FORMAT_EXTENSIBLE,
// at any rate; the first channel, resampled to the rate asked for by libsamplerate.
//
//   QString error;
//   const auto speech = tone::readRecording(path, 48000, tone::MinRecordingSoundMs, &error);
//   if (!speech) ... error names the file and what is wrong with it ...
//   speech->samples;            // mono, 48000 a second
//
// A recording that holds less than minSoundMs of sound (10 ms blocks above SilenceDbfs)
// is refused, so that a test never counts what an empty or silent file failed to provoke.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tone {

// Speech shorter than a second says little about a receiver: it is refused before anything plays.
inline constexpr double MinRecordingSoundMs = 1000;
// A block this far under a full-scale sine's power is silence.
inline constexpr double SilenceDbfs = -60;
inline constexpr double SoundBlockMs = 10;
// Resampling is done in this build (libsamplerate found); elsewhere a file must come at the rate asked for.
bool canResample();

struct Recording
{
    std::vector<qint16> samples;
    int rate = 0;
    int fileRate = 0;    // the rate in the file, before resampling
    QString format;      // "16-bit PCM", "µ-law", "A-law"
    double soundMs = 0;  // how much of it is sound
};

// rate 0 keeps the file's own rate; minSoundMs 0 accepts a silent file.
std::optional<Recording> readRecording(const QString &path, int rate, double minSoundMs, QString *error);
// The same on the bytes of a file; path only names it in the error.
std::optional<Recording> parseRecording(const QByteArray &bytes, const QString &path, int rate,
                                        double minSoundMs, QString *error);

// G.711 expansions to 16-bit linear (ITU-T G.711, tables 1a and 2a).
qint16 expandMuLaw(quint8 code);
qint16 expandALaw(quint8 code);

// How long the samples sound, and the power of those parts in dBFS (a full-scale sine is 0 dBFS);
// the level of speech as the mix sets it.
double soundMs(const std::vector<qint16> &samples, int rate);
double soundingLevelDbfs(const std::vector<qint16> &samples, int rate);

} // namespace tone
