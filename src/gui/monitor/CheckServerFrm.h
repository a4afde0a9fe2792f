#pragma once

#include "probe/CheckJob.h"

#include <QObject>
#include <QString>

class CheckCycle;
class QTimer;

// One server check of a cycle: when its timer fires it runs the check of its
// server and hands the verdict to its cycle. Not a window; it lives for one
// check and then deletes itself. The row number arrives as the caption ("1"
// for the first data row).
class CheckServerFrm : public QObject
{
    Q_OBJECT
public:
    // Why a row goes offline when its server was removed from the file.
    static inline const QString& NotInTableReason = CheckJob::RecordGoneReason;

    CheckServerFrm(const QString& domain, CheckCycle& cycle);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    const QString& domain() const { return domain_; }

    // One shot, 1 ms, stopped until the cycle starts it.
    QTimer* Timer1;

    void Timer1_Timer();
    // Starts the check; it goes on when the client ends.
    void CheckMyServer();

    // Made and waiting for its timer: not started yet.
    bool armed() const;
    // A check waiting for a locked file ends now, not checked.
    void stopWaitingForLock();

private:
    CheckCycle& cycle_;
    QString caption_ = QStringLiteral("Form1");
    QString domain_;
    CheckJob* job_ = nullptr;
};
