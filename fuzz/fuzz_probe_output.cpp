// A server check's output as a server may send it, whatever it is: the uptime
// line, the backup reports and /proc/mdstat, read into the row's four cells
// and the numbers behind them. Input: the output, then optionally a 0xFF byte
// and the stored RAID reference.
#include "FuzzInput.h"

#include "rules/ProbeVerdicts.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> in = FuzzInput::parts(data, size, '\xff', 2);
    const QString output = QString::fromUtf8(in[0]);
    const QString reference = QString::fromUtf8(in[1]);

    const ProbeVerdicts verdicts = parseProbeOutput(output, reference);
    FUZZ_EXPECT(verdicts.status.text == CellText::Online);
    FUZZ_EXPECT(!verdicts.uptime.text.isEmpty());
    FUZZ_EXPECT(!verdicts.raid.text.isEmpty());

    // The RAID text read, accepted as the reference, reads as clean.
    const QString raid = probeRaidText(output);
    if (!raid.isEmpty())
        FUZZ_EXPECT(parseProbeOutput(output, raid).raid.level == Level::Ok);

    const ProbeNumbers numbers = probeNumbers(output);
    if (numbers.uptimeSeconds)
        FUZZ_EXPECT(std::isfinite(*numbers.uptimeSeconds) && *numbers.uptimeSeconds >= 0);
    if (numbers.backupCount)
        FUZZ_EXPECT(*numbers.backupCount >= 0);
    // The Backup cell says N/A exactly when there is no count.
    FUZZ_EXPECT((verdicts.backup.text == CellText::NoBackupReport) == !numbers.backupCount);

    uptimeText(output);
    return 0;
}
