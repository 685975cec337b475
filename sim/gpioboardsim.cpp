#include "sim/gpioboardsim.h"

#include "common/units.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr quint8 DecoderPinMask = 0xF8;   // pins 3..7
constexpr int ReadChunk = 4096;
constexpr int GarbageMaxBytes = 64;
// One flood block is about this big; small enough that switching the flood off is felt at once.
constexpr int FloodBlockBytes = 1024;
const QByteArray ReplySeparator = QByteArrayLiteral("\n\r");
const QByteArray Prompt = QByteArrayLiteral(">");

QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

timespec timespecFromNs(qint64 ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / NsPerSecond);
    ts.tv_nsec = static_cast<long>(ns % NsPerSecond);
    return ts;
}

// Absolute deadlines, so an interrupted sleep does not stretch the wait.
void sleepUntilNs(qint64 deadlineNs)
{
    const timespec ts = timespecFromNs(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The pin number of "<prefix>N" with N in 0..7, or -1.
int pinArgument(const QByteArray &text, const char *prefix)
{
    const auto prefixLength = static_cast<qsizetype>(std::strlen(prefix));
    if (text.size() != prefixLength + 1 || !text.startsWith(prefix))
        return -1;
    const char digit = text.at(prefixLength);
    return (digit >= '0' && digit <= '7') ? digit - '0' : -1;
}

struct LoadedPlan {
    std::vector<quint8> codes;
    qint64 toneNs = 0;
    qint64 pauseNs = 0;
    qint64 gapNs = 0;
    qint64 startDelayNs = 0;
    int repeat = 1;
    qint64 startNs = 0;

    qint64 slotNs() const { return toneNs + pauseNs; }
    qint64 burstNs() const { return static_cast<qint64>(codes.size()) * slotNs() + gapNs; }

    bool finishedAt(qint64 tNs) const
    {
        if (repeat == 0)
            return false;
        return tNs >= startNs + startDelayNs + repeat * burstNs();
    }

    // What the receiver puts on pins 3..7 at tNs: the code latches after each tone.
    quint8 pinsAt(qint64 tNs) const
    {
        const qint64 sinceFirstBurst = tNs - startNs - startDelayNs;
        if (codes.empty() || sinceFirstBurst < 0)
            return 0;
        const quint8 lastCode = codes.back();
        const qint64 burst = burstNs();
        if (burst <= 0 || slotNs() <= 0 || finishedAt(tNs))
            return pinsForCode(lastCode, false);
        const qint64 intoBurst = sinceFirstBurst % burst;
        const qint64 slot = intoBurst / slotNs();
        if (slot >= static_cast<qint64>(codes.size()))
            return pinsForCode(lastCode, false);
        const bool inTone = intoBurst - slot * slotNs() < toneNs;
        return pinsForCode(codes[static_cast<size_t>(slot)], inTone);
    }
};

// Bytes waiting to go out: not before dueNs, and not before afterPreviousNs past the moment the
// item ahead of it went out (that keeps a split reply's gap even when it queued behind others).
struct Outgoing {
    QByteArray bytes;
    qint64 dueNs = 0;
    qint64 afterPreviousNs = 0;
    bool flood = false;
};

// How one command's reply goes out, fixed at the moment the command is recorded: a fault switched right
// after a command shows up in the log still applies to it, and garbage comes from the seed then in force.
struct Shaping {
    Options options;
    QByteArray garbage;
};

} // namespace

struct GpioBoardSim::Impl {
    mutable std::mutex mutex;
    Options options;
    CommandHook hook;
    quint8 driven = 0;
    ReceiverPinsAt receiver;
    bool hasPlan = false;
    LoadedPlan plan;
    QList<ReceivedCommand> log;
    QString slavePath;
    bool running = false;
    bool quit = false;
    std::mt19937 random;
    // start/stop/hangUp one at a time, whoever calls them.
    std::mutex controlMutex;

    int masterFd = -1;
    int keepSlaveFd = -1;
    int wakeFd = -1;
    std::thread thread;

    quint8 levelsAt(qint64 tNs) const
    {
        if (receiver)
            return static_cast<quint8>((driven & ~DecoderPinMask) | (receiver(tNs) & DecoderPinMask));
        if (!hasPlan)
            return driven;
        return static_cast<quint8>((driven & ~DecoderPinMask) | plan.pinsAt(tNs));
    }

    QByteArray hexLevels(quint8 value, bool lower) const
    {
        const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
        QByteArray hex(2, '0');
        hex[0] = digits[value >> 4];
        hex[1] = digits[value & 0x0F];
        return hex;
    }

    // Applies the command and returns its value (empty when it has none).
    QByteArray execute(const QByteArray &text, qint64 sampleNs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (text == "gpio readall")
            return hexLevels(levelsAt(sampleNs), options.lowerCaseHex);
        if (text == "gpio reset") {
            driven = 0;
            return {};
        }
        if (const int pin = pinArgument(text, "gpio read "); pin >= 0)
            return (levelsAt(sampleNs) >> pin) & 1 ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
        if (const int pin = pinArgument(text, "gpio set "); pin >= 0)
            driven = static_cast<quint8>(driven | (1u << pin));
        else if (const int pin = pinArgument(text, "gpio clear "); pin >= 0)
            driven = static_cast<quint8>(driven & ~(1u << pin));
        return {};
    }

    Fault currentFault() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return options.fault;
    }

    // Random bytes of random length 0..GarbageMaxBytes; the caller holds the mutex.
    QByteArray garbageLocked()
    {
        std::uniform_int_distribution<int> length(0, GarbageMaxBytes);
        std::uniform_int_distribution<int> byte(0, 255);
        QByteArray bytes(length(random), '\0');
        for (char &c : bytes)
            c = static_cast<char>(byte(random));
        return bytes;
    }

    // Unasked output: made-up readall replies mixed with random bytes, so CR, LF and '>' all turn up.
    QByteArray floodBlock()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::uniform_int_distribution<int> coin(0, 1);
        std::uniform_int_distribution<int> byte(0, 255);
        QByteArray block;
        block.reserve(FloodBlockBytes + GarbageMaxBytes);
        while (block.size() < FloodBlockBytes) {
            if (coin(random)) {
                block += "gpio readall";
                block += ReplySeparator;
                block += hexLevels(static_cast<quint8>(byte(random)), options.lowerCaseHex);
                block += ReplySeparator;
                block += Prompt;
            } else {
                block += garbageLocked();
            }
        }
        return block;
    }

    void queueReply(const QByteArray &reply, qint64 readNs, const Shaping &shaping, std::deque<Outgoing> &out)
    {
        const qint64 now = nowNs();
        const Options &options = shaping.options;
        switch (options.fault) {
        case Fault::Silent:
            return;
        case Fault::Slow:
            out.push_back({reply, readNs + qMax(0, options.slowReplyMs) * NsPerMs, 0, false});
            return;
        case Fault::Split: {
            const qsizetype cut = reply.size() / 2;
            out.push_back({reply.left(cut), now, 0, false});
            out.push_back({reply.mid(cut), now, qMax(0, options.splitGapMs) * NsPerMs, false});
            return;
        }
        case Fault::Garbage:
            out.push_back({shaping.garbage, now, 0, false});
            return;
        case Fault::None:
        case Fault::Flood:
        case Fault::Deaf:
            break;
        }
        out.push_back({reply, now, 0, false});
    }

    // The reply as a sound board gives it, and how it is to go out.
    QByteArray reply(const QByteArray &text, qint64 readNs, Shaping &shaping)
    {
        CommandHook currentHook;
        qint64 delayNs = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (options.keepLog)
                log.append({readNs, text});
            shaping.options = options;
            if (options.fault == Fault::Garbage)
                shaping.garbage = garbageLocked();
            currentHook = hook;
            delayNs = static_cast<qint64>(options.replyDelayUs) * NsPerUs;
        }
        if (currentHook)
            currentHook(ReceivedCommand{readNs, text});

        // A real board samples its pins somewhere between the command's arrival and its reply.
        const qint64 startNs = nowNs();
        if (delayNs > 0)
            sleepUntilNs(startNs + delayNs / 2);
        const QByteArray value = execute(text, nowNs());
        if (delayNs > 0)
            sleepUntilNs(startNs + delayNs);

        QByteArray out;
        out.reserve(text.size() + value.size() + 2 * ReplySeparator.size() + Prompt.size());
        out += text;
        out += ReplySeparator;
        if (!value.isEmpty()) {
            out += value;
            out += ReplySeparator;
        }
        out += Prompt;
        return out;
    }

    // Writes the due items, in order, as far as the line takes them. Returns false once the line is full.
    bool flush(std::deque<Outgoing> &out)
    {
        while (!out.empty()) {
            Outgoing &head = out.front();
            if (head.dueNs > nowNs())
                return true;
            const ssize_t n = head.bytes.isEmpty()
                ? 0 : ::write(masterFd, head.bytes.constData(), static_cast<size_t>(head.bytes.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (n == 0 && !head.bytes.isEmpty()))
                return false;
            head.bytes.remove(0, static_cast<qsizetype>(n));
            if (!head.bytes.isEmpty())
                continue;
            out.pop_front();
            if (!out.empty() && out.front().afterPreviousNs > 0)
                out.front().dueNs = qMax(out.front().dueNs, nowNs() + out.front().afterPreviousNs);
        }
        return true;
    }

    // Reads what the client sent and answers each complete command. Stops as soon as the board is deaf.
    void readCommands(QByteArray &line, std::deque<Outgoing> &out, bool &lineFull)
    {
        char buffer[ReadChunk];
        while (currentFault() != Fault::Deaf) {
            const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            const qint64 readNs = nowNs();
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c == CarriageReturn) {
                    Shaping shaping;
                    const QByteArray answer = reply(line, readNs, shaping);
                    queueReply(answer, readNs, shaping, out);
                    line.clear();
                } else if (c != LineFeed && line.size() < MaxLineBytes) {
                    line += c;
                }
            }
            // A client that never stops sending still gets its replies.
            if (!lineFull)
                lineFull = !flush(out);
        }
    }

    // False once stop() or hangUp() asked the thread to end.
    bool takeWake()
    {
        quint64 count = 0;
        while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(mutex);
        return !quit;
    }

    void run()
    {
        QByteArray line;
        std::deque<Outgoing> out;
        bool lineFull = false;   // no write attempts until poll says there is room again
        for (;;) {
            const Fault fault = currentFault();
            if (fault != Fault::Flood) {
                out.erase(std::remove_if(out.begin(), out.end(), [](const Outgoing &o) { return o.flood; }),
                          out.end());
            }
            if (out.empty())
                lineFull = false;
            if (!lineFull) {
                if (fault == Fault::Flood && out.empty())
                    out.push_back({floodBlock(), 0, 0, true});
                lineFull = !flush(out);
            }

            // A full line is only retried on POLLOUT; otherwise sleep until the head item falls due.
            // A flood that the line keeps taking just looks in on input and wake-ups between blocks.
            short events = fault == Fault::Deaf ? 0 : POLLIN;
            timespec timeout{};
            const timespec *timeoutPointer = nullptr;
            if (lineFull) {
                events = static_cast<short>(events | POLLOUT);
            } else if (fault == Fault::Flood) {
                timeoutPointer = &timeout;
            } else if (!out.empty()) {
                timeout = timespecFromNs(qMax<qint64>(0, out.front().dueNs - nowNs()));
                timeoutPointer = &timeout;
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {masterFd, events, 0}};
            if (::ppoll(fds, 2, timeoutPointer, nullptr) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((fds[0].revents & POLLIN) && !takeWake())
                return;
            if (fds[1].revents & POLLOUT)
                lineFull = false;
            if (fds[1].revents & POLLIN)
                readCommands(line, out, lineFull);
        }
    }

    bool open(QString *error)
    {
        masterFd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (masterFd < 0) {
            setError(error, errnoText("posix_openpt"));
            return false;
        }
        if (::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) {
            setError(error, errnoText("grantpt/unlockpt"));
            return false;
        }
        const char *name = ::ptsname(masterFd);
        if (!name) {
            setError(error, errnoText("ptsname"));
            return false;
        }
        const QString path = QString::fromLocal8Bit(name);
        // Held open for our whole life: without it the master reports hang-up while no client is there.
        keepSlaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (keepSlaveFd < 0) {
            setError(error, errnoText("open slave"));
            return false;
        }
        // Marks the terminal as a running board's, for heldTerminal(). An open file description's
        // lock: neither a client's flock() nor one of this process's other descriptors touch it, and
        // it goes with the board, however the board ends.
        struct flock mark{};
        mark.l_type = F_RDLCK;
        mark.l_whence = SEEK_SET;
        if (::fcntl(keepSlaveFd, F_OFD_SETLK, &mark) != 0) {
            setError(error, errnoText("lock slave"));
            return false;
        }
        termios tio{};
        if (::tcgetattr(keepSlaveFd, &tio) != 0) {
            setError(error, errnoText("tcgetattr"));
            return false;
        }
        ::cfmakeraw(&tio);
        if (::tcsetattr(keepSlaveFd, TCSANOW, &tio) != 0) {
            setError(error, errnoText("tcsetattr"));
            return false;
        }
        const int flags = ::fcntl(masterFd, F_GETFL);
        if (flags < 0 || ::fcntl(masterFd, F_SETFL, flags | O_NONBLOCK) != 0
            || ::fcntl(masterFd, F_SETFD, FD_CLOEXEC) != 0) {
            setError(error, errnoText("fcntl"));
            return false;
        }
        const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) {
            setError(error, errnoText("eventfd"));
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        wakeFd = wake;
        quit = false;
        slavePath = path;
        return true;
    }

    // Wakes the thread so it sees new options or the quit request; the caller holds the mutex.
    void wakeLocked()
    {
        const quint64 one = 1;
        if (wakeFd >= 0) {
            while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }

    // The master goes first: that is the moment the client's side hangs up.
    void closeAll()
    {
        closeFd(masterFd);
        closeFd(keepSlaveFd);
        std::lock_guard<std::mutex> lock(mutex);
        closeFd(wakeFd);
    }

    void unplug()
    {
        std::lock_guard<std::mutex> control(controlMutex);
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                quit = true;
                wakeLocked();
            }
            thread.join();
        }
        closeAll();
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
};

