// vemo-verify [--connecting WHERE] [--deadline SECONDS] [--] PROGRAM [ARGUMENT...]
//
// Runs the verification client inside its terminal window, in place of a
// shell: it starts PROGRAM with its arguments, waits for it and, when it
// fails, keeps the window open with the client's messages and one line that
// says so, until the user presses Enter or closes the window. After a client
// that succeeded the window closes at once.
//
// --connecting WHERE  says "Connecting to WHERE ..." before the client starts,
//                     and names WHERE when the deadline ends it.
// --deadline SECONDS  ends a client that stays silent that long: one that has
//                     written nothing on its standard error and has not waited
//                     for the keyboard. Once it did either, the server has
//                     answered (plink writes its host-key question and its
//                     errors there, and reads the answer, or a password, from
//                     the terminal), so the deadline is off for good: a user
//                     reading a fingerprint or typing a password is never cut
//                     off, while a host that never answers is.
// An option given twice counts as last given.
//
// The client's standard input and output stay the terminal; its standard
// error passes through a pipe, unchanged, so that "Connection abandoned."
// (plink's word when the host key was not accepted, with status 0) reads as
// the failure it is.
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

// How often a silent client is looked at, and how long one that ignores
// SIGTERM at the deadline has before SIGKILL.
constexpr std::chrono::milliseconds Tick{100};
constexpr std::chrono::seconds KillGrace{3};

constexpr std::string_view Abandoned = "Connection abandoned.";

struct Options {
    const char* where = nullptr; // --connecting
    int deadline = 0;            // --deadline in seconds; 0: none
    int program = 0;             // argv index of PROGRAM
};

int usage()
{
    std::fprintf(stderr, "usage: vemo-verify [--connecting WHERE] [--deadline SECONDS] [--] "
                         "PROGRAM [ARGUMENT...]\n");
    return 2;
}

// False on a malformed command line.
bool parse(int argc, char* argv[], Options& options)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (option == "--connecting") {
            options.where = value;
        } else if (option == "--deadline") {
            char* end = nullptr;
            errno = 0;
            const long seconds = std::strtol(value, &end, 10);
            if (errno != 0 || end == value || *end != '\0' || seconds <= 0 || seconds > INT_MAX)
                return false;
            options.deadline = int(seconds);
        } else {
            return false;
        }
    }
    options.program = i;
    return i < argc;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

// Whether a file the client reads is the keyboard: our own standard input,
// or the terminal as /dev/tty (which plink opens for a password), whose file
// keeps that name and device.
bool isKeyboard(const struct stat& file, const struct stat& keyboard)
{
    if (S_ISCHR(file.st_mode))
        return file.st_rdev == makedev(5, 0) ||
               (S_ISCHR(keyboard.st_mode) && file.st_rdev == keyboard.st_rdev);
    return file.st_dev == keyboard.st_dev && file.st_ino == keyboard.st_ino;
}

// Whether the process sleeps in read() of the keyboard: the system call
// /proc shows it in, and the file that call reads. False whenever /proc does
// not tell.
bool waitsForKeyboard(pid_t pid, const struct stat& keyboard)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", int(pid));
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    long number = -1;
    unsigned long fd = 0;
    // "0 0x6 0x7ffc..." while it sleeps in a call, "running" otherwise.
    const bool sleeping = std::fscanf(file, "%ld %lx", &number, &fd) == 2;
    std::fclose(file);
    if (!sleeping || number != SYS_read)
        return false;
    std::snprintf(path, sizeof path, "/proc/%d/fd/%lu", int(pid), fd);
    struct stat read = {};
    return ::stat(path, &read) == 0 && isKeyboard(read, keyboard);
}

// Passes the client's standard error through and looks for plink's
// "Connection abandoned.", which may arrive split over several reads.
class ErrorStream
{
public:
    explicit ErrorStream(int fd) : fd_(fd) {}
    ~ErrorStream() { close(); }
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;

    int fd() const { return fd_; }
    bool spoke() const { return spoke_; }
    bool abandoned() const { return abandoned_; }

    // Reads what is there; false once the stream ended.
    bool read()
    {
        char buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (got <= 0) {
            close();
            return false;
        }
        writeAll(STDERR_FILENO, buffer, size_t(got));
        spoke_ = true;
        tail_.append(buffer, size_t(got));
        if (tail_.find(Abandoned) != std::string::npos)
            abandoned_ = true;
        if (tail_.size() >= Abandoned.size())
            tail_.erase(0, tail_.size() - (Abandoned.size() - 1));
        return true;
    }

