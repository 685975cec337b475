/*
 * Turns the sheets of several boards, heard in one run, into one result in four forms: JSON, CSV,
 * an HTML page and a text summary. Each board's state and sheet are first reduced to a verdict, a
 * passed flag and a list of failures, and the run's verdict is drawn from those same answers, so
 * the four forms agree. JSON and HTML take the single-board output and rework it instead of
 * rendering the figures anew, which ties this code to the tags and the heading that output holds.
 * The order of the vector gives the boards their numbers and supplies the run-wide fields from its
 * first entry. The functions keep no state between calls.
 */
#include "receiver/datasheetboards.h"

#include "receiver/boardsreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace receiver {

namespace {

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// A board that dropped out counts as tested: it took part, so a run in which it is the only one
// must end as a fail and not as nothing tested.
bool tested(const BoardSheet &b)
{
    return b.outcome.state == BoardState::Done || b.outcome.state == BoardState::DroppedOut;
}

// A value between the limits fails only when the finding itself says it did not pass. A figure not
// measured is no failure here.
bool fails(const Finding &f)
{
    return f.verdict == Verdict::Fail || (f.verdict == Verdict::Between && !f.passed());
}

// Only a board that ran to its end is asked for its stop cause; one that dropped out cannot turn
// the run's verdict into "stopped".
bool userStopped(const QVector<BoardSheet> &boards)
{
    return std::any_of(boards.cbegin(), boards.cend(), [](const BoardSheet &b) {
        return b.outcome.state == BoardState::Done && b.sheet.stopCause == StopCause::User;
    });
}

// The inside of a page's body, up to where the methods begin: a board's own page becomes a
// section of the boards' page, which tells the methods once.
const QString MethodsHeading = QStringLiteral("<h2>How each figure is measured</h2>");

// Cuts by text search: from just after the opening tag to the closing tag, or to the methods
// heading when the methods are left out. In "<body>abc</body>" from is 0 and to is 9, so 9 - 0 - 6
// = 3 characters are kept. A page without the tags comes back whole.
QString bodyOf(const QString &page, bool withMethods)
{
    const QString open = QStringLiteral("<body>");
    const qsizetype from = page.indexOf(open);
    qsizetype to = page.lastIndexOf(QStringLiteral("</body>"));
    // A missing heading gives -1, which is never greater than from, so the cut then stays at the
    // closing tag.
    if (!withMethods && page.indexOf(MethodsHeading) > from)
        to = page.indexOf(MethodsHeading);
    if (from < 0 || to < from)
        return page;
    return page.mid(from + open.size(), to - from - open.size());
}

// The counterpart of bodyOf without methods: starts at the heading itself, so the two pieces join
// without overlap. Empty when the page has no such heading.
QString methodsOf(const QString &page)
{
    const qsizetype from = page.indexOf(MethodsHeading);
    const qsizetype to = page.lastIndexOf(QStringLiteral("</body>"));
    return from < 0 || to < from ? QString() : page.mid(from, to - from);
}

// Each board's own page starts on a page of its own when printed.
const char *const BoardsStyle = "table.compare td.value { white-space: nowrap; }\n"
                                "@media print { section.board { break-before: page; page-break-before: always; } }\n";

// Splits Between the same way as fails() does, so a cell coloured as failed is also named among
// the board's failures. The other verdicts use their own name as the class.
QString cellClass(const Finding &f)
{
    if (f.verdict == Verdict::Between)
        return f.passed() ? QStringLiteral("between") : QStringLiteral("fail");
    return verdictName(f.verdict);
}

} // namespace

// Goes through the figure table, so the sheet holds every id and the comparison and CSV need no
// special case for a board that never ran.
Datasheet untestedSheet(const QString &reason)
{
    Datasheet sheet;
    QStringList ids;
    for (const DatasheetFigure &f : datasheetFigures())
        ids << QLatin1String(f.id);
    sheet.figures = notMeasuredFigures(ids, reason);
    return sheet;
}

// The board's state outranks its sheet: a board that dropped out may hold good figures, but its
// verdict is the state's text. The sheet is judged only when the state has no such text.
QString boardSheetVerdict(const BoardSheet &board)
{
    if (const std::optional<QString> unfinished = unfinishedBoardText(board.outcome.state))
        return *unfinished;
    return datasheetVerdict(board.sheet);
}

// Good figures are not enough; the board must also have finished.
bool boardSheetPassed(const BoardSheet &board)
{
    return board.outcome.state == BoardState::Done && board.sheet.passed();
}

// Figure ids come in the sheet's order and the error text last, so the final entry may be a
// sentence and not an id.
QStringList boardSheetFailures(const BoardSheet &board)
{
    QStringList failed;
    for (const Finding &f : board.sheet.figures)
        if (fails(f))
            failed << f.id;
    if (!board.outcome.error.isEmpty())
        failed << board.outcome.error;
    return failed;
}

