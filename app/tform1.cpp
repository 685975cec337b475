/*
 * Builds the window at fixed pixel positions and holds what the handlers share: start-up, closing,
 * the log in Memo1, message boxes and event pumping. The first activation queues FormActivate,
 * which creates Serial and DTMFCodes and then tries to connect; until it has run, Serial is null
 * and linkActive() is false. Closing raises StopFlag, the same flag that ends the monitor loop.
 * Log text goes through appendLog and clearLog, which keep m_logHasLines in step with the
 * document.
 */
#include "app/tform1.h"

#include "app/tradiogroup.h"
#include "app/twrapbutton.h"
#include "dtmf/codetable.h"
#include "link/protocol.h"
#include "link/tblockserial.h"
#include "pins/tdrawgrid.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace {

QFont windowFont(int pixelSize)
{
    // Where the designed face is missing, fall back to faces of the same widths.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Pixels rather than points, because the controls have fixed pixel sizes and point sizes would
    // grow with the screen's DPI.
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
{
    board::useFineSleeps();
    buildLayout();
}

TForm1::~TForm1() = default;

void TForm1::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("DTMF Hardware Test"));
    setFont(windowFont(10));
    setGeometry(272, 132, 609, 557);

    Label1 = new QLabel(QStringLiteral("ComPort:"), this);
    Label1->setGeometry(7, 13, 43, 13);

    Edit1 = new QLineEdit(QStringLiteral("COM4"), this);
    Edit1->setGeometry(59, 7, 98, 21);
    Label1->setBuddy(Edit1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(249, 12, 306, 229);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    ResetBtn = new QPushButton(QStringLiteral("Reset All"), this);
    ResetBtn->setGeometry(16, 160, 75, 25);

    MonitorBtnClick = new QPushButton(QStringLiteral("Monitor DTMF data"), this);
    MonitorBtnClick->setGeometry(15, 97, 138, 25);

    StopBtn = new QPushButton(QStringLiteral("STOP"), this);
    StopBtn->setGeometry(17, 127, 61, 20);

    ConnectBtn = new TWrapButton(QStringLiteral("Connect DTFM decoder to this port'"), this);
    ConnectBtn->setGeometry(8, 40, 145, 49);
    ConnectBtn->setFont(windowFont(13));

    GroupBox2 = new QGroupBox(QStringLiteral("Debug Box"), this);
    GroupBox2->setGeometry(8, 248, 433, 177);

    Label2 = new QLabel(QStringLiteral("Current port states (Red = on)"), GroupBox2);
    Label2->setGeometry(16, 112, 139, 13);

    // Items run from pin 7 down to pin 0, so item i stands for pin 7 - i; item 2, for instance, is
    // pin 5. SetClearBtnClick relies on this order.
    GPIOGrp = new TRadioGroup(QStringLiteral("Selet a GPIO Port to change"),
                              {QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("5"),
                               QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"),
                               QStringLiteral("1"), QStringLiteral("0")},
                              8, GroupBox2);
    GPIOGrp->setGeometry(16, 24, 369, 49);
    GPIOGrp->SetItemIndex(0);

    SetRBtn = new QRadioButton(QStringLiteral("Set"), GroupBox2);
    SetRBtn->setGeometry(24, 80, 49, 17);
    ClearRBtn = new QRadioButton(QStringLiteral("Clear"), GroupBox2);
    ClearRBtn->setGeometry(80, 80, 65, 17);
    SetClearBtn = new QPushButton(QStringLiteral("Go!"), GroupBox2);
    SetClearBtn->setGeometry(288, 80, 75, 25);
    // Shares its parent with Set and Clear, which makes Qt keep the three mutually exclusive. None
    // of them starts checked.
    FlipRBtn = new QRadioButton(QStringLiteral("Flip"), GroupBox2);
    FlipRBtn->setGeometry(144, 80, 81, 17);

    DrawGrid1 = new TDrawGrid(GroupBox2);
    DrawGrid1->setGeometry(16, 128, 361, 25);

    const std::pair<QWidget *, const char *> names[] = {
        {Label1, "Label1"},       {Edit1, "Edit1"},         {Memo1, "Memo1"},
        {ResetBtn, "ResetBtn"},   {MonitorBtnClick, "MonitorBtnClick"},
        {StopBtn, "StopBtn"},     {ConnectBtn, "ConnectBtn"}, {GroupBox2, "GroupBox2"},
        {GPIOGrp, "GPIOGrp"},     {SetRBtn, "SetRBtn"},     {ClearRBtn, "ClearRBtn"},
        {SetClearBtn, "SetClearBtn"}, {FlipRBtn, "FlipRBtn"}, {DrawGrid1, "DrawGrid1"},
        {Label2, "Label2"},
    };
    for (const auto &[control, name] : names)
        control->setObjectName(QLatin1String(name));

    QList<QWidget *> tabOrder = {Edit1, Memo1, ResetBtn, MonitorBtnClick, StopBtn, ConnectBtn};
    for (int i = 0; i < GPIOGrp->count(); ++i)
        tabOrder << GPIOGrp->button(i);
    tabOrder << SetRBtn << ClearRBtn << SetClearBtn << FlipRBtn << DrawGrid1;
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    connect(ConnectBtn, &QPushButton::clicked, this, &TForm1::ConnectBtnClick);
    connect(ResetBtn, &QPushButton::clicked, this, &TForm1::ResetBtnClick);
    connect(MonitorBtnClick, &QPushButton::clicked, this, &TForm1::MonitorBtnClickClick);
    connect(StopBtn, &QPushButton::clicked, this, &TForm1::StopBtnClick);
    connect(SetClearBtn, &QPushButton::clicked, this, &TForm1::SetClearBtnClick);
}

