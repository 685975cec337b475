/*
 * Runs the same test on several boards at once, one thread per board, while the tones they ask for
 * go out as single merged plays. runBoards opens the boards, lets a shared Gate hold their threads
 * until the go is decided, and holds them again until the last calibration has ended. Between
 * those stops each thread drives its own ReceiverRun, whose play callbacks lead into a SharedPlay.
 * SharedPlay works in rounds: requests gather under its mutex, the last board to ask or to leave
 * launches them, and a generation count wakes the rest. The functions at the end turn finished
 * outcomes into verdicts and lists of failures.
 */
#include "receiver/boards.h"

#include "common/units.h"
#include "dtmf/sampler.h"
#include "link/board.h"
#include "link/tblockserial.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace receiver {

// boards must be the number of boards that will ask here and later leave: one too many and a round
// never fills, one too few and it starts before the last board has asked.
SharedPlay::SharedPlay(RunAudio &audio, int boards) : m_audio(audio), m_active(boards) {}

namespace {

double samplesMs(std::size_t samples)
{
    return double(samples) * MsPerSecond / PlayRate;
}

} // namespace

// A named recording is matched by name alone, so startPlay can look for it before it has any
// samples. Tones have no name and are matched sample by sample, only against other requests
// without a recording.
std::optional<int> SharedPlay::findRequest(const QString &recording, const std::vector<qint16> &samples) const
{
    for (int i = 0; i < int(m_requests.size()); ++i) {
        const Request &r = m_requests.at(std::size_t(i));
        if (recording.isEmpty() ? r.recording.isEmpty() && r.samples == samples : r.recording == recording)
            return i;
    }
    return std::nullopt;
}

void SharedPlay::launch()
{
    const auto gap = std::size_t(std::lround(PartGapMs * PlayRate / MsPerSecond));
    // In the boards' order, so that a run's plays are the same every time.
    std::vector<int> order(m_requests.size());
    std::iota(order.begin(), order.end(), 0);
    // Only the indices are sorted. m_requests keeps the order of asking, because startPlay holds
    // an index into it and uses the same index for m_parts. If board 2 asks first and board 0
    // second, order becomes {1, 0}: m_parts[1] gets offset 0 and m_parts[0] lies after it and the
    // gap.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return m_requests.at(std::size_t(a)).firstBoard < m_requests.at(std::size_t(b)).firstBoard; });
    std::vector<qint16> play;
    m_parts = QVector<PlayPart>(int(m_requests.size()));
    for (const int i : order) {
        const Request &r = m_requests.at(std::size_t(i));
        if (!play.empty())
            play.insert(play.end(), gap, 0);
        // The offset is taken after the gap went in and before the part's samples do, so it points
        // at the part's own first sample.
        m_parts[i] = {samplesMs(play.size()), samplesMs(r.samples.size())};
        play.insert(play.end(), r.samples.cbegin(), r.samples.cend());
    }
    // Empties the list for the next round. m_parts stays, since the boards woken below still have
    // to read their part from it.
    m_requests.clear();
    // Must come before the samples are moved away in the next call.
    m_lengthMs = samplesMs(play.size());
    m_audio.playSamples(std::move(play));
    m_waiting = 0;
    // The boards in startPlay wait for this number to change. m_waiting could not serve them, as
    // it starts counting again with the next round's first request.
    ++m_generation;
    m_started.notify_all();
}

