#include "bench/receiverbench.h"

#include "common/units.h"
#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bench {

namespace {

constexpr int SuiteTimeoutMs = 300000;
constexpr int SweepTimeoutMs = 180000;
constexpr double SuiteTargetS = 120;
constexpr double SweepTargetS = 60;
// The board's receiver: inside the standard everywhere, its duration boundary at 30 ms.
constexpr double SetDurationMs = 30;
constexpr double DurationWithinMs = 2;
constexpr double SweepResolutionMs = 1;
const QStringList Receiver{"--listen",        "--receiver",    "reference", "--accept-ms", "32",
                           "--reject-ms",     "28",            "--bridge-ms", "14",        "--tolerance-pct",
                           "2.5",             "--twist-db",    "+6,-10",    "--min-level-dbfs", "-45"};
const QStringList Sweep{"--param", "duration", "--from", "16", "--to", "46", "--bisect", "--resolution", "1"};

// The map's receiver: its own window per group and sign, twist +6/-10, each tone from -40 dBFS.
const QStringList MapReceiver{"--listen", "--receiver", "reference", "--accept-ms", "32", "--reject-ms", "28",
                              "--bridge-ms", "14", "--low-tolerance-pct", "+2,-3", "--high-tolerance-pct",
                              "+2.6,-1.8", "--twist-db", "+6,-10", "--min-level-dbfs", "-40"};
constexpr double LowAbovePct = 2.0;
constexpr double LowBelowPct = 3.0;
constexpr double HighAbovePct = 2.6;
constexpr double HighBelowPct = 1.8;
constexpr double ForwardTwistDb = 6;
constexpr double ReverseTwistDb = -10;
constexpr double MinLevelDbm0 = -30;  // -40 dBFS at the default -10 dBFS for 0 dBm0
constexpr double FrequencyMapTargetS = 180;
constexpr int VertexPlaysTarget = 10;
constexpr double VertexWithinPct = 0.1;
constexpr double TwistWithinDb = 0.5;
constexpr int MapTimeoutMs = 400000;

double windowRadius(double angleDeg)
{
    const double c = std::cos(angleDeg * Pi / 180);
    const double s = std::sin(angleDeg * Pi / 180);
    double r = std::numeric_limits<double>::infinity();
    if (c > 1e-9)
        r = std::min(r, LowAbovePct / c);
    if (c < -1e-9)
        r = std::min(r, LowBelowPct / -c);
    if (s > 1e-9)
        r = std::min(r, HighAbovePct / s);
    if (s < -1e-9)
        r = std::min(r, HighBelowPct / -s);
    return r;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject{};
}

ReceiverRun timed(const QStringList &arguments, int timeoutMs, testsupport::RigResult *rig)
{
    QElapsedTimer clock;
    clock.start();
    *rig = testsupport::runRig(arguments, timeoutMs);
    return {double(clock.elapsed()) / MsPerSecond, false, {}};
}

QString stats(const QList<ReceiverRun> &runs)
{
    if (runs.isEmpty())
        return QStringLiteral("| | | |");
    QList<double> s;
    for (const ReceiverRun &r : runs)
        s << r.seconds;
    const double mean = std::accumulate(s.cbegin(), s.cend(), 0.0) / s.size();
    return QStringLiteral("| %1 | %2 | %3 |")
        .arg(mean, 0, 'f', 1)
        .arg(*std::min_element(s.cbegin(), s.cend()), 0, 'f', 1)
        .arg(*std::max_element(s.cbegin(), s.cend()), 0, 'f', 1);
}

int wrong(const QList<ReceiverRun> &runs)
{
    return int(std::count_if(runs.cbegin(), runs.cend(), [](const ReceiverRun &r) { return !r.right; }));
}

QJsonArray runsJson(const QList<ReceiverRun> &runs)
{
    QJsonArray array;
    for (const ReceiverRun &r : runs)
        array.append(QJsonObject{{"seconds", r.seconds}, {"right", r.right}, {"detail", r.detail}});
    return array;
}

} // namespace

bool startClosedLoop(testsupport::AudioServer &audio, testsupport::SimBoard &board, const QStringList &boardArguments,
                     QStringList *problems)
{
    if (!audio.start()) {
        *problems << audio.error();
        return false;
    }
    QString error;
    if (!board.start(boardArguments, &error)) {
        *problems << error;
        return false;
    }
    return true;
}

