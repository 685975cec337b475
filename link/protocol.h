#pragma once

#include <QByteArray>

#include <optional>

class TBlockSerial;

// The board's text protocol: commands end with one carriage return, and a
// reply's value stands exactly three characters before the reply's end.
namespace board {

inline constexpr char Terminator = '\r';
inline constexpr char Prompt = '>';   // the last character of every reply

inline constexpr int AfterCommandWaitMs = 10;   // after reset, set and clear
inline constexpr int PinQueryWaitMs = 10;       // between "gpio read N" and its receive
inline constexpr int PinQueryReceiveMs = 10;
inline constexpr int PinQuerySettleMs = 1;

// The key of a "gpio readall" reply, or nothing when the reply is too short to hold one.
std::optional<QByteArray> allPinsKey(const QByteArray &reply);
// The state character of a "gpio read N" reply, or nothing when the reply holds none.
std::optional<char> pinState(const QByteArray &reply);

QByteArray command(const QByteArray &text);

void sleepMs(int ms);

// What the system answered when asked for short sleeps that end on time.
struct FineSleeps {
    bool requested = false;
    bool granted = false;
    qint64 granularityNs = 0;   // Linux: the calling thread's timer slack; Windows: the timer period
};
// Lets short sleeps end on time: Linux adds timer slack to the calling thread's sleeps, and
// Windows rounds every sleep up to its 15.6 ms timer period unless 1 ms is asked for (once per
// process, given back at exit).
FineSleeps useFineSleeps();
// The answer of the last request (nothing requested yet: all false).
FineSleeps fineSleeps();

// Sends text plus the terminator.
void send(TBlockSerial &link, const QByteArray &text);
// "gpio read N" with its waits; returns the raw reply.
QByteArray queryPin(TBlockSerial &link, int pin);

} // namespace board
