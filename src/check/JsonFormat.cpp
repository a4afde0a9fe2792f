// One JSON object per server, in the file's order: the four cells of its
// grid row (text and level; "none" where the cell says nothing about health),
// the state, the reason when offline and how long the check took.
#include "CheckReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

// The cell's text and its level as levelName spells it, so a reader of the JSON needs no knowledge
// of the enum's numbering.
QJsonObject cell(const CellVerdict& verdict)
{
    return {{QStringLiteral("text"), verdict.text},
            {QStringLiteral("level"), levelName(verdict.level)}};
}

// An absent value becomes JSON null rather than a dropped key, so every array object carries the
// same keys. A present value is turned into a double first, so int and wider values go through the
// same constructor.
template <typename T> QJsonValue orNull(const std::optional<T>& value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue();
}

QJsonObject member(const MdMember& m)
{
    return {{QStringLiteral("name"), m.name},
            {QStringLiteral("slot"), m.slot},
            {QStringLiteral("failed"), m.failed},
            {QStringLiteral("spare"), m.spare},
            {QStringLiteral("write_mostly"), m.writeMostly},
            {QStringLiteral("journal"), m.journal},
            {QStringLiteral("replacement"), m.replacement}};
}

// The arrays of the RAID text as the parser read them, with their health.
QJsonArray arrays(const Mdstat& md)
{
    QJsonArray list;
    for (const MdArray& a : md.arrays) {
        QJsonArray members;
        for (const MdMember& m : a.members)
            members.append(member(m));
        // Left as a default QJsonValue, which is JSON null, when the array has no sync.
        QJsonValue sync;
        if (a.sync)
            sync = QJsonObject{{QStringLiteral("action"), a.sync->action},
                               {QStringLiteral("waiting"), a.sync->waiting},
                               {QStringLiteral("percent"), orNull(a.sync->percent)},
                               {QStringLiteral("finish_minutes"), orNull(a.sync->finishMinutes)},
                               {QStringLiteral("speed"), a.sync->speed}};
        // The fields as the parser read them, then health and summary from mdArrayLevel and
        // mdArraySummary, the same judgement the Nagios text uses.
        list.append(QJsonObject{{QStringLiteral("device"), a.name},
                                {QStringLiteral("state"), a.state},
                                {QStringLiteral("level"), a.level},
                                {QStringLiteral("members"), members},
                                {QStringLiteral("disks_required"), orNull(a.required)},
                                {QStringLiteral("disks_active"), orNull(a.active)},
                                {QStringLiteral("map"), a.map},
                                {QStringLiteral("blocks"), orNull(a.blocks)},
                                {QStringLiteral("sync"), sync},
                                {QStringLiteral("health"), levelName(mdArrayLevel(a))},
                                {QStringLiteral("summary"), mdArraySummary(a)}});
    }
    return list;
}

} // namespace

// Every result gets an object in the order given, whatever its state, including checks that learnt
// nothing. An empty list writes an empty JSON array.
QByteArray jsonReport(const QList<ServerResult>& results)
{
    QJsonArray servers;
    for (const ServerResult& r : results) {
        const ProbeVerdicts& c = r.verdict.cells;
        // duration_seconds is rounded to whole milliseconds: 1.23456 s gives qRound64(1234.56) =
        // 1235, written as 1.235. maintenance_until is moved to a fixed offset equal to the local
        // zone's offset at that instant, so the ISO text shows local wall time with that offset.
        // Outside maintenance it is null.
        servers.append(QJsonObject{
            {QStringLiteral("domain"), r.domain},
            {QStringLiteral("state"), stateName(stateOf(r))},
            {QStringLiteral("online"), r.verdict.online},
            {QStringLiteral("checked"), r.checked()},
            {QStringLiteral("status"), cell(c.status)},
            {QStringLiteral("uptime"), cell(c.uptime)},
            {QStringLiteral("raid"), cell(c.raid)},
            {QStringLiteral("backup"), cell(c.backup)},
            {QStringLiteral("md"), arrays(r.verdict.md)},
            {QStringLiteral("reason"), r.verdict.reason},
            {QStringLiteral("duration_seconds"), qRound64(r.seconds * 1000) / 1000.0},
            {QStringLiteral("maintenance_until"),
             r.maintenanceUntil.isValid()
                 ? QJsonValue(r.maintenanceUntil
                                  .toOffsetFromUtc(r.maintenanceUntil.toLocalTime().offsetFromUtc())
                                  .toString(Qt::ISODate))
                 : QJsonValue()},
        });
    }
    return QJsonDocument(servers).toJson(QJsonDocument::Indented);
}
