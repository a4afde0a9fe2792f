/*
 * Reads vemo's command line into one Switches record and decides what a start does before and
 * after Qt starts. parse walks the arguments once: the data-folder, transfer, maintenance, parent,
 * key and Qt-option takers each try to claim the current one. It stops at the first argument none
 * claims, then checks how the switches combine. answerAtOnce runs before Qt: it answers --help and
 * --version, refuses bad usage with status 2 and refuses a desktop start without a display. apply
 * runs later for --key and --data-folder, making the data folder, checking that it is private and
 * entering it. transfer, parent and maintenance reparse and return their command only when the
 * line is otherwise sound.
 */
#include "StartOptions.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace StartOptions
{

namespace
{

// Compared exactly; --key is also taken in its "--key=FILE" form below.
const QString DataFolderSwitch = QStringLiteral("--data-folder");
const QString KeySwitch = QStringLiteral("--key");
const QString ParentSwitch = QStringLiteral("--parent");

// Qt's own options, as its application classes take them out of the command
// line (one or two leading dashes): those followed by a value, then flags.
const QStringList QtValueOptions{"platform",
                                 "platformpluginpath",
                                 "platformtheme",
                                 "plugin",
                                 "qwindowgeometry",
                                 "qwindowicon",
                                 "qwindowtitle",
                                 "session",
                                 "display",
                                 "geometry",
                                 "style",
                                 "stylesheet",
                                 "qmljsdebugger",
                                 "title",
                                 "icon",
                                 "name",
                                 "visual"};
// Flags never take the next argument as a value.
const QStringList QtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// The name of a Qt option without its dashes and any "=value", or empty when
// the argument is not one.
QString qtOptionName(const QString& argument)
{
    // Plain words and anything starting with three dashes are not Qt options.
    if (!argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1String("---")))
        return {};
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // Without '=' indexOf gives -1 and left(-1) keeps the whole name. For example,
    // "--style=Fusion" gives "style", while "-x" gives an empty string.
    name = name.left(name.indexOf(QLatin1Char('=')));
    return QtValueOptions.contains(name) || QtFlags.contains(name) ? name : QString();
}

// The platforms that draw on a display server; the others (offscreen, vnc,
// linuxfb, eglfs...) need none.
bool needsDisplayServer(const QString& platforms)
{
    // With no platform named, Qt chooses one of the display-server platforms itself.
    if (platforms.isEmpty())
        return true; // Qt picks xcb or wayland
    // Each ';'-separated entry is judged by its name before any ':' options. "wayland-egl;xcb"
    // needs a display, but "xcb;offscreen" does not, because one platform without a display server
    // is enough.
    for (const QString& platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = platform.section(QLatin1Char(':'), 0, 0);
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

// Everything parse learns from one command line; a non-empty problem means none of the rest may be
// acted on.
struct Switches {
    bool useDataFolder = false;
    Transfer transfer; // --import or --export with their switches
    Maintenance maintenance;
    Parent parent;
    std::optional<QString> key;
    QString platform;          // -platform's value, if given
    bool displayNamed = false; // -display
    QString problem;           // the first argument refused, said as vemo says it
};

// Listed here also so that one of them left without its value at the end is reported as "switch
// without its value".
const QStringList TransferValueSwitches{"--import", "--export", "--format", "--known-hosts"};

// One of names with its value, given as "--name VALUE" or "--name=VALUE":
// which one it was, and its value; an empty name when the argument at i is
// none of them. i moves past a value given apart.
std::pair<QString, QString> takeValueSwitch(const QStringList& names, const QStringList& arguments,
                                            qsizetype* i)
{
    // The reference is taken before *i may move past a separate value.
    const QString& argument = arguments[*i];
    for (const QString& name : names) {
        // The "=" form is tried first; "--import=" gives an empty file, which transferProblem
        // refuses as missing a file name.
        if (argument.startsWith(name + QLatin1Char('=')))
            return {name, argument.mid(name.size() + 1)};
        // A name that is the last argument takes nothing and falls through. parse then reports it
        // as lacking its value.
        if (argument == name && *i + 1 < arguments.size())
            return {name, arguments[++*i]};
    }
    return {};
}

// An --import, --export or --format with its value (as "--import FILE" or
// "--import=FILE"), or one of the flags that go with them.
bool takeTransferSwitch(const QStringList& arguments, qsizetype* i, Transfer* transfer)
{
    const QString& argument = arguments[*i];
    if (const auto [name, value] = takeValueSwitch(TransferValueSwitches, arguments, i);
        !name.isEmpty()) {
        if (name == QLatin1String("--format")) {
            transfer->format = value;
        } else if (name == QLatin1String("--known-hosts")) {
            transfer->knownHosts = value;
        } else {
            const Transfer::Kind kind =
                name == QLatin1String("--import") ? Transfer::Import : Transfer::Export;
            // kinds records every --import and --export so transferProblem can see two. kind and
            // file keep the last one given.
            transfer->kinds << kind;
            transfer->kind = kind;
            transfer->file = value;
        }
        return true;
    }
    // Only the whole argument counts, so "--dry-run=yes" is no flag and ends the parse as unknown.
    const auto flag = [&](const char* name, bool* set) {
        if (argument != QLatin1String(name))
            return false;
        *set = true;
        return true;
    };
    // Short-circuit evaluation sets at most one flag per argument.
    return flag("--dry-run", &transfer->dryRun) || flag("--update", &transfer->update) ||
           flag("--skip-rejected", &transfer->skipRejected) ||
           flag("--with-passwords", &transfer->withPasswords);
}

const QStringList MaintenanceValueSwitches{"--maintenance", "--from", "--until", "--weekly",
                                           "--comment"};

// A --maintenance with its value, one of the switches that go with it, or --end.
bool takeMaintenanceSwitch(const QStringList& arguments, qsizetype* i, Maintenance* maintenance)
{
    const QString& argument = arguments[*i];
    // --end is a bare flag, checked before the value switches.
    if (argument == QLatin1String("--end")) {
        maintenance->end = true;
        return true;
    }
    if (const auto [name, value] = takeValueSwitch(MaintenanceValueSwitches, arguments, i);
        !name.isEmpty()) {
        if (name == QLatin1String("--maintenance")) {
            maintenance->target = value;
            // given is set even for an empty target, so maintenanceProblem can refuse
            // "--maintenance ''" instead of ignoring it.
            maintenance->given = true;
        } else if (name == QLatin1String("--from")) {
            maintenance->from = value;
        } else if (name == QLatin1String("--until")) {
            maintenance->until = value;
        } else if (name == QLatin1String("--weekly")) {
            maintenance->weekly = value;
        } else {
            maintenance->comment = value;
        }
        return true;
    }
    return false;
}

// Checks the maintenance switches in a fixed order, and the first rule broken gives the message.
// It is empty when they fit, or when no maintenance switch at all was given.
QString maintenanceProblem(const Maintenance& m, const Transfer& transfer)
{
    const bool others =
        !m.from.isEmpty() || !m.until.isEmpty() || !m.weekly.isEmpty() || !m.comment.isEmpty();
    // The companions of --maintenance are refused without it; with none of them present there is
    // no problem.
    if (!m.given)
        return m.end || others
                   ? QStringLiteral("--from, --until, --weekly, --comment and --end go with "
                                    "--maintenance")
                   : QString();
    if (!transfer.kinds.isEmpty())
        return QStringLiteral("--maintenance does not go with --import or --export");
    // "tag:" alone names no tag to select by.
    if (m.target.isEmpty() || m.target == QLatin1String("tag:"))
        return QStringLiteral("--maintenance needs a server's domain or tag:TAG");
    // --end takes no times and no comment.
    if (m.end)
        return others ? QStringLiteral("--end goes alone with --maintenance") : QString();
    // Exactly one of --until and --weekly is needed; both, or neither, is refused.
    if (m.until.isEmpty() == m.weekly.isEmpty())
        return QStringLiteral("--maintenance needs --until WHEN, --weekly DAYS HOURS or --end");
    if (!m.weekly.isEmpty() && !m.from.isEmpty())
        return QStringLiteral("--from does not go with --weekly");
    return {};
}

// Switches that do not go together, or a value that is not one.
QString transferProblem(const Transfer& transfer)
{
    // kinds holds each occurrence, so "--import a --import b" is refused as well as an import
    // together with an export.
    if (transfer.kinds.size() > 1)
        return QStringLiteral("--import and --export are given together, or one twice");
    const bool import = transfer.kinds.contains(Transfer::Import);
    const bool exporting = transfer.kinds.contains(Transfer::Export);
    // Only an "=" form with nothing after it can leave file empty here, since a separate value is
    // always taken.
    if (transfer.kinds.size() == 1 && transfer.file.isEmpty())
        return QStringLiteral("%1 needs a file name").arg(import ? "--import" : "--export");
    // These options change only an import; given without --import they are refused.
    if (!import && (transfer.dryRun || transfer.update || transfer.skipRejected ||
                    !transfer.format.isEmpty() || !transfer.knownHosts.isEmpty()))
        return QStringLiteral("--format, --known-hosts, --dry-run, --update and --skip-rejected "
                              "go with --import");
    if (!exporting && transfer.withPasswords)
        return QStringLiteral("--with-passwords goes with --export");
    // Only these three names are known; the check runs only when --format was given.
    if (!transfer.format.isEmpty() &&
        !QStringList{"csv", "ssh-config", "ansible"}.contains(transfer.format))
        return QStringLiteral("unknown import format '%1' (csv, ssh-config or ansible)")
            .arg(transfer.format);
    return {};
}

Switches parse(const QStringList& arguments)
{
    Switches switches;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The takers run in this order, so a switch vemo knows is claimed before qtOptionName sees
        // it.
        if (argument == DataFolderSwitch) {
            switches.useDataFolder = true;
            continue;
        }
        if (takeTransferSwitch(arguments, &i, &switches.transfer))
            continue;
        if (takeMaintenanceSwitch(arguments, &i, &switches.maintenance))
            continue;
        // --parent needs two following arguments; with fewer it is reported below as lacking its
        // two domains. The second may be "" to clear the parent.
        if (argument == ParentSwitch && i + 2 < arguments.size()) {
            switches.parent = {true, arguments[i + 1], arguments[i + 2]};
            i += 2;
            continue;
        }
        // "--key=" yields an empty key, which the help text describes as forgetting the kept one.
        if (argument.startsWith(KeySwitch + QLatin1Char('='))) {
            switches.key = argument.mid(KeySwitch.size() + 1);
            continue;
        }
        if (argument == KeySwitch && i + 1 < arguments.size()) {
            switches.key = arguments[++i];
            continue;
        }
        // A Qt option's value follows '=' or, for a value option, is the next argument; flags take
        // none.
        if (const QString qt = qtOptionName(argument); !qt.isEmpty()) {
            QString value;
            if (argument.contains(QLatin1Char('=')))
                value = argument.section(QLatin1Char('='), 1);
            else if (QtValueOptions.contains(qt) && i + 1 < arguments.size())
                value = arguments[++i];
            if (qt == QLatin1String("platform"))
                switches.platform = value;
            // Only the fact that -display was named is kept, never its value.
            switches.displayNamed |= qt == QLatin1String("display");
            continue;
        }
        // The first argument no taker claims ends the parse, with a message saying why it was
        // refused.
        const char* kind = argument == KeySwitch      ? "switch without its file"
                           : argument == ParentSwitch ? "switch without its two domains"
                           : TransferValueSwitches.contains(argument) ||
                                   MaintenanceValueSwitches.contains(argument)
                               ? "switch without its value"
                           : argument.startsWith(QLatin1Char('-')) ? "unknown switch"
                                                                   : "unexpected argument";
        switches.problem = QStringLiteral("vemo: %1 '%2'\nTry 'vemo --help' for the switches "
                                          "vemo knows.\n")
                               .arg(QLatin1String(kind), argument);
        return switches;
    }
    // The combination checks run in order and stop at the first problem found.
    switches.problem = transferProblem(switches.transfer);
    if (switches.problem.isEmpty())
        switches.problem = maintenanceProblem(switches.maintenance, switches.transfer);
    // --parent cannot share a command line with an import, export or maintenance.
    if (switches.problem.isEmpty() && switches.parent.given &&
        (!switches.transfer.kinds.isEmpty() || switches.maintenance.given))
        switches.problem = QStringLiteral("--parent goes alone");
    // For example `--parent "" router` names no server to change.
    if (switches.problem.isEmpty() && switches.parent.given && switches.parent.domain.isEmpty())
        switches.problem = QStringLiteral("--parent needs the server's domain");
    // Every combination problem gets the same prefix and help hint that the unclaimed-argument
    // message already carries.
    if (!switches.problem.isEmpty())
        switches.problem = QStringLiteral("vemo: %1\nTry 'vemo --help' for the switches vemo "
                                          "knows.\n")
                               .arg(switches.problem);
    return switches;
}

bool asksForHelp(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

bool asksForVersion(const QString& argument)
{
    return argument == QLatin1String("--version");
}

QString errnoText()
{
    // Reads errno at once, so each caller calls it right after the failing system call.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes every missing folder of path with mode 0700 (less the umask), as the
// XDG base directory rules ask; folders that exist are left as they are.
QString makeFolders(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Makes each prefix ending before a '/', then the whole path; for "/home/u/.local/share/vemo"
    // that is "/home", "/home/u" and so on. Starting the search at 1 skips the root's slash, so no
    // empty path is tried.
    for (qsizetype end = native.indexOf('/', 1);; end = native.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? native : native.left(end);
        // EEXIST means something is already there and is left alone; any other error stops with
        // its text.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("Cannot make the folder %1: %2")
                .arg(QFile::decodeName(part), errnoText());
        if (end < 0)
            return {};
    }
}

// The data folder holds the servers file with its passwords: it must be this
// user's own and changeable by nobody else. A link the user made to another
// disk is judged by its target.
QString dataFolderProblem(const QString& path)
{
    struct stat info {
    };
    // stat follows symbolic links, which is how a linked folder is judged by its target.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("Cannot use the folder %1: %2").arg(path, errnoText());
    // The owner must be the effective user and no group or other write bit may be set. The mode is
    // shown as four octal digits, e.g. 0775.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("The folder %1 is not private (owner %2, mode %3): other users "
                              "could change the servers file in it. Its owner can make it "
                              "private with chmod 700.")
            .arg(path)
            .arg(info.st_uid)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace

QString dataFolder()
{
    // A relative XDG_DATA_HOME is ignored, as is an unset or empty one.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    // cleanPath removes doubled or trailing slashes, so "/data/" gives "/data/vemo".
    return QDir::cleanPath(base + QStringLiteral("/vemo"));
}

QString enterDataFolder()
{
    const QString folder = dataFolder();
    // Make, then check, then enter: chdir runs only for a folder that passed the privacy check.
    QString problem = makeFolders(folder);
    if (problem.isEmpty())
        problem = dataFolderProblem(folder);
    if (problem.isEmpty() && ::chdir(QFile::encodeName(folder).constData()) != 0)
        problem = QStringLiteral("Cannot work in the folder %1: %2").arg(folder, errnoText());
    return problem;
}

std::optional<Transfer> transfer(const QStringList& arguments, bool* useDataFolder)
{
    // Each of these getters parses afresh, and sets useDataFolder even when it returns nothing.
    const Switches switches = parse(arguments);
    *useDataFolder = switches.useDataFolder;
    // Nothing is returned both when no import or export was asked and when the line has a problem.
    if (switches.transfer.kinds.isEmpty() || !switches.problem.isEmpty())
        return std::nullopt;
    return switches.transfer;
}

std::optional<Parent> parent(const QStringList& arguments, bool* useDataFolder)
{
    const Switches switches = parse(arguments);
    *useDataFolder = switches.useDataFolder;
    if (!switches.parent.given || !switches.problem.isEmpty())
        return std::nullopt;
    return switches.parent;
}

std::optional<Maintenance> maintenance(const QStringList& arguments, bool* useDataFolder)
{
    const Switches switches = parse(arguments);
    *useDataFolder = switches.useDataFolder;
    if (!switches.maintenance.given || !switches.problem.isEmpty())
        return std::nullopt;
    return switches.maintenance;
}

QString helpText()
{
    // %1 is filled with dataFolder(), so the help shows the folder this environment would use.
    return QStringLiteral(
               "Usage: vemo [--data-folder] [--key FILE]\n"
               "       vemo [--data-folder] --import FILE [--format csv|ssh-config|ansible]\n"
               "            [--known-hosts FILE] [--dry-run] [--update] [--skip-rejected]\n"
               "       vemo [--data-folder] --export FILE [--with-passwords]\n"
               "       vemo [--data-folder] --maintenance DOMAIN|tag:TAG --until WHEN\n"
               "            [--from WHEN] [--comment TEXT]\n"
               "       vemo [--data-folder] --maintenance DOMAIN|tag:TAG --weekly DAYS HOURS\n"
               "            [--comment TEXT]\n"
               "       vemo [--data-folder] --maintenance DOMAIN|tag:TAG --end\n"
               "       vemo [--data-folder] --parent DOMAIN PARENT\n"
               "Quillfern Remote Server Monitor: checks Linux servers over SSH with PuTTY's\n"
               "plink and shows their uptime, software RAID and nightly backup.\n"
               "\n"
               "  --data-folder  work in the data folder %1\n"
               "                 ($XDG_DATA_HOME/vemo, else ~/.local/share/vemo), made with\n"
               "                 mode 0700 if missing (the desktop launcher uses this)\n"
               "  --key FILE     log in with the private key FILE (PuTTY's .ppk, without a\n"
               "                 passphrase) where no SSH agent holds the key; kept in\n"
               "                 vemo.conf in that folder for later starts (--key \"\" forgets\n"
               "                 it); servers stored without a password log in by key only\n"
               "  --import FILE  add the servers of FILE to the servers file, without a\n"
               "                 display: CSV with a header row naming the columns\n"
               "                 domain,host,port,password,tags (only domain is needed), an\n"
               "                 OpenSSH client config (--format ssh-config, resolved by\n"
               "                 ssh -G) or an Ansible inventory (--format ansible, resolved\n"
               "                 by ansible-inventory, its groups becoming tags). All or\n"
               "                 nothing: a file with a rejected entry writes nothing unless\n"
               "                 --skip-rejected is given. Status 0 when it imported, 1 when\n"
               "                 it wrote nothing, 2 for a usage error\n"
               "  --known-hosts FILE  with --import: take each server's host keys from the\n"
               "                 OpenSSH known_hosts FILE you trust; its checks then accept\n"
               "                 only those keys (plink -hostkey); servers without an entry\n"
               "                 for their host and port are listed as still to be trusted\n"
               "  --dry-run      say what --import would do, write nothing\n"
               "  --update       a server already stored takes the file's host, port and\n"
               "                 tags (its password only when the file gives one); without\n"
               "                 it such a server is skipped\n"
               "  --export FILE  write the servers as CSV in the import's format (- for\n"
               "                 standard output), without passwords\n"
               "  --with-passwords  with --export: the passwords too, in plain text; the\n"
               "                 file is then made readable by its owner alone\n"
               "  --maintenance DOMAIN|tag:TAG  open a planned maintenance window for the\n"
               "                 server, or for every server that carries the tag now,\n"
               "                 without a display: no notification or command for it, its\n"
               "                 row marked, its availability leaving the window out; a\n"
               "                 running vemo honours it from its next check on\n"
               "  --until WHEN   when the window ends: an ISO 8601 local date-time\n"
               "                 (2026-05-01T04:00) or a duration from now (90m, 2h, 1d)\n"
               "  --from WHEN    when it starts (default: now)\n"
               "  --weekly DAYS HOURS  a window every week instead, in local time, as\n"
               "                 \"Sun 02:00-04:00\" or \"Mon,Thu 23:00-01:00\" (across midnight)\n"
               "  --comment TEXT  why, shown with the window\n"
               "  --end          end the server's maintenance now: a window in force ends,\n"
               "                 those to come and weekly ones are removed. Status 0 when\n"
               "                 it was written, 1 when not (no such server or tag, a lock\n"
               "                 that stayed), 2 for a usage error\n"
               "  --parent DOMAIN PARENT  DOMAIN is reached through the server PARENT (a\n"
               "                 site's router or jump host): while PARENT is offline, DOMAIN\n"
               "                 offline sends no notification of its own. \"\" as PARENT:\n"
               "                 through none. A chain that would loop is refused\n"
               "  -h, --help     show this help and exit\n"
               "  --version      show the version and exit\n"
               "Qt's own options (-platform, -style, -reverse...) are accepted too.\n"
               "\n"
               "The servers file is Servers.mdb in the folder vemo works in: the current\n"
               "folder, or the data folder with --data-folder. A missing file is created;\n"
               "the checks' temporary files are written beside it.\n")
        .arg(dataFolder());
}

std::optional<int> answerAtOnce(int argc, char* argv[])
{
    // Help and version are looked for before parsing, so they are answered even beside an argument
    // parse would refuse.
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (asksForHelp(argument)) {
            std::fputs(qPrintable(helpText()), stdout);
            return 0;
        }
        if (asksForVersion(argument)) {
            std::puts("VEMO " VEMO_VERSION);
            return 0;
        }
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Status 2 marks a usage error, as the help text states for the commands.
    const Switches switches = parse(arguments);
    if (!switches.problem.isEmpty()) {
        std::fputs(qPrintable(switches.problem), stderr);
        return 2;
    }
    // These commands run without a display, so the display check below is skipped for them.
    if (!switches.transfer.kinds.isEmpty() || switches.maintenance.given || switches.parent.given)
        return std::nullopt; // an import, export, maintenance or parent needs no display
    // A -platform on the command line wins over QT_QPA_PLATFORM.
    const QString platform =
        switches.platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : switches.platform;
    // Refused only when a display-server platform is in use and no display is named by -display,
    // DISPLAY or WAYLAND_DISPLAY.
    if (needsDisplayServer(platform) && !switches.displayNamed &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("vemo: vemo is a desktop program and needs a display (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set); for checks without one use vemo-check.\n",
                   stderr);
        return 1;
    }
    return std::nullopt;
}

std::optional<int> apply(const QStringList& arguments, std::optional<QString>* keySwitch)
{
    const Switches switches = parse(arguments);
    *keySwitch = switches.key;
    if (!switches.problem.isEmpty()) { // answerAtOnce refuses these before Qt starts
        std::fputs(qPrintable(switches.problem), stderr);
        return 2;
    }
    // Without --data-folder the start stays in the current folder.
    if (!switches.useDataFolder)
        return std::nullopt;

    const QString problem = enterDataFolder();
    if (problem.isEmpty())
        return std::nullopt;
    std::fprintf(stderr, "vemo: %s\n", qPrintable(problem));
    // A data-folder problem is shown both on stderr and in a critical message box, and the start
    // ends with status 1.
    MessageBox::ask(problem, QStringLiteral("Quillfern Remote Server Monitor"),
                    MessageBox::Critical);
    return 1;
}

} // namespace StartOptions
