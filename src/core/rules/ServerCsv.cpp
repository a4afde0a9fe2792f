/*
 * Reads and writes the server list as CSV. parse decodes the bytes as UTF-8 and pulls records from
 * a Splitter. It skips blank records up to the header, which maps each known column to its field
 * position. Each later record becomes a ServerEntry, or an EntryRejection when it has a quote
 * fault or a wrong field count. A problem with the whole file stops the reading with no entries.
 * field and row write the other way, quoting fields so commas, quotes and line breaks inside them
 * survive Splitter's reading.
 */
#include "rules/ServerCsv.h"

#include <QStringDecoder>
#include <array>

namespace ServerCsv
{

namespace
{

// The order matches Columns, so one Column value indexes both Columns and where.
enum Column { Domain, Host, Port, Password, Tags, ColumnCount };

struct Record {
    QStringList fields;
    // Counted from 1; a record that spans quoted line breaks keeps the line it starts on.
    int line = 0;    // where the record begins
    QString problem; // why it is not CSV
};

// Splits the text into records; a record ends at LF or CRLF outside quotes.
class Splitter
{
public:
    explicit Splitter(const QString& text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }

    // Reads one record from at_ on. A comma closes a field, a quote opens quoting only as a
    // field's first character, and inside quotes a doubled quote stands for one. A faulty record
    // is still read to its end, so the next call starts on the following record.
    Record next()
    {
        Record record;
        record.line = line_;
        QString field;
        bool quoted = false;     // inside quotes
        bool wasQuoted = false;  // the field began with a quote
        bool afterQuote = false; // the closing quote was met
        while (at_ < text_.size()) {
            const QChar c = text_[at_++];
            // Each LF is counted, inside quotes too, so later records get true lines; the LF of a
            // CRLF outside quotes is skipped below and counted there.
            if (c == u'\n')
                ++line_;
            if (quoted) {
                if (c != u'"') {
                    field += c;
                } else if (at_ < text_.size() && text_[at_] == u'"') {
                    field += c;
                    ++at_;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
                continue;
            }
            if (c == u',') {
                record.fields << field;
                field.clear();
                wasQuoted = afterQuote = false;
                continue;
            }
            // A lone CR, not followed by LF, stays in the field.
            if (c == u'\n' || (c == u'\r' && at_ < text_.size() && text_[at_] == u'\n')) {
                if (c == u'\r') {
                    ++at_;
                    ++line_;
                }
                break;
            }
            if (c == u'"' && field.isEmpty() && !wasQuoted) {
                quoted = wasQuoted = true;
                continue;
            }
            // Only the first fault is kept as the record's problem; the character is still added
            // and reading goes on.
            if (afterQuote || c == u'"') {
                if (record.problem.isEmpty())
                    record.problem = afterQuote
                                         ? QStringLiteral("text after a closing quote")
                                         : QStringLiteral("a quote inside an unquoted field");
            }
            field += c;
        }
        if (quoted && record.problem.isEmpty())
            record.problem = QStringLiteral("a quote that is never closed");
        // The last field is added even when empty, so "a," gives two fields and an empty line one
        // empty field.
        record.fields << field;
        return record;
    }

private:
    const QString& text_;
    qsizetype at_ = 0;
    int line_ = 1;
};

// An empty line or one of only blanks; it is skipped before the header and between rows.
bool blank(const Record& record)
{
    return record.fields.size() == 1 && record.fields[0].trimmed().isEmpty();
}

QString origin(int line)
{
    return QStringLiteral("line %1").arg(line);
}

} // namespace

Read parse(const QByteArray& contents)
{
    Read read;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(contents);
    if (utf8.hasError()) {
        read.fileProblem = QStringLiteral("the file is not UTF-8 text");
        return read;
    }
    // Dropped so the first header name still matches its column.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    Splitter splitter(text);
    Record header;
    do {
        if (splitter.atEnd()) {
            read.fileProblem = QStringLiteral("the file has no header row (%1)")
                                   .arg(QStringLiteral("domain,host,port,password,tags"));
            return read;
        }
        header = splitter.next();
    } while (blank(header));
    if (!header.problem.isEmpty()) {
        read.fileProblem = QStringLiteral("the header row is not CSV: %1").arg(header.problem);
        return read;
    }
    // The header position of each column, or -1 when the header does not name it.
    std::array<qsizetype, ColumnCount> where;
    where.fill(-1);
    for (qsizetype i = 0; i < header.fields.size(); ++i) {
        // Names match trimmed and without regard to case: " Domain " finds domain.
        const QString name = header.fields[i].trimmed().toLower();
        qsizetype column = 0;
        while (column < ColumnCount && name != QLatin1String(Columns[column]))
            ++column;
        if (column == ColumnCount) {
            read.fileProblem = QStringLiteral("the header names the unknown column \"%1\" (the "
                                              "columns are domain,host,port,password,tags)")
                                   .arg(header.fields[i]);
            return read;
        }
        if (where[column] >= 0) {
            read.fileProblem = QStringLiteral("the header names the column \"%1\" twice").arg(name);
            return read;
        }
        where[column] = i;
    }
    if (where[Domain] < 0) {
        read.fileProblem = QStringLiteral("the header row names no \"domain\" column");
        return read;
    }

    while (!splitter.atEnd()) {
        const Record record = splitter.next();
        if (blank(record))
            continue;
        const QString from = origin(record.line);
        // value() gives an empty string when the record is too short to reach the column, so a
        // rejection still names whatever domain it has.
        const QString domain = record.fields.value(where[Domain]);
        if (!record.problem.isEmpty()) {
            read.rejected.append({from, domain, QStringLiteral("not CSV: %1").arg(record.problem)});
            continue;
        }
        // The count must equal the header's exactly: "a,b," has three fields.
        if (record.fields.size() != header.fields.size()) {
            read.rejected.append({from, domain,
                                  QStringLiteral("%1 fields where the header names %2")
                                      .arg(record.fields.size())
                                      .arg(header.fields.size())});
            continue;
        }
        ServerEntry entry;
        entry.origin = from;
        entry.domain = domain;
        // A column the header leaves out reads as empty; the Given flags tell that apart from an
        // empty field.
        const auto value = [&](Column column) {
            return where[column] < 0 ? QString() : record.fields[where[column]];
        };
        entry.host = value(Host);
        entry.port = value(Port);
        entry.password = value(Password);
        entry.tags = splitTags(value(Tags));
        entry.hostGiven = where[Host] >= 0;
        entry.portGiven = where[Port] >= 0;
        entry.tagsGiven = where[Tags] >= 0;
        read.entries.append(std::move(entry));
    }
    return read;
}

QString field(const QString& text)
{
    // Blanks at either end are quoted too; a tab at an end is not.
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
                       text.contains(u'\r') || text.startsWith(u' ') || text.endsWith(u' ');
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString row(const QStringList& fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString& text : fields)
        written << field(text);
    // Every row ends in CRLF, the last one too; Splitter reads that as a plain line end.
    return written.join(u',') + QStringLiteral("\r\n");
}

} // namespace ServerCsv
