#include "tone/sequence.h"

#include "common/units.h"
#include "tone/bandfilter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <random>

namespace tone {

namespace {

// Steady sines run on a recurrence, restarted from exact values this often so that rounding stays
// far under a sample's step.
constexpr qint64 OscillatorResyncSamples = 4800;

QString ms(double value)
{
    return QString::number(value, 'g', 10) + QStringLiteral(" ms");
}

QString db(double value)
{
    return QString::number(value, 'g', 10) + QStringLiteral(" dB");
}

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

double amplitude(double dbfs)
{
    return FullScale * std::pow(10.0, dbfs / 20.0);
}

double sinePower(double dbfs)
{
    const double a = amplitude(dbfs);
    return a * a / 2;
}

// The noise's standard deviation after the band filter, in sample units; 0 without noise.
double noiseSigma(const Sequence &s)
{
    const std::optional<double> dbfs = noisePowerDbfs(s);
    return dbfs ? std::sqrt(sinePower(*dbfs)) : 0;
}

double mixGain(const Sequence &s)
{
    if (!s.mix)
        return 0;
    return std::pow(10.0, (s.mixDbfs - soundingLevelDbfs(s.mix->samples, s.mix->rate)) / 20.0);
}

double mixPeak(const Sequence &s)
{
    if (!s.mix)
        return 0;
    int peak = 0;
    for (const qint16 v : s.mix->samples)
        peak = std::max(peak, std::abs(int(v)));
    return peak * mixGain(s);
}

QString steadyProblem(const SteadyTone &t, const QString &name, int rate)
{
    if (!within(t.hz, MinSteadyHz, rate / 2.0 - 1))
        return QStringLiteral("%1 of %2 Hz is not between %3 Hz and the rate's half (%4 Hz)")
            .arg(name).arg(t.hz).arg(MinSteadyHz).arg(rate / 2);
    if (!within(t.levelDbfs, MinLevelDbfs, 0))
        return QStringLiteral("%1 level %2 dBFS is not between %3 and 0 dBFS").arg(name).arg(t.levelDbfs).arg(MinLevelDbfs);
    return {};
}

// What lies under the tones, for a refusal's wording.
QString impairmentWords(const Sequence &s)
{
    QStringList words;
    if (s.snrDb)
        words << QStringLiteral("noise at %1").arg(db(*s.snrDb));
    else if (s.noiseDbfs)
        words << QStringLiteral("noise at %1 dBFS").arg(*s.noiseDbfs);
    if (!s.dialTone.empty())
        words << QStringLiteral("the dial tone");
    if (s.thirdTone)
        words << QStringLiteral("the third tone");
    if (s.mix)
        words << QStringLiteral("the mix at %1 dBFS").arg(s.mixDbfs);
    return words.isEmpty() ? QString() : QStringLiteral(" and ") + words.join(QStringLiteral(", "));
}

QString symbolName(const Sequence &sequence, std::size_t index)
{
    return QStringLiteral("symbol %1 ('%2')").arg(index + 1).arg(sequence.symbols[index].symbol);
}

// Gain of a raised-cosine rise over rampSamples, k samples into it.
double rampGain(qint64 k, qint64 rampSamples)
{
    return 0.5 * (1.0 - std::cos(Pi * double(k) / double(rampSamples)));
}

// Standard normal draws from a generator whose sequence is the same on every platform.
class Gaussian
{
public:
    explicit Gaussian(quint32 seed) : m_engine(seed) {}

    double next()
    {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        for (;;) {
            // Box-Muller, both of its values; u1 in (0, 1] so that the logarithm is finite.
            const double u1 = (double(m_engine()) + 1.0) / 4294967296.0;
            const double u2 = double(m_engine()) / 4294967296.0;
            const double r = std::sqrt(-2.0 * std::log(u1));
            const double first = r * std::cos(2.0 * Pi * u2);
            const double second = r * std::sin(2.0 * Pi * u2);
            if (std::abs(first) > NoisePeakSigmas || std::abs(second) > NoisePeakSigmas)
                continue;
            m_spare = second;
            m_hasSpare = true;
            return first;
        }
    }

private:
    std::mt19937 m_engine;
    double m_spare = 0;
    bool m_hasSpare = false;
};

// Everything under the tones, sample by sample from the sequence's first sample.
class Impairment
{
public:
    explicit Impairment(const Sequence &s)
        : m_gaussian(s.noiseSeed), m_band(telephoneBand(s.rate)), m_mix(s.mix), m_mixGain(mixGain(s))
    {
        const double sigma = noiseSigma(s);
        if (sigma > 0) {
            m_noiseScale = sigma / std::sqrt(powerGain(telephoneBand(s.rate), s.rate));
            for (qint64 i = samplesFor(NoiseWarmUpMs, s.rate); i > 0; --i)
                m_band.process(m_gaussian.next());
        }
        for (const SteadyTone &t : s.dialTone)
            m_sines.push_back({2 * Pi * t.hz / s.rate, amplitude(t.levelDbfs)});
        if (s.thirdTone)
            m_sines.push_back({2 * Pi * s.thirdTone->hz / s.rate, amplitude(s.thirdTone->levelDbfs)});
        for (Sine &sine : m_sines)
            sine.coefficient = 2 * std::cos(sine.step);
    }

