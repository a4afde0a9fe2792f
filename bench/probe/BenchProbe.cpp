// Wall time of N server checks through the runner (start, wait, read and
// parse the output) against N bare plink runs started side by side without
// it, all against fixture servers on 127.0.0.1.
//
//     bench_probe [N ...]      default: 50 200
#include "PlinkBench.h"
#include "probe/CommandLine.h"
#include "probe/OutputFile.h"
#include "probe/Runner.h"
#include "rules/ProbeVerdicts.h"
#include "support/FixtureServers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <cstdio>

namespace
{

constexpr int ServerCount = 4;

struct Timing {
    double seconds = 0;
    int good = 0; // runs whose output file held the probe's text
};

// Pumps the Qt event loop, blocking up to 100 ms per pass, until done returns true; the runner
// callbacks and QProcess finished signals that advance the counters are delivered only while this
// loop runs.
void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// Queues all n checks before waiting, spreading them round-robin over the servers (with 4 servers,
// check 5 goes to server 1), and gives each its own domain so each temp output file name differs.
Timing throughRunner(const std::vector<FixtureServer*>& servers, int n)
{
    QElapsedTimer clock;
    clock.start();
    int finished = 0;
    Timing timing;
    QObject context;
    for (int i = 0; i < n; ++i) {
        const FixtureServer& s = *servers[size_t(i) % servers.size()];
        const QString domain = QStringLiteral("bench-%1.example").arg(i);
        Runner::instance().RunCommand(
            ServerCheckLine(s.portText(), s.password(), s.host(), domain), &context,
            [&, domain](const RunResult&) {
                const OutputRead out = readOutputFile(CheckTempFileName(domain));
                // A check counts as good only when its output file had text and the parsed uptime
                // differs from "0m".
                if (out.hasText && parseProbeOutput(out.text, QString()).uptime.text != "0m")
                    ++timing.good;
                ++finished;
            });
    }
    waitUntil([&] { return finished == n; });
    timing.seconds = clock.nsecsElapsed() / 1e9;
    return timing;
}

// Starts every plink process before waiting, so all n run side by side, with each one's stdout
// going to ~bare-i.tmp. The clock stops before the files are checked and removed, so that file
// work is not timed.
Timing bare(const std::vector<FixtureServer*>& servers, int n, const QString& plink,
            const QString& passwordFile)
{
    QElapsedTimer clock;
    clock.start();
    int finished = 0;
    // Holds each QProcess until waitUntil returns; destroying a QProcess that is still running
    // would kill it.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < n; ++i) {
        const FixtureServer& s = *servers[size_t(i) % servers.size()];
        auto process = std::make_unique<QProcess>();
        // Gives plink empty input at once instead of an input it could wait on.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QStringLiteral("~bare-%1.tmp").arg(i));
        QObject::connect(process.get(), &QProcess::finished, [&finished] { ++finished; });
        process->start(
            plink, {"-P", s.portText(), "-pwfile", passwordFile, "root@" + s.host(), ProbeCommand});
        processes.push_back(std::move(process));
    }
    waitUntil([&] { return finished == n; });
    Timing timing;
    timing.seconds = clock.nsecsElapsed() / 1e9;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("~bare-%1.tmp").arg(i);
        QFile file(name);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0)
            ++timing.good;
        QFile::remove(name);
    }
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QList<int> sizes;
    // Arguments that are not numbers become 0 through toInt.
    for (const QString& arg : app.arguments().mid(1))
        sizes << arg.toInt();
    if (sizes.isEmpty())
        sizes = {50, 200};

    PlinkBench bench;
    if (const QString problem = bench.start(ServerCount, QStringLiteral("bench-pw"));
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    const std::vector<FixtureServer*>& servers = bench.servers;
    const QString& plink = bench.plink;
    const QString& passwordFile = bench.passwordFile;

    out << "fixture servers: " << ServerCount
        << " on 127.0.0.1, cores: " << QThread::idealThreadCount() << Qt::endl;
    // Warm-up passes whose results are discarded, so startup cost does not fall on the first
    // measured size.
    throughRunner(servers, 10); // warm-up
    bare(servers, 10, plink, passwordFile);
    for (int n : sizes) {
        const Timing runner = throughRunner(servers, n);
        const Timing plain = bare(servers, n, plink, passwordFile);
        // The ratio is runner time over bare time; 3.00 s against 2.00 s prints 1.50, and any
        // value above 1 means the runner was slower.
        out << QStringLiteral("N=%1  runner %2 s (%3 ok)  bare plink %4 s (%5 ok)  ratio %6")
                   .arg(n)
                   .arg(runner.seconds, 0, 'f', 2)
                   .arg(runner.good)
                   .arg(plain.seconds, 0, 'f', 2)
                   .arg(plain.good)
                   .arg(runner.seconds / plain.seconds, 0, 'f', 2)
            << Qt::endl;
    }
    // Stops the runner before the application object is destroyed.
    Runner::instance().shutdown();
    return 0;
}
