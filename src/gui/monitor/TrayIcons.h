#pragma once

#include "rules/HistoryRules.h"
#include "rules/ProbeVerdicts.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>

// What the tray shows of a finished cycle.
struct TraySummary {
    // Unknown: no cycle has ended yet.
    enum class Colour { Unknown, Green, Yellow, Red };
    Colour colour = Colour::Unknown;
    QString toolTip;
    bool operator==(const TraySummary&) const = default;
};

// What the grid's verdict cells show, kept as the verdicts are written, so
// that the tray follows the verdicts and never reads the grid back.
class ShownCells
{
public:
    // A verdict written into one of a server's cells; a cell written without
    // a level keeps the colours, and so the level, it had.
    void write(ServerId server, int col, const CellVerdict& verdict);
    // What a server's arrays say of themselves, whatever reference was
    // accepted: a degraded array makes the row critical though its RAID cell
    // reads "Clean" against a reference accepted degraded.
    void writeArrays(ServerId server, Level level);
    // The grid was filled anew: every cell is empty.
    void clear();

    // Red when any cell shows critical, else yellow when any shows a warning,
    // else green; the tooltip counts the servers by the worst their row shows.
    // An acknowledged server, or one in planned maintenance, is counted apart
    // and colours nothing. shown: the servers the grid shows, written or not.
    // Each row's part is counted when it is written, so this costs what the
    // servers set apart cost, not what the rows do.
    TraySummary summary(qsizetype shown, const QSet<ServerId>& acknowledged = {},
                        const QSet<ServerId>& inMaintenance = {}) const;
    // Whether a cell of the server's row shows a problem now.
    bool hasProblem(ServerId server) const;
    // The worst level the server's row is coloured with, its arrays counted
    // as the tray counts them; None for a row not checked yet. A cell whose
    // check is under way keeps the level of its colours.
    Level level(ServerId server) const;

private:
    // A server's row, by the worst thing it shows.
    enum RowState {
        Offline,
        RaidDirty,
        BackupFailed,
        NotVerified,
        RaidWarning, // a resync or a failed spare
        Unchecked,
        Good,
        Acknowledged,
        InMaintenance,
        RowStates
    };
    struct Row {
        Level coloured[3] = {}; // Status, RAID, Backup: the level of the colours
        Level current[3] = {};  // the level of the text each shows now
        Level arrays = Level::None;
        RowState state = Unchecked; // as counted in counts_
        Level worst = Level::None;  // as counted in worst_
        bool counted = false;
    };
    // A row was written: its part of the counts follows.
    void recount(Row& row);

    QHash<ServerId, Row> rows_;
    int counts_[RowStates] = {}; // the rows written, by state
    int worst_[4] = {};          // the rows written, by their worst level
};

// The summary shown before the first cycle has ended.
TraySummary uncheckedSummary();

// A round lamp of the colour, at the sizes a tray asks for.
QIcon trayIcon(TraySummary::Colour colour);
