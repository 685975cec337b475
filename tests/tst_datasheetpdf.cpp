// The data sheet's PDF from a sheet filled here (no audio): read back with poppler's pdfinfo and
// pdftotext, it must hold its pages, its header, every figure and the charts' own words, and
// nothing may run past a page's margins.

#include "receiver/datasheet.h"
#include "receiver/datasheetpdf.h"
#include "receiver/datasheetreport.h"
#include "receiver/resultcharts.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <variant>

using namespace receiver;

namespace {

constexpr int PopplerTimeoutMs = 30000;
// What pdftotext may be off in its word boxes, in points.
constexpr double BoxSlackPt = 1;
constexpr double PointsPerMm = 72 / 25.4;
// The writer's margins: 15 mm, and the footer's strip at the bottom from 15 mm to 9 mm.
constexpr double MarginMm = 15;
constexpr double FooterBottomMm = 9;

struct Word
{
    int page = 0;
    QRectF box;
    QString text;
};

struct PdfText
{
    int pages = 0;
    QSizeF pageSize;  // points
    QVector<Word> words;
    QString error;
};

QByteArray poppler(const QString &tool, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(PopplerTimeoutMs) || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2: %3").arg(tool, arguments.join(' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    return process.readAllStandardOutput();
}

// Every word with its page and box, as pdftotext -bbox gives them.
PdfText readPdf(const QString &path)
{
    PdfText pdf;
    const QByteArray info = poppler("pdfinfo", {path}, &pdf.error);
    const QRegularExpressionMatch pages = QRegularExpression(R"(Pages:\s+(\d+))").match(QString::fromUtf8(info));
    const QRegularExpressionMatch size =
        QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)").match(QString::fromUtf8(info));
    if (!pages.hasMatch() || !size.hasMatch()) {
        pdf.error += QStringLiteral("pdfinfo: ") + QString::fromUtf8(info);
        return pdf;
    }
    pdf.pages = pages.captured(1).toInt();
    pdf.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    const QString html = QString::fromUtf8(poppler("pdftotext", {"-bbox", "-enc", "UTF-8", path, "-"}, &pdf.error));
    static const QRegularExpression item(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    int page = 0;
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
        pdf.words.append({page, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                          text});
    }
    return pdf;
}

QStringList wordsOf(const PdfText &pdf, int firstPage = 1, int lastPage = 1 << 20)
{
    QStringList words;
    for (const Word &w : pdf.words)
        if (w.page >= firstPage && w.page <= lastPage)
            words << w.text;
    return words;
}

SweepResult sweepOf(SweepParam param, const QVector<SweepPoint> &points, const Profile &profile)
{
    SweepResult sweep;
    sweep.param = param;
    sweep.from = points.constFirst().value;
    sweep.to = points.constLast().value;
    sweep.points = points;
    sweep.boundary = boundaryFromPoints(sweep.points);
    sweep.limits = profileLimits(profile, param);
    sweep.passed = boundaryMeetsLimits(sweep.limits, sweep.boundary);
    return sweep;
}

// A region of ±side % around nominal, as four rays found it.
FrequencyMap squareMap(QChar symbol, double side)
{
    FrequencyMap map;
    map.symbol = symbol;
    for (int k = 0; k < 4; ++k) {
        MapVertex v;
        v.angleDeg = 45 + 90 * k;
        v.radius = side * std::sqrt(2.0);
        v.x = k == 0 || k == 3 ? side : -side;
        v.y = k < 2 ? side : -side;
        map.vertices.append(v);
    }
    return map;
}

// Every figure on the table: three judged (a pass, one in the band between, a fail), one not
// judged, the rest not measured; the charts of a frequency map, the delays and two sweeps.
Datasheet sampleSheet(const Profile &profile, const QString &detail)
{
    Datasheet sheet;
    Limits tone;
    tone.operate = Limit{40, Bound::AtMost, "q24-na toneOperateMs"};
    tone.nonOperate = Limit{23, Bound::AtLeast, "q24-na toneNonOperateMs"};
    Limits twist;
    twist.operate = Limit{4, Bound::AtLeast, "q24-na twistForwardDb"};
    Limits offset;
    offset.operate = Limit{-1.5, Bound::AtMost, "q24-na offsetOperatePct"};
    offset.nonOperate = Limit{-3.5, Bound::AtLeast, "q24-na offsetNonOperatePct"};
    for (const DatasheetFigure &f : datasheetFigures()) {
        const FindingSubject subject{QLatin1String(f.id), QLatin1String(f.title), QLatin1String(f.unit)};
        const QString id = QLatin1String(f.id);
        if (id == QLatin1String("tone-min"))
            sheet.figures << judgedFinding(subject, 32, 0.5, tone, true);
        else if (id == QLatin1String("twist-forward"))
            sheet.figures << judgedFinding(subject, 4.2, 0.5, twist);
        else if (id == QLatin1String("frequency-low-minus"))
            sheet.figures << judgedFinding(subject, -4, 0.25, offset, true);
        else if (id == QLatin1String("detect-delay"))
            sheet.figures << judgedFinding(subject, 33.1, 1.2, {});
        else
            sheet.figures << notMeasuredFigures({id}, QStringLiteral("not among the figures asked for"));
        if (!detail.isEmpty())
            sheet.details.insert(id, detail);
    }
    MapResult map;
    map.reach = 5;
    for (const QChar symbol : QStringLiteral("159D"))
        map.frequency << squareMap(symbol, 2.5);
    sheet.frequencyMap = map;
    TimingResult timing;
    timing.sampling.p99PeriodMs = 2;
    for (int i = 0; i < 32; ++i) {
        ToneTiming t;
        t.index = i;
        t.symbol = QLatin1Char('5');
        t.detectMs = 30 + i % 5;
        t.releaseMs = 10 + i % 3;
        timing.tones << t;
    }
    sheet.timing = timing;
    sheet.sweeps << sweepOf(SweepParam::Duration, {{20, 2, 0}, {26, 2, 0}, {30, 2, 1}, {34, 2, 2}, {40, 2, 2}}, profile)
                 << sweepOf(SweepParam::Snr, {{0, 2, 0}, {6, 2, 0}, {12, 2, 1}, {18, 2, 2}, {24, 2, 2}}, profile);
    sheet.seconds = 150;
    sheet.playedSeconds = 131;
    return sheet;
}

