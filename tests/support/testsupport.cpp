#include "tests/support/testsupport.h"

#include "link/protocol.h"
#include "link/tblockserial.h"

#include <QApplication>
#include <QAbstractButton>
#include <QTest>

#ifdef DTMF_LOCAL_BOARD
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace testsupport {

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton confirmAnswer)
    : m_confirmAnswer(confirmAnswer)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(ModalPollMs);
}

void ModalAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || box->property("answered").toBool() || !box->isVisible())
        return;
    box->setProperty("answered", true);
    m_texts << box->text();
    if (m_onBox)
        m_onBox(box);
    QAbstractButton *button = box->button(QMessageBox::Ok);
    if (!button)
        button = box->button(m_confirmAnswer);
    if (button)
        button->click();
}

void when(QObject *context, std::function<bool()> condition, std::function<void()> action)
{
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context,
                     [timer, condition = std::move(condition), action = std::move(action)] {
                         if (!condition())
                             return;
                         timer->stop();
                         timer->deleteLater();
                         action();
                     });
    timer->start(ConditionPollMs);
}

PortListOverride::PortListOverride(QStringList names)
{
    TBlockSerial::SetPortSource([names] { return names; });
}

PortListOverride::~PortListOverride()
{
    TBlockSerial::SetPortSource({});
}

std::unique_ptr<Board> startBoard(const sim::Options &options)
{
    QString error;
    auto board = Board::create(options, &error);
    if (!board)
        QTest::qFail(qPrintable(QStringLiteral("simulated board did not start: ") + error), __FILE__, __LINE__);
    return board;
}

std::unique_ptr<TForm1> openForm(const QString &port)
{
    auto form = std::make_unique<TForm1>();
    form->Edit1->setText(port);
    form->show();
    form->activateWindow();
    if (!QTest::qWaitFor([&] { return form->startedUp(); }, StartupTimeoutMs))
        QTest::qFail("the window never ran its start-up", __FILE__, __LINE__);
    return form;
}

SilentLine::SilentLine()
{
#ifndef DTMF_LOCAL_BOARD
    sim::Options silent;
    silent.fault = sim::Fault::Silent;
    m_board = startBoard(silent);
    if (m_board)
        m_path = m_board->slavePath();
#else
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        QTest::qFail("no pseudo-terminal for the silent line", __FILE__, __LINE__);
        return;
    }
    m_path = QString::fromLocal8Bit(ptsname(m_master));
    termios raw{};
    tcgetattr(m_master, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_master, TCSANOW, &raw);
#endif
}

QByteArray SilentLine::drain()
{
    QByteArray data;
#ifndef DTMF_LOCAL_BOARD
    if (m_board) {
        for (const QByteArray &text : m_board->commandTexts())
            data += text + '\r';
        m_board->clearCommands();
    }
#else
    char chunk[256];
    const int flags = fcntl(m_master, F_GETFL);
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(m_master, chunk, sizeof chunk)) > 0;)
        data.append(chunk, n);
    fcntl(m_master, F_SETFL, flags);
#endif
    return data;
}

SilentLine::~SilentLine()
{
#ifdef DTMF_LOCAL_BOARD
    if (m_master >= 0)
        ::close(m_master);
#endif
}

bool ConnectedWindow::open(const QString &linkPath)
{
    board = startBoard();
    if (!board)
        return false;
    QString error;
    if (!linkPath.isEmpty() && !board->makeLink(linkPath, &error)) {
        QTest::qFail(qPrintable(QStringLiteral("no link to the simulated board: ") + error), __FILE__, __LINE__);
        return false;
    }
    ports = std::make_unique<PortListOverride>();
    answerer = std::make_unique<ModalAnswerer>();
    port = linkPath.isEmpty() ? board->slavePath() : board->portFor(linkPath);
    form = openForm(port);
    if (!form->Serial || !form->Serial->Active()) {
        QTest::qFail("the window did not connect to the simulated board", __FILE__, __LINE__);
        return false;
    }
    if (!QTest::qWaitFor([this] { return board->commandTexts().size() == 1; }, BoardTimeoutMs)) {
        QTest::qFail("the board never received the start-up reset", __FILE__, __LINE__);
        return false;
    }
    board->clearCommands();
    return true;
}

void ConnectedWindow::close()
{
    form.reset();
    answerer.reset();
    ports.reset();
    board.reset();
}

int countCommand(const Board &board, const QByteArray &text)
{
    const QList<QByteArray> texts = board.commandTexts();
    return int(texts.count(text));
}

int fillLine(TBlockSerial &link)
{
    // Far more than any pseudo-terminal holds.
    constexpr int MaxCommands = 2'000'000;
    for (int i = 0; i < MaxCommands; ++i) {
        link.SendString("c" + QByteArray::number(i) + board::Terminator);
        if (link.LastError() == TBlockSerial::ErrSendTimeout)
            return i;
        if (link.LastError() != TBlockSerial::ErrNone || !link.Active())
            return -1;
    }
    return -1;
}

QString missingPortError()
{
#ifdef Q_OS_WIN
    return systemErrorText(ERROR_FILE_NOT_FOUND);
#else
    return QStringLiteral("No such file or directory");
#endif
}

QString systemErrorText(int code)
{
    return qt_error_string(code);
}

bool noWindowsLeft()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QApplication::topLevelWidgets().isEmpty();
}

} // namespace testsupport
