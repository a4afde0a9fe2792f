// The /proc/mdstat parser against samples of what the kernel writes.
#include "rules/Mdstat.h"

#include "support/SampleMdstat.h"

#include <QtTest>

// Qt Test case that feeds mdstat text to parseMdstat and checks the parsed fields, the summary
// lines from mdSummary, the overall Level from mdLevel and the scrub lines from mdScrubs.
class TestMdstat : public QObject
{
    Q_OBJECT
private slots:
    void samples_data();
    void samples();
    void fieldsOfOneArray();
    void scrubs_data();
    void scrubs();
};

// Each row pairs an mdstat text with the summary lines expected from mdSummary, one per array in
// the order the arrays appear, and the single Level that mdLevel gives for the whole text.
void TestMdstat::samples_data()
{
    QTest::addColumn<QString>("mdstat");
    QTest::addColumn<QStringList>("summary");
    QTest::addColumn<Level>("level");

    QTest::newRow("healthy raid1")
        << "Personalities : [raid1] [linear] [multipath] [raid0] [raid6] [raid5] [raid4] "
           "[raid10]\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      1048512 blocks super 1.2 [2/2] [UU]\n"
           "      bitmap: 0/1 pages [0KB], 65536KB chunk\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid1: 2 of 2 members, healthy"} << Level::Ok;
    // A mirror missing a member is Critical although the array is active; [2/1] [U_] gives "1 of 2
    // members" and no "healthy" suffix.
    QTest::newRow("degraded raid1") << "Personalities : [raid1]\n"
                                       "md0 : active raid1 sda1[0]\n"
                                       "      1048512 blocks [2/1] [U_]\n\n"
                                       "unused devices: <none>\n"
                                    << QStringList{"md0 raid1: 1 of 2 members"} << Level::Critical;
    // Recovery does not lift the level, since the map still shows one of two members;
    // finish=260.3min is shown in whole minutes split into hours: 260 min = 4 h 20 min.
    QTest::newRow("raid1 recovering")
        << "Personalities : [raid1]\n"
           "md2 : active raid1 sdc3[2] sda3[0]\n"
           "      1048512 blocks [2/1] [U_]\n"
           "      [>....................]  recovery =  3.6% (37888/1048512) finish=260.3min "
           "speed=64K/sec\n\n"
           "unused devices: <none>\n"
        << QStringList{"md2 raid1: 1 of 2 members, recovery 3.6%, about 4 h 20 min left"}
        << Level::Critical;
    // A member flagged (F) is named in the summary as failed, and [3/2] gives "2 of 3 members".
    QTest::newRow("raid5 with a failed member")
        << "Personalities : [raid6] [raid5] [raid4]\n"
           "md0 : active raid5 sdd1[3](F) sdc1[2] sdb1[1]\n"
           "      2093056 blocks super 1.2 level 5, 512k chunk, algorithm 2 [3/2] [UU_]\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid5: 2 of 3 members, sdd1 failed"} << Level::Critical;
    // Two arrays give two lines in file order, md1 before md0; the (W) flag on sdg1 does not
    // appear in the summary, and listed unused devices do not lower the level.
    QTest::newRow("raid6 and raid1 side by side")
        << "Personalities : [raid1] [raid6] [raid5] [raid4]\n"
           "md1 : active raid6 sde1[4] sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
           "      3142656 blocks super 1.2 level 6, 512k chunk, algorithm 2 [5/5] [UUUUU]\n"
           "      \n"
           "md0 : active raid1 sdg1[1](W) sdf1[0]\n"
           "      1048512 blocks super 1.2 [2/2] [UU]\n\n"
           "unused devices: sdh1 sdi1\n"
        << QStringList{"md1 raid6: 5 of 5 members, healthy", "md0 raid1: 2 of 2 members, healthy"}
        << Level::Ok;
    // A spare flagged (S) is named but not counted: "4 of 4" comes from [4/4], not from the five
    // devices listed.
    QTest::newRow("raid10 with a spare")
        << "Personalities : [raid10]\n"
           "md0 : active raid10 sde1[4](S) sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
           "      2095104 blocks super 1.2 512K chunks 2 near-copies [4/4] [UUUU]\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid10: 4 of 4 members, sde1 spare, healthy"} << Level::Ok;
    // A state in parentheses after "active" is carried into the summary after the level; a pending
    // resync on a full map is a Warning.
    QTest::newRow("resync pending, read-only")
        << "Personalities : [raid1]\n"
           "md127 : active (auto-read-only) raid1 sdb[1] sda[0]\n"
           "      1048512 blocks super 1.2 [2/2] [UU]\n"
           "        resync=PENDING\n\n"
           "unused devices: <none>\n"
        << QStringList{"md127 raid1 (auto-read-only): 2 of 2 members, resync pending"}
        << Level::Warning;
    // resync=DELAYED may follow a tab; the file's level is the worst of its arrays, so the delayed
    // md0 makes it Warning while md1 stays healthy.
    QTest::newRow("resync delayed, no check running")
        << "Personalities : [raid1]\n"
           "md1 : active raid1 sdb2[1] sda2[0]\n"
           "      1919301632 blocks super 1.2 [2/2] [UU]\n"
           "      \n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      523264 blocks super 1.2 [2/2] [UU]\n"
           "      \tresync=DELAYED\n"
           "      \n"
           "unused devices: <none>\n"
        << QStringList{"md1 raid1: 2 of 2 members, healthy",
                       "md0 raid1: 2 of 2 members, resync delayed"}
        << Level::Warning;
    // A resync marked REMOTE is also Warning, reported as running on another node; the bitmap line
    // that follows does not change that.
    QTest::newRow("resync on another node")
        << "Personalities : [raid1]\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      523264 blocks super 1.2 [2/2] [UU]\n"
           "      \tresync=REMOTE\n"
           "      bitmap: 0/1 pages [0KB], 65536KB chunk\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid1: 2 of 2 members, resync on another node"} << Level::Warning;
    // In the shared sample md1 runs a check and md0 waits behind it; such a wait reads "waiting
    // for a check" and stays Ok, unlike the delayed resync in the row above. 83.2 min shows as 1 h
    // 23 min.
    QTest::newRow("arrays delayed behind a check")
        << QString::fromLatin1(MirrorsScrubMdstat)
        << QStringList{"md1 raid1: 2 of 2 members, check 12.3%, about 1 h 23 min left",
                       "md0 raid1: 2 of 2 members, waiting for a check"}
        << Level::Ok;
    // A failed device beyond the [2/2] count is a "failed spare" and gives Warning, not Critical,
    // because the map is still full.
    QTest::newRow("failed spare") << "Personalities : [raid1]\n"
                                     "md0 : active raid1 sdc1[2](F) sdb1[1] sda1[0]\n"
                                     "      1048512 blocks super 1.2 [2/2] [UU]\n\n"
                                     "unused devices: <none>\n"
                                  << QStringList{"md0 raid1: 2 of 2 members, sdc1 failed spare"}
                                  << Level::Warning;
    // A raid0 line has no [n/m] block, so the summary gives only the member count; a failed member
    // here is Critical.
    QTest::newRow("raid0 with a failed member")
        << "Personalities : [raid0]\n"
           "md0 : active raid0 sdb1[1](F) sda1[0]\n"
           "      2095104 blocks super 1.2 512k chunks\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid0: 2 members, sdb1 failed"} << Level::Critical;
    // An inactive array has no level word; its state goes in parentheses, its spares are named and
    // "not assembled" makes it Critical.
    QTest::newRow("inactive, not assembled")
        << "Personalities : [raid1]\n"
           "md0 : inactive sda1[0](S)\n"
           "      1048512 blocks super 1.2\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 (inactive): 1 member, sda1 spare, not assembled"} << Level::Critical;
    // Two spares are joined with "and"; the inactive subarray with "external:/md127/0" metadata is
    // "not assembled" and makes the file Critical, while md127, with external metadata of its own,
    // is reported as a container.
    QTest::newRow("inactive subarray of a container")
        << "Personalities : [raid1]\n"
           "md126 : inactive sda[1](S) sdb[0](S)\n"
           "      976759808 blocks super external:/md127/0\n\n"
           "md127 : inactive sdb[1](S) sda[0](S)\n"
           "      5128 blocks super external:imsm\n\n"
           "unused devices: <none>\n"
        << QStringList{"md126 (inactive): 2 members, sda and sdb spares, not assembled",
                       "md127 (inactive): 2 members, sdb and sda spares, imsm container"}
        << Level::Critical;
    // finish=0.3min is below one minute and reads "less than a minute left"; a running resync is a
    // Warning.
    QTest::newRow("resync running")
        << "Personalities : [raid1]\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      1048512 blocks [2/2] [UU]\n"
           "      [=====>...............]  resync = 28.1% (294976/1048512) finish=0.3min "
           "speed=36872K/sec\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid1: 2 of 2 members, resync 28.1%, less than a minute left"}
        << Level::Warning;
    // A reshape is a Warning; 61.6 min rounds to 62 min = 1 h 2 min.
    QTest::newRow("reshape")
        << "Personalities : [raid6] [raid5] [raid4]\n"
           "md0 : active raid5 sdd1[3] sdc1[2] sdb1[1] sda1[0]\n"
           "      2095104 blocks super 1.2 level 5, 512k chunk, algorithm 2 [4/4] [UUUU]\n"
           "      [==>..................]  reshape = 12.6% (132096/1047552) finish=61.6min "
           "speed=247K/sec\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid5: 4 of 4 members, reshape 12.6%, about 1 h 2 min left"}
        << Level::Warning;
    // A check keeps the level Ok; 120.0 min shows as "about 2 h", with no minutes part when it is
    // zero.
    QTest::newRow("check in progress")
        << "Personalities : [raid1]\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      1048512 blocks [2/2] [UU]\n"
           "      [===>.................]  check = 15.5% (162560/1048512) finish=120.0min "
           "speed=27093K/sec\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0 raid1: 2 of 2 members, check 15.5%, about 2 h left"} << Level::Ok;
    // An inactive container on its own is Ok, unlike an inactive subarray; an empty Personalities
    // list is accepted.
    QTest::newRow("inactive container with spares")
        << "Personalities : \n"
           "md127 : inactive sdb[1](S) sda[0](S)\n"
           "      10402 blocks super external:imsm\n\n"
           "unused devices: <none>\n"
        << QStringList{"md127 (inactive): 2 members, sdb and sda spares, imsm container"}
        << Level::Ok;
    // Once its subarray is active, the container line no longer raises the level and both arrays
    // are listed.
    QTest::newRow("container and its subarray")
        << "Personalities : [raid1]\n"
           "md126 : active raid1 sda[1] sdb[0]\n"
           "      976759808 blocks super external:/md127/0 [2/2] [UU]\n\n"
           "md127 : inactive sdb[1](S) sda[0](S)\n"
           "      5128 blocks super external:imsm\n\n"
           "unused devices: <none>\n"
        << QStringList{"md126 raid1: 2 of 2 members, healthy",
                       "md127 (inactive): 2 members, sdb and sda spares, imsm container"}
        << Level::Ok;
    // Without any array the summary is the single line "no md arrays" at Level::None, also when
    // the text is not mdstat at all, as in the next row.
    QTest::newRow("no arrays") << "Personalities : \nunused devices: <none>\n"
                               << QStringList{"no md arrays"} << Level::None;
    QTest::newRow("no md at all") << "cat: /proc/mdstat: No such file or directory\n"
                                  << QStringList{"no md arrays"} << Level::None;
    // Lines the parser does not know, whether between the header and an array or inside an array's
    // block, are skipped without changing the result.
    QTest::newRow("unknown lines skipped")
        << "Personalities : [raid1]\nsomething new : 42\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      1048512 blocks [2/2] [UU]\n"
           "      future: 1 2 3\n\nunused devices: <none>\n"
        << QStringList{"md0 raid1: 2 of 2 members, healthy"} << Level::Ok;
}

