#pragma once

#include "probe/Runner.h"
#include "probe/ServerCheck.h"
#include "store/ServerLookup.h"

#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <functional>

class QTimer;

// One server's check as both programs run it: it finds the server's record,
// runs the check's client and judges what came back into one verdict. A
// record that is gone, a servers file locked past the deadline or a client
// that cannot start give a verdict that checked nothing (CheckKind::NotChecked).
class CheckJob : public QObject
{
    Q_OBJECT
public:
    // Why a check found no record for its server.
    static const QString RecordGoneReason;

    // The server's record as the file holds it now (the window), or as read
    // before the run (vemo-check).
    using FindRecord = std::function<ServerLookup::Result(const QString& domain)>;

    struct Options {
        OutputTo output = OutputTo::File;
        // How long the client may run and, before it, how long a locked
        // servers file is waited for; zero for the runner's deadline.
        std::chrono::milliseconds deadline{0};
    };

    CheckJob(const QString& domain, FindRecord findRecord, Options options,
             QObject* parent = nullptr);

    const QString& domain() const { return domain_; }
    // Looks the record up and starts the client; finished() follows, from the
    // event loop, exactly once (unless stopWaiting() ended it first).
    void start();
    // Waiting for a locked servers file: ends the check now, not checked.
    bool waitingForLock() const;
    void stopWaiting();
    // Since start().
    qint64 elapsedMs() const { return clock_.elapsed(); }

signals:
    void finished(const CheckVerdict& verdict);

private:
    void lookUpAndRun();
    void clientEnded(const RunResult& result);
    void finish(const CheckVerdict& verdict);
    std::chrono::milliseconds deadline() const;

    QString domain_;
    FindRecord findRecord_;
    Options options_;
    QString raidStatus_;
    QString outputFile_;
    QElapsedTimer clock_;
    QTimer* lockRetry_;
    bool done_ = false;
};
