/*
 * Holds the figures a receiver is judged by: three sets built in from standards, and others read
 * from JSON. A lookup by name or path tries the built-in sets first, then reads the file, scans
 * its raw bytes for repeated keys, fills a profile figure by figure and checks the whole for
 * ranges and contradictions. One table of member pointers ties each figure to its JSON key, unit
 * and meaning, and the reader, the writer, the row listing and the range messages go through it. A
 * figure may be unset, which means the profile states nothing about it. Failures are written
 * through the error pointer without a null test, so callers must pass a string.
 */
#include "receiver/profile.h"

#include "receiver/errorrate.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace receiver {

namespace {

// Beyond these a figure is a mistake: longer than any signal of the suite wants, farther off
// than the generator plays, louder or quieter than a sound card reaches.
constexpr double MaxTimeMs = 1000;
constexpr double MaxOffsetPct = 10;
constexpr double MinLevelDbm0 = -90;
constexpr double MaxLevelDbm0 = 6;
// Bounds both signs of twist: forward runs from 0 to 20, reverse from -20 to 0.
constexpr double MaxTwistDb = 20;

// The writer and the reader share these keys, so a change here also stops older profile files from
// being read.
const QString NameKey = QStringLiteral("name");
const QString TitleKey = QStringLiteral("title");
const QString FiguresKey = QStringLiteral("figures");
const QString ValueKey = QStringLiteral("value");
const QString SourceKey = QStringLiteral("source");

// Q.24 Table 1 gives each administration's figures in a column of its own; these rows are the
// ones the rig plays.
const QString Q24 = QStringLiteral("ITU-T Q.24, Table 1");
// q24("NTT", "pause duration") gives "ITU-T Q.24, Table 1, NTT column: pause duration".
QString q24(const char *column, const char *row)
{
    return QStringLiteral("%1, %2 column: %3").arg(Q24, QLatin1String(column), QLatin1String(row));
}
const QString Es201235 = QStringLiteral("ETSI ES 201 235-3, receiver timing requirements");

// Sets every figure but errorRateMaxPct. The 93 ms cycle less the 40 ms pause leaves 53 ms for the
// tone at the fastest rate.
Profile northAmerican()
{
    const auto na = [](const char *row) { return q24("North American", row); };
    Profile p;
    p.name = QStringLiteral("q24-na");
    p.title = QStringLiteral("ITU-T Q.24, North American figures");
    p.toneOperateMs = Figure{40, na("signal duration, operation")};
    p.toneNonOperateMs = Figure{23, na("signal duration, non-operation")};
    p.pauseOperateMs = Figure{40, na("pause duration")};
    p.breakBridgedMs = Figure{10, na("signal interruption")};
    p.digitCycleMs = Figure{93, na("signalling velocity")};
    p.offsetOperatePct = Figure{1.5, na("frequency tolerance, operation")};
    p.offsetNonOperatePct = Figure{3.5, na("frequency tolerance, non-operation")};
    p.levelMaxDbm0 = Figure{0, na("power level per frequency, operation (highest)")};
    p.levelMinDbm0 = Figure{-25, na("power level per frequency, operation (lowest)")};
    p.levelNonOperateDbm0 = Figure{-55, na("power level per frequency, non-operation")};
    p.twistForwardDb = Figure{4, na("power level difference between frequencies (high group louder)")};
    // Negative, because the high group is the quieter one; checkProfile refuses a reverse twist
    // above 0.
    p.twistReverseDb = Figure{-8, na("power level difference between frequencies (high group quieter)")};
    return p;
}

// Leaves breakBridgedMs unset, so untestedParameters names "break" for this profile. The 120 ms
// cycle less the 30 ms pause leaves 90 ms of tone.
Profile japanese()
{
    const auto ntt = [](const char *row) { return q24("NTT", row); };
    Profile p;
    p.name = QStringLiteral("q24-ntt");
    p.title = QStringLiteral("ITU-T Q.24, Japanese (NTT) figures");
    p.toneOperateMs = Figure{40, ntt("signal duration, operation")};
    p.toneNonOperateMs = Figure{24, ntt("signal duration, non-operation")};
    p.pauseOperateMs = Figure{30, ntt("pause duration")};
    p.digitCycleMs = Figure{120, ntt("signalling velocity")};
    p.offsetOperatePct = Figure{1.8, ntt("frequency tolerance, operation")};
    p.offsetNonOperatePct = Figure{3.0, ntt("frequency tolerance, non-operation")};
    p.levelMaxDbm0 = Figure{-3, ntt("power level per frequency, operation (highest)")};
    p.levelMinDbm0 = Figure{-24, ntt("power level per frequency, operation (lowest)")};
    p.levelNonOperateDbm0 = Figure{-29, ntt("power level per frequency, non-operation")};
    // One figure for both signs of the difference.
    p.twistForwardDb = Figure{5, ntt("power level difference between frequencies")};
    p.twistReverseDb = Figure{-5, ntt("power level difference between frequencies")};
    return p;
}

// Tone, pause and break times only: untestedParameters lists digit rate, frequency offset, level
// and twist for it.
Profile etsi()
{
    Profile p;
    p.name = QStringLiteral("es201235");
    p.title = QStringLiteral("ETSI ES 201 235-3, timing");
    p.toneOperateMs = Figure{40, Es201235 + QStringLiteral(": a tone over 40 ms shall be detected")};
    p.toneNonOperateMs = Figure{20, Es201235 + QStringLiteral(": a tone under 20 ms shall not")};
    p.pauseOperateMs = Figure{40, Es201235 + QStringLiteral(": a pause over 40 ms shall end the digit")};
    p.breakBridgedMs = Figure{20, Es201235 + QStringLiteral(": a pause under 20 ms shall not")};
    return p;
}

// Both ends count as inside; NaN and the infinities are outside whatever the bounds.
bool within(double v, double low, double high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

// The first key that comes twice in one object of json, which has parsed, and the key of the
// object it is in (empty at the top). QJsonDocument keeps the last of them without a word.
std::optional<std::pair<QString, QString>> duplicateKey(const QByteArray &json)
{
    // One object or array that is still open at the scan position. keyNext tells whether the next
    // string directly in an object is a key or a value; arrays carry it unused.
    struct Container
    {
        bool object = false;
        QString name;
        QSet<QString> keys;
        bool keyNext = true;
    };
    // A stack, the innermost container last. Each object has its own key set, so "value" may come
    // once in every figure.
    std::vector<Container> open;
    // A container opened inside an object is the value of the key read just before it, so this key
    // becomes its name.
    QString lastKey;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (!open.empty() && open.back().object && open.back().keyNext) {
                // Decoded by the JSON reader itself, so that an escaped key is the same key.
                const QByteArray token = json.mid(i, end - i + 1);
                const QString key = QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
                if (open.back().keys.contains(key))
                    return std::pair{key, open.back().name};
                open.back().keys.insert(key);
                open.back().keyNext = false;
                lastKey = key;
            }
            // Leaves i on the closing quote and the loop steps past it, so braces and commas
            // inside strings never count as structure.
            i = end;
        } else if (c == '{' || c == '[') {
            const bool inObject = !open.empty() && open.back().object;
            // A container in an array takes the array's name, and the top one has none. For
            // {"figures":{"toneOperateMs":{"value":1,"value":2}}} the result is "value" in
            // "toneOperateMs".
            open.push_back({c == '{', inObject ? lastKey : (open.empty() ? QString() : open.back().name), {}, true});
        } else if ((c == '}' || c == ']') && !open.empty()) {
            open.pop_back();
        } else if (c == ',' && !open.empty() && open.back().object) {
            // Only a comma directly in an object brings another key; one in an array separates
            // values.
            open.back().keyNext = true;
        }
    }
    return std::nullopt;
}

} // namespace

