// vemo.conf as someone may have left it in the working folder: the monitor
// reads its key file setting at every start. Input: the file's bytes.
#include "FuzzInput.h"

#include "KeySetting.h"

#include <QDir>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vemo-fuzz-XXXXXX";
    if (!mkdtemp(folder.data()) || chdir(folder.constData()) != 0)
        std::abort();
    // The folder goes at the end of the run, with what the inputs left in it.
    std::atexit([] { QDir(QString::fromLocal8Bit(folder)).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::open(KeySetting::FileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    // Qt keeps the settings files it read and reads one again only when its
    // size or time changed: a new time for every input.
    static time_t stamp = 1000000000;
    const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    if (::futimens(fd, times) != 0)
        std::abort();
    ::close(fd);

    const KeySetting::Choice choice = KeySetting::choose(std::nullopt);
    FUZZ_EXPECT(!choice.refused);
    // A key is used only when it can be, or the user is told why not.
    FUZZ_EXPECT(choice.keyFile.isEmpty() || choice.problem.isEmpty());
    return 0;
}
