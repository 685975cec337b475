#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

namespace bench {

// dtmf-rig datasheet, quick and full, against the listening board's reference receiver: the
// total time, the time per step and the share of it spent playing, and every figure.
struct DatasheetBenchResult
{
    QJsonObject quick;  // the sheets' own JSON
    QJsonObject full;
    QStringList problems;
};

DatasheetBenchResult runDatasheetBench();
void printDatasheetTable(QTextStream &out, const DatasheetBenchResult &result);
QJsonObject datasheetBenchJson(const DatasheetBenchResult &result);

} // namespace bench
