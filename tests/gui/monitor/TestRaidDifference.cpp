/*
 * Checks raidDifference, which takes the accepted reference RAID text and a newly read text and
 * returns either a fixed sentence or a line diff. difference_data supplies rows of reference, new
 * text and the exact expected output, and difference compares each result with its row. The rows
 * cover an empty reference, a reference holding "Dirty!!!", identical texts, removed and added
 * lines, a change only in bitmap page counts, texts differing only in their final line break, and
 * inputs too large to diff.
 */
#include "monitor/RaidDifference.h"

#include <QtTest>

// The line-by-line details of the RAID question.
class TestRaidDifference : public QObject
{
    Q_OBJECT
private slots:
    void difference_data();
    void difference();
};

// In the expected diffs, two spaces mark a line both texts share, "- " a line only in the
// reference and "+ " a line only in the new text, with no line break after the last line.
void TestRaidDifference::difference_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString healthy = "Personalities : [raid1]\n"
                            "md0 : active raid1 sdb1[1] sda1[0]\n"
                            "      1048512 blocks [2/2] [UU]\n";
    const QString degraded = "Personalities : [raid1]\n"
                             "md0 : active raid1 sda1[0]\n"
                             "      1048512 blocks [2/1] [U_]\n";
    // An empty reference gives a fixed sentence rather than a diff in which every line is added.
    QTest::newRow("no reference") << "" << healthy
                                  << "No RAID text has been accepted for this server yet.";
    QTest::newRow("declined before")
        << "Dirty!!!" << healthy
        << "The first RAID text read was not accepted, so there is no accepted text to "
           "compare with.";
    QTest::newRow("same") << healthy << healthy << "The text is the accepted one.";
    // Where the two texts part, the reference's lines come first, then the new ones, after the
    // shared first line.
    QTest::newRow("a disk gone") << healthy << degraded
                                 << "Compared with the accepted RAID text:\n"
                                    "  Personalities : [raid1]\n"
                                    "- md0 : active raid1 sdb1[1] sda1[0]\n"
                                    "-       1048512 blocks [2/2] [UU]\n"
                                    "+ md0 : active raid1 sda1[0]\n"
                                    "+       1048512 blocks [2/1] [U_]";
    // Only the bitmap line differs, so the heading calls the texts equal in meaning but the diff
    // is still shown under it.
    QTest::newRow("bitmap pages only")
        << "Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
           "      bitmap: 0/1 pages [0KB], 65536KB chunk\n"
        << "Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
           "      bitmap: 1/1 pages [4KB], 65536KB chunk\n"
        << "Compared with the accepted RAID text, which it matches by meaning (it differs only "
           "in a bitmap's page counts, a running check or the arrays waiting for it):\n"
           "  Personalities : [raid1]\n"
           "  md0 : active raid1 sdb1[1] sda1[0]\n"
           "-       bitmap: 0/1 pages [0KB], 65536KB chunk\n"
           "+       bitmap: 1/1 pages [4KB], 65536KB chunk";
    QTest::newRow("an array added")
        << "Personalities : [raid1]\nmd0 : active\nunused devices: <none>\n"
        << "Personalities : [raid1]\nmd0 : active\nmd1 : active\nunused devices: <none>\n"
        << "Compared with the accepted RAID text:\n"
           "  Personalities : [raid1]\n"
           "  md0 : active\n"
           "+ md1 : active\n"
           "  unused devices: <none>";
    QTest::newRow("an array removed") << "a\nb\nc\n"
                                      << "a\nc\n"
                                      << "Compared with the accepted RAID text:\n  a\n- b\n  c";
    // A missing final line break gets its own sentence, not a diff that would show no changed
    // line.
    QTest::newRow("final line break only") << "a\nb\n"
                                           << "a\nb"
                                           << "The texts differ only in their final line break.";
    // A server's answer is not trusted to be small: no table of n x m lines.
    QString manyOld, manyNew;
    // 20000 lines on each side, all different: a full table would need 20000 × 20000 = 400,000,000
    // cells, so the expected answer is a refusal that names both counts.
    for (int line = 0; line < 20000; ++line) {
        manyOld += QStringLiteral("old %1\n").arg(line);
        manyNew += QStringLiteral("new %1\n").arg(line);
    }
    QTest::newRow("too long to compare")
        << manyOld << manyNew
        << "The texts are too long to compare line by line (20000 and 20000 lines).";
    // The blank line is kept as a line of its own, so its removal shows as "- " followed by
    // nothing.
    QTest::newRow("blank line kept apart") << "a\n\nb\n"
                                           << "a\nb\n"
                                           << "Compared with the accepted RAID text:\n  a\n- \n  b";
}

void TestRaidDifference::difference()
{
    QFETCH(QString, reference);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(raidDifference(reference, text), expected);
}

// No application object is created, since the rows need none.
QTEST_APPLESS_MAIN(TestRaidDifference)
#include "TestRaidDifference.moc"