    // What a client that ended left in the pipe (a child of its own may
    // still hold the pipe open: do not wait for that).
    void drain()
    {
        if (fd_ < 0)
            return;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        while (fd_ >= 0) {
            errno = 0;
            if (!read() || errno == EAGAIN)
                break;
        }
        close();
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::string tail_;
    bool spoke_ = false;
    bool abandoned_ = false;
};

// Shows why the verification failed and keeps the window until Enter.
int holdWindow(const std::string& why, const struct sigaction& interrupt)
{
    std::printf("\n%s Press Enter to close this window.\n", why.c_str());
    std::fflush(stdout);
    ::sigaction(SIGINT, &interrupt, nullptr);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    Options options;
    if (!parse(argc, argv, options))
        return usage();
    char** program = argv + options.program;

    // Ctrl-C in the window ends the client, not this program, so the
    // failure is still shown.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInterrupt = {}, oldQuit = {};
    ::sigaction(SIGINT, &ignore, &oldInterrupt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    // An ignored SIGCHLD, kept across exec, would take the client's status
    // away from waitpid.
    ::signal(SIGCHLD, SIG_DFL);

    if (options.where) {
        std::printf("Connecting to %s ...\n", options.where);
        std::fflush(stdout);
    }
    // Without a standard input to compare, only /dev/tty is known as the keyboard.
    struct stat keyboard = {};
    if (::fstat(STDIN_FILENO, &keyboard) != 0)
        keyboard = {};

    int errorPipe[2] = {-1, -1};
    const bool piped = ::pipe2(errorPipe, O_CLOEXEC) == 0;
    const pid_t child = piped ? ::fork() : -1;
    if (child == 0) {
        ::sigaction(SIGINT, &oldInterrupt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::execvp(program[0], program);
        std::fprintf(stderr, "%s cannot be started: %s\n", program[0], std::strerror(errno));
        ::_exit(127);
    }
    if (piped)
        ::close(errorPipe[1]);
    ErrorStream errors(errorPipe[0]);
    if (child < 0) {
        std::fprintf(stderr, "%s cannot be started: %s\n", program[0], std::strerror(errno));
        return holdWindow("The verification failed (the client could not be started).",
                          oldInterrupt);
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.deadline);
    bool answered = options.deadline == 0; // no deadline to keep
    bool timedOut = false;
    Clock::time_point killAt;
    int status = 0;
    pid_t ended = 0;
    for (;;) {
        pollfd wait = {errors.fd(), POLLIN, 0};
        if (::poll(&wait, errors.fd() >= 0 ? 1 : 0, int(Tick.count())) > 0)
            errors.read();
        while ((ended = ::waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (ended != 0)
            break;
        if (!answered)
            answered = errors.spoke() || waitsForKeyboard(child, keyboard);
        const Clock::time_point now = Clock::now();
        if (!answered && !timedOut && now >= deadline) {
            timedOut = true;
            ::kill(child, SIGTERM);
            killAt = now + KillGrace;
        } else if (timedOut && now >= killAt) {
            ::kill(child, SIGKILL);
            killAt = now + KillGrace;
        }
    }
    errors.drain();

    if (timedOut) {
        const std::string from =
            options.where ? std::string(" from ") + options.where : std::string();
        return holdWindow("No answer" + from + " within " + std::to_string(options.deadline) +
                              " s: the server is down or a firewall drops the connection.",
                          oldInterrupt);
    }
    if (errors.abandoned())
        return holdWindow("The host key was not accepted, so the server was not verified.",
                          oldInterrupt);
    // ended is -1 when the status was lost: that is no success either.
    const bool known = ended == child;
    if (known && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 0;

    char how[64] = "ended";
    if (known && WIFEXITED(status))
        std::snprintf(how, sizeof how, "exited with code %d", WEXITSTATUS(status));
    else if (known && WIFSIGNALED(status))
        std::snprintf(how, sizeof how, "was ended by signal %d", WTERMSIG(status));
    const char* name = std::strrchr(program[0], '/');
    return holdWindow(std::string("The verification failed (") + (name ? name + 1 : program[0]) +
                          ' ' + how + ").",
                      oldInterrupt);
}
