// The notification command: a real program run with the event in its environment.
#include "platform/NotifyCommand.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestNotifyCommand : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void eventInTheEnvironmentAndFailuresSaid();
    void atMostFourAtOnceEachInItsTime();

private:
    QString script(const QByteArray& body);
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs before every test function, so each test gets a fresh temporary folder; assigning dir_
// destroys the previous one. NOTIFY_TEST_OUT is exported because the script inherits this
// process's environment and writes its results there.
void TestNotifyCommand::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("NOTIFY_TEST_OUT", dir_->path().toUtf8());
}

// Writes a shell script named "notify" into dir_ and returns its path, or an empty string if the
// file cannot be opened or written. A second call in the same test overwrites the same file.
QString TestNotifyCommand::script(const QByteArray& body)
{
    const QString path = dir_->filePath("notify");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        return {};
    file.close();
    // The owner's execute bit lets NotifyCommand start the file directly, with the "#!/bin/sh"
    // line choosing the shell.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestNotifyCommand::eventInTheEnvironmentAndFailuresSaid()
{
    NotifyCommand command;
    // The script saves every VEMO_ variable, sorted, into a file named after VEMO_EVENT. For any
    // level other than "ok" it writes one line to both output streams and exits with 3. The
    // expected problem below carries that line once, after the program path and the exit status.
    command.setProgram(script(R"(env | grep '^VEMO_' | sort > "$NOTIFY_TEST_OUT/$VEMO_EVENT"
[ "$VEMO_LEVEL" = ok ] || { echo 'no route to the pager'; echo 'no route to the pager' >&2; exit 3; }
)"));
    QVERIFY(!command.program().isEmpty());
    // Counts problemChanged: the failing run emits it once, and the succeeding run that clears the
    // problem emits it a second time.
    QSignalSpy said(&command, &NotifyCommand::problemChanged);
    // The expected VEMO_SINCE is built from this value with fromMSecsSinceEpoch, which gives local
    // time, so the comparison holds in any time zone.
    const qint64 since = QDateTime(QDate(2026, 12, 13), QTime(2, 5), Qt::UTC).toMSecsSinceEpoch();
    // A value no shell may read as a command stays text.
    command.run({"a.example", "10.0.0.1", "offline", "critical",
                 "a.example: $(reboot); `id` \"q\" 'q'", since, 90});
    // QTRY_COMPARE keeps the event loop running until the process has finished and the signal has
    // come, or its default timeout runs out.
    QTRY_COMPARE(said.size(), 1);
    QCOMPARE(command.problem(), command.program() + ": exit status 3: no route to the pager");
    QFile seen(dir_->filePath("offline"));
    QVERIFY(seen.open(QIODevice::ReadOnly));
    // Sorting in the script fixes the order, and SkipEmptyParts drops the empty piece after the
    // final newline. The seven fields of run map in order to DOMAIN, HOST, EVENT, LEVEL, TEXT,
    // SINCE and DURATION.
    QCOMPARE(
        QString::fromUtf8(seen.readAll()).split('\n', Qt::SkipEmptyParts),
        (QStringList{"VEMO_DOMAIN=a.example", "VEMO_DURATION=90", "VEMO_EVENT=offline",
                     "VEMO_HOST=10.0.0.1", "VEMO_LEVEL=critical",
                     "VEMO_SINCE=" + QDateTime::fromMSecsSinceEpoch(since).toString(Qt::ISODate),
                     "VEMO_TEXT=a.example: $(reboot); `id` \"q\" 'q'"}));
    // The next success clears it.
    command.run({"a.example", "10.0.0.1", "online", "ok", "back", since, 0});
    QTRY_COMPARE(said.size(), 2);
    QCOMPARE(command.problem(), QString());
}

void TestNotifyCommand::atMostFourAtOnceEachInItsTime()
{
    // The second argument is the time limit for each run, here 1000 ms.
    NotifyCommand command(nullptr, std::chrono::milliseconds(1000));
    // exec makes sleep replace the shell, so the process that is ended at its time limit is the
    // sleeper itself and no child is left behind.
    command.setProgram(script("exec sleep 30\n"));
    for (int i = 0; i < 6; ++i)
        command.run({QString::number(i), {}, "offline", "critical", {}, 0, 0});
    // Six runs against a limit of MaxRunning, with two left waiting, pin MaxRunning at four.
    QCOMPARE(command.running(), NotifyCommand::MaxRunning);
    QCOMPARE(command.waiting(), 2);
    // Each is ended after its time; the waiting ones then get their turn.
    QTRY_COMPARE_WITH_TIMEOUT(command.running(), 2, 5000);
    QCOMPARE(command.waiting(), 0);
    // The limit of 1000 ms appears in the message as "1 s".
    QCOMPARE(command.problem(), command.program() + ": ended after 1 s");
    QTRY_COMPARE_WITH_TIMEOUT(command.running(), 0, 5000);
}

QTEST_GUILESS_MAIN(TestNotifyCommand)
#include "TestNotifyCommand.moc"
