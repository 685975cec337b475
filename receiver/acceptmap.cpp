/*
 * Finds how far a receiver's acceptance extends along rays in a two-parameter plane, then judges
 * the result against a profile. The ray builders feed RayMap, whose nextRound and record must
 * alternate, since record matches verdicts to probes purely by order. splitRound, probesPlay and
 * scoreProbes turn a round into tones and the detections back into those verdicts. frequencyMaps
 * and levelTwistMap read the vertices, also from a map stopped early, and compare them with the
 * limits. A bracket that still holds a limit is counted as undecided, not as a failure.
 */
#include "receiver/acceptmap.h"

#include "common/units.h"
#include "receiver/chart.h"
#include "receiver/sweepplan.h"
#include "tone/sequence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace receiver {

namespace {

constexpr double DegreesPerTurn = 360;
constexpr double PassingRate = 0.5;
// One tolerance for percent, dB and degree comparisons, so that rounding does not turn an exact
// hit into a miss.
constexpr double Slack = 1e-9;

double radians(double degrees)
{
    return degrees * Pi / 180;
}

// How far a ray from the centre at this angle runs inside a square of half-side a.
double squareRadius(double halfSide, double angleDeg)
{
    // The ray leaves through the side that its larger direction component faces. With half-side
    // 1.5 that is 1.5 at 0° and 1.5 / 0.707 = 2.12 at 45°. The larger component is at least 0.707,
    // so the division cannot be by zero.
    const double c = std::abs(std::cos(radians(angleDeg)));
    const double s = std::abs(std::sin(radians(angleDeg)));
    return halfSide / std::max(c, s);
}

MapVertex vertexAt(const Ray &ray, double radius)
{
    MapVertex v;
    v.angleDeg = ray.angleDeg;
    v.radius = radius;
    v.x = ray.originX + radius * std::cos(radians(ray.angleDeg));
    v.y = ray.originY + radius * std::sin(radians(ray.angleDeg));
    // Removes rounding residue: the cosine of 90° comes out as a tiny number, which would
    // otherwise give a vertical ray from x = 0 a stray offset.
    if (std::abs(v.x) < Slack)
        v.x = 0;
    if (std::abs(v.y) < Slack)
        v.y = 0;
    return v;
}

} // namespace

std::optional<MapKind> parseMapKind(const QString &name)
{
    if (name == QLatin1String("frequency"))
        return MapKind::Frequency;
    if (name == QLatin1String("level-twist"))
        return MapKind::LevelTwist;
    return std::nullopt;
}

QString mapKindName(MapKind kind)
{
    return kind == MapKind::Frequency ? QStringLiteral("frequency") : QStringLiteral("level-twist");
}

ToneShape shapeAt(MapKind kind, double x, double y)
{
    if (kind == MapKind::Frequency)
        return {nominal::LevelDbm0, 0, x, y};
    return {x, y, 0, 0};
}

// m_states is sized from m_rays because the parameter has been moved from by then; this relies on
// m_rays being declared before m_states.
RayMap::RayMap(MapKind kind, QVector<Ray> rays, double resolution)
    : m_kind(kind), m_rays(std::move(rays)), m_resolution(resolution), m_states(m_rays.size())
{
    // Rays from the same point of the same symbol share the first round's tone there.
    QVector<int> firstOf;
    // Origin indexes are handed out in order of first use, which nextRound depends on. Rays with
    // symbols 1, 5, 1, 5 from one point get the indexes 0, 1, 0, 1 and an origin count of 2.
    for (int i = 0; i < m_rays.size(); ++i) {
        const Ray &r = m_rays.at(i);
        int found = -1;
        for (int k = 0; k < firstOf.size(); ++k) {
            const Ray &o = m_rays.at(firstOf.at(k));
            if (o.symbol == r.symbol && o.originX == r.originX && o.originY == r.originY)
                found = k;
        }
        if (found < 0) {
            found = int(firstOf.size());
            firstOf.append(i);
        }
        m_origins.append(found);
        m_states[i].high = r.reach;
    }
    m_originCount = int(firstOf.size());
}

int RayMap::originIndex(int ray) const
{
    return m_origins.at(ray);
}

bool RayMap::done(const State &s) const
{
    // The reported edge is the middle of the interval, so an interval of twice the resolution puts
    // it within one resolution of either end. Open and rejected rays have nothing to bisect and
    // end after the first round.
    return s.open || s.rejected || s.high - s.low <= 2 * m_resolution + Slack;
}

