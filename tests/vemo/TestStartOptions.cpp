/*
 * Tests vemo's command line, its data folder, its kept key, the servers file's permissions and its
 * window icon, mostly by starting the real executable. Run gives each start a private HOME,
 * runtime folder and working folder, and removes the display variables so that each case picks its
 * own platform. entriesUnder lists everything a run left behind, so the tests can require that
 * nothing was made. Several tests wait on stderr or on a file appearing, then end the program with
 * SIGTERM or kill and check its exit and files. keySettingOutlivesTheStart calls KeySetting
 * directly and moves the test's current folder while it runs.
 */
#include "KeySetting.h"
#include "monitor/MonitorIcon.h"
#include "support/FixtureServers.h"
#include "support/Processes.h"
#include "support/ServerRecords.h"
#include "support/ThrowawayUser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A run of the real program with a private HOME, runtime folder and working
// folder, and no display unless the platform is named.
struct Run {
    // The program is declared after the folders, so it is destroyed before them, since members are
    // destroyed in reverse order of declaration.
    QTemporaryDir home, runtime, work;
    QProcess program;

    explicit Run(const QString& platform, const QString& dataHome = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only what the test passes in reaches the program: with an empty platform and no DISPLAY
        // or WAYLAND_DISPLAY, the program sees no display at all, which the "no display" rows rely
        // on.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
            env.remove(QLatin1String(name));
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        // An empty dataHome leaves XDG_DATA_HOME unset, which is the "XDG_DATA_HOME unset" row.
        if (!dataHome.isEmpty())
            env.insert("XDG_DATA_HOME", dataHome);
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // Mode 0700, owner only, as the XDG base directory spec asks of XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.setProcessEnvironment(env);
        // Only the environment and folder are set here; each test starts the program with its own
        // arguments.
        program.setWorkingDirectory(work.path());
    }
};

// Every path under root, relative to it.
QStringList entriesUnder(const QString& root)
{
    QStringList found;
    // Hidden and System are included so that dot-folders such as .local and special files count;
    // Subdirectories lists nested entries on their own, as ".local" and ".local/share".
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    // Sorted, so the comparisons with expected lists do not depend on the order of the walk.
    found.sort();
    return found;
}

} // namespace

// The command line as users meet it, through the real program, and the
// launcher's data folder.
class TestStartOptions : public QObject
{
    Q_OBJECT
private slots:
    void switchesAnswer_data();
    void switchesAnswer();
    void launcherWorksInDataFolder_data();
    void launcherWorksInDataFolder();
    void unusableDataFolderIsReported_data();
    void unusableDataFolderIsReported();
    void keySettingOutlivesTheStart();
    void sharedServersFileKeepsItsGroup();
    void windowIconHasEveryInstalledSize();
};

