// What a keystroke in the monitor window's find bar costs the window's thread
// over 10,000 rows: the time its handler holds the thread (the rows hidden or
// shown) and the time until the event loop is idle again (the grid's layout
// and painting included). The window is shown offscreen; every server's host
// is a closed port on loopback, and the one check the cycle starts is skipped.
//   bench_find [servers]
#include "common/Module.h"
#include "monitor/GridCells.h"
#include "monitor/Main.h"
#include "monitor/ServersGrid.h"
#include "store/Servers.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace
{

bool makeFile(const QString& file, int servers)
{
    {
        Servers view(file); // the file as the program makes it
        if (!view.openStatus().ok())
            return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    char* error = nullptr;
    const QByteArray sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < " +
                           QByteArray::number(servers) +
                           ") INSERT INTO Server (Domain, ServerHost, SSHPort) SELECT 's' || i || "
                           "'.example', '127.0.0.1', '1' FROM n";
    const bool made = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!made)
        std::fprintf(stderr, "bench_find: %s\n", error);
    sqlite3_free(error);
    sqlite3_close(db);
    return made;
}

struct Timing {
    double handler = 0; // ms the key's own handling held the thread
    double idle = 0;    // ms until the event loop had nothing left
};

// handler covers the step alone. Posted events and one pass of the event loop then run, so the
// layout and painting the step queued are counted in idle. Both are measured from the same start,
// so idle is at least handler.
Timing timed(const std::function<void()>& step)
{
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    step();
    timing.handler = timer.nsecsElapsed() / 1e6;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    timing.idle = timer.nsecsElapsed() / 1e6;
    return timing;
}

// sendEvent delivers the press and the release at once, so the box's handling runs inside the
// timed step.
void key(QWidget* box, int code, const QString& text, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(box, &release);
}

// The count starts at row 1: the grid holds servers + 1 rows, and row 0 is not counted.
int shownRows(Main& main)
{
    int shown = 0;
    for (int row = 1; row < main.grid().rows(); ++row)
        shown += main.grid().rowHidden(row) ? 0 : 1;
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int servers = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString file = dir.filePath("Servers.mdb");
    if (!makeFile(file, servers))
        return 1;

    Main main(file);
    main.setEndProgram([] {});
    // With one check at a time, skipping the cycle leaves no client running.
    main.setMaxRunningChecks(1);
    main.show();
    main.Form_Activate();
    // Form_Activate fills the grid and starts a cycle, and the skip ends that cycle's check.
    main.SkipBut_Click();
    QElapsedTimer wait;
    wait.start();
    // Waits up to 30 s for the cycle to stop being busy before anything is timed.
    while (module().busy && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (main.grid().rows() != servers + 1 || module().busy) {
        std::fprintf(stderr, "bench_find: the grid has %d rows, busy %d\n", main.grid().rows() - 1,
                     int(module().busy));
        return 1;
    }
    // Some rows with a problem, for "problems only": every 7th red, every 13th yellow.
    for (int row = 1; row <= servers; ++row) {
        // A row divisible by both, such as 91, gets only the red Status cell, because 7 is tested
        // first.
        if (row % 7 == 0)
            main.showCell(row, StatusCol, {CellText::Offline, Level::Critical});
        else if (row % 13 == 0)
            main.showCell(row, RaidCol, {CellText::NotVerified, Level::Warning});
    }
    // The cells' updates are handled here, so they are not charged to opening the find bar.
    QCoreApplication::processEvents();

    const Timing opened = timed([&] { main.openFind(); });
    auto* box = main.findChild<QLineEdit*>(QStringLiteral("FindBox"));
    auto* problems = main.findChild<QCheckBox*>(QStringLiteral("ProblemsOnlyChk"));
    std::printf("find bench: %d rows; the bar opened in %.1f ms (%.1f ms to idle)\n", servers,
                opened.handler, opened.idle);

    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // Code and text are copied into each closure; box is captured by reference.
    const auto typing = [&](int code, const char* text) {
        return [&, code, text] { key(box, code, QString::fromLatin1(text)); };
    };
    // The box goes s, s1, s12, s123, then back to s. Next comes sx, which no domain s<i>.example
    // contains, then s again. Problems only is then tried with s9 and s, switched off, and the box
    // is emptied.
    const std::vector<Step> steps{
        {"'s' (every row found)", typing(Qt::Key_S, "s")},
        {"'1'", typing(Qt::Key_1, "1")},
        {"'2'", typing(Qt::Key_2, "2")},
        {"'3'", typing(Qt::Key_3, "3")},
        {"Backspace", typing(Qt::Key_Backspace, "")},
        {"Backspace", typing(Qt::Key_Backspace, "")},
        {"Backspace", typing(Qt::Key_Backspace, "")},
        {"'x' (no row found)", typing(Qt::Key_X, "x")},
        {"Backspace (every row back)", typing(Qt::Key_Backspace, "")},
        {"problems only on", [&] { problems->setChecked(true); }},
        {"'9' with problems only", typing(Qt::Key_9, "9")},
        {"Backspace with problems only", typing(Qt::Key_Backspace, "")},
        {"problems only off", [&] { problems->setChecked(false); }},
        {"Backspace (empty box)", typing(Qt::Key_Backspace, "")},
    };
    // Only the worst idle time decides the exit status; the worst handler time is printed.
    double worstHandler = 0, worstIdle = 0;
    for (const Step& step : steps) {
        const Timing timing = timed(step.act);
        worstHandler = std::max(worstHandler, timing.handler);
        worstIdle = std::max(worstIdle, timing.idle);
        std::printf("  %-30s %6.1f ms handler, %6.1f ms to idle, %5d rows shown, scroll max %d\n",
                    step.what, timing.handler, timing.idle, shownRows(main),
                    main.grid().widget()->verticalScrollBar()->maximum());
    }
    // Closing is timed and printed but is not counted among the keystrokes.
    const Timing closed = timed([&] { main.closeFind(); });
    std::printf("  closed (every row back): %.1f ms handler, %.1f ms to idle, %d rows shown\n",
                closed.handler, closed.idle, shownRows(main));
    std::printf("  worst keystroke: %.1f ms handler, %.1f ms to idle (target under 50 ms)\n",
                worstHandler, worstIdle);
    // Exits 0 when every keystroke left the loop idle within 50 ms, otherwise 2.
    return worstIdle < 50 ? 0 : 2;
}
