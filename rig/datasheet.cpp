/*
 * Turns the command line of a data sheet run into a SheetOptions, measures one board or several,
 * and puts the results out as text, JSON, CSV, HTML and PDF. runDatasheet calls parse, which
 * settles the options and output paths before a board is opened, then hands them to runOneBoard or
 * runSeveralBoards. Both keep the same order: measure, print the tables, write the files through
 * writeAll, then choose the exit code. A run that was stopped still passes through the printing
 * and writing. With several boards, setups, sheets and outcomes are matched by the board's
 * position among the --port options.
 */
#include "rig/boardlink.h"
#include "rig/cli.h"
#include "rig/receivercommand.h"
#include "rig/receiveroptions.h"
#include "rig/stopsignal.h"
#include "rig/subcommands.h"
#include "receiver/boards.h"
#include "receiver/boardsreport.h"
#include "receiver/datasheet.h"
#include "receiver/datasheetboards.h"
#include "receiver/datasheetpdf.h"
#include "receiver/datasheetreport.h"
#include "receiver/plans.h"
#include "receiver/receiverio.h"
#include "tone/player.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

// PerBoardOptions below copies this option and the next two while the program starts. Objects in
// one source file are constructed in the order they are declared, so the three have to stay above
// that list.
const QCommandLineOption ModelOption(QStringLiteral("model"),
                                     QStringLiteral("The receiver's model, in every output; with several --port, once "
                                                    "for all or once each, in order."),
                                     QStringLiteral("TEXT"));
const QCommandLineOption OperatorOption(QStringLiteral("operator"),
                                        QStringLiteral("Who tested it; once for all boards or once each."),
                                        QStringLiteral("TEXT"));
const QCommandLineOption NotesOption(QStringLiteral("notes"),
                                     QStringLiteral("Anything else worth keeping; once for all boards or once each."),
                                     QStringLiteral("TEXT"));
// Given once for every board, or once for each.
const QList<QCommandLineOption> PerBoardOptions{ModelOption, OperatorOption, NotesOption};
const QCommandLineOption QuickOption(QStringLiteral("quick"),
                                     QStringLiteral("A first look: fewer trials, coarser maps, no talk-off."));
const QCommandLineOption CsvOption(QStringLiteral("csv"), QStringLiteral("Write one row per figure to FILE."),
                                   QStringLiteral("FILE"));
const QCommandLineOption PdfOption(QStringLiteral("pdf"), QStringLiteral("Write the page as a PDF to FILE."),
                                   QStringLiteral("FILE"));
// The default value makes parser.value() give "a4" when the option is absent, so parse needs no
// separate case for it.
const QCommandLineOption PaperOption(QStringLiteral("paper"),
                                     QStringLiteral("The PDF's paper: a4 (the default) or letter."),
                                     QStringLiteral("SIZE"), QStringLiteral("a4"));
const QCommandLineOption OutOption(QStringLiteral("out"),
                                   QStringLiteral("Write every output into DIR (index.html, datasheet.json, "
                                                  "datasheet.csv, datasheet.pdf; with several --port, the boards' "
                                                  "files and a folder of each board's own). Without any output option they go "
                                                  "into a new folder named for the model, serial and time."),
                                   QStringLiteral("DIR"));
const QCommandLineOption OnlyFiguresOption(QStringLiteral("only-figures"),
                                           QStringLiteral("Measure only these figures (ids as in the JSON)."),
                                           QStringLiteral("ID,..."));

// Shared by parse, checkPaths and the code that writes, so that the path checked for clashes is
// the path written later.
const QString JsonName = QStringLiteral("datasheet.json");
const QString CsvName = QStringLiteral("datasheet.csv");
const QString PdfName = QStringLiteral("datasheet.pdf");
const QString PageName = QStringLiteral("index.html");
// A default folder that exists already gets a number instead of being written over.
constexpr int MaxFolderSuffix = 1000;

