#pragma once

#include <sys/types.h>

// What a waited client sets up in itself between fork and exec, so only
// async-signal-safe calls. It ends with the program however that ends (a
// kill -9 included): the kernel sends it SIGKILL when its parent dies, and a
// parent that died before that was set is noticed here. Its standard output
// goes into the output file the runner made (outputFd, or -1 to leave it),
// capped by capAnswerFile(); it may read the password pipe (passwordFd, or
// -1); it runs niceness steps nicer than the program. A step that fails ends
// the child with exit code 127 before the client runs.
void setUpWaitedChild(pid_t parent, int outputFd, int passwordFd, int niceness);
