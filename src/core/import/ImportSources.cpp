/*
 * Turns server lists into ServerEntry records. A CSV goes through ServerCsv. An OpenSSH config is
 * handled by gathering its literal Host aliases across Include files and asking ssh -G for each
 * alias's host name and port. An Ansible inventory is handled by parsing the JSON from
 * ansible-inventory --list and resolving group membership through child groups. Both external
 * tools run through runTool, which reports a failure as problem text instead of output; read picks
 * the reader by format.
 */
#include "import/ImportSources.h"

#include "rules/ServerCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <functional>

namespace ImportSources
{

namespace
{

// Runs program with arguments, no shell, the null device as input; its
// standard output, or why there is none.
bool runTool(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment, QByteArray* output, QString* problem)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // A program that cannot be started fails here, and readSshConfig recognises this message to
    // stop the whole import.
    if (!process.waitForStarted()) {
        *problem =
            QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return false;
    }
    // The ToolDeadline of 60 s becomes 60000 ms for waitForFinished.
    const auto deadline = int(std::chrono::milliseconds(ToolDeadline).count());
    if (!process.waitForFinished(deadline)) {
        // Killing and then waiting reaps the timed-out process before QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        *problem =
            QStringLiteral("%1 did not finish within %2 s").arg(program).arg(ToolDeadline.count());
        return false;
    }
    *output = process.readAllStandardOutput();
    // Output is kept even on failure; a crash or non-zero exit adds the trimmed standard error
    // when there is any.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
        *problem = QStringLiteral("%1 failed (exit status %2)%3")
                       .arg(program)
                       .arg(process.exitCode())
                       .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        return false;
    }
    return true;
}

// The words of a config line after its keyword ("Host a b", "Host=a", quoted words).
QStringList configWords(const QString& line, QString* keyword)
{
    static const QRegularExpression word(QStringLiteral("\"([^\"]*)\"|([^\\s=\"]+)"));
    // The keyword is letters followed by '=' with optional spaces, or by whitespace. Comment and
    // blank lines do not match, so keyword stays as the caller set it.
    static const QRegularExpression head(QStringLiteral("^\\s*([A-Za-z]+)\\s*(=\\s*|\\s+)(.*)$"));
    const QRegularExpressionMatch match = head.match(line);
    if (!match.hasMatch())
        return {};
    *keyword = match.captured(1).toLower();
    QStringList words;
    auto it = word.globalMatch(match.captured(3));
    while (it.hasNext()) {
        const QRegularExpressionMatch w = it.next();
        // A word beginning with # starts a comment that ends the line, and a quoted word is taken
        // without its quotes, so Host web "my box" # old gives web and my box.
        if (w.captured(0).startsWith(u'#'))
            break;
        words << (w.capturedStart(1) >= 0 ? w.captured(1) : w.captured(2));
    }
    return words;
}

