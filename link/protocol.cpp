#include "link/protocol.h"

#include "link/tblockserial.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include <chrono>
#include <thread>

namespace board {

namespace {
constexpr int AllPinsMinLength = 11;   // shorter replies are line noise, not a reading
constexpr int ValueTail = 3;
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

void useFineSleeps()
{
#ifdef Q_OS_LINUX
    constexpr unsigned long MinimumSlackNs = 1;
    prctl(PR_SET_TIMERSLACK, MinimumSlackNs, 0, 0, 0);
#endif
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
