/*
 * Opens or ends planned maintenance for one domain, or for every server carrying a tag, in the
 * current folder's servers file. runMaintenance first checks that the file exists and turns
 * --weekly or --from/--until into one MaintenanceWindow, before touching the store. It then hands
 * a closure to withPatience, which opens a fresh Servers view for each attempt and retries while
 * another program's lock stands. serversOf picks the target's rows and collects their domains for
 * the report. Exit status 0 when written, 1 for a missing file, an unknown target or a failed
 * write, 2 for times that do not parse or do not fit.
 */
#include "MaintenanceCommand.h"

#include "LockPatience.h"

#include "platform/QuitOnSignals.h"
#include "rules/MaintenanceRules.h"
#include "store/ServerFile.h"
#include "store/Servers.h"

#include <QFile>
#include <cstdio>
#include <functional>

namespace
{

// The servers the target names: one domain, or every server with the tag.
QList<qint64> serversOf(Servers& servers, const QString& target, QStringList* domains)
{
    QList<qint64> ids;
    const bool byTag = target.startsWith(QLatin1String("tag:"));
    // Only read when byTag; for "tag:db" the tag is "db".
    const QString tag = target.mid(4);
    // A failed MoveFirst yields an empty list, which the caller reports as an unknown target
    // rather than as a store error.
    if (!servers.MoveFirst().ok())
        return ids;
    for (; !servers.Eof(); servers.MoveNext()) {
        const ServerRecord record = servers.current();
        // Tags are looked up row by row through the id; a domain must match exactly.
        if (byTag ? servers.tagsOf(record.id).contains(tag) : record.domain == target) {
            ids << record.id;
            *domains << record.domain;
        }
    }
    return ids;
}

// Runs work on a fresh view of the file until no other program's lock stands
// in its way, or the patience is spent.
StoreStatus withPatience(const QString& fileName, const std::function<StoreStatus(Servers&)>& work)
{
    // Each attempt builds its own Servers, so a retry starts from a reopened and refreshed file. A
    // failing open or Refresh is returned as it is, so a Locked one is retried like a locked
    // write.
    return withLockPatience([&] {
        Servers servers(fileName);
        StoreStatus status = servers.openStatus().ok() ? servers.Refresh() : servers.openStatus();
        return status.ok() ? work(servers) : status;
    });
}

} // namespace

int runMaintenance(const StartOptions::Maintenance& maintenance)
{
    const QString fileName = QString::fromLatin1(ServerFile::DefaultName);
    if (!QFile::exists(fileName)) {
        std::fprintf(stderr, "vemo: there is no servers file %s here.\n", qPrintable(fileName));
        return 1;
    }
    // now is taken once, so the default --from, the check against now, the end of maintenance and
    // parseWhen all see the same instant.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    MaintenanceWindow window;
    window.comment = maintenance.comment;
    // With --end no window is built and no time switch is read.
    if (!maintenance.end) {
        if (!maintenance.weekly.isEmpty()) {
            const std::optional<MaintenanceWindow> weekly = parseWeekly(maintenance.weekly);
            if (!weekly) {
                std::fprintf(stderr,
                             "vemo: --weekly '%s' is not days and hours such as "
                             "\"Sun 02:00-04:00\"\n",
                             qPrintable(maintenance.weekly));
                return 2;
            }
            window.weekdays = weekly->weekdays;
            window.from = weekly->from;
            window.until = weekly->until;
        } else {
            // An empty --from means now; otherwise parseWhen resolves the text against now in the
            // local zone, as --until always is.
            const std::optional<QDateTime> from = maintenance.from.isEmpty()
                                                      ? std::optional(now)
                                                      : parseWhen(maintenance.from, now, zone);
            const std::optional<QDateTime> until = parseWhen(maintenance.until, now, zone);
            // Both parses are checked in order, so the first unreadable one is named in the
            // message with its text.
            for (const auto& [name, value, parsed] :
                 {std::tuple{"--from", maintenance.from, from},
                  std::tuple{"--until", maintenance.until, until}}) {
                if (!parsed) {
                    std::fprintf(stderr,
                                 "vemo: %s '%s' is neither a local date-time such as "
                                 "2026-05-01T04:00 nor a duration such as 90m, 2h or 1d\n",
                                 name, qPrintable(value));
                    return 2;
                }
            }
            // Refused when the window ends at or before its start, or already lies in the past
            // even though its start does too.
            if (*until <= *from || *until <= now) {
                std::fprintf(stderr, "vemo: the window would end before it starts or now\n");
                return 2;
            }
            window.starts = *from;
            window.ends = *until;
        }
    }

    QStringList domains;
    int ended = 0;
    const StoreStatus status = withPatience(fileName, [&](Servers& servers) {
        // The closure may run several times under withPatience; clearing domains keeps a retry
        // from listing them twice.
        domains.clear();
        const QList<qint64> ids = serversOf(servers, maintenance.target, &domains);
        // No match writes nothing yet returns success; domains stays empty, which is reported
        // below as an unknown target.
        if (ids.isEmpty())
            return StoreStatus::success();
        // endMaintenance fills ended; above zero, the report says the maintenance ended.
        if (maintenance.end)
            return servers.endMaintenance(ids, now, &ended);
        QList<MaintenanceWindow> windows;
        // One copy of the window per matched server, each with its own server id, all written in a
        // single addMaintenance call.
        for (const qint64 id : ids) {
            windows << window;
            windows.last().server = id;
        }
        return servers.addMaintenance(windows);
    });
    // A failed status, including a lock that outlasted the patience, means nothing was stored.
    if (!status.ok()) {
        std::fprintf(stderr, "vemo: %s\nNothing was written.\n", qPrintable(status.message));
        return 1;
    }
    // Reached only on success, so an empty list here means the target matched no row.
    if (domains.isEmpty()) {
        std::fprintf(stderr, "vemo: %s '%s' is not in the servers file; nothing was written.\n",
                     maintenance.target.startsWith(QLatin1String("tag:")) ? "no server has the tag"
                                                                          : "the server",
                     qPrintable(maintenance.target.startsWith(QLatin1String("tag:"))
                                    ? maintenance.target.mid(4)
                                    : maintenance.target));
        return 1;
    }
    const QString names = domains.join(QStringLiteral(", "));
    if (maintenance.end) {
        std::printf("%s: %s.\n", qPrintable(names),
                    ended > 0 ? "maintenance ended" : "was not in maintenance");
        return 0;
    }
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    // A weekly window is described by weeklyText. A one-off one is shown in the local zone as
    // yyyy-MM-dd HH:mm, e.g. "from 2026-05-01 02:00 until 2026-05-01 04:00".
    const QString when = window.weekly() ? QStringLiteral("every week, %1").arg(weeklyText(window))
                                         : QStringLiteral("from %1 until %2")
                                               .arg(window.starts.toTimeZone(zone).toString(format),
                                                    window.ends.toTimeZone(zone).toString(format));
    // The comment is appended in parentheses only when one was given.
    std::printf("%s: in maintenance %s%s.\n", qPrintable(names), qPrintable(when),
                window.comment.isEmpty() ? ""
                                         : qPrintable(QStringLiteral(" (%1)").arg(window.comment)));
    return 0;
}