bool SharedPlay::startPlay(int board, const ToneParams &tones, const QString &recording, PlayPart *part,
                           QString *error)
{
    // A recording asked for already this round is not read again.
    bool asked = false;
    if (!recording.isEmpty()) {
        const std::lock_guard lock(m_mutex);
        // A request found here cannot vanish before the second lock below: the round launches only
        // when each active board has asked, and this one has not yet been counted.
        asked = findRequest(recording, {}).has_value();
    }
    // Each board renders its own on its own thread, so that N boards take no longer than one.
    std::vector<qint16> samples;
    if (!asked) {
        samples = m_audio.samplesOf(tones, recording, error);
        // A board whose request fails is not counted in m_waiting. The others go on waiting until
        // it asks again or calls leave().
        if (samples.empty())
            return false;
    }
    std::unique_lock lock(m_mutex);
    const quint64 generation = m_generation;
    // Searched again under the lock that also covers the insertion: while this board was
    // rendering, another may have added the same recording or the same tones.
    std::optional<int> index = findRequest(recording, samples);
    if (!index) {
        index = int(m_requests.size());
        m_requests.push_back({recording, std::move(samples), board});
    }
    Request &request = m_requests.at(std::size_t(*index));
    // Keeps the order of the play independent of which thread came first: if board 3 adds a
    // request and board 1 then joins it, the request sorts as board 1's. The reference must not be
    // used after launch(), which empties m_requests.
    request.firstBoard = std::min(request.firstBoard, board);
    // The board that completes the round launches it and goes on without waiting, since its own
    // launch has already raised the generation.
    if (++m_waiting >= m_active)
        launch();
    else
        m_started.wait(lock, [&] { return m_generation != generation; });
    // The next play waits for this board's next request: its part stays as it is until then.
    *part = m_parts.at(*index);
    return true;
}

bool SharedPlay::playFinished(QString *error)
{
    const std::lock_guard lock(m_mutex);
    return m_audio.playFinished(error);
}

std::optional<double> SharedPlay::playStartMs()
{
    const std::lock_guard lock(m_mutex);
    return m_audio.playStartMs();
}

// 0 until the first launch.
double SharedPlay::lengthMs()
{
    const std::lock_guard lock(m_mutex);
    return m_lengthMs;
}

// Ends the play for all the boards hearing it, not just for the one that asks.
void SharedPlay::stop()
{
    const std::lock_guard lock(m_mutex);
    m_audio.stop();
}

AudioTimeBase SharedPlay::audioTimeBase()
{
    const std::lock_guard lock(m_mutex);
    return m_audio.audioTimeBase();
}

// To be called once per board, and not while that board waits in startPlay.
void SharedPlay::leave()
{
    const std::lock_guard lock(m_mutex);
    --m_active;
    // The leaving board may have been the one the others waited for: with 3 active and 2 waiting,
    // m_active falls to 2 and nobody else would launch. Without the test for m_waiting > 0, the
    // last board to leave would launch a round with no requests (0 >= 0).
    if (m_waiting > 0 && m_waiting >= m_active)
        launch();
}

namespace {

// Opens, resets and reads the pins until one whole reply; false with the reason.
bool openAndCheck(TBlockSerial &link, const QString &port, QString *error)
{
    if (!board::connectAndReset(link, port, error))
        return false;
    dtmf::FastSampler sampler(link);
    for (int i = 0; i < BoardCheckReadings; ++i) {
        const dtmf::Reading r = sampler.read();
        if (r.status == dtmf::ReadingStatus::Whole)
            return true;
        // A lost link ends the check early; a reading that is merely not whole uses up one of the
        // tries.
        if (r.status == dtmf::ReadingStatus::LinkLost)
            break;
    }
    *error = QStringLiteral("%1: no whole reply to \"gpio readall\" in %2 readings").arg(port).arg(BoardCheckReadings);
    return false;
}

// What the boards' threads and the caller share: the check's results, then the go, then the
// end of every board's calibration.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    // Counts boards that failed to open as well, so that the caller's wait for all of them can
    // end.
    int checked = 0;
    // Empty while the caller has not decided. The threads wait for a value, not for true, so a
    // refusal releases them too.
    std::optional<bool> go;
    // Set by the caller together with go, then counted down by each board that answered, whether
    // its calibration succeeded or not.
    int calibrating = 0;
    // Becomes the number of boards runPlay waits for.
    int calibrated = 0;
};

} // namespace

