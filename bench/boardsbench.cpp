/*
 * Times the standard test and a timing run with different numbers of simulated boards and compares
 * each with the one-board run. One audio server and as many boards as the largest count are
 * started once; each run then uses the first few of them. Each run's JSON report supplies the
 * slowest sampler and the number of passes. Failed runs, and times or periods beyond their ratios,
 * go into problems as text while the remaining runs go on. The printing and JSON functions only
 * present the finished result.
 */
#include "bench/boardsbench.h"

#include "common/units.h"
#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace bench {

namespace {

constexpr int RunTimeoutMs = 600000;
// The goal for several boards: at most this much of one board's time.
constexpr double FourBoardsMostRatio = 1.3;
constexpr double SixteenBoardsMostRatio = 1.5;
// Every board's sampler within this much of its own round trip.
constexpr double SamplerMostRatio = 1.3;
const QStringList Receiver{"--listen", "--receiver", "reference", "--accept-ms", "32", "--reject-ms", "28",
                           "--bridge-ms", "14", "--tolerance-pct", "2.5", "--twist-db", "+6,-10",
                           "--min-level-dbfs", "-45"};
const QStringList Timing{"timing", "--symbols", "159D", "--repeat", "4"};

// RUSAGE_CHILDREN counts only children that have ended and been waited for. The difference around
// a run is therefore the time of what ended within it, and board processes still listening add
// nothing.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject{};
}

// Four boards or fewer may take 1.3 times one board's time; a larger number, 5 as well as 32, may
// take 1.5 times.
double mostRatio(int boards)
{
    return boards <= 4 ? FourBoardsMostRatio : SixteenBoardsMostRatio;
}

} // namespace

// counts must not be empty, because its largest entry is dereferenced. Without a 1 in it the wall
// times have nothing to be compared with, and the time check is left out.
BoardsBenchResult runBoardsBench(const QList<int> &counts)
{
    BoardsBenchResult result;
    testsupport::AudioServer audio;
    if (!audio.start()) {
        result.problems << audio.error();
        return result;
    }
    const int most = *std::max_element(counts.cbegin(), counts.cend());
    std::vector<std::unique_ptr<testsupport::SimBoard>> boards;
    for (int i = 0; i < most; ++i) {
        // Held by pointer, so a started board keeps its address when the vector grows. The vector
        // is declared after audio and is thus destroyed first, while the server still exists.
        boards.push_back(std::make_unique<testsupport::SimBoard>());
        QString error;
        if (!boards.back()->start(Receiver, &error)) {
            result.problems << error;
            return result;
        }
    }
    QTemporaryDir out;
    const QString json = out.filePath(QStringLiteral("run.json"));
    for (const QStringList &command : {QStringList{"test"}, Timing}) {
        for (const int count : counts) {
            QStringList arguments = command;
            for (int i = 0; i < count; ++i)
                arguments << "--port" << boards.at(size_t(i))->port();
            arguments << "--json" << json;
            // Otherwise a run that writes no report would be judged by the one before it.
            QFile::remove(json);
            const double cpuBefore = childCpuSeconds();
            QElapsedTimer clock;
            clock.start();
            const testsupport::RigResult rig = testsupport::runRig(arguments, RunTimeoutMs);
            BoardsBenchRun run;
            run.what = command.constFirst();
            run.boards = count;
            run.seconds = double(clock.elapsed()) / MsPerSecond;
            run.cpuSeconds = childCpuSeconds() - cpuBefore;
            const QJsonObject root = readJson(json);
            // One board writes today's report; several, one each under "boards".
            QJsonArray reports = root.value("boards").toArray();
            // Wrapped in an array so that the loop below handles both forms.
            if (count == 1)
                reports = QJsonArray{root};
            for (const QJsonValue &r : reports) {
                const QJsonObject sampling = r.toObject().value("sampling").toObject();
                const double period = sampling.value("periodMedianMs").toDouble();
                // The round trip is taken from the same board as the longest period, since the
                // later check compares the two. A report without a period reads as 0 and is not
                // chosen.
                if (period > run.worstPeriodMedianMs) {
                    run.worstPeriodMedianMs = period;
                    run.worstRoundTripMs = sampling.value("roundTripMedianMs").toDouble();
                }
                run.boardsRight += r.toObject().value("passed").toBool() ? 1 : 0;
            }
            if (rig.exitCode != 0 || run.boardsRight != count)
                result.problems << QStringLiteral("%1 with %2 boards: exit %3, %4 of them passed")
                                       .arg(run.what).arg(count).arg(rig.exitCode).arg(run.boardsRight);
            result.runs << run;
        }
    }
    // Done after all runs, so the one-board run may stand anywhere in counts. If it took 10 s,
    // four boards may take 13 s and sixteen 15 s.
    for (const BoardsBenchRun &run : result.runs) {
        const auto one = std::find_if(result.runs.cbegin(), result.runs.cend(), [&](const BoardsBenchRun &r) {
            return r.what == run.what && r.boards == 1;
        });
        if (one != result.runs.cend() && run.boards > 1 && run.seconds > one->seconds * mostRatio(run.boards))
            result.problems << QStringLiteral("%1 with %2 boards took %3 times one board's time (at most %4)")
                                   .arg(run.what).arg(run.boards).arg(run.seconds / one->seconds, 0, 'f', 2)
                                   .arg(mostRatio(run.boards));
        // Without a positive round trip there is nothing to compare. At 10 ms, a period of up to
        // 13 ms passes.
        if (run.worstRoundTripMs > 0 && run.worstPeriodMedianMs > run.worstRoundTripMs * SamplerMostRatio)
            result.problems << QStringLiteral("%1 with %2 boards: a sampler's period %3 ms against its round trip %4 ms")
                                   .arg(run.what).arg(run.boards).arg(run.worstPeriodMedianMs, 0, 'f', 3)
                                   .arg(run.worstRoundTripMs, 0, 'f', 3);
    }
    return result;
}

