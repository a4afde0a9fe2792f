#pragma once

#include "store/StoreStatus.h"

#include <functional>

// A command of the command line meets another program's lock on the servers
// file: it says once that it waits, and tries again until the lock is gone,
// a minute has passed or it is asked to end. The last attempt's status.
StoreStatus withLockPatience(const std::function<StoreStatus()>& attempt);
