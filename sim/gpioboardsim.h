#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

// An eight-pin serial GPIO board with a DTMF receiver on pins 3..7, served on a
// pseudo-terminal so the tool can open it like the real USB board.
namespace sim {

// A command line keeps its first MaxLineBytes bytes; the rest up to its carriage return is dropped,
// and the line is then recorded and answered as it was cut (no real command is that long).
inline constexpr int MaxLineBytes = 256;

struct BurstPlan {
    QByteArray symbols;      // DTMF symbols of one burst, e.g. "123A": 0-9 * # A-D
    int toneMs = 40;         // each symbol's tone time
    int pauseMs = 40;        // pause after each tone
    int gapMs = 3000;        // extra quiet after a burst's last pause, before the next burst
    int repeat = 1;          // number of bursts; 0 = forever
    int startDelayMs = 0;    // quiet before the first burst
};

// What goes wrong with a real board; any of them can be switched on and off while it runs.
enum class Fault {
    None,
    Silent,    // commands are read, recorded and carried out, but never answered
    Slow,      // every reply goes out slowReplyMs after its command was read; later ones queue behind
    Split,     // every reply goes out in two pieces (cut in its middle), splitGapMs apart
    Garbage,   // every reply is replaced by 0..64 random bytes (NUL and bytes above 127 included)
    Flood,     // the board writes unasked bytes as fast as the line takes them; commands still answered
    Deaf,      // the board reads nothing, so the client's writes back up and finally block
};

struct Options {
    bool lowerCaseHex = false;   // "gpio readall" answers e.g. "a0" instead of "A0"
    int replyDelayUs = 0;        // wait before each reply (about 1000 models a USB board)
    Fault fault = Fault::None;
    int slowReplyMs = 25;        // Slow: each reply comes this late (the tool's receive gives up after 10 ms)
    int splitGapMs = 3;          // Split: gap between the two pieces of a reply
    quint32 seed = 1;            // Garbage/Flood: the random bytes restart from this seed at every setOptions()
    bool keepLog = true;         // off for a board left running for hours: the command log would grow without end
};

// "none", "silent", "slow", "split", "garbage", "flood", "deaf" (any letter case). False for anything else.
bool faultFromName(const QString &name, Fault *fault);
QString faultName(Fault fault);
QStringList faultNames();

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

    // Plugs the board in on a fresh pseudo-terminal (a new slavePath() once it was unplugged).
    bool start(QString *error = nullptr);
    void stop();
    // Unplugs the board as a pulled USB cable does: the pseudo-terminal's master side and the board's
    // own slave fd are closed now, so a client sees hang-up. The command log is kept, slavePath() still
    // names the old terminal, isRunning() is false; start() plugs in again, makeLink() re-points a link.
    void hangUp();
    bool isRunning() const;
    QString slavePath() const;
    // Makes linkPath a symbolic link to slavePath(), replacing a link left by a board that ended;
    // refused on a file that is not a link, or a link to another running board's terminal.
    bool makeLink(const QString &linkPath, QString *error = nullptr);
    // After hangUp(): start() again and point linkPath, this board's own link, at the new terminal.
    // The old link is dropped first: its terminal's number may already be another running
    // board's, made within the same clock tick as the link, where makeLink() cannot tell it stale.
    bool replug(const QString &linkPath, QString *error = nullptr);

    // Takes effect for the next command; a running flood stops or starts at once.
    void setOptions(const Options &options);
    Options options() const;
    // Called on the board's thread for every command, before its reply; keep it short.
    void setCommandHook(CommandHook hook);

    // What a receiver on pins 3..7 shows at a steady-clock time; it replaces the burst plan while set.
    // Called with the board's lock held, from any thread.
    using ReceiverPinsAt = std::function<quint8(qint64 tNs)>;
    void setReceiver(ReceiverPinsAt pinsAt);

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

// The terminal that linkPath leads to when a running board (in any process) holds it, or a client
// holds it for exclusive use; empty otherwise.
QString heldTerminal(const QString &linkPath);

quint8 decoderCode(char symbol);
quint8 pinsForCode(quint8 code, bool toneValid);

} // namespace sim
