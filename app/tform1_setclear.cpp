/*
 * Sets, clears or flips one GPIO pin: connects if need be, stops the monitor, asks for
 * confirmation, sends the command and reads the pins again.
 */
#include "app/tform1.h"

#include "app/tradiogroup.h"
#include "link/board.h"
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
    // Column 0 is the last one ShowPortStates asks for, so '?' there means that no sweep has
    // filled it yet.
    if (PortStates[0] == '?')
        ShowPortStates();
    pumpEvents();

    // Taken again because the pumped events may have changed the selection.
    const int item = GPIOGrp->ItemIndex();
    if (item < 0)
        return;
    const int pin = 7 - item;
    // Flip needs a known level: '0' gives Set and '1' gives Clear, while '?' matches no branch and
    // ends in the message.
    std::optional<board::Drive> drive;
    if (SetRBtn->isChecked())
        drive = board::Drive::Set;
    else if (FlipRBtn->isChecked() && PortStates[item] == '0')
        drive = board::Drive::Set;
    else if (ClearRBtn->isChecked())
        drive = board::Drive::Clear;
    else if (FlipRBtn->isChecked() && PortStates[item] == '1')
        drive = board::Drive::Clear;
    else {
        showMessage(QStringLiteral("Select Set, Clear, or Flip operation"));
        return;
    }

    const std::optional<char> state = board::readPinState(*Serial, pin);
    // A reply too short to hold a level shows as '?'.
    const QString level = board::stateText(state);
    const QString upper = board::driveName(*drive);
    if (!confirm(QStringLiteral("Port %1 is %2, proceed with %3?").arg(pin).arg(level, upper)))
        return;

    // Logged only for a command that went out; a refused one is reported, not passed off as sent.
    QString failure;
    if (!board::drivePin(*Serial, pin, *drive, &failure)) {
        showMessage(failure);
        return;
    }
    appendLog(QStringLiteral("Sending %1 command to GPIO").arg(upper));
    // Brings PortStates up to date, so the next Flip starts from the new level.
    ShowPortStates();
}
