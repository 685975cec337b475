#pragma once

// Acceptance maps: where in a plane of two parameters the receiver takes a symbol, found by
// bisection along rays from a point it accepts. Every unfinished ray adds one tone to a round,
// each tone followed by the trials' silence, so that a whole round is one play.
//
//   RayMap map(MapKind::Frequency, frequencyRays("159D", 16, 5.25), 0.05);
//   while (!map.finished()) {
//       const QVector<Probe> round = map.nextRound();
//       map.record(acceptedByTheReceiver(round));   // one verdict per probe
//   }
//   const QVector<FrequencyMap> maps = frequencyMaps(map, profile);

#include "receiver/profile.h"
#include "receiver/suite.h"
#include "receiver/verdict.h"

#include <QString>
#include <QVector>

#include <optional>

namespace receiver {

enum class MapKind { Frequency, LevelTwist };
std::optional<MapKind> parseMapKind(const QString &name);
QString mapKindName(MapKind kind);

inline constexpr int DefaultMapRays = 16;
inline constexpr double DefaultOffsetResolutionPct = 0.05;
inline constexpr double DefaultTwistResolutionDb = 0.25;
inline constexpr double DefaultLevelStepDb = 5;
// How far past the non-operate figure a frequency ray looks: a receiver that takes more is
// reported as open there. Unstated, the reach is DefaultOffsetReachPct.
inline constexpr double OffsetReachShare = 1.5;
inline constexpr double DefaultOffsetReachPct = 5;
// Beyond this a tone comes nearer the next row's or column's frequency than its own.
inline constexpr double MaxOffsetReachPct = 6;
// How far a twist ray looks, in shares of the profile's widest twist (or DefaultTwistReachDb).
inline constexpr double TwistReachShare = 2;
inline constexpr double DefaultTwistReachDb = 12;
// Two components may peak together at most at this share of full scale (ramps and rounding).
inline constexpr double MapPeakShare = 0.98;

// One tone of a round and its shape.
struct Probe
{
    QChar symbol;
    ToneShape shape;
};

// Plane coordinates: frequency maps put the low-group offset on x and the high-group offset on
// y (both %); level-twist maps the low group's level (dBm0) on x and the twist (dB) on y.
ToneShape shapeAt(MapKind kind, double x, double y);

struct Ray
{
    QChar symbol;
    double originX = 0;
    double originY = 0;
    double angleDeg = 0;  // from the x axis, counter-clockwise
    double reach = 0;     // the farthest distance searched
};

struct MapVertex
{
    double angleDeg = 0;
    double x = 0;  // where the ray leaves what the receiver accepts
    double y = 0;
    double radius = 0;
    double uncertainty = 0;
    bool open = false;      // accepted as far as the ray reaches
    bool rejected = false;  // the origin itself was not accepted
    int plays = 0;          // rounds that held one of its tones
    // Stopped before the ray's interval narrowed to the resolution: the edge lies somewhere in
    // bracketFrom() to bracketTo() along the ray, and radius is only that bracket's middle.
    bool unresolved = false;
    double bracketFrom() const { return radius - uncertainty; }
    double bracketTo() const { return radius + uncertainty; }
};

// Bisects every ray at once: the first round plays each origin and each ray's farthest point,
// later rounds the middle of each ray's interval, until it is at most twice the resolution.
class RayMap
{
public:
    RayMap(MapKind kind, QVector<Ray> rays, double resolution);

    // The next round's tones; empty once finished.
    QVector<Probe> nextRound() const;
    // Whether the receiver took each tone of nextRound(), in its order.
    void record(const QVector<bool> &accepted);
    bool finished() const { return nextRound().isEmpty(); }
    // Rounds until finished, counted from the start.
    int plannedRounds() const;
    int roundsDone() const { return m_rounds; }
    QVector<MapVertex> vertices() const;
    const QVector<Ray> &rays() const { return m_rays; }
    MapKind kind() const { return m_kind; }
    double resolution() const { return m_resolution; }

private:
    struct State
    {
        double low = 0;   // accepted here
        double high = 0;  // not accepted here
        bool open = false;
        bool rejected = false;
        int plays = 0;
    };
    int originIndex(int ray) const;
    bool done(const State &state) const;

