// Runs the real window against the simulated board and reports how exactly and how
// fast its monitor decodes bursts, and what that costs in CPU time and memory.

#ifdef DTMF_BENCH_RECEIVER
#include "bench/datasheetbench.h"
#include "bench/impairmentbench.h"
#include "bench/receiverbench.h"
#endif
#ifdef DTMF_BENCH_TIMING
#include "bench/timingbench.h"
#endif
#include "bench/rigrun.h"
#include "bench/runner.h"
#include "bench/tonebench.h"
#include "common/units.h"
#include "tone/player.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

constexpr int DefaultSymbolsPerScenario = 256;
constexpr int QuickBursts = 2;
constexpr int FullRunWindowCycles = 5000;
constexpr int SleepSamples = 2000;
constexpr double WaitsPerCycle = 4;
const QList<int> DefaultTonesMs = {40, 20, 10};
const QList<int> DefaultDelaysUs = {0, 1000};

QList<int> intList(const QString &text, bool *ok)
{
    QList<int> values;
    *ok = true;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool itemOk = false;
        const int value = item.trimmed().toInt(&itemOk);
        if (!itemOk || value < 0)
            *ok = false;
        values << value;
    }
    return values;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QJsonObject distributionJson(const bench::Distribution &d)
{
    return {{"count", qint64(d.count)}, {"mean_ms", d.meanMs}, {"p99_ms", d.p99Ms}, {"max_ms", d.maxMs}};
}

// What the window's and the rig's runs both report.
template <typename Result>
QJsonObject runJson(const Result &r)
{
    return {
        {"tone_ms", r.scenario.toneMs},
        {"reply_delay_us", r.scenario.replyDelayUs},
        {"bursts", r.score.bursts},
        {"bursts_exact", r.score.burstsExact},
        {"played", r.score.played},
        {"right", r.score.right},
        {"missed", r.score.missed},
        {"spurious", r.score.spurious},
        {"cycles", r.cycles},
        {"cycle", distributionJson(r.cycle)},
        {"refresh_cycle", distributionJson(r.refreshCycle)},
        {"reply_ms", r.replyMs},
        {"bound_ms", r.boundMs},
        {"ratio", r.ratio},
        {"cpu_percent", r.cpuPercent},
        {"wall_s", r.wallS},
        {"problems", QJsonArray::fromStringList(r.problems)},
    };
}

QJsonObject scenarioJson(const bench::ScenarioResult &r)
{
    QJsonObject json = runJson(r);
    json.insert("pause_ms", r.scenario.toneMs);
    json.insert("lines", r.score.linesTotal);
    json.insert("lines_outside", r.score.linesOutside);
    json.insert("max_rss_mb", r.maxRssMb);
    return json;
}

QJsonObject rigJson(const bench::RigResult &r)
{
    QJsonObject json = runJson(r);
    json.insert("peak_rss_mb", r.peakRssMb);
    return json;
}

// The same bursts through the window's monitor and through dtmf-rig's.
void printRigTable(QTextStream &out, const bench::ScenarioResult &window, const bench::RigResult &rig)
{
    out << "\nThe rig's monitor beside the window's (" << rig.scenario.toneMs << " ms tones, reply delay "
        << rig.scenario.replyDelayUs << " µs, " << rig.score.bursts << " bursts):\n\n";
    out << "| program | played | right | missed | spurious | bursts exact | cycle mean ms | cycle p99 ms "
           "| reply ms | bound ms | bound/measured | polling thread CPU % | peak RSS MB |\n";
    out << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    const auto row = [&out](const char *name, const bench::Score &s, const bench::Distribution &cycle, double replyMs,
                            double boundMs, double ratio, double cpu, double rss) {
        out << "| " << name << " | " << s.played << " | " << s.right << " | " << s.missed << " | " << s.spurious
            << " | " << s.burstsExact << "/" << s.bursts << " | " << fixed(cycle.meanMs, 3) << " | "
            << fixed(cycle.p99Ms, 3) << " | " << fixed(replyMs, 3) << " | " << fixed(boundMs, 3) << " | "
            << fixed(ratio, 3) << " | " << fixed(cpu, 2) << " | " << fixed(rss, 1) << " |\n";
    };
    row("dtmf-hardware-test", window.score, window.cycle, window.replyMs, window.boundMs, window.ratio,
        window.cpuPercent, window.maxRssMb);
    row("dtmf-rig", rig.score, rig.cycle, rig.replyMs, rig.boundMs, rig.ratio, rig.cpuPercent, rig.peakRssMb);
    const double cycleChange = window.cycle.meanMs > 0 ? 100.0 * (rig.cycle.meanMs / window.cycle.meanMs - 1) : 0;
    out << "\nThe rig's mean cycle is " << fixed(std::abs(cycleChange), 2) << " % "
        << (cycleChange > 0 ? "longer" : "shorter") << " than the window's; its process peaks at "
        << fixed(rig.peakRssMb, 1) << " MB resident (the window's figure is the whole bench process: window, "
        << "simulated board and records).\n";
    for (const QString &problem : rig.problems)
        out << "Problem (dtmf-rig): " << problem << "\n";
}

