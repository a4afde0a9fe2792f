#pragma once

#include "probe/AnswerCap.h"
#include "rules/ClientReason.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QProcess;
class QTimer;
struct RunResult;

// One waited client of the runner, from RunCommand until its caller is told.
struct WaitedClient {
    quint64 serial = 0;
    QProcess* process = nullptr; // on the starter thread while starting
    bool starting = false;
    bool endWhenStarted = false; // to be ended, asked while it was starting
    QPointer<QObject> context;   // the caller
    bool hasContext = false;
    std::function<void(const RunResult&)> done;
    QString programName; // as given in the command line, for TerminateProcesses
    QString outputFile;
    QTimer* deadlineTimer = nullptr;
    std::chrono::milliseconds deadline{0};
    QMetaObject::Connection contextGone;
    QByteArray standardError; // its tail
    LoginWays ways;           // named when the login is refused
    bool captureOutput = false;
    CapturedAnswer output; // standard output kept in memory (OutputTo::Memory)
    bool timedOut = false;
    bool terminated = false;
    bool ended = false;
};

// The waited clients not ended yet, in the order they were started.
class ClientList
{
public:
    // A new client with the next serial, owned by the list.
    WaitedClient* add();
    // The client of that serial, or none (it ended, or shutdown took it).
    WaitedClient* find(quint64 serial) const;
    // Out of the list, to the caller.
    std::unique_ptr<WaitedClient> take(WaitedClient* client);
    std::vector<std::unique_ptr<WaitedClient>> takeAll();

    int size() const { return int(clients_.size()); }
    bool anyStarting() const;
    // Whether a client in the list writes that output file.
    bool writes(const QString& outputFile) const;
    // The process ids of the clients running now; with within, only those
    // whose caller is within or an object below it.
    QList<qint64> runningPids(const QObject* within) const;
    // Those not ended whose program's file name contains text, ignoring case.
    QList<WaitedClient*> named(const QString& text) const;

private:
    std::vector<std::unique_ptr<WaitedClient>> clients_;
    quint64 lastSerial_ = 0;
};
