#pragma once

#include <QByteArray>

// /proc/mdstat of a server with one RAID 1 array, whole and with a disk gone.
inline const QByteArray HealthyMdstat = "Personalities : [raid1]\n"
                                        "md0 : active raid1 sdb1[1] sda1[0]\n"
                                        "      1048512 blocks [2/2] [UU]\n\n"
                                        "unused devices: <none>\n";
inline const QByteArray DegradedMdstat = "Personalities : [raid1]\n"
                                         "md0 : active raid1 sda1[0]\n"
                                         "      1048512 blocks [2/1] [U_]\n\n"
                                         "unused devices: <none>\n";

// Two mirrors with a write-intent bitmap on one, healthy, and the same server
// on the first Sunday of the month while Debian's checkarray scrubs them: md1
// checks, md0, on the same disks, waits its turn, and md1's bitmap counts the
// pages the writes meanwhile dirtied.
inline const QByteArray MirrorsMdstat =
    "Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] [raid4] [raid10]\n"
    "md1 : active raid1 sdb2[1] sda2[0]\n"
    "      1919301632 blocks super 1.2 [2/2] [UU]\n"
    "      bitmap: 0/15 pages [0KB], 65536KB chunk\n\n"
    "md0 : active raid1 sdb1[1] sda1[0]\n"
    "      523264 blocks super 1.2 [2/2] [UU]\n"
    "      \n"
    "unused devices: <none>\n";
inline const QByteArray MirrorsScrubMdstat =
    "Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] [raid4] [raid10]\n"
    "md1 : active raid1 sdb2[1] sda2[0]\n"
    "      1919301632 blocks super 1.2 [2/2] [UU]\n"
    "      [==>..................]  check = 12.3% (236250432/1919301632) finish=83.2min "
    "speed=174720K/sec\n"
    "      bitmap: 1/15 pages [4KB], 65536KB chunk\n\n"
    "md0 : active raid1 sdb1[1] sda1[0]\n"
    "      523264 blocks super 1.2 [2/2] [UU]\n"
    "      \tresync=DELAYED\n"
    "      \n"
    "unused devices: <none>\n";