ReceiverBenchResult runReceiverBench(int repeats)
{
    ReceiverBenchResult result;
    testsupport::AudioServer audio;
    testsupport::SimBoard board;
    if (!startClosedLoop(audio, board, Receiver, &result.problems))
        return result;
    QTemporaryDir out;
    const QString json = out.filePath(QStringLiteral("run.json"));
    for (int i = 0; i < repeats; ++i) {
        testsupport::RigResult rig;
        ReceiverRun suite = timed({"test", "--port", board.port(), "--json", json}, SuiteTimeoutMs, &rig);
        QStringList failed;
        const QJsonArray vectors = readJson(json).value("vectors").toArray();
        for (const QJsonValue &v : vectors)
            if (!v.toObject().value("passed").toBool())
                failed << v.toObject().value("name").toString();
        suite.right = rig.exitCode == 0 && vectors.size() == 16 && failed.isEmpty();
        suite.detail = failed.isEmpty() ? QStringLiteral("%1 vectors passed").arg(vectors.size())
                                        : QStringLiteral("failed: ") + failed.join(' ');
        result.suites << suite;

        ReceiverRun sweep = timed(QStringList{"sweep", "--port", board.port(), "--json", json} + Sweep,
                                  SweepTimeoutMs, &rig);
        const QJsonObject found = readJson(json).value("sweeps").toArray().at(0).toObject();
        const QJsonObject boundary = found.value("boundary").toObject();
        const double value = boundary.value("value").toDouble();
        const double uncertainty = boundary.value("uncertainty").toDouble();
        sweep.right = rig.exitCode == 0 && boundary.value("found").toBool()
                      && std::abs(value - SetDurationMs) <= DurationWithinMs && uncertainty <= SweepResolutionMs;
        sweep.detail = QStringLiteral("%1 ± %2 ms in %3 plays")
                           .arg(value, 0, 'f', 2)
                           .arg(uncertainty, 0, 'f', 2)
                           .arg(found.value("points").toArray().size());
        result.sweeps << sweep;
    }
    return result;
}

MapBenchResult runMapBench()
{
    MapBenchResult result;
    testsupport::AudioServer audio;
    testsupport::SimBoard board;
    if (!startClosedLoop(audio, board, MapReceiver, &result.problems))
        return result;
    QTemporaryDir out;
    const QString json = out.filePath(QStringLiteral("map.json"));

    testsupport::RigResult rig;
    MapBenchRun frequency;
    frequency.what = QStringLiteral("frequency map of 1 5 9 D, 16 rays, 0.05 %");
    QElapsedTimer clock;
    clock.start();
    rig = testsupport::runRig({"map", "--port", board.port(), "--kind", "frequency", "--json", json}, MapTimeoutMs);
    frequency.seconds = double(clock.elapsed()) / MsPerSecond;
    QJsonObject map = readJson(json).value("map").toObject();
    frequency.plays = map.value("plays").toInt();
    int vertices = 0;
    for (const QJsonValue &symbol : map.value("symbols").toArray())
        for (const QJsonValue &value : symbol.toObject().value("polygon").toArray()) {
            const QJsonObject v = value.toObject();
            const double angle = v.value("angleDeg").toDouble();
            const double truth = windowRadius(angle);
            const double error = std::hypot(v.value("lowPct").toDouble() - truth * std::cos(angle * Pi / 180),
                                            v.value("highPct").toDouble() - truth * std::sin(angle * Pi / 180));
            frequency.worstError = std::max(frequency.worstError, error);
            frequency.mostPlaysPerVertex = std::max(frequency.mostPlaysPerVertex, v.value("plays").toInt());
            ++vertices;
        }
    frequency.right = rig.exitCode == 0 && vertices == 64 && frequency.seconds <= FrequencyMapTargetS
                      && frequency.mostPlaysPerVertex <= VertexPlaysTarget && frequency.worstError <= VertexWithinPct;
    result.runs << frequency;

    MapBenchRun levels;
    levels.what = QStringLiteral("level-twist map, -25 to 0 dBm0 in 5 dB steps, 0.25 dB");
    clock.restart();
    rig = testsupport::runRig({"map", "--port", board.port(), "--kind", "level-twist", "--json", json}, MapTimeoutMs);
    levels.seconds = double(clock.elapsed()) / MsPerSecond;
    map = readJson(json).value("map").toObject();
    levels.plays = map.value("plays").toInt();
    int rows = 0;
    for (const QJsonValue &value : map.value("levels").toArray()) {
        const QJsonObject row = value.toObject();
        const double level = row.value("levelDbm0").toDouble();
        const QJsonObject forward = row.value("forward").toObject();
        const QJsonObject reverse = row.value("reverse").toObject();
        // The loudest levels cannot reach +6 dB below full scale: there the ray stops short.
        if (!forward.value("open").toBool())
            levels.worstError = std::max(levels.worstError, std::abs(forward.value("twistDb").toDouble() - ForwardTwistDb));
        levels.worstError = std::max(levels.worstError, std::abs(reverse.value("twistDb").toDouble()
                                                                 - std::max(ReverseTwistDb, MinLevelDbm0 - level)));
        levels.mostPlaysPerVertex = std::max({levels.mostPlaysPerVertex, forward.value("plays").toInt(),
                                              reverse.value("plays").toInt()});
        ++rows;
    }
    levels.right = rig.exitCode == 0 && rows == 6 && levels.mostPlaysPerVertex <= VertexPlaysTarget
                   && levels.worstError <= TwistWithinDb;
    result.runs << levels;
    return result;
}

