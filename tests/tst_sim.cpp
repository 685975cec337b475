#include "sim/gpioboardsim.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using sim::GpioBoardSim;

namespace {

constexpr int ReplyTimeoutMs = 2000;
constexpr int PlanStepMs = 30;
// Generous next to the plans below, which last well under a second.
constexpr qint64 PlanObserveLimitNs = 5'000'000'000;
constexpr int ReplyDelayUs = 20000;
constexpr int SplitSettleMs = 20;
// Replies to this many commands are several times what a pty buffers, so the board must wait for room.
constexpr int FloodCommands = 5000;
const QByteArray ReplyEnd = QByteArrayLiteral("\n\r>");

// The tool's side of the line, with plain POSIX calls.
class Client {
public:
    explicit Client(const QString &path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios tio{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd pfd{m_fd, POLLOUT, 0};
                if (::poll(&pfd, 1, ReplyTimeoutMs) <= 0)
                    return false;
            } else if (n < 0 && errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` replies have ended or the timeout passes.
    QByteArray receiveReplies(int count = 1)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.count(ReplyEnd) < count) {
            const qint64 left = ReplyTimeoutMs - timer.elapsed();
            if (left <= 0)
                break;
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }

    QByteArray ask(const QByteArray &command)
    {
        if (!send(command + '\r'))
            return {};
        return receiveReplies();
    }

    // The value of a readall reply, which stands three characters before its end.
    int readAll()
    {
        const QByteArray reply = ask("gpio readall");
        if (reply.size() < 5 || !reply.endsWith(ReplyEnd))
            return -1;
        bool ok = false;
        const int value = reply.mid(reply.size() - 5, 2).toInt(&ok, 16);
        return ok ? value : -1;
    }

private:
    int m_fd;
};

QList<int> withoutRepeats(const QList<int> &values)
{
    QList<int> out;
    for (const int v : values) {
        if (out.isEmpty() || out.constLast() != v)
            out.append(v);
    }
    return out;
}

} // namespace

class TestSim : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyFraming_data();
    void replyFraming();
    void drivingPins_data();
    void drivingPins();
    void hexCase_data();
    void hexCase();
    void decoderPins_data();
    void decoderPins();
    void decoderRejects_data();
    void decoderRejects();
    void plan_data();
    void plan();
    void planFinished_data();
    void planFinished();
    void commandLog();
    void splitInput_data();
    void splitInput();
    void repliesOutgrowTheLine();
    void replyDelay();
    void clientReopens();
    void stopIsIdempotent();
    void makeLink_data();
    void makeLink();

private:
    std::unique_ptr<GpioBoardSim> m_sim;
    std::unique_ptr<Client> m_client;
};

void TestSim::init()
{
    m_sim = std::make_unique<GpioBoardSim>();
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    QVERIFY(m_sim->isRunning());
    m_client = std::make_unique<Client>(m_sim->slavePath());
    QVERIFY(m_client->isOpen());
}

void TestSim::cleanup()
{
    m_client.reset();
    m_sim.reset();
}

void TestSim::replyFraming_data()
{
    QTest::addColumn<int>("driven");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("readall") << 0x90 << QByteArray("gpio readall") << QByteArray("gpio readall\n\r90\n\r>");
    QTest::newRow("readall leading zero") << 0x05 << QByteArray("gpio readall") << QByteArray("gpio readall\n\r05\n\r>");
    QTest::newRow("read high") << 0x04 << QByteArray("gpio read 2") << QByteArray("gpio read 2\n\r1\n\r>");
    QTest::newRow("read low") << 0xFB << QByteArray("gpio read 2") << QByteArray("gpio read 2\n\r0\n\r>");
    QTest::newRow("read pin 7") << 0x80 << QByteArray("gpio read 7") << QByteArray("gpio read 7\n\r1\n\r>");
    QTest::newRow("set") << 0x00 << QByteArray("gpio set 3") << QByteArray("gpio set 3\n\r>");
    QTest::newRow("clear") << 0xFF << QByteArray("gpio clear 3") << QByteArray("gpio clear 3\n\r>");
    QTest::newRow("reset") << 0xFF << QByteArray("gpio reset") << QByteArray("gpio reset\n\r>");
    QTest::newRow("unknown") << 0x00 << QByteArray("hello") << QByteArray("hello\n\r>");
    QTest::newRow("space") << 0x00 << QByteArray(" ") << QByteArray(" \n\r>");
    QTest::newRow("empty") << 0x00 << QByteArray() << QByteArray("\n\r>");
    QTest::newRow("read out of range") << 0xFF << QByteArray("gpio read 9") << QByteArray("gpio read 9\n\r>");
}

void TestSim::replyFraming()
{
    QFETCH(int, driven);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    m_sim->setDriven(static_cast<quint8>(driven));
    QCOMPARE(m_client->ask(command), reply);
    QCOMPARE(m_sim->commandTexts(), QList<QByteArray>{command});
}

void TestSim::drivingPins_data()
{
    QTest::addColumn<int>("driven");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("after");

    QTest::newRow("set raises a pin") << 0x00 << QByteArray("gpio set 6") << 0x40;
    QTest::newRow("set keeps the others") << 0x81 << QByteArray("gpio set 0") << 0x81;
    QTest::newRow("clear lowers a pin") << 0xFF << QByteArray("gpio clear 1") << 0xFD;
    QTest::newRow("reset lowers all") << 0xFF << QByteArray("gpio reset") << 0x00;
    QTest::newRow("bad pin changes nothing") << 0x00 << QByteArray("gpio set 8") << 0x00;
}

void TestSim::drivingPins()
{
    QFETCH(int, driven);
    QFETCH(QByteArray, command);
    QFETCH(int, after);

    m_sim->setDriven(static_cast<quint8>(driven));
    QVERIFY(m_client->ask(command).endsWith(ReplyEnd));
    QCOMPARE(m_client->readAll(), after);
    QCOMPARE(int(m_sim->levels()), after);
    for (int pin = 0; pin < 8; ++pin) {
        const QByteArray value = (after >> pin) & 1 ? "1" : "0";
        QCOMPARE(m_client->ask("gpio read " + QByteArray::number(pin)),
                 "gpio read " + QByteArray::number(pin) + "\n\r" + value + ReplyEnd);
    }
}

void TestSim::hexCase_data()
{
    QTest::addColumn<bool>("lower");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("upper by default") << false << QByteArray("AB");
    QTest::newRow("lower on request") << true << QByteArray("ab");
}

void TestSim::hexCase()
{
    QFETCH(bool, lower);
    QFETCH(QByteArray, value);

    m_sim->setDriven(0xAB);
    sim::Options options;
    options.lowerCaseHex = lower;
    m_sim->setOptions(options);   // while running
    QCOMPARE(m_client->ask("gpio readall"), "gpio readall\n\r" + value + ReplyEnd);
}

void TestSim::decoderPins_data()
{
    QTest::addColumn<char>("symbol");
    QTest::addColumn<int>("pins");

    QTest::newRow("1") << '1' << 0x90;
    QTest::newRow("2") << '2' << 0xA0;
    QTest::newRow("3") << '3' << 0xB0;
    QTest::newRow("A") << 'A' << 0xD8;
    QTest::newRow("4") << '4' << 0x88;
    QTest::newRow("5") << '5' << 0x98;
    QTest::newRow("6") << '6' << 0xA8;
    QTest::newRow("B") << 'B' << 0xE8;
    QTest::newRow("7") << '7' << 0xB8;
    QTest::newRow("8") << '8' << 0xC0;
    QTest::newRow("9") << '9' << 0xD0;
    QTest::newRow("C") << 'C' << 0xF8;
    QTest::newRow("*") << '*' << 0xF0;
    QTest::newRow("0") << '0' << 0xE0;
    QTest::newRow("#") << '#' << 0xC8;
    QTest::newRow("D") << 'D' << 0x80;
    QTest::newRow("a lower case") << 'a' << 0xD8;
    QTest::newRow("b lower case") << 'b' << 0xE8;
    QTest::newRow("c lower case") << 'c' << 0xF8;
    QTest::newRow("d lower case") << 'd' << 0x80;
}

void TestSim::decoderPins()
{
    QFETCH(char, symbol);
    QFETCH(int, pins);

    const quint8 code = sim::decoderCode(symbol);
    QVERIFY(code < 16);
    QCOMPARE(int(sim::pinsForCode(code, true)), pins);
    QCOMPARE(int(sim::pinsForCode(code, false)), pins & 0x78);
}

void TestSim::decoderRejects_data()
{
    QTest::addColumn<char>("symbol");

    QTest::newRow("E") << 'E';
    QTest::newRow("e") << 'e';
    QTest::newRow("space") << ' ';
    QTest::newRow("plus") << '+';
    QTest::newRow("nul") << '\0';
}

void TestSim::decoderRejects()
{
    QFETCH(char, symbol);
    QCOMPARE(int(sim::decoderCode(symbol)), 0xFF);
}

void TestSim::plan_data()
{
    QTest::addColumn<QByteArray>("symbols");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("driven");
    QTest::addColumn<QList<int>>("seen");

    QTest::newRow("two symbols") << QByteArray("12") << 1 << 0x00
                                 << QList<int>{0x00, 0x90, 0x10, 0xA0, 0x20};
    QTest::newRow("unknown symbols skipped") << QByteArray("1x2") << 1 << 0x00
                                             << QList<int>{0x00, 0x90, 0x10, 0xA0, 0x20};
    QTest::newRow("two bursts") << QByteArray("1") << 2 << 0x00
                                << QList<int>{0x00, 0x90, 0x10, 0x90, 0x10};
    QTest::newRow("low pins stay driven") << QByteArray("12") << 1 << 0xFF
                                          << QList<int>{0x07, 0x97, 0x17, 0xA7, 0x27};
}

void TestSim::plan()
{
    QFETCH(QByteArray, symbols);
    QFETCH(int, repeat);
    QFETCH(int, driven);
    QFETCH(QList<int>, seen);

    m_sim->setDriven(static_cast<quint8>(driven));
    sim::BurstPlan plan;
    plan.symbols = symbols;
    plan.toneMs = PlanStepMs;
    plan.pauseMs = PlanStepMs;
    plan.gapMs = PlanStepMs;
    plan.startDelayMs = PlanStepMs;
    plan.repeat = repeat;
    m_sim->play(plan);

    // Sample as fast as the line allows; every phase lasts far longer than one round trip.
    QList<int> values;
    const qint64 limitNs = GpioBoardSim::nowNs() + PlanObserveLimitNs;
    while (!m_sim->planFinished() && GpioBoardSim::nowNs() < limitNs)
        values.append(m_client->readAll());
    QVERIFY(m_sim->planFinished());
    values.append(m_client->readAll());
    QCOMPARE(withoutRepeats(values), seen);
    QCOMPARE(int(m_sim->levels()), seen.constLast());
}

void TestSim::planFinished_data()
{
    QTest::addColumn<int>("repeat");
    QTest::addColumn<bool>("finishes");

    QTest::newRow("one burst finishes") << 1 << true;
    QTest::newRow("forever never finishes") << 0 << false;
}

void TestSim::planFinished()
{
    QFETCH(int, repeat);
    QFETCH(bool, finishes);

    QVERIFY(m_sim->planFinished());   // no plan yet
    sim::BurstPlan plan;
    plan.symbols = "5";
    plan.toneMs = 1;
    plan.pauseMs = 1;
    plan.gapMs = 1;
    plan.repeat = repeat;
    m_sim->play(plan);
    if (finishes) {
        QTRY_VERIFY(m_sim->planFinished());
        QCOMPARE(int(m_sim->levels()), int(sim::pinsForCode(sim::decoderCode('5'), false)));
    } else {
        QTest::qWait(PlanStepMs);
        QVERIFY(!m_sim->planFinished());
    }
}

void TestSim::commandLog()
{
    const QList<QByteArray> sent{"gpio readall", "gpio set 1", "nonsense", "gpio read 1", "gpio reset"};
    const qint64 beforeNs = GpioBoardSim::nowNs();
    for (const QByteArray &command : sent)
        QVERIFY(m_client->ask(command).endsWith(ReplyEnd));
    const qint64 afterNs = GpioBoardSim::nowNs();

    QCOMPARE(m_sim->commandTexts(), sent);
    const QList<sim::ReceivedCommand> log = m_sim->commands();
    QCOMPARE(log.size(), sent.size());
    qint64 previousNs = beforeNs;
    for (const sim::ReceivedCommand &command : log) {
        QVERIFY(command.atNs > previousNs);
        previousNs = command.atNs;
    }
    QVERIFY(previousNs < afterNs);

    m_sim->clearCommands();
    QVERIFY(m_sim->commands().isEmpty());
    QVERIFY(m_client->ask("gpio readall").endsWith(ReplyEnd));
    QCOMPARE(m_sim->commandTexts(), QList<QByteArray>{"gpio readall"});
}

void TestSim::splitInput_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QByteArray>("replies");

    QTest::newRow("split in a word") << QList<QByteArray>{"gpio re", "adall\r"}
                                     << QList<QByteArray>{"gpio readall"}
                                     << QByteArray("gpio readall\n\r00\n\r>");
    QTest::newRow("split before the CR") << QList<QByteArray>{"gpio read 0", "\r"}
                                         << QList<QByteArray>{"gpio read 0"}
                                         << QByteArray("gpio read 0\n\r0\n\r>");
    QTest::newRow("line feeds dropped") << QList<QByteArray>{"gpio set 0\r\n", "\ngpio read 0\r"}
                                        << QList<QByteArray>{"gpio set 0", "gpio read 0"}
                                        << QByteArray("gpio set 0\n\r>gpio read 0\n\r1\n\r>");
    QTest::newRow("two commands in one write") << QList<QByteArray>{"gpio set 7\rgpio readall\r"}
                                               << QList<QByteArray>{"gpio set 7", "gpio readall"}
                                               << QByteArray("gpio set 7\n\r>gpio readall\n\r80\n\r>");
}

void TestSim::splitInput()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QByteArray, replies);

    for (const QByteArray &chunk : chunks) {
        QVERIFY(m_client->send(chunk));
        // Nothing to observe until a CR; give the board time to read this part on its own.
        QTest::qWait(SplitSettleMs);
    }
    QCOMPARE(m_client->receiveReplies(int(commands.size())), replies);
    QCOMPARE(m_sim->commandTexts(), commands);
}

void TestSim::repliesOutgrowTheLine()
{
    m_sim->setDriven(0x3C);
    const QByteArray command("gpio readall\r");
    const QByteArray reply("gpio readall\n\r3C\n\r>");
    QVERIFY(m_client->send(command.repeated(FloodCommands)));
    QTRY_COMPARE(m_sim->commands().size(), FloodCommands);
    QCOMPARE(m_client->receiveReplies(FloodCommands), reply.repeated(FloodCommands));
}

void TestSim::replyDelay()
{
    sim::Options options;
    options.replyDelayUs = ReplyDelayUs;
    m_sim->setOptions(options);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_client->ask("gpio readall"), QByteArray("gpio readall\n\r00\n\r>"));
    QVERIFY(timer.nsecsElapsed() >= qint64(ReplyDelayUs) * 1000);
}

void TestSim::clientReopens()
{
    QCOMPARE(m_client->readAll(), 0);
    m_client.reset();
    m_client = std::make_unique<Client>(m_sim->slavePath());
    QVERIFY(m_client->isOpen());
    m_sim->setDriven(0x42);
    QCOMPARE(m_client->readAll(), 0x42);
}

void TestSim::stopIsIdempotent()
{
    m_client.reset();
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    QVERIFY(m_sim->start());
    m_client = std::make_unique<Client>(m_sim->slavePath());
    QCOMPARE(m_client->readAll(), 0);
}

void TestSim::makeLink_data()
{
    QTest::addColumn<bool>("oldLink");
    QTest::addColumn<bool>("regularFile");
    QTest::addColumn<bool>("made");

    QTest::newRow("fresh path") << false << false << true;
    QTest::newRow("replaces an old symlink") << true << false << true;
    QTest::newRow("leaves a regular file") << false << true << false;
}

void TestSim::makeLink()
{
    QFETCH(bool, oldLink);
    QFETCH(bool, regularFile);
    QFETCH(bool, made);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("ttyGPIO"));
    if (oldLink)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), linkPath));
    if (regularFile) {
        QFile file(linkPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QString error;
    QCOMPARE(m_sim->makeLink(linkPath, &error), made);
    QCOMPARE(error.isEmpty(), made);
    if (!made) {
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        return;
    }
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), m_sim->slavePath());
    Client viaLink(linkPath);
    QVERIFY(viaLink.isOpen());
    m_sim->setDriven(0x21);
    QCOMPARE(viaLink.readAll(), 0x21);
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
