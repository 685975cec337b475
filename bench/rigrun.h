#pragma once

#include "bench/runner.h"

#include <QString>

namespace bench {

// dtmf-rig's monitor as a separate process, against a simulated board of its own,
// playing the bursts of a window scenario and measured the same way.
struct RigResult {
    Scenario scenario;
    Score score;
    Distribution cycle;          // cycles without a pin refresh
    Distribution refreshCycle;   // cycles with one
    double replyMs = 0;
    double boundMs = 0;
    double ratio = 0;
    double cpuPercent = 0;       // the rig's polling (main) thread, of one core
    double peakRssMb = 0;        // the rig process alone
    double wallS = 0;
    qint64 cycles = 0;
    QStringList problems;
};

RigResult runRigScenario(const Scenario &scenario, const QString &rigProgram, int pings);

} // namespace bench
