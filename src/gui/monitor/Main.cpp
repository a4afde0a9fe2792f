#include "monitor/Main.h"

#include "common/Module.h"
#include "common/Twips.h"
#include "maintenance/ServerMain.h"
#include "monitor/CheckCycle.h"
#include "monitor/CheckServerFrm.h"
#include "monitor/FindBar.h"
#include "monitor/GridCells.h"
#include "monitor/MonitorAlerts.h"
#include "monitor/MonitorIcon.h"
#include "monitor/MonitorLayout.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"
#include "probe/Runner.h"
#include "rules/ProbeVerdicts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <cmath>

namespace
{

// The window as designed, in twips: client area and place.
constexpr int DesignWidth = 7635;
constexpr int DesignHeight = 4275;
constexpr int DesignLeft = 9240;
constexpr int DesignTop = 3315;

// The window's texts were sized for an 8.25 point sans serif of Arial's metrics.
QFont windowFont()
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

struct ControlPlace {
    int left, top, width, height;
};

} // namespace

Main::Main(const QString& fileName, QWidget* parent)
    : QWidget(parent), fileName_(fileName), servers_(fileName),
      memory_(std::make_unique<ServerMemory>(
          fileName, [] { return QDateTime::currentMSecsSinceEpoch(); },
          qint64(TimerInterval) * TicksPerCycle)),
      endProgram_([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("Main"));
    // The checks' clients yield the cores to this window: a cycle over
    // thousands of servers keeps both cores busy, and the window's answers,
    // to the user and to a screen reader, should not wait behind them.
    Runner::instance().setClientNiceness(ClientNiceness);
    setWindowTitle(QStringLiteral("Quillfern Remote Server Monitor v0.5"));
    setWindowIcon(monitorIcon());
    setFont(windowFont());
    buildControls();
    move(toPixelsX(DesignLeft), toPixelsY(DesignTop));
    resize(toPixelsX(DesignWidth), toPixelsY(DesignHeight));
    Form_Load();
}

Main::~Main()
{
    // The checks go first: their clients are ended and their files removed.
    dropSingleChecks();
    cycle_.reset();
    memory_->history().setFlushed({});
}

ServerHistory& Main::history()
{
    return memory_->history();
}

void Main::buildControls()
{
    const auto place = [this](QWidget* control, ControlPlace at) {
        control->setGeometry(toPixelsX(at.left), toPixelsY(at.top), toPixelsX(at.width),
                             toPixelsY(at.height));
    };

    MenuBut_ = new QPushButton(QStringLiteral("&Server Maintenance"), this);
    MenuBut_->setObjectName(QStringLiteral("MenuBut"));
    place(MenuBut_, {5040, 120, 1695, 375});

    SkipBut_ = new QPushButton(QStringLiteral("&Skip"), this);
    SkipBut_->setObjectName(QStringLiteral("SkipBut"));
    place(SkipBut_, {1440, 120, 1095, 375});
    SkipBut_->setEnabled(false);

    // Shown as designed; it has no behaviour.
    Check1_ = new QCheckBox(QStringLiteral("SMS Notofications"), this);
    Check1_->setObjectName(QStringLiteral("Check1"));
    place(Check1_, {3240, 240, 1935, 195});
    Check1_->setEnabled(false);

    RefreshBut_ = new QPushButton(QStringLiteral("&Refresh"), this);
    RefreshBut_->setObjectName(QStringLiteral("RefreshBut"));
    place(RefreshBut_, {120, 120, 1095, 375});
    RefreshBut_->setEnabled(false);

    newsDelay_ = new QTimer(this);
    newsDelay_->setSingleShot(true);
    newsDelay_->setInterval(NewsGatherMs);
    connect(newsDelay_, &QTimer::timeout, this, &Main::sendNews);

    activationRetry_ = new QTimer(this);
    activationRetry_->setSingleShot(true);
    connect(activationRetry_, &QTimer::timeout, this, &Main::Form_Activate);

    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(TimerInterval);

    // Before the grid: Shift+Tab from the grid goes back into the bar.
    findBar_ = new FindBar(this);
    findBar_->hide();
    place(findBar_, {120, MonitorLayout::GridTop, 3615, MonitorLayout::FindBarHeight});

    grid_ = new ServersGrid(this);
    alerts_ = new MonitorAlerts(*this);
    // A flush ends on the history's own thread; the tray says the outcome.
    memory_->history().setFlushed([this] {
        QMetaObject::invokeMethod(
            alerts_, [this] { alerts_->setHistoryProblem(memory_->history().writeProblem()); },
            Qt::QueuedConnection);
    });
    place(grid_->widget(), {120, MonitorLayout::GridTop, 3615, 3135});

    setTabOrder(grid_->widget(), RefreshBut_);
    setTabOrder(RefreshBut_, Check1_);
    setTabOrder(Check1_, SkipBut_);
    setTabOrder(SkipBut_, MenuBut_);
    // The grid comes first in the tab order and has the focus when the window opens.
    grid_->widget()->setFocus();

    connect(RefreshBut_, &QPushButton::clicked, this, &Main::RefreshBut_Click);
    connect(SkipBut_, &QPushButton::clicked, this, &Main::SkipBut_Click);
    connect(MenuBut_, &QPushButton::clicked, this, &Main::MenuBut_Click);
    connect(Timer1_, &QTimer::timeout, this, &Main::Timer1_Timer);
    connect(grid_, &ServersGrid::DblClick, this, &Main::ServersGrid_DblClick);
    buildHistoryActions();
    buildFindBar();
    Timer1_->start();
}

