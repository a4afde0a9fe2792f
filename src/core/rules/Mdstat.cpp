/*
 * Reads md software-RAID status text (the mdstat format: a Personalities line, then per array a
 * header line and indented detail lines) into an Mdstat, and derives summaries, scrub lines and a
 * Level from it. readMdstat is the one parser. It walks the lines holding a pointer to the array
 * the last header opened, and fills members from the header, sizes and counts from the first
 * status line, and sync state from progress lines. Afterwards it marks the waiting syncs that a
 * running scrub holds back. parseMdstat calls it plainly; mdComparableText calls it with per-line
 * notes to rebuild the text without the parts that change while only a scrub or bitmap moves.
 */
#include "rules/Mdstat.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace
{

// Captures the name, "active" or "inactive", and the rest of the line for readHeader.
const QRegularExpression& headerLine()
{
    // "md0 : active (auto-read-only) raid1 sdb1[1] sda1[0]", "md127 : inactive sdb[1](S)"
    static const QRegularExpression re(QStringLiteral(R"(^(\S+) : (active|inactive)(.*)$)"));
    return re;
}

const QRegularExpression& memberToken()
{
    // A member word such as "sdb1[1](W)(F)" gives name, slot and the run of flag groups; a word
    // without a [slot] is not a member.
    static const QRegularExpression re(QStringLiteral(R"(^(\S+)\[(\d+)\]((?:\([A-Za-z]+\))*)$)"));
    return re;
}

// None when the text is not a whole number or does not fit in qint64, so a missing count stays
// apart from zero.
std::optional<qint64> number(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// "(read-only)" or "(auto-read-only)" replaces state with the bare word, so the array then reports
// "auto-read-only", not "active". Only the first non-member word, seen before any member, becomes
// the level: " raid1 sdb1[1] sda1[0]" gives level "raid1" and two members, while " sdb[1](S)"
// gives no level and one spare.
void readHeader(MdArray& array, const QString& rest)
{
    for (const QString& word : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("(read-only)") || word == QLatin1String("(auto-read-only)")) {
            array.state = word.mid(1, word.size() - 2);
            continue;
        }
        const QRegularExpressionMatch member = memberToken().match(word);
        if (!member.hasMatch()) {
            if (array.level.isEmpty() && array.members.isEmpty())
                array.level = word;
            continue;
        }
        MdMember m;
        m.name = member.captured(1);
        m.slot = member.captured(2).toInt();
        const QString flags = member.captured(3);
        // Each flag is looked up on its own, so one member can be both failed and write-mostly.
        m.failed = flags.contains(QLatin1String("(F)"));
        m.spare = flags.contains(QLatin1String("(S)"));
        m.writeMostly = flags.contains(QLatin1String("(W)"));
        m.journal = flags.contains(QLatin1String("(J)"));
        m.replacement = flags.contains(QLatin1String("(R)"));
        array.members << m;
    }
}

void readStatus(MdArray& array, const QString& line)
{
    static const QRegularExpression blocks(QStringLiteral(R"(^(\d+) blocks\b)"));
    static const QRegularExpression disks(QStringLiteral(R"(\[(\d+)/(\d+)\])"));
    static const QRegularExpression map(QStringLiteral(R"(\[([U_]+)\])"));
    static const QRegularExpression super(QStringLiteral(R"(\bsuper (\S+))"));
    // Each field is taken wherever it stands in the line: "1953383488 blocks super 1.2 [2/1] [U_]"
    // gives that block count, metadata "1.2", required 2, active 1 and map "U_".
    if (const auto m = blocks.match(line); m.hasMatch())
        array.blocks = number(m.captured(1));
    if (const auto m = super.match(line); m.hasMatch())
        array.metadata = m.captured(1);
    if (const auto m = disks.match(line); m.hasMatch()) {
        array.required = m.captured(1).toInt();
        array.active = m.captured(2).toInt();
    }
    if (const auto m = map.match(line); m.hasMatch())
        array.map = m.captured(1);
}

std::optional<MdSync> readSync(const QString& line)
{
    static const QRegularExpression running(
        QStringLiteral(R"(\b(resync|recovery|check|repair|reshape)\s*=\s*([\d.]+)%)"));
    // "recover=REMOTE": a recovery that another node of a cluster runs.
    static const QRegularExpression waiting(QStringLiteral(
        R"(\b(resync|recovery|recover|check|repair|reshape)=(DELAYED|PENDING|REMOTE)\b)"));
    static const QRegularExpression progress(QStringLiteral(R"(\((\d+)/(\d+)\))"));
    static const QRegularExpression finish(QStringLiteral(R"(\bfinish=([\d.]+)min\b)"));
    static const QRegularExpression speed(QStringLiteral(R"(\bspeed=(\S+))"));
    MdSync sync;
    // The running form wins over the waiting one: "recovery = 12.6% (24/190) finish=15.2min
    // speed=100K/sec" gives action, percent, done, total, minutes left and speed. A waiting form
    // such as "resync=DELAYED" has no spaces around = and sets only the action and what it waits
    // for. Any other line gives none and is then read as status.
    if (const auto m = running.match(line); m.hasMatch()) {
        sync.action = m.captured(1);
        sync.percent = m.captured(2).toDouble();
        if (const auto p = progress.match(line); p.hasMatch()) {
            sync.done = number(p.captured(1));
            sync.total = number(p.captured(2));
        }
        if (const auto f = finish.match(line); f.hasMatch())
            sync.finishMinutes = f.captured(1).toDouble();
        if (const auto s = speed.match(line); s.hasMatch())
            sync.speed = s.captured(1);
    } else if (const auto w = waiting.match(line); w.hasMatch()) {
        sync.action =
            w.captured(1) == QLatin1String("recover") ? QStringLiteral("recovery") : w.captured(1);
        sync.waiting = true;
        sync.waitingFor = w.captured(2);
    } else {
        return std::nullopt;
    }
    return sync;
}

// What the parser made of one line of the text: the comparable form is built
// from these, so that it leaves out exactly the lines the parser read as a
// bitmap or a sync line.
struct LineNote {
    enum Role { Other, Bitmap, Sync } role = Other;
    // Bitmap: where the page counts ("1/1 pages [4KB]") stand in the line.
    qsizetype pagesFrom = -1, pagesLength = 0;
    // Sync: what the line says.
    std::optional<MdSync> sync;
};

// The parser; with notes, one note per line of the text (split at LF).
Mdstat readMdstat(const QString& text, QList<LineNote>* notes)
{
    Mdstat md;
    MdArray* current = nullptr;
    // The text is split at LF only; mdComparableText splits the same text the same way, so each
    // note's index matches a line there.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (notes)
        notes->resize(lines.size());
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QString& raw = lines[at];
        const QString line = raw.trimmed();
        // Lines before a Personalities line are ignored; a later one drops the current array.
        if (line.startsWith(QLatin1String("Personalities"))) {
            md.isMd = true;
            static const QRegularExpression name(QStringLiteral(R"(\[([^\]]+)\])"));
            for (auto it = name.globalMatch(line); it.hasNext();)
                md.personalities << it.next().captured(1);
            current = nullptr;
            continue;
        }
        if (!md.isMd || line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("unused devices:"))) {
            const QString rest = line.mid(15).trimmed();
            if (rest != QLatin1String("<none>"))
                md.unusedDevices = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            current = nullptr;
            continue;
        }
        if (const QRegularExpressionMatch header = headerLine().match(line); header.hasMatch()) {
            MdArray array;
            array.name = header.captured(1);
            array.state = header.captured(2);
            readHeader(array, header.captured(3));
            md.arrays << array;
            // The pointer is taken after the append, since an append may move the list's elements,
            // and it is replaced at each header.
            current = &md.arrays.last();
            continue;
        }
        // Detail lines are indented, so an unindented line after an array is never read as its
        // detail.
        if (!current || !raw.startsWith(QLatin1Char(' ')))
            continue; // a line of no array this parser knows
        if (line.startsWith(QLatin1String("bitmap:"))) {
            current->bitmap = line.mid(7).trimmed();
            if (notes) {
                static const QRegularExpression pages(
                    QStringLiteral(R"(\b\d+/\d+ pages \[\d+KB\])"));
                LineNote& note = (*notes)[at];
                note.role = LineNote::Bitmap;
                // The page counts are located in raw, not in the trimmed line, because
                // mdComparableText cuts them out of the untrimmed line at these offsets.
                if (const auto m = pages.match(raw); m.hasMatch()) {
                    note.pagesFrom = m.capturedStart();
                    note.pagesLength = m.capturedLength();
                }
            }
        } else if (const std::optional<MdSync> sync = readSync(line)) {
            // A later sync line for the same array replaces the earlier one.
            current->sync = sync;
            if (notes)
                (*notes)[at] = {LineNote::Sync, -1, 0, sync};
        } else if (!current->blocks) {
            // Status is read only until a block count is found, so later unclassified lines cannot
            // overwrite the counts or map.
            readStatus(*current, line);
        }
    }

    // This runs after all arrays are read, since the scrub may belong to an array listed after the
    // one it delays. Only a DELAYED wait counts as behind a check; PENDING and REMOTE do not.
    const bool scrubRuns = std::any_of(md.arrays.cbegin(), md.arrays.cend(),
                                       [](const MdArray& array) { return array.scrubbing(); });
    for (MdArray& array : md.arrays) {
        if (array.sync && array.sync->waiting)
            array.sync->behindCheck =
                scrubRuns && array.sync->waitingFor == QLatin1String("DELAYED");
    }
    return md;
}

