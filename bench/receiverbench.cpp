#include "bench/receiverbench.h"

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
constexpr double MsPerSecond = 1000;
// The board's receiver: inside the standard everywhere, its duration boundary at 30 ms.
constexpr double SetDurationMs = 30;
constexpr double DurationWithinMs = 2;
constexpr double SweepResolutionMs = 1;
const QStringList Receiver{"--listen",        "--receiver",    "reference", "--accept-ms", "32",
                           "--reject-ms",     "28",            "--bridge-ms", "14",        "--tolerance-pct",
                           "2.5",             "--twist-db",    "+6,-10",    "--min-level-dbfs", "-45"};
const QStringList Sweep{"--param", "duration", "--from", "16", "--to", "46", "--bisect", "--resolution", "1"};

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

ReceiverBenchResult runReceiverBench(int repeats)
{
    ReceiverBenchResult result;
    testsupport::AudioServer audio;
    if (!audio.start()) {
        result.problems << audio.error();
        return result;
    }
    testsupport::SimBoard board;
    QString error;
    if (!board.start(Receiver, &error)) {
        result.problems << error;
        return result;
    }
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
