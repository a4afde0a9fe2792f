#pragma once

#include "probe/CommandLine.h"

#include <QString>
#include <QStringList>

// How a detached client is shown. putty opens its own window; a console
// client (plink) with a normal window is put into the desktop's terminal
// emulator, x-terminal-emulator else xterm, titled with the line's title, and
// run through vemo-verify (when found) so that the window stays open when
// the client fails.
struct VisibleCommand {
    QString program;    // what to start
    QStringList prefix; // its arguments before the client's own
    QString problem;    // no terminal was found; empty otherwise
};

// executable: the client's program as found on PATH.
VisibleCommand visibleCommand(const CommandLine& line, const QString& executable);