QString names(const QStringList& list)
{
    // One name stands alone, an empty list gives an empty string, and ["a", "b", "c"] gives "a, b
    // and c".
    if (list.size() < 2)
        return list.join(QString());
    return QStringList(list.mid(0, list.size() - 1)).join(QStringLiteral(", ")) +
           QStringLiteral(" and ") + list.last();
}

QString timeLeft(double minutes)
{
    // The minutes are rounded: 59.6 gives "about 1 h left" and 75 gives "about 1 h 15 min left".
    // NaN fails minutes < 1e15 and so reads as unknown.
    if (minutes < 1)
        return QStringLiteral("less than a minute left");
    // Beyond what a whole number of minutes holds (finish=1e30min from a
    // server that makes it up) there is no time to tell.
    if (!(minutes < 1e15))
        return QStringLiteral("time left unknown");
    const qint64 whole = std::llround(minutes);
    if (whole < 60)
        return QStringLiteral("about %1 min left").arg(whole);
    if (whole % 60 == 0)
        return QStringLiteral("about %1 h left").arg(whole / 60);
    return QStringLiteral("about %1 h %2 min left").arg(whole / 60).arg(whole % 60);
}

} // namespace

QStringList MdArray::failedMembers() const
{
    QStringList names;
    for (const MdMember& member : members) {
        if (member.failed)
            names << member.name;
    }
    return names;
}

