/*
 * Draws a data sheet as a paged PDF with QPainter. The content comes ready from datasheetPage;
 * Flow keeps the current height and page number, and each block measures itself, asks for room and
 * then draws and moves the height on. The whole page sequence is painted twice, first into memory
 * to learn the number of pages and then into the file with that number in the footer. Both passes
 * must therefore lay out alike, and nothing in the layout may depend on the count.
 */
#include "receiver/datasheetpdf.h"

#include "receiver/chartpainter.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextOption>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace receiver {

namespace {

// The look of the HTML page as it prints (its print style in datasheetreport.cpp): 15 mm
// margins, 9 pt text, headings of 16 and 13 pt, cells padded 0.2 em by 0.5 em, two charts abreast.
constexpr double MarginMm = 15;
// The page number sits in a strip of the bottom margin.
constexpr double BottomMarginMm = 9;
// Taken off the bottom of the printable area. With the 9 mm margin below it makes 15 mm, the same
// as the other margins, so the two belong together when one changes.
constexpr double FooterMm = 6;
constexpr double BodyPt = 9;
constexpr double TitlePt = 16;
constexpr double HeadingPt = 13;
constexpr double FooterPt = 7;
constexpr double DetailScale = 0.9;  // a figure's detail row
constexpr double CodeScale = 0.9;    // monospace looks larger than sans at one size
constexpr double CellPadYEm = 0.2;
constexpr double CellPadXEm = 0.5;
constexpr double HeadingAboveEm = 1.2;
constexpr double HeadingBelowEm = 0.5;
constexpr double TableBelowEm = 1;
constexpr double ParagraphBelowEm = 0.6;
constexpr double BorderMm = 0.2;
constexpr double ChartGapMm = 3;
constexpr int ChartsAbreast = 2;
// A chart's pixels as a page shows them: no chart grows past that size.
constexpr double ChartPixelsPerInch = 96;
constexpr double MmPerInch = 25.4;
constexpr double PointsPerInch = 72;
// The figure table's columns but the id (which fits the longest id), as the page's th widths.
constexpr double FigureColumnShares[] = {22, 10, 10, 15, 11, 15};
// The method column gets the rest, 0.7 of what the id column leaves.
constexpr double LimitsFromShare = 0.3;

// The page's colours, as its style sheet has them.
constexpr char TextColour[] = "#222222";
constexpr char BorderColour[] = "#cccccc";
constexpr char HeadColour[] = "#f0f0f0";
constexpr char DetailColour[] = "#555555";
constexpr char QuietColour[] = "#666666";
constexpr char BetweenColour[] = "#a06000";

// An unknown class, like one for a figure not measured, gets the quiet grey.
QColor verdictColour(const QString &cls)
{
    if (cls == QLatin1String("pass"))
        return QColor(chart::colours::Operate);
    if (cls == QLatin1String("between"))
        return QColor(BetweenColour);
    if (cls == QLatin1String("fail"))
        return QColor(chart::colours::NonOperate);
    return QColor(QuietColour);
}

// The families are tried in order and the style hint applies when none is installed. Line breaks,
// and so page breaks, can differ with the font found.
QFont sansFont(double points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The size is scaled here, so callers pass the size of the surrounding text: 9 pt becomes 8.1 pt.
QFont codeFont(double points)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(points * CodeScale);
    return font;
}

// One table cell with its own font. Its padding follows that font's size, so a cell in smaller
// type is also padded less.
struct Cell
{
    QString text;
    QFont font;
    QColor colour;
    Qt::Alignment align = Qt::AlignLeft;
    // Columns covered. The spans of a row are added up to find each cell's place in the widths.
    int span = 1;
    bool head = false;  // shaded, as a th
};
using Row = QVector<Cell>;

// Lays the page out top to bottom, breaking pages where a block would not fit; the footer
// needs the page count, so the whole is laid out once to count and once to keep.
class Flow
{
public:
    // Sizes are read from the writer here, so its page size and margins must be set before. The
    // initialiser of m_bottom calls mm(), which reads m_writer, so m_writer must stay declared
    // ahead of it.
    Flow(QPdfWriter &writer, QPainter &painter, QString footer, int pages)
        : m_writer(writer), m_painter(painter), m_footer(std::move(footer)), m_pages(pages),
          m_width(writer.width()), m_bottom(writer.height() - mm(FooterMm))
    {
    }

