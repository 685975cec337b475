#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class TBlockSerial;
class TRadioGroup;
class TDrawGrid;

// The one window: every control, all state, every handler. Handlers call one
// another directly, and the monitor loop pumps events so that the others can
// run nested inside it.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *ResetBtn = nullptr;
    QPushButton *MonitorBtnClick = nullptr;
    QPushButton *StopBtn = nullptr;
    QPushButton *ConnectBtn = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    TRadioGroup *GPIOGrp = nullptr;
    QRadioButton *SetRBtn = nullptr;
    QRadioButton *ClearRBtn = nullptr;
    QPushButton *SetClearBtn = nullptr;
    QRadioButton *FlipRBtn = nullptr;
    TDrawGrid *DrawGrid1 = nullptr;
    QLabel *Label2 = nullptr;
    std::unique_ptr<TBlockSerial> Serial;
    bool StopFlag = false;
    // A port named on the command line is never replaced by the single listed port.
    bool PortFromCommandLine = false;
    std::unique_ptr<QStringList> DTMFCodes;
    std::array<char, 8> PortStates{};

    // tform1.cpp (with FormCloseQuery below)
    void FormActivate();
    // tform1_connect.cpp
    void ConnectBtnClick();
    void ResetBtnClick();
    // tform1_monitor.cpp
    void MonitorBtnClickClick();
    void StopBtnClick();
    // tform1_setclear.cpp
    void SetClearBtnClick();
    // tform1_indicators.cpp
    void ShowPortStates();

    bool startedUp() const { return m_startedUp; }
    QStringList logLines() const;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCloseQuery(bool &canClose);
    void buildLayout();
    void appendLog(const QString &line);
    void clearLog();
    void showMessage(const QString &text);
    bool confirm(const QString &text);
    bool linkActive() const;
    void pumpEvents();

    bool m_activationSeen = false;
    bool m_startedUp = false;
    bool m_logHasLines = false;
};
