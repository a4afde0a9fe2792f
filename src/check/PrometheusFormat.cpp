// Prometheus's text exposition format: each metric once with its HELP and
// TYPE lines, then one series per server labelled with its domain. Metrics
// whose value the check could not learn (an offline server's uptime, a backup
// cell reading "N/A", anything of a check the run's time cut short) have no
// series for that server. Two series of the run itself, as node_exporter's
// textfile convention has them, tell whether it succeeded and when it ended,
// so an old file or a failed run shows in Prometheus.
#include "CheckReport.h"
#include "rules/FailureCause.h"

#include <cmath>
#include <functional>
#include <optional>

namespace
{

// A label value as the format needs it: backslash, double quote and line
// feed escaped, so any text stays one label.
QString labelValue(const QString& text)
{
    // Escaping only ever adds characters, so the input's size is a lower bound to reserve. For
    // example a"b\c becomes a\"b\\c. Other control characters pass through unchanged.
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            escaped += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else
            escaped += c;
    }
    return escaped;
}

// Prometheus spells non-finite samples NaN, +Inf and -Inf. Finite values get a fixed count of
// decimals, so 1714000000.1234 with 3 decimals becomes 1714000000.123.
QString sampleValue(double value, int decimals = 0)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    return QString::number(value, 'f', decimals);
}

// The three words are the state labels of vemo_raid_state. Any level other than Ok or Warning,
// None included, reads dirty.
QString raidState(Level level)
{
    if (level == Level::Ok)
        return QStringLiteral("clean");
    if (level == Level::Warning)
        return QStringLiteral("not_verified");
    return QStringLiteral("dirty");
}

// Collects the exposition text. Each metric() call writes its header once and then walks every
// result, so all samples of one metric stay together in the results' order, as the text format
// needs.
class Exposition
{
public:
    explicit Exposition(const QList<ServerResult>& results) : results_(results) {}

    // One metric: its HELP and TYPE lines and, per server, the lines that
    // series() gives (label text after the domain, value).
    using Series = std::function<QList<std::pair<QString, QString>>(const ServerResult&)>;
    // Each pair from series() gives one sample line. An empty list leaves that server without a
    // series for this metric.
    void metric(const char* name, const char* help, const Series& series)
    {
        // Every metric here is declared a gauge, with HELP before TYPE and both before the
        // samples.
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n")
                     .arg(QLatin1String(name), QLatin1String(help));
        for (const ServerResult& result : results_) {
            // The domain label always comes first, and extra labels must begin with a comma. With
            // labels ,state="x" for a.example, the line reads name{domain="a.example",state="x"}
            // 1.
            for (const auto& [labels, value] : series(result))
                text_ += QStringLiteral("%1{domain=\"%2\"%3} %4\n")
                             .arg(QLatin1String(name), labelValue(result.domain), labels, value);
        }
    }
    // A metric of the run itself, without labels.
    void single(const char* name, const char* help, const QString& value)
    {
        // The run's own series carries no braces at all, since it has no labels.
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n%1 %3\n")
                     .arg(QLatin1String(name), QLatin1String(help), value);
    }
    QByteArray bytes() const { return text_.toUtf8(); }

private:
    // Held by reference, so the list given to the constructor must outlive every metric() and
    // bytes() call.
    const QList<ServerResult>& results_;
    QString text_;
};

// One sample with no labels beyond the domain, the usual case for a per-server value.
QList<std::pair<QString, QString>> one(const QString& value)
{
    return {{QString(), value}};
}

// No value gives no line, so the server drops out of the metric instead of showing a NaN sample.
// 86400.0 gives the value 86400.
QList<std::pair<QString, QString>> optional(const std::optional<double>& value)
{
    if (!value)
        return {};
    return one(sampleValue(*value));
}