void TestStartOptions::switchesAnswer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // empty: no display at all
    QTest::addColumn<int>("status");
    // Each string must appear somewhere in stdout; an empty list means stdout must be empty.
    QTest::addColumn<QStringList>("inStdout");
    // Compared with the whole of stderr, exactly.
    QTest::addColumn<QString>("stderrText");

    // Fragments that the help must contain; "current\nfolder" requires the line break between the
    // two words.
    const QStringList help{"--data-folder", "Servers.mdb", "current\nfolder"};
    const QString unknown =
        "vemo: unknown switch '%1'\nTry 'vemo --help' for the switches vemo knows.\n";
    QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << QStringList{"VEMO 1.00\n"}
                               << "";
    QTest::newRow("--help") << QStringList{"--help"} << "" << 0 << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << "" << 0 << help << "";
    // This row and the next give the same answer with and without a display, so an unknown switch
    // is reported before the display is looked for.
    QTest::newRow("unknown switch")
        << QStringList{"--bogus"} << "offscreen" << 2 << QStringList{} << unknown.arg("--bogus");
    QTest::newRow("unknown switch, no display")
        << QStringList{"--bogus"} << "" << 2 << QStringList{} << unknown.arg("--bogus");
    const QString noDisplay = "vemo: vemo is a desktop program and needs a display (neither "
                              "DISPLAY nor WAYLAND_DISPLAY is set); for checks without one use "
                              "vemo-check.\n";
    QTest::newRow("no display") << QStringList{} << "" << 1 << QStringList{} << noDisplay;
    // The platform is xcb but DISPLAY was removed, so --data-folder still ends with status 1 and
    // the display message; -style=Fusion is not reported as unknown.
    QTest::newRow("no display for the launcher") << QStringList{"--data-folder", "-style=Fusion"}
                                                 << "xcb" << 1 << QStringList{} << noDisplay;
    // -platform offscreen and -reverse pass as Qt's options even after our switches, while -x is
    // reported as unknown with status 2.
    QTest::newRow("Qt's option stays Qt's")
        << QStringList{"-platform", "offscreen", "-reverse", "--data-folder", "-x"} << "" << 2
        << QStringList{} << unknown.arg("-x");
    QTest::newRow("--key without its file")
        << QStringList{"--key"} << "offscreen" << 2 << QStringList{}
        << "vemo: switch without its file '--key'\nTry 'vemo --help' for the switches vemo "
           "knows.\n";
    const QString usage = "vemo: %1\nTry 'vemo --help' for the switches vemo knows.\n";
    QTest::newRow("--end alone")
        << QStringList{"--end"} << "" << 2 << QStringList{}
        << usage.arg("--from, --until, --weekly, --comment and --end go with --maintenance");
    QTest::newRow("maintenance without an end")
        << QStringList{"--maintenance", "a.example", "--comment", "x"} << "" << 2 << QStringList{}
        << usage.arg("--maintenance needs --until WHEN, --weekly DAYS HOURS or --end");
    QTest::newRow("maintenance, both ends")
        << QStringList{"--maintenance", "a.example", "--until", "2h", "--end"} << "" << 2
        << QStringList{} << usage.arg("--end goes alone with --maintenance");
    QTest::newRow("maintenance without a server")
        << QStringList{"--maintenance", "tag:", "--until", "2h"} << "" << 2 << QStringList{}
        << usage.arg("--maintenance needs a server's domain or tag:TAG");
    // Without a display and without a servers file: said, nothing made.
    QTest::newRow("maintenance without a servers file")
        << QStringList{"--maintenance", "a.example", "--until", "2h"} << "" << 1 << QStringList{}
        << "vemo: there is no servers file Servers.mdb here.\n";
    // A bare argument is refused with status 2, even when it is the servers file's name.
    QTest::newRow("argument") << QStringList{"Servers.mdb"} << "offscreen" << 2 << QStringList{}
                              << "vemo: unexpected argument 'Servers.mdb'\n"
                                 "Try 'vemo --help' for the switches vemo knows.\n";
}

void TestStartOptions::switchesAnswer()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QStringList, inStdout);
    QFETCH(QString, stderrText);

    Run run(platform);
    run.program.start(VEMO_EXECUTABLE, arguments);
    // Every row must end on its own within 60 s; a row that opened a window would fail here.
    QVERIFY(run.program.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(run.program.readAllStandardOutput());
    QCOMPARE(QString::fromLocal8Bit(run.program.readAllStandardError()), stderrText);
    QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program.exitCode(), status);
    // An empty inStdout means stdout must hold nothing at all.
    if (inStdout.isEmpty())
        QCOMPARE(out, QString());
    for (const QString& text : inStdout)
        QVERIFY2(out.contains(text), qPrintable(out));
    // Nothing was made: no servers file, no data folder.
    QCOMPARE(entriesUnder(run.work.path()), QStringList());
    QCOMPARE(entriesUnder(run.home.path()), QStringList());
}

