#pragma once

#include <QtGlobal>

// Units, each with one type: clocks count whole nanoseconds (qint64), while the engine's
// times are milliseconds in double, so the factor to seconds is a double too.
inline constexpr qint64 NsPerUs = 1000;
inline constexpr qint64 UsPerMs = 1000;
inline constexpr qint64 NsPerMs = NsPerUs * UsPerMs;
inline constexpr qint64 NsPerSecond = 1000 * NsPerMs;
inline constexpr double MsPerSecond = 1000;
// A share of 1 as a percentage.
inline constexpr double PerCent = 100;

inline constexpr double Pi = 3.14159265358979323846;
