// /proc/mdstat as a server may send it, read into arrays, their health, the
// summary lines and the running scrubs.
#include "FuzzInput.h"

#include "rules/Mdstat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Mdstat md = parseMdstat(text);
    FUZZ_EXPECT(md.isMd || md.arrays.isEmpty());

    // The time a sync has left is never below zero: /proc/mdstat's numbers
    // have no sign.
    const auto noNegative = [](const QStringList& lines) {
        for (const QString& line : lines)
            FUZZ_EXPECT(!line.contains(QLatin1String("about -")));
    };
    const QStringList summary = mdSummary(md);
    FUZZ_EXPECT(summary.size() == qMax<qsizetype>(1, md.arrays.size()));
    noNegative(summary);
    const Level level = mdLevel(md);
    FUZZ_EXPECT((level == Level::None) == md.arrays.isEmpty());

    qsizetype scrubbing = 0;
    for (const MdArray& array : md.arrays) {
        FUZZ_EXPECT(!array.name.isEmpty());
        FUZZ_EXPECT(mdArrayLevel(array) <= level);
        scrubbing += array.scrubbing() ? 1 : 0;
        array.rebuilding();
        array.degraded();
        array.container();
    }
    const QStringList scrubs = mdScrubs(md);
    FUZZ_EXPECT(scrubs.size() == scrubbing);
    noNegative(scrubs);
    return 0;
}
