#include "link/protocol.h"

#include "common/units.h"
#include "link/tblockserial.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#include <timeapi.h>
#endif

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace board {

namespace {
constexpr int AllPinsMinLength = 11;   // shorter replies are line noise, not a reading
constexpr int ValueTail = 3;

std::mutex fineSleepsMutex;
FineSleeps lastFineSleeps;

#ifdef Q_OS_WIN
constexpr UINT TimerPeriodMs = 1;

void endTimerPeriod()
{
    timeEndPeriod(TimerPeriodMs);
}
#endif
} // namespace

std::optional<QByteArray> allPinsKey(const QByteArray &reply)
{
    if (reply.size() < AllPinsMinLength)
        return std::nullopt;
    return reply.mid(reply.size() - ValueTail - 2, 2);
}

std::optional<char> pinState(const QByteArray &reply)
{
    if (reply.size() < ValueTail + 1)
        return std::nullopt;
    return reply.at(reply.size() - ValueTail - 1);
}

QByteArray command(const QByteArray &text)
{
    return text + Terminator;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

FineSleeps useFineSleeps()
{
    const std::lock_guard<std::mutex> lock(fineSleepsMutex);
    FineSleeps answer;
#if defined(Q_OS_LINUX)
    constexpr unsigned long MinimumSlackNs = 1;
    answer.requested = true;
    const bool set = prctl(PR_SET_TIMERSLACK, MinimumSlackNs, 0, 0, 0) == 0;
    const int slackNs = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    answer.granted = set && slackNs >= 0 && unsigned(slackNs) == MinimumSlackNs;
    answer.granularityNs = slackNs;
#elif defined(Q_OS_WIN)
    // The period is the process's to hold; one request is enough for every thread.
    if (lastFineSleeps.granted)
        return lastFineSleeps;
    answer.requested = true;
    answer.granted = timeBeginPeriod(TimerPeriodMs) == TIMERR_NOERROR;
    if (answer.granted) {
        answer.granularityNs = TimerPeriodMs * NsPerMs;
        std::atexit(endTimerPeriod);
    }
#endif
    if (answer.requested && !answer.granted)
        qWarning("Short sleeps may overrun: the system did not grant a fine timer");
    lastFineSleeps = answer;
    return answer;
}

FineSleeps fineSleeps()
{
    const std::lock_guard<std::mutex> lock(fineSleepsMutex);
    return lastFineSleeps;
}

void send(TBlockSerial &link, const QByteArray &text)
{
    link.SendString(command(text));
}

QByteArray queryPin(TBlockSerial &link, int pin)
{
    send(link, QByteArrayLiteral("gpio read ") + QByteArray::number(pin));
    sleepMs(PinQueryWaitMs);
    const QByteArray reply = link.RecvPacket(PinQueryReceiveMs);
    sleepMs(PinQuerySettleMs);
    return reply;
}

} // namespace board
