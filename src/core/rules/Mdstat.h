#pragma once

#include "rules/ProbeVerdicts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What /proc/mdstat says of a server's software RAID, read as the kernel
// writes it (md.c's md_seq_show). Lines it does not know are skipped.

struct MdMember {
    QString name;  // "sdc1"
    int slot = -1; // the number in brackets
    bool failed = false, spare = false, writeMostly = false, journal = false,
         replacement = false; // (F), (S), (W), (J), (R)
    bool operator==(const MdMember&) const = default;
};

// A resync, recovery, check, repair or reshape, running or waiting.
struct MdSync {
    QString action;                      // "resync", "recovery", "check", "repair", "reshape"
    bool waiting = false;                // resync=DELAYED, resync=PENDING or resync=REMOTE
    QString waitingFor;                  // "DELAYED", "PENDING", "REMOTE"
    std::optional<double> percent;       // 3.6
    std::optional<qint64> done, total;   // (37888/1048512), in 1 KiB blocks
    std::optional<double> finishMinutes; // finish=260.3min
    QString speed;                       // "64K/sec"
    // Waiting (DELAYED) while another array of the same text runs a check or
    // repair. The kernel prints "resync=DELAYED" for any sync action that
    // waits for a shared disk, so in a text with a scrub running the wait is
    // taken to be that scrub's turn coming (Debian's monthly checkarray).
    bool behindCheck = false;
    bool operator==(const MdSync&) const = default;

    // A check or repair: it reads the members and leaves the redundancy as it is.
    bool scrub() const;
};

struct MdArray {
    QString name;     // "md0"
    QString state;    // "active", "inactive", "read-only", "auto-read-only"
    QString level;    // "raid5"; empty for an inactive array
    QString metadata; // "1.2", "external:imsm", "external:/md127/0"; empty when not shown
    QList<MdMember> members;
    std::optional<int> required, active; // [3/2]
    QString map;                         // "UU_"
    std::optional<qint64> blocks;        // in 1 KiB blocks
    QString bitmap;                      // "0/15 pages [0KB], 65536KB chunk"
    std::optional<MdSync> sync;
    bool operator==(const MdArray&) const = default;

    QStringList failedMembers() const;
    int count(bool MdMember::*flag) const;
    // Fewer members at work than the level needs: fewer active than required
    // or a gap in the map ([3/2] [UU_]), and so a recovery onto a new member;
    // for a level that shows neither (raid0, linear), any failed member. A
    // failed member of an array that is otherwise whole ([2/2] [UU]) was a
    // spare: that array is not degraded.
    bool degraded() const;
    // A resync, recovery or reshape that is running: the redundancy is not
    // whole until it ends. A check or repair only reads.
    bool rebuilding() const;
    // A check or repair that is running.
    bool scrubbing() const;
    bool inactive() const;
    // An inactive array that holds the members of an external metadata
    // format ("super external:imsm"): it is never started itself, its
    // subarrays are.
    bool container() const;
};

struct Mdstat {
    bool isMd = false;         // the text starts with "Personalities"
    QStringList personalities; // "raid1", ...
    QList<MdArray> arrays;
    QStringList unusedDevices;
    bool operator==(const Mdstat&) const = default;
};

Mdstat parseMdstat(const QString& text);

// The text as the RAID comparison reads it: what changes on a healthy array
// is left out, the rest stays as it stands, line by line. Left out are the
// page counts of a bitmap line ("1/1 pages [4KB]"; the rest of the line
// stays), the progress line of a running check or repair, and, in a text
// where one runs, the resync=DELAYED and resync=PENDING lines of the arrays
// that wait. Two texts agree by meaning when these forms are equal.
QString mdComparableText(const QString& text);

// One line per array on its health: "md0 raid5: 2 of 3 members, sdc1
// failed", "md2 raid1: 1 of 2 members, recovery 3.6%, about 4 h 20 min left",
// "md1 raid1: 2 of 2 members, waiting for a check", "md0 (inactive): 1
// member, sda1 spare, not assembled"; "no md arrays" when there are none.
QStringList mdSummary(const Mdstat& mdstat);
QString mdArraySummary(const MdArray& array);

// One line per running check or repair: "md2: check 12.3%, about 1 h 23 min left".
QStringList mdScrubs(const Mdstat& mdstat);

// How serious the arrays' state is, whatever reference was accepted:
// - critical: a degraded array (and so a recovery onto a replaced member), a
//   failed member of a degraded array or of one without a member count, an
//   inactive array that is not a container (it failed to assemble);
// - warning: a failed member of an otherwise whole array (a failed spare), a
//   resync or reshape running (or a recovery onto a replacement in a whole
//   array), a resync waiting (DELAYED with no check running in the text,
//   PENDING, REMOTE);
// - ok: a whole array, a check or repair running or waiting, an array waiting
//   behind another array's check, a container;
// none when there are no arrays.
Level mdLevel(const Mdstat& mdstat);
Level mdArrayLevel(const MdArray& array);
