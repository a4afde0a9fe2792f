// The double-click actions of the monitor grid: an interactive login on the
// Server cell, a RAID re-check on the RAID cell.

#include "common/Module.h"
#include "monitor/GridCells.h"
#include "monitor/Main.h"
#include "monitor/MonitorAlerts.h"
#include "monitor/RaidDifference.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"
#include "platform/MessageBox.h"
#include "probe/CommandLine.h"
#include "probe/OutputFile.h"
#include "probe/Runner.h"
#include "probe/ServerCheck.h"
#include "rules/Mdstat.h"
#include "store/ServerLookup.h"

#include <pwd.h>
#include <unistd.h>

namespace
{

QString notInTable()
{
    return QStringLiteral("This server is no longer in the server table.");
}

// "accepted by root: md0 raid1: 2 of 2 members, healthy; md1 ...": who
// accepted what, for the server's history.
QString acceptance(const QStringList& summary)
{
    QString user = qEnvironmentVariable("USER");
    if (const passwd* entry = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("accepted by %1: %2").arg(user, summary.join(QStringLiteral("; ")));
}

} // namespace

void Main::ServersGrid_DblClick()
{
    switch (grid_->col()) {
    case ServerCol:
        interactiveLogin();
        break;
    case RaidCol:
        raidRecheck();
        break;
    default:
        break;
    }
}

void Main::interactiveLogin()
{
    // The Server cell holds the domain; without its record nothing starts,
    // so no other server's client can open in its place.
    const QString domain = grid_->text();
    if (domain.isEmpty() || !servers_.FindFirst(domain))
        return;
    const ServerRecord record = servers_.current();
    const CommandLine line = interactiveLoginLine(record);
    QString reason;
    if (!Runner::instance().startDetached(line, &reason))
        MessageBox::ask(QStringLiteral("The login window could not be opened."), domain,
                        MessageBox::Critical, reason);
}

void Main::raidRecheck()
{
    const int row = grid_->row();
    Module& state = module();
    if (grid_->textMatrix(row, StatusCol) != CellText::Online || state.raidRecheck)
        return;
    state.raidRecheck = true;
    showCell(row, RaidCol, {PendingText, Level::None});

    const QString domain = grid_->textMatrix(row, ServerCol);
    if (!servers_.FindFirst(domain)) {
        MessageBox::ask(notInTable(), domain, MessageBox::Critical);
        state.raidRecheck = false;
        return;
    }
    const ServerRecord record = servers_.current();
    const CommandLine line = raidRecheckLine(record);
    // The window goes on handling events while the client runs.
    Runner::instance().RunCommand(line, this, [this, row, domain](const RunResult& result) {
        raidRecheckEnded(row, domain, result);
    });
}

void Main::raidRecheckEnded(int row, const QString& domain, const RunResult& result)
{
    Module& state = module();
    const OutputRead output = readOutputFile(RaidTempFileName);
    if (!output.hasText && raidTextMissing(result)) {
        noRaidAnswer(row, domain);
        return;
    }
    if (!output.hasText) {
        // The RAID cell keeps ">Pending..." until the row's next check.
        MessageBox::ask(QStringLiteral("Unable to connect to server."), domain,
                        MessageBox::Critical, result.reason);
        state.raidRecheck = false;
        return;
    }
    const QString& text = output.text;

    // A cycle may have walked the view meanwhile: find the record again.
    if (!servers_.FindFirst(domain)) {
        MessageBox::ask(notInTable(), domain, MessageBox::Critical);
        state.raidRecheck = false;
        return;
    }
    const QString reference = servers_.RAID_Status();
    // The question is asked in words, below what the arrays are in; the text
    // itself and how it differs from the accepted one are in the details.
    const Mdstat md = parseMdstat(text);
    const QString summary = mdSummary(md).join(QLatin1Char('\n'));
    int answer =
        text == reference
            ? MessageBox::ask(summary + QStringLiteral("\n\nThis is the accepted RAID state."),
                              domain, MessageBox::Information, text)
            : MessageBox::ask(summary +
                                  QStringLiteral("\n\nAccept this RAID state as the reference?"),
                              domain, MessageBox::Question,
                              text +
                                  (text.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n")
                                                                    : QStringLiteral("\n\n")) +
                                  raidDifference(reference, text));
    // A degraded array, or one that failed to assemble, is accepted only on
    // second thought.
    if (answer == MessageBox::Yes && mdLevel(md) == Level::Critical)
        answer = MessageBox::ask(
            QStringLiteral("This RAID state is not healthy:\n%1\n\nAccept it as the reference all "
                           "the same? The RAID cell then reads Clean while it stays so.")
                .arg(summary),
            domain, MessageBox::Question);

    // The box let other events run: the view may have moved again.
    QString stored = reference;
    const bool accept = answer == MessageBox::Yes;
    if (servers_.FindFirst(domain) && (accept || servers_.RAID_Status().isEmpty())) {
        StoreStatus status = servers_.Edit();
        if (status.ok()) {
            servers_.buffer().raidStatus = accept ? text : RaidDirtyMarker;
            status = servers_.Update();
        }
        // Another program's lock: nothing was stored; the user may try again.
        while (status.error == StoreError::Locked &&
               MessageBox::ask(status.message +
                                   QStringLiteral("\n\nThe RAID state was not stored. Try again?"),
                               domain, MessageBox::Question) == MessageBox::Yes)
            status = servers_.Update();
        if (!status.ok()) {
            servers_.CancelUpdate();
            if (status.error != StoreError::Locked) // a full disk, say: the cause in words
                MessageBox::ask(status.message +
                                    QStringLiteral("\n\nThe RAID state was not stored."),
                                domain, MessageBox::Critical);
        }
    }
    // The cell compares with what the file holds now, whatever became of the save.
    const ServerLookup::Result held = ServerLookup(fileName_).find(domain);
    if (held.status.ok())
        stored = held.record.raidStatus;
    else if (servers_.FindFirst(domain))
        stored = servers_.RAID_Status();

    // The grid may have been rebuilt meanwhile: write only to this server's row.
    const int target = rowOfDomain(row, domain);
    const CellVerdict cell = raidComparison(text, stored);
    if (target > 0) {
        showCell(target, RaidCol, cell);
        grid_->setCellToolTip(target, RaidCol, summary);
    }
    const ServerId server = held.status.ok() ? held.record.id : idOfRow(target);
    if (server > 0)
        memory_->history().raidRechecked(
            server, cell.level, accept && stored == text ? acceptance(mdSummary(md)) : QString());
    state.raidRecheck = false;
}

void Main::noRaidAnswer(int row, const QString& domain)
{
    Module& state = module();
    const int answer = MessageBox::ask(
        QStringLiteral("This server has no software RAID (/proc/mdstat is missing).\n\nAccept "
                       "that as its reference?"),
        domain, MessageBox::Question);
    if (answer == MessageBox::Yes && servers_.FindFirst(domain)) {
        StoreStatus status = servers_.Edit();
        if (status.ok()) {
            servers_.buffer().raidStatus = NoRaidReference;
            status = servers_.Update();
        }
        if (!status.ok()) {
            servers_.CancelUpdate();
            MessageBox::ask(status.message + QStringLiteral("\n\nThe RAID state was not stored."),
                            domain, MessageBox::Critical);
        }
    }
    // The cell compares with what the file holds now.
    const ServerLookup::Result held = ServerLookup(fileName_).find(domain);
    const int target = rowOfDomain(row, domain);
    if (held.status.ok()) {
        const QString& stored = held.record.raidStatus;
        const CellVerdict cell = stored.isEmpty()
                                     ? CellVerdict{CellText::NotVerified, Level::Warning}
                                     : raidComparison(QString(), stored);
        if (target > 0) {
            showCell(target, RaidCol, cell);
            grid_->setCellToolTip(target, RaidCol, mdSummary(Mdstat{}).join(QLatin1Char('\n')));
        }
        memory_->history().raidRechecked(held.record.id, cell.level,
                                         answer == MessageBox::Yes && stored == NoRaidReference
                                             ? acceptance(mdSummary(Mdstat{}))
                                             : QString());
    }
    state.raidRecheck = false;
}

void Main::showCell(int row, int col, const CellVerdict& verdict)
{
    writeCell(*grid_, row, col, verdict);
    memory_->cellWritten(idOfRow(row), col, verdict);
    // "Problems only" follows the cells as they change.
    applyFindToRow(row);
}

ServerId Main::idOfRow(int row) const
{
    const QList<ShownServer>& servers = memory_->servers();
    return row > 0 && row <= servers.size() ? servers[row - 1].id : 0;
}

int Main::rowOfDomain(int row, const QString& domain) const
{
    if (grid_->textMatrix(row, ServerCol) == domain)
        return row;
    for (int other = 1; other < grid_->rows(); ++other) {
        if (grid_->textMatrix(other, ServerCol) == domain)
            return other;
    }
    return 0;
}