    double next()
    {
        double value = 0;
        if (m_noiseScale > 0)
            value += m_noiseScale * m_band.process(m_gaussian.next());
        for (Sine &sine : m_sines) {
            // A two-term recurrence between exact values taken every OscillatorResyncSamples.
            double v;
            if (m_at % OscillatorResyncSamples < 2) {
                v = std::sin(sine.step * double(m_at));
            } else {
                v = sine.coefficient * sine.previous - sine.beforePrevious;
            }
            sine.beforePrevious = sine.previous;
            sine.previous = v;
            value += sine.amplitude * v;
        }
        if (m_mix && !m_mix->samples.empty())
            value += m_mixGain * m_mix->samples[std::size_t(m_at % qint64(m_mix->samples.size()))];
        ++m_at;
        return value;
    }

private:
    struct Sine
    {
        double step;
        double amplitude;
        double coefficient = 0;
        double previous = 0;
        double beforePrevious = 0;
    };
    Gaussian m_gaussian;
    BiquadCascade m_band;
    double m_noiseScale = 0;
    std::vector<Sine> m_sines;
    std::shared_ptr<const Recording> m_mix;
    double m_mixGain;
    qint64 m_at = 0;
};

} // namespace

std::optional<Frequencies> nominalFrequencies(QChar symbol)
{
    const char wanted = char(symbol.toUpper().toLatin1());
    for (std::size_t row = 0; row < Keypad.size(); ++row) {
        for (std::size_t column = 0; column < Keypad[row].size(); ++column) {
            if (wanted != 0 && Keypad[row][column] == wanted)
                return Frequencies{LowGroupHz[row], HighGroupHz[column]};
        }
    }
    return std::nullopt;
}

bool hasImpairments(const Sequence &s)
{
    return s.snrDb || s.noiseDbfs || !s.dialTone.empty() || s.thirdTone || s.mix;
}

std::optional<double> noisePowerDbfs(const Sequence &s)
{
    if (s.noiseDbfs)
        return s.noiseDbfs;
    if (s.snrDb)
        return std::min(s.levelDbfs, s.levelDbfs + s.twistDb) - *s.snrDb;
    return std::nullopt;
}

Sequence makeSequence(const QString &symbols, double toneMs, double pauseMs)
{
    Sequence sequence;
    for (const QChar symbol : symbols)
        sequence.symbols.push_back({symbol, toneMs, pauseMs});
    return sequence;
}

QString checkSequence(const Sequence &s)
{
    if (std::find(SupportedRates.begin(), SupportedRates.end(), s.rate) == SupportedRates.end())
        return QStringLiteral("sample rate %1 Hz is not one of 8000, 16000, 44100, 48000").arg(s.rate);
    if (s.symbols.empty())
        return QStringLiteral("no symbols to play");
    if (!within(s.levelDbfs, MinLevelDbfs, 0))
        return QStringLiteral("level %1 dBFS is not between %2 and 0 dBFS")
            .arg(s.levelDbfs).arg(MinLevelDbfs);
    if (!within(s.twistDb, -MaxTwistDb, MaxTwistDb))
        return QStringLiteral("twist %1 is not between -%2 and %2").arg(db(s.twistDb)).arg(db(MaxTwistDb));
    if (!within(s.lowOffsetPct, -MaxOffsetPct, MaxOffsetPct))
        return QStringLiteral("low-group offset %1 % is not between -%2 and %2 %")
            .arg(s.lowOffsetPct).arg(MaxOffsetPct);
    if (!within(s.highOffsetPct, -MaxOffsetPct, MaxOffsetPct))
        return QStringLiteral("high-group offset %1 % is not between -%2 and %2 %")
            .arg(s.highOffsetPct).arg(MaxOffsetPct);
    if (!within(s.rampMs, 0, MaxRampMs))
        return QStringLiteral("ramp %1 is not between 0 and %2").arg(ms(s.rampMs), ms(MaxRampMs));
    if (!within(s.interruptMs, 0, MaxToneMs))
        return QStringLiteral("interruption %1 is not between 0 and %2").arg(ms(s.interruptMs), ms(MaxToneMs));
    if (!within(s.interruptAtMs, 0, MaxToneMs))
        return QStringLiteral("interruption point %1 is not between 0 and %2")
            .arg(ms(s.interruptAtMs), ms(MaxToneMs));
    if (s.snrDb && !within(*s.snrDb, MinSnrDb, MaxSnrDb))
        return QStringLiteral("signal-to-noise ratio %1 is not between %2 and %3")
            .arg(db(*s.snrDb), db(MinSnrDb), db(MaxSnrDb));
    if (s.snrDb && s.noiseDbfs)
        return QStringLiteral("noise is set both by its signal-to-noise ratio and by its level; give one");
    if (s.noiseDbfs && !within(*s.noiseDbfs, MinNoiseDbfs, 0))
        return QStringLiteral("noise level %1 dBFS is not between %2 and 0 dBFS").arg(*s.noiseDbfs).arg(MinNoiseDbfs);
    for (const SteadyTone &t : s.dialTone)
        if (const QString problem = steadyProblem(t, QStringLiteral("dial tone"), s.rate); !problem.isEmpty())
            return problem;
    if (s.thirdTone)
        if (const QString problem = steadyProblem(*s.thirdTone, QStringLiteral("third tone"), s.rate); !problem.isEmpty())
            return problem;
    if (s.mix && (s.mix->rate != s.rate || s.mix->samples.empty()))
        return QStringLiteral("the mix is at %1 Hz with %2 samples; it must be at the sequence's %3 Hz")
            .arg(s.mix->rate).arg(s.mix->samples.size()).arg(s.rate);
    if (s.mix && !within(s.mixDbfs, MinLevelDbfs, 0))
        return QStringLiteral("mix level %1 dBFS is not between %2 and 0 dBFS").arg(s.mixDbfs).arg(MinLevelDbfs);
    if (!within(s.leadInMs, 0, MaxLeadInMs))
        return QStringLiteral("lead-in %1 is not between 0 and %2").arg(ms(s.leadInMs), ms(MaxLeadInMs));

    const qint64 ramp = samplesFor(s.rampMs, s.rate);
    const qint64 gapStart = samplesFor(s.interruptAtMs, s.rate);
    const qint64 gap = samplesFor(s.interruptMs, s.rate);
    double totalMs = 0;
    for (std::size_t i = 0; i < s.symbols.size(); ++i) {
        const SymbolTiming &t = s.symbols[i];
        if (!nominalFrequencies(t.symbol))
            return QStringLiteral("unknown symbol '%1' at position %2 (DTMF symbols are 0-9 * # A-D)")
                .arg(t.symbol).arg(i + 1);
        if (!within(t.toneMs, 0, MaxToneMs) || samplesFor(t.toneMs, s.rate) < 1)
            return QStringLiteral("tone time %1 of %2 is not between one sample and %3")
                .arg(ms(t.toneMs), symbolName(s, i), ms(MaxToneMs));
        if (!within(t.pauseMs, 0, MaxPauseMs))
            return QStringLiteral("pause time %1 of %2 is not between 0 and %3")
                .arg(ms(t.pauseMs), symbolName(s, i), ms(MaxPauseMs));
        const qint64 tone = samplesFor(t.toneMs, s.rate);
        if (gap > 0 && (gapStart < 1 || gapStart + gap >= tone))
            return QStringLiteral("interruption of %1 at %2 does not lie inside the %3 tone of %4")
                .arg(ms(s.interruptMs), ms(s.interruptAtMs), ms(t.toneMs), symbolName(s, i));
        const qint64 shortest = gap > 0 ? std::min(gapStart, tone - gapStart - gap) : tone;
        if (2 * ramp > shortest)
            return QStringLiteral("ramp %1 does not fit twice into the %2 tone of %3%4")
                .arg(ms(s.rampMs), ms(t.toneMs), symbolName(s, i),
                     gap > 0 ? QStringLiteral(" on either side of its interruption") : QString());
        totalMs += t.toneMs + t.pauseMs;
    }
    if (totalMs > MaxSequenceMs)
        return QStringLiteral("the sequence lasts %1, more than %2").arg(ms(totalMs), ms(MaxSequenceMs));

    const double low = amplitude(s.levelDbfs);
    const double high = amplitude(s.levelDbfs + s.twistDb);
    double peak = low + high + NoisePeakSigmas * noiseSigma(s) + mixPeak(s);
    for (const SteadyTone &t : s.dialTone)
        peak += amplitude(t.levelDbfs);
    if (s.thirdTone)
        peak += amplitude(s.thirdTone->levelDbfs);
    if (peak > FullScale)
        return QStringLiteral("level %1 dBFS with twist %2%3 would peak at %4 dBFS, above full scale")
            .arg(s.levelDbfs).arg(db(s.twistDb), impairmentWords(s))
            .arg(QString::number(20 * std::log10(peak / FullScale), 'f', 2));
    return {};
}

std::vector<SymbolSpan> layout(const Sequence &s)
{
    std::vector<SymbolSpan> spans;
    if (!checkSequence(s).isEmpty())
        return spans;
    const double low = amplitude(s.levelDbfs);
    const double high = amplitude(s.levelDbfs + s.twistDb);
    const qint64 gap = samplesFor(s.interruptMs, s.rate);
    qint64 at = samplesFor(s.leadInMs, s.rate);
    for (const SymbolTiming &t : s.symbols) {
        const Frequencies f = *nominalFrequencies(t.symbol);
        SymbolSpan span;
        span.symbol = t.symbol.toUpper();
        span.lowHz = f.lowHz * (1 + s.lowOffsetPct / 100);
        span.highHz = f.highHz * (1 + s.highOffsetPct / 100);
        span.lowAmplitude = low;
        span.highAmplitude = high;
        span.toneStart = at;
        span.toneSamples = samplesFor(t.toneMs, s.rate);
        span.gapStart = at + (gap > 0 ? samplesFor(s.interruptAtMs, s.rate) : 0);
        span.gapSamples = gap;
        span.pauseSamples = samplesFor(t.pauseMs, s.rate);
        at += span.toneSamples + span.pauseSamples;
        spans.push_back(span);
    }
    return spans;
}

qint64 totalSamples(const Sequence &sequence)
{
    const std::vector<SymbolSpan> spans = layout(sequence);
    if (spans.empty())
        return 0;
    return spans.back().toneStart + spans.back().toneSamples + spans.back().pauseSamples;
}

std::vector<qint16> render(const Sequence &s, QString *error)
{
    const QString problem = checkSequence(s);
    if (error)
        *error = problem;
    if (!problem.isEmpty())
        return {};

    const std::vector<SymbolSpan> spans = layout(s);
    std::vector<qint16> samples;
    samples.reserve(std::size_t(totalSamples(s)));
    const qint64 ramp = samplesFor(s.rampMs, s.rate);
    const bool impaired = hasImpairments(s);
    Impairment impairment(s);
    double peak = 0;
    const auto put = [&](double value) {
        if (impaired)
            value += impairment.next();
        peak = std::max(peak, std::abs(value));
        samples.push_back(qint16(std::lround(std::clamp(value, -FullScale, FullScale))));
    };
    for (qint64 i = spans.front().toneStart; i > 0; --i)
        put(0);
    // One symbol at a time, in order, so that the impairments run on from one to the next.
    std::vector<double> signal;
    for (const SymbolSpan &span : spans) {
        signal.assign(std::size_t(span.toneSamples + span.pauseSamples), 0.0);
        const double lowStep = 2 * Pi * span.lowHz / s.rate;
        const double highStep = 2 * Pi * span.highHz / s.rate;
        // The tone's segments, counted from its start: before and after the gap (one without a gap).
        const qint64 gapBegin = span.gapStart - span.toneStart;
        const qint64 segments[2][2] = {
            {0, span.gapSamples > 0 ? gapBegin : span.toneSamples},
            {span.gapSamples > 0 ? gapBegin + span.gapSamples : span.toneSamples, span.toneSamples},
        };
        for (const auto &segment : segments) {
            const qint64 begin = segment[0];
            const qint64 end = segment[1];
            for (qint64 k = begin; k < end; ++k) {
                double gain = 1;
                if (k - begin < ramp)
                    gain = rampGain(k - begin, ramp);
                else if (end - 1 - k < ramp)
                    gain = rampGain(end - 1 - k, ramp);
                // Phase counts from the tone's start, so the second segment resumes in phase.
                signal[std::size_t(k)] = gain * (span.lowAmplitude * std::sin(lowStep * double(k))
                                                 + span.highAmplitude * std::sin(highStep * double(k)));
            }
        }
        for (const double value : signal)
            put(value);
    }
    // Filtered noise has no hard peak: what it really reached decides.
    if (peak > FullScale + 0.5) {
        const QString problem = QStringLiteral("level %1 dBFS with twist %2%3 peaks at %4 dBFS, above full scale")
                                    .arg(s.levelDbfs).arg(db(s.twistDb), impairmentWords(s))
                                    .arg(QString::number(20 * std::log10(peak / FullScale), 'f', 2));
        if (error)
            *error = problem;
        return {};
    }
    return samples;
}

} // namespace tone
