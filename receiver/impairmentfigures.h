#pragma once

// The impairments' figures, the same under every profile. The S/N figures count the noise
// against the weaker component, the way receiver data sheets state them; the noise is
// band-limited to 300-3400 Hz (tone/bandfilter.h).
namespace receiver::impairmentfigures {

// 15 dB: the generic North American noise figure for receivers; 12 dB under the weaker tone,
// 18 dB of dial tone and a third tone 16 dB under the tones: typical receiver data sheet figures.
inline constexpr double NoiseSnrDb = 15;
inline constexpr double WeakerNoiseSnrDb = 12;
inline constexpr double DialToneOverTonesDb = 18;
// The dial-tone vector and sweep play the tones at Q.24's lowest operate level, as data sheets do.
inline constexpr double DialToneTonesDbm0 = -25;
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

} // namespace receiver::impairmentfigures