DatasheetSetup sampleSetup(const Profile &profile)
{
    DatasheetSetup setup;
    setup.model = QStringLiteral("RX 1");
    setup.serial = QStringLiteral("0042");
    setup.testedBy = QStringLiteral("bench");
    setup.notes = QStringLiteral("closed loop");
    setup.port = QStringLiteral("/dev/pts/7");
    setup.toolVersion = QStringLiteral("1.0");
    setup.profile = profile;
    setup.started = QStringLiteral("2026-12-25T13:00:00Z");
    setup.quick = true;
    return setup;
}

} // namespace

class TestDatasheetPdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pdfHoldsThePage_data();
    void pdfHoldsThePage();
    void brokenPagesKeepInsideTheirMargins_data();
    void brokenPagesKeepInsideTheirMargins();
    void unwritablePathLeavesNoFile();

private:
    Profile m_profile;
};

void TestDatasheetPdf::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("poppler's pdfinfo and pdftotext read the PDF on the Linux leg; wine has neither");
#endif
    if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdfinfo").isEmpty())
        QSKIP("pdftotext and pdfinfo are poppler-utils' (scripts/setup.sh installs it)");
    QString error;
    const std::optional<Profile> profile = findProfile(QLatin1String(DefaultProfileName), &error);
    QVERIFY2(profile, qPrintable(error));
    m_profile = *profile;
}

void TestDatasheetPdf::pdfHoldsThePage_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QSizeF>("points");
    QTest::newRow("A4") << int(QPageSize::A4) << QSizeF(595.28, 841.89);
    QTest::newRow("Letter") << int(QPageSize::Letter) << QSizeF(612, 792);
}

// The header, every figure's id and the charts' own words, in the page size asked for.
void TestDatasheetPdf::pdfHoldsThePage()
{
    QFETCH(int, pageSize);
    QFETCH(QSizeF, points);
    const Datasheet sheet = sampleSheet(m_profile, {});
    const DatasheetSetup setup = sampleSetup(m_profile);
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.pdf");
    QString error;
    QVERIFY2(writeDatasheetPdf(sheet, setup, path, &error, QPageSize::PageSizeId(pageSize)), qPrintable(error));
    const PdfText pdf = readPdf(path);
    QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
    QCOMPARE(std::round(pdf.pageSize.width()), std::round(points.width()));
    QCOMPARE(std::round(pdf.pageSize.height()), std::round(points.height()));
    // The figures on the first page, the charts from a page of their own.
    QVERIFY2(pdf.pages >= 2, qPrintable(QString::number(pdf.pages)));
    const QString text = wordsOf(pdf).join(' ');
    for (const QString &expected : {QStringLiteral("Data sheet: RX 1 0042"), QStringLiteral("RX 1"),
                                    QStringLiteral("0042"), QStringLiteral("bench"), QStringLiteral("closed loop"),
                                    QStringLiteral("dtmf-rig 1.0"), m_profile.name, m_profile.title,
                                    QStringLiteral("/dev/pts/7"), QStringLiteral("FAIL: a judged figure fails.")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));

    // Each id whole, in the figure table before the charts and in the list of methods after.
    const int chartsPage = [&] {
        for (const Word &w : pdf.words)
            if (w.text == QLatin1String("Charts"))
                return w.page;
        return 0;
    }();
    QVERIFY(chartsPage >= 2);
    const QStringList table = wordsOf(pdf, 1, chartsPage - 1);
    const QStringList after = wordsOf(pdf, chartsPage);
    for (const DatasheetFigure &f : datasheetFigures()) {
        QVERIFY2(table.contains(QLatin1String(f.id)), f.id);
        QVERIFY2(after.contains(QLatin1String(f.id)), f.id);
    }
    // The table's cells as the page words them: a value with its uncertainty, a margin, a verdict.
    for (const QString &cell : {QStringLiteral("32.0 ± 0.5 ms"), QStringLiteral("≥ 40 ms"), QStringLiteral("not judged"),
                                QStringLiteral("not measured")})
        QVERIFY2(table.join(' ').contains(cell), qPrintable(cell));

    // The charts drawn from their description: every label of every chart on the pages after.
    const DatasheetPage page = datasheetPage(sheet, setup);
    QCOMPARE(page.charts.size(), 8);
    for (const chart::Chart &c : page.charts)
        for (const chart::Item &item : c.items)
            if (const auto *label = std::get_if<chart::Text>(&item.shape); label && label->rotationDeg == 0)
                for (const QString &word : label->text.split(' ', Qt::SkipEmptyParts))
                    QVERIFY2(after.contains(word), qPrintable(QStringLiteral("%1: %2").arg(c.title, word)));
}

