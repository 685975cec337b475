/*
 * Turns values of a run into output text: delay figures, a padded text table, an HTML page and a
 * JUnit document. HtmlWriter keeps one stream over the caller's string, so its calls must come in
 * page order: beginPage, the content, endPage, with an end for every begin. Its larger pieces,
 * such as row and table, are built from begin, element and end, and put in the line breaks
 * themselves because that stream has no auto-formatting. junitDocument takes its cases in one go
 * and uses an indenting stream of its own.
 */
#include "receiver/reportformat.h"

#include "receiver/chartsvg.h"
#include "receiver/finding.h"

#include <algorithm>

namespace receiver {

namespace {

constexpr int ColumnGap = 2;

} // namespace

QJsonValue jsonNumber(const std::optional<double> &value)
{
    // A default QJsonValue is of type Null, so a value that was not measured cannot be read as 0.
    return value ? QJsonValue(*value) : QJsonValue();
}

QString delayStatsText(const DelayStats &s, double resolutionMs)
{
    if (s.count == 0)
        return QStringLiteral("-");
    const auto at = [resolutionMs](double v) { return figureText(v, resolutionMs, {}); };
    // One arg call with four strings replaces the markers in a single pass, so no figure is
    // searched for markers again.
    return QStringLiteral("%1 / %2 / %3 / %4").arg(at(s.min), at(s.median), at(s.p95), at(s.max));
}

QString TextTable::text() const
{
    // Two passes: a line can be padded only once the widths over all rows are known. Rows {"a",
    // "bbb"} and {"cccc", "d"} give widths 4 and 3, so "bbb" and "d" both start at column 6.
    QVector<int> widths;
    for (const QStringList &row : m_rows)
        for (int c = 0; c < row.size(); ++c) {
            // Rows may differ in length. c rises by one from 0, so a single append is enough to
            // make index c exist.
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], int(row.at(c).size()));
        }
    QString text;
    for (const QStringList &row : m_rows) {
        QString line;
        // The last cell is judged by its own row's length, so a short row ends without trailing
        // spaces.
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths.at(c) + ColumnGap) : row.at(c);
        text += line + QLatin1Char('\n');
    }
    return text;
}

HtmlWriter::HtmlWriter(QString *out) : m_w(out) {}

void HtmlWriter::beginPage(const QString &title, const QString &style)
{
    m_w.writeDTD(QStringLiteral("<!DOCTYPE html>"));
    m_w.writeCharacters(QStringLiteral("\n"));
    // html and body stay open here; endPage's two end() calls close them. The head is closed
    // below, before the body starts.
    begin(QStringLiteral("html"));
    attribute(QStringLiteral("lang"), QStringLiteral("en"));
    begin(QStringLiteral("head"));
    // The stream still accepts attributes after an empty element, so the charset lands on the
    // meta.
    m_w.writeEmptyElement(QStringLiteral("meta"));
    attribute(QStringLiteral("charset"), QStringLiteral("utf-8"));
    element(QStringLiteral("title"), title);
    element(QStringLiteral("style"), style);
    end();
    begin(QStringLiteral("body"));
}

