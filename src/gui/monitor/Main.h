#pragma once

#include "rules/Admission.h"
#include "store/ServerFile.h"
#include "store/Servers.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class CheckCycle;
class FindBar;
class QLabel;
class MonitorAlerts;
class QMenu;
class ServerHistory;
class ServerMemory;
struct CheckVerdict;
struct ShownServer;
class QCheckBox;
class QPushButton;
class QTimer;
class ServersGrid;
struct CellVerdict;
struct RunResult;

// The monitor window: one grid row per server, the check cycle and its timer,
// Refresh, Skip and the way to the maintenance window.
class Main : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimerInterval = 60000; // ms
    static constexpr int TicksPerCycle = 5;
    // How much nicer than the program the checks' clients run.
    static constexpr int ClientNiceness = 10;

    explicit Main(const QString& fileName = QString::fromLatin1(ServerFile::DefaultName),
                  QWidget* parent = nullptr);
    ~Main() override;

    ServersGrid& grid() { return *grid_; }
    Servers& servers() { return servers_; }
    MonitorAlerts& alerts() { return *alerts_; }
    ServerMemory& memory() { return *memory_; }
    ServerHistory& history();
    // Writes a verdict into a cell of the grid and tells the alerts what it shows.
    void showCell(int row, int col, const CellVerdict& verdict);
    const QString& fileName() const { return fileName_; }

    // What ends the program; quits the application unless replaced (tests).
    void setEndProgram(std::function<void()> endProgram) { endProgram_ = std::move(endProgram); }
    // How many checks of a cycle may run at once; 0 for all.
    void setMaxRunningChecks(int count) { checkPlaces_ = Admission::atMost(count); }
    void setCheckPlaces(const Admission::Limits& places) { checkPlaces_ = places; }

    void Form_Load();
    // Shows the window; its first activation follows once the window is on
    // screen. A window manager frames and places a window only as it maps
    // it, and replaces a size or place set before that with its own.
    void showAndActivate();
    // Rebuilds the grid from the file, sizes the window and starts a cycle.
    // Called after the first showing and after the maintenance window closes.
    void Form_Activate();
    void Form_Resize();
    void CheckServers();
    void Timer1_Timer();
    void RefreshBut_Click();
    void SkipBut_Click();
    void MenuBut_Click();
    // Column 0 opens an interactive login, column 3 re-reads the RAID state.
    void ServersGrid_DblClick();

    // The cycle is over: the program ends if a close is pending, otherwise
    // the window becomes idle.
    void endCycle();

    // A check of the server in row ended: its history, the hints of its red
    // cells, its alerts. A check that learnt nothing about the server
    // (stopped by Skip or a close, the file locked, the record gone, no
    // client) is neither history nor news.
    void checkFinished(int row, const QString& domain, const CheckVerdict& verdict);
    // The context menu of a row: History, Acknowledge and Maintenance (also
    // reached by keys), End maintenance, Check now, Edit, Copy host.
    QMenu* rowMenu(int row);
    // The rows an action on row takes: every selected row when row is one
    // of them (Shift and Ctrl select several), else row alone.
    QList<int> rowsFor(int row) const;
    void showHistory(int row);
    // Acknowledges the problems of the row and the rows selected with it
    // (asking for a comment and an end once), or ends their acknowledgements.
    void toggleAcknowledgement(int row);
    // Asks for a planned maintenance window and stores it for the servers of
    // the row and the rows selected with it, healthy or not; or ends their
    // maintenance now. The rows are marked at once.
    void planMaintenance(int row);
    void endMaintenance(int row);
    void acknowledge(int row, const QString& comment, std::optional<qint64> until);
    void endAcknowledgement(int row, const QString& why);
    // The row's server in the file; 0 for a row that is none.
    qint64 idOfRow(int row) const;

    // The find bar (Ctrl+F, or / on the grid; Esc closes it) shows only the
    // rows it finds; closed, every row shows. Rows are hidden, never
    // removed: each keeps its number.
    void openFind();
    void closeFind();
    bool findOpen() const;
    // A row's own actions. A check now checks one row outside the cycle, as
    // the cycle would; refused while a check of the row runs.
    bool canCheckNow(int row) const;
    void checkNow(int row);
    // The server's Add/Edit dialog, then the window reads the file anew.
    void editServer(int row);
    // The host the checks connect to (ServerHost, else the domain) to the clipboard.
    void copyHost(int row);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    // A cycle of the timer or Refresh: the grid is rebuilt first when the
    // file's servers are not the ones it shows.
    void nextCycle();
    // Sends what the checks found since the news was last sent.
    void sendNews();
    // What the cycle reports of its rows.
    void rowStarted(int row);
    void rowChecked(int row, const QString& domain, const CheckVerdict& verdict);
    void rowsSkipped(const QList<int>& armed, int firstQueued);
    void buildHistoryActions();
    void buildFindBar();
    // Shows or hides every row as the find bar asks.
    void applyFind();
    // One row again, after its cells changed.
    void applyFindToRow(int row);
    bool rowFound(int row) const;
    // What the cycle leaves to tell at its end: alerts, the tray, the
    // acknowledgements' hints.
    void tellNews();
    void dropSingleChecks();
    // The Server cell's icon and hint: acknowledged, in maintenance.
    void showAcknowledgement(int row);
    // Which shown servers are in planned maintenance now, from the windows
    // the file held at its last read (each cycle's start reads it).
    void readMaintenance();
    void interactiveLogin();
    void raidRecheck();
    void raidRecheckEnded(int row, const QString& domain, const RunResult& result);
    // The re-check reached a server without /proc/mdstat.
    void noRaidAnswer(int row, const QString& domain);
    int rowOfDomain(int row, const QString& domain) const;
    // A record of the file as the grid shows it (with its tags and parent).
    ShownServer shownOf(const ServerRecord& record) const;
    // Drops the checks of the cycle; true when some had not finished.
    bool abandonCycle();
    int toPixelsX(int twips) const;
    int toPixelsY(int twips) const;
    int outerHeight() const; // twips
    void setOuterHeight(int twips);
    void setOuterWidth(int twips);
    int screenWidth() const;  // twips
    int screenHeight() const; // twips

    QString fileName_;
    Servers servers_;
    QPushButton* MenuBut_ = nullptr;
    QPushButton* SkipBut_ = nullptr;
    QCheckBox* Check1_ = nullptr;
    QPushButton* RefreshBut_ = nullptr;
    QTimer* Timer1_ = nullptr;
    ServersGrid* grid_ = nullptr;
    MonitorAlerts* alerts_ = nullptr;
    std::unique_ptr<ServerMemory> memory_;
    std::unique_ptr<CheckCycle> cycle_; // the running cycle's checks, until the next one
    QList<CheckCycle*> singleChecks_;   // the rows checked now, outside the cycle
    FindBar* findBar_ = nullptr;
    int findShown_ = 0; // rows the find bar shows
    QLabel* emptyHint_ = nullptr;
    Admission::Limits checkPlaces_;
    QTimer* activationRetry_ = nullptr; // while the file is locked
    // How long news waits for more, to become one burst summary.
    static constexpr int NewsGatherMs = 3000;
    QTimer* newsDelay_ = nullptr;
    bool awaitingExposure_ = false;
    std::function<void()> endProgram_;
};
