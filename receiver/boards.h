#pragma once

// Several receivers hearing one play, each on its own board: every board is opened, reset and
// checked first; then each board's run goes on its own thread with its own fast sampler and
// judges its own pins, while the plays they ask for are one play for all, on one clock: where
// the boards ask for different tones (each its own bisection), the play holds each board's in
// turn, and each board's run is told only where its own part lies.
//
//   receiver::BoardsSetup setup{boards, device, referenceDbfs, sampling, latencyMs, skipMissing};
//   const auto outcomes = receiver::runBoards(setup, body, events, stopRequested, &error);

#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"
#include "receiver/report.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace receiver {

struct BoardSpec
{
    QString port;
    QString serial;  // empty: not given
};

// Between two boards' parts of one play: the silence a part's receiver settles in, as after a
// play of its own, so that no late release reaches into the next part.
inline constexpr double PartGapMs = SettleMs;

// Where a board's own request lies in a shared play, from the play's first sample.
struct PlayPart
{
    double offsetMs = 0;
    double lengthMs = 0;
};

// One play for every board still in the run: a board's request waits until each of the others
// has asked too (or left); then the distinct requests are played one after another, PartGapMs
// apart, in the boards' order, identical ones once (all boards asking the same: one play as for
// one board). All calls are safe from the boards' threads.
class SharedPlay
{
public:
    SharedPlay(RunAudio &audio, int boards);

    // board is the asking board's place in the run's order. False, with the reason, when its
    // own request cannot be played (the others' plays go on without it); part is where it lies
    // in the play.
    bool startPlay(int board, const ToneParams &tones, const QString &recording, PlayPart *part, QString *error);
    bool playFinished(QString *error);
    // The play's first sample, on the run clock.
    std::optional<double> playStartMs();
    // Of the play under way: every part and the gaps between them.
    double lengthMs();
    void stop();
    AudioTimeBase audioTimeBase();
    // A board's run has ended: the plays no longer wait for it.
    void leave();

private:
    struct Request
    {
        QString recording;
        std::vector<qint16> samples;
        int firstBoard = 0;  // the first in the run's order to ask for it
    };

    // With m_mutex held, once every board in the run has asked.
    void launch();
    // With m_mutex held: the request of this round that sounds the same, or none.
    std::optional<int> findRequest(const QString &recording, const std::vector<qint16> &samples) const;

    RunAudio &m_audio;
    std::mutex m_mutex;
    std::condition_variable m_started;
    int m_active = 0;
    int m_waiting = 0;
    quint64 m_generation = 0;
    std::vector<Request> m_requests;  // of the round being asked for, distinct
    QVector<PlayPart> m_parts;        // of the play under way, one per request, in the order asked
    double m_lengthMs = 0;
};

enum class BoardState {
    Missing,     // did not open or answer before the first play; left out when skipMissing
    Failed,      // could not be tested: its calibration or its run ended on an error at once
    DroppedOut,  // answered, then went during the run: what it measured until then is kept
    Done,        // ran to the end (or to the user's stop)
};

struct BoardOutcome
{
    BoardSpec board;
    BoardState state = BoardState::Missing;
    QString error;     // Missing, Failed, DroppedOut: why
    RunReport report;  // Done and DroppedOut: the board's own report, as one board's run writes it
};

struct BoardsSetup
{
    QVector<BoardSpec> boards;
    QString device;
    double referenceDbfs = DefaultReferenceDbfs;
    Sampling sampling = Sampling::Fast;
    double outputLatencyMs = 0;
    bool skipMissing = false;
    // Each board's own events (by its place in boards), called on that board's thread; none: the run's own alone.
    std::function<RunEvents(int board)> events;
};

// A board answers when one of this many readings of all pins comes back whole.
inline constexpr int BoardCheckReadings = 3;

// Fills one board's report from its run; false with the reason on a connection or audio error.
using BoardBody = std::function<bool(ReceiverRun &run, RunReport &report, QString *error)>;

// Opens, resets and checks every board, then calibrates each and runs body on each, all hearing
// the same plays; report is the template every board's report starts from. None, with every
// missing board named, when one did not answer (unless skipMissing) or none did; otherwise
// one outcome per board, in the order given; unanswered, when given, then holds each board that
// did not answer with why. progress lines name their board's port.
std::optional<QVector<BoardOutcome>> runBoards(const BoardsSetup &setup, const RunReport &report,
                                               const BoardBody &body,
                                               const std::function<void(const QString &line)> &progress,
                                               const std::function<bool()> &stopRequested, QString *error,
                                               QStringList *unanswered = nullptr);

// What a board that did not run to its end shows instead of a verdict ("not tested", "error",
// "dropped out"); none for one that did.
std::optional<QString> unfinishedBoardText(BoardState state);
// A board's verdict in a word or two: pass, fail, not judged, incomplete, dropped out, error, not tested.
QString boardVerdict(const BoardOutcome &outcome);
bool boardPassed(const BoardOutcome &outcome);
// What failed on the board: its failed vectors, tones, sweeps, map symbols or levels, or why it was not tested.
QStringList boardFailures(const BoardOutcome &outcome);
// Every board tested passed, and at least one was.
bool boardsPassed(const QVector<BoardOutcome> &outcomes);
// Whether any board could be tested at all.
bool anyBoardTested(const QVector<BoardOutcome> &outcomes);

} // namespace receiver
