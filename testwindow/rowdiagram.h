#pragma once

// The timing diagram of a result table's row: a suite vector's tones, or the tone a timing
// row's symbol is shown by (the first that failed, else the median, as the page picks one),
// each over pin 7 (tone valid) and the code as sampled, with the detect and release delays.
//
//   if (const auto c = vectorDiagram(report.vectors.at(row), resolutionMs))
//       view->setChart(*c);

#include "receiver/chart.h"
#include "receiver/timing.h"
#include "receiver/verdict.h"

#include <optional>

namespace testwindow {

// None for a vector without timed tones (a recording).
std::optional<receiver::chart::Chart> vectorDiagram(const receiver::VectorResult &vector, double resolutionMs);
// The row in timingRows' order; none for a row without tones.
std::optional<receiver::chart::Chart> timingRowDiagram(const receiver::TimingResult &result, int row);

} // namespace testwindow
