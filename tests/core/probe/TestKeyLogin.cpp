// Logins by key against Debian's real OpenSSH server, which refuses root's
// password: the server check as the monitor runs it, with the real plink.
#include "probe/KeyFile.h"
#include "probe/OutputFile.h"
#include "probe/Runner.h"
#include "probe/ServerCheck.h"
#include "rules/ClientReason.h"
#include "support/OpenSshServer.h"
#include "support/Processes.h"
#include "support/Sandbox.h"

#include <QtTest>
#include <memory>
#include <sys/stat.h>

// Runs logins against two real OpenSSH servers in a sandbox. One also offers password login and
// has an agent started; the other offers keys only.
class TestKeyLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void keyFileProblems_data();
    void keyFileProblems();
    void checkLogsIn_data();
    void checkLogsIn();

private:
    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<OpenSshServer> sshd_;
    std::unique_ptr<OpenSshServer> keysOnlySshd_; // offers no password method at all
};

// Runs once for all test functions. The sandbox comes first because both servers are built in its
// PuTTY folder. Only sshd_ gets an agent, whose socket the agent rows of checkLogsIn use.
void TestKeyLogin::initTestCase()
{
    sandbox_ = std::make_unique<Sandbox>();
    QVERIFY2(sandbox_->ok(), qPrintable(sandbox_->error()));
    sshd_ = std::make_unique<OpenSshServer>(sandbox_->puttyDir());
    QVERIFY2(sshd_->ok(), qPrintable(sshd_->error()));
    QVERIFY2(sshd_->startAgent(), qPrintable(sshd_->error()));
    keysOnlySshd_ =
        std::make_unique<OpenSshServer>(sandbox_->puttyDir(), OpenSshServer::Logins::KeysOnly);
    QVERIFY2(keysOnlySshd_->ok(), qPrintable(keysOnlySshd_->error()));
}

// Runs after every test function and every data row. It resets the shared Runner's key file and
// removes SSH_AUTH_SOCK, so an agent or key file set by one row does not carry into the next.
void TestKeyLogin::cleanup()
{
    Runner::instance().setKeyFile({});
    qunsetenv("SSH_AUTH_SOCK");
}

void TestKeyLogin::keyFileProblems_data()
{
    // The values "made", "" and "fifo" are special and are handled in keyFileProblems; any other
    // value names a file next to the server's key file.
    QTest::addColumn<QString>("file"); // a name of the server's keys, else made here
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem"); // what the message says; empty: usable

    QTest::newRow("PuTTY key") << "root.ppk" << QByteArray() << "";
    QTest::newRow("passphrase") << "locked.ppk" << QByteArray() << "protected by a passphrase";
    QTest::newRow("OpenSSH key") << "root" << QByteArray()
                                 << "is an OpenSSH key; plink reads PuTTY's keys. Convert it "
                                    "once with: puttygen";
    QTest::newRow("missing") << "" << QByteArray() << "does not exist";
    QTest::newRow("public key") << "made" << QByteArray("ssh-ed25519 AAAA root@host\n")
                                << "is not a private key of PuTTY";
    // A file that has the PuTTY header but no encryption line gets the same message as a public
    // key.
    QTest::newRow("no encryption line")
        << "made" << QByteArray("PuTTY-User-Key-File-3: x\n") << "is not a private key of PuTTY";
    // A pipe nobody writes to: said at once, never waited on.
    QTest::newRow("named pipe") << "fifo" << QByteArray() << "is not a file";
}

void TestKeyLogin::keyFileProblems()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    // By default the path points into the folder of the server's key file. The special rows below
    // replace it with a file in the current folder.
    QString path = QFileInfo(sshd_->keyFile()).dir().filePath(file);
    if (file == "made") {
        path = QDir::current().filePath("made.ppk");
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly) && made.write(content) == content.size());
    } else if (file.isEmpty()) {
        path = QDir::current().filePath("missing.ppk");
    } else if (file == "fifo") {
        path = QDir::current().filePath("fifo.ppk");
        // Removing a pipe left by an earlier run keeps mkfifo from failing because the name
        // already exists.
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // keyFileProblem gives no value when the file is usable, and a message otherwise.
    const std::optional<QString> said = keyFileProblem(path);
    QCOMPARE(said.has_value(), !problem.isEmpty());
    if (said) {
        // Each message must hold the expected phrase and the full path in double quotes.
        QVERIFY2(said->contains(problem) && said->contains('"' + path + '"'), qPrintable(*said));
    }
}

