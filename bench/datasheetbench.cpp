/*
 * Runs the rig's datasheet command against one listening board, first quick and then full, and
 * reports where the time went. Both runs share the audio server and the board, so they go one
 * after the other. Each gives back the parsed JSON sheet, which the table and the JSON summary
 * read by key; a run without a sheet shows up as zeros and empty tables rather than stopping the
 * bench. Problems from both runs are gathered in one list.
 */
#include "bench/datasheetbench.h"

#include "bench/receiverbench.h"

#include "tests/support/audioserver.h"
#include "tests/support/receiverloop.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace bench {

namespace {

// Ten minutes for the whole sheet and three for a quick look are the goals; beyond twice that
// something hangs.
constexpr int FullTimeoutMs = 20 * 60 * 1000;
constexpr int QuickTimeoutMs = 6 * 60 * 1000;

// The closed loop's receiver: every limit set, as tests/tst_datasheet.cpp sets them.
const QStringList Receiver{"--listen", "--receiver", "reference", "--accept-ms", "34", "--reject-ms", "26",
                           "--bridge-ms", "14", "--tolerance-pct", "2.5", "--twist-db", "+6,-10",
                           "--min-level-dbfs", "-45", "--min-snr-db", "12", "--max-dial-tone-db", "20"};

// Returns the sheet the rig wrote, or an empty object if there is none. The temporary directory is
// new for each call, so a sheet from the earlier run cannot be taken for this one's.
QJsonObject runSheet(const QString &port, bool quick, QStringList *problems)
{
    QTemporaryDir out;
    const QString json = out.filePath(QStringLiteral("sheet.json"));
    QStringList args{"datasheet", "--port", port, "--json", json};
    if (quick)
        args << "--quick";
    const testsupport::RigResult r = testsupport::runRig(args, quick ? QuickTimeoutMs : FullTimeoutMs);
    // Exit code 1 is accepted like 0; any other is noted with the last 2000 bytes of the error
    // output, and the sheet is still read if it was written.
    if (r.exitCode != 0 && r.exitCode != 1)
        *problems << QStringLiteral("datasheet%1 exited %2: %3")
                         .arg(quick ? QStringLiteral(" --quick") : QString())
                         .arg(r.exitCode)
                         .arg(QString::fromLocal8Bit(r.err.right(2000)));
    QFile file(json);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void printSheet(QTextStream &out, const QString &name, const QJsonObject &sheet)
{
    const double seconds = sheet.value("seconds").toDouble();
    const double played = sheet.value("playedSeconds").toDouble();
    // The share is played time over total time: 480 s played in 600 s gives 80 %. A total of 0, as
    // from an empty sheet, gives 0 instead of a division by zero.
    out << "\n### " << name << ": " << QString::number(seconds, 'f', 0) << " s, "
        << QString::number(seconds > 0 ? 100 * played / seconds : 0, 'f', 0) << " % playing\n\n";
    out << "| step | s | playing s | share |\n|---|---|---|---|\n";
    for (const QJsonValue &v : sheet.value("times").toArray()) {
        const QJsonObject t = v.toObject();
        const double s = t.value("seconds").toDouble();
        const double p = t.value("playedSeconds").toDouble();
        out << "| " << t.value("step").toString() << " | " << QString::number(s, 'f', 1) << " | "
            << QString::number(p, 'f', 1) << " | " << QString::number(s > 0 ? 100 * p / s : 0, 'f', 0) << " % |\n";
    }
    out << "\n| figure | value | uncertainty | verdict |\n|---|---|---|---|\n";
    for (const QJsonValue &v : sheet.value("figures").toArray()) {
        // A figure whose value is null in the JSON is printed as a dash, so that it is not
        // mistaken for a measured 0.
        const QJsonObject f = v.toObject();
        out << "| " << f.value("id").toString() << " | "
            << (f.value("value").isNull() ? QStringLiteral("-") : QString::number(f.value("value").toDouble(), 'g', 4))
            << " | " << QString::number(f.value("uncertainty").toDouble(), 'g', 3) << " | "
            << f.value("verdict").toString() << " |\n";
    }
}

} // namespace

DatasheetBenchResult runDatasheetBench()
{
    DatasheetBenchResult result;
    testsupport::AudioServer audio;
    testsupport::SimBoard board;
    if (!startClosedLoop(audio, board, Receiver, &result.problems))
        return result;
    result.quick = runSheet(board.port(), true, &result.problems);
    result.full = runSheet(board.port(), false, &result.problems);
    return result;
}

void printDatasheetTable(QTextStream &out, const DatasheetBenchResult &result)
{
    out << "## Data sheet against the reference receiver\n";
    printSheet(out, QStringLiteral("--quick"), result.quick);
    printSheet(out, QStringLiteral("full"), result.full);
    for (const QString &p : result.problems)
        out << "\nPROBLEM " << p << "\n";
}

QJsonObject datasheetBenchJson(const DatasheetBenchResult &result)
{
    // Leaves out the figures, which only the table shows. A key missing from the sheet is
    // undefined, and QJsonObject drops it instead of storing null.
    const auto summary = [](const QJsonObject &sheet) {
        return QJsonObject{{"seconds", sheet.value("seconds")},
                           {"playedSeconds", sheet.value("playedSeconds")},
                           {"times", sheet.value("times")},
                           {"verdict", sheet.value("verdict")}};
    };
    return {{"quick", summary(result.quick)}, {"full", summary(result.full)},
            {"problems", QJsonArray::fromStringList(result.problems)}};
}

} // namespace bench
