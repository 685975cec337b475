#include "dtmf/codetable.h"

namespace {

constexpr const char *DtmfCodeEntries[16] = {
    "90=1", "A0=2", "B0=3", "D8=A",
    "88=4", "98=5", "A8=6", "E8=B",
    "B8=7", "C0=8", "D0=9", "F8=C",
    "F0=*", "E0=0", "C8=#", "80=D",
};

} // namespace

QStringList buildDtmfCodes()
{
    QStringList codes;
    for (const char *entry : DtmfCodeEntries)
        codes << QString::fromLatin1(entry);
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
