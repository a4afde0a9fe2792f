#pragma once

#include <QtGlobal>
#include <chrono>
#include <optional>

// What the kernel says of a process's use of the CPU (/proc/PID/stat).
struct ProcessCpu {
    std::chrono::milliseconds cpu{0}; // user and system time so far
    // Running or waiting for a core or a disk (R, D), itself or a child of
    // its: not waiting for the network or for a peer.
    bool runnable = false;
    std::chrono::milliseconds age{0}; // since it started
};

// None when the process is gone or cannot be read.
std::optional<ProcessCpu> readProcessCpu(qint64 pid);
