#include "testwindow/runsession.h"

#include "link/board.h"
#include "link/tblockserial.h"
#include "receiver/receiverio.h"
#include "receiver/receiverrun.h"

#include <QDateTime>

namespace testwindow {

using namespace receiver;

QString isoTimeNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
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

bool RunSession::start(const RunPlan &plan)
{
    return m_thread.start(QStringLiteral("receiver run"), [this, plan] { run(plan); });
}

// The run kinds that are one run of the engine's, once it has calibrated; a failed run keeps
// what it measured before the failure.
namespace {

bool measureRun(ReceiverRun &run, const RunPlan &plan, RunReport *out, QString *error)
{
    RunReport &report = *out;
    bool ok = true;
    if (plan.kind == RunKind::Errors) {
        ErrorRun unfinished;
        const std::optional<ErrorRun> errors = run.runErrors(plan.errors.digits, error, ErrorPartMs, &unfinished);
        ok = errors.has_value();
        // A run cut before its first part counted has no digits to tell.
        if (errors || unfinished.plays > 0)
            report.errors = errors.value_or(unfinished);
        if (report.errors) {
            report.errors->maxRatePct = plan.errors.maxRatePct;
            report.errors->maxRateSource = plan.errors.maxRateSource;
        }
    } else if (plan.kind == RunKind::Talkoff) {
        QVector<VectorResult> unfinished;
        const std::optional<QVector<VectorResult>> results = run.runVectors(plan.talkoff.speech, error, &unfinished);
        ok = results.has_value();
        report.vectors = results.value_or(unfinished);
        report.suite = QStringLiteral("talk-off");
    } else if (plan.kind == RunKind::Map) {
        MapResult unfinished;
        const std::optional<MapResult> map = run.runMap(RayMap(plan.map.kind, plan.rays, plan.map.resolution),
                                                        plan.setup.profile, plan.map.trials, error, &unfinished);
        ok = map.has_value();
        // A map cut before its first play has no ray to tell.
        if (map || unfinished.plays > 0)
            report.map = map.value_or(unfinished);
    } else if (plan.kind == RunKind::Timing) {
        TimingResult unfinished;
        const std::optional<TimingResult> timing = run.runTiming(plan.timing, error, &unfinished);
        ok = timing.has_value();
        report.receiverTiming = timing.value_or(unfinished);
    } else if (plan.kind == RunKind::Sweep) {
        const SweepSettings &s = plan.sweep;
        SweepResult unfinished;
        const std::optional<SweepResult> sweep = run.runSweep(plan.setup.profile, s.param, s.from, s.to, s.step,
                                                              s.resolution, s.trials, error, s.setup, &unfinished);
        ok = sweep.has_value();
        report.sweeps.append(sweep.value_or(unfinished));
    } else {
        QVector<VectorResult> unfinished;
        const std::optional<QVector<VectorResult>> results = run.runVectors(plan.vectors, error, &unfinished);
        ok = results.has_value();
        report.vectors = results.value_or(unfinished);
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
    runIo.stopRequested = [this] { return m_thread.stopRequested(); };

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
        postSampling();
        post([this, index, count, result] { emit vectorDone(index, count, result); });
    };
    events.sweepPoint = [&](const SweepPoint &point, int index, int planned) {
        post([this, point, index, planned] { emit sweepPoint(point, index, planned); });
    };
    events.mapPlay = [&](int round, int planned, double secondsLeft) {
        post([this, round, planned, secondsLeft] { emit mapPlay(round, planned, secondsLeft); });
    };
    events.timingTone = [&](int index, int count, const ToneTiming &tone) {
        postSampling();
        post([this, index, count, tone] { emit timingTone(index, count, tone); });
    };
    events.errorsPart = [&](int part, int parts, const ErrorRun &soFar) {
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
        // A sheet cut short by the board or the audio output keeps its figures; the box still tells why.
        if (outcome.sheet && outcome.sheet->stopped && outcome.sheet->stopCause != StopCause::User) {
            ok = false;
            error = outcome.sheet->stopDetail;
        }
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
            ok = measureRun(run, plan, &report, &error);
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
