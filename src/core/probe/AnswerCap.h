#pragma once

#include <QByteArray>

// The cap on a waited client's answer: AnswerLimit bytes (ClientReason.h),
// whether the answer is kept in memory or written to the output file. A
// client whose answer passes it gives no verdict, only "answered more than
// 1 MiB".

// An answer kept in memory: its first AnswerLimit bytes.
class CapturedAnswer
{
public:
    // Keeps what fits; true the first time the answer passes the cap, when
    // its client is to be ended.
    bool add(const QByteArray& bytes);
    const QByteArray& bytes() const { return bytes_; }
    bool passed() const { return passed_; }

private:
    QByteArray bytes_;
    bool passed_ = false;
};

// An answer written to a file: the kernel keeps the file within the cap
// (RLIMIT_FSIZE), and a write past it ends the client with SIGXFSZ. Called in
// the child between fork and exec: async-signal-safe, false when refused.
bool capAnswerFile();
// Whether a client that ended so wrote past the cap.
bool passedAnswerFileCap(int exitCode, bool crashed);
