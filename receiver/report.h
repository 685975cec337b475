#pragma once

#include "receiver/acceptmap.h"
#include "receiver/profile.h"
#include "receiver/sweepplan.h"
#include "receiver/verdict.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace receiver {

// Played tones over pin 7's high times for one vector, on the run's clock.
struct TimingTrace
{
    QString vector;
    QVector<Interval> played;
    QVector<Interval> pinHigh;
};

struct RunReport
{
    QString command;  // "test", "sweep" or "map"
    QString port;
    QString device;
    QString started;  // ISO 8601
    double referenceDbfs = DefaultReferenceDbfs;
    std::optional<double> calibrationMs;
    QVector<VectorResult> vectors;
    QVector<SweepResult> sweeps;
    std::optional<MapResult> map;
    std::optional<TimingTrace> timing;
    Profile profile;
    QStringList untested;  // what the profile states nothing about, when vectors were played
};

// The charts' colours.
inline constexpr char OperateColour[] = "#2e7d32";
inline constexpr char NonOperateColour[] = "#c62828";
inline constexpr char BetweenColour[] = "#f9a825";
inline constexpr char CurveColour[] = "#1565c0";
inline constexpr char BoundaryColour[] = "#ef6c00";
inline constexpr char PinColour[] = "#6a1b9a";
inline constexpr double BandOpacity = 0.16;

bool reportPassed(const RunReport &report);

// Round steps (1, 2 or 5 times a power of ten) inside [low, high], the step nearest to a count of them.
QVector<double> niceTicks(double low, double high, int count);

QString sweepChartSvg(const SweepResult &sweep);
QString timingDiagramSvg(const TimingTrace &trace);
// One symbol's accepted region over the profile's operate and non-operate squares.
QString frequencyMapSvg(const FrequencyMap &map, const Profile &profile, double reachPct);
// The accepted twist at each level over the profile's operate rectangle.
QString levelTwistSvg(const LevelTwistMap &map, const Profile &profile);
QString zoneColour(Zone zone);
// A page that needs nothing from outside: no script, no font, no image file.
QString reportHtml(const RunReport &report);
QByteArray reportJson(const RunReport &report);
QByteArray junitXml(const RunReport &report);
// The result table for the terminal.
QString resultTable(const RunReport &report);

} // namespace receiver