void printMapTable(QTextStream &out, const MapBenchResult &result)
{
    out << "| acceptance map | s | plays | most plays per vertex | worst vertex error | right |\n";
    out << "|---|---|---|---|---|---|\n";
    for (const MapBenchRun &r : result.runs)
        out << "| " << r.what << " | " << QString::number(r.seconds, 'f', 1) << " | " << r.plays << " | "
            << r.mostPlaysPerVertex << " | " << QString::number(r.worstError, 'f', 3) << " | "
            << (r.right ? "yes" : "NO") << " |\n";
    out << "Targets: the frequency map in at most " << FrequencyMapTargetS << " s, each vertex in at most "
        << VertexPlaysTarget << " plays; vertices within " << VertexWithinPct << " % and " << TwistWithinDb
        << " dB of the receiver's set limits.\n";
    for (const QString &problem : result.problems)
        out << "Problem: " << problem << "\n";
}

QJsonObject mapJson(const MapBenchResult &result)
{
    QJsonArray runs;
    for (const MapBenchRun &r : result.runs)
        runs.append(QJsonObject{{"what", r.what},
                                {"seconds", r.seconds},
                                {"plays", r.plays},
                                {"most_plays_per_vertex", r.mostPlaysPerVertex},
                                {"worst_error", r.worstError},
                                {"right", r.right}});
    return {{"runs", runs}, {"problems", QJsonArray::fromStringList(result.problems)}};
}

void printReceiverTable(QTextStream &out, const ReceiverBenchResult &result)
{
    out << "| receiver test | runs | mean s | min s | max s | target s | wrong verdicts |\n";
    out << "|---|---|---|---|---|---|---|\n";
    out << "| standard suite (16 vectors × 16 symbols) | " << result.suites.size() << " " << stats(result.suites)
        << " " << SuiteTargetS << " | " << wrong(result.suites) << " |\n";
    out << "| duration bisection to ±" << SweepResolutionMs << " ms (4 trials) | " << result.sweeps.size() << " "
        << stats(result.sweeps) << " " << SweepTargetS << " | " << wrong(result.sweeps) << " |\n";
    for (int i = 0; i < result.sweeps.size(); ++i)
        out << "Run " << i + 1 << ": suite " << QString::number(result.suites.at(i).seconds, 'f', 1) << " s, "
            << result.suites.at(i).detail << "; sweep " << QString::number(result.sweeps.at(i).seconds, 'f', 1)
            << " s, boundary " << result.sweeps.at(i).detail << " (set " << SetDurationMs << " ms)\n";
    for (const QString &problem : result.problems)
        out << "Problem: " << problem << "\n";
}

QJsonObject receiverJson(const ReceiverBenchResult &result)
{
    return {{"suites", runsJson(result.suites)},
            {"sweeps", runsJson(result.sweeps)},
            {"wrong_suites", wrong(result.suites)},
            {"wrong_sweeps", wrong(result.sweeps)},
            {"problems", QJsonArray::fromStringList(result.problems)}};
}

} // namespace bench
