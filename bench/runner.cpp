/*
 * Drives the real window against a simulated board in the same process and measures its cycles,
 * CPU time and memory. setUp() has to succeed before runScenario() or runFull(), which use the
 * board, recorder and form it creates. Both measure the plain reply time first and then call
 * monitor(), where one button click lasts for the whole run; timers therefore do the arming,
 * sampling and stopping from inside it. The waiting, reply and scenario helpers are free
 * functions, so the run of the separate rig process can share them.
 */
#include "bench/runner.h"

#include "app/tform1.h"
#include "common/units.h"
#include "link/protocol.h"
#include "link/tblockserial.h"
#include "sim/gpioboardsim.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int MaxCycles = 100000;            // where the tool's monitor run ends by itself
constexpr int StartupTimeoutMs = 5000;
constexpr int BoardTimeoutMs = 5000;
constexpr int ConditionPollMs = 1;
constexpr int BoxPollMs = 100;
constexpr int StopPollMs = 10;
constexpr int HousekeepingMs = 1000;
constexpr int PingReceiveMs = 10;
constexpr int PingTimeoutMs = 100;
constexpr int LeadInMs = 300;
constexpr int GapMs = 1500;
constexpr int FullRunBackstopMs = 30 * 60 * 1000;
constexpr int DefaultPings = 200;
constexpr double NsPerS = 1e9;
constexpr double UsPerS = 1e6;
constexpr double BytesPerMb = 1e6;
constexpr double BytesPerKib = 1024;
const QString StoppedLine = QStringLiteral("Stopped by user");
const QString FirstLine = QStringLiteral("Waiting for data");

// RUSAGE_THREAD covers the calling thread alone, so the work of the simulated board's own thread
// is left out. User and system time are added: 1.25 s and 0.5 s give 1.75 s.
double threadCpuS()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double nsToS(qint64 ns)
{
    return double(ns) / NsPerS;
}

} // namespace

Bursts scenarioBursts(const Scenario &scenario)
{
    Bursts bursts;
    bursts.symbols = makeBursts(scenario.bursts);
    bursts.toneMs = scenario.toneMs;
    bursts.pauseMs = scenario.toneMs;
    bursts.gapMs = GapMs;
    bursts.leadInMs = LeadInMs;
    return bursts;
}

// Each symbol takes a tone and an equally long pause, hence the factor 2. Ten symbols in 2 bursts
// at 40 ms give 300 + 800 + 3000 = 4100 ms. Callers add a margin to this for their time limit.
int scenarioPlanMs(const Scenario &scenario)
{
    return LeadInMs + symbolCount(makeBursts(scenario.bursts)) * 2 * scenario.toneMs + scenario.bursts * GapMs;
}

double currentRssMb()
{
    // smaps_rollup counts the pages themselves; statm's counters may lag by a few MB.
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        // The value is in units of 1024 bytes and is turned into MB of 1000000 bytes, the unit
        // heapInUseMb() uses too, so the two can be compared.
        if (line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() * BytesPerKib / BytesPerMb;
    }
    return 0;
}

double heapInUseMb()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that glibc maps separately are missing from uordblks, so hblkhd is added.
    // Without mallinfo2 the function reports 0.
    return double(info.uordblks + info.hblkhd) / BytesPerMb;
#else
    return 0;
#endif
}

Runner::Runner()
    : m_pings(DefaultPings)
{
}

Runner::~Runner()
{
    // The timer goes first so that answerBoxes() cannot run during the teardown, and the form goes
    // before the board it is connected to.
    m_boxTimer.reset();
    m_form.reset();
    m_recorder.reset();
    m_board.reset();
    TBlockSerial::SetPortSource({});
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns at once, without an event being processed.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(ConditionPollMs);
    // The loop is the context object, so a timeout still pending when the loop is destroyed is
    // dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more because the loop may have ended by timeout; a condition that came true at
    // the last moment still counts.
    return condition();
}

