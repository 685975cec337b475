#include "testwindow/runsession.h"

#include "link/board.h"
#include "link/tblockserial.h"
#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"

#include <QDateTime>

#include <algorithm>

namespace testwindow {

using namespace receiver;

QString isoTimeNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

SweepResult partialSweep(const Profile &profile, const SweepSettings &sweep, QVector<SweepPoint> points)
{
    std::sort(points.begin(), points.end(), [](const SweepPoint &a, const SweepPoint &b) { return a.value < b.value; });
    SweepResult result;
    result.param = sweep.param;
    result.from = sweep.from;
    result.to = sweep.to;
    result.bisect = !sweep.step;
    result.points = points;
    result.boundary = boundaryFromPoints(points);
    result.limits = profileLimits(profile, sweep.param);
    result.incomplete = true;
    return result;
}

RunSession::RunSession(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<RunOutcome>();
    qRegisterMetaType<VectorResult>();
    qRegisterMetaType<SweepPoint>();
    qRegisterMetaType<TimingTrace>();
    qRegisterMetaType<ToneTiming>();
    qRegisterMetaType<Finding>();
    qRegisterMetaType<ErrorRun>();
}

RunSession::~RunSession()
{
    requestStop();
    if (m_thread)
        m_thread->wait();
}

bool RunSession::start(const RunPlan &plan)
{
    if (isRunning())
        return false;
    if (m_thread)
        m_thread->wait();
    m_stop = false;
    m_thread.reset(QThread::create([this, plan] { run(plan); }));
    m_thread->setObjectName(QStringLiteral("receiver run"));
    m_thread->start();
    return true;
}

void RunSession::requestStop()
{
    m_stop = true;
}

bool RunSession::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

bool RunSession::wait(int timeoutMs)
{
    return !m_thread || m_thread->wait(QDeadlineTimer(timeoutMs));
}

// The run kinds that are one run of the engine's, once it has calibrated; the tones, rows and
// points so far stand in for what a failed run returns.
namespace {

bool measureRun(ReceiverRun &run, const RunPlan &plan, const QVector<VectorResult> &rows,
                const QVector<SweepPoint> &points, const QVector<ToneTiming> &tones,
                const std::optional<ErrorRun> &errorsSoFar, RunReport *out, QString *error)
{
    RunReport &report = *out;
    bool ok = true;
    if (plan.kind == RunKind::Errors) {
        const std::optional<ErrorRun> errors = run.runErrors(plan.errors.digits, error);
        ok = errors.has_value();
        // A failed run returns nothing; the plays it had counted are still measured.
        report.errors = errors ? errors : errorsSoFar;
        if (report.errors) {
            report.errors->maxRatePct = plan.errors.maxRatePct;
            report.errors->maxRateSource = plan.errors.maxRateSource;
        }
    } else if (plan.kind == RunKind::Talkoff) {
        ok = run.runVectors(plan.talkoff.speech, error).has_value();
        report.vectors = rows;
        report.suite = QStringLiteral("talk-off");
    } else if (plan.kind == RunKind::Map) {
        const std::optional<MapResult> map = run.runMap(RayMap(plan.map.kind, plan.rays, plan.map.resolution),
                                                        plan.setup.profile, plan.map.trials, error);
        ok = map.has_value();
        if (map)
            report.map = *map;
    } else if (plan.kind == RunKind::Timing) {
        const std::optional<TimingResult> timing = run.runTiming(plan.timing, error);
        ok = timing.has_value();
        // A failed run returns nothing; the tones it had timed are still measured.
        report.receiverTiming = timing ? *timing : TimingResult{};
        if (!timing) {
            report.receiverTiming->tones = tones;
            report.receiverTiming->toneMs = plan.timing.toneMs;
            report.receiverTiming->pauseMs = plan.timing.pauseMs;
            report.receiverTiming->incomplete = true;
        }
    } else if (plan.kind == RunKind::Sweep) {
        const SweepSettings &s = plan.sweep;
        const std::optional<SweepResult> sweep =
            run.runSweep(plan.setup.profile, s.param, s.from, s.to, s.step, s.resolution, s.trials, error);
        ok = sweep.has_value();
        report.sweeps.append(sweep ? *sweep : partialSweep(plan.setup.profile, s, points));
    } else {
        ok = run.runVectors(plan.vectors, error).has_value();
        report.vectors = rows;
        report.suite = suiteName(plan.suite);
        report.untested = untestedParameters(plan.setup.profile);
    }
    return ok;
}

} // namespace

// On the run's thread: everything that touches the board or the player is made here.
void RunSession::run(const RunPlan &plan)
{
    const auto post = [this](auto call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); };

    RunOutcome outcome;
    RunReport &report = outcome.report;
    report.command = commandName(plan.kind);
    report.port = plan.setup.port;
    report.device = plan.setup.device;
    report.referenceDbfs = plan.setup.referenceDbfs;
    report.profile = plan.setup.profile;
    report.started = isoTimeNow();
    report.incomplete = true;
    const auto finish = [&] { post([this, outcome] { emit finished(outcome); }); };

    TBlockSerial link;
    if (!board::connectAndReset(link, plan.setup.port, &outcome.error)) {
        outcome.failure = Failure::Port;
        finish();
        return;
    }
    post([this, device = link.Device()] { emit connected(device); });

