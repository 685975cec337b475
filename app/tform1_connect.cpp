/*
 * Connects to the port named in Edit1, then resets the board, which also raises StopFlag and so
 * ends a running monitor loop.
 */
#include "app/tform1.h"

#include "link/board.h"
#include "link/tblockserial.h"

namespace {
constexpr int TakeOverNameLength = 4;   // a single "COMn" port is taken over
} // namespace

void TForm1::ConnectBtnClick()
{
    if (!Serial)
        return;
    const QString listing = TBlockSerial::GetSerialPortNames();
    appendLog(listing);
    // COM3 alone is four characters and is taken over; COM10, with five, is not.
    if (listing.size() == TakeOverNameLength && !PortFromCommandLine)
        Edit1->setText(listing);
    QString failure;
    const bool connected = board::connect(*Serial, Edit1->text(), &failure);
    // Levels read over an earlier link say nothing about this one; '?' makes SetClearBtnClick read
    // them again.
    PortStates.fill('?');
    if (!connected) {
        showMessage(failure);
        return;
    }
    appendLog(Serial->Device() + QStringLiteral(" connected"));
    ResetBtnClick();
    board::sleepMs(board::ConnectSettleMs);
}

void TForm1::ResetBtnClick()
{
    StopFlag = true;
    if (Serial)
        board::reset(*Serial);
}