// Called every 100 ms by m_boxTimer, also inside a message box's own event loop, so a box does not
// hold up the bench. The text is kept for setUp()'s error message and boxTexts().
void Runner::answerBoxes()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // The property marks a box already dealt with, so one that is still up at the next tick is
    // neither logged nor clicked twice.
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    m_boxTexts << box->text();
    QAbstractButton *button = box->button(QMessageBox::Ok);
    if (!button)
        button = box->button(QMessageBox::Yes);
    if (button)
        button->click();
}

bool Runner::setUp(QString *error)
{
    m_board = std::make_unique<sim::GpioBoardSim>();
    if (!m_board->start(error))
        return false;
    // Room for 110000 gaps: the monitor's full run of 100000 cycles and a tenth more.
    m_recorder = std::make_unique<CommandRecorder>(MaxCycles + MaxCycles / 10);
    m_recorder->attach(*m_board);
    TBlockSerial::SetPortSource([] { return QStringList{}; });

    // Has to run before the form is shown, since a modal box raised during start-up would
    // otherwise wait for a user.
    m_boxTimer = std::make_unique<QTimer>();
    QObject::connect(m_boxTimer.get(), &QTimer::timeout, [this] { answerBoxes(); });
    m_boxTimer->start(BoxPollMs);

    m_form = std::make_unique<TForm1>();
    m_form->Edit1->setText(m_board->slavePath());
    m_form->show();
    m_form->activateWindow();
    if (!waitFor([this] { return m_form->startedUp(); }, StartupTimeoutMs)) {
        *error = QStringLiteral("the window never ran its start-up");
        return false;
    }
    if (!m_form->Serial || !m_form->Serial->Active()) {
        *error = QStringLiteral("the window did not connect to the simulated board: ") + m_boxTexts.join(u"; ");
        return false;
    }
    // This reads the board's command log, so it must come before the first measureReplyMs(), which
    // clears that log.
    if (!waitFor([this] { return m_board->commandTexts().contains("gpio reset"); }, BoardTimeoutMs)) {
        *error = QStringLiteral("the board never saw the window's reset");
        return false;
    }
    return true;
}

double measureReplyMs(TBlockSerial &link, sim::GpioBoardSim &board, int pings)
{
    link.Purge();
    qint64 totalNs = 0;
    int answered = 0;
    for (int i = 0; i < pings; ++i) {
        const qint64 sentNs = sim::GpioBoardSim::nowNs();
        board::send(link, QByteArrayLiteral("gpio readall"));
        QByteArray reply;
        // A reply may come in pieces; it is complete when it ends with the '>' prompt, and given
        // up after 100 ms.
        while (!reply.endsWith('>') && sim::GpioBoardSim::nowNs() - sentNs < PingTimeoutMs * qint64(NsPerMs))
            reply += link.RecvPacket(PingReceiveMs);
        // An unanswered ping counts in neither the sum nor the divisor: replies after 1 ms and 3
        // ms and one timeout give a mean of 2 ms. With no answers at all the result is 0.
        if (!reply.endsWith('>'))
            continue;
        totalNs += sim::GpioBoardSim::nowNs() - sentNs;
        ++answered;
    }
    link.Purge();
    board.clearCommands();
    return answered ? double(totalNs) / answered / NsPerMs : 0;
}

double Runner::measureReplyMs()
{
    // The bench:: prefix is needed because this method's own name hides the free function.
    return bench::measureReplyMs(*m_form->Serial, *m_board, m_pings);
}