// Summary and level are both taken from one parsed Mdstat.
void TestMdstat::samples()
{
    QFETCH(QString, mdstat);
    QFETCH(QStringList, summary);
    QFETCH(Level, level);
    const Mdstat md = parseMdstat(mdstat);
    QCOMPARE(mdSummary(md), summary);
    QCOMPARE(mdLevel(md), level);
}

// Checks each field parsed from one array. Members keep file order, so members[0] is sde1, and
// each flag maps to one field: (S) spare, (F) failed, (W) writeMostly, (J) journal.
void TestMdstat::fieldsOfOneArray()
{
    const Mdstat md = parseMdstat(
        "Personalities : [raid1] [raid6] [raid5] [raid4]\n"
        "md0 : active raid5 sde1[4](S) sdd1[3](F) sdc1[2](W) sdb1[1] sda1[5](J)\n"
        "      2093056 blocks super 1.2 level 5, 512k chunk, algorithm 2 [3/2] [U_U]\n"
        "      [>....................]  recovery =  3.6% (37888/1048512) finish=260.3min "
        "speed=64K/sec\n"
        "      bitmap: 1/8 pages [4KB], 65536KB chunk\n\n"
        "unused devices: sdf1\n");
    QVERIFY(md.isMd);
    QCOMPARE(md.personalities, (QStringList{"raid1", "raid6", "raid5", "raid4"}));
    QCOMPARE(md.unusedDevices, QStringList{"sdf1"});
    QCOMPARE(md.arrays.size(), 1);
    const MdArray& a = md.arrays[0];
    QCOMPARE(a.name, QString("md0"));
    QCOMPARE(a.state, QString("active"));
    QCOMPARE(a.level, QString("raid5"));
    QCOMPARE(a.members.size(), 5);
    QVERIFY(a.members[0].spare && a.members[1].failed && a.members[2].writeMostly &&
            a.members[4].journal);
    // slot is the number in brackets, not the position in the list: sda1 is the fifth member but
    // has slot 5.
    QCOMPARE(a.members[4].slot, 5);
    // required and active come from [3/2], and map from [U_U].
    QCOMPARE(a.required, 3);
    QCOMPARE(a.active, 2);
    QCOMPARE(a.map, QString("U_U"));
    QCOMPARE(a.blocks, 2093056);
    QCOMPARE(a.metadata, QString("1.2"));
    // bitmap keeps the text that follows "bitmap: " unchanged.
    QCOMPARE(a.bitmap, QString("1/8 pages [4KB], 65536KB chunk"));
    // sync exists only when a progress line was read; it holds the action word, the percent, the
    // done/total counts, finish in minutes and the speed as written.
    QVERIFY(a.sync);
    QCOMPARE(a.sync->action, QString("recovery"));
    QCOMPARE(a.sync->percent, 3.6);
    QCOMPARE(a.sync->done, 37888);
    QCOMPARE(a.sync->total, 1048512);
    QCOMPARE(a.sync->finishMinutes, 260.3);
    QCOMPARE(a.sync->speed, QString("64K/sec"));
}

