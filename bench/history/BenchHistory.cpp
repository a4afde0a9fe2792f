// What a year of history costs the monitor window: the time from its start to
// its grid with 1,000 servers and a million history rows, against an empty
// history, and how long the end of a cycle that records 1,000 changes holds
// the window's thread. Every server's host is a closed port on loopback.
//   bench_history [servers] [rows]
#include "HistorySeed.h"
#include "monitor/Main.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace
{

// A servers file with the servers, and rows of history spread over the last year.
bool makeFile(const QString& file, int servers, qint64 rows, qint64 now)
{
    {
        Servers view(file); // the file as the program makes it
        if (!view.openStatus().ok())
            return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    const bool made = history_seed::exec(
        db, QByteArrayLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < ") +
                QByteArray::number(servers) +
                ") INSERT INTO Server (Domain, ServerHost, SSHPort) SELECT 's' || i || "
                "'.example', '127.0.0.1', '1' FROM n");
    sqlite3_close(db);
    return made && history_seed::seed(file, servers, rows, now, false);
}

// Milliseconds from the window's construction to its grid filled.
double gridShown(const QString& file, int servers)
{
    QElapsedTimer timer;
    timer.start();
    Main main(file);
    main.setEndProgram([] {});
    main.setMaxRunningChecks(1);
    main.Form_Activate();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (main.grid().rows() != servers + 1)
        std::fprintf(stderr, "bench_history: the grid has %d rows\n", main.grid().rows() - 1);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int servers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const qint64 rows = argc > 2 ? std::atoll(argv[2]) : 1000000;
    QTemporaryDir dir;
    const QString empty = dir.filePath("Empty.mdb"), full = dir.filePath("Servers.mdb");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer made;
    made.start();
    if (!makeFile(empty, servers, 1, now) || !makeFile(full, servers, rows, now))
        return 1;
    std::printf("history bench: %d servers, %lld history rows (files made in %.1f s)\n", servers,
                rows, made.elapsed() / 1000.0);

    const double bare = gridShown(empty, servers);
    const double aged = gridShown(full, servers);
    std::printf("  grid shown: %.0f ms with an empty history, %.0f ms with %lld rows "
                "(%.0f ms more; target under 300 ms)\n",
                bare, aged, rows, aged - bare);

    // A cycle in which every server changed: its checks, then its end.
    ServerMemory memory(full);
    QList<ShownServer> shown;
    for (int i = 1; i <= servers; ++i)
        shown.append({i, QStringLiteral("s%1.example").arg(i)});
    memory.showServers(shown);
    CheckVerdict verdict;
    verdict.kind = CheckKind::Answered;
    verdict.online = true;
    verdict.cells.status = {QStringLiteral("Online"), Level::Ok};
    verdict.cells.raid = {QStringLiteral("Clean"), Level::Ok};
    verdict.cells.backup = {QStringLiteral("03:00 "), Level::Ok};
    for (ServerId id = 1; id <= servers; ++id)
        memory.checkFinished(id, verdict);
    QElapsedTimer end;
    end.start();
    memory.cycleEnded();
    const double held = end.nsecsElapsed() / 1e6;
    memory.history().settle();
    const double written = end.nsecsElapsed() / 1e6;
    std::printf("  cycle end recording %d changes: the window's thread held %.1f ms (target "
                "under 20 ms); written by the history's thread after %.0f ms\n",
                3 * servers, held, written);
    return aged - bare < 300 && held < 20 ? 0 : 2;
}
