// The CSV import's reading and the checks of an entry, as plain functions.
#include "rules/ServerCsv.h"

#include <QtTest>

namespace
{

// An accepted entry as "domain|host|port|password|tags".
QString shown(const ServerEntry& entry)
{
    // Tags are joined with single blanks, so an entry without tags ends in an empty last field, as
    // in "db1||||".
    return QStringList{entry.domain, entry.host, entry.port, entry.password, entry.tags.join(u' ')}
        .join(u'|');
}

} // namespace

// Data-driven: each _data function fills rows that QtTest passes one at a time, through QFETCH, to
// the slot of the same name without the suffix.
class TestServerCsv : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void unreadableFiles_data();
    void unreadableFiles();
    void writtenFieldsReadBack();
};

void TestServerCsv::read_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("rejected"); // "origin: reason"

    const QByteArray header = "domain,host,port,password,tags\n";
    QTest::newRow("plain rows, LF")
        << header + "web1,10.0.0.1,2222,secret,web prod\ndb1,,,,\n"
        << QStringList{"web1|10.0.0.1|2222|secret|web prod", "db1||||"} << QStringList{};
    // The three bytes before the header are the byte order mark the row names; with them, and with
    // CRLF line ends, the header must still name the domain column.
    QTest::newRow("CRLF and a byte order mark")
        << "\xEF\xBB\xBF" + QByteArray(header).replace("\n", "\r\n") + "web1,h,22,pw,a\r\n"
        << QStringList{"web1|h|22|pw|a"} << QStringList{};
    // Inside quotes a doubled quote stands for one, so "p,w""x" yields p,w"x; the tags field "a,
    // b;c" splits at commas, semicolons and blanks into a, b and c.
    QTest::newRow("quoted commas, quotes and tags")
        << header + "\"web1\",\"h\",22,\"p,w\"\"x\",\"a, b;c\"\n"
        << QStringList{"web1|h|22|p,w\"x|a b c"} << QStringList{};
    // Header names match whatever their case (Domain), columns may come in any order, and a column
    // left out gives empty fields, so only the tag x is set here.
    QTest::newRow("columns in any order, only domain needed")
        << QByteArray("tags,Domain\nx,web1\n") << QStringList{"web1||||x"} << QStringList{};
    // Domain and host are trimmed and lower-cased, so " Web1.Example.ORG " becomes
    // web1.example.org and HOST becomes host; the password keeps its case.
    QTest::newRow("names as the dialog's filter gives them")
        << header + " Web1.Example.ORG ,HOST,22,PassWord,\n"
        << QStringList{"web1.example.org|host|22|PassWord|"} << QStringList{};
    QTest::newRow("blank lines are no servers") << header + "\nweb1,,,,\n\n"
                                                << QStringList{"web1||||"} << QStringList{};
    QTest::newRow("a bad port") << header + "a,,22x,,\nb,,0,,\nc,,65536,,\nd,,123456,,\n"
                                << QStringList{}
                                << QStringList{
                                       "line 2: the port \"22x\" is not a number",
                                       "line 3: the port 0 is not between 1 and 65535",
                                       "line 4: the port 65536 is not between 1 and 65535",
                                       "line 5: the port \"123456\" has more than 5 digits"};
    // The domain comparison ignores case; the first one is kept and the later one is rejected with
    // both line numbers.
    QTest::newRow("a domain twice, in any case")
        << header + "web1,,,,\nWEB1,,,,\n"
        << QStringList{"web1||||"}
        << QStringList{"line 3: the domain is given twice in the file (first at line 2)"};
    // A quoted field may span a line break; the record is reported at the line where it starts,
    // and the break makes the domain hold a control character.
    QTest::newRow("a domain with a line break over two lines")
        << header + "\"web\n1\",,,,\nweb2,,,,\n"
        << QStringList{"web2||||"} << QStringList{"line 2: the domain holds a control character"};
    // Shell characters pass through as plain text; only the lower-casing of the domain changes
    // them, turning ${IFS} into ${ifs}.
    QTest::newRow("shell characters are text")
        << header + "\"$(touch${IFS}x);`id`|&\",\"h;rm\",,,\n"
        << QStringList{"$(touch${ifs}x);`id`|&|h;rm|||"} << QStringList{};
    QTest::newRow("a path in the domain") << header + "../etc,,,,\n"
                                          << QStringList{}
                                          << QStringList{"line 2: the domain holds a path "
                                                         "separator"};
    QTest::newRow("a blank inside a name")
        << header + "web 1,,,,\nweb2,my host,,,\n"
        << QStringList{}
        << QStringList{"line 2: the domain holds a blank", "line 3: the host holds a blank"};
    QTest::newRow("names over 50 characters")
        << header + QByteArray(51, 'a') + ",,,,\nb," + QByteArray(51, 'h') + ",,,\n"
        << QStringList{}
        << QStringList{"line 2: the domain is longer than 50 characters",
                       "line 3: the host is longer than 50 characters"};
    // The password field is the UTF-8 form of the character quoted in the expected message, which
    // has no Latin-1 code.
    QTest::newRow("a password outside Latin-1")
        << header + "web1,,,\xE2\x82\xAC,\n"
        << QStringList{}
        << QStringList{"line 2: the password may only use Western European (Latin-1) "
                       "characters; \"\u20AC\" is not one of them"};
    QTest::newRow("no domain") << header + ",h,22,,\n"
                               << QStringList{} << QStringList{"line 2: no domain"};
    // Six fields against a header of five columns.
    QTest::newRow("a field too many")
        << header + "web1,,,,,x\n"
        << QStringList{} << QStringList{"line 2: 6 fields where the header names 5"};
    // A "not CSV" row rejects only itself; reading goes on with the next line.
    QTest::newRow("a stray quote")
        << header + "we\"b1,,,,\n\"web2\"x,,,,\n"
        << QStringList{}
        << QStringList{"line 2: not CSV: a quote inside an unquoted field",
                       "line 3: not CSV: text after a closing quote"};
    // The unclosed quote runs to the end of the input, yet the row before it is still accepted.
    QTest::newRow("a quote never closed")
        << header + "web1,,,,\n\"web2,,,,\n"
        << QStringList{"web1||||"} << QStringList{"line 3: not CSV: a quote that is never closed"};
}