// Written first in both reports, so even a run that checked nothing tells whether it succeeded and
// when it ended. The timestamp keeps milliseconds through 3 decimals.
void runSeries(Exposition& out, double runEnded, bool success)
{
    out.single("vemo_check_success",
               "Whether the last run of vemo-check gave every server its verdict (1) or not (0).",
               success ? QStringLiteral("1") : QStringLiteral("0"));
    out.single("vemo_check_last_run_timestamp_seconds",
               "When the last run of vemo-check ended, in seconds since the epoch.",
               sampleValue(runEnded, 3));
}

// node_exporter's md collector, per server: its series names with our prefix
// and a domain label.
using Lines = QList<std::pair<QString, QString>>;
// A server that did not answer gets no md series at all. Each array's lines get a device label put
// ahead of their own, giving domain, device, then state.
Lines perArray(const ServerResult& r, const std::function<Lines(const MdArray&)>& lines)
{
    Lines all;
    if (!r.answered())
        return all;
    for (const MdArray& array : r.verdict.md.arrays) {
        for (auto [labels, value] : lines(array))
            all.append(
                {QStringLiteral(",device=\"%1\"").arg(labelValue(array.name)) + labels, value});
    }
    return all;
}

// "active", "inactive", "recovering", "resync", "check", "reshape": what the array does.
QString activity(const MdArray& array)
{
    // An inactive array reads inactive whatever its sync says, and a waiting sync leaves the array
    // active. A running sync uses its action word, with recovery and repair renamed to recovering
    // and check to match node_exporter's labels.
    if (array.state == QLatin1String("inactive"))
        return QStringLiteral("inactive");
    if (array.sync && !array.sync->waiting) {
        const QString& action = array.sync->action;
        if (action == QLatin1String("recovery"))
            return QStringLiteral("recovering");
        if (action == QLatin1String("repair"))
            return QStringLiteral("check");
        return action;
    }
    return QStringLiteral("active");
}

void mdSeries(Exposition& out)
{
    out.metric("vemo_md_disks", "Number of active, failed, spare and down disks of the md array.",
               [](const ServerResult& r) {
                   return perArray(r, [](const MdArray& a) {
                       // failed and spare come from the members' flags through count, and down is
                       // the number of '_' characters in the map text, such as 1 for [UU_].
                       const int failed = a.count(&MdMember::failed);
                       const int spare = a.count(&MdMember::spare);
                       const int down = int(a.map.count(QLatin1Char('_')));
                       // When no active count was parsed, it is the members less failed and spare:
                       // 3 members, 1 failed and 0 spare give 2.
                       const int active = a.active.value_or(int(a.members.size()) - failed - spare);
                       Lines lines;
                       for (const auto& [state, n] : {std::pair{"active", active},
                                                      {"failed", failed},
                                                      {"spare", spare},
                                                      {"down", down}})
                           lines.append({QStringLiteral(",state=\"%1\"").arg(QLatin1String(state)),
                                         QString::number(n)});
                       return lines;
                   });
               });
    // Only arrays whose required count was parsed get a line.
    out.metric("vemo_md_disks_required", "Number of disks the md array needs to be whole.",
               [](const ServerResult& r) {
                   return perArray(r, [](const MdArray& a) {
                       return a.required ? one(QString::number(*a.required)) : Lines{};
                   });
               });
    out.metric("vemo_md_state", "The md array's state: 1 for the one it is in.",
               [](const ServerResult& r) {
                   return perArray(r, [](const MdArray& a) {
                       const QString current = activity(a);
                       Lines lines;
                       // All six state lines for each answered array, 1 on the one activity()
                       // names and 0 on the rest, so a change shows as one series dropping to 0
                       // and another rising to 1.
                       for (const char* state :
                            {"active", "inactive", "recovering", "resync", "check", "reshape"})
                           lines.append({QStringLiteral(",state=\"%1\"").arg(QLatin1String(state)),
                                         current == QLatin1String(state) ? "1" : "0"});
                       return lines;
                   });
               });
    out.metric("vemo_md_blocks", "Size of the md array in 1 KiB blocks.",
               [](const ServerResult& r) {
                   return perArray(r, [](const MdArray& a) {
                       return a.blocks ? one(QString::number(*a.blocks)) : Lines{};
                   });
               });
    out.metric("vemo_md_blocks_synced",
               "Blocks of the md array in sync: all of them unless a sync runs.",
               [](const ServerResult& r) {
                   return perArray(r, [](const MdArray& a) {
                       // A running sync that reports its done blocks gives that figure. A waiting
                       // sync, or none, counts the whole array as synced. Without a parsed size
                       // there is no line.
                       if (a.sync && a.sync->done && !a.sync->waiting)
                           return one(QString::number(*a.sync->done));
                       return a.blocks ? one(QString::number(*a.blocks)) : Lines{};
                   });
               });
}

} // namespace