// The running checks and repairs, for the RAID cell's hint.
void TestMdstat::scrubs_data()
{
    QTest::addColumn<QString>("mdstat");
    QTest::addColumn<QStringList>("scrubs");
    // Only checks and repairs are listed, one line per array as "name: action percent" plus the
    // time left.
    QTest::newRow("a check and an array behind it")
        << QString::fromLatin1(MirrorsScrubMdstat)
        << QStringList{"md1: check 12.3%, about 1 h 23 min left"};
    QTest::newRow("none") << QString::fromLatin1(MirrorsMdstat) << QStringList();
    // The same sample with the check turned into a resync yields no scrubs.
    QTest::newRow("a resync is no scrub")
        << QString::fromLatin1(MirrorsScrubMdstat).replace("check =", "resync =") << QStringList();
    // Without a finish= field the time part is left out entirely.
    QTest::newRow("a repair without a time")
        << "Personalities : [raid1]\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      1048512 blocks [2/2] [UU]\n"
           "      [>....................]  repair =  0.5% (5248/1048512)\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0: repair 0.5%"};
    // A finish too large for a whole number of minutes gives "time left unknown" instead of a
    // time.
    QTest::newRow("a finish beyond any whole number of minutes")
        << "Personalities : [raid1]\n"
           "md0 : active raid1 sdb1[1] sda1[0]\n"
           "      1048512 blocks [2/2] [UU]\n"
           "      [>....................]  check =  3.6% (37888/1048512) "
           "finish=99999999999999999999999min speed=64K/sec\n\n"
           "unused devices: <none>\n"
        << QStringList{"md0: check 3.6%, time left unknown"};
}

void TestMdstat::scrubs()
{
    QFETCH(QString, mdstat);
    QFETCH(QStringList, scrubs);
    QCOMPARE(mdScrubs(parseMdstat(mdstat)), scrubs);
}

// The class is declared in this .cpp with Q_OBJECT, so its moc output must be included here.
QTEST_GUILESS_MAIN(TestMdstat)
#include "TestMdstat.moc"