// What parse hands to the run. setups holds one entry for each of session.ports at the same index,
// except after a help request, when parse returns before filling it.
struct SheetOptions
{
    rig::SessionOptions session;
    QVector<receiver::DatasheetSetup> setups;  // one per --port, in order
    receiver::DatasheetPlan plan;
    // Here and in the two fields below, an empty path means the output is not wanted: checkPaths,
    // writeFile and writeAll skip it.
    QString jsonFile;
    QString csvFile;
    QString pdfFile;
    QPageSize::PageSizeId paper = QPageSize::A4;
    // The folder that gets index.html. Under --out it is that folder itself, so with several
    // boards the common page lies beside the boards' own folders.
    QString reportDir;
    QString outDir;  // with several boards: each board's own files go into a folder in it
};

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Measures every figure of the receiver's data sheet in one unattended run and judges each "
                       "against the profile.\nExit 0 when no judged figure fails, 1 when one does, 2 on a usage, "
                       "connection or audio error, 3 when stopped or cut short by a lost board or audio output "
                       "(what was measured is written). With several --port, each board's receiver hears the same "
                       "plays and gets its own data sheet: exit 1 when any board fails or drops out, 2 when none "
                       "could be tested, 3 when stopped."));
    // The session options and the ones below share a single parser, so an option name may be used
    // by only one of the two groups.
    rig::addSessionOptions(parser, rig::Boards::Several);
    parser.addOptions({ModelOption, OperatorOption, NotesOption, QuickOption, CsvOption, PdfOption, PaperOption,
                       OutOption, OnlyFiguresOption});
}

QString helpText()
{
    // A parser of its own, filled by the same addOptions as in parse, so the help text and the
    // accepted options cannot drift apart.
    QCommandLineParser parser;
    addOptions(parser);
    return rig::subcommandHelp(QStringLiteral("datasheet"), {}, parser.helpText());
}

// The folder for the default outputs, new: a number is added rather than reusing one.
QString freshFolder(const receiver::DatasheetSetup &setup)
{
    const QString base = receiver::datasheetFolderName(setup, QDateTime::currentDateTime());
    QString name = base;
    // Counting starts at 2 because the plain name stands for the first: if base exists, base-2 is
    // tried, then base-3. Only the name is chosen here; the folder is made later, in checkPaths.
    for (int n = 2; QFileInfo::exists(name) && n < MaxFolderSuffix; ++n)
        name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name;
}

// One board's own files under --out.
QString boardFolder(const SheetOptions &o, int index)
{
    // Needs o.outDir set and index valid in both ports and setups. checkPaths and runSeveralBoards
    // both get the folder from here, so what is checked before the run is what is written after
    // it.
    return QDir(o.outDir).filePath(receiver::boardFolderName(index, {o.session.ports.at(index), o.setups.at(index).serial}));
}

// Every output's folder made and every path told apart, before anything plays.
bool checkPaths(const SheetOptions &o, QString *error)
{
    QStringList files{o.jsonFile, o.csvFile, o.pdfFile};
    if (!o.outDir.isEmpty())
        for (int i = 0; i < o.setups.size(); ++i) {
            // The four names are the ones runSeveralBoards writes for each board. If two boards
            // came out with the same folder name, the clash would show up in the duplicate check
            // below.
            const QDir dir(boardFolder(o, i));
            files << dir.filePath(JsonName) << dir.filePath(CsvName) << dir.filePath(PdfName) << dir.filePath(PageName);
        }
    if (!o.reportDir.isEmpty()) {
        // mkpath also succeeds when the folder is there already, so an existing report folder is
        // accepted.
        if (!QDir().mkpath(o.reportDir)) {
            *error = QStringLiteral("cannot make the report folder %1").arg(o.reportDir);
            return false;
        }
        files << QDir(o.reportDir).filePath(PageName);
    }
    QStringList seen;
    for (const QString &file : files) {
        if (file.isEmpty())
            continue;
        // Paths are compared in absolute form, so that a relative name and its full spelling count
        // as one: run from /tmp, a.csv and /tmp/a.csv clash.
        const QString path = QFileInfo(file).absoluteFilePath();
        if (seen.contains(path)) {
            *error = QStringLiteral("two outputs would be written to %1").arg(file);
            return false;
        }
        seen << path;
        const QString dir = QFileInfo(path).absolutePath();
        // The missing parent folders are made here, and stay even if a later path is refused.
        // Finding an unwritable folder now spares the user a whole run whose results could not be
        // stored.
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable()) {
            *error = QStringLiteral("cannot write into %1").arg(dir);
            return false;
        }
    }
    return true;
}

