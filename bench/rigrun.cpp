/*
 * Runs the rig's monitor as a child process against a simulated board made for this run, and
 * builds the result from the board's recorded commands, the child's output and its /proc figures.
 * The order matters: the reply time is measured on a link that is closed before the child starts,
 * recording begins only once the child says it is waiting, and /proc is read before the child is
 * told to end. A failed start returns early, while later failures are added to problems and the
 * figures are still filled in.
 */
#include "bench/rigrun.h"

#include "bench/recorder.h"
#include "link/tblockserial.h"
#include "sim/gpioboardsim.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <memory>

#include <signal.h>

namespace bench {

namespace {

constexpr int StartTimeoutMs = 5000;
constexpr int EndTimeoutMs = 5000;
constexpr double NsPerS = 1e9;
constexpr double BytesPerKib = 1024;
constexpr double BytesPerMb = 1e6;
const QByteArray RunningLine = "Waiting for data";
const QString IncompleteMark = QStringLiteral(" (incomplete)");

// Time the thread has spent on a CPU, in ns (the scheduler's own count, not ticks).
qint64 threadCpuNs(qint64 pid)
{
    // On Linux the main thread's id equals the process id, so the same number fills both places
    // and other threads are not counted. The first field is the time on a CPU; -1 marks a file
    // that could not be opened.
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toLongLong();
}

double peakRssOfMb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The kernel gives the peak in units of 1024 bytes, so 20480 kB comes out as 20.97 MB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * BytesPerKib / BytesPerMb;
    }
    return 0;
}

} // namespace

RigResult runRigScenario(const Scenario &scenario, const QString &rigProgram, int pings)
{
    RigResult r;
    r.scenario = scenario;
    sim::Options options;
    options.replyDelayUs = scenario.replyDelayUs;
    options.keepLog = false;
    sim::GpioBoardSim board(options);
    QString error;
    if (!board.start(&error)) {
        r.problems << QStringLiteral("no simulated board: ") + error;
        return r;
    }
    // One slot per planned millisecond is ample, as a cycle that handles a reply already waits 4
    // ms.
    CommandRecorder recorder(std::size_t(scenarioPlanMs(scenario)));
    recorder.attach(board);
    {
        // Measured over a link of the bench's own, closed again before the rig opens the port.
        TBlockSerial link;
        link.Connect(board.slavePath());
        r.replyMs = measureReplyMs(link, board, pings);
    }

    QProcess rig;
    QByteArray out;
    QByteArray err;
    QObject::connect(&rig, &QProcess::readyReadStandardOutput, [&] { out += rig.readAllStandardOutput(); });
    QObject::connect(&rig, &QProcess::readyReadStandardError, [&] { err += rig.readAllStandardError(); });
    rig.start(rigProgram, {QStringLiteral("monitor"), QStringLiteral("--port"), board.slavePath()});
    // The whole of stderr so far is searched, so a line that arrives in two pieces is still found.
    if (!waitFor([&] { return err.contains(RunningLine); }, StartTimeoutMs)) {
        r.problems << QStringLiteral("dtmf-rig did not start monitoring: ") + QString::fromLocal8Bit(err).trimmed();
        rig.kill();
        rig.waitForFinished(EndTimeoutMs);
        return r;
    }

    const qint64 pid = rig.processId();
    const Bursts bursts = scenarioBursts(scenario);
    const qint64 startNs = sim::GpioBoardSim::nowNs();
    const qint64 cpuBeforeNs = threadCpuNs(pid);
    recorder.arm(bursts);
    waitFor([&] { return recorder.burstsDone() || rig.state() == QProcess::NotRunning; },
            scenarioPlanMs(scenario) + BackstopMarginMs);
    // Read while the process should still exist, as its /proc entry goes once it has ended; a -1
    // here leaves cpuPercent at 0.
    const qint64 cpuAfterNs = threadCpuNs(pid);
    const qint64 endNs = sim::GpioBoardSim::nowNs();
    r.peakRssMb = peakRssOfMb(pid);
    // Recording stops before the signal, so commands sent during shutdown do not count as cycles.
    recorder.disarm();
    ::kill(pid_t(pid), SIGTERM);
    if (!rig.waitForFinished(EndTimeoutMs) || rig.exitStatus() != QProcess::NormalExit || rig.exitCode() != 0)
        r.problems << QStringLiteral("dtmf-rig did not end cleanly on SIGTERM");
    out += rig.readAllStandardOutput();

    const CommandRecorder::Record record = recorder.take();
    if (!record.burstsDone)
        r.problems << QStringLiteral("the run ended before all bursts were played");
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An unfinished last line is reported and dropped, so that only complete lines are compared
    // with the pin refreshes and scored.
    if (!lines.isEmpty() && lines.back().endsWith(IncompleteMark)) {
        r.problems << QStringLiteral("symbols still pending at the end: ") + lines.back();
        lines.removeLast();
    }
    if (record.refreshStartNs.size() != std::size_t(lines.size()))
        r.problems << QStringLiteral("%1 lines but %2 pin refreshes").arg(lines.size()).arg(record.refreshStartNs.size());

    r.score = score(bursts.symbols, record.burstToneNs, endNs, lines, record.refreshStartNs);
    r.cycles = record.readalls;
    r.cycle = distribution(record.cycleNs);
    r.refreshCycle = distribution(record.refreshCycleNs);
    r.boundMs = CycleWaitsMs + r.replyMs;
    r.ratio = r.cycle.meanMs > 0 ? r.boundMs / r.cycle.meanMs : 0;
    r.wallS = double(endNs - startNs) / NsPerS;
    // 0.5 s of CPU time in a run of 10 s gives 5 percent.
    if (cpuBeforeNs >= 0 && cpuAfterNs >= 0 && endNs > startNs)
        r.cpuPercent = 100.0 * double(cpuAfterNs - cpuBeforeNs) / double(endNs - startNs);
    return r;
}

} // namespace bench
