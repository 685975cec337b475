#include "rig/boardlink.h"
#include "rig/cli.h"
#include "rig/receiveroptions.h"
#include "rig/stopsignal.h"
#include "rig/subcommands.h"
#include "receiver/datasheet.h"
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

namespace {

const QCommandLineOption ModelOption(QStringLiteral("model"), QStringLiteral("The receiver's model, in every output."),
                                     QStringLiteral("TEXT"));
const QCommandLineOption SerialOption(QStringLiteral("serial"), QStringLiteral("Its serial number."),
                                      QStringLiteral("TEXT"));
const QCommandLineOption OperatorOption(QStringLiteral("operator"), QStringLiteral("Who tested it."),
                                        QStringLiteral("TEXT"));
const QCommandLineOption NotesOption(QStringLiteral("notes"), QStringLiteral("Anything else worth keeping."),
                                     QStringLiteral("TEXT"));
const QCommandLineOption QuickOption(QStringLiteral("quick"),
                                     QStringLiteral("A first look: fewer trials, coarser maps, no talk-off."));
const QCommandLineOption CsvOption(QStringLiteral("csv"), QStringLiteral("Write one row per figure to FILE."),
                                   QStringLiteral("FILE"));
const QCommandLineOption PdfOption(QStringLiteral("pdf"), QStringLiteral("Write the page as a PDF to FILE."),
                                   QStringLiteral("FILE"));
const QCommandLineOption PaperOption(QStringLiteral("paper"),
                                     QStringLiteral("The PDF's paper: a4 (the default) or letter."),
                                     QStringLiteral("SIZE"), QStringLiteral("a4"));
const QCommandLineOption OutOption(QStringLiteral("out"),
                                   QStringLiteral("Write every output into DIR (index.html, datasheet.json, "
                                                  "datasheet.csv, datasheet.pdf). Without any output option they go "
                                                  "into a new folder named for the model, serial and time."),
                                   QStringLiteral("DIR"));
const QCommandLineOption OnlyFiguresOption(QStringLiteral("only-figures"),
                                           QStringLiteral("Measure only these figures (ids as in the JSON)."),
                                           QStringLiteral("ID,..."));

const QString JsonName = QStringLiteral("datasheet.json");
const QString CsvName = QStringLiteral("datasheet.csv");
const QString PdfName = QStringLiteral("datasheet.pdf");
const QString PageName = QStringLiteral("index.html");
// A default folder that exists already gets a number instead of being written over.
constexpr int MaxFolderSuffix = 1000;

struct SheetOptions
{
    rig::SessionOptions session;
    receiver::DatasheetSetup setup;
    receiver::DatasheetPlan plan;
    QString jsonFile;
    QString csvFile;
    QString pdfFile;
    QPageSize::PageSizeId paper = QPageSize::A4;
    QString reportDir;
};

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Measures every figure of the receiver's data sheet in one unattended run and judges each "
                       "against the profile.\nExit 0 when no judged figure fails, 1 when one does, 2 on a usage, "
                       "connection or audio error, 3 when stopped (what was measured is written)."));
    rig::addSessionOptions(parser);
    parser.addOptions({ModelOption, SerialOption, OperatorOption, NotesOption, QuickOption, CsvOption, PdfOption,
                       PaperOption, OutOption, OnlyFiguresOption});
}

QString helpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    return rig::subcommandHelp(QStringLiteral("datasheet"), {}, parser.helpText());
}

// The folder for the default outputs, new: a number is added rather than reusing one.
QString freshFolder(const receiver::DatasheetSetup &setup)
{
    const QString base = receiver::datasheetFolderName(setup, QDateTime::currentDateTime());
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) && n < MaxFolderSuffix; ++n)
        name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name;
}

// Every output's folder made and every path told apart, before anything plays.
bool checkPaths(const SheetOptions &o, QString *error)
{
    QStringList files{o.jsonFile, o.csvFile, o.pdfFile};
    if (!o.reportDir.isEmpty()) {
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
        const QString path = QFileInfo(file).absoluteFilePath();
        if (seen.contains(path)) {
            *error = QStringLiteral("two outputs would be written to %1").arg(file);
            return false;
        }
        seen << path;
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable()) {
            *error = QStringLiteral("cannot write into %1").arg(dir);
            return false;
        }
    }
    return true;
}