void Main::Form_Load()
{
    const double left = MonitorLayout::centredLeft(
        screenWidth(), Twips::fromPixels(frameGeometry().width(), logicalDpiX()));
    move(toPixelsX(int(std::lround(left))), y());

    const char* titles[] = {"Server", "Status", "Uptime", "RAID", "Backup"};
    for (int col = 0; col < ServersGrid::Columns; ++col)
        grid_->setTextArray(col, QString::fromLatin1(titles[col]));
    grid_->setColWidth(0, 2500);
    grid_->setColWidth(2, 1200);
    grid_->setColWidth(4, 1500);
}

void Main::showAndActivate()
{
    awaitingExposure_ = true;
    show();
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
}

bool Main::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* window = windowHandle();
    if (awaitingExposure_ && watched == window && event->type() == QEvent::Expose &&
        window->isExposed()) {
        awaitingExposure_ = false;
        window->removeEventFilter(this);
        // After this event: the frame and place the window manager gave are known by then.
        QTimer::singleShot(0, this, &Main::Form_Activate);
    }
    return QWidget::eventFilter(watched, event);
}

void Main::Form_Activate()
{
    // Read the file before anything goes: while another program holds it
    // locked, the grid and a running cycle stay as they are and activation
    // is tried again shortly, from the event loop.
    const StoreStatus read = servers_.Refresh();
    if (read.error == StoreError::Locked) {
        activationRetry_->start(ServerFile::LockRetry);
        return;
    }
    activationRetry_->stop();
    // The rows are about to be renumbered: checks still out belong to the old grid.
    const bool cycleWasOpen = abandonCycle();
    dropSingleChecks();
    grid_->setRows(1);
    QList<ShownServer> shown;
    QStringList domains;
    shown.reserve(servers_.recordCount());
    domains.reserve(servers_.recordCount());
    for (servers_.MoveFirst(); !servers_.Eof(); servers_.MoveNext()) {
        shown.append(shownOf(servers_.currentRecord()));
        domains << shown.last().domain;
    }
    // What the window remembers follows the file, whatever changed in it.
    memory_->showServers(shown);
    // A file without servers says how to add them; an unreadable one says nothing here.
    emptyHint_->setVisible(read.ok() && shown.isEmpty());
    // An empty (or unreadable) table: the title row only, and no cycle. A
    // cycle cut short above has no check left to close it, so it closes here.
    if (shown.isEmpty()) {
        applyFind();
        if (cycleWasOpen)
            endCycle();
        return;
    }
    grid_->addItems(domains);
    // The new cells are plain: only rows acknowledged or in maintenance show more.
    for (ServerId server : memory_->history().acknowledged())
        showAcknowledgement(memory_->rowOf(server));
    for (ServerId server : memory_->inMaintenanceNow())
        showAcknowledgement(memory_->rowOf(server));
    applyFind();

    const int gridHeight = MonitorLayout::activationGridHeight(grid_->rowHeight(1), grid_->rows());
    const int screen = screenHeight();
    const int windowHeight =
        MonitorLayout::activationWindowHeight(grid_->top(), gridHeight, screen);
    setOuterHeight(windowHeight);
    Form_Resize(); // also when the height did not change: the rows did
    const double top = MonitorLayout::activationWindowTop(screen, windowHeight);
    move(x(), toPixelsY(int(std::lround(top))));

    CheckServers();
}