QVector<Probe> RayMap::nextRound() const
{
    QVector<Probe> probes;
    if (m_rounds == 0) {
        // The test holds only for the first ray of each origin, because the indexes were assigned
        // in this same ray order. Each shared origin is therefore probed once, at the position
        // that equals its index.
        for (int i = 0; i < m_rays.size(); ++i)
            if (originIndex(i) == probes.size()) {
                const Ray &r = m_rays.at(i);
                probes.append({r.symbol, shapeAt(m_kind, r.originX, r.originY)});
            }
        // The far points follow all origins, one per ray, so ray i's verdict is at m_originCount +
        // i in record.
        for (const Ray &r : m_rays) {
            const MapVertex far = vertexAt(r, r.reach);
            probes.append({r.symbol, shapeAt(m_kind, far.x, far.y)});
        }
        return probes;
    }
    for (int i = 0; i < m_rays.size(); ++i) {
        const State &s = m_states.at(i);
        if (done(s))
            continue;
        const MapVertex mid = vertexAt(m_rays.at(i), (s.low + s.high) / 2);
        probes.append({m_rays.at(i).symbol, shapeAt(m_kind, mid.x, mid.y)});
    }
    return probes;
}

// Must receive the verdicts of the round that nextRound gave for the current state. A verdict
// missing from the end of the list counts as not accepted, since QVector::value then returns
// false.
void RayMap::record(const QVector<bool> &accepted)
{
    if (m_rounds == 0) {
        for (int i = 0; i < m_rays.size(); ++i) {
            State &s = m_states[i];
            s.rejected = !accepted.value(originIndex(i));
            s.open = !s.rejected && accepted.value(m_originCount + i);
            s.plays = 1;
        }
    } else {
        // Skips finished rays by the same test and in the same order as nextRound, so that `at`
        // stays in step with the probes. Each ray is tested before its own interval changes.
        int at = 0;
        for (int i = 0; i < m_rays.size(); ++i) {
            State &s = m_states[i];
            if (done(s))
                continue;
            // An accepted middle becomes the new low, a refused one the new high. From 0 to 5, a
            // refusal at 2.5 leaves 0 to 2.5, and acceptance at 1.25 then leaves 1.25 to 2.5.
            const double mid = (s.low + s.high) / 2;
            (accepted.value(at++) ? s.low : s.high) = mid;
            ++s.plays;
        }
    }
    ++m_rounds;
}

// This is an upper bound, as open and rejected rays drop out after the first round. Reach 5.25 at
// resolution 0.05 gives log2(5.25 / 0.1) = 5.7, so 6 halvings and 7 rounds in all. Slack keeps an
// exact power of two from being rounded up to one halving more.
int RayMap::plannedRounds() const
{
    int most = 0;
    for (const Ray &r : m_rays) {
        if (r.reach <= 2 * m_resolution)
            continue;
        const double halvings = std::log2(r.reach / (2 * m_resolution));
        most = std::max(most, int(std::ceil(halvings - Slack)));
    }
    return 1 + most;
}

QVector<MapVertex> RayMap::vertices() const
{
    QVector<MapVertex> vertices;
    // Vertices keep the order of the rays, which lets callers match them by index. An interval
    // from 1.25 to 2.5 gives radius 1.875 and uncertainty 0.625; rejected and open vertices keep
    // uncertainty 0.
    for (int i = 0; i < m_rays.size(); ++i) {
        const State &s = m_states.at(i);
        const Ray &r = m_rays.at(i);
        MapVertex v;
        if (s.rejected) {
            v = vertexAt(r, 0);
        } else if (s.open) {
            v = vertexAt(r, r.reach);
        } else {
            v = vertexAt(r, (s.low + s.high) / 2);
            v.uncertainty = (s.high - s.low) / 2;
        }
        v.open = s.open;
        v.rejected = s.rejected;
        v.unresolved = !done(s);
        v.plays = s.plays;
        vertices.append(v);
    }
    return vertices;
}

QVector<Ray> frequencyRays(const QString &symbols, int raysPerSymbol, double reachPct)
{
    QVector<Ray> rays;
    for (int k = 0; k < raysPerSymbol; ++k)
        for (const QChar symbol : symbols)
            rays.append({symbol, 0, 0, DegreesPerTurn * k / raysPerSymbol, reachPct});
    return rays;
}

