/*
 * Writes the outcomes of a run on several boards as one JSON document, one JUnit file, one HTML
 * page or a plain text table. The first three build on the single-board writers: each tested
 * board's own report is produced as usual, then taken apart and set into the common document.
 * Boards without a usable report get a short entry made here instead, with their error and
 * verdict. Verdicts and failure lists come from the same functions in all four forms, so the forms
 * agree with each other.
 */
#include "receiver/boardsreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace receiver {

namespace {

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// Tells whether o.report holds measurements worth writing. The states must stay the same as in
// anyBoardTested, or a report could show results for a board that the overall verdict treats as
// untested.
bool tested(const BoardOutcome &o)
{
    return o.state == BoardState::Done || o.state == BoardState::DroppedOut;
}

// Knows two words only, so whatever keeps boardsPassed from being true reads "fail", an empty list
// included.
QString overallVerdict(const QVector<BoardOutcome> &outcomes)
{
    return boardsPassed(outcomes) ? QStringLiteral("pass") : QStringLiteral("fail");
}

// Missing boards are not counted here although boardsPassed passes over them: two passes and one
// missing board give "pass (2 of 3 boards passed)".
int passedCount(const QVector<BoardOutcome> &outcomes)
{
    return int(std::count_if(outcomes.cbegin(), outcomes.cend(), boardPassed));
}

// The inside of a page's body: a board's own page becomes a section of the boards' page.
QString bodyOf(const QString &page)
{
    const QString open = QStringLiteral("<body>");
    const qsizetype from = page.indexOf(open);
    // The last closing tag is taken, so that the cut reaches to the end of the body. Both tags
    // must appear exactly as written here, without attributes; otherwise the whole page is
    // returned.
    const qsizetype to = page.lastIndexOf(QStringLiteral("</body>"));
    if (from < 0 || to < from)
        return page;
    // The opening tag is 6 characters long: with from = 100 and to = 500, the 394 characters from
    // 106 on are kept.
    return page.mid(from + open.size(), to - from - open.size());
}

// Everything before the body, the opening html tag included, which is why boardsHtml closes that
// tag itself. Empty when the page has no such body tag.
QString headOf(const QString &page)
{
    const qsizetype at = page.indexOf(QStringLiteral("<body>"));
    return at < 0 ? QString() : page.left(at);
}

// A board's test suites copied into w, renamed after the board.
void copySuites(QXmlStreamWriter &w, const QByteArray &junit, const QString &name)
{
    QXmlStreamReader r(junit);
    // The number of elements open in the source: 1 inside its root, 2 inside a suite, more inside
    // a test case.
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            // The caller has already opened a root of its own in w, so this one is dropped and its
            // suites become children of the caller's.
            if (depth == 1)
                continue;  // the board's <testsuites>
            w.writeStartElement(r.name().toString());
            // Only a suite's own name (depth 2) is replaced; names of test cases further down are
            // kept. A board with several suites gets the same name on each.
            for (const QXmlStreamAttribute &a : r.attributes())
                w.writeAttribute(a.name().toString(),
                                 depth == 2 && a.name() == QLatin1String("name") ? name : a.value().toString());
        } else if (r.isEndElement()) {
            // Compares the depth before the decrement, which is that of the element being closed.
            // A suite closes at 2 and is written; the root closes at 1 and is not, matching its
            // skipped start.
            if (depth-- > 1)
                w.writeEndElement();
        } else if (r.isCharacters() && !r.isWhitespace() && depth > 1) {
            // Whitespace between elements was left out, as w does its own indenting.
            // writeCharacters escapes again what the reader had unescaped.
            w.writeCharacters(r.text().toString());
        }
    }
}

} // namespace

QString boardName(const BoardSpec &board)
{
    return board.serial.isEmpty() ? board.port : QStringLiteral("%1 (%2)").arg(board.port, board.serial);
}

QByteArray boardsJson(const RunReport &run, const QVector<BoardOutcome> &outcomes)
{
    QJsonArray boards;
    for (const BoardOutcome &o : outcomes) {
        // A tested board starts from its full single-board report. The inserts below then add to
        // it and replace keys of the same name, so the values from the outcome win.
        QJsonObject board = tested(o) ? QJsonDocument::fromJson(reportJson(o.report)).object() : QJsonObject();
        board.insert(QStringLiteral("port"), o.board.port);
        board.insert(QStringLiteral("serial"), o.board.serial);
        board.insert(QStringLiteral("verdict"), boardVerdict(o));
        board.insert(QStringLiteral("passed"), boardPassed(o));
        board.insert(QStringLiteral("droppedOut"), o.state == BoardState::DroppedOut);
        board.insert(QStringLiteral("failed"), QJsonArray::fromStringList(boardFailures(o)));
        // The key is left out when there is no reason to give, so its presence alone tells a
        // reader that something went wrong.
        if (!o.error.isEmpty())
            board.insert(QStringLiteral("error"), o.error);
        boards.append(board);
    }
    // What the boards have in common is taken from run, the template report, and not from any one
    // board.
    const QJsonObject root{{QStringLiteral("command"), run.command},
                           {QStringLiteral("device"), run.device},
                           {QStringLiteral("started"), run.started},
                           {QStringLiteral("referenceDbfs"), run.referenceDbfs},
                           {QStringLiteral("passed"), boardsPassed(outcomes)},
                           {QStringLiteral("verdict"), overallVerdict(outcomes)},
                           {QStringLiteral("boards"), boards}};
    return QJsonDocument(root).toJson();
}

