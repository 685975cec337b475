#include "sim/gpioboardsim.h"
#include "sim/controlwire.h"

// The board's vocabulary, free of pseudo-terminals, so that a test on any system can
// name faults and symbols for a board that runs elsewhere.
namespace sim {

namespace {

constexpr quint8 ToneValidPin = 0x80;

struct FaultName {
    Fault fault;
    const char *name;
};

constexpr FaultName FaultNames[] = {
    {Fault::None, "none"},   {Fault::Silent, "silent"}, {Fault::Slow, "slow"}, {Fault::Split, "split"},
    {Fault::Garbage, "garbage"}, {Fault::Flood, "flood"}, {Fault::Deaf, "deaf"},
};

} // namespace

bool faultFromName(const QString &name, Fault *fault)
{
    for (const FaultName &entry : FaultNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            if (fault)
                *fault = entry.fault;
            return true;
        }
    }
    return false;
}

QString faultName(Fault fault)
{
    for (const FaultName &entry : FaultNames) {
        if (entry.fault == fault)
            return QLatin1String(entry.name);
    }
    return {};
}

QStringList faultNames()
{
    QStringList names;
    for (const FaultName &entry : FaultNames)
        names.append(QLatin1String(entry.name));
    return names;
}

// The board's own copy of the receiver's code and wiring, kept apart from the tool's table
// (dtmf/codetable.h) on purpose: a slip in either shows as a wrong symbol in the tests.
quint8 decoderCode(char symbol)
{
    if (symbol >= '1' && symbol <= '9')
        return static_cast<quint8>(symbol - '0');
    switch (symbol) {
    case '0': return 10;
    case '*': return 11;
    case '#': return 12;
    case 'A': case 'a': return 13;
    case 'B': case 'b': return 14;
    case 'C': case 'c': return 15;
    case 'D': case 'd': return 0;
    default: return 0xFF;
    }
}

quint8 pinsForCode(quint8 code, bool toneValid)
{
    // The receiver's outputs are wired out of order: Q1 -> pin 4, Q2 -> pin 5, Q3 -> pin 3, Q4 -> pin 6.
    quint8 pins = toneValid ? ToneValidPin : 0;
    if (code & 1) pins |= 1u << 4;
    if (code & 2) pins |= 1u << 5;
    if (code & 4) pins |= 1u << 3;
    if (code & 8) pins |= 1u << 6;
    return pins;
}

} // namespace sim

namespace sim::wire {

namespace {

constexpr int OptionFields = 6;
constexpr int PlanNumbers = 5;
const char Separator = ' ';
const char TimeSeparator = ':';

std::optional<qint64> number(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QByteArray options(const Options &options)
{
    return QByteArray::number(options.lowerCaseHex ? 1 : 0) + Separator + QByteArray::number(options.replyDelayUs)
           + Separator + faultName(options.fault).toLatin1() + Separator + QByteArray::number(options.slowReplyMs)
           + Separator + QByteArray::number(options.splitGapMs) + Separator + QByteArray::number(options.seed);
}

std::optional<Options> options(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(Separator);
    if (fields.size() != OptionFields)
        return std::nullopt;
    Options result;
    const auto lower = number(fields[0]);
    const auto delay = number(fields[1]);
    const auto slow = number(fields[3]);
    const auto split = number(fields[4]);
    bool seedOk = false;
    result.seed = fields[5].toUInt(&seedOk);
    if (!lower || !delay || !slow || !split || !seedOk || !faultFromName(QString::fromLatin1(fields[2]), &result.fault))
        return std::nullopt;
    result.lowerCaseHex = *lower != 0;
    result.replyDelayUs = int(*delay);
    result.slowReplyMs = int(*slow);
    result.splitGapMs = int(*split);
    return result;
}

QByteArray plan(const BurstPlan &plan)
{
    return QByteArray::number(plan.toneMs) + Separator + QByteArray::number(plan.pauseMs) + Separator
           + QByteArray::number(plan.gapMs) + Separator + QByteArray::number(plan.repeat) + Separator
           + QByteArray::number(plan.startDelayMs) + Separator + plan.symbols.toHex();
}

std::optional<BurstPlan> plan(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(Separator);
    if (fields.size() != PlanNumbers + 1)
        return std::nullopt;
    std::optional<qint64> values[PlanNumbers];
    for (int i = 0; i < PlanNumbers; ++i) {
        values[i] = number(fields[i]);
        if (!values[i])
            return std::nullopt;
    }
    BurstPlan result;
    result.toneMs = int(*values[0]);
    result.pauseMs = int(*values[1]);
    result.gapMs = int(*values[2]);
    result.repeat = int(*values[3]);
    result.startDelayMs = int(*values[4]);
    result.symbols = QByteArray::fromHex(fields[5]);
    return result;
}

QByteArray commands(const QList<ReceivedCommand> &log, qsizetype from)
{
    QByteArray text = QByteArray::number(log.size());
    for (qsizetype i = qMax<qsizetype>(0, from); i < log.size(); ++i)
        text += Separator + QByteArray::number(log[i].atNs) + TimeSeparator + log[i].text.toHex();
    return text;
}

std::optional<CommandsSince> commands(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(Separator);
    const auto total = number(fields.value(0));
    if (!total)
        return std::nullopt;
    CommandsSince result;
    result.total = qsizetype(*total);
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const qsizetype colon = fields[i].indexOf(TimeSeparator);
        const auto atNs = number(fields[i].left(colon));
        if (colon < 0 || !atNs)
            return std::nullopt;
        result.entries.append({*atNs, QByteArray::fromHex(fields[i].mid(colon + 1))});
    }
    return result;
}

} // namespace sim::wire
