/*
 * Runs the monitor as a loop inside the button's click handler: it polls the board, gathers the
 * symbols of changed keys and logs them after a quiet spell. The loop holds the window's thread,
 * so only pumpEvents() lets StopBtnClick() run; that sets StopFlag, which is tested before the
 * next cycle.
 */
#include "app/tform1.h"

#include "dtmf/codetable.h"
#include "link/protocol.h"
#include "link/tblockserial.h"

#include <QApplication>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PollWaitMs = 1;            // around "gpio readall", and around handling a reply
constexpr int PollReceiveMs = 10;
constexpr int MaxCycles = 100000;
constexpr auto QuietTime = std::chrono::seconds(1);

void setAppCursor(Qt::CursorShape shape)
{
    // Override cursors form a stack; changing the top one keeps repeated calls from piling up
    // entries.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(QCursor(shape));
    else
        QApplication::setOverrideCursor(QCursor(shape));
}

void restoreAppCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace

void TForm1::MonitorBtnClickClick()
{
    clearLog();
    if (!linkActive()) {
        ConnectBtnClick();
        if (!linkActive()) {
            showMessage(QStringLiteral("Device connection failed"));
            return;
        }
    }
    PortStates.fill('?');
    int cycles = 0;
    // Cleared before the first pumpEvents(), so an earlier stop does not end this run while a
    // click handled in that pump does.
    StopFlag = false;
    QByteArray lastKey;
    QString pending;
    Clock::time_point lastChange = Clock::now();
    Serial->RaiseExcept = false;
    board::send(*Serial, QByteArrayLiteral(" "));
    pumpEvents();
    appendLog(QStringLiteral("Waiting for data"));
    setAppCursor(Qt::WaitCursor);

    while (!StopFlag && cycles < MaxCycles) {
        board::sleepMs(PollWaitMs);
        board::send(*Serial, QByteArrayLiteral("gpio readall"));
        board::sleepMs(PollWaitMs);
        pumpEvents();
        const QByteArray reply = Serial->RecvPacket(PollReceiveMs);
        if (const std::optional<QByteArray> key = board::allPinsKey(reply)) {
            board::sleepMs(PollWaitMs);
            // A held tone repeats its key and counts once. With the table of buildDtmfCodes(), the
            // keys 90, 90, 00, 90 give "11": 00 has no symbol but separates the two tones.
            if (*key != lastKey) {
                lastKey = *key;
                pending += lookUpDtmfSymbol(*DTMFCodes, QString::fromLatin1(*key));
                lastChange = Clock::now();
            }
            Serial->Purge();
            board::sleepMs(PollWaitMs);
        }
        // Cycles without a usable reply count as well, so a silent board cannot keep the run going
        // for ever.
        ++cycles;
        if (Clock::now() - lastChange > QuietTime && !pending.isEmpty()) {
            appendLog(pending);
            pending.clear();
            ShowPortStates();
            lastChange = Clock::now();
            pumpEvents();
        }
    }
    restoreAppCursor();
}

void TForm1::StopBtnClick()
{
    StopFlag = true;
    appendLog(QStringLiteral("Stopped by user"));
}
