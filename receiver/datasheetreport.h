#pragma once

// The data sheet's files: JSON (its schema in docs/datasheet.md), CSV with one row per figure,
// and a page that prints on A4 and Letter.
//
//   const QByteArray json = datasheetJson(sheet, setup);
//   const std::optional<DatasheetFile> back = readDatasheetJson(json, &error);

#include "receiver/datasheet.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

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

QByteArray datasheetJson(const Datasheet &sheet, const DatasheetSetup &setup);
QByteArray datasheetCsv(const Datasheet &sheet);
// The CSV's header, and its records with lead's fields before each (several boards' sheets in one file).
QString datasheetCsvHeader();
QStringList datasheetCsvRows(const Datasheet &sheet, const QStringList &lead = {});
// A page that needs nothing from outside, the charts inline.
QString datasheetHtml(const Datasheet &sheet, const DatasheetSetup &setup);

// A folder name for the sheet's files: model, serial and time, safe on any file system.
QString datasheetFolderName(const DatasheetSetup &setup, const QDateTime &time);

} // namespace receiver
