/*
 * Keeps one entry per running client, keyed by process id, holding its last sample time, CPU total
 * and busy flag. sample drops entries for clients that have ended, then judges each reading: a
 * first reading by CPU over the client's whole age, a later one by CPU used against wall time
 * since the previous sample. busy and room read only these entries, so a client never sampled
 * counts as busy.
 */
#include "rules/Admission.h"

#include <algorithm>

void Admission::sample(const QHash<qint64, Reading>& readings, Clock::time_point now)
{
    // Ended clients go first, so later counts never see a stale entry.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (readings.contains(it.key()))
            ++it;
        else
            it = clients_.erase(it);
    }
    for (auto it = readings.cbegin(); it != readings.cend(); ++it) {
        const auto found = clients_.find(it.key());
        if (found == clients_.end()) {
            // A first reading: judged by its CPU over its whole age, when known.
            const bool busy = it->age.count() <= 0 || it->runnable ||
                              it->cpu * 100 >= it->age * limits_.busyPercent;
            clients_.insert(it.key(), Client{now, it->cpu, busy});
            continue;
        }
        Client& client = *found;
        const auto wall =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - client.sampled);
        const auto used = it->cpu - client.cpu;
        // Zero wall time leaves only runnable to decide. Readings 50 ms apart with one 10 ms tick:
        // 10*100 = 1000 >= 50*5 = 250, busy.
        client.busy =
            it->runnable || (wall.count() > 0 && used * 100 >= wall * limits_.busyPercent);
        client.sampled = now;
        client.cpu = it->cpu;
    }
}

int Admission::busy(const QList<qint64>& running) const
{
    int count = 0;
    for (qint64 pid : running) {
        const auto found = clients_.constFind(pid);
        count += found == clients_.constEnd() || found->busy;
    }
    return count;
}

int Admission::room(const QList<qint64>& running, int starting) const
{
    // Stands for a limit of 0, large enough that the other bound always decides.
    constexpr int Unbounded = 1 << 30;
    const int total = int(running.size()) + starting;
    const int forBusy =
        limits_.busyPlaces > 0 ? limits_.busyPlaces - busy(running) - starting : Unbounded;
    const int forAll = limits_.maxClients > 0 ? limits_.maxClients - total : Unbounded;
    // With 8 busy places, 5 busy and 1 starting: 2; with 256 clients, 10 running and 1 starting:
    // 245. The room is 2; a negative result is held at 0.
    return std::max(0, std::min(forBusy, forAll));
}