double twistHeadroomDb(double levelDbm0, double referenceDbfs)
{
    // The low group's amplitude as a share of full scale. The high group may use what is left of
    // MapPeakShare, and the twist is that remainder in dB above the low group. With reference -10
    // and level -10 the low group takes 0.1, leaving 0.88, or about 18.9 dB of twist.
    const double low = std::pow(10.0, (referenceDbfs + levelDbm0) / 20);
    // From half the peak share upwards the remainder is no louder than the low group, so there is
    // no room for upward twist.
    if (low >= MapPeakShare / 2)
        return 0;
    return 20 * std::log10(MapPeakShare - low) - (referenceDbfs + levelDbm0);
}

QVector<Ray> levelTwistRays(const QVector<double> &levelsDbm0, double reachDb, double referenceDbfs)
{
    QVector<Ray> rays;
    for (int i = 0; i < levelsDbm0.size(); ++i) {
        const double level = levelsDbm0.at(i);
        const QChar symbol = QLatin1Char(TrialSymbols[i % TrialSymbolCount]);
        // Only the upward ray is capped by the headroom, because it makes the high group louder
        // while the low group stays at its level. levelTwistMap relies on the order here, up
        // before down for each level.
        rays.append({symbol, level, 0, 90, std::min(reachDb, twistHeadroomDb(level, referenceDbfs))});
        rays.append({symbol, level, 0, -90, reachDb});
    }
    return rays;
}

QVector<double> mapLevels(double from, double to, double step)
{
    QVector<double> levels = stepValues(from, to, step);
    // Adds the end point when the steps do not land on it, and avoids a duplicate when they do. An
    // empty list stays empty.
    if (!levels.isEmpty() && std::abs(levels.last() - to) > Slack)
        levels.append(to);
    return levels;
}

double offsetReachPct(const Profile &profile)
{
    if (!profile.offsetNonOperatePct)
        return DefaultOffsetReachPct;
    // A non-operate figure of 3.5 % gives 5.25 %, and 5 % would give 7.5 % but is held to 6 %.
    // Until the cap applies, the share of 1.5 exceeds the square root of 2, so a diagonal ray
    // still gets past the corner of the non-operate square.
    return std::min(MaxOffsetReachPct, OffsetReachShare * profile.offsetNonOperatePct->value);
}

double twistReachDb(const Profile &profile)
{
    if (!profile.twistForwardDb)
        return DefaultTwistReachDb;
    // The reverse limit carries a negative sign, so it is negated to compare sizes: forward 4 and
    // reverse -8 give 2 * 8 = 16 dB. A profile with a forward limit must have a reverse one as
    // well.
    return TwistReachShare * std::max(profile.twistForwardDb->value, -profile.twistReverseDb->value);
}

// Intersects the ray with each edge between neighbouring vertices and keeps the farthest crossing.
// The vertices must be ordered by angle, or the edges would cut across the shape. The result is
// empty for an empty polygon or when no edge is met.
std::optional<double> radiusAlong(const QVector<MapVertex> &polygon, double angleDeg)
{
    if (polygon.isEmpty())
        return std::nullopt;
    const double dx = std::cos(radians(angleDeg));
    const double dy = std::sin(radians(angleDeg));
    // The origin is the polygon's own: each vertex lies at its radius along its angle.
    std::optional<double> best;
    for (int i = 0; i < polygon.size(); ++i) {
        const MapVertex &p = polygon.at(i);
        // The modulo joins the last vertex back to the first, closing the polygon.
        const MapVertex &q = polygon.at((i + 1) % polygon.size());
        const double px = p.radius * std::cos(radians(p.angleDeg));
        const double py = p.radius * std::sin(radians(p.angleDeg));
        const double ex = q.radius * std::cos(radians(q.angleDeg)) - px;
        const double ey = q.radius * std::sin(radians(q.angleDeg)) - py;
        // t * d = p + u * e
        const double det = dx * (-ey) + ex * dy;
        // No single crossing exists when the edge runs parallel to the ray or has no length, as
        // between two rejected vertices at the origin. The edge then counts only through its first
        // vertex, if that lies at the requested angle.
        if (std::abs(det) < Slack) {
            if (std::abs(p.angleDeg - angleDeg) < Slack)
                best = std::max(best.value_or(0), p.radius);
            continue;
        }
        // Cramer's rule for the equation above: t is the distance along the ray and u the position
        // along the edge. For the edge from (2, 0) to (0, 2) at 45°, t is 1.41 and u is 0.5.
        const double t = (px * (-ey) + ex * py) / det;
        const double u = (dx * py - dy * px) / det;
        // The tolerance lets a ray through a vertex still hit one of the edges that meet there. A
        // negative t would be a crossing behind the origin.
        if (t >= -Slack && u >= -Slack && u <= 1 + Slack)
            best = std::max(best.value_or(0), t);
    }
    return best;
}

