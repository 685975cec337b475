#pragma once

// Every run's plan and its limits, decided once for both front ends. A front end fills a
// request with plain settings and asks for the plan under a profile and a reference level;
// a refusal names the request's field, and the front end says it in its own words (dtmf-rig
// its option, the window its control's accessible name).
//
//   TimingRequest request;
//   request.toneMs = 3;
//   request.toneSource = QStringLiteral("--tone-ms");
//   PlanError why;
//   const std::optional<TimingPlan> plan = buildTimingPlan(request, profile, &why);
//   if (!plan)
//       fail(planErrorText(why, optionName));   // "--tone-ms must lie from 5 to 2000 ms, not 3"

#include "receiver/acceptmap.h"
#include "receiver/errorrate.h"
#include "receiver/profile.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace receiver {

namespace limits {

// Above this, two components at 0 dBm0 would reach full scale; below, the quietest vectors
// would sit under a sound card's noise.
inline constexpr double MinReferenceDbfs = -40;
inline constexpr double MaxReferenceDbfs = -7;
// A sound card's own output latency: USB cards and Bluetooth stay well under this.
inline constexpr double MaxOutputLatencyMs = 1000;

// A dial tone this far above the tones at the lowest level is at full scale.
inline constexpr double MaxDialToneDb = 30;

// Plays per sweep value: beyond a thousand a sweep of a few points takes hours.
inline constexpr int MaxSweepTrials = 1000;
inline constexpr double MaxThirdToneHz = 20000;

// A timed tone long enough for the slowest guard times and a timed pause long enough for the
// receiver to release; beyond two seconds either is a steady state, not a digit.
inline constexpr double MinTimingToneMs = 5;
inline constexpr double MaxTimingToneMs = 2000;
inline constexpr double MinTimingPauseMs = 5;
inline constexpr double MaxTimingPauseMs = 2000;
// Rounds of every symbol: a hundred give each symbol's p95 from a hundred tones; more make a
// run of long tones last hours.
inline constexpr int MaxTimingRepeats = 100;
// Quieter than this, a tone sits under a sound card's noise; louder than 0 dBm0, two
// components near full scale.
inline constexpr double MinTimingLevelDbm0 = -60;
inline constexpr double MaxTimingLevelDbm0 = 0;

// A map plays every point this often over; more would make a frequency map of four symbols
// last the better part of an hour.
inline constexpr int MaxMapTrials = 9;
inline constexpr int MinMapRays = 4;
inline constexpr int MaxMapRays = 72;
// Quieter than this, a level sits under a sound card's noise.
inline constexpr double MinMapLevelDbm0 = -60;
inline constexpr double MaxLevelStepDb = 40;
// A twist map's reach past twice the widest default leaves the region it looks for.
inline constexpr double MaxTwistReachDb = 2 * DefaultTwistReachDb;

// Beyond this a play takes hours.
inline constexpr int MaxErrorDigits = 100000;
// A tone's rise and fall (tone::Sequence's rampMs, 1 ms each) must fit into it.
inline constexpr double MinErrorToneMs = 2;
// An error-rate run quieter than this says nothing about the receiver a level sweep would not.
inline constexpr double MinErrorLevelDbm0 = -75;

} // namespace limits

// Plays per sweep value when none is asked for.
inline constexpr int DefaultTrials = 4;
// As data sheets count: a thousand digits tell 1 % from 0.1 %.
inline constexpr int DefaultErrorDigits = 1000;

// Why a request makes no plan: the request's member at fault, by its name ("toneMs"), and the
// reason with each member it names in braces ("{toneMs} must lie from 5 to 2000 ms, not 3"),
// so that each front end says the fields in its own words (planErrorText).
struct PlanError
{
    QString field;
    QString text;
};

// The error's text with every {member} put in the front end's words.
QString planErrorText(const PlanError &error, const std::function<QString(const QString &field)> &nameOf);

// The suite's vectors, chosen by name.
struct SuiteRequest
{
    Suite suite = Suite::Standard;
    std::optional<QStringList> only;  // none: every vector; an empty list names none
    double dialToneDb = SuiteSetup{}.dialToneDb;
    QString talkDown;                 // the impairments suite's speech; empty: the default recording
    QString speech;                   // also played, when given: no digit may be seen in it
    Impairments impairments;          // under every vector that plays tones
};

struct SuitePlan
{
    QVector<TestVector> vectors;
    Suite suite = Suite::Standard;  // for the report
};

struct SweepRequest
{
    SweepParam param = SweepParam::Duration;
    double from = 0;
    double to = 0;
    std::optional<double> step;        // none: bisect
    std::optional<double> resolution;  // none: the parameter's default
    int trials = DefaultTrials;
    TrialSetup setup;
};

