#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// An eight-pin serial GPIO board with a DTMF receiver on pins 3..7, served on a
// pseudo-terminal so the tool can open it like the real USB board.
namespace sim {

struct BurstPlan {
    QByteArray symbols;      // DTMF symbols of one burst, e.g. "123A": 0-9 * # A-D
    int toneMs = 40;         // each symbol's tone time
    int pauseMs = 40;        // pause after each tone
    int gapMs = 3000;        // extra quiet after a burst's last pause, before the next burst
    int repeat = 1;          // number of bursts; 0 = forever
    int startDelayMs = 0;    // quiet before the first burst
};

struct Options {
    bool lowerCaseHex = false;   // "gpio readall" answers e.g. "a0" instead of "A0"
    int replyDelayUs = 0;        // wait before each reply (about 1000 models a USB board)
};

struct ReceivedCommand {
    qint64 atNs;                 // steady-clock ns at the moment the CR was read
    QByteArray text;             // without the CR
};

class GpioBoardSim {
public:
    using CommandHook = std::function<void(const ReceivedCommand &)>;

    explicit GpioBoardSim(const Options &options = {});
    ~GpioBoardSim();
    GpioBoardSim(const GpioBoardSim &) = delete;
    GpioBoardSim &operator=(const GpioBoardSim &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const;
    QString slavePath() const;
    bool makeLink(const QString &linkPath, QString *error = nullptr);

    void setOptions(const Options &options);
    // Called on the board's thread for every command, before its reply; keep it short.
    void setCommandHook(CommandHook hook);

    void play(const BurstPlan &plan);
    bool planFinished() const;
    void setDriven(quint8 levels);
    quint8 levels() const;

    QList<ReceivedCommand> commands() const;
    QList<QByteArray> commandTexts() const;
    void clearCommands();

    static qint64 nowNs();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

quint8 decoderCode(char symbol);
quint8 pinsForCode(quint8 code, bool toneValid);

} // namespace sim
