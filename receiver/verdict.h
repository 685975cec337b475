#pragma once

#include "dtmf/codetable.h"
#include "dtmf/decoder.h"
#include "receiver/errorrate.h"
#include "receiver/suite.h"
#include "receiver/timing.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace receiver {

struct Detection
{
    double ms = 0;
    QString symbol;
};

struct Interval
{
    double fromMs = 0;
    double toMs = 0;
};

// The decoder's key changes (case-exact, as the monitor tells them): a change to a key of the
// code table is one detection.
QVector<Detection> detectionsFrom(const QVector<KeyChange> &changes);
QVector<Detection> detectionsBetween(const QVector<Detection> &detections, double fromMs, double toMs);
QString seenSymbols(const QVector<Detection> &detections);

// When pin 7 (tone valid) was high; one still high at the end is closed at endMs.
QVector<Interval> pinHighIntervals(const QVector<KeyChange> &changes, int pin, double endMs);
using dtmf::ToneValidPin;

// Where each tone sounds in a play that starts at startMs; a bridged break splits a tone in two.
QVector<Interval> toneIntervals(const ToneParams &params, double startMs);

struct VectorResult
{
    QString name;
    QString played;
    QString expected;
    QString seen;
    bool passed = false;
    QVector<Detection> detections;
    // Pin 7's median delays over the vector's tones, from the stamped readings.
    std::optional<double> medianDetectMs;
    std::optional<double> medianReleaseMs;
    // Each tone's times, for the row's diagram; none for a recording.
    QVector<ToneTiming> tones;
    // Against the played digits; for a vector that must give none, everything seen is extra.
    DigitErrors errors;
    double playedMs = 0;  // the signal's length
    // What was played, so that every output can state its conditions in full.
    ToneParams tone;
    QString recording;
};

VectorResult judgeVector(const TestVector &vector, const QVector<Detection> &detections);
// Why a failed vector failed, in words for a CI log.
QString failureText(const VectorResult &result);

// From the start of the tone to the first rise of pin 7 at or after it; none when it never rose.
std::optional<double> calibrationDelayMs(const QVector<KeyChange> &changes, double toneStartMs);

} // namespace receiver