Runner::RunMeasure Runner::monitor(const Bursts &bursts, bool stopWhenDone, int backstopMs)
{
    RunMeasure m;
    TForm1 &form = *m_form;
    bool armed = false;

    // Everything below fires inside the monitor's own event pump.
    QTimer::singleShot(0, &form, [&] {
        // The click below has to start pumping events before this can fire, so the lead-in is
        // counted from within the run and not from its preparation.
        m_recorder->arm(bursts);
        armed = true;
    });
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &form, [&] {
        if (stopWhenDone && armed && m_recorder->burstsDone()) {
            stopPoll.stop();
            // Disarmed before the stop, so that commands sent while the monitor winds down stay
            // out of the figures.
            m_recorder->disarm();
            form.StopBtnClick();
            m.stoppedByBench = true;
        }
    });
    stopPoll.start(StopPollMs);
    QTimer housekeeping;
    QObject::connect(&housekeeping, &QTimer::timeout, &form, [&] {
        // The bench records through the board's hook; the board's own log need not grow.
        m_board->clearCommands();
        m.rssMb.push_back(currentRssMb());
        m.heapMb.push_back(heapInUseMb());
        const QCursor *cursor = QApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor)
            m.waitCursorSeen = true;
    });
    housekeeping.start(HousekeepingMs);
    QTimer backstop;
    backstop.setSingleShot(true);
    // Ends a run that hangs or never finishes its bursts. The record's burstsDone then stays
    // false, which runScenario() reports, and runFull() sees from stoppedByBench that the run did
    // not end by itself.
    QObject::connect(&backstop, &QTimer::timeout, &form, [&] {
        form.StopBtnClick();
        m.stoppedByBench = true;
    });
    backstop.start(backstopMs);

    const double cpuBefore = threadCpuS();
    const qint64 startNs = sim::GpioBoardSim::nowNs();
    // click() calls the connected slot directly and returns only when the monitor has finished, so
    // the readings on either side span the whole run.
    form.MonitorBtnClick->click();
    m.endNs = sim::GpioBoardSim::nowNs();
    m.cpuS = threadCpuS() - cpuBefore;
    m.wallS = nsToS(m.endNs - startNs);

    stopPoll.stop();
    housekeeping.stop();
    backstop.stop();
    // Also covers runs ended by the backstop or by the monitor itself. It has to precede take(),
    // or a late command would be written into the fresh record.
    m_recorder->disarm();
    m.record = m_recorder->take();
    m.lines = form.logLines();
    m_board->clearCommands();
    return m;
}

ScenarioResult Runner::runScenario(const Scenario &scenario)
{
    ScenarioResult r;
    r.scenario = scenario;
    sim::Options options;
    options.replyDelayUs = scenario.replyDelayUs;
    m_board->setOptions(options);
    m_board->setDriven(0);
    // Measured after the options are set, so that the scenario's reply delay is part of replyMs
    // and of the bound made from it.
    r.replyMs = measureReplyMs();

    const Bursts bursts = scenarioBursts(scenario);
    RunMeasure m = monitor(bursts, true, scenarioPlanMs(scenario) + BackstopMarginMs);
    m_board->play(sim::BurstPlan{});

    QStringList lines = m.lines;
    // value(0) gives an empty string for an empty log, which ends up as a problem here instead of
    // an access out of range. The first and last marker lines are removed so that the rest can be
    // matched with the refreshes.
    if (lines.value(0) != FirstLine)
        r.problems << QStringLiteral("the log did not start with \"%1\"").arg(FirstLine);
    else
        lines.removeFirst();
    if (!lines.isEmpty() && lines.back() == StoppedLine)
        lines.removeLast();
    else
        r.problems << QStringLiteral("the log did not end with \"%1\"").arg(StoppedLine);
    if (m.record.refreshStartNs.size() != std::size_t(lines.size()))
        r.problems << QStringLiteral("%1 lines but %2 indicator refreshes")
                          .arg(lines.size())
                          .arg(m.record.refreshStartNs.size());
    if (!m.record.burstsDone)
        r.problems << QStringLiteral("the bench stopped the run before all bursts were played");

    r.score = score(bursts.symbols, m.record.burstToneNs, m.endNs, lines, m.record.refreshStartNs);
    r.cycles = m.record.readalls;
    r.cycle = distribution(m.record.cycleNs);
    r.refreshCycle = distribution(m.record.refreshCycleNs);
    r.boundMs = CycleWaitsMs + r.replyMs;
    r.ratio = r.cycle.meanMs > 0 ? r.boundMs / r.cycle.meanMs : 0;
    r.cpuPercent = m.wallS > 0 ? 100.0 * m.cpuS / m.wallS : 0;
    // A run shorter than the one-second sampling interval has no samples, so the present value
    // stands in.
    r.maxRssMb = m.rssMb.empty() ? currentRssMb() : *std::max_element(m.rssMb.begin(), m.rssMb.end());
    r.wallS = m.wallS;
    return r;
}

