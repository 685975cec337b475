#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

using DecoderClock = std::chrono::steady_clock;

// One change of the pin key, timed in milliseconds since the run began.
struct KeyChange {
    qint64 atMs = 0;
    QByteArray key;
    QString symbol;   // empty for a key the code table does not hold
};

// The symbols of one burst, handed out once the pins have been quiet long enough.
struct DtmfLine {
    QString text;
    QList<KeyChange> symbols;   // the changes that gave the symbols, in order
};

// The monitor's decoding state for one run: it is fed the key of every reading,
// notices changes (letter case counts), looks them up in the code table and
// gathers the symbols until the key has been steady for more than QuietTime.
class TDtmfDecoder
{
public:
    static constexpr auto QuietTime = std::chrono::seconds(1);

    using ChangeHook = std::function<void(const KeyChange &)>;

    TDtmfDecoder(QStringList codes, DecoderClock::time_point runStart);

    // Called for every key change, unknown keys included, before the symbol is gathered.
    void setChangeHook(ChangeHook hook) { m_onChange = std::move(hook); }

    // True when the key differs from the last one.
    bool feed(const QByteArray &key, DecoderClock::time_point now);
    // The pending symbols once more than QuietTime has passed since the last change
    // (or the last line); the quiet time then starts again.
    std::optional<DtmfLine> takeLine(DecoderClock::time_point now);
    // Whatever is pending, quiet or not: the end of a run.
    std::optional<DtmfLine> takeRest();

    QByteArray lastKey() const { return m_lastKey; }
    QString pendingText() const { return m_pending.text; }
    qint64 msSinceStart(DecoderClock::time_point t) const;

private:
    QStringList m_codes;
    DecoderClock::time_point m_runStart;
    DecoderClock::time_point m_lastChange;
    QByteArray m_lastKey;
    DtmfLine m_pending;
    ChangeHook m_onChange;
};