void printScenarioTable(QTextStream &out, const QList<bench::ScenarioResult> &results)
{
    out << "| tone/pause ms | reply delay µs | played | right | missed | spurious | bursts exact "
           "| cycle mean ms | cycle p99 ms | reply ms | bound ms | bound/measured | CPU % | max RSS MB |\n";
    out << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const bench::ScenarioResult &r : results) {
        out << "| " << r.scenario.toneMs << " | " << r.scenario.replyDelayUs << " | " << r.score.played << " | "
            << r.score.right << " | " << r.score.missed << " | " << r.score.spurious << " | "
            << r.score.burstsExact << "/" << r.score.bursts << " | " << fixed(r.cycle.meanMs, 3) << " | "
            << fixed(r.cycle.p99Ms, 3) << " | " << fixed(r.replyMs, 3) << " | " << fixed(r.boundMs, 3) << " | "
            << fixed(r.ratio, 3) << " | " << fixed(r.cpuPercent, 2) << " | " << fixed(r.maxRssMb, 1) << " |\n";
    }
    out << "\nIndicator refresh cycles (left out above): ";
    QStringList refresh;
    for (const bench::ScenarioResult &r : results)
        refresh << QStringLiteral("%1 ms/%2 µs: %3 × %4 ms")
                       .arg(r.scenario.toneMs)
                       .arg(r.scenario.replyDelayUs)
                       .arg(r.refreshCycle.count)
                       .arg(fixed(r.refreshCycle.meanMs, 1));
    out << refresh.join(QStringLiteral("; ")) << "\n";
    for (const bench::ScenarioResult &r : results)
        for (const QString &problem : r.problems)
            out << "Problem (" << r.scenario.toneMs << " ms, " << r.scenario.replyDelayUs << " µs): " << problem << "\n";
}

QJsonObject fullJson(const bench::FullRunResult &r)
{
    return {
        {"cycles", r.cycles},
        {"lines", r.lines},
        {"start_cycle", distributionJson(r.startCycle)},
        {"end_cycle", distributionJson(r.endCycle)},
        {"all_cycles", distributionJson(r.allCycles)},
        {"reply_ms", r.replyMs},
        {"bound_ms", r.boundMs},
        {"start_rss_mb", r.startRssMb},
        {"end_rss_mb", r.endRssMb},
        {"max_rss_mb", r.maxRssMb},
        {"start_heap_mb", r.startHeapMb},
        {"end_heap_mb", r.endHeapMb},
        {"cpu_percent", r.cpuPercent},
        {"wall_s", r.wallS},
        {"ended_by_itself", r.endedByItself},
        {"wait_cursor_during_run", r.waitCursorDuringRun},
        {"cursor_restored", r.cursorRestored},
        {"problems", QJsonArray::fromStringList(r.problems)},
    };
}

