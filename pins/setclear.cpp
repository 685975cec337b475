/*
 * Carries out one Set, Clear or Flip on the GPIO pin selected in the form. The click first makes
 * sure there is a link, calls StopBtnClick, and calls ShowPortStates if PortStates still starts
 * with '?'. Then it settles the operation, asks the board for the pin's level and sends the
 * command only after the user confirms. A successful send is followed by a wait, a log entry and a
 * second ShowPortStates.
 */
#include "app/tform1.h"

#include "app/tradiogroup.h"
#include "link/protocol.h"
#include "link/tblockserial.h"

void TForm1::SetClearBtnClick()
{
    if (!linkActive()) {
        ConnectBtnClick();
        if (!linkActive()) {
            showMessage(QStringLiteral("Device connection failed"));
            return;
        }
    }
    if (GPIOGrp->ItemIndex() < 0)
        return;
    StopBtnClick();
    if (PortStates[0] == '?')
        ShowPortStates();
    pumpEvents();

    // Read again because the events just pumped can change the selection.
    const int item = GPIOGrp->ItemIndex();
    if (item < 0)
        return;
    // Items run opposite to pin numbers: item 0 is pin 7 and item 7 is pin 0. PortStates is
    // indexed by item, the board commands by pin.
    const int pin = 7 - item;
    const QByteArray digit = QByteArray::number(pin);
    QByteArray operation;
    // Flip becomes the opposite of the level held in PortStates.
    if (SetRBtn->isChecked())
        operation = QByteArrayLiteral("set");
    else if (FlipRBtn->isChecked() && PortStates[item] == '0')
        operation = QByteArrayLiteral("set");
    else if (ClearRBtn->isChecked())
        operation = QByteArrayLiteral("clear");
    else if (FlipRBtn->isChecked() && PortStates[item] == '1')
        operation = QByteArrayLiteral("clear");
    else {
        showMessage(QStringLiteral("Select Set, Clear, or Flip operation"));
        return;
    }

    const std::optional<char> state = board::pinState(board::queryPin(*Serial, pin));
    // A reply too short to hold a level shows as '?'.
    const QString level = state ? QString(QChar::fromLatin1(*state)) : QStringLiteral("?");
    const QString upper = QString::fromLatin1(operation.toUpper());
    if (!confirm(QStringLiteral("Port %1 is %2, proceed with %3?")
                     .arg(QString::fromLatin1(digit), level, upper)))
        return;

    // Logged only for a command that went out; a refused one is reported, not passed off as sent.
    const bool linkUp = linkActive();
    if (linkUp)
        board::send(*Serial, QByteArrayLiteral("gpio ") + operation + ' ' + digit);
    if (!linkUp || Serial->LastError() != TBlockSerial::ErrNone) {
        const QString why = linkUp ? Serial->LastErrorDesc() : QStringLiteral("The port is not open");
        showMessage(QStringLiteral("Sending %1 command to GPIO failed, error %2").arg(upper, why));
        return;
    }
    board::sleepMs(board::AfterCommandWaitMs);
    appendLog(QStringLiteral("Sending %1 command to GPIO").arg(upper));
    ShowPortStates();
}
