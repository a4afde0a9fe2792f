// vemo-check's command line, whatever a caller passes. Input: the arguments
// after the program's name, each ended by a NUL byte.
#include "FuzzInput.h"

#include "CheckOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CheckOptions options = parseCheckOptions(QStringList{QStringLiteral("vemo-check")} +
                                                   FuzzInput::arguments(data, size));
    if (options.error.isEmpty()) {
        // What the run is given is usable.
        FUZZ_EXPECT(!options.file.isEmpty());
        FUZZ_EXPECT(options.timeout.count() > 0 && options.timeout.count() <= 86400 * 1000);
        FUZZ_EXPECT(!options.jobs || *options.jobs >= 1);
        // Every tag selects by a name; none is empty.
        FUZZ_EXPECT(!options.tags.contains(QString()));
    }
    return 0;
}
