#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The command line. With no switch the program works in the current folder;
// --data-folder (the desktop launcher's switch) makes it work in the user's
// data folder instead. No widgets here: the answers go to stdout and stderr.
namespace StartOptions
{

// An import or export asked for on the command line; it runs without a display.
struct Transfer {
    enum Kind { Import, Export };
    QList<Kind> kinds; // as given, to refuse both or one twice
    Kind kind = Import;
    QString file;
    QString format;     // csv, ssh-config or ansible; empty: csv
    QString knownHosts; // --known-hosts: the trusted host keys' file
    bool dryRun = false;
    bool update = false;
    bool skipRejected = false;
    bool withPasswords = false;
};

// A maintenance window opened or ended on the command line; it runs without
// a display.
struct Maintenance {
    bool given = false;
    QString target;  // a domain, or "tag:TAG"
    QString from;    // when it starts (--from); empty: now
    QString until;   // when it ends (--until)
    QString weekly;  // --weekly "Sun 02:00-04:00" instead of --from/--until
    QString comment; // --comment
    bool end = false;
};

// The maintenance the arguments ask for (after answerAtOnce accepted them),
// and whether --data-folder was given.
std::optional<Maintenance> maintenance(const QStringList& arguments, bool* useDataFolder);

// --parent DOMAIN PARENT: the server DOMAIN is reached through PARENT ("":
// through none); it runs without a display.
struct Parent {
    bool given = false;
    QString domain;
    QString parent;
};
std::optional<Parent> parent(const QStringList& arguments, bool* useDataFolder);

// The import or export the arguments ask for (after answerAtOnce accepted
// them), and whether --data-folder was given.
std::optional<Transfer> transfer(const QStringList& arguments, bool* useDataFolder);

// Makes the data folder (mode 0700) if needed and enters it; why it could
// not, or empty.
QString enterDataFolder();

// "$XDG_DATA_HOME/vemo", or "~/.local/share/vemo" when XDG_DATA_HOME is unset,
// empty or relative.
QString dataFolder();

// What --help prints.
QString helpText();

// Before the application object exists, so that no answer needs a display:
// --help and --version (status 0), an unknown switch or argument (the usage
// hint, status 2), and a start that would need a display server while there
// is none (one line pointing to vemo-check, status 1). Nothing otherwise.
std::optional<int> answerAtOnce(int argc, char* argv[]);

// Once Qt has taken out its own options (-platform, -style and the like):
// refuses anything unknown (status 2), and with --data-folder makes that
// folder (mode 0700) if needed and enters it (status 1 and a message box when
// that fails). Nothing when the program goes on; keySwitch then holds the
// value of --key FILE (or --key=FILE) when it was given.
std::optional<int> apply(const QStringList& arguments, std::optional<QString>* keySwitch);

} // namespace StartOptions
