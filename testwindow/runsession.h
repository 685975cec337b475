#pragma once

// One run of the receiver test off the window's thread: the board's link and the run live on a
// thread of the session's, the fast sampler and the player on threads of their own; what the run
// reports comes back as queued signals on the thread that made the session. A stop ends the run
// within one reading and one feed of the player; the outcome keeps what was measured.
//
//   RunSession session;
//   connect(&session, &RunSession::vectorDone, this, &Window::addRow);
//   connect(&session, &RunSession::finished, this, &Window::showOutcome);
//   session.start(plan);   ... session.requestStop();

#include "receiver/datasheet.h"
#include "receiver/datasheetreport.h"
#include "receiver/report.h"
#include "testwindow/runplan.h"
#include "testwindow/runthread.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace testwindow {

// Why a run ended early; the window names the port or the device in its box. Run: neither
// failed, the receiver did not answer (no rise of pin 7 to the calibration tone).
enum class Failure { None, Port, Audio, Link, Run };

struct RunOutcome
{
    receiver::RunReport report;  // what was measured; incomplete unless the run got to its end
    // A data sheet's run: the sheet (none when it failed) and its set-up with the bench's.
    std::optional<receiver::Datasheet> sheet;
    receiver::DatasheetSetup sheetSetup;
    Failure failure = Failure::None;
    QString error;
};

// Now, with the local offset, as a report's start is written.
QString isoTimeNow();

class RunSession : public QObject
{
    Q_OBJECT

public:
    explicit RunSession(QObject *parent = nullptr);

    // False when a run is still under way.
    bool start(const RunPlan &plan);
    void requestStop() { m_thread.requestStop(); }
    bool isRunning() const { return m_thread.isRunning(); }
    // Blocks until the run's thread has ended; false when it had not after timeoutMs.
    bool wait(int timeoutMs) { return m_thread.wait(timeoutMs); }

signals:
    void connected(const QString &device);
    void progress(const QString &line);
    void vectorStarted(int index, int count, const QString &name);
    void vectorDone(int index, int count, const receiver::VectorResult &result);
    void sweepPoint(const receiver::SweepPoint &point, int index, int planned);
    void mapPlay(int round, int planned, double secondsLeft);
    void timingTrace(const receiver::TimingTrace &trace);
    void timingTone(int index, int count, const receiver::ToneTiming &tone);
    // A data sheet's step begins (figure first of count, the ids it measures), and a figure is done.
    void sheetStep(const QStringList &ids, int first, int count, double secondsLeft);
    void sheetFigure(const receiver::Finding &finding);
    void errorsPart(int part, int parts, const receiver::ErrorRun &soFar);
    // How the run has read the pins so far, before each vector's or tone's result: its timing resolution.
    void sampled(const receiver::SamplingStats &sampling, const receiver::AudioTimeBase &audio);
    void finished(const testwindow::RunOutcome &outcome);

private:
    void run(const RunPlan &plan);

    RunThread m_thread;
};

} // namespace testwindow

Q_DECLARE_METATYPE(testwindow::RunOutcome)