void TestStartOptions::launcherWorksInDataFolder_data()
{
    QTest::addColumn<QString>("dataHome");        // relative to a temporary folder; "~" for HOME
    QTest::addColumn<QString>("folder");          // the data folder the program must make
    QTest::addColumn<QStringList>("homeBesides"); // what HOME holds outside it

    // Folders the program must make under HOME when the data folder falls back to ~/.local/share;
    // each must get mode 0700.
    const QStringList parents{".local", ".local/share"};
    QTest::newRow("XDG_DATA_HOME unset") << ""
                                         << "~/.local/share/vemo" << parents;
    // "relative" passes through place unchanged, so XDG_DATA_HOME really is relative, and the
    // program falls back to HOME.
    QTest::newRow("XDG_DATA_HOME relative, so ignored") << "relative"
                                                        << "~/.local/share/vemo" << parents;
    // place turns "/elsewhere" into the temporary folder, so HOME must stay empty.
    QTest::newRow("XDG_DATA_HOME set") << "/elsewhere/data"
                                       << "/elsewhere/data/vemo" << QStringList{};
}

void TestStartOptions::launcherWorksInDataFolder()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, folder);
    QFETCH(QStringList, homeBesides);

    QTemporaryDir elsewhere;
    // Replaces the "/elsewhere" placeholder, so "/elsewhere/data/vemo" becomes "<temporary
    // folder>/data/vemo"; "" and "relative" are left unchanged.
    const auto place = [&](QString path) { return path.replace("/elsewhere", elsewhere.path()); };
    Run run("offscreen", place(dataHome));
    // "~" stands for this run's HOME, which is only known once the Run exists.
    folder = place(folder).replace("~", run.home.path());

    // The command of the desktop entry, with this build's program.
    QSettings entry(VEMO_DESKTOP_FILE, QSettings::IniFormat);
    // The Exec value is split on single spaces; its first word must be "vemo", and the rest go as
    // arguments to this build's executable.
    QStringList command = entry.value("Desktop Entry/Exec").toString().split(' ');
    QCOMPARE(command.takeFirst(), QString("vemo"));
    run.program.setProcessChannelMode(QProcess::ForwardedChannels);
    run.program.start(VEMO_EXECUTABLE, command);
    QVERIFY(run.program.waitForStarted());
    const QString servers = folder + "/Servers.mdb";
    // The servers file appearing in the data folder shows that the launcher worked there; if the
    // program ends first, the wait stops instead of running out.
    QVERIFY(QTest::qWaitFor(
        [&] { return QFile::exists(servers) || run.program.state() == QProcess::NotRunning; },
        60000));
    QVERIFY2(QFile::exists(servers), "the program ended before it made its servers file");
    ::kill(pid_t(run.program.processId()), SIGTERM);
    QVERIFY(run.program.waitForFinished(20000));
    // SIGTERM ends the program with status 0.
    QCOMPARE(run.program.exitCode(), 0);

    QCOMPARE(modeOf(folder), 0700);
    for (const QString& parent : homeBesides)
        QCOMPARE(modeOf(run.home.filePath(parent)), 0700);
    // Everything in HOME outside the data folder must be exactly homeBesides: the data folder and
    // all it holds are removed from the list first.
    QStringList besides = entriesUnder(run.home.path());
    // When the data folder is outside HOME, this path starts with "..", so nothing is removed and
    // HOME must be empty.
    const QString inHome = QDir(run.home.path()).relativeFilePath(folder);
    besides.removeIf(
        [&](const QString& path) { return path == inHome || path.startsWith(inHome + '/'); });
    QCOMPARE(besides, homeBesides);
    // The working folder stays empty: the servers file goes to the data folder only.
    QCOMPARE(entriesUnder(run.work.path()), QStringList());
}

void TestStartOptions::unusableDataFolderIsReported_data()
{
    QTest::addColumn<bool>("shared"); // a folder others may change, or a file in the way
    QTest::newRow("a file in the way") << false;
    QTest::newRow("a folder others may change") << true;
}