std::optional<SheetOptions> parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addOptions(parser);
    SheetOptions o;
    if (!rig::parseSessionOptions(parser, arguments, o.session, error))
        return std::nullopt;
    if (o.session.help)
        return o;
    if (!o.session.outputs.junitFile.isEmpty()) {
        *error = QStringLiteral("--junit is not written by datasheet (--json, --csv, --pdf, --report or --out)");
        return std::nullopt;
    }
    o.setup.model = parser.value(ModelOption);
    o.setup.serial = parser.value(SerialOption);
    o.setup.testedBy = parser.value(OperatorOption);
    o.setup.notes = parser.value(NotesOption);
    o.setup.port = o.session.port;
    o.setup.device = o.session.device;
    o.setup.referenceDbfs = o.session.referenceDbfs;
    o.setup.outputLatencyMs = o.session.outputLatencyMs;
    o.setup.sampling = o.session.sampling;
    o.setup.toolVersion = QStringLiteral(DTMF_VERSION);
    o.setup.profile = o.session.profile;
    o.setup.quick = parser.isSet(QuickOption);

    o.plan.profile = o.session.profile;
    o.plan.referenceDbfs = o.session.referenceDbfs;
    o.plan.quick = o.setup.quick;
    if (parser.isSet(OnlyFiguresOption)) {
        o.plan.only = parser.value(OnlyFiguresOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (o.plan.only.isEmpty()) {
            *error = QStringLiteral("--only-figures names no figure");
            return std::nullopt;
        }
        if (!receiver::checkFigureIds(o.plan.only, error)) {
            error->append(QStringLiteral(" for --only-figures"));
            return std::nullopt;
        }
    }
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

    if (!receiver::checkDatasheetPlan(o.plan, error))
        return std::nullopt;
    o.jsonFile = o.session.outputs.jsonFile;
    o.reportDir = o.session.outputs.reportDir;
    o.csvFile = parser.value(CsvOption);
    o.pdfFile = parser.value(PdfOption);
    const QString paper = parser.value(PaperOption).toLower();
    if (paper == QLatin1String("letter")) {
        o.paper = QPageSize::Letter;
    } else if (paper != QLatin1String("a4")) {
        *error = QStringLiteral("--paper %1: a4 or letter").arg(parser.value(PaperOption));
        return std::nullopt;
    }
    QString out = parser.value(OutOption);
    if (out.isEmpty() && o.jsonFile.isEmpty() && o.reportDir.isEmpty() && o.csvFile.isEmpty() && o.pdfFile.isEmpty())
        out = freshFolder(o.setup);
    else if (!out.isEmpty() && QDir(out).exists() && !QDir(out).isEmpty()) {
        *error = QStringLiteral("--out %1 holds files already; a data sheet is never written over another").arg(out);
        return std::nullopt;
    }
    if (!out.isEmpty()) {
        const QDir dir(out);
        const auto take = [&](QString &target, const QString &path, const QCommandLineOption &option) {
            if (!target.isEmpty()) {
                *error = QStringLiteral("--%1 and --out both name it").arg(option.names().constLast());
                return false;
            }
            target = path;
            return true;
        };
        const QCommandLineOption report(QStringLiteral("report"));
        const QCommandLineOption json(QStringLiteral("json"));
        if (!take(o.reportDir, out, report) || !take(o.jsonFile, dir.filePath(JsonName), json)
            || !take(o.csvFile, dir.filePath(CsvName), CsvOption) || !take(o.pdfFile, dir.filePath(PdfName), PdfOption))
            return std::nullopt;
    }
    if (!checkPaths(o, error))
        return std::nullopt;
    return o;
}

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

} // namespace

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
    const std::unique_ptr<TBlockSerial> link = rig::openBoard(command, options->session.port, rig::Reset::AsWindow);
    if (!link)
        return rig::ExitUsage;
    rig::printError(link->Device() + QStringLiteral(" connected"));
    options->setup.started = rig::isoTimeNow();

    receiver::ReceiverIo io(*link, options->session.device, options->session.referenceDbfs, options->session.sampling,
                            options->session.outputLatencyMs);
    receiver::RunIo runIo = io.io();
    // Ctrl-C ends the play under way; what was measured until then is kept and written.
    rig::installStopHandlers();
    runIo.stopRequested = [] { return rig::stopRequested(); };
    receiver::DatasheetEvents events;
    events.stepStarted = [](const QStringList &ids, int first, int count, double secondsLeft) {
        rig::printError(QStringLiteral("figure %1%2 of %3: %4, about %5 s left")
                            .arg(first)
                            .arg(ids.size() > 1 ? QStringLiteral("-%1").arg(first + ids.size() - 1) : QString())
                            .arg(count)
                            .arg(ids.join(QStringLiteral(", ")))
                            .arg(secondsLeft, 0, 'f', 0));
    };
    events.figureDone = [](const receiver::Finding &f) {
        rig::printError(QStringLiteral("%1: %2").arg(f.id, receiver::findingLine(f)));
    };
    const std::optional<receiver::Datasheet> sheet =
        receiver::runDatasheet(runIo, receiver::RunEvents{rig::printError, {}, {}, {}, {}, {}, {}}, options->plan, events,
                               &error);
    if (!sheet)
        tone::exitProcess(command.fail(rig::ExitUsage, error));
    if (sheet->stopped)
        rig::printError(QStringLiteral("stopped: what was measured until then is kept, the rest is marked not measured"));
    std::fputs(qPrintable(tableText(*sheet)), stdout);
    std::fflush(stdout);

    QStringList failures;
    writeFile(options->jsonFile, receiver::datasheetJson(*sheet, options->setup), &failures);
    writeFile(options->csvFile, receiver::datasheetCsv(*sheet), &failures);
    if (!options->reportDir.isEmpty())
        writeFile(QDir(options->reportDir).filePath(PageName),
                  receiver::datasheetHtml(*sheet, options->setup).toUtf8(), &failures);
    if (!options->pdfFile.isEmpty()) {
        QString why;
        if (!receiver::writeDatasheetPdf(*sheet, options->setup, options->pdfFile, &why, options->paper))
            failures << why;
    }
    if (!failures.isEmpty())
        tone::exitProcess(command.fail(rig::ExitUsage, failures.join(QStringLiteral("; "))));
    for (const QString &path : {options->jsonFile, options->csvFile, options->pdfFile, options->reportDir})
        if (!path.isEmpty())
            rig::printError(QStringLiteral("written: %1").arg(path));
    // After a play, leaving through static destructors can abort in the sound library.
    if (sheet->stopped)
        tone::exitProcess(rig::ExitIncomplete);
    tone::exitProcess(sheet->passed() ? rig::ExitDone : rig::ExitCheckFailed);
}
