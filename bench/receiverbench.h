#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace testsupport {
class AudioServer;
class SimBoard;
}

// The receiver test's own speed: the standard suite and a duration bisection, each run as a
// user runs them (dtmf-rig through a headless audio server into the listening board).
namespace bench {

// The closed loop's set-up: the headless audio server, then the listening board with these
// arguments; false with what did not start added to problems.
bool startClosedLoop(testsupport::AudioServer &audio, testsupport::SimBoard &board, const QStringList &boardArguments,
                     QStringList *problems);

inline constexpr int ReceiverRepeats = 5;

struct ReceiverRun
{
    double seconds = 0;
    bool right = false;  // every verdict as the receiver's set limits say
    QString detail;
};

struct ReceiverBenchResult
{
    QList<ReceiverRun> suites;
    QList<ReceiverRun> sweeps;
    QStringList problems;
};

ReceiverBenchResult runReceiverBench(int repeats);

// Acceptance maps as a user runs them: a frequency map of 1 5 9 D and a level-twist map.
struct MapBenchRun
{
    QString what;
    double seconds = 0;
    int plays = 0;
    int mostPlaysPerVertex = 0;
    double worstError = 0;  // the farthest vertex from the set truth, in the map's unit
    bool right = false;     // within the target and the truth
};

struct MapBenchResult
{
    QList<MapBenchRun> runs;
    QStringList problems;
};

MapBenchResult runMapBench();
void printMapTable(QTextStream &out, const MapBenchResult &result);
QJsonObject mapJson(const MapBenchResult &result);
void printReceiverTable(QTextStream &out, const ReceiverBenchResult &result);
QJsonObject receiverJson(const ReceiverBenchResult &result);

} // namespace bench
