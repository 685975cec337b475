#pragma once

#include "receiver/acceptmap.h"
#include "receiver/outputs.h"
#include "receiver/profile.h"
#include "receiver/report.h"
#include "receiver/suite.h"
#include "receiver/sweepplan.h"
#include "receiver/timing.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace rig {

inline constexpr int DefaultTrials = 4;
inline constexpr int MaxTrials = 1000;
// As data sheets count: a thousand digits tell 1 % from 0.1 %; beyond this a play takes hours.
inline constexpr int DefaultErrorDigits = 1000;
inline constexpr int MaxErrorDigits = 100000;
// Real speakers, several minutes (codec2-examples, LGPL-2.1); what talk-off plays when given no file.
inline constexpr char SpeechFolder[] = "/usr/share/codec2/wav";
inline constexpr const char *DefaultSpeechFiles[] = {"hts1a.wav", "hts2a.wav", "mmt1.wav", "morig.wav", "forig.wav",
                                                      "big_dog.wav", "cross.wav", "vk5qi.wav", "david4.wav",
                                                      "vk2tpm_004.wav", "ve9qrp.wav"};
// The talk-down vector's speech unless --talk-down names another.
inline constexpr char DefaultTalkDownFile[] = "vk5qi.wav";
// A map plays every point this often over; more would make a frequency map of four symbols
// last the better part of an hour.
inline constexpr int MaxMapTrials = 9;
inline constexpr int MinMapRays = 4;
inline constexpr int MaxMapRays = 72;

// What every receiver-test subcommand takes: the board, the sound card, the level, the
// profile, how to read the pins and where the results go.
struct SessionOptions
{
    bool help = false;
    QString port;         // the first of ports
    QStringList ports;    // each board's, in order; one unless the subcommand takes several
    QStringList serials;  // each board's serial number, paired with ports; empty when none given
    bool skipMissing = false;  // a board that does not answer is left out instead of ending the run
    QString device;
    double referenceDbfs = receiver::DefaultReferenceDbfs;
    receiver::Profile profile;
    receiver::Sampling sampling = receiver::Sampling::Fast;
    double outputLatencyMs = 0;
    receiver::OutputOptions outputs;
};

struct ReceiverTestOptions : SessionOptions
{
    QVector<receiver::TestVector> vectors;
};

struct SweepOptions : SessionOptions
{
    receiver::SweepParam param = receiver::SweepParam::Duration;
    receiver::TrialSetup setup;
    double from = 0;
    double to = 0;
    std::optional<double> step;  // none: bisect
    double resolution = 0;
    int trials = DefaultTrials;
};

// The profile is read as for the others; the digits are nominal under any.
struct ErrorsOptions : SessionOptions
{
    receiver::ToneParams digits;  // seeded random digits with the impairments
    std::optional<double> maxRatePct;  // the highest error rate that passes; none: not judged
};

struct TalkoffOptions : SessionOptions
{
    // Where the synthetic voices were written; removed when the options go.
    std::shared_ptr<QTemporaryDir> synthetic;
    QVector<receiver::TestVector> speech;
};

struct MapOptions : SessionOptions
{
    receiver::MapKind kind = receiver::MapKind::Frequency;
    QString symbols = QString::fromLatin1(receiver::QuickSymbols);  // frequency maps
    int rays = receiver::DefaultMapRays;
    double resolution = 0;
    double reach = 0;
    QVector<double> levelsDbm0;  // level-twist maps
    int trials = 1;
};

struct TimingOptions : SessionOptions
{
    receiver::TimingPlan plan;
};

struct ProfilesOptions
{
    bool help = false;
    bool json = false;
    QString only;  // a profile's name or file; empty: the built-in ones
};

// N digits drawn from all sixteen with a seeded generator, so that a run can be repeated.
QString randomDigits(int count, quint32 seed);
std::optional<ErrorsOptions> parseErrorsOptions(const QStringList &arguments, QString *error);
std::optional<TalkoffOptions> parseTalkoffOptions(const QStringList &arguments, QString *error);
QString errorsHelp();
QString talkoffHelp();

// arguments[0] is the program's name; a bad option gives none and an error that names it.
std::optional<ReceiverTestOptions> parseReceiverTestOptions(const QStringList &arguments, QString *error);
std::optional<SweepOptions> parseSweepOptions(const QStringList &arguments, QString *error);
std::optional<MapOptions> parseMapOptions(const QStringList &arguments, QString *error);
std::optional<ProfilesOptions> parseProfilesOptions(const QStringList &arguments, QString *error);
std::optional<TimingOptions> parseTimingOptions(const QStringList &arguments, QString *error);
QString receiverTestHelp();
QString timingHelp();
QString sweepHelp();
QString mapHelp();
QString profilesHelp();
// The profile's figures as lines for the terminal: key, value with unit, source.
QString profileText(const receiver::Profile &profile);


} // namespace rig