bool TForm1::event(QEvent *event)
{
    // Start-up runs once, right after the first activation has been delivered,
    // so that its message boxes do not run inside the activation itself.
    if (event->type() == QEvent::WindowActivate && !m_activationSeen) {
        m_activationSeen = true;
        QTimer::singleShot(0, this, &TForm1::FormActivate);
    }
    return QWidget::event(event);
}

void TForm1::FormActivate()
{
    Serial = std::make_unique<TBlockSerial>();
    Serial->RaiseExcept = false;
    DTMFCodes = std::make_unique<QStringList>(buildDtmfCodes());
    // Set before connecting, as ConnectBtnClick may hold this call in a modal box; startedUp() is
    // already true while that box is open.
    m_startedUp = true;
    ConnectBtnClick();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

// The close event may arrive nested in the monitor loop through pumpEvents. That loop cannot end
// until this call returns, so the flag is left for its next test.
void TForm1::FormCloseQuery(bool &canClose)
{
    StopFlag = true;
    pumpEvents();
    canClose = true;
}

// An empty document and a log of one empty line both read as an empty string, and splitting that
// gives one element. m_logHasLines tells them apart: a cleared log gives no lines, a log holding a
// single empty line gives one.
QStringList TForm1::logLines() const
{
    if (!m_logHasLines && Memo1->document()->isEmpty())
        return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

// Starts a new block only if something stands before it, so the first line has no blank line above
// it. Text already in the memo counts too, even when it did not come from here. The line goes to
// the document's end, wherever the caret is.
void TForm1::appendLog(const QString &line)
{
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    if (m_logHasLines || !Memo1->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    m_logHasLines = true;
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm1::clearLog()
{
    Memo1->clear();
    m_logHasLines = false;
}

void TForm1::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

// Enter answers Yes through the default button; Escape counts as No and returns false.
bool TForm1::confirm(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool TForm1::linkActive() const
{
    return Serial && Serial->Active();
}

// Handlers can run nested in this call, so StopFlag, the selection and the link may have changed
// when it returns.
void TForm1::pumpEvents()
{
    QCoreApplication::processEvents();
}