// The caller's thread only decides on the go and then waits; the boards' threads do the rest. They
// use this function's locals by reference, so it must not return before each of them has ended.
std::optional<QVector<BoardOutcome>> runBoards(const BoardsSetup &setup, const RunReport &report,
                                               const BoardBody &body,
                                               const std::function<void(const QString &line)> &progress,
                                               const std::function<bool()> &stopRequested, QString *error,
                                               QStringList *unanswered)
{
    const int count = int(setup.boards.size());
    // Sized once, before the threads start: each thread keeps a reference to its own element,
    // which a later resize would leave dangling.
    QVector<BoardOutcome> outcomes(count);
    const DecoderClock::time_point start = DecoderClock::now();
    // The audio and each board's ReceiverIo are given the same start, which puts plays and pin
    // readings on one time scale.
    RunAudio audio(setup.device, setup.referenceDbfs, setup.outputLatencyMs, start);
    // A board may need more calibration tones than another: the calibration's plays are heard
    // by those still calibrating, the run's by every board calibrated.
    std::unique_ptr<SharedPlay> calibrationPlay;
    std::unique_ptr<SharedPlay> runPlay;
    Gate gate;
    std::mutex progressMutex;
    const auto say = [&](const QString &port, const QString &line) {
        if (!progress)
            return;
        // One lock for all boards, so that the caller's progress function is not entered by two
        // threads at once.
        const std::lock_guard lock(progressMutex);
        progress(QStringLiteral("%1: %2").arg(port, line));
    };

    // Each board's link lives on its own thread, where its serial port was made.
    const auto boardThread = [&](int index) {
        BoardOutcome &outcome = outcomes[index];
        outcome.board = setup.boards.at(index);
        TBlockSerial link;
        QString why;
        // Done before the gate's mutex is taken, so that the boards open side by side.
        const bool answered = openAndCheck(link, outcome.board.port, &why);
        {
            std::unique_lock lock(gate.mutex);
            if (!answered)
                outcome.error = why;
            // Done is provisional for a board that answered; it is lowered to Failed or DroppedOut
            // further down if the run ends on an error.
            outcome.state = answered ? BoardState::Done : BoardState::Missing;
            ++gate.checked;
            // The caller and the boards wait on the same condition variable for different things,
            // so all must be woken: a single wake-up could reach a thread whose condition does not
            // hold yet.
            gate.changed.notify_all();
            gate.changed.wait(lock, [&] { return gate.go.has_value(); });
            // A missing board leaves here even on a go. It was counted neither in calibrationPlay
            // nor in gate.calibrating, so nothing waits for it.
            if (!*gate.go || !answered)
                return;
        }
        say(outcome.board.port, QStringLiteral("connected"));
        ReceiverIo io(link, setup.device, setup.referenceDbfs, setup.sampling, setup.outputLatencyMs, start);
        // The callbacks below capture this pointer by reference. Pointing it at runPlay after the
        // calibration switches them all over without rebuilding runIo.
        SharedPlay *shared = calibrationPlay.get();
        // The board's run sees its own part of each play as a play of its own.
        PlayPart part;
        RunIo runIo = io.io();
        runIo.startPlay = [&](const ToneParams &tones, const QString &recording, double *lengthMs, QString *e) {
            io.forgetReadings();
            if (!shared->startPlay(index, tones, recording, &part, e))
                return false;
            *lengthMs = part.lengthMs;
            return true;
        };
        runIo.playFinished = [&](QString *e) { return shared->playFinished(e); };
        runIo.playStartMs = [&]() -> std::optional<double> {
            const std::optional<double> start = shared->playStartMs();
            if (!start)
                return std::nullopt;
            // With the play's first sample at 5000 ms and this board's part 1200 ms into it, the
            // run is told 6200 ms.
            return *start + part.offsetMs;
        };
        // The whole play's length, unlike the part's length handed out by startPlay: the audio
        // stays busy until the last board's part is over.
        runIo.playSpanMs = [&] { return shared->lengthMs(); };
        runIo.stopPlay = [&] { shared->stop(); };
        runIo.audioTimeBase = [&] { return shared->audioTimeBase(); };
        // The same function goes to each board's run, so it must bear calls from several threads.
        runIo.stopRequested = stopRequested;
        // A replay asked for by one board would pair with the others' next play.
        runIo.canReplay = count == 1;
        // What a board that drops out measured until then.
        QVector<VectorResult> vectorsSoFar;
        RunEvents events = setup.events ? setup.events(index) : RunEvents{};
        // Kept before the member is replaced, so that the wrapper can pass each line on to the
        // caller's own handler. vectorDone below is wrapped in the same way.
        const auto progressLine = events.progress;
        events.progress = [&, progressLine](const QString &line) {
            say(outcome.board.port, line);
            if (progressLine)
                progressLine(line);
        };
        const auto vectorDone = events.vectorDone;
        events.vectorDone = [&, vectorDone](int i, int n, const VectorResult &result) {
            vectorsSoFar.append(result);
            if (vectorDone)
                vectorDone(i, n, result);
        };
        // Declared after everything its callbacks refer to (io, part, shared, vectorsSoFar), and
        // so destroyed before them.
        ReceiverRun run(std::move(runIo), std::move(events));
        outcome.report = report;
        outcome.report.port = outcome.board.port;
        const bool calibrated = run.calibrate(&why);
        // Must come before the wait at the gate, and after a failed calibration too: boards still
        // calibrating would otherwise wait for a request from this one, while it waits for them.
        shared->leave();
        {
            std::unique_lock lock(gate.mutex);
            --gate.calibrating;
            gate.calibrated += calibrated ? 1 : 0;
            // The last board to finish calibrating makes the run's play, when the number of takers
            // is known: of 4 boards with one failure, 3. By then each board has left
            // calibrationPlay, so the two do not drive the audio at the same time.
            if (gate.calibrating == 0)
                runPlay = std::make_unique<SharedPlay>(audio, gate.calibrated);
            gate.changed.notify_all();
            gate.changed.wait(lock, [&] { return gate.calibrating == 0; });
        }
        shared = runPlay.get();
        const bool ran = calibrated && body(run, outcome.report, &why);
        // A board that failed to calibrate was not counted in runPlay. Leaving it all the same
        // would lower the count and launch a round before each of the others had asked.
        if (calibrated)
            shared->leave();
        // A stop asked for by the user is no error: the state stays Done and the report is marked
        // incomplete below.
        if (!ran && !run.stopped()) {
            outcome.error = why;
            outcome.state = calibrated ? BoardState::DroppedOut : BoardState::Failed;
            // The body ended early, so the vectors are taken from those gathered through
            // vectorDone.
            outcome.report.vectors = vectorsSoFar;
            say(outcome.board.port, (outcome.state == BoardState::Failed ? QStringLiteral("not tested: %1")
                                                                         : QStringLiteral("dropped out: %1"))
                                        .arg(why));
        }
        outcome.report.incomplete = run.stopped() || outcome.state == BoardState::DroppedOut;
        outcome.report.calibrationMs = run.calibrationMs();
        outcome.report.timing = run.timing();
        outcome.report.sampling = run.sampling();
        outcome.report.audio = run.audioTimeBase();
    };

    // Qt's threads: the serial port's notifiers work on no other.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create(boardThread, i));
        threads.back()->start();
    }
    QStringList missing;
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.checked == count; });
        for (const BoardOutcome &o : outcomes)
            if (o.state == BoardState::Missing)
                missing << o.error;
        const int present = count - int(missing.size());
        // With 1 of 4 boards missing, present is 3 and the run goes on only with skipMissing. With
        // none present it does not, whatever skipMissing says; an empty board list ends the same
        // way.
        gate.go = present > 0 && (missing.isEmpty() || setup.skipMissing);
        if (*gate.go) {
            // Made before the threads are released and under the same lock, so that each finds
            // calibrationPlay and the count in place when it sees the go.
            calibrationPlay = std::make_unique<SharedPlay>(audio, present);
            gate.calibrating = present;
        }
        gate.changed.notify_all();
    }
    if (*gate.go && !missing.isEmpty())
        for (const QString &m : missing)
            say(QStringLiteral("left out"), m);
    // Also needed before the QThread objects are destroyed, which Qt does not allow while they
    // run.
    for (const std::unique_ptr<QThread> &t : threads)
        t->wait();
    // unanswered is filled only on this path. When the run goes on without some boards, they are
    // found in the outcomes as Missing.
    if (!*gate.go) {
        *error = missing.size() == count ? QStringLiteral("no board answered: %1").arg(missing.join(QStringLiteral("; ")))
                                         : missing.join(QStringLiteral("; "));
        if (unanswered)
            *unanswered = missing;
        return std::nullopt;
    }
    return outcomes;
}

