#pragma once

// Another program with the servers file open: Debian's sqlite3 shell, fed
// one statement at a time, as a file manager's preview or `sqlite3 .backup`
// would hold it. A read inside BEGIN keeps the file's shared lock until COMMIT.

#include <QByteArray>
#include <QProcess>
#include <QString>

class SqliteShell
{
public:
    explicit SqliteShell(const QString& fileName)
    {
        shell_.setProcessChannelMode(QProcess::MergedChannels);
        shell_.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), fileName});
        started_ = shell_.waitForStarted(10000);
        // A lock of another program is waited for a second, as a patient reader would.
        if (started_)
            shell_.write(".timeout 1000\n");
    }
    ~SqliteShell()
    {
        if (!started_)
            return;
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(10000)) {
            shell_.kill();
            shell_.waitForFinished(10000);
        }
    }
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    bool started() const { return started_; }

    // Runs the statements and returns the first line they printed, an
    // answer or the shell's error ("Runtime error...: database is locked").
    // The statements must print something: end them with a SELECT.
    QString run(const QByteArray& statements)
    {
        shell_.write(statements + '\n');
        while (!shell_.canReadLine() && shell_.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(shell_.readLine()).trimmed();
    }

private:
    QProcess shell_;
    bool started_ = false;
};
