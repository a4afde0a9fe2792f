// A CSV file of servers someone hands over for import: read, then every entry
// checked as the add/edit dialog checks it, and written back as CSV.
#include "FuzzInput.h"

#include "rules/ServerCsv.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ServerCsv::Read read =
        ServerCsv::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    FUZZ_EXPECT(read.fileProblem.isEmpty() || (read.entries.isEmpty() && read.rejected.isEmpty()));
    const CheckedEntries checked = checkEntries(read.entries);
    FUZZ_EXPECT(checked.accepted.size() + checked.rejected.size() == read.entries.size());
    QSet<QString> domains;
    for (const ServerEntry& entry : checked.accepted) {
        // What is stored is what the dialog would store: one name each, no
        // blank or line break anywhere in a name, a port in range.
        FUZZ_EXPECT(!entry.domain.isEmpty() && entry.domain.size() <= 50);
        FUZZ_EXPECT(!domains.contains(entry.domain));
        domains.insert(entry.domain);
        for (const QString& name : {entry.domain, entry.host})
            for (QChar c : name)
                FUZZ_EXPECT(!c.isSpace());
        if (!entry.port.isEmpty()) {
            bool number = false;
            const int port = entry.port.toInt(&number);
            FUZZ_EXPECT(number && port >= 1 && port <= 65535);
        }
        for (const QString& tag : entry.tags)
            FUZZ_EXPECT(!tagProblem(tag));
        // Written back, a row reads as the same fields.
        const QStringList fields{entry.domain, entry.host, entry.port, entry.password,
                                 entry.tags.join(QLatin1Char(' '))};
        const ServerCsv::Read again =
            ServerCsv::parse((ServerCsv::row({"domain", "host", "port", "password", "tags"}) +
                              ServerCsv::row(fields))
                                 .toUtf8());
        FUZZ_EXPECT(again.entries.size() == 1);
        if (again.entries.size() == 1) {
            FUZZ_EXPECT(again.entries[0].domain == entry.domain);
            FUZZ_EXPECT(again.entries[0].password == entry.password);
        }
    }
    return 0;
}