void Main::Form_Resize()
{
    Module& state = module();
    if (state.resizeGuard)
        return;
    state.resizeGuard = true;

    MonitorLayout::ResizeInput input;
    input.windowHeight = outerHeight();
    input.frameHeight = Twips::fromPixels(frameGeometry().height() - height(), logicalDpiY());
    input.gridTop = grid_->top();
    input.gridHeight = grid_->height();
    input.rowCount = grid_->rows();
    input.rowHeight = grid_->rowHeight(1);
    for (int col = 0; col < ServersGrid::Columns; ++col)
        input.columnWidths.push_back(grid_->colWidth(col));
    const MonitorLayout::ResizeResult result = MonitorLayout::resize(input);

    // A negative height is refused: the grid keeps the one it has.
    if (result.gridHeight)
        grid_->setHeight(*result.gridHeight);
    grid_->setWidth(result.gridWidth);
    // A minimised or maximised window keeps its size.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        setOuterWidth(result.windowWidth);

    // The find bar and the empty grid's hint follow the grid.
    const QRect gridPlace = grid_->widget()->geometry();
    if (findOpen())
        findBar_->setGeometry(gridPlace.x(), toPixelsY(MonitorLayout::GridTop), gridPlace.width(),
                              toPixelsY(MonitorLayout::FindBarHeight));
    const int header = grid_->widget()->horizontalHeader()->height();
    emptyHint_->setGeometry(gridPlace.adjusted(4, header + 2, -4, -2));

    state.resizeGuard = false;
}

void Main::CheckServers()
{
    RefreshBut_->setEnabled(false);
    SkipBut_->setEnabled(true);
    module().busy = true;
    grid_->setMousePointer(ServersGrid::Hourglass);
    // Every row's Server cell turns yellow; the current cell is left on the last one.
    grid_->setColumnBackColor(ServerCol, Colours::Yellow);
    grid_->setRow(grid_->rows() - 1);
    grid_->setCol(ServerCol);

    // The previous cycle has ended (or was abandoned): its checks are gone.
    cycle_.reset();
    memory_->cycleStarted();
    // Windows opened or ended by another program (vemo --maintenance) count
    // from this cycle on.
    readMaintenance();
    // The rows were appended in the view's order, so row n is its n-th
    // record; the cycle makes each row's check when a place is free.
    if (servers_.recordCount() == 0) {
        endCycle(); // nothing to check: the cycle is over at once
        return;
    }
    // The Server cells hold the domains the memory was shown, row by row.
    QStringList domains;
    domains.reserve(grid_->rows() - 1);
    for (const ShownServer& server : memory_->servers())
        domains << server.domain;
    // In the window's object tree, owned here: it goes before the window does.
    cycle_ = std::make_unique<CheckCycle>(domains, fileName_, checkPlaces_, this);
    connect(cycle_.get(), &CheckCycle::rowStarted, this, &Main::rowStarted);
    connect(cycle_.get(), &CheckCycle::rowChecked, this, &Main::rowChecked);
    connect(cycle_.get(), &CheckCycle::rowsSkipped, this, &Main::rowsSkipped);
    connect(cycle_.get(), &CheckCycle::finished, this, &Main::endCycle);
    cycle_->begin();
}

void Main::endCycle()
{
    Module& state = module();
    if (state.quitPending) {
        endProgram_();
        return;
    }
    state.busy = false;
    RefreshBut_->setEnabled(true);
    SkipBut_->setEnabled(false);
    grid_->setMousePointer(ServersGrid::DefaultPointer);
    tellNews();
}

void Main::sendNews()
{
    const ServerMemory::News news = memory_->takeNews();
    alerts_->send(news.notifications, news.commandEvents);
}