// Returns nothing and fills error on bad usage. The checks run from the cheap ones to those that
// touch the disk, with checkPaths last, so a refusal before it leaves no output folder behind.
std::optional<SheetOptions> parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addOptions(parser);
    SheetOptions o;
    // The session parser is told the names of the options that belong to single boards; how often
    // each was given is checked further down.
    QStringList perBoard;
    for (const QCommandLineOption &option : PerBoardOptions)
        perBoard << option.names().constFirst();
    if (!rig::parseSessionOptions(parser, arguments, o.session, error, rig::Boards::Several, perBoard))
        return std::nullopt;
    // Help returns before the checks below, with setups and plan unfilled, so the caller has to
    // look at session.help before using anything else.
    if (o.session.help)
        return o;
    if (!o.session.outputs.junitFile.isEmpty()) {
        *error = QStringLiteral("--junit is not written by datasheet (--json, --csv, --pdf, --report or --out)");
        return std::nullopt;
    }
    const QStringList &ports = o.session.ports;
    // The port is the key by which a board's thread finds its slot in runSeveralBoards, so it must
    // be unique.
    for (const QString &port : ports)
        if (ports.count(port) > 1) {
            *error = QStringLiteral("--port %1 is given twice: each board once").arg(port);
            return std::nullopt;
        }
    for (const QCommandLineOption &option : PerBoardOptions) {
        const qsizetype given = parser.values(option).size();
        // With three --port, a --model given once or three times passes and one given twice is
        // refused, because nothing tells which board would go without. Leaving the option out
        // passes too.
        if (given > 1 && given != ports.size()) {
            *error = QStringLiteral("--%1 is given %2 times for %3 --port: give it once for every board, or once for "
                                    "each, in order")
                         .arg(option.names().constFirst())
                         .arg(given)
                         .arg(ports.size());
            return std::nullopt;
        }
    }
    // One value serves every board; otherwise the board's own is taken by position. With no value
    // at all, value() is out of range and gives an empty string, so an omitted option needs no
    // special case.
    const auto valueFor = [&](const QCommandLineOption &option, int board) {
        const QStringList values = parser.values(option);
        return values.size() == 1 ? values.constFirst() : values.value(board);
    };
    for (int i = 0; i < ports.size(); ++i) {
        receiver::DatasheetSetup setup;
        setup.model = valueFor(ModelOption, i);
        // value() rather than at(): a board without a serial in the list gets an empty one.
        setup.serial = o.session.serials.value(i);
        setup.testedBy = valueFor(OperatorOption, i);
        setup.notes = valueFor(NotesOption, i);
        setup.port = ports.at(i);
        setup.device = o.session.device;
        setup.referenceDbfs = o.session.referenceDbfs;
        setup.outputLatencyMs = o.session.outputLatencyMs;
        setup.sampling = o.session.sampling;
        setup.toolVersion = QStringLiteral(DTMF_VERSION);
        setup.profile = o.session.profile;
        setup.quick = parser.isSet(QuickOption);
        o.setups.append(setup);
    }

    // The same profile, level and quick flag went into each setup above. The plan steers the
    // measuring while the setup is handed to the writers, so both have to be filled from the same
    // options or the sheet would describe another run.
    o.plan.profile = o.session.profile;
    o.plan.referenceDbfs = o.session.referenceDbfs;
    o.plan.quick = parser.isSet(QuickOption);
    if (parser.isSet(OnlyFiguresOption)) {
        o.plan.only = parser.value(OnlyFiguresOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // An empty list stands for all figures in the plan, as the talk-off test below shows. A
        // value such as "," leaves nothing after the split and would therefore measure everything
        // instead of nothing, so it is refused.
        if (o.plan.only.isEmpty()) {
            *error = QStringLiteral("--only-figures names no figure");
            return std::nullopt;
        }
        if (!receiver::checkFigureIds(o.plan.only, error)) {
            // checkFigureIds does not know which option the ids came from; the name is added to
            // its message here.
            error->append(QStringLiteral(" for --only-figures"));
            return std::nullopt;
        }
    }
    // The speech is loaded only if talk-off will be measured, so a --quick run, or one limited to
    // other figures, works without the speech files installed.
    const bool talkoff = !o.plan.quick && (o.plan.only.isEmpty() || o.plan.only.contains(QStringLiteral("talk-off")));
    if (talkoff) {
        // Talk-off's own plan: the packaged speakers.
        receiver::PlanError why;
        const std::optional<receiver::TalkoffPlan> speech = receiver::buildTalkoffPlan({}, &why);
        if (!speech) {
            *error = receiver::planErrorText(why, rig::optionName)
                     + QStringLiteral(" (talk-off plays codec2-examples' speech: install it, or give --quick)");
            return std::nullopt;
        }
        o.plan.speech = speech->speech;
    }

    // Called once the plan is complete, speech included.
    if (!receiver::checkDatasheetPlan(o.plan, error))
        return std::nullopt;
    o.jsonFile = o.session.outputs.jsonFile;
    o.reportDir = o.session.outputs.reportDir;
    o.csvFile = parser.value(CsvOption);
    o.pdfFile = parser.value(PdfOption);
    // A single --pdf path cannot hold several boards' pages. The check comes before --out fills
    // the path, so it sees only what the user gave.
    if (!o.pdfFile.isEmpty() && ports.size() > 1) {
        *error = QStringLiteral("--pdf writes one board's page; with several --port, --out gives each board's folder "
                                "its own datasheet.pdf");
        return std::nullopt;
    }
    // Lower-cased for the comparison, so "A4" and "Letter" are accepted; the message quotes the
    // value as it was typed.
    const QString paper = parser.value(PaperOption).toLower();
    if (paper == QLatin1String("letter")) {
        o.paper = QPageSize::Letter;
    } else if (paper != QLatin1String("a4")) {
        *error = QStringLiteral("--paper %1: a4 or letter").arg(parser.value(PaperOption));
        return std::nullopt;
    }
    // Three cases follow. With no output option a new folder is named; with --out the folder may
    // be missing or empty but must not hold files; with only single outputs named, out stays empty
    // and just those are written.
    QString out = parser.value(OutOption);
    if (out.isEmpty() && o.jsonFile.isEmpty() && o.reportDir.isEmpty() && o.csvFile.isEmpty() && o.pdfFile.isEmpty()) {
        // Several boards' folder is named for what they share.
        receiver::DatasheetSetup named = o.setups.constFirst();
        // The serial belongs to one board and is dropped. The model stays if --model was given
        // once, as it then holds for all boards, and goes if each board has its own.
        if (o.setups.size() > 1) {
            named.serial.clear();
            if (parser.values(ModelOption).size() > 1)
                named.model.clear();
        }
        out = freshFolder(named);
    }
    else if (!out.isEmpty() && QDir(out).exists() && !QDir(out).isEmpty()) {
        *error = QStringLiteral("--out %1 holds files already; a data sheet is never written over another").arg(out);
        return std::nullopt;
    }
    if (!out.isEmpty()) {
        const QDir dir(out);
        // Fills one output path from the folder, or fails if the user had already named that
        // output. The calls below are joined so that the first conflict ends the chain and its
        // message is the one kept. For a folder named by freshFolder no target is set yet, so none
        // can conflict.
        const auto take = [&](QString &target, const QString &path, const QCommandLineOption &option) {
            if (!target.isEmpty()) {
                *error = QStringLiteral("--%1 and --out both name it").arg(option.names().constLast());
                return false;
            }
            target = path;
            return true;
        };
        // These two options are defined with the session's; the objects here only lend their names
        // to the message in take.
        const QCommandLineOption report(QStringLiteral("report"));
        const QCommandLineOption json(QStringLiteral("json"));
        // A PDF is one board's page: with several, each board's folder holds its own.
        if (!take(o.reportDir, out, report) || !take(o.jsonFile, dir.filePath(JsonName), json)
            || !take(o.csvFile, dir.filePath(CsvName), CsvOption)
            || (ports.size() == 1 && !take(o.pdfFile, dir.filePath(PdfName), PdfOption)))
            return std::nullopt;
        // Set for several boards only. A filled outDir is what makes checkPaths and
        // runSeveralBoards deal with a folder for each board.
        if (ports.size() > 1)
            o.outDir = out;
    }
    if (!checkPaths(o, error))
        return std::nullopt;
    return o;
}