// A board that dropped out does not pass, even if each vector it finished did.
bool boardPassed(const BoardOutcome &outcome)
{
    return outcome.state == BoardState::Done && reportPassed(outcome.report);
}

std::optional<QString> unfinishedBoardText(BoardState state)
{
    switch (state) {
    case BoardState::Missing:
        return QStringLiteral("not tested");
    case BoardState::Failed:
        return QStringLiteral("error");
    case BoardState::DroppedOut:
        return QStringLiteral("dropped out");
    case BoardState::Done:
        break;
    }
    return std::nullopt;
}

// The state is asked first because a board that dropped out is also marked incomplete, and the
// more exact word should win.
QString boardVerdict(const BoardOutcome &outcome)
{
    if (const std::optional<QString> unfinished = unfinishedBoardText(outcome.state))
        return *unfinished;
    if (outcome.report.incomplete)
        return QStringLiteral("incomplete");
    if (!reportJudged(outcome.report))
        return QStringLiteral("not judged");
    return boardPassed(outcome) ? QStringLiteral("pass") : QStringLiteral("fail");
}

// Reads whatever parts the report holds, so a board may be listed for several kinds of test. An
// empty list does not by itself mean a pass: an incomplete map, for one, adds nothing.
QStringList boardFailures(const BoardOutcome &outcome)
{
    QStringList failed;
    for (const VectorResult &v : outcome.report.vectors)
        if (!v.passed)
            failed << v.name;
    // Tones are numbered from 1 for the reader: index 0 is shown as "tone 1".
    if (outcome.report.receiverTiming)
        for (const ToneTiming &t : outcome.report.receiverTiming->tones)
            if (!t.passed())
                failed << QStringLiteral("tone %1 (%2)").arg(t.index + 1).arg(t.symbol);
    for (const SweepResult &sweep : outcome.report.sweeps)
        if (!sweep.passed)
            failed << QStringLiteral("%1 sweep").arg(sweepParamName(sweep.param));
    if (const std::optional<MapResult> &map = outcome.report.map; map && !map->incomplete) {
        const qsizetype before = failed.size();
        for (const FrequencyMap &f : map->frequency)
            if (f.judged && !f.passed)
                failed << QStringLiteral("frequency map of %1").arg(f.symbol);
        if (map->levelTwist)
            for (const LevelTwistRow &r : map->levelTwist->rows)
                if (r.judged && !r.passed)
                    failed << QStringLiteral("level-twist map at %1 dBm0").arg(r.levelDbm0);
        // A map can fail without a judged symbol or level to blame. If the loops above added
        // nothing, the map itself is named, so that its failure does not go unlisted.
        if (!map->passed() && failed.size() == before)
            failed << QStringLiteral("%1 map").arg(mapKindName(map->kind));
    }
    if (outcome.report.errors) {
        const ErrorRun &run = *outcome.report.errors;
        const RateVerdict verdict = judgeRate(wilsonInterval(run.errors.errors(), run.errors.played), run.maxRatePct);
        // NotShown counts as a failure too: it is not enough that the limit was not shown to be
        // exceeded.
        if (verdict == RateVerdict::Failed || verdict == RateVerdict::NotShown)
            failed << QStringLiteral("digit error rate");
    }
    if (!outcome.error.isEmpty())
        failed << outcome.error;
    return failed;
}

// Failed does not count as tested, since such a board did not get through its calibration.
bool anyBoardTested(const QVector<BoardOutcome> &outcomes)
{
    return std::any_of(outcomes.cbegin(), outcomes.cend(), [](const BoardOutcome &o) {
        return o.state == BoardState::Done || o.state == BoardState::DroppedOut;
    });
}

// Missing boards are passed over, Failed and DroppedOut ones are not: a pass beside a missing
// board is a pass, beside a failed one it is not. The first test is needed because all_of is true
// for an empty list and for one of missing boards alone.
bool boardsPassed(const QVector<BoardOutcome> &outcomes)
{
    return anyBoardTested(outcomes) && std::all_of(outcomes.cbegin(), outcomes.cend(), [](const BoardOutcome &o) {
               return o.state == BoardState::Missing || boardPassed(o);
           });
}

} // namespace receiver
