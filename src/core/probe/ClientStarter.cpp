#include "probe/ClientStarter.h"

#include <QProcess>
#include <QThread>

#include <unistd.h>

ClientStarter::~ClientStarter()
{
    if (!thread_)
        return;
    thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
}

QObject* ClientStarter::context()
{
    if (!thread_) {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("client starter"));
        thread_->start();
        context_ = new QObject;
        context_->moveToThread(thread_);
    }
    return context_;
}

void ClientStarter::start(QProcess* process, const QList<int>& closeWhenStarted, QObject* receiver,
                          std::function<void()> started)
{
    QThread* home = receiver->thread();
    process->moveToThread(context()->thread());
    QMetaObject::invokeMethod(
        context(),
        [process, closeWhenStarted, receiver, home, started = std::move(started)] {
            process->start();
            process->waitForStarted(-1);
            for (const int fd : closeWhenStarted)
                ::close(fd);
            process->moveToThread(home);
            QMetaObject::invokeMethod(receiver, started, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ClientStarter::finishStarts()
{
    if (context_)
        QMetaObject::invokeMethod(
            context_, [] {}, Qt::BlockingQueuedConnection);
}