void TestDatasheetPdf::brokenPagesKeepInsideTheirMargins_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("tablePages");
    const QString longDetail = QStringLiteral("per symbol: 1 33.1, 2 33.4, 3 32.8, A 34.0, 4 33.3, 5 33.0, 6 32.9, "
                                              "B 33.6, 7 33.2, 8 33.5, 9 33.1, C 33.8, * 33.0, 0 32.9; ")
                                   .repeated(3);
    // The reasons of what was not measured take a row each: the table goes on to a second page.
    QTest::newRow("reasons only, A4") << QString() << int(QPageSize::A4) << 2;
    QTest::newRow("reasons only, Letter") << QString() << int(QPageSize::Letter) << 2;
    // Long details push it onto a third.
    QTest::newRow("long details, A4") << longDetail << int(QPageSize::A4) << 3;
    QTest::newRow("long details, Letter") << longDetail << int(QPageSize::Letter) << 3;
}

// Where a table or a chart would not fit, a page breaks: every word lies inside the margins, the
// footer's alone in its strip, and a broken table heads each page again.
void TestDatasheetPdf::brokenPagesKeepInsideTheirMargins()
{
    QFETCH(QString, detail);
    QFETCH(int, pageSize);
    QFETCH(int, tablePages);
    const Datasheet sheet = sampleSheet(m_profile, detail);
    const DatasheetSetup setup = sampleSetup(m_profile);
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.pdf");
    QString error;
    QVERIFY2(writeDatasheetPdf(sheet, setup, path, &error, QPageSize::PageSizeId(pageSize)), qPrintable(error));
    const PdfText pdf = readPdf(path);
    QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
    const double top = MarginMm * PointsPerMm - BoxSlackPt;
    const double left = MarginMm * PointsPerMm - BoxSlackPt;
    const double right = pdf.pageSize.width() - MarginMm * PointsPerMm + BoxSlackPt;
    const double contentBottom = pdf.pageSize.height() - MarginMm * PointsPerMm + BoxSlackPt;
    const double footerBottom = pdf.pageSize.height() - FooterBottomMm * PointsPerMm + BoxSlackPt;
    QMap<int, QStringList> footers;
    for (const Word &w : pdf.words) {
        const QString where = QStringLiteral("page %1: \"%2\" at %3,%4 to %5,%6")
                                  .arg(w.page)
                                  .arg(w.text)
                                  .arg(w.box.left())
                                  .arg(w.box.top())
                                  .arg(w.box.right())
                                  .arg(w.box.bottom());
        QVERIFY2(w.box.top() >= top && w.box.left() >= left && w.box.right() <= right && w.box.bottom() <= footerBottom,
                 qPrintable(where));
        if (w.box.bottom() > contentBottom)
            footers[w.page] << w.text;
    }
    QCOMPARE(footers.size(), pdf.pages);
    for (int page = 1; page <= pdf.pages; ++page)
        QCOMPARE(footers.value(page).join(' '),
                 QStringLiteral("Data sheet: RX 1 0042, 2026-12-25T13:00:00Z page %1 of %2").arg(page).arg(pdf.pages));

    // The figure table on its pages, each headed, then the charts.
    int chartsPage = 0;
    for (const Word &w : pdf.words)
        if (w.text == QLatin1String("Charts") && !chartsPage)
            chartsPage = w.page;
    QCOMPARE(chartsPage, tablePages + 1);
    for (int page = 1; page <= tablePages; ++page)
        QVERIFY2(wordsOf(pdf, page, page).contains(QStringLiteral("margin")), qPrintable(QString::number(page)));
}

// A folder that does not exist: false, the path named, and no file.
void TestDatasheetPdf::unwritablePathLeavesNoFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("none/sheet.pdf");
    QString error;
    QVERIFY(!writeDatasheetPdf(sampleSheet(m_profile, {}), sampleSetup(m_profile), path, &error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot write %1").arg(path)), qPrintable(error));
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestDatasheetPdf)
#include "tst_datasheetpdf.moc"