// The empty list gives metric() nothing to walk, so only the two run series are written, with
// success 0.
QByteArray prometheusFailure(double runEnded)
{
    // A named local, so the Exposition's reference stays valid until bytes() has run.
    const QList<ServerResult> none;
    Exposition out(none);
    runSeries(out, runEnded, false);
    return out.bytes();
}

// complete goes straight into the success series. The metric order here is the order of the
// exposition text.
QByteArray prometheusReport(const QList<ServerResult>& results, double runEnded, bool complete)
{
    Exposition out(results);
    runSeries(out, runEnded, complete);
    // An answered check gives 1 and any other checked kind gives 0.
    out.metric("vemo_up", "Whether the server answered its check (1) or is offline (0).",
               [](const ServerResult& r) {
                   QList<std::pair<QString, QString>> lines;
                   if (r.checked()) // a check that learnt nothing says nothing
                       lines = one(r.answered() ? "1" : "0");
                   return lines;
               });
    out.metric("vemo_uptime_seconds", "The server's uptime in whole seconds.",
               [](const ServerResult& r) { return optional(r.verdict.numbers.uptimeSeconds); });
    out.metric("vemo_backup_failed",
               "The first number of the server's backup report; 0 is a good backup.",
               [](const ServerResult& r) { return optional(r.verdict.numbers.backupCount); });
    // Only answered servers have a RAID state. They get three lines, with 1 on the state raidState
    // names.
    out.metric("vemo_raid_state",
               "The server's RAID against its accepted reference: 1 for the state it is in.",
               [](const ServerResult& r) {
                   QList<std::pair<QString, QString>> lines;
                   if (!r.answered())
                       return lines;
                   const QString current = raidState(r.verdict.cells.raid.level);
                   for (const char* state : {"clean", "dirty", "not_verified"})
                       lines.append({QStringLiteral(",state=\"%1\"").arg(QLatin1String(state)),
                                     current == QLatin1String(state) ? "1" : "0"});
                   return lines;
               });
    out.metric("vemo_maintenance",
               "Whether the server is in planned maintenance (1) or not (0); alerts leave "
               "such servers out.",
               [](const ServerResult& r) {
                   // As every series of a server: none for a check that learnt nothing.
                   return r.checked() ? one(r.maintenanceUntil.isValid() ? "1" : "0") : Lines{};
               });
    mdSeries(out);
    // Three decimals, so 0.5 s is written as 0.500.
    out.metric("vemo_check_duration_seconds", "How long the server's check took.",
               [](const ServerResult& r) {
                   return r.checked() ? one(sampleValue(r.seconds, 3)) : Lines{};
               });
    out.metric("vemo_check_failure_info",
               "Why the server's check found it offline: refused, timeout, auth, host-key, "
               "too-large, unreachable or other.",
               [](const ServerResult& r) {
                   QList<std::pair<QString, QString>> lines;
                   // Only offline verdicts get a line. It is always 1, and its meaning sits in the
                   // reason label, which failureCause derives from the verdict's reason text.
                   if (r.verdict.kind == CheckKind::Offline)
                       lines.append(
                           {QStringLiteral(",reason=\"%1\"").arg(failureCause(r.verdict.reason)),
                            QStringLiteral("1")});
                   return lines;
               });
    return out.bytes();
}
