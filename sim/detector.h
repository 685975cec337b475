#pragma once

#include <QtGlobal>

#include <vector>

// What a DTMF receiver reports while it is fed audio. Detectors are pure: they see nothing but the
// samples they are given, and count time in those samples.
namespace sim {

struct DetectorEvent {
    qint64 sample = 0;   // input samples taken in before the detector made up its mind
    char symbol = 0;     // 0-9 * # A-D when a tone is reported, 0 at its end
    qint64 edgeSample = -1;  // where the tone began (a report) or ended (its end), when the detector knows
};

class Detector {
public:
    virtual ~Detector() = default;
    // Takes in mono 16-bit samples at the rate the detector was made for; appends what it reports.
    virtual void process(const qint16 *samples, qsizetype count, std::vector<DetectorEvent> &events) = 0;
    virtual int sampleRate() const = 0;
};

// The symbol of a low-group and a high-group tone (rows 697..941 Hz, columns 1209..1633 Hz).
char dtmfSymbol(int row, int column);
inline constexpr double DtmfRowHz[4] = {697.0, 770.0, 852.0, 941.0};
inline constexpr double DtmfColumnHz[4] = {1209.0, 1336.0, 1477.0, 1633.0};
// The lowest input rate a detector is given: half of it must lie above the high group's top (1633 Hz),
// with the 7 % around it that the reference receiver searches, and leave a filter room for its skirt.
inline constexpr int MinInputRate = 4000;

} // namespace sim
