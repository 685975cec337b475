#pragma once

#include "receiver/report.h"

#include <QString>

namespace receiver {

// Where a run's results go; an empty path is not written.
struct OutputOptions
{
    QString reportDir;
    QString junitFile;
    QString jsonFile;
};

// The report folder's index.html, the JSON and the JUnit file, as asked for.
bool writeOutputs(const RunReport &report, const OutputOptions &outputs, QString *error);

} // namespace receiver