void printFullTable(QTextStream &out, const bench::FullRunResult &r)
{
    const auto yesNo = [](bool v) { return v ? "yes" : "no"; };
    out << "| full run | cycles | lines | cycle mean ms | cycle p99 ms | RSS MB | bound/measured |\n";
    out << "|---|---|---|---|---|---|---|\n";
    out << "| first " << r.startCycle.count << " cycles | | | " << fixed(r.startCycle.meanMs, 3) << " | "
        << fixed(r.startCycle.p99Ms, 3) << " | " << fixed(r.startRssMb, 1) << " | "
        << fixed(r.startCycle.meanMs > 0 ? r.boundMs / r.startCycle.meanMs : 0, 3) << " |\n";
    out << "| last " << r.endCycle.count << " cycles | | | " << fixed(r.endCycle.meanMs, 3) << " | "
        << fixed(r.endCycle.p99Ms, 3) << " | " << fixed(r.endRssMb, 1) << " | "
        << fixed(r.endCycle.meanMs > 0 ? r.boundMs / r.endCycle.meanMs : 0, 3) << " |\n";
    out << "| whole run | " << r.cycles << " | " << r.lines << " | " << fixed(r.allCycles.meanMs, 3) << " | "
        << fixed(r.allCycles.p99Ms, 3) << " | max " << fixed(r.maxRssMb, 1) << " | "
        << fixed(r.allCycles.meanMs > 0 ? r.boundMs / r.allCycles.meanMs : 0, 3) << " |\n";
    out << "\nHeap in use " << fixed(r.startHeapMb, 3) << " MB one second into the run, " << fixed(r.endHeapMb, 3)
        << " MB in its last second (" << fixed((r.endHeapMb - r.startHeapMb) * 1000, 1) << " kB more).\n";
    out << "\nRun time " << fixed(r.wallS, 1) << " s, window thread CPU " << fixed(r.cpuPercent, 2)
        << " % of one core, reply " << fixed(r.replyMs, 3) << " ms, bound " << fixed(r.boundMs, 3)
        << " ms. Ended by itself: " << yesNo(r.endedByItself) << "; wait cursor during the run: "
        << yesNo(r.waitCursorDuringRun) << "; cursor restored: " << yesNo(r.cursorRestored) << ".\n";
    for (const QString &problem : r.problems)
        out << "Problem: " << problem << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dtmf-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Benchmarks the monitor of the real window against a simulated board."));
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("A few bursts per scenario (finishes in under a minute)."));
    const QCommandLineOption bursts(QStringLiteral("bursts"),
                                    QStringLiteral("Bursts per scenario (default: at least %1 symbols).")
                                        .arg(DefaultSymbolsPerScenario),
                                    QStringLiteral("N"));
    const QCommandLineOption tones(QStringLiteral("tones"), QStringLiteral("Tone (= pause) times in ms, e.g. 40,20,10."),
                                   QStringLiteral("LIST"));
    const QCommandLineOption delays(QStringLiteral("delays"), QStringLiteral("Board reply delays in µs, e.g. 0,1000."),
                                    QStringLiteral("LIST"));
    const QCommandLineOption pings(QStringLiteral("pings"),
                                   QStringLiteral("Round trips that measure the board's reply time."),
                                   QStringLiteral("N"));
    const QCommandLineOption full(QStringLiteral("full-run"),
                                  QStringLiteral("One whole monitor run to its 100000-cycle end instead."));
    const QCommandLineOption noRig(QStringLiteral("no-rig"),
                                   QStringLiteral("Leave out dtmf-rig's monitor beside the window's first scenario."));
    const QCommandLineOption toneOnly(QStringLiteral("tone"),
        QStringLiteral("Only the tone generator: rendering speed, start latency and underruns of --plays plays."));
    const QCommandLineOption plays(QStringLiteral("plays"), QStringLiteral("Plays in the tone section (default 20)."),
                                   QStringLiteral("N"));
    const QCommandLineOption toneDevice(QStringLiteral("tone-device"),
        QStringLiteral("Play on this output instead of a private headless audio server."), QStringLiteral("NAME"));
