#include "app/tform1.h"

#include "link/protocol.h"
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
    if (listing.size() == TakeOverNameLength && !PortFromCommandLine)
        Edit1->setText(listing);
    Serial->Connect(Edit1->text());
    PortStates.fill('?');
    if (Serial->LastError() != TBlockSerial::ErrNone) {
        showMessage(QStringLiteral("Connection to %1 failed, error %2")
                        .arg(portNameForMessage(Edit1->text()), Serial->LastErrorDesc()));
        return;
    }
    appendLog(Serial->Device() + QStringLiteral(" connected"));
    ResetBtnClick();
    board::sleepMs(board::AfterCommandWaitMs);
}

void TForm1::ResetBtnClick()
{
    StopFlag = true;
    if (Serial)
        board::send(*Serial, QByteArrayLiteral("gpio reset"));
    board::sleepMs(board::AfterCommandWaitMs);
}
