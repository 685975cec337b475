#pragma once

// The data sheet's files: JSON (its schema in docs/datasheet.md), CSV with one row per figure,
// and a page that prints on A4 and Letter; the PDF of the same page is receiver/datasheetpdf.h.
//
//   const QByteArray json = datasheetJson(sheet, setup);
//   const std::optional<DatasheetFile> back = readDatasheetJson(json, &error);

#include "receiver/chart.h"
#include "receiver/datasheet.h"

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

namespace receiver {

// Bumped when a key changes meaning or goes; new keys keep it.
inline constexpr int DatasheetSchemaVersion = 1;
inline constexpr char DatasheetSchemaName[] = "dtmf-datasheet";

// What was tested, by whom, and how the bench was set up.
struct DatasheetSetup
{
    QString model;
    QString serial;
    QString testedBy;  // the operator
    QString notes;
    QString port;
    QString device;  // empty: the default output
    double referenceDbfs = DefaultReferenceDbfs;
    double outputLatencyMs = 0;
    Sampling sampling = Sampling::Fast;
    QString toolVersion;
    Profile profile;
    QString started;  // ISO 8601
    bool quick = false;
};

// "pass", "fail" or "stopped".
QString datasheetVerdict(const Datasheet &sheet);

// The page in its own words, once for every surface that shows it (the HTML page, the PDF).
struct DatasheetPage
{
    struct Row
    {
        QString id;
        QString title;
        QString operate;       // "≤ 40 ms"
        QString nonOperate;
        QString value;         // "32 ± 0.5 ms"; "—" when there is none
        QString margin;
        QString verdict;       // as a table cell words it: "pass", "not measured"
        QString verdictClass;  // "pass", "between", "fail", "not-judged", "not-measured"
        QString detail;        // the reason beside what was not judged or measured, then the detail
    };
    QString title;        // "Data sheet: RX 1 0042"
    QString verdict;      // datasheetVerdict
    QString verdictLine;  // "PASS: no judged figure fails."
    QVector<QPair<QString, QString>> header;  // what was tested, by whom, on what bench
    QVector<Row> figures;
    QVector<chart::Chart> charts;
    QVector<QPair<QString, QString>> unmeasured;  // id and why
};
DatasheetPage datasheetPage(const Datasheet &sheet, const DatasheetSetup &setup);

QByteArray datasheetJson(const Datasheet &sheet, const DatasheetSetup &setup);
QByteArray datasheetCsv(const Datasheet &sheet);
// A page that needs nothing from outside, the charts inline.
QString datasheetHtml(const Datasheet &sheet, const DatasheetSetup &setup);

// A data sheet as its JSON holds it: the figures with their details, what was tested and the
// set-up. The runs' own results (the maps, the sweeps, the tones) are not in the file.
struct DatasheetFile
{
    Datasheet sheet;
    DatasheetSetup setup;
};
// None when the bytes are not a data sheet of a schema this reads; the error says why.
std::optional<DatasheetFile> readDatasheetJson(const QByteArray &json, QString *error);

// The charts the page shows, in its order: the frequency maps, the level-twist region, the
// delay histograms, S/N against detection and the other sweeps.
QVector<chart::Chart> datasheetCharts(const Datasheet &sheet, const Profile &profile);

// A folder name for the sheet's files: model, serial and time, safe on any file system.
QString datasheetFolderName(const DatasheetSetup &setup, const QDateTime &time);

} // namespace receiver
