/*
 * Starts programs with fork and execve, reaps them with waitpid and reads their output through
 * pipes. start() prepares arguments, environment and descriptors, forks, and learns through a
 * close-on-exec pipe whether the exec worked. While pid_ is above zero there is a child still to
 * be reaped; wait() and stop() do that, setting pid_ back to -1 and leaving the result in status_.
 * run() and run_records() give a child the write end of a pipe, read the other end against a
 * deadline, then close it and reap.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// The first loop drops each variable named in `changes`, and the second adds back those with a
// value, so nullopt removes one. With A set to 1 and B to nullopt, an inherited A=0 and B=2 become
// just A=1.
std::vector<std::string> merged_environment(const Environment& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0) out.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

// The result points into the strings' own buffers, so they must outlive it unchanged. execve finds
// the array's end by the closing nullptr.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
int decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Descriptors opened for one start, closed again in this process once the
// child has its copies.
struct Opened {
    std::vector<int> fds;
    ~Opened() {
        for (const int fd : fds)
            close(fd);
    }
    // Hands the descriptor back so that an open() can be wrapped in place; a failed open's -1
    // isn't recorded but still reaches the caller.
    int add(int fd) {
        if (fd >= 0) fds.push_back(fd);
        return fd;
    }
};

}  // namespace

bool Child::start(const std::vector<std::string>& argv, const Environment& env, const Output& out,
                  const Output& err, int inherit_fd) {
    // A Child can be started again: pid_ has room for one process, so an earlier one is killed and
    // reaped first.
    stop();
    status_.reset();
    error_.clear();
    if (argv.empty()) {
        error_ = "no program to start";
        return false;
    }
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) program = find_program(program);
    if (program.empty()) {
        error_ = argv[0] + ": not found in PATH";
        return false;
    }

    // Everything the child needs is made here, so that between fork and exec
    // it only calls async-signal-safe functions.
    std::vector<std::string> args = argv;
    args[0] = program;
    std::vector<std::string> vars = merged_environment(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(vars);

    Opened opened;
    // What is opened here goes into `opened`; `own` and a caller's fd_ are returned without being
    // added, so they stay open in this process.
    auto open_output = [&](const Output& o, int own) {
        switch (o.kind_) {
            case Output::Kind::discard:
                return opened.add(open("/dev/null", O_WRONLY | O_CLOEXEC));
            case Output::Kind::inherit:
                return own;
            case Output::Kind::descriptor:
                return o.fd_;
            case Output::Kind::truncate:
            case Output::Kind::append:
                break;
        }
        const int mode = o.kind_ == Output::Kind::append ? O_APPEND : O_TRUNC;
        const int fd = open(o.path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0644);
        if (fd < 0) error_ = "cannot open " + o.path_ + ": " + std::strerror(errno);
        return opened.add(fd);
    };
    const int in_fd = opened.add(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int out_fd = open_output(out, STDOUT_FILENO);
    // Two separate opens of one file would each have their own offset, and output and errors would
    // overwrite each other; one shared descriptor shares the offset. The paths are compared as
    // text.
    const bool same_file = err.kind_ == out.kind_ && !err.path_.empty() && err.path_ == out.path_;
    const int err_fd = same_file ? out_fd : open_output(err, STDERR_FILENO);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) {
        if (error_.empty()) error_ = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return false;
    }
    // The child reports a failed exec here; a successful one closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The write end isn't added, because it has to be closed right after the fork and not at the
    // return: the read below would otherwise never see the end of the pipe.
    opened.add(report[0]);

    const pid_t pid = fork();
    if (pid == 0) {
        // A copy made by dup2 doesn't carry close-on-exec, so it survives the exec while the
        // descriptor it was made from is closed.
        dup2(in_fd, STDIN_FILENO);
        if (out_fd != STDOUT_FILENO) dup2(out_fd, STDOUT_FILENO);
        if (err_fd != STDERR_FILENO) dup2(err_fd, STDERR_FILENO);
        // Descriptor flags belong to each process, so clearing close-on-exec here leaves the
        // parent's flag as it was.
        if (inherit_fd >= 0) fcntl(inherit_fd, F_SETFD, 0);
        execve(argp[0], argp.data(), envp.data());
        const int e = errno;
        [[maybe_unused]] const ssize_t n = write(report[1], &e, sizeof e);
        // _exit, unlike exit, neither runs this process's exit handlers nor flushes its copied
        // stdio buffers a second time.
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // The read blocks until the exec is decided: no bytes mean it succeeded and closed the last
    // write end, a whole int is the errno of a failure.
    int exec_errno = 0;
    ssize_t n;
    while ((n = read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    pid_ = pid;
    if (n == static_cast<ssize_t>(sizeof exec_errno)) {
        // pid_ is already set, so stop() can reap the child whose exec failed instead of leaving a
        // zombie.
        stop();
        error_ = program + ": " + std::strerror(exec_errno);
        return false;
    }
    return true;
}

// The child is checked before the deadline, so a timeout of zero still makes one check, which
// running() relies on.
std::optional<int> Child::wait(Milliseconds timeout) {
    if (pid_ <= 0) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            status_ = decode(status);
            return status_;
        }
        if (r < 0 && errno != EINTR) {  // not ours any more
            pid_ = -1;
            status_ = -1;
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(Milliseconds(10));
    }
}

void Child::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child that ended before the signal came still reports its own exit code, not 137.
    status_ = r == pid_ ? decode(status) : -1;
    pid_ = -1;
}

void Child::end(Milliseconds grace) {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait(grace)) stop();
}

std::string run(const std::vector<std::string>& argv, const Environment& env, Milliseconds timeout,
                std::optional<int>& code, const Output& err) {
    code.reset();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    Child child;
    const bool started = child.start(argv, env, Output::to_fd(fds[1]), err);
    // While this process held a write end, read() would never report the end of the output.
    close(fds[1]);
    std::string out;
    const auto deadline = Clock::now() + timeout;
    auto left = [&] {
        // The loop condition and poll() read the clock separately; unclamped, the later value
        // could be negative, which poll() takes as no time limit.
        return std::max(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()),
                        Milliseconds(0));
    };
    while (started && left().count() > 0) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left().count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // After the deadline this is a single check: a child still running leaves `code` empty and is
    // killed next, and the output read so far is returned.
    if (started) code = child.wait(left());
    child.stop();
    return out;
}

size_t run_records(const std::vector<std::string>& argv, size_t size, Milliseconds timeout,
                   const std::function<bool(const uint8_t*)>& record) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    Child child;
    const bool started = child.start(argv, {}, Output::to_fd(fds[1]));
    close(fds[1]);
    const auto deadline = Clock::now() + timeout;
    std::vector<uint8_t> buffer(size);
    size_t filled = 0;
    size_t count = 0;
    for (bool more = started; more;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Asks just for the rest of the current piece, so no read spans two. With a size of 4,
        // reads of 3 and 1 bytes make one call of `record`; an incomplete piece at the end is
        // dropped.
        const ssize_t n = read(fds[0], buffer.data() + filled, size - filled);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
        if (filled == size) {
            ++count;
            filled = 0;
            // The buffer is filled again afterwards, so `record` must copy what it wants to keep.
            more = record(buffer.data());
        }
    }
    // With the pipe closed a program still writing gets SIGPIPE; one that
    // finished on its own has a moment to exit before it is killed.
    close(fds[0]);
    child.wait(Milliseconds(200));
    child.stop();
    return count;
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".",
        // then /bin.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testing_support