#ifdef DTMF_BENCH_RECEIVER
    const QCommandLineOption receiver(QStringLiteral("receiver"),
                                      QStringLiteral("Only the receiver test: the standard suite and a duration "
                                                     "bisection, %1 times each (about four minutes).")
                                          .arg(bench::ReceiverRepeats));
    parser.addOption(receiver);
    const QCommandLineOption impairments(QStringLiteral("impairments"),
                                         QStringLiteral("Only the impairments: rendering with all four on, the "
                                                        "impairments suite, errors --digits 1000 (about two minutes)."));
    parser.addOption(impairments);
    const QCommandLineOption maps(QStringLiteral("maps"),
                                  QStringLiteral("Only the acceptance maps: a frequency map of 1 5 9 D and a "
                                                 "level-twist map (about four minutes)."));
    parser.addOption(maps);
    const QCommandLineOption datasheet(QStringLiteral("datasheet"),
                                       QStringLiteral("Only the data sheet: dtmf-rig datasheet --quick and the full "
                                                      "sheet, the time per step and the share playing (about 15 "
                                                      "minutes)."));
    parser.addOption(datasheet);
#endif
#ifdef DTMF_BENCH_TIMING
    const QCommandLineOption timing(QStringLiteral("timing"),
                                    QStringLiteral("Only the receiver timing: the fast sampler's period at both reply "
                                                   "delays, and 128 tones' delays against the reference receiver's "
                                                   "truth (about a minute)."));
    parser.addOption(timing);
#endif
    parser.addOptions({quick, bursts, tones, delays, pings, full, noRig, toneOnly, plays, toneDevice});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
#ifdef DTMF_BENCH_RECEIVER
    if (parser.isSet(impairments)) {
        const QJsonObject r = bench::runImpairmentBench(out);
        out << "\nRESULT " << QJsonDocument(QJsonObject{{"impairments", r}}).toJson(QJsonDocument::Compact) << "\n";
        out.flush();
        tone::exitProcess(0);
    }
    if (parser.isSet(datasheet)) {
        err << "Data sheet: a quick look, then the whole sheet...\n";
        err.flush();
        const bench::DatasheetBenchResult r = bench::runDatasheetBench();
        bench::printDatasheetTable(out, r);
        out << "\nRESULT " << QJsonDocument(QJsonObject{{"datasheet", bench::datasheetBenchJson(r)}}).toJson(QJsonDocument::Compact)
            << "\n";
        return r.problems.isEmpty() ? 0 : 1;
    }
    if (parser.isSet(maps)) {
        err << "Acceptance maps: a frequency map of 1 5 9 D and a level-twist map...\n";
        err.flush();
        const bench::MapBenchResult r = bench::runMapBench();
        bench::printMapTable(out, r);
        out << "\nRESULT " << QJsonDocument(QJsonObject{{"maps", bench::mapJson(r)}}).toJson(QJsonDocument::Compact)
            << "\n";
        return r.problems.isEmpty() ? 0 : 1;
    }
    if (parser.isSet(receiver)) {
        err << "Receiver test: " << bench::ReceiverRepeats << " standard suites and duration sweeps...\n";
        err.flush();
        const bench::ReceiverBenchResult r = bench::runReceiverBench(bench::ReceiverRepeats);
        bench::printReceiverTable(out, r);
        out << "\nRESULT " << QJsonDocument(QJsonObject{{"receiver", bench::receiverJson(r)}}).toJson(QJsonDocument::Compact)
            << "\n";
        return r.problems.isEmpty() ? 0 : 1;
    }
#endif
#ifdef DTMF_BENCH_TIMING
    if (parser.isSet(timing)) {
        err << "Receiver timing: the sampler, then 128 tones through the audio server...\n";
        err.flush();
        const bench::TimingBenchResult r = bench::runTimingBench();
        bench::printTimingTable(out, r);
        out << "\nRESULT " << QJsonDocument(QJsonObject{{"timing", bench::timingJson(r)}}).toJson(QJsonDocument::Compact)
            << "\n";
        return r.problems.isEmpty() ? 0 : 1;
    }