namespace {

// Whether the polygon's edge along this angle leans on an unresolved vertex: the vertex at the
// angle, or either neighbour when none lies on it.
bool unresolvedAlong(const QVector<MapVertex> &polygon, double angleDeg)
{
    // fmod keeps the sign of its argument, so a turn is added and the remainder taken again: -90
    // becomes 270.
    const auto turn = [](double deg) { return std::fmod(std::fmod(deg, DegreesPerTurn) + DegreesPerTurn, DegreesPerTurn); };
    const double want = turn(angleDeg);
    const MapVertex *before = nullptr;
    const MapVertex *after = nullptr;
    for (const MapVertex &v : polygon) {
        // The gap is measured counter-clockwise from the wanted angle, so the smallest gap is the
        // next vertex and the largest is the previous one. For 180° among vertices at 0, 120 and
        // 240 the gaps are 180, 300 and 60, which picks 240 after and 120 before.
        const double gap = turn(v.angleDeg - want);
        if (gap < Slack || DegreesPerTurn - gap < Slack)
            return v.unresolved;
        if (!after || gap < turn(after->angleDeg - want))
            after = &v;
        if (!before || gap > turn(before->angleDeg - want))
            before = &v;
    }
    return (before && before->unresolved) || (after && after->unresolved);
}

AcceptedBand bandAlong(const QVector<MapVertex> &polygon, double plusDeg, double nominalHz)
{
    AcceptedBand band;
    band.nominalHz = nominalHz;
    band.toPct = radiusAlong(polygon, plusDeg).value_or(0);
    // The lower end is the radius in the opposite direction, negated to make it a signed offset. A
    // direction with no crossing contributes 0.
    band.fromPct = -radiusAlong(polygon, plusDeg + DegreesPerTurn / 2).value_or(0);
    for (const MapVertex &v : polygon) {
        // Taking the remainder by half a turn matches both ends of the axis at once. A remainder
        // just under 180 is also a match, hence the second test below. Only a vertex on the axis
        // itself can mark the band open.
        const double turn = std::fmod(std::abs(v.angleDeg - plusDeg), DegreesPerTurn / 2);
        if (v.open && (turn < Slack || DegreesPerTurn / 2 - turn < Slack))
            band.open = true;
    }
    for (const double along : {plusDeg, plusDeg + DegreesPerTurn / 2})
        if (unresolvedAlong(polygon, along))
            band.unresolved = true;
    return band;
}

enum class Check { Inside, Fails, Unknown };

struct PointCheck
{
    Check check = Check::Inside;
    QString reason;
};

// The worse of two checks: a known failure over what is still open.
void worsen(PointCheck &into, const PointCheck &other)
{
    // An equal check leaves `into` unchanged, so the reason that survives is that of the first
    // failure.
    if (other.check == Check::Fails && into.check != Check::Fails)
        into = other;
    else if (other.check == Check::Unknown && into.check == Check::Inside)
        into = other;
}

QString pct(double v)
{
    return chart::number(v) + QStringLiteral(" %");
}

QString db(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) + chart::number(v) + QStringLiteral(" dB");
}

// Where a twist ray left what is accepted: "+6 dB", "beyond +8 dB", "between 0 and +8 dB".
QString twistReached(const MapVertex &v)
{
    if (v.rejected)
        return QStringLiteral("none");
    if (v.open)
        return QStringLiteral("beyond ") + db(v.y);
    // Twist rays run straight along y, so the radius uncertainty applies to y unchanged. On a
    // reverse ray y is negative: -4 with uncertainty 2 reads as -6 to -2 dB.
    if (v.unresolved)
        return QStringLiteral("between %1 and %2").arg(db(v.y - v.uncertainty), db(v.y + v.uncertainty));
    return db(v.y);
}