// The table's order is the order of figureRows. A new figure needs a row here to be read or
// written, and one in checkProfile's ranges to have its value bounded; a range without a row here
// would leave checkProfile no key to name.
const QVector<FigureField> &figureFields()
{
    static const QVector<FigureField> fields = {
        {"toneOperateMs", &Profile::toneOperateMs, "ms", "tones this long or longer must be accepted"},
        {"toneNonOperateMs", &Profile::toneNonOperateMs, "ms", "tones this long or shorter must be rejected"},
        {"pauseOperateMs", &Profile::pauseOperateMs, "ms", "pauses this long or longer must separate two digits"},
        {"breakBridgedMs", &Profile::breakBridgedMs, "ms", "breaks this long or shorter must be bridged"},
        {"digitCycleMs", &Profile::digitCycleMs, "ms", "the fastest digit rate, tone and pause"},
        {"offsetOperatePct", &Profile::offsetOperatePct, "%", "frequency offsets within this must be accepted"},
        {"offsetNonOperatePct", &Profile::offsetNonOperatePct, "%", "offsets this far or farther must be rejected"},
        {"levelMaxDbm0", &Profile::levelMaxDbm0, "dBm0", "the loudest level per component that must be accepted"},
        {"levelMinDbm0", &Profile::levelMinDbm0, "dBm0", "the quietest level per component that must be accepted"},
        {"levelNonOperateDbm0", &Profile::levelNonOperateDbm0, "dBm0", "this quiet or quieter must be rejected"},
        {"twistForwardDb", &Profile::twistForwardDb, "dB", "the high group this much louder must be accepted"},
        {"twistReverseDb", &Profile::twistReverseDb, "dB", "the high group this much quieter (negative) must be accepted"},
        {"errorRateMaxPct", &Profile::errorRateMaxPct, "%", "an error-rate run passes when its 95 % interval stays at or under this"},
    };
    return fields;
}