// The files an Include word names: ~ is the home folder, a relative name is
// taken from ~/.ssh; wildcards in the last part match file names.
QStringList includedFiles(const QString& word)
{
    QString path = word;
    if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = QDir::homePath() + QStringLiteral("/.ssh/") + path;
    const QFileInfo info(path);
    // A name without wildcards is returned even if the file is missing; the caller skips it.
    if (!info.fileName().contains(u'*') && !info.fileName().contains(u'?'))
        return {path};
    QStringList files;
    const QDir folder = info.dir();
    for (const QString& name : folder.entryList({info.fileName()}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

void collectAliases(const QString& path, QStringList* aliases, QSet<QString>* visited)
{
    // A missing file has an empty canonical path. Canonical paths also catch a file reached twice
    // under different names, and reading stops after 65 files.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || visited->contains(canonical) || visited->size() > 64)
        return; // missing, already read, or an Include loop
    visited->insert(canonical);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString keyword;
        const QStringList words = configWords(QString::fromUtf8(raw), &keyword);
        if (keyword == QLatin1String("include")) {
            // An Include is read where it stands, so the included aliases keep file order.
            for (const QString& word : words)
                for (const QString& included : includedFiles(word))
                    collectAliases(included, aliases, visited);
        } else if (keyword == QLatin1String("host")) {
            for (const QString& word : words) {
                // Patterns and negated names do not name a single server, so they are skipped; a
                // repeated alias keeps its first place.
                if (word.contains(u'*') || word.contains(u'?') || word.startsWith(u'!'))
                    continue;
                if (!aliases->contains(word))
                    aliases->append(word);
            }
        }
    }
}

QProcessEnvironment toolEnvironment()
{
    // Each call returns its own copy, so readAnsible's additions stay with its own run.
    return QProcessEnvironment::systemEnvironment();
}

} // namespace

Read readCsv(const QString& path)
{
    Read read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.fileProblem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    const ServerCsv::Read csv = ServerCsv::parse(file.readAll());
    read.entries = csv.entries;
    read.rejected = csv.rejected;
    read.fileProblem = csv.fileProblem;
    return read;
}

QStringList sshConfigAliases(const QString& path)
{
    QStringList aliases;
    QSet<QString> visited;
    collectAliases(path, &aliases, &visited);
    return aliases;
}

Read readSshConfig(const QString& path)
{
    Read read;
    if (!QFileInfo(path).isFile()) {
        read.fileProblem = QStringLiteral("cannot read %1: no such file").arg(path);
        return read;
    }
    const QString config = QFileInfo(path).absoluteFilePath();
    for (const QString& alias : sshConfigAliases(path)) {
        const QString origin = QStringLiteral("Host %1").arg(alias);
        QByteArray output;
        QString problem;
        // "--": an alias that begins with a dash stays an alias.
        if (!runTool(QStringLiteral("ssh"), {"-G", "-F", config, "--", alias}, toolEnvironment(),
                     &output, &problem)) {
            // An ssh that cannot start would fail for every alias, so the whole file fails; any
            // other failure rejects only this alias.
            if (problem.contains(QLatin1String("could not be started"))) {
                read.fileProblem = problem;
                return read;
            }
            read.rejected.append({origin, alias, problem});
            continue;
        }
        ServerEntry entry;
        entry.origin = origin;
        entry.domain = alias;
        // ssh -G supplies no tags.
        entry.tagsGiven = false;
        // Each line is a keyword, a space and its value, and only hostname and port are taken. A
        // host that merely repeats the alias, as written or lowercased (Web1 printed as web1), is
        // cleared below.
        for (const QByteArray& line : output.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            const QByteArray key = line.left(space);
            const QString value = QString::fromUtf8(line.mid(space + 1)).trimmed();
            if (key == "hostname")
                entry.host = value;
            else if (key == "port")
                entry.port = value;
        }
        // The alias itself is the host when no HostName says otherwise.
        if (entry.host == alias.toLower() || entry.host == alias)
            entry.host.clear();
        read.entries.append(entry);
    }
    return read;
}

Read readAnsible(const QString& path)
{
    Read read;
    if (!QFileInfo(path).isFile()) {
        read.fileProblem = QStringLiteral("cannot read %1: no such file").arg(path);
        return read;
    }
    QProcessEnvironment environment = toolEnvironment();
    // A file Ansible cannot parse is an error, not an empty inventory.
    environment.insert(QStringLiteral("ANSIBLE_INVENTORY_UNPARSED_FAILED"), QStringLiteral("true"));
    environment.insert(QStringLiteral("ANSIBLE_INVENTORY_ANY_UNPARSED_IS_FAILED"),
                       QStringLiteral("true"));
    environment.insert(QStringLiteral("ANSIBLE_NOCOLOR"), QStringLiteral("true"));
    QByteArray output;
    QString problem;
    if (!runTool(QStringLiteral("ansible-inventory"), {"-i", path, "--list"}, environment, &output,
                 &problem)) {
        read.fileProblem = problem;
        return read;
    }
    QJsonParseError error{};
    // Output that parses but is not an object gives an empty inventory rather than an error.
    const QJsonObject inventory = QJsonDocument::fromJson(output, &error).object();
    if (error.error != QJsonParseError::NoError) {
        read.fileProblem =
            QStringLiteral("ansible-inventory printed no inventory: %1").arg(error.errorString());
        return read;
    }
    // Each group's hosts, its own and its children's, as Ansible counts membership.
    QHash<QString, QSet<QString>> members;
    // members caches each group's hosts, so each group is resolved only once. A group's entry
    // exists before its children are visited, so a group met again while it is still being
    // resolved returns what was gathered so far instead of recursing; depth also stops at 64
    // levels.
    std::function<const QSet<QString>&(const QString&, int)> membersOf =
        [&](const QString& group, int depth) -> const QSet<QString>& {
        if (const auto known = members.constFind(group); known != members.cend())
            return *known;
        QSet<QString>& hosts = members[group];
        const QJsonObject node = inventory.value(group).toObject();
        for (const QJsonValue host : node.value(QLatin1String("hosts")).toArray())
            hosts.insert(host.toString());
        if (depth < 64)
            for (const QJsonValue child : node.value(QLatin1String("children")).toArray())
                hosts.unite(QSet<QString>(membersOf(child.toString(), depth + 1)));
        return members[group];
    };
    QStringList groups;
    // Every top-level key except _meta, all and ungrouped is a group, and their sorted order
    // becomes each entry's tag order.
    for (auto it = inventory.begin(); it != inventory.end(); ++it)
        if (it.key() != QLatin1String("_meta") && it.key() != QLatin1String("all") &&
            it.key() != QLatin1String("ungrouped"))
            groups << it.key();
    groups.sort();
    QStringList hosts(membersOf(QStringLiteral("all"), 0).values());
    const QJsonObject hostVars = inventory.value(QLatin1String("_meta"))
                                     .toObject()
                                     .value(QLatin1String("hostvars"))
                                     .toObject();
    // Hosts that have variables but are reached through no group under all are still imported.
    for (auto it = hostVars.begin(); it != hostVars.end(); ++it)
        if (!hosts.contains(it.key()))
            hosts << it.key();
    hosts.sort();
    for (const QString& host : hosts) {
        ServerEntry entry;
        entry.origin = QStringLiteral("host %1").arg(host);
        entry.domain = host;
        const QJsonObject vars = hostVars.value(host).toObject();
        // toVariant().toString() turns either a number or a string into text; a missing
        // ansible_host gives an empty string.
        entry.host = vars.value(QLatin1String("ansible_host")).toVariant().toString();
        const QJsonValue port = vars.value(QLatin1String("ansible_port"));
        // A JSON number is written as a whole number, and anything else is read as a string, which
        // is empty when absent or of another type.
        entry.port = port.isDouble() ? QString::number(port.toInteger()) : port.toString();
        // Membership includes child groups, so a host in a child group is also tagged with its
        // parent.
        for (const QString& group : groups)
            if (membersOf(group, 0).contains(host))
                entry.tags << group;
        read.entries.append(entry);
    }
    return read;
}

Read read(Format format, const QString& path)
{
    // Csv, and any value outside the enum, fall through to readCsv.
    switch (format) {
    case Format::SshConfig:
        return readSshConfig(path);
    case Format::Ansible:
        return readAnsible(path);
    case Format::Csv:
        break;
    }
    return readCsv(path);
}

} // namespace ImportSources
