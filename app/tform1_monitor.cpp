/*
 * Polls the board until StopFlag is raised or MaxCycles is reached, logging each line the decoder
 * hands over and refreshing the pin circles after it. The loop runs inside the button's click
 * handler, so other handlers get their turn when events are pumped. StopBtnClick merely raises the
 * flag; the loop sees it at its next test.
 */
#include "app/tform1.h"

#include "dtmf/decoder.h"
#include "dtmf/pollcycle.h"
#include "link/protocol.h"
#include "link/tblockserial.h"

#include <QApplication>

namespace {

void setAppCursor(Qt::CursorShape shape)
{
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
    // Cleared only after connecting, since ConnectBtnClick raises it through ResetBtnClick and the
    // loop would end before its first cycle.
    StopFlag = false;
    // FormActivate creates DTMFCodes before the first connection, so an active link implies that
    // it is set.
    TDtmfDecoder decoder(*DTMFCodes, DecoderClock::now());
    Serial->RaiseExcept = false;
    board::send(*Serial, QByteArrayLiteral(" "));
    pumpEvents();
    appendLog(QStringLiteral("Waiting for data"));
    setAppCursor(Qt::WaitCursor);

    const std::function<void()> pump = [this] { pumpEvents(); };
    dtmf::TLinkKeeper keeper([this](const QString &line) { appendLog(line); });
    while (!StopFlag && cycles < dtmf::MaxCycles) {
        dtmf::pollCycle(*Serial, decoder, keeper, pump);
        ++cycles;
        if (const std::optional<DtmfLine> line = decoder.takeLine(DecoderClock::now())) {
            appendLog(line->text);
            ShowPortStates();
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
