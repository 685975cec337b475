#pragma once

// The report's formats, each written in one place: the terminal's table, the page's elements,
// JUnit's cases and the JSON's small values. Each run kind supplies its sections to them.
//
//   TextTable table;
//   table.add({QStringLiteral("symbol"), QStringLiteral("tones")});
//   text += table.text();
//
//   QString html;
//   HtmlWriter page(&html);
//   page.beginPage(title, style);
//   page.table(QStringLiteral("timing"), head, rows);
//   page.endPage();

#include "receiver/chart.h"
#include "receiver/timing.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamWriter>

#include <optional>

namespace receiver {

// A JSON number, or null when there is none.
QJsonValue jsonNumber(const std::optional<double> &value);

// "min / median / p95 / max" at the digits of the delays' resolution; "-" when none was measured.
QString delayStatsText(const DelayStats &stats, double resolutionMs);

// Columns padded to their widest cell, two spaces apart; the last column is not padded.
class TextTable
{
public:
    void add(const QStringList &row) { m_rows.append(row); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    QString text() const;

private:
    QVector<QStringList> m_rows;
};

// A table cell: its text, its class, and whether it shows symbols as code.
struct Cell
{
    Cell(const QString &text = {}) : text(text) {}
    Cell(const QString &text, const QString &cls, bool code = false) : text(text), cls(cls), code(code) {}
    QString text;
    QString cls;
    bool code = false;
};

// The page as elements; QXmlStreamWriter escapes every text and attribute. An element() without
// text is still closed (<td></td>), since HTML reads <td/> as an open cell; begin() and end()
// are for elements that hold others.
class HtmlWriter
{
public:
    explicit HtmlWriter(QString *out);
    void beginPage(const QString &title, const QString &style);
    void endPage();
    void begin(const QString &tag, const QString &cls = {});
    void end();
    void attribute(const QString &name, const QString &value);
    void text(const QString &text);
    void lineBreak();
    void element(const QString &tag, const QString &text, const QString &cls = {});
    // A paragraph with its verdict in bold after the words: "<p>words: <strong>pass</strong></p>".
    void paragraph(const QString &words, const QString &strong = {}, const QString &cls = {});
    // A row of header cells, or of cells; a code cell holds its text in <code>.
    void headRow(const QStringList &cells);
    void row(const QVector<Cell> &cells, const QString &cls = {});
    void table(const QString &cls, const QStringList &head, const QVector<QVector<Cell>> &rows);
    // A setup table of name and value rows.
    void setupTable(const QString &cls, const QVector<QStringList> &rows);
    void chart(const chart::Chart &chart);

private:
    QXmlStreamWriter m_w;
};

// One JUnit test case; a failed one carries its message.
struct JUnitCase
{
    QString cls;
    QString name;
    bool passed = true;
    QString message;
    bool skipped = false;  // neither passed nor failed: nothing to judge it against
};

// The JUnit document: the cases in one suite, and when stopped one more case in error so that
// CI does not take what was measured for a whole run.
QByteArray junitDocument(const QString &suiteName, const QString &timestamp, const QVector<JUnitCase> &cases,
                         const std::optional<QString> &stoppedMessage);

} // namespace receiver
