// The fast sampler on a port for a given time, for measuring its period where the benchmark
// itself does not run (Windows under wine). The board counts the readings too; this prints
// how many were whole and the link's calls into the system.
//
//   dtmf-sampler-run --port COM7 --seconds 5   ->   "readings 4012 whole 4012 system calls 20060"
#include "dtmf/sampler.h"
#include "link/tblockserial.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>

namespace {
constexpr double MsPerS = 1000;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The board's port."), QStringLiteral("NAME"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long to sample."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    parser.addOption(port);
    parser.addOption(seconds);
    parser.process(app);
    bool valid = false;
    const double runS = parser.value(seconds).toDouble(&valid);
    if (!parser.isSet(port) || !valid || runS <= 0) {
        std::fputs("dtmf-sampler-run: --port NAME and --seconds S (above 0) are needed\n", stderr);
        return 2;
    }
    TBlockSerial link;
    link.Connect(parser.value(port));
    if (!link.Active()) {
        std::fprintf(stderr, "dtmf-sampler-run: %s: %s\n", qPrintable(parser.value(port)), qPrintable(link.LastErrorDesc()));
        return 2;
    }
    dtmf::FastSampler sampler(link);
    const qint64 before = link.SystemCalls();
    long long readings = 0;
    long long whole = 0;
    const QDeadlineTimer end(qint64(runS * MsPerS));
    while (!end.hasExpired() && link.Active()) {
        ++readings;
        if (sampler.read().status == dtmf::ReadingStatus::Whole)
            ++whole;
    }
    std::printf("readings %lld whole %lld system calls %lld\n", readings, whole,
                static_cast<long long>(link.SystemCalls() - before));
    return link.Active() ? 0 : 1;
}
