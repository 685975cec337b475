#pragma once

#include <QJsonObject>
#include <QTextStream>

// The impairments' cost: rendering with all four on, the impairments suite, and an error-rate
// run of a thousand digits, each as a user runs it (dtmf-rig through a headless audio server into
// the listening board with its reference receiver).
namespace bench {

QJsonObject runImpairmentBench(QTextStream &out);

} // namespace bench
