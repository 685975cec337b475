// The receiver test's window: its charts painted from the same description as the report's
// SVG, and (below) whole runs in the closed loop through the audio server.

#include "receiver/chartsvg.h"
#include "receiver/resultcharts.h"
#include "tests/support/pagerender.h"
#include "testwindow/chartpainter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace receiver;
using testsupport::countPixels;
using testsupport::overWhite;

namespace {

constexpr int ColourTolerance = 4;

SweepResult durationSweep()
{
    SweepResult sweep;
    sweep.param = SweepParam::Duration;
    sweep.from = 10;
    sweep.to = 50;
    sweep.points = {{10, 4, 0}, {20, 4, 0}, {30, 4, 2}, {40, 4, 4}, {50, 4, 4}};
    sweep.boundary = boundaryFromPoints(sweep.points);
    sweep.limits = profileLimits(builtInProfiles().first(), sweep.param);
    sweep.passed = boundaryMeetsLimits(sweep.limits, sweep.boundary);
    return sweep;
}

QImage painted(const chart::Chart &c, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    testwindow::paintChart(painter, c, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// The first and last column of the image's middle row in this colour.
std::pair<int, int> columnsOf(const QImage &image, const QColor &colour, int row)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, row);
        if (std::abs(c.red() - colour.red()) <= ColourTolerance && std::abs(c.green() - colour.green()) <= ColourTolerance
            && std::abs(c.blue() - colour.blue()) <= ColourTolerance) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

} // namespace

class TestTestWindow : public QObject
{
    Q_OBJECT

private slots:
    void paintedSweepMatchesTheSvgGeometry();
    void paintedTimingShowsBothLanes();
};

void TestTestWindow::paintedSweepMatchesTheSvgGeometry()
{
    const chart::Chart c = sweepChart(durationSweep());
    const QImage image = painted(c, c.size.toSize());
    QCOMPARE(image.pixelColor(1, 1), QColor(chart::colours::Background));
    const QColor operate = overWhite(QColor(OperateColour), BandOpacity);
    const QColor nonOperate = overWhite(QColor(NonOperateColour), BandOpacity);
    QVERIFY(countPixels(image, operate, ColourTolerance) > 5000);
    QVERIFY(countPixels(image, nonOperate, ColourTolerance) > 5000);
    QVERIFY(countPixels(image, QColor(CurveColour), ColourTolerance) > 300);
    QVERIFY(countPixels(image, QColor(BoundaryColour), ColourTolerance) > 200);

    // The bands' edges where the description puts them, on a row clear of the curve and labels.
    QVector<QRectF> bands;
    for (const chart::Item &item : c.items)
        if (item.cls.startsWith(QLatin1String("band")))
            bands.append(std::get<chart::Rect>(item.shape).rect);
    // Non-operate, between and operate.
    QCOMPARE(bands.size(), 3);
    const QColor between = overWhite(QColor(BetweenColour), BandOpacity);
    const int row = int(bands.first().top()) + 20;
    const auto [nonFirst, nonLast] = columnsOf(image, nonOperate, row);
    const auto [betweenFirst, betweenLast] = columnsOf(image, between, row);
    const auto [opFirst, opLast] = columnsOf(image, operate, row);
    QVERIFY(std::abs(nonFirst - bands.at(0).left()) <= 1.5);
    QVERIFY(std::abs(nonLast + 1 - bands.at(0).right()) <= 1.5);
    QVERIFY(std::abs(betweenFirst - bands.at(1).left()) <= 1.5);
    QVERIFY(std::abs(betweenLast + 1 - bands.at(1).right()) <= 1.5);
    QVERIFY(std::abs(opFirst - bands.at(2).left()) <= 1.5);
    QVERIFY(std::abs(opLast + 1 - bands.at(2).right()) <= 1.5);

    // Scaled to a smaller widget the chart keeps its aspect and shows the same colours.
    const QImage half = painted(c, c.size.toSize() / 2);
    QVERIFY(countPixels(half, operate, ColourTolerance) > 5000 / 4 * 0.8);
    // The first point's tooltip where it is painted.
    const auto point = std::find_if(c.items.cbegin(), c.items.cend(),
                                    [](const chart::Item &item) { return item.cls == QLatin1String("point"); });
    QVERIFY(point != c.items.cend());
    const QPointF centre = std::get<chart::Circle>(point->shape).centre;
    const QRectF halfRect(QPointF(0, 0), c.size / 2);
    QCOMPARE(testwindow::chartTooltipAt(c, halfRect, centre / 2), QStringLiteral("10 ms: 0 of 4"));
    QCOMPARE(testwindow::chartTooltipAt(c, halfRect, centre / 2 + QPointF(0, 30)), QString());
}

void TestTestWindow::paintedTimingShowsBothLanes()
{
    const TimingTrace trace{QStringLiteral("nominal"), {{1000, 1050}, {1100, 1150}}, {{1030, 1065}, {1131, 1170}}};
    const chart::Chart c = timingChart(trace);
    const QImage image = painted(c, c.size.toSize());
    QVERIFY(countPixels(image, QColor(CurveColour), ColourTolerance) > 500);
    QVERIFY(countPixels(image, QColor(PinColour), ColourTolerance) > 500);
}

QTEST_MAIN(TestTestWindow)
#include "tst_testwindow.moc"
