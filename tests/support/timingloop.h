#pragma once

// The receiver's timing in one process, for the tests and the benchmark: the tone player into
// the AudioServer's null sink, the listening board hearing its monitor through a reference
// receiver whose delays are set, and the timing run reading that board's pins over a real
// TBlockSerial. The board stamps every pin change with the tone's edge as it heard it: the truth.
//
//   testsupport::TimingLoop loop(options);
//   QVERIFY2(loop.start(&error), qPrintable(error));
//   const auto play = loop.play(plan, &error);
//   const testsupport::TimingErrors e = testsupport::errorsAgainstTruth(play->result, play->events);

#include "link/tblockserial.h"
#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "sim/gpioboardsim.h"
#include "sim/listener.h"
#include "tone/player.h"

#include <QList>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace testsupport {

struct TimedPlay
{
    receiver::TimingResult result;
    QList<sim::ToneEvent> events;  // the board's pin changes during the run, in order
    tone::PlayReport play;         // the last play's report
};

class TimingLoop
{
public:
    TimingLoop(const sim::ListenOptions &options, const sim::Options &board = {},
               receiver::Sampling sampling = receiver::Sampling::Fast);
    ~TimingLoop();
    TimingLoop(const TimingLoop &) = delete;
    TimingLoop &operator=(const TimingLoop &) = delete;

    bool start(QString *error);
    // One timing run of the plan; the board's events are those of this run only.
    std::optional<TimedPlay> play(const receiver::TimingPlan &plan, QString *error);
    sim::GpioBoardSim &board() { return m_board; }
    TBlockSerial &link() { return m_link; }

private:
    sim::ListenOptions m_options;
    receiver::Sampling m_sampling;
    sim::GpioBoardSim m_board;
    sim::Listener m_listener;
    TBlockSerial m_link;
    std::unique_ptr<receiver::ReceiverIo> m_io;
    std::unique_ptr<receiver::ReceiverRun> m_run;
};

struct Truth
{
    double detectMs = 0;
    double releaseMs = 0;
    qint64 toneStartNs = 0;  // when the tone began at the board's input
};

// The board's own delays, tone by tone; none when its events are not one rise and one fall per tone.
std::optional<QVector<Truth>> truthOf(const QList<sim::ToneEvent> &events, int tones);

struct TimingErrors
{
    QVector<double> detectMs;   // measured minus true, per tone
    QVector<double> releaseMs;
};
// None when the tones and the board's events do not pair up.
std::optional<TimingErrors> errorsAgainstTruth(const receiver::TimingResult &result,
                                               const QList<sim::ToneEvent> &events);

} // namespace testsupport