// Writes through QSaveFile, which works on a temporary file and puts it in place at commit(). A
// short write or a failed commit therefore leaves an earlier file of that name as it was. An empty
// path counts as success; a failure is added to the list for the caller to report.
bool writeFile(const QString &path, const QByteArray &bytes, QStringList *failures)
{
    if (path.isEmpty())
        return true;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *failures << QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

// One line a figure, then the verdict. The negative width pads the id on the right to 22
// characters, so "talk-off" gets 14 blanks and the findings line up. Times are rounded to whole
// seconds.
QString tableText(const receiver::Datasheet &sheet)
{
    QString text;
    for (const receiver::Finding &f : sheet.figures)
        text += QStringLiteral("%1  %2\n").arg(f.id, -22).arg(receiver::findingLine(f));
    text += QStringLiteral("data sheet: %1 (%2 s, %3 s playing)\n")
                .arg(receiver::datasheetVerdict(sheet))
                .arg(sheet.seconds, 0, 'f', 0)
                .arg(sheet.playedSeconds, 0, 'f', 0);
    return text;
}

// Progress as the sheet goes: the figures under way, how far it is and the time left; each
// figure once measured.
receiver::DatasheetEvents sheetEvents(const std::function<void(const QString &line)> &say)
{
    // Both callbacks hold their own copy of say, so the events may outlive the argument. Whatever
    // say refers to must still last as long as the measuring does.
    receiver::DatasheetEvents events;
    // One step may measure several figures at once. Three ids starting at figure 4 of 20 give
    // "figure 4-6 of 20", as 4 + 3 - 1 is 6; a single id gives "figure 4 of 20".
    events.stepStarted = [say](const QStringList &ids, int first, int count, double secondsLeft) {
        say(QStringLiteral("figure %1%2 of %3: %4, about %5 s left")
                .arg(first)
                .arg(ids.size() > 1 ? QStringLiteral("-%1").arg(first + ids.size() - 1) : QString())
                .arg(count)
                .arg(ids.join(QStringLiteral(", ")))
                .arg(secondsLeft, 0, 'f', 0));
    };
    events.figureDone = [say](const receiver::Finding &f) {
        say(QStringLiteral("%1: %2").arg(f.id, receiver::findingLine(f)));
    };
    return events;
}

// What ended a sheet early, for the terminal.
QString stoppedLine(const receiver::Datasheet &sheet)
{
    // stopCauseText takes a RunReport, so the sheet's cause and detail are put into an otherwise
    // default one.
    receiver::RunReport cause;
    cause.stopCause = sheet.stopCause;
    cause.stopDetail = sheet.stopDetail;
    return QStringLiteral("stopped (%1): what was measured until then is kept, the rest is marked not measured")
        .arg(receiver::stopCauseText(cause));
}

// Every file written, the PDFs drawn; the failures said and exit 2, or each path written said.
using PdfJob = std::tuple<QString, const receiver::Datasheet *, const receiver::DatasheetSetup *>;
// A failed file does not end the loops: the rest are still written and the failures reported
// together, so one bad path does not cost the other results. The paths in written are said only
// when nothing failed. The jobs hold plain pointers, so the sheets and setups must stay in place
// until this returns.
int writeAll(const rig::SubcommandParser &command, const QVector<std::pair<QString, QByteArray>> &files,
             const QVector<PdfJob> &pdfs, QPageSize::PageSizeId paper, const QStringList &written)
{
    QStringList failures;
    for (const auto &[path, bytes] : files)
        writeFile(path, bytes, &failures);
    for (const auto &[path, sheet, setup] : pdfs) {
        QString why;
        if (!path.isEmpty() && !receiver::writeDatasheetPdf(*sheet, *setup, path, &why, paper))
            failures << why;
    }
    if (!failures.isEmpty())
        return command.fail(rig::ExitUsage, failures.join(QStringLiteral("; ")));
    for (const QString &path : written)
        if (!path.isEmpty())
            rig::printError(QStringLiteral("written: %1").arg(path));
    return rig::ExitDone;
}

// Takes the options by non-const reference because the start time is entered into the setup here,
// before the writers read it.
int runOneBoard(const rig::SubcommandParser &command, SheetOptions &options)
{
    QString error;
    const std::unique_ptr<TBlockSerial> link = rig::openBoard(command, options.session.port, rig::Reset::AsWindow);
    // No message is added here when the board cannot be opened; only the exit code is passed on.
    if (!link)
        return rig::ExitUsage;
    rig::printError(link->Device() + QStringLiteral(" connected"));
    receiver::DatasheetSetup &setup = options.setups.first();
    setup.started = rig::isoTimeNow();

    // io works on the open link, so link is declared first and is destroyed after it.
    receiver::ReceiverIo io(*link, options.session.device, options.session.referenceDbfs, options.session.sampling,
                            options.session.outputLatencyMs);
    receiver::RunIo runIo = io.io();
    // Ctrl-C ends the play under way; what was measured until then is kept and written.
    rig::installStopHandlers();
    // The handlers are installed before the play starts, and the run asks this callback whether to
    // end.
    runIo.stopRequested = [] { return rig::stopRequested(); };
    const std::optional<receiver::Datasheet> sheet =
        receiver::runDatasheet(runIo, receiver::RunEvents{rig::printError, {}, {}, {}, {}, {}, {}}, options.plan,
                               sheetEvents(rig::printError), &error);
    // No sheet at all means an error, and nothing is written. A run that was stopped does return a
    // sheet, with stopped set, and goes on through the output below.
    if (!sheet)
        return command.fail(rig::ExitUsage, error);
    if (sheet->stopped)
        rig::printError(stoppedLine(*sheet));
    // The table goes out and is flushed before the files are written, so the figures are on the
    // screen even if writing fails.
    std::fputs(qPrintable(tableText(*sheet)), stdout);
    std::fflush(stdout);

    // The data is built for both outputs whether wanted or not; writeFile drops the one with an
    // empty path.
    QVector<std::pair<QString, QByteArray>> files{{options.jsonFile, receiver::datasheetJson(*sheet, setup)},
                                                  {options.csvFile, receiver::datasheetCsv(*sheet)}};
    if (!options.reportDir.isEmpty())
        files.append({QDir(options.reportDir).filePath(PageName), receiver::datasheetHtml(*sheet, setup).toUtf8()});
    const int written = writeAll(command, files, {{options.pdfFile, &*sheet, &setup}}, options.paper,
                                 {options.jsonFile, options.csvFile, options.pdfFile, options.reportDir});
    // The order decides the exit code: a file that could not be written comes first, then a
    // stopped run, and only a complete run is judged by its figures.
    if (written != rig::ExitDone)
        return written;
    if (sheet->stopped)
        return rig::ExitIncomplete;
    return sheet->passed() ? rig::ExitDone : rig::ExitCheckFailed;
}

// Every board hears the same plays and gets its own sheet; a board that drops out keeps what
// it measured while the others go on.
int runSeveralBoards(const rig::SubcommandParser &command, const SheetOptions &options)
{
    // The common report is filled before the run; its start time is later copied to each board's
    // setup, as all of them begin together.
    const rig::SessionOptions &session = options.session;
    const receiver::BoardsSetup boards = rig::boardsSetup(session);
    receiver::RunReport report;
    report.command = QStringLiteral("datasheet");
    report.device = session.device;
    report.referenceDbfs = session.referenceDbfs;
    report.profile = session.profile;
    report.started = rig::isoTimeNow();

    // The boards' threads and the run's own lines take turns on the terminal.
    std::mutex terminal;
    const auto say = [&terminal](const QString &line) {
        const std::lock_guard lock(terminal);
        rig::printError(line);
    };
    // Sized before the boards' threads start and never resized. Each thread assigns only its own
    // element, so the slots need no lock. A slot left empty marks a board whose body did not
    // deliver a sheet.
    std::vector<std::optional<receiver::Datasheet>> sheets(size_t(session.ports.size()));
    // Runs once for a board that gets measured. Returning false with error set reports the board
    // as cut short; a stop asked for by the user returns true, since the board itself did not
    // fail.
    const receiver::BoardBody body = [&](receiver::ReceiverRun &run, receiver::RunReport &board, QString *error) {
        // Finds the slot by port name, which relies on parse having refused a port given twice.
        const qsizetype index = session.ports.indexOf(board.port);
        const QString port = board.port;
        receiver::Datasheet sheet =
            receiver::measureDatasheet(run, options.plan, sheetEvents([&say, port](const QString &line) {
                                           say(QStringLiteral("%1: %2").arg(port, line));
                                       }));
        const bool cutShort = sheet.stopped && sheet.stopCause != receiver::StopCause::User;
        if (cutShort)
            *error = sheet.stopDetail;
        // The sheet is moved away here, so the stop cause and detail have to be read before this
        // line.
        sheets[size_t(index)] = std::move(sheet);
        return !cutShort;
    };
    rig::installStopHandlers();
    QString error;
    const std::optional<QVector<receiver::BoardOutcome>> outcomes =
        receiver::runBoards(boards, report, body, say, [] { return rig::stopRequested(); }, &error);
    // Nothing returned means the run as a whole could not be done. Trouble with a single board is
    // found in its outcome instead.
    if (!outcomes)
        return command.fail(rig::ExitUsage, error);

    QVector<receiver::BoardSheet> results;
    // Relies on the outcomes being in the order of the ports, as the setups and sheets are.
    for (int i = 0; i < outcomes->size(); ++i) {
        receiver::BoardSheet b{outcomes->at(i), options.setups.at(i), {}};
        b.setup.started = report.started;
        b.sheet = sheets.at(size_t(i)) ? *sheets.at(size_t(i))
                                       : receiver::untestedSheet(QStringLiteral("the board was not tested: %1")
                                                                     .arg(b.outcome.error));
        results.append(b);
    }
    // Said once for the whole run, since the request to stop applies to all boards alike.
    if (rig::stopRequested())
        rig::printError(QStringLiteral("stopped: what was measured until then is kept, the rest is marked not measured"));
    for (const receiver::BoardSheet &b : results) {
        std::fputs(qPrintable(QStringLiteral("== %1: %2\n").arg(receiver::boardName(b.outcome.board),
                                                                receiver::boardSheetVerdict(b))),
                   stdout);
        std::fputs(qPrintable(tableText(b.sheet)), stdout);
    }
    std::fputs(qPrintable(receiver::boardSheetsSummary(results)), stdout);
    std::fflush(stdout);

    // These are the files common to all boards; each board's own are added below when there is an
    // --out folder.
    QVector<std::pair<QString, QByteArray>> files{{options.jsonFile, receiver::boardSheetsJson(results)},
                                                  {options.csvFile, receiver::boardSheetsCsv(results)}};
    QStringList written{options.jsonFile, options.csvFile, options.reportDir};
    if (!options.reportDir.isEmpty())
        files.append({QDir(options.reportDir).filePath(PageName), receiver::boardSheetsHtml(results).toUtf8()});
    // The jobs point into results, so results must not grow or change from here until writeAll has
    // returned.
    QVector<PdfJob> pdfs;
    if (!options.outDir.isEmpty())
        for (int i = 0; i < results.size(); ++i) {
            const receiver::BoardSheet &b = results.at(i);
            const QDir dir(boardFolder(options, i));
            files.append({dir.filePath(JsonName), receiver::datasheetJson(b.sheet, b.setup)});
            files.append({dir.filePath(CsvName), receiver::datasheetCsv(b.sheet)});
            files.append({dir.filePath(PageName), receiver::datasheetHtml(b.sheet, b.setup).toUtf8()});
            pdfs.append({dir.filePath(PdfName), &b.sheet, &b.setup});
            written << dir.path();
        }
    const int wrote = writeAll(command, files, pdfs, options.paper, written);
    if (wrote != rig::ExitDone)
        return wrote;
    // Asked only after the files are written, so the reasons why boards were not tested are on
    // disk too. A board that dropped out counts as tested, because it was measured up to that
    // point.
    const bool anyTested = std::any_of(results.cbegin(), results.cend(), [](const receiver::BoardSheet &b) {
        return b.outcome.state == receiver::BoardState::Done || b.outcome.state == receiver::BoardState::DroppedOut;
    });
    if (!anyTested)
        return command.fail(rig::ExitUsage, QStringLiteral("no board could be tested"));
    // Comes after the test above: a stop before any board was tested exits with 2 rather than 3.
    if (rig::stopRequested())
        return rig::ExitIncomplete;
    return receiver::boardSheetsPassed(results) ? rig::ExitDone : rig::ExitCheckFailed;
}

} // namespace

// The arguments come without the program's name, but QCommandLineParser skips the first entry of
// its list, so the name is put in front. Help has to be handled before the ports are counted. The
// run function returns before exitProcess is entered, so its local objects, the board link among
// them, are destroyed normally.
int runDatasheet(const QStringList &arguments)
{
    const rig::SubcommandParser command(QStringLiteral("datasheet"), {});
    QString error;
    std::optional<SheetOptions> options = parse(QStringList{QLatin1String(rig::ProgramName)} + arguments, &error);
    if (!options)
        return command.usageError(error);
    if (options->session.help) {
        std::fputs(qPrintable(helpText()), stdout);
        return rig::ExitDone;
    }
    // After a play, leaving through static destructors can abort in the sound library.
    tone::exitProcess(options->session.ports.size() > 1 ? runSeveralBoards(command, *options)
                                                        : runOneBoard(command, *options));
}