    // Millimetres to device units: at 1200 dots per inch 15 mm is about 709 units.
    double mm(double v) const { return v * m_writer.resolution() / MmPerInch; }
    // The font's size in device units: 9 pt at 1200 dots per inch is 9 * 1200 / 72 = 150. The font
    // must have been given its size in points.
    double em(const QFont &font) const { return font.pointSizeF() * m_writer.resolution() / PointsPerInch; }
    double width() const { return m_width; }
    int page() const { return m_page; }

    // A new page unless this much still fits (or the page is empty anyway).
    bool need(double height)
    {
        // At the top of a page even a block taller than the page stays, since a new page would
        // offer no more room. The result tells the caller that a break happened, so it can repeat
        // a table head or restart a line of charts.
        if (m_y + height <= m_bottom || m_y <= 0)
            return false;
        newPage();
        return true;
    }
    void newPage()
    {
        // The footer has to go first: once the writer has moved on, the old page can no longer be
        // painted.
        drawFooter();
        m_writer.newPage();
        ++m_page;
        m_y = 0;
    }
    // The last page is followed by no newPage(), so its footer is drawn here. Call it once, after
    // all blocks.
    void finish() { drawFooter(); }
    void space(double height)
    {
        // A gap at the top of a page is dropped, so that each page starts flush.
        if (m_y > 0)
            m_y += height;
    }

    // Measures with the wrapping that drawText uses, so the height found is the height drawn. The
    // box is made two pages high to leave long text room. Empty text still counts as one line. The
    // painter's font is changed by this call.
    double textHeight(const QString &text, const QFont &font, double width) const
    {
        m_painter.setFont(font);
        const QRectF box = m_painter.boundingRect(QRectF(0, 0, width, m_bottom * 2), text, wrapping(Qt::AlignLeft));
        return std::max(box.height(), QFontMetricsF(font, &m_writer).height());
    }
    double textWidth(const QString &text, const QFont &font) const
    {
        // Metrics are taken for the writer and not the screen, as the two differ in resolution.
        return QFontMetricsF(font, &m_writer).horizontalAdvance(text);
    }

    // keepWithNext is room asked for but not used up: it moves the text to the next page when what
    // follows would not fit below it.
    void paragraph(const QString &text, const QFont &font, double keepWithNext = 0)
    {
        const double height = textHeight(text, font, m_width);
        need(height + keepWithNext);
        drawText(QRectF(0, m_y, m_width, height), text, font, QColor(TextColour), Qt::AlignLeft);
        m_y += height;
    }
    void heading(const QString &text, double points, double keepWithNext)
    {
        const QFont font = sansFont(points, true);
        // Added before the room is asked for, so when the heading moves to a new page the gap
        // stays behind on the old one.
        space(em(font) * HeadingAboveEm);
        paragraph(text, font, em(font) * HeadingBelowEm + keepWithNext);
        m_y += em(font) * HeadingBelowEm;
    }

    // The height of the tallest cell. Text in a smaller font is pushed down to the shared baseline
    // and needs that much more: with a baseline at 10 and an ascent of 8 it adds 2. The padding
    // and the shift must match those in drawRow, or text would run over the border.
    double rowHeight(const Row &row, const QVector<double> &widths) const
    {
        const double baseline = rowAscent(row);
        double height = 0;
        int column = 0;
        for (const Cell &cell : row) {
            const double width = spanWidth(widths, column, cell.span);
            const double padX = em(cell.font) * CellPadXEm;
            const double padY = em(cell.font) * CellPadYEm;
            height = std::max(height, textHeight(cell.text, cell.font, width - 2 * padX) + 2 * padY + baseline
                                          - ascent(cell.font));
            column += cell.span;
        }
        return height;
    }