int MdArray::count(bool MdMember::*flag) const
{
    int n = 0;
    for (const MdMember& member : members)
        n += member.*flag ? 1 : 0;
    return n;
}

bool MdArray::degraded() const
{
    // With counts, [2/1] or a map such as [U_] means degraded. Failed members decide only when no
    // [n/m] count was read, because under a count a failed spare leaves the array whole.
    if ((required && active && *active < *required) || map.contains(QLatin1Char('_')))
        return true;
    return !required && count(&MdMember::failed) > 0;
}

bool MdArray::rebuilding() const
{
    // A waiting sync, a check or a repair is not a rebuild.
    return sync && !sync->waiting &&
           (sync->action == QLatin1String("resync") || sync->action == QLatin1String("recovery") ||
            sync->action == QLatin1String("reshape"));
}

bool MdArray::scrubbing() const
{
    return sync && !sync->waiting && sync->scrub();
}

bool MdArray::inactive() const
{
    return state == QLatin1String("inactive");
}

bool MdArray::container() const
{
    // A subarray names its container instead: "external:/md127/0", or
    // "external:-md127/0" while it is read-only.
    static const QRegularExpression format(QStringLiteral(R"(^external:[^/-])"));
    // An inactive array with metadata such as "external:imsm" is a container; "external:/md127/0"
    // and "external:-md127/0" are not, and an active array never is.
    return inactive() && format.match(metadata).hasMatch();
}

bool MdSync::scrub() const
{
    return action == QLatin1String("check") || action == QLatin1String("repair");
}

Mdstat parseMdstat(const QString& text)
{
    return readMdstat(text, nullptr);
}

