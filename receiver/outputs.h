#pragma once

#include "receiver/report.h"

#include <QString>

#include <optional>
#include <utility>

namespace receiver {

// Where a run's results go; an empty path is not written.
struct OutputOptions
{
    QString reportDir;
    QString junitFile;
    QString jsonFile;
};

enum class Output { Report, Junit, Json };

// The first two asked-for outputs that would write one file (the report folder with its
// index.html counts as both), with that file's path; none when each has a file of its own.
struct OutputClash
{
    Output first;
    Output second;
    QString path;
};
std::optional<OutputClash> outputClash(const OutputOptions &outputs);

// Whether each asked-for output can be written, before a run spends its time: the report
// folder is made now; false with every path that cannot be.
bool checkOutputs(const OutputOptions &outputs, QString *error);

// The report folder's index.html, the JSON and the JUnit file, as asked for. One that cannot
// be written does not keep the others from being written; false with every failure.
bool writeOutputs(const RunReport &report, const OutputOptions &outputs, QString *error);

} // namespace receiver