struct SweepPlan
{
    SweepParam param = SweepParam::Duration;
    double from = 0;
    double to = 0;
    std::optional<double> step;  // none: bisect
    double resolution = 0;
    int trials = DefaultTrials;
    TrialSetup setup;
};

struct TimingRequest
{
    QString symbols = QString::fromLatin1(StandardSymbols);
    std::optional<double> toneMs;  // none: the profile's operate tone when useProfile, else nominal
    std::optional<double> pauseMs;
    // Where a given tone and pause came from, in the front end's words, for the report.
    QString toneSource;
    QString pauseSource;
    // Whether a tone and pause not given come from the profile; without, they are nominal.
    bool useProfile = true;
    QString nominalReason;  // why they are nominal when not useProfile, for the report
    int repeat = 8;
    double levelDbm0 = -10;
    double outputLatencyMs = 0;
};

struct MapRequest
{
    MapKind kind = MapKind::Frequency;
    QString symbols = QString::fromLatin1(QuickSymbols);  // frequency maps
    int rays = DefaultMapRays;                            // frequency maps
    std::optional<double> reach;                          // none: from the profile
    std::optional<double> resolution;                     // none: the kind's default
    std::optional<double> levelFromDbm0;                  // level-twist maps; none: the profile's
    std::optional<double> levelToDbm0;
    double levelStepDb = DefaultLevelStepDb;
    int trials = 1;
};

struct MapPlan
{
    MapKind kind = MapKind::Frequency;
    QString symbols = QString::fromLatin1(QuickSymbols);
    int rays = DefaultMapRays;
    double resolution = 0;
    double reach = 0;
    QVector<double> levelsDbm0;  // level-twist maps
    int trials = 1;
    QVector<Ray> directions;     // what the map bisects along
};

struct ErrorsRequest
{
    int digits = DefaultErrorDigits;
    double toneMs = nominal::ToneMs;
    double pauseMs = nominal::PauseMs;
    double levelDbm0 = nominal::LevelDbm0;
    std::optional<double> maxErrorRate;  // percent; none: the profile's, if it states one
    QString maxErrorRateSource;          // where a given one came from, in the front end's words
    Impairments impairments;  // its seed also draws the digits
};

struct ErrorsPlan
{
    ToneParams digits;  // seeded random digits with the impairments
    std::optional<double> maxRatePct;  // the highest error rate that passes; none: not judged
    QString maxRateSource;             // the request's words, or the profile's figure
};

struct TalkoffRequest
{
    QStringList speech;      // recordings to play; none and no synthetic: the default speakers
    bool synthetic = false;  // add speech by espeak-ng in several voices
};

struct TalkoffPlan
{
    // Where the synthetic voices were written; removed with the last copy of the plan.
    std::shared_ptr<QTemporaryDir> synthetic;
    QVector<TestVector> speech;
    QVector<double> lengthsMs;  // each recording's, for a front end's time left
};

// Real speakers, several minutes (codec2-examples, LGPL-2.1): what talk-off plays when given
// no file, and the talk-down vector's speech unless another is named.
inline constexpr char SpeechFolder[] = "/usr/share/codec2/wav";
inline constexpr const char *DefaultSpeechFiles[] = {"hts1a.wav", "hts2a.wav", "mmt1.wav", "morig.wav", "forig.wav",
                                                      "big_dog.wav", "cross.wav", "vk5qi.wav", "david4.wav",
                                                      "vk2tpm_004.wav", "ve9qrp.wav"};
inline constexpr char DefaultTalkDownFile[] = "vk5qi.wav";

// Reads the recording a mix names (mixName) at rate, refusing less than a second of sound;
// the error names "mix". The builders read it themselves; a play outside them calls this.
bool loadMix(Impairments &impairments, int rate, PlanError *error);

// A reference level a run can play at; the error names "referenceDbfs".
bool checkReferenceDbfs(double dbfs, PlanError *error);

// Each reads what the request names (recordings, espeak-ng) and checks every play it makes.
std::optional<SuitePlan> buildSuitePlan(const SuiteRequest &request, const Profile &profile, double referenceDbfs,
                                        PlanError *error);
std::optional<SweepPlan> buildSweepPlan(const SweepRequest &request, double referenceDbfs, PlanError *error);
std::optional<TimingPlan> buildTimingPlan(const TimingRequest &request, const Profile &profile, PlanError *error);
std::optional<MapPlan> buildMapPlan(const MapRequest &request, const Profile &profile, double referenceDbfs,
                                    PlanError *error);
std::optional<ErrorsPlan> buildErrorsPlan(const ErrorsRequest &request, const Profile &profile, double referenceDbfs,
                                          PlanError *error);
std::optional<TalkoffPlan> buildTalkoffPlan(const TalkoffRequest &request, PlanError *error);

// N digits drawn from all sixteen with a seeded generator, so that a run can be repeated.
QString randomDigits(int count, quint32 seed);

} // namespace receiver