    // A table of groups of rows, each group kept on one page, the head again atop each page.
    void table(const Row &head, const QVector<QVector<Row>> &groups, const QVector<double> &widths, bool borders = true)
    {
        const auto groupHeight = [&](const QVector<Row> &group) {
            double height = 0;
            for (const Row &row : group)
                height += rowHeight(row, widths);
            return height;
        };
        // An empty head has no height and drawRow skips it, which is how tables without a head are
        // made.
        const double headHeight = head.isEmpty() ? 0 : rowHeight(head, widths);
        // Asks for the head and the first group together, so that the head is not left alone at
        // the foot of a page.
        need(headHeight + (groups.isEmpty() ? 0 : groupHeight(groups.constFirst())));
        drawRow(head, widths, headHeight, borders);
        for (const QVector<Row> &group : groups) {
            // The height is still at the top of the new page here, so the repeated head lands
            // above the group.
            if (need(groupHeight(group)))
                drawRow(head, widths, headHeight, borders);
            for (const Row &row : group)
                drawRow(row, widths, rowHeight(row, widths), borders);
        }
        space(em(sansFont(BodyPt)) * TableBelowEm);
    }

    // Charts abreast, as many as fit a line, each no larger than its own pixels on a screen.
    void charts(const QVector<chart::Chart> &charts)
    {
        const double gap = mm(ChartGapMm);
        // Two charts and one gap fill the width: on 180 mm a column is (180 - 3) / 2 = 88.5 mm.
        const double column = (m_width - gap * (ChartsAbreast - 1)) / ChartsAbreast;
        double x = 0;
        double lineHeight = 0;
        for (const chart::Chart &c : charts) {
            // Also keeps the division by the chart's width below from meeting a zero.
            if (c.size.isEmpty())
                continue;
            // A chart 480 pixels wide would be 127 mm and is cut to the column's 88.5 mm; one of
            // 240 pixels keeps its 63.5 mm. The height follows in proportion.
            const double w = std::min(column, mm(c.size.width() / ChartPixelsPerInch * MmPerInch));
            const double h = w * c.size.height() / c.size.width();
            // Two full columns and their gap add up to exactly the width, so one unit of slack
            // keeps rounding from sending the second to a new line.
            if (x > 0 && x + w > m_width + 1) {
                m_y += lineHeight + gap;
                x = 0;
                lineHeight = 0;
            }
            // The height still marks the top of the current line, so this also breaks when a
            // second, taller chart does not fit beside the first. The line then starts over at the
            // left of the new page.
            if (need(h)) {
                x = 0;
                lineHeight = 0;
            }
            chart::paintChart(m_painter, c, QRectF(x, m_y, w, h));
            x += w + gap;
            lineHeight = std::max(lineHeight, h);
        }
        // Within a line the height is not moved on, so the last line is accounted for here.
        m_y += lineHeight;
        space(gap);
    }

private:
    static QTextOption wrapping(Qt::Alignment align)
    {
        QTextOption option(align);
        // Breaks inside a word when no word boundary fits, so a long unbroken text stays within
        // its cell.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return option;
    }
    double ascent(const QFont &font) const { return QFontMetricsF(font, &m_writer).ascent(); }
    // The cells' first lines share a baseline, as a page's table cells do.
    double rowAscent(const Row &row) const
    {
        double most = 0;
        for (const Cell &cell : row)
            most = std::max(most, ascent(cell.font));
        return most;
    }
    static double spanWidth(const QVector<double> &widths, int column, int span)
    {
        double width = 0;
        // A span that reaches past the last column ends at the table's edge.
        for (int i = column; i < column + span && i < widths.size(); ++i)
            width += widths.at(i);
        return width;
    }