// A missing board is passed over, while any other must have finished and passed. One passed and
// one missing gives true; all missing gives false. The separate test for a tested board matters
// because all_of is true for an empty list.
bool boardSheetsPassed(const QVector<BoardSheet> &boards)
{
    const bool any = std::any_of(boards.cbegin(), boards.cend(), tested);
    return any && std::all_of(boards.cbegin(), boards.cend(), [](const BoardSheet &b) {
               return b.outcome.state == BoardState::Missing || boardSheetPassed(b);
           });
}

// A stop by the user is asked for first, as a stopped run would otherwise read as a plain pass or
// fail.
QString boardSheetsVerdict(const QVector<BoardSheet> &boards)
{
    if (userStopped(boards))
        return QStringLiteral("stopped");
    return boardSheetsPassed(boards) ? QStringLiteral("pass") : QStringLiteral("fail");
}

QByteArray boardSheetsJson(const QVector<BoardSheet> &boards)
{
    QJsonArray list;
    for (const BoardSheet &b : boards) {
        // The board's own JSON is parsed back into an object so that the keys below can join it.
        // Inserting replaces a key of the same name, so the verdict and passed flag that take the
        // board's state into account win over the sheet's.
        QJsonObject o = QJsonDocument::fromJson(datasheetJson(b.sheet, b.setup)).object();
        o.insert(QStringLiteral("port"), b.outcome.board.port);
        o.insert(QStringLiteral("serial"), b.outcome.board.serial);
        o.insert(QStringLiteral("verdict"), boardSheetVerdict(b));
        o.insert(QStringLiteral("passed"), boardSheetPassed(b));
        o.insert(QStringLiteral("droppedOut"), b.outcome.state == BoardState::DroppedOut);
        o.insert(QStringLiteral("failed"), QJsonArray::fromStringList(boardSheetFailures(b)));
        // The key is left out when there is no error, so a reader must test for its presence.
        if (!b.outcome.error.isEmpty())
            o.insert(QStringLiteral("error"), b.outcome.error);
        list.append(o);
    }
    // One run has one start time, tool version, output and profile, so the first board's set-up
    // speaks for the run. An empty list falls back to a default set-up.
    const DatasheetSetup common = boards.isEmpty() ? DatasheetSetup() : boards.constFirst().setup;
    const QJsonObject root{{QStringLiteral("schema"), QLatin1String(BoardSheetsSchemaName)},
                           {QStringLiteral("schemaVersion"), BoardSheetsSchemaVersion},
                           {QStringLiteral("started"), common.started},
                           {QStringLiteral("toolVersion"), common.toolVersion},
                           {QStringLiteral("audioOutput"), common.device},
                           {QStringLiteral("profile"), common.profile.name},
                           {QStringLiteral("quick"), common.quick},
                           {QStringLiteral("verdict"), boardSheetsVerdict(boards)},
                           {QStringLiteral("passed"), boardSheetsPassed(boards)},
                           {QStringLiteral("stopped"), userStopped(boards)},
                           {QStringLiteral("boards"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray boardSheetsCsv(const QVector<BoardSheet> &boards)
{
    // The two extra headings must stay in the order of the two values handed to datasheetCsvRows
    // below.
    QStringList lines{QStringLiteral("board,serial,") + datasheetCsvHeader()};
    for (const BoardSheet &b : boards)
        lines += datasheetCsvRows(b.sheet, {b.outcome.board.port, b.outcome.board.serial});
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Renders each board's full page first, then borrows the first one's head and methods and only the
// bodies' insides from the rest. That gives one valid document with a single style sheet.
QString boardSheetsHtml(const QVector<BoardSheet> &boards)
{
    const QString verdict = boardSheetsVerdict(boards);
    const QString title = QStringLiteral("Data sheets, %1 boards: %2").arg(boards.size()).arg(verdict);
    QVector<QString> pages;
    for (const BoardSheet &b : boards)
        pages.append(datasheetHtml(b.sheet, b.setup));
    const QString first = pages.isEmpty() ? QString() : pages.constFirst();
    QString head = first.left(first.indexOf(QStringLiteral("<body>")));
    // The match stops at the first "<", so it relies on the title's text being escaped, as the new
    // title is.
    static const QRegularExpression titleTag(QStringLiteral("<title>[^<]*</title>"));
    head.replace(titleTag, QStringLiteral("<title>%1</title>").arg(esc(title)));
    // Added at the end of the style sheet, so these rules win over earlier ones of equal weight.
    head.replace(QStringLiteral("</style>"), QLatin1String(BoardsStyle) + QStringLiteral("</style>"));
    QString html = head + QStringLiteral("<body>\n<h1>%1</h1>\n").arg(esc(title));

    // The boards side by side: their verdicts, then each figure's value and verdict.
    html += QStringLiteral("<table class=\"compare\">\n<thead><tr><th>figure</th><th>requirement</th>");
    // The link counts from 1 and must match the section ids written further down.
    for (int i = 0; i < boards.size(); ++i)
        html += QStringLiteral("<th><a href=\"#board-%1\">%2</a></th>").arg(i + 1).arg(esc(boardName(boards.at(i).outcome.board)));
    html += QStringLiteral("</tr></thead>\n<tbody>\n<tr class=\"board\"><td>verdict</td><td></td>");
    for (const BoardSheet &b : boards)
        html += QStringLiteral("<td class=\"%1\">%2</td>")
                    .arg(boardSheetPassed(b) ? QStringLiteral("pass") : QStringLiteral("fail"), esc(boardSheetVerdict(b)));
    html += QStringLiteral("</tr>\n");
    for (const DatasheetFigure &figure : datasheetFigures()) {
        const QString id = QLatin1String(figure.id);
        // Every board is judged by the one profile: the first measured states the requirement.
        QString requirement;
        // A board without the figure, or whose requirement text is empty, is passed over for the
        // next one.
        for (const BoardSheet &b : boards)
            if (const Finding *f = b.sheet.figure(id); f && requirement.isEmpty())
                requirement = requirementText(*f);
        html += QStringLiteral("<tr class=\"figure\" id=\"compare-%1\"><td><code>%1</code></td><td>%2</td>")
                    .arg(esc(id), esc(requirement));
        for (const BoardSheet &b : boards) {
            const Finding *f = b.sheet.figure(id);
            // A missing finding and a finding without a value look the same in the table; the cell
            // is still written so that the columns stay aligned.
            if (!f || !f->value) {
                html += QStringLiteral("<td class=\"not-measured\">—</td>");
                continue;
            }
            html += QStringLiteral("<td class=\"value %1\">%2</td>")
                        .arg(cellClass(*f), esc(valueText(*f->value, f->uncertainty, f->unit)));
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n");

    for (int i = 0; i < boards.size(); ++i) {
        const BoardSheet &b = boards.at(i);
        html += QStringLiteral("<section class=\"board\" id=\"board-%1\">\n<h1>%2: %3</h1>\n")
                    .arg(i + 1)
                    .arg(esc(boardName(b.outcome.board)), esc(boardSheetVerdict(b)));
        if (!b.outcome.error.isEmpty())
            html += QStringLiteral("<p class=\"error\">%1</p>\n").arg(esc(b.outcome.error));
        // pages was filled in the order of boards, so one index serves both. The methods are cut
        // here and added once after the last section.
        html += bodyOf(pages.at(i), false);
        html += QStringLiteral("</section>\n");
    }
    html += methodsOf(first);
    return html + QStringLiteral("</body>\n</html>\n");
}

// Widths start at the headings' own lengths, so the columns hold even when each name is shorter. A
// negative field width pads on the right.
QString boardSheetsSummary(const QVector<BoardSheet> &boards)
{
    int width = int(QStringLiteral("board").size());
    int verdictWidth = int(QStringLiteral("verdict").size());
    for (const BoardSheet &b : boards) {
        width = std::max(width, int(boardName(b.outcome.board).size()));
        verdictWidth = std::max(verdictWidth, int(boardSheetVerdict(b).size()));
    }
    QString text = QStringLiteral("%1  %2  failed\n").arg(QStringLiteral("board"), -width).arg(QStringLiteral("verdict"), -verdictWidth);
    for (const BoardSheet &b : boards)
        text += QStringLiteral("%1  %2  %3\n")
                    .arg(boardName(b.outcome.board), -width)
                    .arg(boardSheetVerdict(b), -verdictWidth)
                    .arg(boardSheetFailures(b).join(QStringLiteral(", ")));
    // The total counts missing boards too, though they do not spoil the verdict: one passed and
    // one missing reads "overall: pass (1 of 2 boards passed)".
    const int passed = int(std::count_if(boards.cbegin(), boards.cend(), boardSheetPassed));
    text += QStringLiteral("overall: %1 (%2 of %3 boards passed)\n").arg(boardSheetsVerdict(boards)).arg(passed).arg(boards.size());
    return text;
}

// The serial names the folder, or the port's last path part when there is none. Each run of other
// characters becomes one hyphen: index 0 with serial "A / 17" gives "board1-A-17". The leading
// number keeps two folders apart even when their serials reduce to the same text.
QString boardFolderName(int index, const BoardSpec &board)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    const QString name = board.serial.isEmpty() ? board.port.section(QLatin1Char('/'), -1) : board.serial;
    QString safe = QString(name).replace(unsafe, QStringLiteral("-"));
    return QStringLiteral("board%1%2").arg(index + 1).arg(safe.isEmpty() ? QString() : QLatin1Char('-') + safe);
}

} // namespace receiver