// Must reach at least `must` along the ray (an operate limit): a bracket still holding it is open.
PointCheck reachesAtLeast(const MapVertex &v, double must, const QString &fails)
{
    // An unresolved vertex fails only if even the far end of its bracket falls short. With 1.5
    // asked, a bracket of 0 to 1.25 fails and one of 1.25 to 2.5 is unknown. A resolved vertex is
    // judged by its radius alone.
    const double reached = v.unresolved ? v.bracketTo() : v.radius;
    if (v.rejected || reached < must - Slack)
        return {Check::Fails, fails};
    if (v.unresolved && v.bracketFrom() < must - Slack)
        return {Check::Unknown, {}};
    return {};
}

// Must end by `most` along the ray (a non-operate limit).
PointCheck endsBy(const MapVertex &v, double most, const QString &fails)
{
    // Mirrors reachesAtLeast: here the near end must already be past the limit for a failure. With
    // a limit of 2, a bracket of 2.5 to 5 fails and one of 1.25 to 2.5 is unknown.
    const double reached = v.unresolved ? v.bracketFrom() : v.radius;
    if (v.open || reached > most + Slack)
        return {Check::Fails, fails};
    if (v.unresolved && v.bracketTo() > most + Slack)
        return {Check::Unknown, {}};
    return {};
}

PointCheck offsetCheck(const MapVertex &v, const Profile &profile)
{
    PointCheck result;
    const QString at = QStringLiteral("at %1°: ").arg(chart::number(v.angleDeg, 1));
    const QString accepted = v.rejected ? QStringLiteral("the nominal tone is not accepted")
                             : v.open   ? QStringLiteral("accepted as far as the ray looked (%1)").arg(pct(v.radius))
                             : v.unresolved ? QStringLiteral("accepted to between %1 and %2").arg(pct(v.bracketFrom()), pct(v.bracketTo()))
                                            : QStringLiteral("accepted to %1").arg(pct(v.radius));
    if (profile.offsetOperatePct) {
        // The figure limits each group's offset separately, which makes a square in the plane, so
        // the required distance grows towards the diagonals.
        const double must = squareRadius(profile.offsetOperatePct->value, v.angleDeg);
        worsen(result, reachesAtLeast(v, must, at + accepted + QStringLiteral(", operate asks %1").arg(pct(must))));
    }
    if (profile.offsetNonOperatePct) {
        const double most = squareRadius(profile.offsetNonOperatePct->value, v.angleDeg);
        worsen(result, endsBy(v, most, at + accepted + QStringLiteral(", non-operate from %1").arg(pct(most))));
    }
    return result;
}

} // namespace

QVector<FrequencyMap> frequencyMaps(const RayMap &map, const Profile &profile)
{
    QVector<FrequencyMap> maps;
    const QVector<MapVertex> vertices = map.vertices();
    for (int i = 0; i < map.rays().size(); ++i) {
        const QChar symbol = map.rays().at(i).symbol;
        auto it = std::find_if(maps.begin(), maps.end(), [&](const FrequencyMap &m) { return m.symbol == symbol; });
        if (it == maps.end()) {
            FrequencyMap m;
            m.symbol = symbol;
            maps.append(m);
            // Appending can reallocate the vector, so the iterator is taken afresh.
            it = maps.end() - 1;
        }
        it->vertices.append(vertices.at(i));
    }
    for (FrequencyMap &m : maps) {
        // Rays of one symbol need not arrive in angular order, and radiusAlong treats neighbours
        // in the list as the ends of an edge.
        std::sort(m.vertices.begin(), m.vertices.end(),
                  [](const MapVertex &a, const MapVertex &b) { return a.angleDeg < b.angleDeg; });
        const std::optional<tone::Frequencies> f = tone::nominalFrequencies(m.symbol);
        // The low group's offset lies on x and the high group's on y, hence 0° and 90°. A symbol
        // without nominal frequencies gets 0 Hz.
        m.low = bandAlong(m.vertices, 0, f ? f->lowHz : 0);
        m.high = bandAlong(m.vertices, 90, f ? f->highHz : 0);
        m.judged = profile.offsetOperatePct || profile.offsetNonOperatePct;
        PointCheck worst;
        for (const MapVertex &v : m.vertices) {
            const PointCheck c = offsetCheck(v, profile);
            if (c.check == Check::Unknown)
                ++m.undecided;
            worsen(worst, c);
        }
        // Undecided points leave the map passed, so `undecided` must be read along with it.
        // Without any limits the checks stay Inside and `passed` is true, which is why `judged` is
        // separate.
        m.passed = worst.check != Check::Fails;
        if (!m.judged)
            m.reason = QStringLiteral("the profile states no offset limit");
        else if (worst.check == Check::Fails)
            m.reason = worst.reason;
        else if (m.undecided > 0)
            m.reason = QStringLiteral("%1 of %2 points unresolved against the limits").arg(m.undecided).arg(m.vertices.size());
        else
            m.reason = QStringLiteral("every point lies between%1%2")
                           .arg(profile.offsetOperatePct
                                    ? QStringLiteral(" the operate ±%1").arg(pct(profile.offsetOperatePct->value))
                                    : QString(),
                                profile.offsetNonOperatePct
                                    ? QStringLiteral("%1 the non-operate ±%2")
                                          .arg(profile.offsetOperatePct ? QStringLiteral(" and") : QString(),
                                               pct(profile.offsetNonOperatePct->value))
                                    : QString());
    }
    return maps;
}

