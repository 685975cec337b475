#pragma once

// Digit error rates as receiver data sheets state them ("better than 1 in 10 000"): each
// played digit is missed, seen as another or seen right, and anything seen beyond them is
// extra; the rate counts all three against the digits played, with a 95 % interval.
//
//   const receiver::DigitErrors e = receiver::countDigitErrors("123", "1x33");  // wrong 1, extra 1
//   const receiver::RateInterval r = receiver::wilsonInterval(e.errors(), e.played);
//   judgeRate(r, 0.01);  // Passed only when the interval's top lies at or under 0.01 %

#include "receiver/suite.h"

#include <QString>
#include <QVector>

#include <optional>

namespace receiver {

struct DigitErrors
{
    int played = 0;
    int missed = 0;
    int wrong = 0;
    int extra = 0;
    int errors() const { return missed + wrong + extra; }
};

// The fewest misses, substitutions and insertions that turn played into seen.
DigitErrors countDigitErrors(const QString &played, const QString &seen);

// Many digits, as `dtmf-rig errors` plays them: in parts, counted per part and added up.
struct ErrorRun
{
    DigitErrors errors;
    QString played;
    QString seen;
    double playedMs = 0;  // the signal's length, all parts
    int plays = 0;
    QVector<DigitErrors> parts;  // each play's own counts, in order
    std::optional<double> maxRatePct;  // what it is judged against; none: not judged
    QString maxRateSource;             // where that came from: the profile's figure or the front end's field
};

// A part of a long run lasts at most this long: half the generator's limit on one sequence,
// so that any digit fits, and progress comes every five minutes.
inline constexpr double ErrorPartMs = 300000;
// The digits in order, in plays of at most maxPartMs (lead-in included) and one digit at least.
QVector<ToneParams> errorParts(const ToneParams &digits, double maxPartMs = ErrorPartMs);

struct RateInterval
{
    double rate = 0;
    double low = 0;
    double high = 1;
};

// The Wilson score interval at 95 % (z = 1.96): unlike the normal approximation it stays
// inside [0, 1] and is not empty when no error was seen. failures above trials count as trials.
RateInterval wilsonInterval(int failures, int trials);
// "0.10 % (0.03 % to 0.36 %)", all three with the same decimals; "no digits" when there were none.
QString rateText(const RateInterval &interval, int trials);

// What a highest error rate may be: under 1 in 10^8 no count of digits the rig plays comes
// near showing it (0 errors in 100 000 digits show 0.0038 %).
inline constexpr double MinErrorRatePct = 1e-6;
inline constexpr double MaxErrorRatePct = 100;

// A data sheet's "better than 1 in 10 000" holds when the interval's top lies at or under it;
// a rate above it fails; in between, too few digits were played to tell.
enum class RateVerdict { NotJudged, Passed, NotShown, Failed };
RateVerdict judgeRate(const RateInterval &interval, std::optional<double> maxRatePct);
// The fewest digits that, with no error, show a rate at or under maxRatePct (at least MinErrorRatePct).
int cleanDigitsToShow(double maxRatePct);
// "pass: ...", "FAIL: ...", "not judged ...", with what it was judged against.
QString rateVerdictText(const DigitErrors &errors, std::optional<double> maxRatePct);
// "pass", "fail", "not-shown", "not-judged", as the findings' verdicts are named.
QString rateVerdictName(RateVerdict verdict);

} // namespace receiver
