#pragma once

#include <QList>
#include <functional>

class QObject;
class QProcess;
class QThread;

// The thread that starts the waited clients. QProcess::start (Qt 6.4)
// returns once the child is forked, in the Starting state; the child has
// exec'd its program, or failed to, only when waitForStarted returns. On busy
// cores that takes a hundred milliseconds and more (the child waits for a
// core), and the event loop would wait with it. This thread does both
// instead and hands the process back, running or ended.
//
// The thread lives as long as this object: the kernel takes the thread that
// started a client for the client's parent, whose end (PR_SET_PDEATHSIG)
// ends the client.
class ClientStarter
{
public:
    ClientStarter() = default;
    ~ClientStarter();
    ClientStarter(const ClientStarter&) = delete;
    ClientStarter& operator=(const ClientStarter&) = delete;

    // Takes process (without a parent, on receiver's thread) to the starter
    // thread, starts it and waits there until it has exec'd or failed, closes
    // the descriptors closeWhenStarted (the child has its own copies), brings
    // the process back and calls started on receiver's thread from its event
    // loop. The caller holds the process's signals meanwhile (blockSignals).
    void start(QProcess* process, const QList<int>& closeWhenStarted, QObject* receiver,
               std::function<void()> started);
    // Returns once every start handed over before has been made.
    void finishStarts();

private:
    QObject* context();

    QThread* thread_ = nullptr;
    QObject* context_ = nullptr; // lives on thread_
};
