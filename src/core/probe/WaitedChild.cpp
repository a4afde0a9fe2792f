#include "probe/WaitedChild.h"

#include "probe/AnswerCap.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

void setUpWaitedChild(pid_t parent, int outputFd, int passwordFd, int niceness)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    if (outputFd >= 0 && (::dup2(outputFd, STDOUT_FILENO) < 0 || !capAnswerFile()))
        ::_exit(127);
    // The pipe's read end is close-on-exec in the program; this child keeps it.
    if (passwordFd >= 0 && ::fcntl(passwordFd, F_SETFD, 0) != 0)
        ::_exit(127);
    // Raising one's own niceness is always allowed; were it refused, the
    // client would still run as it should.
    if (niceness > 0)
        (void)::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + niceness);
}