SleepCost Runner::measureSleep(int sleeps)
{
    constexpr int WaitMs = 1;   // the monitor's own wait
    SleepCost cost;
    cost.sleeps = sleeps;
    const double cpuBefore = threadCpuS();
    qint64 overNs = 0;
    for (int i = 0; i < sleeps; ++i) {
        const qint64 before = sim::GpioBoardSim::nowNs();
        board::sleepMs(WaitMs);
        // Only the excess is summed: a 1 ms wait that took 1.08 ms adds 80000 ns, or 80 us.
        overNs += sim::GpioBoardSim::nowNs() - before - qint64(WaitMs * NsPerMs);
    }
    if (sleeps > 0) {
        cost.overshootUs = double(overNs) / sleeps / NsPerUs;
        cost.cpuUs = (threadCpuS() - cpuBefore) / sleeps * UsPerS;
    }
    return cost;
}

FullRunResult Runner::runFull(int windowCycles)
{
    FullRunResult r;
    m_board->setOptions(sim::Options{});
    m_board->setDriven(0);
    r.replyMs = measureReplyMs();
    r.boundMs = CycleWaitsMs + r.replyMs;

    Bursts bursts;
    bursts.symbols = makeBursts(1);
    bursts.gapMs = GapMs;
    bursts.leadInMs = LeadInMs;
    // The list starts over after its last burst, so the bursts never end the run; the monitor's
    // own cycle limit or the 30-minute backstop does.
    bursts.loop = true;
    RunMeasure m = monitor(bursts, false, FullRunBackstopMs);
    m_board->play(sim::BurstPlan{});

    r.cycles = m.record.readalls;
    // The opening "Waiting for data" line is not a result, and max() keeps an empty log from
    // giving -1.
    r.lines = std::max(0, int(m.lines.size()) - 1);
    // All three must hold: no stop from the bench, exactly 100000 readalls, and no line saying a
    // user stopped it.
    r.endedByItself = !m.stoppedByBench && r.cycles == MaxCycles && !m.lines.contains(StoppedLine);
    r.waitCursorDuringRun = m.waitCursorSeen;
    r.cursorRestored = QApplication::overrideCursor() == nullptr;
    const std::vector<quint32> &cycles = m.record.cycleNs;
    // At most half of the cycles, so the start and end windows never overlap: 5000 asked for with
    // 6000 recorded gives 3000 each.
    const std::size_t window = std::min<std::size_t>(std::size_t(windowCycles), cycles.size() / 2);
    r.startCycle = distribution(std::vector<quint32>(cycles.begin(), cycles.begin() + long(window)));
    r.endCycle = distribution(std::vector<quint32>(cycles.end() - long(window), cycles.end()));
    r.allCycles = distribution(cycles);
    // Each heap sample is taken together with an RSS sample, so this one check covers both lists.
    if (!m.rssMb.empty()) {
        r.startRssMb = m.rssMb.front();
        r.endRssMb = m.rssMb.back();
        r.maxRssMb = *std::max_element(m.rssMb.begin(), m.rssMb.end());
        r.startHeapMb = m.heapMb.front();
        r.endHeapMb = m.heapMb.back();
    }
    r.cpuPercent = m.wallS > 0 ? 100.0 * m.cpuS / m.wallS : 0;
    r.wallS = m.wallS;
    if (!r.endedByItself)
        r.problems << QStringLiteral("the run did not end by itself after %1 cycles (%2 seen)")
                          .arg(MaxCycles)
                          .arg(r.cycles);
    return r;
}

} // namespace bench