QByteArray boardsJunit(const RunReport &run, const QVector<BoardOutcome> &outcomes)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("dtmf-rig ") + run.command);
    for (const BoardOutcome &o : outcomes) {
        const QString name = QStringLiteral("dtmf-rig %1 %2").arg(run.command, boardName(o.board));
        if (tested(o)) {
            copySuites(w, junitXml(o.report), name);
            continue;
        }
        // An untested board becomes a suite with one test in error, so that it shows up in a JUnit
        // reader instead of silently lacking. This holds for a missing board too, even where
        // boardsPassed lets the run pass.
        w.writeStartElement(QStringLiteral("testsuite"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("tests"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("failures"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("errors"), QStringLiteral("1"));
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), QStringLiteral("receiver.board"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("tested"));
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), o.error);
        w.writeAttribute(QStringLiteral("type"), boardVerdict(o));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QString boardsHtml(const RunReport &run, const QVector<BoardOutcome> &outcomes)
{
    // The command is escaped here once, because the title goes unescaped into both the title
    // element and the heading.
    const QString title = QStringLiteral("dtmf-rig %1, %2 boards: %3")
                              .arg(esc(run.command)).arg(outcomes.size()).arg(overallVerdict(outcomes));
    QString head = headOf(reportHtml(run));
    const qsizetype titleFrom = head.indexOf(QStringLiteral("<title>"));
    const qsizetype titleTo = head.indexOf(QStringLiteral("</title>"));
    // Replaces from the opening tag up to the closing one, which stays: with titleFrom = 40 and
    // titleTo = 60, 20 characters go. A head without a title is left as it is.
    if (titleFrom >= 0 && titleTo > titleFrom)
        head.replace(titleFrom, titleTo - titleFrom, QStringLiteral("<title>") + title);
    QString html = head + QStringLiteral("<body>\n<h1>%1</h1>\n").arg(title);
    html += QStringLiteral("<table class=\"boards\">\n<thead><tr><th>board</th><th>serial</th><th>verdict</th>"
                           "<th>failed</th></tr></thead>\n<tbody>\n");
    for (int i = 0; i < outcomes.size(); ++i) {
        const BoardOutcome &o = outcomes.at(i);
        // The texts go in through one arg() call with several arguments, which Qt fills in a
        // single pass, so a "%" sequence in a port or an error is not taken for a placeholder. The
        // link's number must match the section ids below, which count from 1 as well. The cell's
        // class is pass or fail only; its text carries the finer verdict.
        html += QStringLiteral("<tr class=\"board\"><td><a href=\"#board-%1\">%2</a></td><td>%3</td>"
                               "<td class=\"%4\">%5</td><td>%6</td></tr>\n")
                    .arg(i + 1)
                    .arg(esc(o.board.port), esc(o.board.serial),
                         boardPassed(o) ? QStringLiteral("pass") : QStringLiteral("fail"), esc(boardVerdict(o)),
                         esc(boardFailures(o).join(QStringLiteral(", "))));
    }
    html += QStringLiteral("</tbody>\n</table>\n");
    for (int i = 0; i < outcomes.size(); ++i) {
        const BoardOutcome &o = outcomes.at(i);
        html += QStringLiteral("<section class=\"board\" id=\"board-%1\">\n<h1>%2: %3</h1>\n")
                    .arg(i + 1)
                    .arg(esc(boardName(o.board)), esc(boardVerdict(o)));
        if (!o.error.isEmpty())
            html += QStringLiteral("<p class=\"error\">%1</p>\n").arg(esc(o.error));
        // An untested board's section ends with its heading and error, as there are no
        // measurements to show.
        if (tested(o))
            html += bodyOf(reportHtml(o.report));
        html += QStringLiteral("</section>\n");
    }
    return html + QStringLiteral("</body>\n</html>\n");
}

QString boardsSummary(const QVector<BoardOutcome> &outcomes)
{
    // Starts from the heading's own width, so that the columns line up even when each entry is
    // shorter than "board" or "verdict".
    int width = int(QStringLiteral("board").size());
    for (const BoardOutcome &o : outcomes)
        width = std::max(width, int(boardName(o.board).size()));
    int verdictWidth = int(QStringLiteral("verdict").size());
    for (const BoardOutcome &o : outcomes)
        verdictWidth = std::max(verdictWidth, int(boardVerdict(o).size()));
    // A negative field width makes arg() pad on the right. The last column needs no padding.
    QString text = QStringLiteral("%1  %2  failed\n").arg(QStringLiteral("board"), -width).arg(QStringLiteral("verdict"), -verdictWidth);
    for (const BoardOutcome &o : outcomes)
        text += QStringLiteral("%1  %2  %3\n")
                    .arg(boardName(o.board), -width)
                    .arg(boardVerdict(o), -verdictWidth)
                    .arg(boardFailures(o).join(QStringLiteral(", ")));
    // For a single board the line would only repeat its verdict.
    if (outcomes.size() > 1)
        text += QStringLiteral("overall: %1 (%2 of %3 boards passed)\n")
                    .arg(overallVerdict(outcomes)).arg(passedCount(outcomes)).arg(outcomes.size());
    return text;
}

} // namespace receiver
