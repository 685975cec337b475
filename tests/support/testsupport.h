#pragma once

#include "app/tform1.h"
#include "sim/gpioboardsim.h"
#include "tests/support/testboard.h"

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <functional>

class TBlockSerial;
#include <memory>

namespace testsupport {

inline constexpr int ModalPollMs = 2;
inline constexpr int ConditionPollMs = 1;
inline constexpr int StartupTimeoutMs = 5000;
inline constexpr int BoardTimeoutMs = 5000;

// Answers every modal message box that opens while it lives: OK boxes with OK,
// Yes/No questions with the chosen answer. Records each box's text in order.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit ModalAnswerer(QMessageBox::StandardButton confirmAnswer = QMessageBox::Yes);

    void setConfirmAnswer(QMessageBox::StandardButton answer) { m_confirmAnswer = answer; }
    // Runs while a box is open, before it is answered (for checks that need the box up).
    void setOnBox(std::function<void(QMessageBox *)> onBox) { m_onBox = std::move(onBox); }
    QStringList texts() const { return m_texts; }

private:
    void poll();

    QTimer m_timer;
    QMessageBox::StandardButton m_confirmAnswer;
    std::function<void(QMessageBox *)> m_onBox;
    QStringList m_texts;
};

// Runs action once, as soon as condition holds; it is checked between events,
// so it also fires inside the window's own loops (the monitor, a modal box).
void when(QObject *context, std::function<bool()> condition, std::function<void()> action);

// The system's port list as the tests want it; restores the real one when destroyed.
class PortListOverride
{
public:
    explicit PortListOverride(QStringList names = {});
    ~PortListOverride();
    PortListOverride(const PortListOverride &) = delete;
    PortListOverride &operator=(const PortListOverride &) = delete;
};

// Starts a simulated board; fails the calling test if there is none to be had.
std::unique_ptr<Board> startBoard(const sim::Options &options = {});

// A window on the given port, shown and activated, with its start-up finished.
std::unique_ptr<TForm1> openForm(const QString &port);

// A serial line with nobody on the far end: everything sent is swallowed, nothing comes back.
// Without pseudo-terminals it is a remote board that answers nothing.
class SilentLine
{
public:
    SilentLine();
    ~SilentLine();
    SilentLine(const SilentLine &) = delete;
    SilentLine &operator=(const SilentLine &) = delete;
    QString path() const { return m_path; }
    // What the tool has written to the line so far (and not drained before).
    QByteArray drain();

private:
    int m_master = -1;
    std::unique_ptr<Board> m_board;
    QString m_path;
};

// A window connected to a fresh simulated board, the start-up reset already
// received and forgotten, with every box answered.
struct ConnectedWindow
{
    std::unique_ptr<Board> board;
    std::unique_ptr<PortListOverride> ports;
    std::unique_ptr<ModalAnswerer> answerer;
    std::unique_ptr<TForm1> form;

    // False (the test has failed) when the board or the connection did not come up.
    // The name the window was opened on.
    QString port;

    // With a link path the window opens the board through that symbolic link
    // (a remote board through its own link, whatever the path).
    bool open(const QString &linkPath = {});
    void close();
};

int countCommand(const Board &board, const QByteArray &text);

// A port name that no system has, and the error its connection attempt reports.
#ifdef Q_OS_WIN
inline const QString MissingPort = QStringLiteral("COM99");
#else
inline const QString MissingPort = QStringLiteral("/dev/no-such-board");
#endif
QString missingPortError();
// The system's text for an error code (Windows: what FormatMessage gives, as Qt reports it).
QString systemErrorText(int code);

// Sends commands numbered from 0 ("c0", "c1", ...) until the line takes one no more, as
// happens with a board that stopped reading. Returns how many were taken whole before that
// one, or -1 when the line never filled.
int fillLine(TBlockSerial &link);

// True when no top-level window remains (deferred deletions are flushed first).
bool noWindowsLeft();

} // namespace testsupport
