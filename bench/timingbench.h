#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The receiver timing's own accuracy: the fast sampler's period against the board's round trip,
// and the delays measured through the audio server against the reference receiver's truth,
// with each way of placing a play's first sample compared against that truth.
namespace bench {

struct SamplerFigures
{
    int replyDelayUs = 0;
    int readings = 0;
    int whole = 0;
    double periodMedianMs = 0;
    double periodP99Ms = 0;
    double roundTripMs = 0;  // the board's: its reply delay plus the line, as the readings' medians
    double ratio = 0;        // period median over round trip
};

struct ErrorFigures
{
    QString name;
    int count = 0;
    double biasMs = 0;  // mean of measured minus true
    double p95Ms = 0;   // of its size
};

struct TimingBenchResult
{
    QList<SamplerFigures> sampler;
    ErrorFigures detect;
    ErrorFigures release;
    double resolutionMs = 0;
    QString method;
    QList<ErrorFigures> estimates;  // a play's first sample, by each estimate, against the board's truth
    QStringList problems;
};

TimingBenchResult runTimingBench();
void printTimingTable(QTextStream &out, const TimingBenchResult &result);
QJsonObject timingJson(const TimingBenchResult &result);

} // namespace bench
