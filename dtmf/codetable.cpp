#include "dtmf/codetable.h"

namespace dtmf {

std::optional<char> symbolOfPins(quint8 pins)
{
    for (const Code &code : Codes) {
        if (code.pins == (pins & ReceiverMask))
            return code.symbol;
    }
    return std::nullopt;
}

} // namespace dtmf

// The board's key is the pins in two hex digits, as its "gpio readall" reply gives them.
QStringList buildDtmfCodes()
{
    QStringList codes;
    for (const dtmf::Code &code : dtmf::Codes)
        codes << QStringLiteral("%1").arg(uint(code.pins), 2, 16, QLatin1Char('0')).toUpper() + QLatin1Char('=')
                     + QLatin1Char(code.symbol);
    return codes;
}

QString lookUpDtmfSymbol(const QStringList &codes, const QString &key)
{
    for (const QString &entry : codes) {
        const qsizetype separator = entry.indexOf(QLatin1Char('='));
        if (separator < 0)
            continue;
        if (QStringView(entry).left(separator).compare(key, Qt::CaseInsensitive) == 0)
            return entry.mid(separator + 1);
    }
    return {};
}