    MapKind m_kind;
    QVector<Ray> m_rays;
    double m_resolution;
    QVector<State> m_states;
    QVector<int> m_origins;  // per ray, its origin's index in the first round
    int m_originCount = 0;
    int m_rounds = 0;
};

// Rays for each symbol at evenly spread angles from its nominal point, one ray of each symbol
// in turn, so that neighbouring tones of a round are different symbols.
QVector<Ray> frequencyRays(const QString &symbols, int raysPerSymbol, double reachPct);
// Two rays per level (twist up and down), each level on its own symbol.
QVector<Ray> levelTwistRays(const QVector<double> &levelsDbm0, double reachDb, double referenceDbfs);
// The largest twist that keeps two components at levelDbm0 (low group) below MapPeakShare.
double twistHeadroomDb(double levelDbm0, double referenceDbfs);
// The levels from `from` to `to` in steps, both ends included.
QVector<double> mapLevels(double from, double to, double step);

// The default reaches from the profile's figures.
double offsetReachPct(const Profile &profile);
double twistReachDb(const Profile &profile);

// A group's accepted band along its own axis (the other group at its nominal frequency).
struct AcceptedBand
{
    double nominalHz = 0;
    double fromPct = 0;
    double toPct = 0;
    bool open = false;  // an end lies at the reach
    bool unresolved = false;  // an end comes from a ray a stopped map left unresolved
    double widthPct() const { return toPct - fromPct; }
    double centrePct() const { return (fromPct + toPct) / 2; }
};

struct FrequencyMap
{
    QChar symbol;
    QVector<MapVertex> vertices;  // by angle
    AcceptedBand low;
    AcceptedBand high;
    bool judged = false;  // the profile states offsets
    bool passed = true;   // false only where a point is known to leave the zone between
    int undecided = 0;    // unresolved points whose bracket still holds a limit: neither pass nor fail
    QString reason;       // why it passes or fails, or what is still open
};

struct LevelTwistRow
{
    double levelDbm0 = 0;
    MapVertex forward;  // twist up: the high group louder
    MapVertex reverse;
    // The twists (reverse, forward) that must be accepted at this level; none outside the range.
    std::optional<std::pair<double, double>> required;
    bool judged = false;
    bool passed = true;
    bool undecided = false;  // an unresolved ray's bracket still holds its limit
    QString reason;
};

struct LevelTwistMap
{
    QVector<LevelTwistRow> rows;
    bool judged = false;  // the profile states twist and a level range
    bool passed = true;
};

// Where a ray from the origin at this angle leaves the polygon of the vertices.
std::optional<double> radiusAlong(const QVector<MapVertex> &polygon, double angleDeg);

// The twists (reverse, forward) that must be accepted at a level of the low group: the profile's
// twist limits, narrowed so that the high group stays in the level range too; none outside it.
std::optional<std::pair<double, double>> operateTwists(const Profile &profile, double levelDbm0);

QVector<FrequencyMap> frequencyMaps(const RayMap &map, const Profile &profile);
LevelTwistMap levelTwistMap(const RayMap &map, const Profile &profile);

struct MapResult
{
    MapKind kind = MapKind::Frequency;
    double resolution = 0;
    double reach = 0;  // the farthest any ray looked
    int trials = 1;
    int rounds = 0;
    int plays = 0;
    double seconds = 0;
    QVector<FrequencyMap> frequency;
    std::optional<LevelTwistMap> levelTwist;
    bool incomplete = false;  // stopped: the rays' intervals so far
    bool judged() const;
    bool passed() const;
    // The widest half-bracket left over every ray: at most resolution once finished.
    double resolutionReached() const;
    int points() const;
    int unresolvedPoints() const;
};

// "%" for a frequency map, "dB" for a level-twist map.
QString mapUnit(MapKind kind);

// A round's tones as plays of at most maxTones tones each (trials count), in order.
QVector<QVector<Probe>> splitRound(const QVector<Probe> &round, int trials, int maxTones);
// One play of probes: each trials times over, each followed by the trials' silence.
ToneParams probesPlay(const QVector<Probe> &probes, int trials);
// Whether each probe was taken: its symbol seen once in at least half of its trials, each
// trial judged by the detections in its own window as scoreTrials does.
QVector<bool> scoreProbes(const QVector<Probe> &probes, int trials, double playStartMs, double delayMs,
                          const QVector<Detection> &detections);

} // namespace receiver
