/*
 * Tracks, per server, the levels shown in the grid's three verdict cells as they are written, and
 * keeps running counts of the rows by state and by worst level, so that summary() only copies
 * those counts and adjusts them for unwritten servers and servers set apart. The adjusted counts
 * then choose the tray colour and the tooltip lines. trayIcon paints a round lamp in that colour
 * at several sizes.
 */
#include "monitor/TrayIcons.h"

#include "monitor/GridCells.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace
{

const QString Title = QStringLiteral("Quillfern Remote Server Monitor");
const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);

// The verdict cells that carry a level, as indexes into a row.
int cellIndex(int col)
{
    switch (col) {
    case StatusCol:
        return 0;
    case RaidCol:
        return 1;
    case BackupCol:
        return 2;
    default:
        return -1;
    }
}

QPixmap lamp(int size, const QColor& fill)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is one sixteenth of the size: for a 16 px lamp, a 1 px pen with the disc inset
    // by 1 px on every side.
    const qreal edge = size / 16.0;
    const QRectF disc(edge, edge, size - 2 * edge, size - 2 * edge);
    painter.setPen(QPen(QColor(40, 40, 40), edge));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    // A highlight, so the lamp reads as lit on dark and light panels alike.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawEllipse(QRectF(size * 0.3, size * 0.2, size * 0.3, size * 0.22));
    return pixmap;
}

} // namespace

void ShownCells::write(ServerId server, int col, const CellVerdict& verdict)
{
    const int index = cellIndex(col);
    // Columns without a level, and server ids of zero or below, are never stored.
    if (index < 0 || server <= 0)
        return;
    Row& row = rows_[server];
    row.current[index] = verdict.level;
    // A write with Level::None changes the text level but keeps the colour level, so the row's
    // worst stays what its colours show.
    if (verdict.level != Level::None)
        row.coloured[index] = verdict.level;
    recount(row);
}

void ShownCells::writeArrays(ServerId server, Level level)
{
    if (server <= 0)
        return;
    Row& row = rows_[server];
    row.arrays = level;
    recount(row);
}

void ShownCells::clear()
{
    rows_.clear();
    std::fill(std::begin(counts_), std::end(counts_), 0);
    std::fill(std::begin(worst_), std::end(worst_), 0);
}

void ShownCells::recount(Row& row)
{
    // The row's earlier share is taken out before the new one is added, so counts_ and worst_ each
    // always sum to rows_.size().
    if (row.counted) {
        --counts_[row.state];
        --worst_[int(row.worst)];
    }
    Level worst = Level::None;
    for (Level level : row.coloured)
        worst = std::max(worst, level);
    // The arrays colour the row only while its status cell reads Ok.
    if (row.current[0] == Level::Ok)
        worst = std::max(worst, row.arrays);
    const Level status = row.current[0], backup = row.current[2];
    const Level raid = std::max(row.current[1], row.arrays);
    // The first matching case wins. With status Ok: a RAID cell at Warning gives NotVerified, but
    // a Warning that comes from the arrays alone, with the RAID cell at None, gives RaidWarning.
    row.state = status == Level::Critical          ? Offline
                : status != Level::Ok              ? Unchecked
                : raid == Level::Critical          ? RaidDirty
                : backup == Level::Critical        ? BackupFailed
                : row.current[1] == Level::Warning ? NotVerified
                : raid == Level::Warning           ? RaidWarning
                                                   : Good;
    row.worst = worst;
    row.counted = true;
    ++counts_[row.state];
    ++worst_[int(row.worst)];
}

bool ShownCells::hasProblem(ServerId server) const
{
    const auto found = rows_.constFind(server);
    if (found == rows_.constEnd())
        return false;
    for (Level level : found->current) {
        if (level == Level::Critical)
            return true;
    }
    return found->arrays == Level::Critical;
}

Level ShownCells::level(ServerId server) const
{
    const auto found = rows_.constFind(server);
    return found == rows_.constEnd() ? Level::None : found->worst;
}

TraySummary ShownCells::summary(qsizetype shown, const QSet<ServerId>& acknowledged,
                                const QSet<ServerId>& inMaintenance) const
{
    int counts[RowStates], worstRows[4];
    std::copy(std::begin(counts_), std::end(counts_), counts);
    std::copy(std::begin(worst_), std::end(worst_), worstRows);
    // The servers not written yet.
    counts[Unchecked] += int(shown - rows_.size());
    // Written rows set apart leave their state and colour for the count apart.
    const auto setApart = [&](ServerId server, RowState apart) {
        const auto found = rows_.constFind(server);
        if (found == rows_.constEnd())
            return;
        --counts[found->state];
        --worstRows[int(found->worst)];
        ++counts[apart];
    };
    for (ServerId server : inMaintenance)
        setApart(server, InMaintenance);
    // A server that is both acknowledged and in maintenance counts once, as in maintenance.
    for (ServerId server : acknowledged) {
        if (!inMaintenance.contains(server))
            setApart(server, Acknowledged);
    }
    // This is taken after rows were set apart, so those rows add nothing to the colour.
    const Level worst = worstRows[int(Level::Critical)] > 0  ? Level::Critical
                        : worstRows[int(Level::Warning)] > 0 ? Level::Warning
                                                             : Level::None;

    TraySummary summary;
    summary.colour = worst == Level::Critical  ? TraySummary::Colour::Red
                     : worst == Level::Warning ? TraySummary::Colour::Yellow
                                               : TraySummary::Colour::Green;
    QStringList lines{Title, shown == 1 ? QStringLiteral("1 server")
                                        : QStringLiteral("%1 servers").arg(shown)};
    // The names are in RowState order and are indexed by state.
    const QString names[RowStates] = {CellText::Offline,
                                      QStringLiteral("RAID ") + CellText::Dirty,
                                      QStringLiteral("Backup failed"),
                                      QStringLiteral("RAID ") + CellText::NotVerified,
                                      QStringLiteral("RAID resync or failed spare"),
                                      QStringLiteral("Not checked"),
                                      QStringLiteral("Good"),
                                      QStringLiteral("Acknowledged"),
                                      QStringLiteral("In maintenance")};
    // States with no rows are left out, so a fleet that is all well shows only the title, the
    // server count and "Good: N".
    for (int state = 0; state < RowStates; ++state) {
        if (counts[state] > 0)
            lines << QStringLiteral("%1: %2").arg(names[state]).arg(counts[state]);
    }
    summary.toolTip = lines.join(QLatin1Char('\n'));
    return summary;
}

TraySummary uncheckedSummary()
{
    return {TraySummary::Colour::Unknown, Title + QStringLiteral("\nChecking the servers")};
}

QIcon trayIcon(TraySummary::Colour colour)
{
    // Grey is the fill for Unknown, the colour before any cycle has ended.
    QColor fill(150, 150, 150);
    switch (colour) {
    case TraySummary::Colour::Green:
        fill = QColor(0, 200, 0);
        break;
    case TraySummary::Colour::Yellow:
        fill = Yellow;
        break;
    case TraySummary::Colour::Red:
        fill = Red;
        break;
    case TraySummary::Colour::Unknown:
        break;
    }
    QIcon icon;
    // The same lamp is drawn at each size, so the icon can offer the tray a pixmap at whichever of
    // these sizes it asks for.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(lamp(size, fill));
    return icon;
}
