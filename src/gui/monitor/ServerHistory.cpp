#include "monitor/ServerHistory.h"

#include <cstdio>

namespace
{
constexpr qint64 Day = 24LL * 3600 * 1000;
}

ServerHistory::ServerHistory(const QString& fileName, Clock clock, qint64 cycleMs)
    : writer_(fileName), clock_(std::move(clock)), cycleMs_(cycleMs), spanStarted_(clock_()),
      cycleStarted_(spanStarted_), lastCycleEnded_(spanStarted_)
{
    // Carry on from the last run, so that its states are not written again
    // and "since when" reaches back before this start. A locked file starts
    // from nothing: at worst a state is written once more.
    load();
}

ServerHistory::~ServerHistory()
{
    writer_.setFlushed({}); // nobody is left to tell
    flush();                // what the last cycle left; the writer writes it before it stops
}

void ServerHistory::load()
{
    HistoryStore::Loaded loaded;
    StoreStatus status;
    writer_.post([&](HistoryStore& store) { status = store.load(&loaded); });
    writer_.settle();
    if (!status.ok())
        return;
    past_ = std::move(loaded.past);
    acknowledgements_ = std::move(loaded.acknowledgements);
    if (lastWatchedBefore_ == 0)
        lastWatchedBefore_ = loaded.lastWatched;
}

void ServerHistory::reload()
{
    flush();
    load();
}

void ServerHistory::record(const HistoryEvent& event)
{
    writer_.post([event](HistoryStore& store) { store.append(event); });
}

void ServerHistory::maintenanceStarted(ServerId server, const QString& detail)
{
    record({server, now(), HistoryAspect::Maintenance, HistoryState::Maintenance, detail});
}

void ServerHistory::maintenanceEnded(ServerId server)
{
    record({server, now(), HistoryAspect::Maintenance, HistoryState::Ended, {}});
}

KnownState ServerHistory::checkEnded(ServerId server, const CheckVerdict& verdict)
{
    ServerPast& past = past_[server];
    const KnownState before = past.status;
    // Written at the cycle's end, in one transaction for the whole cycle.
    for (const HistoryEvent& event : eventsOfCheck(server, now(), verdict, past))
        record(event);
    return before;
}

void ServerHistory::raidRechecked(ServerId server, Level cell, const QString& accepted)
{
    if (const auto event = eventOfRaidRecheck(server, now(), cell, accepted, past_[server]))
        record(*event);
}

KnownState ServerHistory::known(ServerId server, HistoryAspect aspect) const
{
    const auto found = past_.constFind(server);
    if (found == past_.constEnd())
        return {};
    ServerPast past = *found;
    return past.of(aspect);
}

QList<ServerId> ServerHistory::cycleEnded()
{
    const qint64 at = now();
    const qint64 gap = 2 * cycleMs_;
    if (at < lastCycleEnded_ || at - lastCycleEnded_ > gap) {
        // Nobody watched since the last cycle ended: a new span, from this
        // cycle's start when that is after the gap, else from now.
        const bool cycleAfterGap =
            cycleStarted_ >= lastCycleEnded_ && cycleStarted_ <= at && at - cycleStarted_ <= gap;
        spanStarted_ = cycleAfterGap ? cycleStarted_ : at;
    }
    lastCycleEnded_ = at;
    writer_.post(
        [started = spanStarted_, at](HistoryStore& store) { store.markObserved(started, at); });
    // Once a day, and again at every cycle while a batch left more behind.
    if (at - lastPrune_ >= Day || writer_.lastFlush().pruneUnfinished) {
        writer_.post([before = at - RetentionMs](HistoryStore& store) { store.prune(before); });
        lastPrune_ = at;
    }
    QList<ServerId> ended;
    for (const Acknowledgement& a : std::as_const(acknowledgements_)) {
        if (a.until && *a.until <= at)
            ended << a.server;
    }
    for (ServerId server : ended)
        endAcknowledgement(server, QStringLiteral("its time is up"));
    flush();
    return ended;
}

std::optional<Acknowledgement> ServerHistory::acknowledgement(ServerId server) const
{
    const auto found = acknowledgements_.constFind(server);
    if (found == acknowledgements_.constEnd())
        return std::nullopt;
    return *found;
}

QSet<ServerId> ServerHistory::acknowledged() const
{
    QSet<ServerId> servers;
    for (auto it = acknowledgements_.cbegin(); it != acknowledgements_.cend(); ++it)
        servers.insert(it.key());
    return servers;
}

void ServerHistory::acknowledge(ServerId server, const QString& comment,
                                std::optional<qint64> until)
{
    const Acknowledgement a{server, now(), until, comment};
    acknowledgements_.insert(server, a);
    writer_.post([a](HistoryStore& store) { store.saveAcknowledgement(a); });
    record({server, a.since, HistoryAspect::Acknowledgement, HistoryState::Acknowledged, comment});
    flush();
}

void ServerHistory::endAcknowledgement(ServerId server, const QString& why)
{
    if (!acknowledgements_.remove(server))
        return;
    writer_.post([server](HistoryStore& store) { store.removeAcknowledgement(server); });
    record({server, now(), HistoryAspect::Acknowledgement, HistoryState::Ended, why});
    flush();
}

void ServerHistory::flush()
{
    writer_.flush();
}

const QString& ServerHistory::writeProblem()
{
    const HistoryWriter::FlushOutcome outcome = writer_.lastFlush();
    const QString problem = outcome.status.ok() ? QString() : outcome.status.message;
    if (problem != writeProblem_) {
        writeProblem_ = problem;
        if (!problem.isEmpty())
            std::fprintf(stderr, "vemo: the history was not saved: %s\n", qPrintable(problem));
    }
    return writeProblem_;
}