#endif
    bool ok = true;
    const QList<int> toneList = parser.isSet(tones) ? intList(parser.value(tones), &ok) : DefaultTonesMs;
    bool delaysOk = true;
    const QList<int> delayList = parser.isSet(delays) ? intList(parser.value(delays), &delaysOk) : DefaultDelaysUs;
    if (!ok || !delaysOk || toneList.contains(0)) {
        err << "Bad --tones or --delays list.\n";
        return 2;
    }
    const int symbolsPerBurst = int(bench::makeBursts(1).front().size());
    int burstCount = int(std::ceil(double(DefaultSymbolsPerScenario) / symbolsPerBurst));
    if (parser.isSet(quick))
        burstCount = QuickBursts;
    if (parser.isSet(bursts))
        burstCount = std::max(1, parser.value(bursts).toInt());

    bench::ToneBenchOptions toneOptions;
    toneOptions.device = parser.value(toneDevice);
    if (parser.isSet(plays))
        toneOptions.plays = std::max(1, parser.value(plays).toInt());
    if (parser.isSet(toneOnly)) {
        const QJsonObject result{{"tone", bench::runToneBench(out, err, toneOptions)}};
        out << "\nRESULT " << QJsonDocument(result).toJson(QJsonDocument::Compact) << "\n";
        out.flush();
        tone::exitProcess(0);
    }

    bench::Runner runner;
    if (parser.isSet(pings))
        runner.setPings(std::max(1, parser.value(pings).toInt()));
    QString error;
    if (!runner.setUp(&error)) {
        err << "Set-up failed: " << error << "\n";
        return 1;
    }

    // The window thread's waits alone, before any run: what the ratio can reach at best.
    const bench::SleepCost sleep = runner.measureSleep(SleepSamples);
    out << "A 1 ms wait of the window thread takes " << fixed(sleep.overshootUs, 1) << " µs longer on average and costs "
        << fixed(sleep.cpuUs, 1) << " µs CPU (" << sleep.sleeps << " waits): four per cycle allow a ratio of about "
        << fixed(WaitsPerCycle / (WaitsPerCycle + WaitsPerCycle * sleep.overshootUs / UsPerMs), 3)
        << " at best and cost " << fixed(100.0 * WaitsPerCycle * sleep.cpuUs / (WaitsPerCycle * (UsPerMs + sleep.overshootUs)), 2)
        << " % CPU by themselves.\n\n";
    QJsonObject result{{"platform", QApplication::platformName()},
                       {"sleep", QJsonObject{{"samples", sleep.sleeps},
                                             {"overshoot_us", sleep.overshootUs},
                                             {"cpu_us", sleep.cpuUs}}}};
    if (parser.isSet(full)) {
        err << "Full run: 100000 cycles, about seven minutes...\n";
        err.flush();
        const bench::FullRunResult r = runner.runFull(FullRunWindowCycles);
        printFullTable(out, r);
        result.insert("full_run", fullJson(r));
    } else {
        QList<bench::ScenarioResult> results;
        QJsonArray scenarios;
        for (const int delay : delayList) {
            for (const int tone : toneList) {
                err << "Scenario " << tone << " ms, reply delay " << delay << " µs, " << burstCount << " bursts...\n";
                err.flush();
                const bench::ScenarioResult r = runner.runScenario({tone, delay, burstCount});
                results << r;
                scenarios.append(scenarioJson(r));
            }
        }
        printScenarioTable(out, results);
        result.insert("scenarios", scenarios);
        if (!parser.isSet(noRig) && !results.isEmpty()) {
            const bench::Scenario &first = results.front().scenario;
            err << "dtmf-rig: " << first.toneMs << " ms, reply delay " << first.replyDelayUs << " µs, "
                << first.bursts << " bursts...\n";
            err.flush();
            const QString rigProgram = QApplication::applicationDirPath() + QStringLiteral("/dtmf-rig");
            const bench::RigResult rig = bench::runRigScenario(first, rigProgram, runner.pings());
            printRigTable(out, results.front(), rig);
            result.insert("rig", rigJson(rig));
        }
        result.insert("tone", bench::runToneBench(out, err, toneOptions));
    }
    if (!runner.boxTexts().isEmpty())
        result.insert("message_boxes", QJsonArray::fromStringList(runner.boxTexts()));
    out << "\nRESULT " << QJsonDocument(result).toJson(QJsonDocument::Compact) << "\n";
    out.flush();
    tone::exitProcess(0);
}