    // The fast sampler, as dtmf-rig's: its thread gives way to the player's, so its resolution
    // costs the sound nothing.
    ReceiverIo io(link, plan.setup.device, plan.setup.referenceDbfs, Sampling::Fast);
    RunIo runIo = io.io();
    // Which side failed decides the box: the board's link, the audio output, or the run itself.
    bool linkLost = false;
    const auto poll = runIo.pollOnce;
    runIo.pollOnce = [&linkLost, poll](QString *error) {
        const bool ok = poll(error);
        linkLost = linkLost || !ok;
        return ok;
    };
    bool audioFailed = false;
    const auto startPlay = runIo.startPlay;
    runIo.startPlay = [&audioFailed, startPlay](const ToneParams &tones, const QString &recording, double *lengthMs,
                                                QString *error) {
        const bool ok = startPlay(tones, recording, lengthMs, error);
        audioFailed = audioFailed || !ok;
        return ok;
    };
    const auto playFinished = runIo.playFinished;
    runIo.playFinished = [&audioFailed, playFinished](QString *error) {
        const bool finished = playFinished(error);
        audioFailed = audioFailed || (finished && !error->isEmpty());
        return finished;
    };
    runIo.stopRequested = [this] { return m_stop.load(); };

    QVector<VectorResult> rows;
    QVector<SweepPoint> points;
    const ReceiverRun *current = nullptr;
    RunEvents events;
    events.progress = [&](const QString &line) { post([this, line] { emit progress(line); }); };
    events.vectorStarted = [&](int index, int count, const TestVector &v) {
        post([this, index, count, name = v.name] { emit vectorStarted(index, count, name); });
        // The diagram so far: the run picks its vector once the one before has been judged.
        if (current && current->timing())
            post([this, trace = *current->timing()] { emit timingTrace(trace); });
    };
    // On the run's thread, inside its events: the tally holds the play just timed.
    const auto postSampling = [&] {
        if (const std::optional<SamplingStats> stats = current ? current->sampling() : std::nullopt)
            post([this, stats = *stats, audio = current->audioTimeBase().value_or(AudioTimeBase{})] {
                emit sampled(stats, audio);
            });
    };
    events.vectorDone = [&](int index, int count, const VectorResult &result) {
        rows.append(result);
        postSampling();
        post([this, index, count, result] { emit vectorDone(index, count, result); });
    };
    events.sweepPoint = [&](const SweepPoint &point, int index, int planned) {
        points.append(point);
        post([this, point, index, planned] { emit sweepPoint(point, index, planned); });
    };
    events.mapPlay = [&](int round, int planned, double secondsLeft) {
        post([this, round, planned, secondsLeft] { emit mapPlay(round, planned, secondsLeft); });
    };
    QVector<ToneTiming> tones;
    events.timingTone = [&](int index, int count, const ToneTiming &tone) {
        tones.append(tone);
        postSampling();
        post([this, index, count, tone] { emit timingTone(index, count, tone); });
    };
    std::optional<ErrorRun> errorsSoFar;
    events.errorsPart = [&](int part, int parts, const ErrorRun &soFar) {
        errorsSoFar = soFar;
        post([this, part, parts, soFar] { emit errorsPart(part, parts, soFar); });
    };
    QString error;
    bool ok = true;
    if (plan.kind == RunKind::Datasheet) {
        DatasheetEvents sheetEvents;
        sheetEvents.stepStarted = [&](const QStringList &ids, int first, int count, double secondsLeft) {
            post([this, ids, first, count, secondsLeft] { emit sheetStep(ids, first, count, secondsLeft); });
        };
        sheetEvents.figureDone = [&](const Finding &f) { post([this, f] { emit sheetFigure(f); }); };
        outcome.sheetSetup = plan.sheetSetup;
        outcome.sheetSetup.port = plan.setup.port;
        outcome.sheetSetup.device = plan.setup.device;
        outcome.sheetSetup.referenceDbfs = plan.setup.referenceDbfs;
        outcome.sheetSetup.sampling = Sampling::Fast;
        outcome.sheetSetup.toolVersion = QStringLiteral(DTMF_VERSION);
        outcome.sheetSetup.profile = plan.setup.profile;
        outcome.sheetSetup.started = report.started;
        // The sheet's own runs are told as its steps and figures; the lines of what it does as any run's.
        RunEvents stepEvents;
        stepEvents.progress = events.progress;
        outcome.sheet = runDatasheet(runIo, stepEvents, plan.datasheet, sheetEvents, &error);
        ok = outcome.sheet.has_value();
        if (outcome.sheet) {
            report.calibrationMs = outcome.sheet->calibrationMs;
            report.sampling = outcome.sheet->sampling;
            report.audio = outcome.sheet->audio;
        }
        report.incomplete = !ok || outcome.sheet->stopped;
    } else {
        ReceiverRun run(runIo, events);
        current = &run;
        ok = run.calibrate(&error);
        if (ok && !run.stopped())
            ok = measureRun(run, plan, rows, points, tones, errorsSoFar, &report, &error);
        current = nullptr;
        report.calibrationMs = run.calibrationMs();
        report.timing = run.timing();
        report.sampling = run.sampling();
        report.audio = run.audioTimeBase();
        report.incomplete = !ok || run.stopped();
    }
    if (report.timing)
        post([this, trace = *report.timing] { emit timingTrace(trace); });
    // A stop is no failure: the run returns what it measured without an error.
    if (!ok && !error.isEmpty()) {
        outcome.failure = linkLost ? Failure::Link : audioFailed ? Failure::Audio : Failure::Run;
        outcome.error = error;
        report.stopCause = linkLost ? StopCause::Board : audioFailed ? StopCause::Audio : StopCause::Error;
        report.stopDetail = error;
    } else if (report.incomplete) {
        report.stopCause = StopCause::User;
    }
    finish();
}

} // namespace testwindow
