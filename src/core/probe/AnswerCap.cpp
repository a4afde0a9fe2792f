/*
 * Caps a client's answer at AnswerLimit bytes: in memory by truncating each added chunk, in a file
 * through RLIMIT_FSIZE.
 */
#include "probe/AnswerCap.h"

#include "rules/ClientReason.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

bool CapturedAnswer::add(const QByteArray& bytes)
{
    const qsizetype room = AnswerLimit - bytes_.size();
    bytes_ += bytes.left(std::max<qsizetype>(room, 0));
    // Returns true only once, for the chunk that first overflows.
    if (bytes.size() <= room || passed_)
        return false;
    passed_ = true;
    return true;
}

bool capAnswerFile()
{
    const rlimit fileSize{rlim_t(AnswerLimit), rlim_t(AnswerLimit)};
    return ::setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
}

bool passedAnswerFileCap(int exitCode, bool crashed)
{
    // A crashed client's exit code holds the signal number.
    return crashed && exitCode == SIGXFSZ;
}
