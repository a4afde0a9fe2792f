// vemo-verify as the verification terminal runs it: around the real plink,
// given the verification line's own arguments, against our fixture SSH
// servers on 127.0.0.1.
#include "probe/CommandLine.h"
#include "support/FixtureServers.h"
#include "support/Processes.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int WaitMs = 60000;

// What the runner puts after vemo-verify in the terminal, for the server s:
// the holder's options (the deadline given here instead), plink and the
// verification line's arguments, with the server's password in a file when
// withPassword.
QStringList verifyArguments(const FixtureServer& s, int deadlineSeconds, bool withPassword)
{
    const CommandLine line = VerificationLine(s.portText(), withPassword ? s.password() : QString(),
                                              s.host(), QStringLiteral("verify.example"));
    QString passwordFile;
    if (withPassword) {
        passwordFile = QDir::current().filePath(QStringLiteral("password"));
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(s.password().toUtf8() + '\n') < 0)
            return {};
    }
    // A later --deadline stands for an earlier one.
    return line.holderOptions +
           QStringList{QStringLiteral("--deadline"), QString::number(deadlineSeconds),
                       QStandardPaths::findExecutable(QStringLiteral("plink"))} +
           line.arguments(passwordFile);
}

// vemo-verify in a terminal of its own (a pseudo-terminal, its controlling
// one), as in a terminal window: plink asks for a password there.
class Terminal
{
public:
    explicit Terminal(const QStringList& arguments)
    {
        QList<QByteArray> words{QByteArray(VEMO_VERIFY_EXECUTABLE)};
        for (const QString& argument : arguments)
            words << argument.toLocal8Bit();
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (master_ >= 0)
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }
    // Everything the window showed so far.
    const QByteArray& shown()
    {
        char buffer[4096];
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
            shown_.append(buffer, got);
        return shown_;
    }
    bool type(const QByteArray& keys)
    {
        return ::write(master_, keys.data(), size_t(keys.size())) == keys.size();
    }
    // vemo-verify's exit status once it ended, else -1.
    int exitStatus()
    {
        int status = 0;
        if (!ended_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return ended_ ? status_ : -1;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    QByteArray shown_;
    bool ended_ = false;
    int status_ = -1;
};

} // namespace

class TestVerify : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failuresReadAsSuch_data();
    void failuresReadAsSuch();
    void promptsOutliveTheDeadline_data();
    void promptsOutliveTheDeadline();

private:
    std::unique_ptr<FixtureServers> servers_;
};

void TestVerify::init()
{
    QVERIFY2(!QStandardPaths::findExecutable("plink").isEmpty(), "plink (putty-tools) is needed");
    servers_ = std::make_unique<FixtureServers>();
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
}

void TestVerify::cleanup()
{
    servers_.reset();
}

void TestVerify::failuresReadAsSuch_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("deadline");        // seconds
    QTest::addColumn<QByteArray>("question"); // answered with Return once shown; empty: none
    QTest::addColumn<QString>("said");        // %1: the server's port

    QTest::newRow("silent host") << int(FixtureMode::Hung) << true << 1 << QByteArray()
                                 << "No answer from 127.0.0.1:%1 within 1 s: the server is down "
                                    "or a firewall drops the connection.";
    // plink says "Connection abandoned." and exits with 0.
    QTest::newRow("host key not accepted")
        << int(FixtureMode::Normal) << false << VerificationAnswerSeconds
        << QByteArray("Store key in cache?")
        << "The host key was not accepted, so the server was not verified.";
}

void TestVerify::failuresReadAsSuch()
{
    QFETCH(int, mode);
    QFETCH(bool, trusted);
    QFETCH(int, deadline);
    QFETCH(QByteArray, question);
    QFETCH(QString, said);
    FixtureServer& s =
        servers_->start(FixtureOptions{.mode = FixtureMode(mode), .trustHostKey = trusted});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(VEMO_VERIFY_EXECUTABLE, verifyArguments(s, deadline, true));
    QVERIFY(verify.waitForStarted());
    QByteArray shown;
    bool answered = question.isEmpty();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shown += verify.readAll();
                     if (!answered && shown.contains(question))
                         answered = verify.write("\n") == 1;
                     return shown.contains("Press Enter") || verify.state() == QProcess::NotRunning;
                 },
                 WaitMs),
             shown.constData());
    const QByteArray where = "127.0.0.1:" + s.portText().toLatin1();
    QVERIFY2(shown.startsWith("Connecting to " + where + " ...\n"), shown.constData());
    QVERIFY2(
        shown.contains('\n' + said.arg(s.port()).toUtf8() + " Press Enter to close this window.\n"),
        shown.constData());
    // The client is gone by then; the window waits for Enter.
    QCOMPARE(childProcesses(verify.processId(), "plink"), QList<qint64>());
    QCOMPARE(verify.state(), QProcess::Running);
    verify.write("\n");
    QVERIFY(verify.waitForFinished(WaitMs));
    QCOMPARE(verify.exitStatus(), QProcess::NormalExit);
    QCOMPARE(verify.exitCode(), 1);
}

void TestVerify::promptsOutliveTheDeadline_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<QByteArray>("prompt");
    QTest::addColumn<QByteArray>("answer");

    // On standard error, read from standard input.
    QTest::newRow("host-key question")
        << false << true << QByteArray("Store key in cache?") << QByteArray("y\r");
    // Written to and read from /dev/tty, with nothing on standard error.
    QTest::newRow("password prompt")
        << true << false << QByteArray("root@127.0.0.1's password: ") << QByteArray("fixture-pw\r");
}

// A user who takes longer than the deadline to answer plink is not cut off.
void TestVerify::promptsOutliveTheDeadline()
{
    QFETCH(bool, trusted);
    QFETCH(bool, withPassword);
    QFETCH(QByteArray, prompt);
    QFETCH(QByteArray, answer);
    constexpr int Deadline = 2; // seconds
    FixtureServer& s = servers_->start(FixtureOptions{.trustHostKey = trusted});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));

    Terminal terminal(verifyArguments(s, Deadline, withPassword));
    QVERIFY(terminal.started());
    QVERIFY2(QTest::qWaitFor([&] { return terminal.shown().contains(prompt); }, WaitMs),
             terminal.shown().constData());
    // The user reads and thinks past the deadline.
    QTest::qWait((Deadline + 1) * 1000);
    QVERIFY2(terminal.exitStatus() == -1, terminal.shown().constData());
    QVERIFY(terminal.type(answer));
    QVERIFY2(QTest::qWaitFor([&] { return terminal.exitStatus() != -1; }, WaitMs),
             terminal.shown().constData());
    const QByteArray shown = terminal.shown();
    QVERIFY2(shown.contains("Server Verified!") && !shown.contains("No answer"), shown.constData());
    QCOMPARE(terminal.exitStatus(), 0);
}

QTEST_GUILESS_MAIN(TestVerify)
#include "TestVerify.moc"
