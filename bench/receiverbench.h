#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The receiver test's own speed: the standard suite and a duration bisection, each run as a
// user runs them (dtmf-rig through a headless audio server into the listening board).
namespace bench {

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
void printReceiverTable(QTextStream &out, const ReceiverBenchResult &result);
QJsonObject receiverJson(const ReceiverBenchResult &result);

} // namespace bench
