#pragma once

#include <QString>
#include <QStringList>

// The receiver's pin pattern ("gpio readall" key) to DTMF symbol, as
// "key=symbol" lines in keypad order.
QStringList buildDtmfCodes();

// Text before the first '=' compared without letter case; first match wins;
// empty when nothing matches.
QString lookUpDtmfSymbol(const QStringList &codes, const QString &key);
