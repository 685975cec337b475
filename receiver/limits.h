#pragma once

// The receiver figures of ITU-T Q.24, North American column, unless said otherwise below.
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


// Impairments. The S/N figures count the noise against the weaker component, the way receiver
// data sheets state them; the noise is band-limited to 300-3400 Hz (tone/bandfilter.h).
// 15 dB: the generic North American noise figure for receivers; 12 dB under the weaker tone,
// 18 dB of dial tone and a third tone 16 dB under the tones: typical receiver data sheet figures.
inline constexpr double NoiseSnrDb = 15;
inline constexpr double WeakerNoiseSnrDb = 12;
inline constexpr double DialToneOverTonesDb = 18;
// The North American precise dial tone (350 + 440 Hz) and the European one (425 Hz).
inline constexpr double NorthAmericanDialLowHz = 350;
inline constexpr double NorthAmericanDialHighHz = 440;
inline constexpr double EuropeanDialHz = 425;
inline constexpr double ThirdToneHz = 1000;
inline constexpr double ThirdToneUnderDb = 16;
// Speech at about a talker's average level on a line, under nominal tones.
inline constexpr double TalkDownSpeechDbm0 = -15;
// Impairments sound alone this long before the first tone of a vector or a sweep point: a receiver
// hears a dial tone's and the noise's level before the digits (the reference receiver needs 500 ms).
inline constexpr double ImpairmentLeadInMs = 600;

} // namespace receiver::limits