void TestServerCsv::read()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, rejected);
    // The file as a whole must read without a problem; the row-level rejections come separately.
    const ServerCsv::Read read = ServerCsv::parse(csv);
    QCOMPARE(read.fileProblem, QString());
    const CheckedEntries checked = checkEntries(read.entries);
    QStringList gotAccepted;
    for (const ServerEntry& entry : checked.accepted)
        gotAccepted << shown(entry);
    QStringList gotRejected;
    // Rejections from reading come before those from the checks, and the expected lists are
    // written in that order.
    for (const EntryRejection& rejection : read.rejected + checked.rejected)
        gotRejected << rejection.origin + QStringLiteral(": ") + rejection.reason;
    QCOMPARE(gotAccepted, accepted);
    QCOMPARE(gotRejected, rejected);
}

void TestServerCsv::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("problem");
    // An empty file has no header to find the columns by.
    QTest::newRow("empty") << QByteArray() << "the file has no header row";
    QTest::newRow("no domain column")
        << QByteArray("host,port\nh,22\n") << "the header row names no \"domain\" column";
    QTest::newRow("unknown column")
        << QByteArray("domain,user\nweb1,root\n") << "the header names the unknown column \"user\"";
    QTest::newRow("a column twice")
        << QByteArray("domain,host,Host\n") << "the header names the column \"host\" twice";
    // The lone high byte is not followed by UTF-8 continuation bytes, so the whole file is
    // refused.
    QTest::newRow("not UTF-8") << QByteArray("domain\nweb\xE9\n") << "the file is not UTF-8 text";
}

void TestServerCsv::unreadableFiles()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, problem);
    const ServerCsv::Read read = ServerCsv::parse(csv);
    // startsWith lets the message go on with detail after the part tested here.
    QVERIFY2(read.fileProblem.startsWith(problem), qPrintable(read.fileProblem));
    // A file problem leaves no entries at all, not even from rows that would read.
    QVERIFY(read.entries.isEmpty());
}

void TestServerCsv::writtenFieldsReadBack()
{
    // The host keeps its blanks and the password holds a comma, a quote and a CRLF; row() must
    // quote them so that parse gives each field back unchanged.
    const QStringList values{"web1", " h ", "22", "a,b\"c\r\nd", "x y"};
    const QByteArray csv =
        (ServerCsv::row({"domain", "host", "port", "password", "tags"}) + ServerCsv::row(values))
            .toUtf8();
    // Only parse runs here, without checkEntries, so the host " h " is compared untrimmed.
    const ServerCsv::Read read = ServerCsv::parse(csv);
    QCOMPARE(read.fileProblem, QString());
    QCOMPARE(read.rejected.size(), 0);
    QCOMPARE(read.entries.size(), 1);
    const ServerEntry& entry = read.entries[0];
    QCOMPARE(QStringList({entry.domain, entry.host, entry.port, entry.password}), values.first(4));
    // The tags field "x y" comes back split into two tags.
    QCOMPARE(entry.tags, QStringList({"x", "y"}));
}

QTEST_APPLESS_MAIN(TestServerCsv)
#include "TestServerCsv.moc"