    void drawText(const QRectF &box, const QString &text, const QFont &font, const QColor &colour, Qt::Alignment align)
    {
        m_painter.setFont(font);
        m_painter.setPen(colour);
        m_painter.drawText(box, text, wrapping(align));
    }

    // Draws at the current height and then moves it down by the height given, which has to come
    // from rowHeight for the same row and widths. It does not ask for room; the caller has done
    // so.
    void drawRow(const Row &row, const QVector<double> &widths, double height, bool borders)
    {
        if (row.isEmpty())
            return;
        const double baseline = rowAscent(row);
        double x = 0;
        int column = 0;
        for (const Cell &cell : row) {
            const double width = spanWidth(widths, column, cell.span);
            const QRectF box(x, m_y, width, height);
            // The shading goes down before the border, which would otherwise be half covered.
            if (cell.head)
                m_painter.fillRect(box, QColor(HeadColour));
            if (borders) {
                m_painter.setPen(QPen(QColor(BorderColour), mm(BorderMm)));
                m_painter.setBrush(Qt::NoBrush);
                m_painter.drawRect(box);
            }
            const double padX = em(cell.font) * CellPadXEm;
            const double padY = em(cell.font) * CellPadYEm;
            // Each cell's text is lowered by the difference between the row's largest ascent and
            // its own, which puts all first lines on one baseline.
            drawText(box.adjusted(padX, padY + baseline - ascent(cell.font), -padX, -padY), cell.text, cell.font,
                     cell.colour, cell.align);
            x += width;
            column += cell.span;
        }
        m_y += height;
    }