GpioBoardSim::GpioBoardSim(const Options &options)
    : d(std::make_unique<Impl>())
{
    d->options = options;
    d->random.seed(options.seed);
}

GpioBoardSim::~GpioBoardSim()
{
    stop();
}

bool GpioBoardSim::start(QString *error)
{
    std::lock_guard<std::mutex> control(d->controlMutex);
    if (isRunning())
        return true;
    if (!d->open(error)) {
        d->closeAll();
        return false;
    }
    d->thread = std::thread([this] { d->run(); });
    std::lock_guard<std::mutex> lock(d->mutex);
    d->running = true;
    return true;
}

void GpioBoardSim::stop()
{
    d->unplug();
}

void GpioBoardSim::hangUp()
{
    d->unplug();
}

bool GpioBoardSim::isRunning() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->running;
}

QString GpioBoardSim::slavePath() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->slavePath;
}

bool GpioBoardSim::makeLink(const QString &linkPath, QString *error)
{
    const QString target = slavePath();
    if (target.isEmpty()) {
        setError(error, QStringLiteral("the board is not started"));
        return false;
    }
    const QString held = heldTerminal(linkPath);
    if (!held.isEmpty() && held != target) {
        setError(error, QStringLiteral("%1 points to %2, the terminal of a board still running").arg(linkPath, held));
        return false;
    }
    const QByteArray link = linkPath.toLocal8Bit();
    struct stat st{};
    if (::lstat(link.constData(), &st) == 0) {
        // Never clobber a real file or device someone put there.
        if (!S_ISLNK(st.st_mode)) {
            setError(error, QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath));
            return false;
        }
        if (::unlink(link.constData()) != 0) {
            setError(error, errnoText("unlink"));
            return false;
        }
    }
    if (::symlink(target.toLocal8Bit().constData(), link.constData()) != 0) {
        setError(error, errnoText("symlink"));
        return false;
    }
    return true;
}

