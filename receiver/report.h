#pragma once

#include "receiver/acceptmap.h"
#include "receiver/chart.h"
#include "receiver/finding.h"
#include "receiver/profile.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"
#include "receiver/verdict.h"

#include <QByteArray>
#include <QMap>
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

// Why a run ended before its end: the user's stop (Stop, Ctrl-C), the board's link, the audio
// output, or another error.
enum class StopCause { None, User, Board, Audio, Error };

struct RunReport
{
    QString command;  // "test", "sweep", "map" or "timing"
    QString suite;    // the vectors' suite ("standard", "quick", "impairments", "talk-off"); empty for the rest
    QString port;
    QString device;
    QString started;  // ISO 8601
    double referenceDbfs = DefaultReferenceDbfs;
    std::optional<double> calibrationMs;
    QVector<VectorResult> vectors;
    QVector<SweepResult> sweeps;
    std::optional<MapResult> map;
    std::optional<TimingTrace> timing;
    std::optional<TimingResult> receiverTiming;  // dtmf-rig timing
    std::optional<SamplingStats> sampling;       // how the run read the pins
    std::optional<AudioTimeBase> audio;          // how well it placed the tones
    std::optional<ErrorRun> errors;
    Profile profile;
    QStringList untested;  // what the profile states nothing about, when vectors were played
    bool incomplete = false;  // stopped before its end: what was measured until then
    StopCause stopCause = StopCause::None;
    QString stopDetail;  // the error that ended it, when one did
};

// How far off a vector's delays may be, from how the run read the pins; none without readings.
std::optional<double> delayResolutionMs(const RunReport &report);
// A vector table's delay heading: "detect ms", or "detect ±3.9 ms" once the resolution is known.
QString delayHeading(const QString &edge, std::optional<double> resolutionMs);
// A median delay at the digits of its resolution; "-" when none was measured.
QString delayCell(const std::optional<double> &ms, std::optional<double> resolutionMs);

// The stop's cause in words ("the board was disconnected or stopped answering: ..."); empty for none.
QString stopCauseText(const RunReport &report);
// The cause as the JSON names it ("user", "board", "audio", "error"); empty for none.
QString stopCauseName(StopCause cause);

// What speech made the receiver see: counts per symbol over the recordings' length.
struct TalkOff
{
    int detections = 0;
    double seconds = 0;
    QMap<QString, int> bySymbol;
    static constexpr double SecondsPerHour = 3600;
    double perHour() const { return seconds > 0 ? detections * SecondsPerHour / seconds : 0; }
};
TalkOff talkOff(const QVector<VectorResult> &speechResults);
// The digits seen in speech, their count an hour and each symbol's count, judged against none
// seen (as every speech vector is); stopped, only a digit seen is judged, the rest not measured.
QVector<Finding> talkOffFindings(const TalkOff &talkOff, bool stopped);

// The charts' colours (receiver/chart.h), by what they show in the report.
inline constexpr auto &OperateColour = chart::colours::Operate;
inline constexpr auto &NonOperateColour = chart::colours::NonOperate;
inline constexpr auto &BetweenColour = chart::colours::Between;
inline constexpr auto &CurveColour = chart::colours::Curve;
inline constexpr auto &BoundaryColour = chart::colours::Boundary;
inline constexpr auto &PinColour = chart::colours::Pin;
inline constexpr double BandOpacity = 0.16;

// Every judged result of the run: its vectors, sweeps, map and timing.
QVector<Finding> reportFindings(const RunReport &report);

// The run's verdict in one line for the window: "PASS: ...", "FAIL: ...", "INCOMPLETE: ..." or
// "NOT JUDGED: ...", with the finding of a sweep and the names of failed vectors or symbols.
QString verdictLine(const RunReport &report);

// An incomplete run has not passed, whatever its results so far.
bool reportPassed(const RunReport &report);
// Whether there is a limit to judge the run against: the profile's for a map or sweep, a highest
// rate for an error-rate run (a suite or a timing always is). Unjudged, nothing failed and nothing
// passed either.
bool reportJudged(const RunReport &report);

using chart::niceTicks;

// The charts of receiver/resultcharts.h as SVG.
QString sweepChartSvg(const SweepResult &sweep);
// Each point's digit error rate with its 95 % interval as a bar, on a logarithmic axis.
QString errorRateChartSvg(const SweepResult &sweep);
// One symbol's accepted region over the profile's operate and non-operate squares.
QString frequencyMapSvg(const FrequencyMap &map, const Profile &profile, double reachPct);

// A map's table as the window shows it: a row per symbol or per level, the verdict last.
struct MapRow
{
    QStringList cells;  // as many as mapColumns, the verdict's words last
    Finding finding;
};
QStringList mapColumns(MapKind kind);
QVector<MapRow> mapRows(const MapResult &map);
// "resolution reached ±0.19 dB (0.25 dB asked)"; a stopped map adds its unresolved points.
QString mapResolutionText(const MapResult &map);
QString zoneColour(Zone zone);
// A page that needs nothing from outside: no script, no font, no image file.
QString reportHtml(const RunReport &report);
QByteArray reportJson(const RunReport &report);
QByteArray junitXml(const RunReport &report);
// The result table for the terminal.
QString resultTable(const RunReport &report);

} // namespace receiver
