#include "sim/gpioboardsim.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr quint8 DecoderPinMask = 0xF8;   // pins 3..7
constexpr quint8 ToneValidPin = 0x80;
constexpr qint64 NsPerMs = 1000000;
constexpr qint64 NsPerUs = 1000;
constexpr qint64 NsPerSecond = 1000000000;
constexpr int ReadChunk = 4096;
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

// Absolute deadlines, so an interrupted sleep does not stretch the wait.
void sleepUntilNs(qint64 deadlineNs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / NsPerSecond);
    ts.tv_nsec = static_cast<long>(deadlineNs % NsPerSecond);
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

} // namespace

struct GpioBoardSim::Impl {
    mutable std::mutex mutex;
    Options options;
    CommandHook hook;
    quint8 driven = 0;
    bool hasPlan = false;
    LoadedPlan plan;
    QList<ReceivedCommand> log;
    QString slavePath;
    bool running = false;

    int masterFd = -1;
    int keepSlaveFd = -1;
    int wakeFd = -1;
    std::thread thread;

    quint8 levelsAt(qint64 tNs) const
    {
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

    QByteArray reply(const QByteArray &text, qint64 readNs)
    {
        CommandHook currentHook;
        qint64 delayNs = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            log.append({readNs, text});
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

    // Writes what the line takes now; the rest waits for POLLOUT. Returns false once the line is full.
    bool flush(QByteArray &pending)
    {
        while (!pending.isEmpty()) {
            const ssize_t n = ::write(masterFd, pending.constData(), static_cast<size_t>(pending.size()));
            if (n > 0) {
                pending.remove(0, static_cast<qsizetype>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        return true;
    }

    void run()
    {
        QByteArray line;
        QByteArray pending;
        bool lineFull = false;   // no write attempts until poll says there is room again
        char buffer[ReadChunk];
        for (;;) {
            pollfd fds[2] = {
                {wakeFd, POLLIN, 0},
                {masterFd, static_cast<short>(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0},
            };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents & POLLIN)
                return;
            if (fds[1].revents & POLLOUT)
                lineFull = false;
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    const qint64 readNs = nowNs();
                    for (ssize_t i = 0; i < n; ++i) {
                        const char c = buffer[i];
                        if (c == CarriageReturn) {
                            pending += reply(line, readNs);
                            line.clear();
                            if (!lineFull)
                                lineFull = !flush(pending);
                        } else if (c != LineFeed) {
                            line += c;
                        }
                    }
                }
            }
            if (!pending.isEmpty() && !lineFull)
                lineFull = !flush(pending);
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
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) {
            setError(error, errnoText("eventfd"));
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        slavePath = path;
        return true;
    }

    void closeAll()
    {
        closeFd(wakeFd);
        closeFd(keepSlaveFd);
        closeFd(masterFd);
    }
};

GpioBoardSim::GpioBoardSim(const Options &options)
    : d(std::make_unique<Impl>())
{
    d->options = options;
}

GpioBoardSim::~GpioBoardSim()
{
    stop();
}

bool GpioBoardSim::start(QString *error)
{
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
    if (d->thread.joinable()) {
        const quint64 one = 1;
        while (::write(d->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        d->thread.join();
    }
    d->closeAll();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->running = false;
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

void GpioBoardSim::setOptions(const Options &options)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->options = options;
}

void GpioBoardSim::setCommandHook(CommandHook hook)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->hook = std::move(hook);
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

quint8 decoderCode(char symbol)
{
    if (symbol >= '1' && symbol <= '9')
        return static_cast<quint8>(symbol - '0');
    switch (symbol) {
    case '0': return 10;
    case '*': return 11;
    case '#': return 12;
    case 'A': case 'a': return 13;
    case 'B': case 'b': return 14;
    case 'C': case 'c': return 15;
    case 'D': case 'd': return 0;
    default: return 0xFF;
    }
}

quint8 pinsForCode(quint8 code, bool toneValid)
{
    // The receiver's outputs are wired out of order: Q1 -> pin 4, Q2 -> pin 5, Q3 -> pin 3, Q4 -> pin 6.
    quint8 pins = toneValid ? ToneValidPin : 0;
    if (code & 1) pins |= 1u << 4;
    if (code & 2) pins |= 1u << 5;
    if (code & 4) pins |= 1u << 3;
    if (code & 8) pins |= 1u << 6;
    return pins;
}

} // namespace sim
