#pragma once

// The receiver figures of ITU-T Q.24, North American column.
namespace receiver::limits {

inline constexpr double NominalToneMs = 50;
inline constexpr double NominalPauseMs = 50;
inline constexpr double NominalLevelDbm0 = -10;
inline constexpr double OperateToneMs = 40;
inline constexpr double NonOperateToneMs = 23;
inline constexpr double OperatePauseMs = 40;
inline constexpr double FastestToneMs = 53;
inline constexpr double FastestPauseMs = 40;
inline constexpr double OperateOffsetPct = 1.5;
inline constexpr double NonOperateOffsetPct = 3.5;
inline constexpr double ForwardTwistDb = 4;
inline constexpr double ReverseTwistDb = -8;
inline constexpr double MaxLevelDbm0 = 0;
inline constexpr double MinLevelDbm0 = -25;
inline constexpr double NonOperateLevelDbm0 = -55;
inline constexpr double BridgedToneMs = 60;
inline constexpr double BridgedBreakMs = 10;

} // namespace receiver::limits