void TestStartOptions::unusableDataFolderIsReported()
{
    QFETCH(bool, shared);
    QTemporaryDir elsewhere;
    QFile file(elsewhere.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A path below a regular file, so making it fails with "Not a directory".
    QString data = file.fileName() + "/data";
    QString message =
        QString("vemo: Cannot make the folder %1/data: Not a directory\n").arg(file.fileName());
    if (shared) {
        data = elsewhere.filePath("data");
        QVERIFY(QDir().mkpath(data + "/vemo"));
        // chmod after mkpath, because mkpath's mode is cut by the umask; 0777 lets others change
        // the folder.
        QVERIFY(::chmod(QFile::encodeName(data + "/vemo").constData(), 0777) == 0);
        // No trailing newline here: only this prefix of the first line is compared below.
        message = QString("vemo: The folder %1/vemo is not private (owner %2, mode 0777)")
                      .arg(data)
                      .arg(::geteuid());
    }
    Run run("offscreen", data);
    run.program.start(VEMO_EXECUTABLE, {"--data-folder"});
    QVERIFY(run.program.waitForStarted());

    // It says why on stderr and waits in its message box; it goes no further.
    QString said;
    QVERIFY(QTest::qWaitFor(
        [&] {
            said += QString::fromLocal8Bit(run.program.readAllStandardError());
            // Waits for the first whole line on stderr, or for the program to end.
            return said.contains('\n') || run.program.state() == QProcess::NotRunning;
        },
        60000));
    // Only the message's length is compared, so the shared case may go on past "mode 0777)".
    QCOMPARE(said.left(message.size()), message);
    // Still running: its message box waits for an answer.
    QCOMPARE(run.program.state(), QProcess::Running);
    run.program.kill();
    QVERIFY(run.program.waitForFinished(20000));
    QCOMPARE(entriesUnder(run.work.path()), QStringList());
    QCOMPARE(entriesUnder(run.home.path()), QStringList());
    // Nothing was made in a folder others may change.
    QCOMPARE(entriesUnder(elsewhere.path()),
             shared ? QStringList({"data", "data/vemo", "file"}) : QStringList{"file"});
}

// --key keeps the key in the working folder for the launcher's later starts.
void TestStartOptions::keySettingOutlivesTheStart()
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    // KeySetting resolves a relative key name against the current folder, so "root.ppk" must come
    // out as the full path work.filePath("root.ppk").
    QVERIFY(QDir::setCurrent(work.path()));
    // A minimal PuTTY key header: "none" gives a usable key, while an encrypted one is refused for
    // its passphrase.
    const auto write = [](const char* name, const QByteArray& encryption) {
        QFile key(name);
        return key.open(QIODevice::WriteOnly) &&
               key.write("PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: " + encryption + "\n") >
                   0;
    };
    QVERIFY(write("root.ppk", "none") && write("locked.ppk", "aes256-cbc"));
    const QString root = work.filePath("root.ppk");

    KeySetting::Choice chosen = KeySetting::choose(QString("root.ppk"));
    QCOMPARE(chosen.keyFile, root);
    QCOMPARE(chosen.problem, QString());
    // std::nullopt means no --key at all: the kept key is returned.
    QCOMPARE(KeySetting::choose(std::nullopt).keyFile, root);
    chosen = KeySetting::choose(QString("locked.ppk"));
    // A refused key does not replace the kept one, as the next line checks.
    QVERIFY(chosen.refused && chosen.problem.contains("passphrase"));
    QCOMPARE(KeySetting::choose(std::nullopt).keyFile, root); // the kept key stays
    QVERIFY(QFile::remove(root));
    // The kept key's file is gone: the start goes on without a key and says why.
    chosen = KeySetting::choose(std::nullopt);
    QVERIFY(!chosen.refused && chosen.keyFile.isEmpty());
    QVERIFY2(chosen.problem.contains("does not exist") &&
                 chosen.problem.contains("goes on without it"),
             qPrintable(chosen.problem));
    chosen = KeySetting::choose(QString()); // --key "" forgets it
    QVERIFY(chosen.keyFile.isEmpty() && chosen.problem.isEmpty());
    // Forgetting is kept too: a later start without --key has no key and nothing to report.
    chosen = KeySetting::choose(std::nullopt);
    QVERIFY(chosen.keyFile.isEmpty() && chosen.problem.isEmpty());
    QVERIFY(QDir::setCurrent(previous));
}

