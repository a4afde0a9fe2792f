#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A server as an import reads it, before it is stored: where it came from in
// the file, its fields as plain text, and its tags.
struct ServerEntry {
    QString origin; // where the file gives it: "line 4", "Host web1", "host web01.example.com"
    QString domain;
    QString host;
    QString port;
    QString password; // plain; empty when the file gives none
    QStringList tags;
    // Whether the file gives these at all (a CSV file without the column does
    // not): an update changes only what is given.
    bool hostGiven = true;
    bool portGiven = true;
    bool tagsGiven = true;

    bool operator==(const ServerEntry&) const = default;
};

// An entry an import cannot store, and why.
struct EntryRejection {
    QString origin;
    QString domain; // as the file gives it; may be empty
    QString reason;

    bool operator==(const EntryRejection&) const = default;
};

// The tags of a text such as "web prod;eu,db": split at blanks, commas and
// semicolons, without repeats, in their first order.
QStringList splitTags(const QString& text);

// Why a tag cannot be stored (empty, a control character, longer than the
// name limit), or nothing.
std::optional<QString> tagProblem(const QString& tag);

// Brings an entry into the form the add/edit dialog gives its fields (names
// lower-cased as its name filter does, blanks around names and the port
// dropped) and checks it as the dialog does: a domain is needed; domain and
// host take at most 50 characters and no blank; the domain must name a file
// in the working directory; the port is a number from 1 to 65535; the
// password must fit the single-byte code page. Returns why it is refused.
std::optional<QString> normalizeEntry(ServerEntry& entry);

struct CheckedEntries {
    QList<ServerEntry> accepted;
    QList<EntryRejection> rejected;
};

// normalizeEntry on every entry, and a domain given a second time in the same
// file is refused at its second place.
CheckedEntries checkEntries(QList<ServerEntry> entries);