void HtmlWriter::endPage()
{
    end();
    end();
    m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::begin(const QString &tag, const QString &cls)
{
    m_w.writeStartElement(tag);
    // The class must be written before any text or child, while the start tag is still open.
    // Without one, no empty attribute appears.
    if (!cls.isEmpty())
        attribute(QStringLiteral("class"), cls);
}

// Closes the innermost open element; no tag is named, so a missing or extra call shifts the
// nesting of what follows.
void HtmlWriter::end()
{
    m_w.writeEndElement();
}

// Valid only straight after begin() or an empty element, before text or a child ends the start
// tag.
void HtmlWriter::attribute(const QString &name, const QString &value)
{
    m_w.writeAttribute(name, value);
}

void HtmlWriter::text(const QString &text)
{
    m_w.writeCharacters(text);
}

void HtmlWriter::lineBreak()
{
    // A void element: "</br>" would be read as a second break.
    m_w.writeEmptyElement(QStringLiteral("br"));
}

void HtmlWriter::element(const QString &tag, const QString &text, const QString &cls)
{
    begin(tag, cls);
    // Even empty, the text ends the start tag: the element closes with its own end tag.
    m_w.writeCharacters(text);
    end();
    // No newline after these: strong and code stand in running text, where it would show as a
    // space, and a row's cells stay on one line.
    if (tag != QLatin1String("td") && tag != QLatin1String("th") && tag != QLatin1String("strong")
        && tag != QLatin1String("code"))
        m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::paragraph(const QString &words, const QString &strong, const QString &cls)
{
    begin(QStringLiteral("p"), cls);
    // The colon joins two parts, so it is left out when either is empty: "result" and "pass" give
    // "result: pass", "result" alone stays as it is.
    text(strong.isEmpty() || words.isEmpty() ? words : words + QStringLiteral(": "));
    if (!strong.isEmpty())
        element(QStringLiteral("strong"), strong);
    end();
    m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::headRow(const QStringList &cells)
{
    begin(QStringLiteral("thead"));
    begin(QStringLiteral("tr"));
    for (const QString &c : cells)
        element(QStringLiteral("th"), c);
    // Closes the row, then the thead.
    end();
    end();
    m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::row(const QVector<Cell> &cells, const QString &cls)
{
    begin(QStringLiteral("tr"), cls);
    for (const Cell &c : cells) {
        if (c.code) {
            // element() cannot hold another element, so the td is opened by hand; the class goes
            // on the td, not on the code.
            begin(QStringLiteral("td"), c.cls);
            element(QStringLiteral("code"), c.text);
            end();
        } else {
            element(QStringLiteral("td"), c.text, c.cls);
        }
    }
    end();
    m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::table(const QString &cls, const QStringList &head, const QVector<QVector<Cell>> &rows)
{
    begin(QStringLiteral("table"), cls);
    m_w.writeCharacters(QStringLiteral("\n"));
    headRow(head);
    begin(QStringLiteral("tbody"));
    m_w.writeCharacters(QStringLiteral("\n"));
    for (const QVector<Cell> &r : rows)
        row(r);
    end();
    end();
    m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::setupTable(const QString &cls, const QVector<QStringList> &rows)
{
    begin(QStringLiteral("table"), cls);
    m_w.writeCharacters(QStringLiteral("\n"));
    for (const QStringList &r : rows) {
        begin(QStringLiteral("tr"));
        // value() gives an empty string past the end, so a row with a name alone still gets its
        // empty td. Entries after the second are not shown.
        element(QStringLiteral("th"), r.value(0));
        element(QStringLiteral("td"), r.value(1));
        end();
        m_w.writeCharacters(QStringLiteral("\n"));
    }
    end();
    m_w.writeCharacters(QStringLiteral("\n"));
}

void HtmlWriter::chart(const chart::Chart &c)
{
    // The chart goes to the page's own stream, so it lands inside whichever element is open.
    chart::writeChartSvg(m_w, c);
    m_w.writeCharacters(QStringLiteral("\n"));
}

QByteArray junitDocument(const QString &suiteName, const QString &timestamp, const QVector<JUnitCase> &cases,
                         const std::optional<QString> &stoppedMessage)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // The totals must match the testcase elements written below. Three cases, one failed and one
    // skipped, in a stopped run give tests 4, failures 1, skipped 1 and errors 1.
    const QString tests = QString::number(cases.size() + (stoppedMessage ? 1 : 0));
    const QString failures = QString::number(
        std::count_if(cases.cbegin(), cases.cend(), [](const JUnitCase &c) { return !c.passed && !c.skipped; }));
    const QString skipped =
        QString::number(std::count_if(cases.cbegin(), cases.cend(), [](const JUnitCase &c) { return c.skipped; }));
    const QString errors = stoppedMessage ? QStringLiteral("1") : QStringLiteral("0");
    // Writes to the element just started, so it must directly follow writeStartElement. With a
    // single suite, the outer and inner totals are the same.
    const auto counts = [&] {
        w.writeAttribute(QStringLiteral("name"), suiteName);
        w.writeAttribute(QStringLiteral("tests"), tests);
        w.writeAttribute(QStringLiteral("failures"), failures);
        w.writeAttribute(QStringLiteral("errors"), errors);
    };
    w.writeStartElement(QStringLiteral("testsuites"));
    counts();
    w.writeStartElement(QStringLiteral("testsuite"));
    counts();
    w.writeAttribute(QStringLiteral("skipped"), skipped);
    if (!timestamp.isEmpty())
        w.writeAttribute(QStringLiteral("timestamp"), timestamp);
    for (const JUnitCase &c : cases) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), c.cls);
        w.writeAttribute(QStringLiteral("name"), c.name);
        // Skipped is tested before passed, as in the failure count above: a skipped case with
        // passed false is no failure.
        if (c.skipped) {
            w.writeStartElement(QStringLiteral("skipped"));
            w.writeAttribute(QStringLiteral("message"), c.message);
            w.writeEndElement();
        } else if (!c.passed) {
            w.writeStartElement(QStringLiteral("failure"));
            w.writeAttribute(QStringLiteral("message"), c.message);
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("verdict"));
            w.writeCharacters(c.message);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    // The extra case that the tests and errors totals already include.
    if (stoppedMessage) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), QStringLiteral("receiver.run"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("complete"));
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), *stoppedMessage);
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("incomplete"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

} // namespace receiver