std::optional<std::pair<double, double>> operateTwists(const Profile &profile, double levelDbm0)
{
    // Only the forward limit and the minimum level are tested, so each must come with its
    // counterpart.
    if (!profile.twistForwardDb || !profile.levelMinDbm0)
        return std::nullopt;
    const double low = profile.levelMinDbm0->value;
    const double high = profile.levelMaxDbm0->value;
    // The low group itself must lie in the level range. With range -25 to 0 and twists -4 to 8,
    // level -2 gives -4 to 2, since the high group may rise only to 0; level -24 gives -1 to 8.
    if (levelDbm0 < low - Slack || levelDbm0 > high + Slack)
        return std::nullopt;
    // Both components stay in the level range: the high group at levelDbm0 + twist.
    return std::pair{std::max(profile.twistReverseDb->value, low - levelDbm0),
                     std::min(profile.twistForwardDb->value, high - levelDbm0)};
}

LevelTwistMap levelTwistMap(const RayMap &map, const Profile &profile)
{
    LevelTwistMap result;
    const QVector<MapVertex> vertices = map.vertices();
    // Takes the rays in the pairs levelTwistRays builds, forward then reverse. A last ray without
    // a partner is left out.
    for (int i = 0; i + 1 < map.rays().size(); i += 2) {
        LevelTwistRow row;
        row.levelDbm0 = map.rays().at(i).originX;
        row.forward = vertices.at(i);
        row.reverse = vertices.at(i + 1);
        result.rows.append(row);
    }
    result.judged = profile.twistForwardDb && profile.levelMinDbm0;
    if (!result.judged)
        return result;
    const auto accepted = [](const MapVertex &v) {
        return v.rejected ? QStringLiteral("the untwisted tone is not accepted")
                          : QStringLiteral("accepted to ") + twistReached(v);
    };
    for (LevelTwistRow &row : result.rows) {
        row.required = operateTwists(profile, row.levelDbm0);
        row.judged = row.required.has_value();
        if (!row.judged) {
            row.reason = QStringLiteral("outside the profile's level range");
            continue;
        }
        // Along a twist ray the radius is the twist's size: forward up, reverse down.
        PointCheck c = reachesAtLeast(row.forward, row.required->second,
                                      QStringLiteral("forward twist ") + accepted(row.forward)
                                          + QStringLiteral(", operate asks %1").arg(db(row.required->second)));
        // The required reverse twist is negated because radii are sizes: -4 dB asks for a radius
        // of 4. If both directions fail, the forward reason is kept.
        worsen(c, reachesAtLeast(row.reverse, -row.required->first,
                                 QStringLiteral("reverse twist ") + accepted(row.reverse)
                                     + QStringLiteral(", operate asks %1").arg(db(row.required->first))));
        row.passed = c.check != Check::Fails;
        row.undecided = c.check == Check::Unknown;
        row.reason = c.check == Check::Fails ? c.reason
                     : row.undecided        ? QStringLiteral("a twist is still unresolved")
                                             : QStringLiteral("accepts %1 to %2, operate asks %3 to %4")
                                                   .arg(twistReached(row.reverse), twistReached(row.forward),
                                                        db(row.required->first), db(row.required->second));
        // Rows outside the level range were skipped above, so they cannot fail the map, and
        // undecided rows do not fail it either.
        if (!row.passed)
            result.passed = false;
    }
    return result;
}