    void drawFooter()
    {
        const QFont font = sansFont(FooterPt);
        const QRectF strip(0, m_bottom, m_width, mm(FooterMm));
        // The counting pass has no total yet and prints the short form. The strip has a fixed
        // place and height, so the different text cannot shift the layout.
        const QString number = m_pages > 0 ? QStringLiteral("page %1 of %2").arg(m_page).arg(m_pages)
                                           : QStringLiteral("page %1").arg(m_page);
        drawText(strip, m_footer, font, QColor(QuietColour), Qt::AlignLeft | Qt::AlignBottom);
        drawText(strip, number, font, QColor(QuietColour), Qt::AlignRight | Qt::AlignBottom);
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    const QString m_footer;
    // 0 while the pages are being counted.
    const int m_pages;
    const double m_width;
    // The lowest height blocks may fill; the footer's strip begins here.
    const double m_bottom;
    // The top of the next block on the current page; 0 means that nothing has been placed yet.
    double m_y = 0;
    // Counts from 1, so after the last block it equals the number of pages used.
    int m_page = 1;
};

Cell text(const QString &s, const QFont &font = sansFont(BodyPt), const QColor &colour = QColor(TextColour),
          Qt::Alignment align = Qt::AlignLeft)
{
    return Cell{s, font, colour, align};
}

Cell head(const QString &s)
{
    Cell cell = text(s, sansFont(BodyPt, true));
    cell.head = true;
    return cell;
}

// Columns of these shares of what the fixed ones leave.
QVector<double> columns(double total, const QVector<double> &fixed, const QVector<double> &shares)
{
    // The shares are relative and need not add up to 1 or 100: with 150 left and shares of 22, 10,
    // 10, 15, 11 and 15, which sum to 83, the first column gets 150 * 22 / 83, about 39.8. The
    // fixed widths come first in the result.
    double rest = total;
    for (const double w : fixed)
        rest -= w;
    double sum = 0;
    for (const double s : shares)
        sum += s;
    QVector<double> widths = fixed;
    // Fixed columns wider than the total leave the others at 0 and not at a negative width.
    for (const double s : shares)
        widths << std::max(0.0, rest) * s / sum;
    return widths;
}

// Sets the order of the blocks and is run once per pass, so it must depend on nothing but the
// page's content and the flow's measurements.
void paintPage(Flow &flow, const DatasheetPage &page)
{
    const QFont body = sansFont(BodyPt);
    const QFont code = codeFont(BodyPt);
    const double codePad = 2 * flow.em(code) * CellPadXEm;
    double idWidth = 0;
    // Taken over the whole figure table with the cell's padding on both sides, so the longest id
    // fits on one line and the tables that list ids share the column's width.
    for (const DatasheetFigure &f : datasheetFigures())
        idWidth = std::max(idWidth, flow.textWidth(QLatin1String(f.id), code) + codePad);

    flow.paragraph(page.title, sansFont(TitlePt, true));
    flow.space(flow.em(body) * ParagraphBelowEm);
    flow.paragraph(page.verdictLine, sansFont(BodyPt, true));
    flow.space(flow.em(body) * ParagraphBelowEm);

    // The set-up: keys as wide as the widest, values in the rest.
    double keyWidth = 0;
    QVector<QVector<Row>> setup;
    for (const auto &[key, value] : page.header) {
        keyWidth = std::max(keyWidth, flow.textWidth(key, sansFont(BodyPt, true)) + 2 * flow.em(body) * CellPadXEm);
        // Each row is a group of its own, which lets the table break between any two of them.
        setup.append({Row{head(key), text(value)}});
    }
    flow.table({}, setup, {keyWidth, flow.width() - keyWidth});

    // columns() puts the id's fixed width ahead of the shares, so the title's share of 22 comes
    // second; the swap below relies on that.
    QVector<double> widths = columns(flow.width(), {idWidth}, {std::begin(FigureColumnShares), std::end(FigureColumnShares)});
    // The figure first, then its id, as the page has them.
    std::swap(widths[0], widths[1]);
    const Row figureHead{head(QStringLiteral("figure")), head(QStringLiteral("id")), head(QStringLiteral("operate")),
                         head(QStringLiteral("non-operate")), head(QStringLiteral("value")),
                         head(QStringLiteral("margin")), head(QStringLiteral("verdict"))};
    QVector<QVector<Row>> figures;
    const QFont detail = sansFont(BodyPt * DetailScale);
    for (const DatasheetPage::Row &r : page.figures) {
        const auto number = [&](const QString &s) { return text(s, body, QColor(TextColour), Qt::AlignRight); };
        // Only a judged figure gets a bold verdict; the others stay plain as well as grey.
        const bool strong = r.verdictClass == QLatin1String("pass") || r.verdictClass == QLatin1String("between")
                            || r.verdictClass == QLatin1String("fail");
        QVector<Row> group{Row{text(r.title), text(r.id, code), number(r.operate), number(r.nonOperate), number(r.value),
                               number(r.margin), text(r.verdict, sansFont(BodyPt, strong), verdictColour(r.verdictClass))}};
        // The detail row belongs to the figure's group and so stays on its page. An empty cell
        // leaves the title column free and the detail spans the other six of the seven.
        if (!r.detail.isEmpty()) {
            Cell beside = text(r.detail, detail, QColor(DetailColour));
            beside.span = int(widths.size()) - 1;
            group.append(Row{text({}, detail), beside});
        }
        figures.append(group);
    }
    // Twice the head's height is room for the head and about one plain row, so the heading does
    // not end a page by itself.
    const double headingKeep = flow.rowHeight(figureHead, widths) * 2;
    flow.heading(QStringLiteral("Figures"), HeadingPt, headingKeep);
    flow.table(figureHead, figures, widths);

    // The charts begin a page, as the printed page has them.
    flow.newPage();
    flow.heading(QStringLiteral("Charts"), HeadingPt, 0);
    flow.charts(page.charts);

    flow.heading(QStringLiteral("Not measured"), HeadingPt, flow.em(body) * 2);
    if (page.unmeasured.isEmpty()) {
        flow.paragraph(QStringLiteral("Every figure was measured."), body);
        flow.space(flow.em(body) * ParagraphBelowEm);
    } else {
        QVector<QVector<Row>> unmeasured;
        for (const auto &[id, reason] : page.unmeasured)
            unmeasured.append({Row{text(QStringLiteral("• ") + id, code), text(reason)}});
        // The bullet is added to the id's text, so the column grows by its width and takes it from
        // the reason's.
        const double bullet = flow.textWidth(QStringLiteral("• "), code);
        flow.table({}, unmeasured, {idWidth + bullet, flow.width() - idWidth - bullet}, false);
    }

    const Row methodHead{head(QStringLiteral("id")), head(QStringLiteral("method")), head(QStringLiteral("limits from"))};
    const QVector<double> methodWidths = columns(flow.width(), {idWidth}, {1 - LimitsFromShare, LimitsFromShare});
    QVector<QVector<Row>> methods;
    for (const DatasheetFigure &f : datasheetFigures())
        methods.append({Row{text(QLatin1String(f.id), code), text(QLatin1String(f.method)),
                            text(QLatin1String(f.limitsFrom))}});
    flow.heading(QStringLiteral("How each figure is measured"), HeadingPt, flow.rowHeight(methodHead, methodWidths) * 2);
    flow.table(methodHead, methods, methodWidths);
    // Must stay last, as it puts the footer on the page still open.
    flow.finish();
}

// Runs before the painter begins, because page size and margins decide the width and height that
// Flow reads.
void setUp(QPdfWriter &writer, const DatasheetPage &page, const DatasheetSetup &setup, QPageSize::PageSizeId size)
{
    writer.setPageSize(QPageSize(size));
    writer.setPageMargins(QMarginsF(MarginMm, MarginMm, MarginMm, BottomMarginMm), QPageLayout::Millimeter);
    writer.setTitle(page.title);
    writer.setCreator(QStringLiteral("dtmf-rig %1").arg(setup.toolVersion));
}

// The pages it took; none when the painter could not begin.
std::optional<int> paint(QIODevice &device, const DatasheetPage &page, const DatasheetSetup &setup,
                         QPageSize::PageSizeId size, int pages)
{
    QPdfWriter writer(&device);
    setUp(writer, page, setup, size);
    QPainter painter;
    if (!painter.begin(&writer))
        return std::nullopt;
    const QString footer = setup.started.isEmpty() ? page.title : QStringLiteral("%1, %2").arg(page.title, setup.started);
    Flow flow(writer, painter, footer, pages);
    paintPage(flow, page);
    // The page number after the last block is the page count that the second pass needs.
    const int used = flow.page();
    // Ends the document, so that its output has reached the device before the caller commits the
    // file.
    painter.end();
    return used;
}

} // namespace

bool writeDatasheetPdf(const Datasheet &sheet, const DatasheetSetup &setup, const QString &path, QString *error,
                       QPageSize::PageSizeId pageSize)
{
    // Checked before any file is opened. With no application object at all the cast gives null
    // too, so that case ends here as well.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        *error = QStringLiteral("cannot draw %1: its fonts need a QGuiApplication").arg(path);
        return false;
    }
    // Writes to a temporary file that replaces the target only on commit, so a failure on the way
    // leaves an existing PDF as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // Built once and used for both passes, so the page count from the first holds for the second.
    const DatasheetPage page = datasheetPage(sheet, setup);
    QBuffer count;
    count.open(QIODevice::WriteOnly);
    // The buffer's content is thrown away; only the number of pages matters. Passing 0 tells the
    // footer that the total is unknown.
    const std::optional<int> pages = paint(count, page, setup, pageSize, 0);
    // The order counts: the page count is used only once it is known to exist, and the commit
    // comes only after the drawing succeeded.
    if (!pages || !paint(file, page, setup, pageSize, *pages) || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, file.errorString().isEmpty() ? QStringLiteral("the PDF could not be drawn") : file.errorString());
        return false;
    }
    return true;
}

} // namespace receiver
