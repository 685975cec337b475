// The data sheet's impairment figures without a sound server: the engine plays through a scripted
// loop whose receiver is the listening board's reference receiver, fed each play's rendered
// samples, so that every figure can be held against the limit that was set, sample-exactly.

#include "common/units.h"
#include "dtmf/codetable.h"
#include "receiver/datasheet.h"
#include "receiver/receiverio.h"
#include "sim/detector_reference.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace receiver;

namespace {

// The closed loop's limits (tests/tst_datasheet.cpp), those the impairment figures meet.
constexpr double SetMinSnrDb = 12;
constexpr double SetMaxDialToneDb = 20;
// The board's first sample sounds this long after a play was asked for.
constexpr double LatencyMs = 37;
// The reference receiver measures each tone's S/N to about 0.5 dB (its header): the trials of one
// point do not share one threshold, and a few trials find theirs only that closely.
constexpr double ReceiverScatterDb = 0.5;

sim::ReferenceLimits setLimits()
{
    sim::ReferenceLimits l;
    l.acceptMs = 34;
    l.rejectMs = 26;
    l.bridgeMs = 14;
    l.forwardTwistDb = 6;
    l.reverseTwistDb = 10;
    l.minLevelDbfs = -45;
    l.minSnrDb = SetMinSnrDb;
    l.maxDialToneDb = SetMaxDialToneDb;
    return l;
}

// The board's code for symbol with pin 7 high, and the code left latched once it falls.
QByteArray keyOf(char symbol, bool toneValid)
{
    for (const QString &entry : buildDtmfCodes())
        if (entry.endsWith(QStringLiteral("=") + QLatin1Char(symbol))) {
            const uint value = entry.left(2).toUInt(nullptr, 16);
            return QByteArray::number(toneValid ? value : value & 0x7fU, 16).toUpper().rightJustified(2, '0');
        }
    return {};
}

// A clock of its own that each polling cycle moves 1 ms on; each play is rendered at the run's
// reference level and heard by a reference receiver, whose reports become the pins' changes.
struct DetectorLoop
{
    double now = 0;
    double playStart = 0;
    double lengthMs = 0;
    QVector<std::pair<double, QByteArray>> pending;
    QVector<KeyChange> changes{{0, "00", {}}};
    QString renderError;

    RunIo io()
    {
        RunIo io;
        io.nowMs = [this] { return now; };
        io.startPlay = [this](const ToneParams &tones, const QString &, double *length, QString *error) {
            const std::vector<qint16> pcm = renderTones(tones, DefaultReferenceDbfs, PlayRate, error);
            if (pcm.empty())
                return false;
            playStart = now + LatencyMs;
            lengthMs = playLengthMs(tones);
            *length = lengthMs;
            sim::ReferenceDetector receiver(PlayRate, setLimits());
            std::vector<sim::DetectorEvent> events;
            receiver.process(pcm.data(), qsizetype(pcm.size()), events);
            char symbol = 0;
            for (const sim::DetectorEvent &e : events) {
                symbol = e.symbol ? e.symbol : symbol;
                pending.append({playStart + double(e.sample) * MsPerSecond / PlayRate, keyOf(symbol, e.symbol != 0)});
            }
            return true;
        };
        io.playFinished = [this](QString *) { return now >= playStart + lengthMs; };
        io.playStartMs = [this]() -> std::optional<double> {
            return now < playStart ? std::nullopt : std::optional(playStart);
        };
        io.pollOnce = [this](QString *) {
            ++now;
            while (!pending.isEmpty() && pending.first().first <= now) {
                const QByteArray key = pending.takeFirst().second;
                QString symbol;
                for (const QString &entry : buildDtmfCodes())
                    if (entry.startsWith(QString::fromLatin1(key) + QLatin1Char('=')))
                        symbol = entry.mid(3);
                changes.append({qint64(now), key, symbol});
            }
            return true;
        };
        io.changes = [this] { return changes; };
        return io;
    }
};

Profile defaultProfile()
{
    QString error;
    return *findProfile(QLatin1String(DefaultProfileName), &error);
}

} // namespace

class TestDatasheetOffline : public QObject
{
    Q_OBJECT

private slots:
    void impairmentFiguresFindTheSetLimits_data();
    void impairmentFiguresFindTheSetLimits();
};

void TestDatasheetOffline::impairmentFiguresFindTheSetLimits_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("quick");
    QTest::addColumn<double>("set");
    // A third tone counts as noise against the weaker tone: its limit is the S/N's.
    for (const bool quick : {true, false}) {
        const char *run = quick ? "quick" : "full";
        QTest::addRow("snr-min, %s", run) << "snr-min" << quick << SetMinSnrDb;
        QTest::addRow("dial-tone-max, %s", run) << "dial-tone-max" << quick << SetMaxDialToneDb;
        QTest::addRow("third-tone-max, %s", run) << "third-tone-max" << quick << -SetMinSnrDb;
    }
}

// Each figure within its uncertainty, and the receiver's own scatter, of the limit set: under
// noise a point's trials disagree, and the figure must be where most of them change their answer.
void TestDatasheetOffline::impairmentFiguresFindTheSetLimits()
{
    QFETCH(QString, id);
    QFETCH(bool, quick);
    QFETCH(double, set);
    DetectorLoop loop;
    DatasheetPlan plan;
    plan.profile = defaultProfile();
    plan.quick = quick;
    plan.only = {id};
    QString error;
    const std::optional<Datasheet> sheet = runDatasheet(loop.io(), {}, plan, {}, &error);
    QVERIFY2(sheet, qPrintable(error));
    const Finding *f = sheet->figure(id);
    QVERIFY(f);
    QVERIFY2(f->value && f->uncertainty, qPrintable(f->reason));
    qInfo("%s: %g ± %g dB, set %g dB", qPrintable(id), *f->value, *f->uncertainty, set);
    QVERIFY2(std::abs(*f->value - set) <= *f->uncertainty + ReceiverScatterDb,
             qPrintable(QStringLiteral("%1 = %2 ± %3 dB, set %4 dB").arg(id).arg(*f->value).arg(*f->uncertainty).arg(set)));
}

QTEST_GUILESS_MAIN(TestDatasheetOffline)
#include "tst_datasheetoffline.moc"