void Main::tellNews()
{
    newsDelay_->stop(); // what is pending goes now
    const ServerMemory::CycleEnd end = memory_->cycleEnded();
    // The acknowledged rows' hints say how long anew; those whose time is up lose theirs.
    QSet<ServerId> hinted = memory_->history().acknowledged();
    hinted.unite(
        QSet<ServerId>(end.acknowledgementsEnded.cbegin(), end.acknowledgementsEnded.cend()));
    for (ServerId server : hinted)
        showAcknowledgement(memory_->rowOf(server));
    alerts_->cycleEnded(end.notifications, end.commandEvents, end.summary);
    alerts_->setHistoryProblem(memory_->history().writeProblem());
}

bool Main::abandonCycle()
{
    const bool open = cycle_ && (cycle_->running() > 0 || cycle_->queued() > 0);
    cycle_.reset();
    return open;
}

void Main::Timer1_Timer()
{
    Module& state = module();
    ++state.tickCounter;
    if (state.tickCounter == TicksPerCycle) {
        state.tickCounter = 0;
        if (!state.busy)
            nextCycle();
    }
}

void Main::RefreshBut_Click()
{
    nextCycle();
}

ShownServer Main::shownOf(const ServerRecord& record) const
{
    return {record.id, record.domain, record.serverHost, servers_.tagsOf(record.id),
            servers_.parentOf(record.id)};
}

void Main::nextCycle()
{
    // Servers another program added, removed or changed (vemo --import) are
    // in the grid from this cycle on. A file held by another program keeps
    // the grid as it is.
    if (!servers_.Refresh().ok()) {
        CheckServers();
        return;
    }
    const QList<ShownServer>& shown = memory_->servers();
    bool same = servers_.recordCount() == shown.size();
    servers_.MoveFirst();
    for (qsizetype i = 0; same && !servers_.Eof(); ++i, servers_.MoveNext())
        same = shown[i] == shownOf(servers_.currentRecord());
    if (same)
        CheckServers();
    else
        Form_Activate();
}

void Main::SkipBut_Click()
{
    // Rows still waiting for a place are not checked in this cycle, and only
    // the clients of this program are ended; each check then reads whatever
    // its client left and the last one closes the cycle.
    if (module().busy && cycle_)
        cycle_->skip();
    Runner::instance().TerminateProcesses(QStringLiteral("plink"));
}

void Main::MenuBut_Click()
{
    SkipBut_Click();
    // The history's own writes are done before the maintenance window writes.
    memory_->history().flush();
    memory_->history().settle();
    {
        ServerMain maintenance(this);
        maintenance.exec();
    }
    module().busy = false;
    Form_Activate();
}

void Main::closeEvent(QCloseEvent* event)
{
    Module& state = module();
    const bool cancel = state.busy;
    if (cancel)
        state.quitPending = true;
    SkipBut_Click();
    if (cancel) {
        event->ignore(); // the last check of the cycle ends the program
        return;
    }
    event->accept();
    endProgram_();
}

void Main::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

int Main::toPixelsX(int twips) const
{
    return Twips::toPixels(twips, logicalDpiX());
}

int Main::toPixelsY(int twips) const
{
    return Twips::toPixels(twips, logicalDpiY());
}

int Main::outerHeight() const
{
    return Twips::fromPixels(frameGeometry().height(), logicalDpiY());
}

void Main::setOuterHeight(int twips)
{
    const int frame = frameGeometry().height() - height();
    resize(width(), std::max(toPixelsY(twips) - frame, 0));
}

void Main::setOuterWidth(int twips)
{
    const int frame = frameGeometry().width() - width();
    // Fixed, so that dragging cannot change it; it follows the columns.
    const int width = std::max(toPixelsX(twips) - frame, 0);
    if (minimumWidth() != width || maximumWidth() != width)
        setFixedWidth(width);
    else if (this->width() != width)
        resize(width, height());
}

int Main::screenWidth() const
{
    return Twips::fromPixels(screen()->geometry().width(), logicalDpiX());
}

int Main::screenHeight() const
{
    return Twips::fromPixels(screen()->geometry().height(), logicalDpiY());
}