// A value of 1.5 with unit "%" reads "1.5 %".
QString FigureRow::valueText() const
{
    return value ? QStringLiteral("%1 %2").arg(*value).arg(unit) : QStringLiteral("not stated");
}

// Gives a row for every field, set or not, so a reader also sees what the profile leaves unstated.
QVector<FigureRow> figureRows(const Profile &profile)
{
    QVector<FigureRow> rows;
    for (const FigureField &f : figureFields()) {
        const std::optional<Figure> &figure = profile.*f.member;
        // The explicit optional is needed: a plain double and nullopt have no common type for the
        // conditional.
        rows.append({QLatin1String(f.key), figure ? std::optional<double>(figure->value) : std::nullopt,
                     QLatin1String(f.unit), figure ? figure->source : QString(), QLatin1String(f.meaning)});
    }
    return rows;
}

const QVector<Profile> &builtInProfiles()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QVector<Profile> profiles = {northAmerican(), japanese(), etsi()};
    return profiles;
}

// A built-in name wins over a file of the same name in the working directory; a path such as
// "./es201235" still reaches the file. Names must match exactly, case included.
std::optional<Profile> findProfile(const QString &nameOrFile, QString *error)
{
    for (const Profile &p : builtInProfiles())
        if (p.name == nameOrFile)
            return p;
    // A folder fails this test too, and gets the same message as a mistyped name, with the
    // built-in names to choose from.
    if (!QFileInfo(nameOrFile).isFile()) {
        QStringList names;
        for (const Profile &p : builtInProfiles())
            names << p.name;
        *error = QStringLiteral("Unknown profile \"%1\" (%2, or a JSON file)").arg(nameOrFile, names.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    QFile file(nameOrFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(nameOrFile, file.errorString());
        return std::nullopt;
    }
    std::optional<Profile> profile = readProfileJson(file.readAll(), error);
    // readProfileJson has left the bare reason in *error; here it gets the file in front, as in:
    // Profile lab.json: "figures" must be an object.
    if (!profile) {
        *error = QStringLiteral("Profile %1: %2").arg(nameOrFile, *error);
        return std::nullopt;
    }
    // Absolute, so the label still points to the file if the working directory changes.
    profile->file = QFileInfo(nameOrFile).absoluteFilePath();
    return profile;
}

// The file is empty for a built-in profile and for one read directly by readProfileJson; then the
// name stands alone.
QString profileLabel(const Profile &profile)
{
    if (profile.file.isEmpty())
        return profile.name;
    return QStringLiteral("%1 (from %2)").arg(profile.name, profile.file);
}

// Unset figures are left out rather than written as null, which the reader would refuse. The file
// path is not written either, so a profile read back from this has none.
QByteArray profileJson(const Profile &profile)
{
    QJsonObject figures;
    for (const FigureField &f : figureFields()) {
        const std::optional<Figure> &figure = profile.*f.member;
        if (figure)
            figures.insert(QLatin1String(f.key), QJsonObject{{ValueKey, figure->value}, {SourceKey, figure->source}});
    }
    return QJsonDocument(QJsonObject{{NameKey, profile.name}, {TitleKey, profile.title}, {FiguresKey, figures}})
        .toJson(QJsonDocument::Compact);
}

// Stops at the first problem and returns no profile, so a caller never gets a half-filled one.
std::optional<Profile> readProfileJson(const QByteArray &json, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    // Needs the raw bytes, since the parsed document has already dropped the earlier of two equal
    // keys. It must follow the parse check, because the scan relies on well-formed JSON.
    if (const auto twice = duplicateKey(json)) {
        *error = twice->second.isEmpty()
            ? QStringLiteral("\"%1\" comes twice").arg(twice->first)
            : QStringLiteral("\"%1\" comes twice in \"%2\"").arg(twice->first, twice->second);
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    // Unknown fields are refused rather than skipped, so a misspelt key cannot silently drop what
    // it was meant to set.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != NameKey && it.key() != TitleKey && it.key() != FiguresKey) {
            *error = QStringLiteral("unknown field \"%1\"").arg(it.key());
            return std::nullopt;
        }
    Profile profile;
    // Trimmed only for this test: a name of blanks is refused, but spaces around a real name are
    // kept.
    if (!root.value(NameKey).isString() || root.value(NameKey).toString().trimmed().isEmpty()) {
        *error = QStringLiteral("\"name\" must be a string that is not empty");
        return std::nullopt;
    }
    profile.name = root.value(NameKey).toString();
    // The title may be missing and is then empty; only a wrong type is an error.
    if (root.contains(TitleKey) && !root.value(TitleKey).isString()) {
        *error = QStringLiteral("\"title\" must be a string");
        return std::nullopt;
    }
    profile.title = root.value(TitleKey).toString();
    // A missing key fails here like a wrong type. An empty object passes and makes a profile that
    // states no figure.
    if (!root.value(FiguresKey).isObject()) {
        *error = QStringLiteral("\"figures\" must be an object");
        return std::nullopt;
    }
    const QJsonObject figures = root.value(FiguresKey).toObject();
    for (auto it = figures.begin(); it != figures.end(); ++it) {
        const auto field = std::find_if(figureFields().cbegin(), figureFields().cend(),
                                        [&](const FigureField &f) { return it.key() == QLatin1String(f.key); });
        if (field == figureFields().cend()) {
            *error = QStringLiteral("unknown figure \"%1\"").arg(it.key());
            return std::nullopt;
        }
        const QJsonObject figure = it.value().toObject();
        // A quoted number such as "40" is refused, as is null; a figure that is not stated must be
        // left out. toObject above yields an empty object for a wrong type, which this test then
        // catches.
        if (!it.value().isObject() || !figure.value(ValueKey).isDouble()) {
            *error = QStringLiteral("\"%1\" must be an object with a number \"value\"").arg(it.key());
            return std::nullopt;
        }
        for (auto f = figure.begin(); f != figure.end(); ++f)
            if (f.key() != ValueKey && f.key() != SourceKey) {
                *error = QStringLiteral("unknown field \"%1\" in \"%2\"").arg(f.key(), it.key());
                return std::nullopt;
            }
        if (figure.contains(SourceKey) && !figure.value(SourceKey).isString()) {
            *error = QStringLiteral("\"source\" of \"%1\" must be a string").arg(it.key());
            return std::nullopt;
        }
        // A missing source becomes an empty string.
        profile.*(field->member) = Figure{figure.value(ValueKey).toDouble(), figure.value(SourceKey).toString()};
    }
    // Runs once all figures are in, because its rules compare pairs and the file may give them in
    // any order.
    const QString problem = checkProfile(profile);
    if (!problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    return profile;
}

// Returns the first problem, or an empty string when there is none. Each figure's range comes
// first, then the rules between figures. An unset figure breaks no range, but some figures may not
// stand without their partner.
QString checkProfile(const Profile &p)
{
    struct Range
    {
        std::optional<Figure> Profile::*member;
        double low;
        double high;
    };
    // Both ends are allowed. A digit cycle holds a tone and a pause, so its limits are twice those
    // of a single time.
    const Range ranges[] = {
        {&Profile::toneOperateMs, 1, MaxTimeMs},      {&Profile::toneNonOperateMs, 1, MaxTimeMs},
        {&Profile::pauseOperateMs, 1, MaxTimeMs},     {&Profile::breakBridgedMs, 1, MaxTimeMs},
        {&Profile::digitCycleMs, 2, 2 * MaxTimeMs},   {&Profile::offsetOperatePct, 0, MaxOffsetPct},
        {&Profile::offsetNonOperatePct, 0, MaxOffsetPct}, {&Profile::levelMaxDbm0, MinLevelDbm0, MaxLevelDbm0},
        {&Profile::levelMinDbm0, MinLevelDbm0, MaxLevelDbm0}, {&Profile::levelNonOperateDbm0, MinLevelDbm0, MaxLevelDbm0},
        {&Profile::twistForwardDb, 0, MaxTwistDb},    {&Profile::twistReverseDb, -MaxTwistDb, 0},
        {&Profile::errorRateMaxPct, MinErrorRatePct, MaxErrorRatePct},
    };
    for (const Range &r : ranges) {
        const std::optional<Figure> &figure = p.*r.member;
        if (figure && !within(figure->value, r.low, r.high)) {
            // Finds the key by comparing member pointers. The result is used without a test for
            // the end, which holds because every member in ranges also has a row in figureFields.
            const auto field = std::find_if(figureFields().cbegin(), figureFields().cend(),
                                            [&](const FigureField &f) { return f.member == r.member; });
            return QStringLiteral("\"%1\" is %2, not from %3 to %4")
                .arg(QLatin1String(field->key))
                .arg(figure->value)
                .arg(r.low)
                .arg(r.high);
        }
    }
    // True when either figure is unset. Equal values fail: at 40 ms for both tone figures, a 40 ms
    // tone would have to be accepted and rejected at once.
    const auto below = [&](std::optional<Figure> Profile::*a, std::optional<Figure> Profile::*b) {
        return !(p.*a) || !(p.*b) || (p.*a)->value < (p.*b)->value;
    };
    if (!below(&Profile::toneNonOperateMs, &Profile::toneOperateMs))
        return QStringLiteral("\"toneNonOperateMs\" must lie under \"toneOperateMs\"");
    if (!below(&Profile::breakBridgedMs, &Profile::pauseOperateMs))
        return QStringLiteral("\"breakBridgedMs\" must lie under \"pauseOperateMs\"");
    if (!below(&Profile::offsetOperatePct, &Profile::offsetNonOperatePct))
        return QStringLiteral("\"offsetOperatePct\" must lie under \"offsetNonOperatePct\"");
    if (!below(&Profile::levelNonOperateDbm0, &Profile::levelMinDbm0))
        return QStringLiteral("\"levelNonOperateDbm0\" must lie under \"levelMinDbm0\"");
    // Together they bound one range of levels, so neither is taken alone. This test also lets the
    // next one read the maximum after testing only the minimum.
    if (p.levelMinDbm0.has_value() != p.levelMaxDbm0.has_value())
        return QStringLiteral("\"levelMinDbm0\" and \"levelMaxDbm0\" come together");
    // Equal values pass, unlike in the pairs above: the range is then a single level.
    if (p.levelMinDbm0 && p.levelMinDbm0->value > p.levelMaxDbm0->value)
        return QStringLiteral("\"levelMinDbm0\" must not lie above \"levelMaxDbm0\"");
    if (p.twistForwardDb.has_value() != p.twistReverseDb.has_value())
        return QStringLiteral("\"twistForwardDb\" and \"twistReverseDb\" come together");
    // Must precede the comparison below, which reads the pause without testing that it is set.
    if (p.digitCycleMs && !p.pauseOperateMs)
        return QStringLiteral("\"digitCycleMs\" needs \"pauseOperateMs\" (the fastest rate's pause)");
    // Equal values would leave no time for the tone: a 40 ms cycle with a 40 ms pause gives 0 ms.
    if (p.digitCycleMs && p.digitCycleMs->value <= p.pauseOperateMs->value)
        return QStringLiteral("\"digitCycleMs\" must lie above \"pauseOperateMs\"");
    return {};
}

// Names a parameter only when the profile gives no figure to test it by, so one tone figure of the
// two is enough to keep "tone duration" off the list. The error rate is not among them.
QStringList untestedParameters(const Profile &p)
{
    QStringList untested;
    if (!p.toneOperateMs && !p.toneNonOperateMs)
        untested << QStringLiteral("tone duration");
    if (!p.pauseOperateMs)
        untested << QStringLiteral("pause");
    if (!p.breakBridgedMs)
        untested << QStringLiteral("break");
    if (!p.digitCycleMs)
        untested << QStringLiteral("digit rate");
    if (!p.offsetOperatePct && !p.offsetNonOperatePct)
        untested << QStringLiteral("frequency offset");
    // levelMaxDbm0 needs no look here, since checkProfile lets it come only with levelMinDbm0. The
    // twist test below leaves out the reverse figure on the same ground.
    if (!p.levelMinDbm0 && !p.levelNonOperateDbm0)
        untested << QStringLiteral("level");
    if (!p.twistForwardDb)
        untested << QStringLiteral("twist");
    return untested;
}

} // namespace receiver
