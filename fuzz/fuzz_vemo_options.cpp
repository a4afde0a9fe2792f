// The monitor's command line, whatever a caller (or a desktop launcher)
// passes: the answers given before Qt starts and the switches applied after.
// Input: the arguments after the program's name, NUL between them.
#include "FuzzInput.h"

#include "StartOptions.h"

#include <QDir>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No display is needed, and --data-folder makes its folder in a
    // throwaway place of this run, never in the home folder.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QByteArray base = QDir::tempPath().toLocal8Bit() + "/vemo-fuzz-XXXXXX";
    if (!mkdtemp(base.data()))
        std::abort();
    setenv("XDG_DATA_HOME", base.constData(), 1);
    if (chdir(base.constData()) != 0)
        std::abort();
    // The folder goes at the end of the run, with what the inputs left in it.
    std::atexit([] { QDir(QString::fromLocal8Bit(base)).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList arguments = FuzzInput::arguments(data, size);
    QList<QByteArray> bytes{"vemo"};
    for (const QString& argument : arguments)
        bytes << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& word : bytes)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::optional<int> atOnce = StartOptions::answerAtOnce(int(bytes.size()), argv.data());
    // 0: help or version, 1: a display is needed and there is none, 2: refused.
    FUZZ_EXPECT(!atOnce || (*atOnce >= 0 && *atOnce <= 2));
    if (atOnce)
        return 0;
    // What passed before Qt starts passes after it: both read the same switches.
    std::optional<QString> key;
    FUZZ_EXPECT(!StartOptions::apply(arguments, &key));
    return 0;
}