bool GpioBoardSim::replug(const QString &linkPath, QString *error)
{
    if (!start(error))
        return false;
    const QByteArray link = linkPath.toLocal8Bit();
    struct stat st{};
    if (::lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(link.constData()) != 0) {
        setError(error, errnoText("unlink"));
        return false;
    }
    return makeLink(linkPath, error);
}

QString heldTerminal(const QString &linkPath)
{
    const QByteArray link = linkPath.toLocal8Bit();
    struct stat st{};
    // Only a pseudo-terminal can be a board's; anything else is not opened, as opening a real
    // serial port can reset what is behind it.
    if (::stat(link.constData(), &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) < UNIX98_PTY_SLAVE_MAJOR
        || major(st.st_rdev) >= UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT)
        return {};
    const int fd = ::open(link.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Opened for exclusive use (TIOCEXCL, as Qt's serial port does): a client holds it.
    bool held = fd < 0 && errno == EBUSY;
    if (fd >= 0) {
        struct flock probe{};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
    }
    if (!held)
        return {};
    // Terminals are numbered again as soon as they are free: a link made before its terminal
    // came to be was a board's that has ended, whoever holds that number now.
    struct stat linkStat{};
    if (::lstat(link.constData(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)
        && std::make_pair(linkStat.st_ctim.tv_sec, linkStat.st_ctim.tv_nsec)
               < std::make_pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec))
        return {};
    return QFileInfo(linkPath).canonicalFilePath();
}

void GpioBoardSim::setOptions(const Options &options)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->options = options;
    d->random.seed(options.seed);
    d->wakeLocked();
}

Options GpioBoardSim::options() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->options;
}

