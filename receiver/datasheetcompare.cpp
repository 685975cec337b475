/*
 * Merges two data sheets, read as JSON, into one list of figures and prints that list as text or
 * HTML. compareDatasheets comes first: it checks both sheets, pairs their figures by id and marks
 * the differences, and the two printing functions only format what it found. A difference in value
 * and a difference in verdict are kept apart, because either can occur without the other. The
 * sheets themselves travel along in the result, so that the printed head can name what was tested.
 */
#include "receiver/datasheetcompare.h"

#include "receiver/datasheetreport.h"
#include "receiver/finding.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

// Null, text or an absent key gives no number, which keeps a figure that was not measured apart
// from one measured as 0.
std::optional<double> numberOf(const QJsonValue &v)
{
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

bool checkSheet(const QJsonObject &sheet, const QString &which, QString *error)
{
    if (sheet.value(QStringLiteral("schema")).toString() != QLatin1String(DatasheetSchemaName)) {
        *error = QStringLiteral("%1 is not a data sheet").arg(which);
        return false;
    }
    // toInt gives 0 for an absent or non-numeric version, which the lower bound then rejects. The
    // version is read only after the schema's name matched.
    const int version = sheet.value(QStringLiteral("schemaVersion")).toInt();
    if (version < 1 || version > DatasheetSchemaVersion) {
        *error = QStringLiteral("%1 has schema version %2; this reads 1 to %3")
                     .arg(which)
                     .arg(version)
                     .arg(DatasheetSchemaVersion);
        return false;
    }
    return true;
}

QString valueOf(const std::optional<double> &v, const std::optional<double> &u, const QString &unit)
{
    return v ? valueText(*v, u, unit) : QStringLiteral("—");
}

} // namespace

// Positive when B is the larger. Independent uncertainties add as squares: 0.3 and 0.4 combine to
// 0.5. When just one is known the other counts as 0; when neither is, none is shown.
QString differenceText(const FigureComparison &f)
{
    if (!f.a || !f.b)
        return {};
    const std::optional<double> u = f.uncertaintyA || f.uncertaintyB
        ? std::optional(std::hypot(f.uncertaintyA.value_or(0), f.uncertaintyB.value_or(0)))
        : std::nullopt;
    return valueText(*f.b - *f.a, u, f.unit);
}

// Absent keys read as empty text, and simplified() then removes the spaces they leave behind.
QString comparedSheetText(const QJsonObject &sheet)
{
    const QJsonObject dut = sheet.value(QStringLiteral("dut")).toObject();
    return QStringLiteral("%1 %2 (%3)")
        .arg(dut.value(QStringLiteral("model")).toString(), dut.value(QStringLiteral("serial")).toString(),
             sheet.value(QStringLiteral("setup")).toObject().value(QStringLiteral("started")).toString())
        .simplified();
}

// A figure that only one sheet holds counts as well, unless its verdict there is also
// "not-measured".
bool SheetComparison::verdictsDiffer() const
{
    return std::any_of(figures.cbegin(), figures.cend(), [](const FigureComparison &f) { return f.verdictDiffers(); });
}

