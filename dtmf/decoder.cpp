/*
 * Turns a stream of pin keys into lines of symbols. feed() drops repeated keys and gathers the
 * symbols of new ones in m_pending, which takeLine() and takeRest() empty. The clock is never read
 * here: callers pass in each time point.
 */
#include "dtmf/decoder.h"

#include "dtmf/codetable.h"

#include <utility>

TDtmfDecoder::TDtmfDecoder(QStringList codes, DecoderClock::time_point runStart)
    : m_codes(std::move(codes))
    , m_runStart(runStart)
    , m_lastChange(runStart)
{
}

bool TDtmfDecoder::feed(const QByteArray &key, DecoderClock::time_point now)
{
    if (key == m_lastKey)
        return false;
    m_lastKey = key;
    const KeyChange change{msSinceStart(now), key, lookUpDtmfSymbol(m_codes, QString::fromLatin1(key))};
    if (m_onChange)
        m_onChange(change);
    if (!change.symbol.isEmpty()) {
        m_pending.text += change.symbol;
        m_pending.symbols << change;
    }
    // Keys without a symbol restart the quiet time too, so a line waits until the pins are steady,
    // whatever they show.
    m_lastChange = now;
    return true;
}

std::optional<DtmfLine> TDtmfDecoder::takeLine(DecoderClock::time_point now)
{
    if (now - m_lastChange <= QuietTime || m_pending.text.isEmpty())
        return std::nullopt;
    m_lastChange = now;
    return takeRest();
}

std::optional<DtmfLine> TDtmfDecoder::takeRest()
{
    if (m_pending.text.isEmpty())
        return std::nullopt;
    return std::exchange(m_pending, DtmfLine{});
}

qint64 TDtmfDecoder::msSinceStart(DecoderClock::time_point t) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - m_runStart).count();
}