void GpioBoardSim::setCommandHook(CommandHook hook)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->hook = std::move(hook);
}

void GpioBoardSim::setReceiver(ReceiverPinsAt pinsAt)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->receiver = std::move(pinsAt);
}

void GpioBoardSim::play(const BurstPlan &plan)
{
    LoadedPlan loaded;
    for (const char symbol : plan.symbols) {
        const quint8 code = decoderCode(symbol);
        if (code != 0xFF)
            loaded.codes.push_back(code);
    }
    loaded.toneNs = qMax(0, plan.toneMs) * NsPerMs;
    loaded.pauseNs = qMax(0, plan.pauseMs) * NsPerMs;
    loaded.gapNs = qMax(0, plan.gapMs) * NsPerMs;
    loaded.startDelayNs = qMax(0, plan.startDelayMs) * NsPerMs;
    loaded.repeat = qMax(0, plan.repeat);
    std::lock_guard<std::mutex> lock(d->mutex);
    loaded.startNs = nowNs();
    d->plan = std::move(loaded);
    d->hasPlan = true;
}

bool GpioBoardSim::planFinished() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return !d->hasPlan || d->plan.finishedAt(nowNs());
}

void GpioBoardSim::setDriven(quint8 levels)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->driven = levels;
}

quint8 GpioBoardSim::levels() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->levelsAt(nowNs());
}

QList<ReceivedCommand> GpioBoardSim::commands() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log;
}

QList<QByteArray> GpioBoardSim::commandTexts() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<QByteArray> texts;
    texts.reserve(d->log.size());
    for (const ReceivedCommand &command : d->log)
        texts.append(command.text);
    return texts;
}

void GpioBoardSim::clearCommands()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
}

qint64 GpioBoardSim::nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace sim
