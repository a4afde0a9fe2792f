#pragma once

#include "rules/ServerEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The servers as CSV (RFC 4180): a header row naming the columns, in any
// order, among domain, host, port, password and tags (only domain is needed),
// then one server a row. UTF-8 with or without a byte order mark; rows end in
// LF or CRLF; a quoted field may hold commas, quotes ("") and line breaks.
namespace ServerCsv
{

inline constexpr const char* Columns[] = {"domain", "host", "port", "password", "tags"};

struct Read {
    QList<ServerEntry> entries;     // each with its origin "line N"
    QList<EntryRejection> rejected; // rows that are not CSV (a stray quote, a field count)
    QString fileProblem;            // the file as a whole cannot be read (no header, not UTF-8...)
};

Read parse(const QByteArray& contents);

// One field as CSV writes it: quoted when it holds a comma, a quote, a line
// break or blanks at either end, with its quotes doubled.
QString field(const QString& text);

// A row of fields, ended by CRLF as RFC 4180 writes it.
QString row(const QStringList& fields);

} // namespace ServerCsv
