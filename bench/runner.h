#pragma once

#include "bench/recorder.h"
#include "bench/scoring.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class TBlockSerial;
class TForm1;
namespace sim {
class GpioBoardSim;
}

namespace bench {

inline constexpr double CycleWaitsMs = 4.0;       // the four 1 ms waits of a cycle that handles a reply
inline constexpr int BackstopMarginMs = 30000;

struct Scenario {
    int toneMs = 40;         // tone and pause alike
    int replyDelayUs = 0;
    int bursts = 0;
};

struct ScenarioResult {
    Scenario scenario;
    Score score;
    Distribution cycle;          // cycles without an indicator refresh
    Distribution refreshCycle;   // cycles with one
    double replyMs = 0;          // mean round trip of "gpio readall" seen from the link
    double boundMs = 0;          // waits of one cycle plus replyMs
    double ratio = 0;            // boundMs / cycle.meanMs
    double cpuPercent = 0;       // window thread, of one core
    double maxRssMb = 0;         // process, highest of the run's once-a-second samples
    double wallS = 0;
    qint64 cycles = 0;
    QStringList problems;
};

struct FullRunResult {
    qint64 cycles = 0;
    int lines = 0;
    Distribution startCycle;
    Distribution endCycle;
    Distribution allCycles;
    double replyMs = 0;
    double boundMs = 0;
    double startRssMb = 0;       // the first and last once-a-second samples, and the highest
    double endRssMb = 0;
    double maxRssMb = 0;
    double startHeapMb = 0;      // heap in use by the allocator, at the same moments
    double endHeapMb = 0;
    double cpuPercent = 0;
    double wallS = 0;
    bool endedByItself = false;
    bool waitCursorDuringRun = false;
    bool cursorRestored = false;
    QStringList problems;
};

// What one 1 ms wait of the window thread really takes here.
struct SleepCost {
    int sleeps = 0;
    double overshootUs = 0;   // mean time beyond the 1 ms asked for
    double cpuUs = 0;         // window-thread CPU time per wait
};

// The real window on the offscreen platform, connected to a simulated board in this process.
class Runner
{
public:
    Runner();
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    bool setUp(QString *error);
    ScenarioResult runScenario(const Scenario &scenario);
    FullRunResult runFull(int windowCycles);
    SleepCost measureSleep(int sleeps);

    void setPings(int pings) { m_pings = pings; }
    int pings() const { return m_pings; }
    QStringList boxTexts() const { return m_boxTexts; }

private:
    struct RunMeasure {
        double cpuS = 0;
        double wallS = 0;
        QStringList lines;
        CommandRecorder::Record record;
        std::vector<double> rssMb;    // one sample a second
        std::vector<double> heapMb;   // taken with each RSS sample
        bool waitCursorSeen = false;
        bool stoppedByBench = false;
        qint64 endNs = 0;
    };

    RunMeasure monitor(const Bursts &bursts, bool stopWhenDone, int backstopMs);
    double measureReplyMs();
    void answerBoxes();

    std::unique_ptr<sim::GpioBoardSim> m_board;
    std::unique_ptr<CommandRecorder> m_recorder;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<QTimer> m_boxTimer;
    QStringList m_boxTexts;
    int m_pings = 0;
};

// The bursts a scenario plays, and how long they take.
Bursts scenarioBursts(const Scenario &scenario);
int scenarioPlanMs(const Scenario &scenario);


// Resident memory from /proc/self/smaps_rollup, the one measure of it the bench reports.
double currentRssMb();
// Bytes the allocator has handed out and not had back (glibc's mallinfo2), in MB.
double heapInUseMb();

// Runs the event loop until condition holds or timeoutMs have passed; returns the condition.
bool waitFor(const std::function<bool()> &condition, int timeoutMs);
// The mean round trip of "gpio readall" over link, from the send until the whole reply is in.
double measureReplyMs(TBlockSerial &link, sim::GpioBoardSim &board, int pings);

} // namespace bench
