// The plugin text of Nagios and Icinga: "VEMO <STATE> - <summary> | <perfdata>"
// on the first line, then, for several servers, one line per server, worst first.
#include "CheckReport.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>

namespace
{

// A text for one line of plugin output: "|" would start the performance
// data, a line break a new line, so both give way to harmless characters.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('|'), QLatin1Char('/'));
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.simplified();
}

// "label=value" of one performance value; none where the value could not be
// determined (a "U" makes Icinga log a warning for every check).
QStringList perfValue(const char* label, const std::optional<double>& value, const char* unit = "")
{
    if (!value || !std::isfinite(*value))
        return {};
    return {QLatin1String(label) + QLatin1Char('=') + QString::number(*value, 'f', 0) +
            QLatin1String(unit)};
}

// What an array that needs a look is in, in a word or two.
QString arrayCondition(const MdArray& array)
{
    if (array.inactive())
        return QStringLiteral("not assembled");
    if (array.degraded())
        return QStringLiteral("degraded");
    if (const QStringList failed = array.failedMembers(); !failed.isEmpty())
        return QStringLiteral("spare %1 failed").arg(failed.join(QStringLiteral(", ")));
    if (array.sync)
        return array.sync->action + (array.sync->waiting ? QStringLiteral(" waiting") : QString());
    return QStringLiteral("needs a look");
}

// What is not OK about an answered server, worst first: "md0 degraded (...)",
// "backup failed (2)", "RAID differs from the accepted state".
QStringList problems(const ServerResult& result)
{
    const CheckVerdict& v = result.verdict;
    QStringList critical, warning;
    for (const MdArray& array : v.md.arrays) {
        const Level level = mdArrayLevel(array);
        if (level <= Level::Ok)
            continue;
        const QString summary = mdArraySummary(array).section(QStringLiteral(": "), 1);
        (level == Level::Critical ? critical : warning)
            << array.name + QLatin1Char(' ') + arrayCondition(array) + QStringLiteral(" (") +
                   summary + QLatin1Char(')');
    }
    if (v.cells.raid.level == Level::Critical)
        critical << QStringLiteral("RAID differs from the accepted state");
    else if (v.cells.raid.level == Level::Warning)
        warning << QStringLiteral("RAID not verified");
    if (v.cells.backup.level == Level::Critical) {
        const auto count = v.numbers.backupCount;
        critical << (count && std::isfinite(*count)
                         ? QStringLiteral("backup failed (%1)").arg(*count, 0, 'f', 0)
                         : QStringLiteral("backup failed"));
    }
    return critical + warning;
}

// "example.org: Online, uptime 1d,2h,3m, RAID Clean, backup 2026-12-08 03:00:01";
// what is not OK comes first: "example.org: backup failed (2) - Online, ...",
// "example.org: timed out after 48 s - !!!Offline!!!". A server in planned
// maintenance keeps its state and has "(in maintenance until ...)" after it.
QString serverSummary(const ServerResult& result);

// The summary with the server's maintenance said after it.
QString serverLine(const ServerResult& result)
{
    const QString note = maintenanceNote(result);
    return note.isEmpty() ? serverSummary(result) : serverSummary(result) + QLatin1Char(' ') + note;
}

QString serverSummary(const ServerResult& result)
{
    const CheckVerdict& v = result.verdict;
    const ProbeVerdicts& c = v.cells;
    const QString head = oneLine(result.domain) + QStringLiteral(": ");
    if (!result.checked())
        return head + QStringLiteral("not checked: ") + oneLine(v.reason);
    if (!result.answered())
        return head + oneLine(v.reason) + QStringLiteral(" - ") + c.status.text;
    const QString cells = c.status.text + QStringLiteral(", uptime ") + c.uptime.text +
                          QStringLiteral(", RAID ") + oneLine(c.raid.text) +
                          QStringLiteral(", backup ") + oneLine(c.backup.text);
    const QStringList first = problems(result);
    if (first.isEmpty())
        return head + cells;
    return head + oneLine(first.join(QStringLiteral("; "))) + QStringLiteral(" - ") + cells;
}

// The server's performance data after " | ", or nothing when it has none.
QString serverPerfData(const ServerResult& result)
{
    std::optional<double> raidClean, degraded, failed;
    if (result.answered()) {
        raidClean = result.verdict.cells.raid.level == Level::Ok ? 1 : 0;
        degraded = failed = 0;
        for (const MdArray& array : result.verdict.md.arrays) {
            *degraded += array.degraded() ? 1 : 0;
            *failed += double(array.failedMembers().size());
        }
    }
    const ProbeNumbers& numbers = result.verdict.numbers;
    const QStringList values = perfValue("uptime", numbers.uptimeSeconds, "s") +
                               perfValue("backup_failed", numbers.backupCount) +
                               perfValue("raid_clean", raidClean) +
                               perfValue("md_degraded", degraded) + perfValue("md_failed", failed);
    return values.isEmpty() ? QString() : QStringLiteral(" | ") + values.join(QLatin1Char(' '));
}

} // namespace

QByteArray nagiosReport(const QList<ServerResult>& results)
{
    const State worst = worstState(results);
    QString text = QStringLiteral("VEMO ") + stateName(worst) + QStringLiteral(" - ");
    if (results.isEmpty())
        return (text + QStringLiteral("no servers to check\n")).toUtf8();
    if (results.size() == 1) {
        const ServerResult& only = results.first();
        return (text + serverLine(only) + serverPerfData(only) + QLatin1Char('\n')).toUtf8();
    }

    int counts[4] = {};
    for (const ServerResult& result : results)
        ++counts[int(stateOf(result))];
    const State order[] = {State::Critical, State::Unknown, State::Warning, State::Ok};
    QStringList summary, perf;
    for (State state : order) {
        if (counts[int(state)] > 0)
            summary << QStringLiteral("%1 %2").arg(counts[int(state)]).arg(stateName(state));
        if (state != State::Unknown || counts[int(state)] > 0)
            perf << QStringLiteral("%1=%2").arg(stateName(state).toLower()).arg(counts[int(state)]);
    }
    text += QStringLiteral("%1 servers: ").arg(results.size()) +
            summary.join(QStringLiteral(", ")) + QStringLiteral(" | ") +
            perf.join(QLatin1Char(' ')) + QLatin1Char('\n');

    // Long output: one line per server, worst first, in the file's order within a state.
    QList<ServerResult> sorted = results;
    // CRITICAL, then UNKNOWN (not learnt), WARNING and OK.
    const auto rank = [](const ServerResult& r) {
        const State state = stateOf(r);
        return state == State::Critical ? 4 : state == State::Unknown ? 3 : int(state);
    };
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [&](const ServerResult& a, const ServerResult& b) { return rank(a) > rank(b); });
    for (const ServerResult& result : sorted)
        text += stateName(stateOf(result)) + QStringLiteral(" - ") + serverLine(result) +
                QLatin1Char('\n');
    return text.toUtf8();
}
