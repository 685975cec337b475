#pragma once

#include "receiver/profile.h"
#include "tone/recording.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <utility>

namespace receiver {

// A tone's levels and frequencies, when one tone of a play differs from the rest.
struct ToneShape
{
    double levelDbm0 = -10;  // low group; the high group adds the twist
    double twistDb = 0;      // high group minus low group
    double lowOffsetPct = 0;
    double highOffsetPct = 0;
    bool operator==(const ToneShape &o) const
    {
        return levelDbm0 == o.levelDbm0 && twistDb == o.twistDb && lowOffsetPct == o.lowOffsetPct
               && highOffsetPct == o.highOffsetPct;
    }
};

// One tone and the silence after it.
struct ToneStep
{
    QChar symbol;
    double toneMs = 0;
    double pauseMs = 0;
    std::optional<ToneShape> shape;  // none: the play's own
};

// A sine under the whole play, at a level in dBm0.
struct SteadyComponent
{
    double hz = 0;
    double levelDbm0 = 0;
};

// What plays under the tones, for the whole play (lead-in and pauses included).
struct Impairments
{
    std::optional<double> snrDb;      // the weaker component's power over the noise's (band-limited)
    std::optional<double> noiseDbm0;  // or the noise's power
    quint32 seed = 1;
    QVector<SteadyComponent> dialTone;
    std::optional<SteadyComponent> thirdTone;
    std::shared_ptr<const tone::Recording> mix;  // at the play's rate
    QString mixName;
    double mixDbm0 = 0;
    // The impairments alone before the first tone, so that a receiver's filters have settled.
    double leadInMs = 0;

    bool any() const { return snrDb || noiseDbm0 || !dialTone.isEmpty() || thirdTone || mix; }
};

// What one play holds: the tones and their shared shape. Thin on purpose, so that it maps
// straight onto the generator's sequence.
struct ToneParams
{
    QVector<ToneStep> steps;
    double levelDbm0 = -10;  // low group; the high group adds the twist
    double twistDb = 0;      // high group minus low group
    double lowOffsetPct = 0;
    double highOffsetPct = 0;
    double breakMs = 0;      // a gap of this length in the middle of every tone
    Impairments impairments;
};

// Each field of own where it is set, else extra's; a lead-in once anything plays under the tones.
Impairments mergeImpairments(const Impairments &own, const Impairments &extra);

ToneParams uniformTones(const QString &symbols, double toneMs, double pauseMs);
QString symbolsOf(const ToneParams &params);
// Length of the play, lead-in and pauses included.
double playLengthMs(const ToneParams &params);

// The dBFS of each group's component when one component at 0 dBm0 is referenceDbfs.
std::pair<double, double> componentLevelsDbfs(const ToneParams &params, double referenceDbfs);
// The shape a step sounds with: its own, or the play's.
ToneShape shapeOf(const ToneParams &params, const ToneStep &step);

enum class Expect { EachOnce, NoneSeen };

struct TestVector
{
    QString name;
    QString played;  // what the table shows
    ToneParams tone;
    Expect expect = Expect::EachOnce;
    QString recording;  // a WAV file played in place of the tones
    const char *figure = nullptr;  // the profile's figure it plays, by its key; none for the rig's own
};

inline constexpr double DefaultReferenceDbfs = -10.0;
inline constexpr char StandardSymbols[] = "123A456B789C*0#D";
// Each frequency of both groups once.
inline constexpr char QuickSymbols[] = "159D";

enum class Suite { Standard, Quick, Impairments };
std::optional<Suite> parseSuite(const QString &name);
QString suiteName(Suite suite);

// What the impairments suite needs from outside: the speech for talk-down and the dial tone's
// height over the tones.
struct SuiteSetup
{
    std::shared_ptr<const tone::Recording> speech;
    QString speechName;
    double dialToneDb = 18;
};

// The vectors of the figures the profile states, in a fixed order; the impairments suite's are
// the same under every profile.
QVector<TestVector> suiteVectors(const Profile &profile, Suite suite, const SuiteSetup &setup = {});
// The impairments under every vector that plays tones.
void addImpairments(QVector<TestVector> &vectors, const Impairments &extra);
// Speech must not make the receiver see digits.
TestVector speechVector(const QString &wavFile);

// The vectors named in only (all when it is empty), in suite order; an unknown name is an error.
std::optional<QVector<TestVector>> selectVectors(const QVector<TestVector> &vectors,
                                                 const QStringList &only, QString *error);

} // namespace receiver