QString mdComparableText(const QString& text)
{
    // Two texts give the same result when they differ only in scrub progress, in waits that a
    // scrub causes, or in bitmap page counts. Scrub lines are dropped whatever they say, and
    // DELAYED or PENDING waits are dropped only while some array scrubs. Page counts are cut out
    // of their line; any other line, a running resync or recovery included, is kept as it stands.
    QList<LineNote> notes;
    const Mdstat md = readMdstat(text, &notes);
    const bool scrubRuns = std::any_of(md.arrays.cbegin(), md.arrays.cend(),
                                       [](const MdArray& array) { return array.scrubbing(); });
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const LineNote& note = notes[at];
        QString line = lines[at];
        if (note.role == LineNote::Bitmap && note.pagesFrom >= 0) {
            line.remove(note.pagesFrom, note.pagesLength);
        } else if (note.role == LineNote::Sync) {
            const MdSync& sync = *note.sync;
            if (sync.scrub())
                continue;
            if (sync.waiting && scrubRuns &&
                (sync.waitingFor == QLatin1String("DELAYED") ||
                 sync.waitingFor == QLatin1String("PENDING")))
                continue;
        }
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

// Example: "md127 : inactive sdb[1](S)" gives "md127 (inactive): 1 member, sdb spare, not
// assembled", and a whole mirror gives "md0 raid1: 2 of 2 members, healthy".
QString mdArraySummary(const MdArray& array)
{
    QString head = array.name;
    if (!array.level.isEmpty())
        head += QLatin1Char(' ') + array.level;
    if (array.state != QLatin1String("active"))
        head += QStringLiteral(" (%1)").arg(array.state);

    QStringList parts;
    // The [n/m] counts are preferred; without them, the member words are counted.
    if (array.required && array.active)
        parts << QStringLiteral("%1 of %2 members").arg(*array.active).arg(*array.required);
    else if (array.members.size() == 1)
        parts << QStringLiteral("1 member");
    else
        parts << QStringLiteral("%1 members").arg(array.members.size());
    if (const QStringList failed = array.failedMembers(); !failed.isEmpty()) {
        // In a whole array the failed members were spares.
        if (array.degraded())
            parts << names(failed) + QStringLiteral(" failed");
        else
            parts << names(failed) + (failed.size() == 1 ? QStringLiteral(" failed spare")
                                                         : QStringLiteral(" failed spares"));
    }
    QStringList spares;
    for (const MdMember& member : array.members) {
        if (member.spare)
            spares << member.name;
    }
    if (!spares.isEmpty())
        parts << names(spares) +
                     (spares.size() == 1 ? QStringLiteral(" spare") : QStringLiteral(" spares"));
    // mid(9) drops "external:", so "external:imsm" gives "imsm container".
    if (array.container())
        parts << array.metadata.mid(9) + QStringLiteral(" container");
    else if (array.inactive())
        parts << QStringLiteral("not assembled");
    // A held-back wait reads "waiting for a check", another wait reads e.g. "resync delayed" or
    // "recovery on another node", and a running sync reads e.g. "check 42.0%, about 2 h left".
    if (array.sync) {
        const MdSync& sync = *array.sync;
        if (sync.behindCheck) {
            parts << QStringLiteral("waiting for a check");
        } else if (sync.waiting) {
            parts << sync.action + QLatin1Char(' ') +
                         (sync.waitingFor == QLatin1String("REMOTE")
                              ? QStringLiteral("on another node")
                              : sync.waitingFor.toLower());
        } else {
            QString running = sync.action;
            if (sync.percent)
                running += QStringLiteral(" %1%").arg(*sync.percent, 0, 'f', 1);
            parts << running;
            if (sync.finishMinutes)
                parts << timeLeft(*sync.finishMinutes);
        }
    } else if (!array.inactive() && mdArrayLevel(array) == Level::Ok) {
        // "healthy" needs no sync at all and a Level of Ok, so a whole array under a check omits
        // it.
        parts << QStringLiteral("healthy");
    }
    return head + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QStringList mdSummary(const Mdstat& mdstat)
{
    if (mdstat.arrays.isEmpty())
        return {QStringLiteral("no md arrays")};
    QStringList lines;
    for (const MdArray& array : mdstat.arrays)
        lines << mdArraySummary(array);
    return lines;
}

QStringList mdScrubs(const Mdstat& mdstat)
{
    QStringList lines;
    for (const MdArray& array : mdstat.arrays) {
        // Only a running check or repair gives a line, in the form "md0: check 42.0%, about 2 h
        // left".
        if (!array.scrubbing())
            continue;
        const MdSync& sync = *array.sync;
        QString line = array.name + QStringLiteral(": ") + sync.action;
        if (sync.percent)
            line += QStringLiteral(" %1%").arg(*sync.percent, 0, 'f', 1);
        if (sync.finishMinutes)
            line += QStringLiteral(", ") + timeLeft(*sync.finishMinutes);
        lines << line;
    }
    return lines;
}

Level mdArrayLevel(const MdArray& array)
{
    // The checks go from worst to least: an assembled-array problem, then a failed spare, then a
    // resync, recovery or reshape. A scrub, or a wait held back by one, stays Ok.
    if (array.inactive() && !array.container())
        return Level::Critical; // its members are there, the array is not
    if (array.degraded())
        return Level::Critical;
    if (!array.failedMembers().isEmpty())
        return Level::Warning; // a failed spare: the array is whole
    if (array.sync && !array.sync->scrub() && !array.sync->behindCheck)
        return Level::Warning; // a resync, recovery or reshape, running or waiting
    return Level::Ok;
}

Level mdLevel(const Mdstat& mdstat)
{
    // The highest Level in enumerator order wins; with no arrays, the result is None.
    Level worst = Level::None;
    for (const MdArray& array : mdstat.arrays)
        worst = std::max(worst, mdArrayLevel(array));
    return worst;
}
