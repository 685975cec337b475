#pragma once

#include "sim/audiofront.h"
#include "sim/gpioboardsim.h"
#include "sim/detector_reference.h"
#include "sim/receiverpins.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace sim {

enum class Receiver { Spandsp, Reference };

// The longest of the delays and faults a listening board takes: a chip's guard times are tens of ms.
inline constexpr double MaxPinDelayMs = 1000;

// "spandsp", "reference"; false for anything else.
bool receiverFromName(const QString &name, Receiver *receiver);

struct ListenOptions {
    AudioInput input;
    Receiver receiver = Receiver::Spandsp;
    ReferenceLimits limits;       // Reference only
    int minHighMs = 15;           // pin 7 stays high at least this long
    // A chip's guard times on top of the detector's decision, counted from when the deciding
    // sample was at the input.
    double detectDelayMs = 0;
    double releaseDelayMs = 0;
    PinFaults faults;
    bool keepLog = true;          // off for a board left running for hours
    int dropEvery = 0;            // a faulty receiver: every Nth digit it reports never reaches the pins
    int dropFirst = 0;            // a faulty receiver: the first N digits it reports never reach the pins
};

// A receiver that hears audio: a detector behind an audio input drives pins 3..7 as a receiver
// chip does, and every rise and fall of pin 7 is recorded on the board's clock. Boards show it
// through receiver(); that keeps the pins alive, so a board may outlive the listener.
// Empty when the delays and faults lie in range, else which option does not.
QString checkPinTimes(const ListenOptions &options);

class Listener {
public:
    // Called on the audio thread.
    using ToneHook = std::function<void(const ToneEvent &)>;
    using EndHook = std::function<void(const QString &error)>;

    explicit Listener(const ListenOptions &options);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    void setToneHook(ToneHook hook);
    // The input ended (empty text) or failed (what went wrong); the board keeps answering either way.
    void setEndHook(EndHook hook);

    // For GpioBoardSim::setReceiver().
    GpioBoardSim::ReceiverPinsAt receiver() const;
    // Opens the input and starts hearing. False, and why, when it cannot.
    bool start(QString *error);
    void stop();

    int sampleRate() const;
    QString inputName() const;
    QList<ToneEvent> toneEvents() const;
    void clearToneEvents();
    // Set once the input has ended or failed; failure() says what went wrong, if anything did.
    bool ended() const;
    QString failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
