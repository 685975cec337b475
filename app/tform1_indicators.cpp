#include "app/tform1.h"

#include "link/board.h"
#include "link/tblockserial.h"
#include "pins/tdrawgrid.h"

void TForm1::ShowPortStates()
{
    if (!linkActive())
        return;
    // Column c shows pin 7 - c, so pin 0 (the rightmost circle) is asked first.
    for (int col = TDrawGrid::ColCount - 1; col >= 0; --col) {
        const int pin = TDrawGrid::ColCount - 1 - col;
        QColor fill = TDrawGrid::NoColour;
        if (const std::optional<char> state = board::readPinState(*Serial, pin)) {
            PortStates[col] = *state;
            fill = *state == '0' ? QColor(Qt::black) : QColor(Qt::red);
        }
        DrawGrid1->PaintCircle(col, fill);
    }
}
