#pragma once

// Digit error rates as receiver data sheets state them ("better than 1 in 10 000"): each
// played digit is missed, seen as another or seen right, and anything seen beyond them is
// extra; the rate counts all three against the digits played, with a 95 % interval.
//
//   const receiver::DigitErrors e = receiver::countDigitErrors("123", "1x33");  // wrong 1, extra 1
//   const receiver::RateInterval r = receiver::wilsonInterval(e.errors(), e.played);

#include <QString>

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

// One play of many digits, as `dtmf-rig errors` makes it.
struct ErrorRun
{
    DigitErrors errors;
    QString played;
    QString seen;
    double playedMs = 0;  // the signal's length
};

struct RateInterval
{
    double rate = 0;
    double low = 0;
    double high = 1;
};

// The Wilson score interval at 95 % (z = 1.96): unlike the normal approximation it stays
// inside [0, 1] and is not empty when no error was seen. failures above trials count as trials.
RateInterval wilsonInterval(int failures, int trials);
// "0.10 % (0.03-0.36 %)"; "no digits" when there were none.
QString rateText(const RateInterval &interval, int trials);

} // namespace receiver