void printBoardsTable(QTextStream &out, const BoardsBenchResult &result)
{
    out << "| run | boards | wall s | against one | dtmf-rig CPU s | slowest sampler period ms | its round trip ms "
           "| boards passed |\n";
    out << "|---|---|---|---|---|---|---|---|\n";
    for (const BoardsBenchRun &run : result.runs) {
        const auto one = std::find_if(result.runs.cbegin(), result.runs.cend(), [&](const BoardsBenchRun &r) {
            return r.what == run.what && r.boards == 1;
        });
        // Wall time over one board's, so the one-board row shows 1.00; a dash stands where no such
        // run exists.
        out << "| " << run.what << " | " << run.boards << " | " << QString::number(run.seconds, 'f', 1) << " | "
            << (one != result.runs.cend() ? QString::number(run.seconds / one->seconds, 'f', 2) : QStringLiteral("-"))
            << " | " << QString::number(run.cpuSeconds, 'f', 1) << " | "
            << QString::number(run.worstPeriodMedianMs, 'f', 3) << " | " << QString::number(run.worstRoundTripMs, 'f', 3)
            << " | " << run.boardsRight << " |\n";
    }
    for (const QString &p : result.problems)
        out << "problem: " << p << "\n";
}

QJsonObject boardsJson(const BoardsBenchResult &result)
{
    QJsonArray runs;
    for (const BoardsBenchRun &run : result.runs)
        runs.append(QJsonObject{{"run", run.what},
                                {"boards", run.boards},
                                {"seconds", run.seconds},
                                {"cpuSeconds", run.cpuSeconds},
                                {"worstPeriodMedianMs", run.worstPeriodMedianMs},
                                {"worstRoundTripMs", run.worstRoundTripMs},
                                {"boardsPassed", run.boardsRight}});
    return {{"runs", runs}, {"problems", QJsonArray::fromStringList(result.problems)}};
}

} // namespace bench