void TestKeyLogin::checkLogsIn_data()
{
    QTest::addColumn<bool>("keysOnly"); // the server offers no password method
    QTest::addColumn<bool>("agent");
    QTest::addColumn<bool>("keyFile");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("verdict"); // "Online", or the offline reason

    QTest::newRow("agent, no password") << false << true << false << ""
                                        << "Online";
    QTest::newRow("key file, no agent") << false << false << true << ""
                                        << "Online";
    QTest::newRow("agent first, password stored") << false << true << false << "root-pw"
                                                  << "Online";
    // The server refuses root's password, so a stored password with no key ends as Access denied,
    // and the reason lists what was tried.
    QTest::newRow("password only") << false << false << false << "root-pw"
                                   << "Access denied: password, no SSH agent or key file";
    QTest::newRow("nothing to log in with")
        << false << false << false << ""
        << "Access denied: no SSH agent or key file, no password stored";
    // plink: "No supported authentication methods available (server sent: publickey)".
    QTest::newRow("keys-only server, nothing to log in with")
        << true << false << false << ""
        << "Access denied: no SSH agent or key file, no password stored";
    // Against the keys-only server a stored password is still named as tried, so the reason
    // matches the one from the server that offers passwords.
    QTest::newRow("keys-only server, password only")
        << true << false << false << "root-pw"
        << "Access denied: password, no SSH agent or key file";
}

void TestKeyLogin::checkLogsIn()
{
    QFETCH(bool, keysOnly);
    QFETCH(bool, agent);
    QFETCH(bool, keyFile);
    QFETCH(QString, password);
    QFETCH(QString, verdict);
    // plink inherits SSH_AUTH_SOCK and so finds the agent of sshd_.
    if (agent)
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(sshd_->agentSocket()));
    if (keyFile)
        Runner::instance().setKeyFile(sshd_->keyFile());

    const QString domain = "key.example";
    // Rows that use the keys-only server have neither an agent nor a key file, so only sshd_ needs
    // them.
    const OpenSshServer& sshd = keysOnly ? *keysOnlySshd_ : *sshd_;
    const CommandLine line = ServerCheckLine(QString::number(sshd.port()), password,
                                             QStringLiteral("127.0.0.1"), domain);
    bool ended = false;
    RunResult result;
    // RunCommand returns at once; the callback stores the result and sets ended. Because it
    // captures locals by reference, the test waits for ended before returning.
    Runner::instance().RunCommand(line, this, [&](const RunResult& run) {
        result = run;
        ended = true;
    });
    // The password never shows on the client's command line, once it runs plink.
    QStringList commandLine;
    // Polls each running process for up to 20 s until its command line is plink's or it has
    // exited. commandLine keeps the last one read, which can be empty if the process had already
    // gone.
    for (const qint64 pid : Runner::instance().runningPids()) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                commandLine = commandLineOf(pid);
                return commandLine.value(0).endsWith("plink") || !isRunning(pid);
            },
            20000));
    }
    if (!password.isEmpty())
        QVERIFY2(!commandLine.join(' ').contains(password), qPrintable(commandLine.join(' ')));
    // -pwfile must appear exactly when a password is stored; the isEmpty guard covers a process
    // that ended before its command line could be read.
    QCOMPARE(commandLine.contains("-pwfile"), !password.isEmpty() && !commandLine.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000));

    // The output file name is derived from the domain, so the check's output is found by the same
    // name the ServerCheckLine wrote it under.
    const CheckVerdict checked =
        checkVerdict(readOutputFile(CheckTempFileName(domain)), result, {});
    // Online rows compare the status cell; offline rows compare the reason text.
    QCOMPARE(checked.online ? checked.cells.status.text : checked.reason, verdict);
    if (checked.online) {
        // A successful login must also yield the uptime the test server is set to report.
        QCOMPARE(checked.cells.uptime.text, QStringLiteral("1d,1h,57m"));
        return;
    }
    // A login refused with no key to offer says how to give the program one.
    const QString advice = reasonAdvice(checked.reason);
    for (const char* way : {"--key FILE.ppk", "ssh-add", "Server Maintenance"})
        QVERIFY2(advice.contains(QLatin1String(way)), qPrintable(advice));
}

QTEST_GUILESS_MAIN(TestKeyLogin)
#include "TestKeyLogin.moc"