// The error is written only when a sheet is refused, and the first sheet is checked before the
// second, so with two bad ones the first is reported.
std::optional<SheetComparison> compareDatasheets(const QJsonObject &a, const QJsonObject &b, QString *error)
{
    if (!checkSheet(a, QStringLiteral("the first file"), error) || !checkSheet(b, QStringLiteral("the second file"), error))
        return std::nullopt;
    SheetComparison c{a, b, {}};
    const auto find = [&](const QString &id) {
        return std::find_if(c.figures.begin(), c.figures.end(), [&](const FigureComparison &f) { return f.id == id; });
    };
    // A's pass comes first and fixes the order; B's pass fills the same entries and appends what A
    // lacks. An id repeated within one sheet overwrites its earlier values.
    for (const bool first : {true, false}) {
        for (const QJsonValue &v : (first ? a : b).value(QStringLiteral("figures")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString id = o.value(QStringLiteral("id")).toString();
            auto it = find(id);
            if (it == c.figures.end()) {
                FigureComparison f;
                f.id = id;
                f.title = o.value(QStringLiteral("title")).toString();
                f.unit = o.value(QStringLiteral("unit")).toString();
                // Both sides start as not measured, so the side that never meets this id keeps
                // that verdict. Title and unit come from whichever sheet brought the figure first.
                f.verdictA = f.verdictB = verdictName(Verdict::NotMeasured);
                c.figures.append(f);
                // Appending may move the vector's storage, so the iterator from find() is no
                // longer valid and must be taken anew.
                it = c.figures.end() - 1;
            }
            (first ? it->a : it->b) = numberOf(o.value(QStringLiteral("value")));
            (first ? it->uncertaintyA : it->uncertaintyB) = numberOf(o.value(QStringLiteral("uncertainty")));
            (first ? it->verdictA : it->verdictB) = o.value(QStringLiteral("verdict")).toString();
        }
    }
    // Needs both passes done. The test is strict: 10.0 ± 0.3 against 10.6 ± 0.4 is marked, as 0.6
    // exceeds 0.5, while 10.4 is not. Without any uncertainties the smallest difference is marked.
    for (FigureComparison &f : c.figures)
        f.differs = f.a && f.b
                    && std::abs(*f.b - *f.a) > std::hypot(f.uncertaintyA.value_or(0), f.uncertaintyB.value_or(0));
    return c;
}

// A star marks a difference in value only. The last line speaks of verdicts only, so starred rows
// can stand above "verdicts agree".
QString comparisonTable(const SheetComparison &c)
{
    QString text = QStringLiteral("A: %1\nB: %2\n").arg(comparedSheetText(c.a), comparedSheetText(c.b));
    for (const FigureComparison &f : c.figures) {
        text += QStringLiteral("%1 %2  %3  %4  %5%6\n")
                    .arg(f.differs ? QLatin1Char('*') : QLatin1Char(' '))
                    .arg(f.id, -22)
                    .arg(valueOf(f.a, f.uncertaintyA, f.unit), -20)
                    .arg(valueOf(f.b, f.uncertaintyB, f.unit), -20)
                    .arg(f.verdictA == f.verdictB ? f.verdictA : QStringLiteral("%1 -> %2").arg(f.verdictA, f.verdictB))
                    .arg(f.differs ? QStringLiteral("  (differs by %1)").arg(differenceText(f)) : QString());
    }
    text += c.verdictsDiffer() ? QStringLiteral("verdicts differ\n") : QStringLiteral("verdicts agree\n");
    return text;
}

QString comparisonHtml(const SheetComparison &c)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>Data sheets compared</title>\n"
        "<style>\nbody { font-family: sans-serif; margin: 1.5em; color: #222; }\n"
        "table { border-collapse: collapse; }\nth, td { border: 1px solid #ccc; padding: 0.2em 0.5em; }\n"
        "th { background: #f0f0f0; }\ntr.differs td { background: #fff3e0; }\n"
        "tr.verdict-differs td.verdict { color: #c62828; font-weight: bold; }\n"
        "@media print { tr { break-inside: avoid; } }\n</style>\n</head>\n<body>\n"
        "<h1>Data sheets compared</h1>\n<p>A: %1<br/>B: %2</p>\n"
        "<p>A row is marked where the values differ by more than their two uncertainties combined.</p>\n"
        "<table class=\"comparison\">\n<thead><tr><th>figure</th><th>A</th><th>B</th><th>B − A</th>"
        "<th>verdict</th></tr></thead>\n<tbody>\n")
                       .arg(comparedSheetText(c.a).toHtmlEscaped(), comparedSheetText(c.b).toHtmlEscaped());
    for (const FigureComparison &f : c.figures) {
        // The two marks are independent and a row can carry both: one shades the row, the other
        // colours its verdict cell.
        QStringList classes{QStringLiteral("figure")};
        if (f.differs)
            classes << QStringLiteral("differs");
        if (f.verdictDiffers())
            classes << QStringLiteral("verdict-differs");
        // All texts go in through one arg call, so a "%1" inside a title or an id is not taken for
        // a placeholder. %2 serves twice, as the row's anchor and as the visible id.
        html += QStringLiteral("<tr class=\"%1\" id=\"%2\"><td>%3 <code>%2</code></td><td>%4</td><td>%5</td><td>%6</td>"
                               "<td class=\"verdict\">%7</td></tr>\n")
                    .arg(classes.join(QLatin1Char(' ')), f.id.toHtmlEscaped(), f.title.toHtmlEscaped(),
                         valueOf(f.a, f.uncertaintyA, f.unit).toHtmlEscaped(),
                         valueOf(f.b, f.uncertaintyB, f.unit).toHtmlEscaped(), differenceText(f).toHtmlEscaped(),
                         (f.verdictA == f.verdictB ? f.verdictA : f.verdictA + QStringLiteral(" → ") + f.verdictB)
                             .toHtmlEscaped());
    }
    html += QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n");
    return html;
}

} // namespace receiver
