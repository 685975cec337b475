#pragma once

// The figures a receiver is judged against: the built-in profiles of the standards, or a
// user's own in the JSON shape profileJson() writes. A figure a profile does not state is not
// tested under it.
//
//   QString error;
//   const std::optional<receiver::Profile> p = receiver::findProfile("q24-ntt", &error);
//   if (p && p->offsetOperatePct) ... p->offsetOperatePct->value ...;
//   const QByteArray json = receiver::profileJson(*p);  // readProfileJson(json) gives it back

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace receiver {

// The rig's own test conditions, the same under every profile: the shape of a vector that
// varies one thing, and of every sweep trial (Q.24's nominal signal, inside every profile).
namespace nominal {
inline constexpr double ToneMs = 50;
inline constexpr double PauseMs = 50;
inline constexpr double LevelDbm0 = -10;
// The tone that carries a break, long enough that each half around a bridged break is heard.
inline constexpr double BridgedToneMs = 60;
} // namespace nominal

struct Figure
{
    double value = 0;
    QString source;  // clause and table of the standard, or the user's own words
};

struct Profile
{
    QString name;
    QString title;
    QString file;  // where a user's profile was read from, absolute; empty for a built-in one
    std::optional<Figure> toneOperateMs;        // tones this long or longer must be accepted
    std::optional<Figure> toneNonOperateMs;     // tones this long or shorter must be rejected
    std::optional<Figure> pauseOperateMs;       // pauses this long or longer must separate two digits
    std::optional<Figure> breakBridgedMs;       // breaks this long or shorter must be bridged
    std::optional<Figure> digitCycleMs;         // the fastest digit rate, tone plus pause
    std::optional<Figure> offsetOperatePct;     // frequency offsets within ± this must be accepted
    std::optional<Figure> offsetNonOperatePct;  // offsets of ± this or beyond must be rejected
    std::optional<Figure> levelMaxDbm0;         // per component, the operate range's top
    std::optional<Figure> levelMinDbm0;         // and its bottom
    std::optional<Figure> levelNonOperateDbm0;  // this quiet or quieter must be rejected
    std::optional<Figure> twistForwardDb;       // high group louder by up to this must be accepted
    std::optional<Figure> twistReverseDb;       // high group quieter (a negative figure)
    std::optional<Figure> errorRateMaxPct;      // an error-rate run passes when shown at or under this
};

// One figure of the table: its JSON key, its place in Profile, its unit and what it means.
struct FigureField
{
    const char *key;
    std::optional<Figure> Profile::*member;
    const char *unit;
    const char *meaning;
};
const QVector<FigureField> &figureFields();

// Every figure of the table under a profile, in its order, as `dtmf-rig profiles` and the
// window's Figures view show them: a figure the profile does not state has no value.
struct FigureRow
{
    QString key;
    std::optional<double> value;
    QString unit;
    QString source;
    QString meaning;
    QString valueText() const;  // "40 ms", or "not stated"
};
QVector<FigureRow> figureRows(const Profile &profile);

inline constexpr char DefaultProfileName[] = "q24-na";

const QVector<Profile> &builtInProfiles();
// A built-in profile by name, or a JSON file of one; the error names the field that is wrong.
std::optional<Profile> findProfile(const QString &nameOrFile, QString *error);
// How the profile is shown: a built-in one by its name, a user's by its name and file
// ("q24-na (from /home/me/ours.json)"), so that a file cannot pass for a built-in profile.
QString profileLabel(const Profile &profile);

QByteArray profileJson(const Profile &profile);
// A key that comes twice in one object is refused: a JSON reader would keep only the last.
std::optional<Profile> readProfileJson(const QByteArray &json, QString *error);
// Empty when the figures can be played and agree with each other, else the field and why.
QString checkProfile(const Profile &profile);

// What the profile states nothing about, in words ("frequency offset", "twist", ...).
QStringList untestedParameters(const Profile &profile);

} // namespace receiver