// The layout the README gives a monitoring account: the file in the
// account's group, mode 0640. A start takes away what every local user could
// read and keeps the group's access, so the account's vemo-check still reads it.
void TestStartOptions::sharedServersFileKeepsItsGroup()
{
    ThrowawayUser monitoring;
    QVERIFY2(monitoring.ok(), qPrintable(monitoring.error()));
    Run run("offscreen");
    const QString servers = run.work.filePath("Servers.mdb");
    // The closed port makes the check fail while still reading the server from the file.
    ServerRecord record =
        serverRecord("shared.example", "127.0.0.1", QString::number(FixtureServers::closedPort()));
    QVERIFY(addServers({record}, servers));
    const QByteArray path = QFile::encodeName(servers);
    struct stat before {
    };
    QCOMPARE(::stat(path.constData(), &before), 0);
    // The account's group: its own, which it runs with.
    const gid_t group = ::getpwnam(monitoring.name().toLocal8Bit().constData())->pw_gid;
    QCOMPARE(::chown(path.constData(), ::geteuid(), group), 0);
    QCOMPARE(::chmod(path.constData(), 0644), 0); // one "o-r" short of the layout
    // Mode 0711 on the working folder: the account can reach the file by its path but cannot list
    // the folder.
    QVERIFY(QFile::setPermissions(run.work.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ExeGroup |
                                                       QFile::ExeOther));

    run.program.start(VEMO_EXECUTABLE, {});
    QVERIFY(run.program.waitForStarted());
    QString said;
    QVERIFY(QTest::qWaitFor(
        [&] {
            said += QString::fromLocal8Bit(run.program.readAllStandardError());
            // The permission message names the servers file's path, so its arrival ends the wait.
            return said.contains(servers) || run.program.state() == QProcess::NotRunning;
        },
        60000));
    ::kill(pid_t(run.program.processId()), SIGTERM);
    QVERIFY(run.program.waitForFinished(20000));
    QVERIFY2(said.contains("every local user could read it (mode 0644): not any more, it is mode "
                           "0640 now (its group \"" +
                           monitoring.name() + "\" keeps its access)."),
             qPrintable(said));
    struct stat after {
    };
    QCOMPARE(::stat(path.constData(), &after), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file type.
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    QCOMPARE(after.st_gid, group);

    // The account reads the servers and checks them (the port refuses).
    QProcess check;
    // setpriv runs vemo-check as the account itself, so the read goes through the group's access.
    check.start("setpriv",
                monitoring.runAs(VEMO_CHECK_EXECUTABLE, {"--file", servers, "--format", "json"}));
    QVERIFY(check.waitForFinished(60000));
    const QByteArray out = check.readAllStandardOutput();
    QVERIFY2(out.contains("\"domain\": \"shared.example\""),
             qPrintable(out + check.readAllStandardError()));
    // Status 2 comes with the refused port; the domain in the output already shows that the file
    // was read.
    QCOMPARE(check.exitCode(), 2);
}

void TestStartOptions::windowIconHasEveryInstalledSize()
{
    QList<QSize> sizes;
    // QCOMPARE on lists also compares order, so availableSizes must list the sizes in this
    // ascending order.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        sizes << QSize(size, size);
    QCOMPARE(monitorIcon().availableSizes(), sizes);
}

// QTEST_MAIN makes a full application object rather than the GUI-less one the other test files
// use, and the icon test builds a QIcon.
QTEST_MAIN(TestStartOptions)
#include "TestStartOptions.moc"
