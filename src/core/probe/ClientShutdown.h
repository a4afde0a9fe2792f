#pragma once

#include <chrono>
#include <vector>

class QProcess;

// Ending waited clients: SIGTERM first (plink ends at once and its output
// file keeps what arrived), SIGKILL for one still running KillGrace later.
namespace ClientShutdown
{

inline constexpr std::chrono::milliseconds KillGrace{3000};

// Asks the client to end; from the event loop it is killed after the grace
// if still running.
void endClient(QProcess* process);

// Ends every client now and returns when all have ended: they share one
// grace to end on SIGTERM, then those left are killed. For a program that is
// ending, whose event loop may run no more.
void endClientsNow(const std::vector<QProcess*>& processes);

} // namespace ClientShutdown
