/*
 * Checks server entries before they are taken. splitTags turns a tag text into distinct tags.
 * normalizeEntry trims and lowers an entry's names in place and returns the first problem in the
 * order domain, host, port, password, tags. checkEntries runs it over a list, splitting it into
 * accepted and rejected entries and refusing a domain already accepted earlier in the list.
 */
#include "rules/ServerEntry.h"

#include "rules/EntryRules.h"

#include <QHash>
#include <QRegularExpression>

// Runs of blanks, commas and semicolons separate tags, and a repeat keeps only its first place:
// "web, db;web" gives web, db. Repeats compare with case.
QStringList splitTags(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QStringList tags;
    for (const QString& tag : text.split(separators, Qt::SkipEmptyParts))
        if (!tags.contains(tag))
            tags << tag;
    return tags;
}

std::optional<QString> tagProblem(const QString& tag)
{
    if (tag.isEmpty())
        return QStringLiteral("an empty tag");
    // The message quotes only the first MaxNameLength characters, followed by "...".
    if (tag.size() > MaxNameLength)
        return QStringLiteral("the tag \"%1\" is longer than %2 characters")
            .arg(tag.left(MaxNameLength) + QStringLiteral("..."))
            .arg(MaxNameLength);
    // A tag from splitTags holds none of these already; the check covers any tag passed in.
    for (const QChar c : tag)
        if (c.category() == QChar::Other_Control || c.isSpace() || c == u',' || c == u';')
            return QStringLiteral("a tag holds a blank, a separator or a control character");
    return std::nullopt;
}

namespace
{

std::optional<QString> nameProblem(const QString& name, const QString& what)
{
    if (name.size() > MaxNameLength)
        return QStringLiteral("the %1 is longer than %2 characters").arg(what).arg(MaxNameLength);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the %1 holds a control character").arg(what);
        if (c.isSpace())
            return QStringLiteral("the %1 holds a blank").arg(what);
    }
    return std::nullopt;
}

// Blanks at either end go, as a paste from a spreadsheet leaves them; the
// line breaks and other controls stay, to be refused.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QString> normalizeEntry(ServerEntry& entry)
{
    // Domain and host are trimmed and lowered, the port only trimmed; password and tags stay as
    // given.
    entry.domain = trimBlanks(entry.domain).toLower();
    entry.host = trimBlanks(entry.host).toLower();
    entry.port = trimBlanks(entry.port);
    if (entry.domain.isEmpty())
        return QStringLiteral("no domain");
    if (auto problem = nameProblem(entry.domain, QStringLiteral("domain")))
        return problem;
    if (auto problem = fileNameProblem(entry.domain, QStringLiteral("domain")))
        return problem;
    if (auto problem = nameProblem(entry.host, QStringLiteral("host")))
        return problem;
    if (auto problem = portProblem(entry.port))
        return problem;
    if (auto problem = passwordEntryProblem(entry.password)) {
        // Brought to the others' form: first letter lowered, a final period dropped.
        QString reason = *problem;
        reason[0] = reason[0].toLower();
        if (reason.endsWith(u'.'))
            reason.chop(1);
        return reason;
    }
    for (const QString& tag : entry.tags)
        if (auto problem = tagProblem(tag))
            return problem;
    return std::nullopt;
}

CheckedEntries checkEntries(QList<ServerEntry> entries)
{
    CheckedEntries checked;
    checked.accepted.reserve(entries.size());
    QHash<QString, QString> seen; // domain -> where it was first given
    for (ServerEntry& entry : entries) {
        // Kept before normalizeEntry changes it, so a rejection shows the domain as written.
        const QString given = entry.domain;
        if (auto problem = normalizeEntry(entry)) {
            checked.rejected.append({entry.origin, given, *problem});
            continue;
        }
        // Duplicates are found after normalizing, so " Example.com" and "example.com" clash, and
        // the first stays. A rejected entry is never recorded, so a later valid entry with its
        // domain is accepted.
        if (const auto first = seen.constFind(entry.domain); first != seen.cend()) {
            checked.rejected.append(
                {entry.origin, given,
                 QStringLiteral("the domain is given twice in the file (first at %1)")
                     .arg(*first)});
            continue;
        }
        seen.insert(entry.domain, entry.origin);
        checked.accepted.append(std::move(entry));
    }
    return checked;
}
