// The RAID comparison: a RAID text read from a server against the accepted
// reference, both as a server or the servers file may hold them. Input: the
// text read, a 0xFF byte, the reference.
#include "FuzzInput.h"

#include "rules/Mdstat.h"
#include "rules/ProbeVerdicts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> in = FuzzInput::parts(data, size, '\xff', 2);
    const QString read = QString::fromUtf8(in[0]);
    const QString accepted = QString::fromUtf8(in[1]);

    const CellVerdict verdict = raidComparison(read, accepted);
    FUZZ_EXPECT(verdict.level == Level::Ok || verdict.level == Level::Critical);
    // The same by meaning works both ways.
    if (accepted != NoRaidReference && read != NoRaidReference)
        FUZZ_EXPECT(raidComparison(accepted, read) == verdict);
    // A text is the same as itself.
    if (read != NoRaidReference && !read.isEmpty())
        FUZZ_EXPECT(raidComparison(read, read).level == Level::Ok);

    // The comparable form keeps every line it does not leave out whole: it
    // never has more lines than the text.
    const QString comparable = mdComparableText(read);
    FUZZ_EXPECT(comparable.count(QLatin1Char('\n')) <= read.count(QLatin1Char('\n')));
    FUZZ_EXPECT(comparable.size() <= read.size());
    return 0;
}
