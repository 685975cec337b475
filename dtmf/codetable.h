#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The code table, once: which pins the receiver raises for each DTMF symbol. Its 4-bit code
// (1..9 as 1..9, 0 as 10, * as 11, # as 12, A..C as 13..15, D as 0, the usual output code of
// a DTMF receiver) is wired Q1 -> pin 4, Q2 -> pin 5, Q3 -> pin 3, Q4 -> pin 6, and "tone valid"
// to pin 7; pins 0 to 2 are not the receiver's.
namespace dtmf {

inline constexpr int ToneValidPin = 7;
inline constexpr quint8 ToneValidMask = 1u << ToneValidPin;
inline constexpr quint8 CodeMask = 0x78;                        // pins 6, 5, 4, 3
inline constexpr quint8 ReceiverMask = CodeMask | ToneValidMask;

struct Code {
    char symbol;
    quint8 pins;   // while the tone is valid
};

// In keypad order (1 2 3 A, 4 5 6 B, 7 8 9 C, * 0 # D).
inline constexpr Code Codes[] = {
    {'1', 0x90}, {'2', 0xA0}, {'3', 0xB0}, {'A', 0xD8},
    {'4', 0x88}, {'5', 0x98}, {'6', 0xA8}, {'B', 0xE8},
    {'7', 0xB8}, {'8', 0xC0}, {'9', 0xD0}, {'C', 0xF8},
    {'*', 0xF0}, {'0', 0xE0}, {'#', 0xC8}, {'D', 0x80},
};

// The symbol the receiver's pins show (pins 0 to 2 are ignored), or none without tone valid
// or for a pattern that is no symbol's.
std::optional<char> symbolOfPins(quint8 pins);

} // namespace dtmf

// The receiver's pin pattern ("gpio readall" key) to DTMF symbol, as
// "key=symbol" lines in keypad order.
QStringList buildDtmfCodes();

// Text before the first '=' compared without letter case; first match wins;
// empty when nothing matches.
QString lookUpDtmfSymbol(const QStringList &codes, const QString &key);