bool MapResult::judged() const
{
    if (levelTwist)
        return levelTwist->judged;
    return std::any_of(frequency.cbegin(), frequency.cend(), [](const FrequencyMap &m) { return m.judged; });
}

bool MapResult::passed() const
{
    // A stopped map never passes, even if no limit has been violated so far.
    if (incomplete)
        return false;
    if (levelTwist)
        return levelTwist->passed;
    return std::all_of(frequency.cbegin(), frequency.cend(), [](const FrequencyMap &m) { return m.passed; });
}

double MapResult::resolutionReached() const
{
    // Open and rejected vertices have uncertainty 0 and so do not widen the result.
    double widest = 0;
    for (const FrequencyMap &f : frequency)
        for (const MapVertex &v : f.vertices)
            widest = std::max(widest, v.uncertainty);
    if (levelTwist)
        for (const LevelTwistRow &r : levelTwist->rows)
            widest = std::max({widest, r.forward.uncertainty, r.reverse.uncertainty});
    return widest;
}

int MapResult::points() const
{
    int count = 0;
    for (const FrequencyMap &f : frequency)
        count += int(f.vertices.size());
    if (levelTwist)
        count += 2 * int(levelTwist->rows.size());
    return count;
}

int MapResult::unresolvedPoints() const
{
    int count = 0;
    for (const FrequencyMap &f : frequency)
        count += int(std::count_if(f.vertices.cbegin(), f.vertices.cend(), [](const MapVertex &v) { return v.unresolved; }));
    if (levelTwist)
        for (const LevelTwistRow &r : levelTwist->rows)
            count += int(r.forward.unresolved) + int(r.reverse.unresolved);
    return count;
}

QString mapUnit(MapKind kind)
{
    return kind == MapKind::Frequency ? QStringLiteral("%") : QStringLiteral("dB");
}

QVector<QVector<Probe>> splitRound(const QVector<Probe> &round, int trials, int maxTones)
{
    // Each probe takes `trials` tones, so 40 tones at 3 trials hold 13 probes, and 30 probes split
    // into 13, 13 and 4. The outer maximum keeps at least one probe per play, without which the
    // loop would not advance; the inner one prevents division by zero.
    const int perPlay = std::max(1, maxTones / std::max(1, trials));
    QVector<QVector<Probe>> plays;
    for (int at = 0; at < round.size(); at += perPlay)
        plays.append(round.mid(at, perPlay));
    return plays;
}

ToneParams probesPlay(const QVector<Probe> &probes, int trials)
{
    ToneParams play;
    play.levelDbm0 = nominal::LevelDbm0;
    // Runs through the whole probe list once per trial, so two probes play as A, B, A, B.
    // scoreProbes depends on this order to assign each tone to its probe.
    for (int t = 0; t < trials; ++t)
        for (const Probe &p : probes)
            play.steps.append({p.symbol, nominal::ToneMs, TrialGapMs, p.shape});
    return play;
}

QVector<bool> scoreProbes(const QVector<Probe> &probes, int trials, double playStartMs, double delayMs,
                          const QVector<Detection> &detections)
{
    constexpr double StepMs = nominal::ToneMs + TrialGapMs;
    // Windows are moved later by the receiver's delay less a lead, but never start before the
    // play. With a lead of 20 ms, a delay of 30 shifts them by 10 and a delay of 5 by nothing.
    const double shift = playStartMs + std::max(0.0, delayMs - TrialWindowLeadMs);
    const int count = int(probes.size()) * trials;
    QVector<int> taken(probes.size(), 0);
    for (int i = 0; i < count; ++i) {
        const double from = shift + i * StepMs;
        // The last window has no end, so a late detection of the final tone still counts.
        const double to = i + 1 < count ? from + StepMs : std::numeric_limits<double>::infinity();
        // Undoes the order of probesPlay: with 3 probes, tone 4 belongs to probe 1. With no probes
        // the loop does not run, so the modulo is never taken by zero.
        const int probe = i % int(probes.size());
        // The whole string must match, so a window with a repeated or an additional symbol is a
        // miss, just like an empty one.
        if (seenSymbols(detectionsBetween(detections, from, to)) == QString(probes.at(probe).symbol))
            ++taken[probe];
    }
    QVector<bool> accepted;
    // Exactly half is enough: 1 of 2 trials passes, while 3 trials need 2.
    for (const int n : taken)
        accepted.append(n >= PassingRate * trials);
    return accepted;
}

} // namespace receiver
