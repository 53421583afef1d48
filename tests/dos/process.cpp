/*
 * Starts programs with fork and execve, collects their output and bounds how long the caller waits
 * for them. The argument and environment arrays are built in the parent, the child only rewires
 * descriptors and execs, and the parent polls waitpid against a steady-clock deadline. One path
 * keeps the process id between calls so that it can be waited for or stopped later; the other two
 * read a pipe to its end or the deadline, then reap the child before returning.
 */
#include "tests/dos/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace dos_test {

namespace {

// Everything the child needs, built before fork so that the child only calls
// async-signal-safe functions.
struct Exec {
    std::vector<std::string> args, vars;
    std::vector<char*> argv, envp;

    Exec(const std::vector<std::string>& a, const std::map<std::string, std::string>& env)
        : args(a) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('='));
            // A variable named in env is left out here and appended below, so the child sees one
            // value for it, the caller's.
            if (env.count(name) == 0) vars.push_back(var);
        }
        for (const auto& [name, value] : env)
            vars.push_back(name + "=" + value);
        // The pointers are taken only once args and vars are full: growing either vector
        // afterwards could move its strings and leave argv or envp dangling.
        for (auto& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : vars)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

[[noreturn]] void exec_child(Exec& exec, int out_fd, int err_fd, int inherit_fd) {
    // The copies dup2 makes don't carry close-on-exec, so they outlive execve while the originals
    // close.
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (inherit_fd >= 0) fcntl(inherit_fd, F_SETFD, 0);
    // No PATH search happens here, so argv[0] must be a path to the program.
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    // Reached only if execve fails. _exit skips the parent's exit handlers and buffered output,
    // and the caller sees status 127.
    _exit(127);
}

bool wait_for(pid_t pid, Milliseconds timeout, int& status) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        // No such child is left to wait for; status keeps its earlier value.
        if (r < 0 && errno != EINTR) return true;  // not ours any more
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(Milliseconds(20));
    }
}

}  // namespace

bool Child::start(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env, const std::string& log,
                  int inherit_fd) {
    Exec exec(argv, env);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        error_ = "cannot open " + log + ": " + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) exec_child(exec, log_fd, log_fd, inherit_fd);
    close(log_fd);
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    pid_ = pid;
    return true;
}

bool Child::wait(Milliseconds timeout) {
    if (pid_ <= 0) return true;
    if (!wait_for(pid_, timeout, status_)) return false;
    // Forgetting the reaped id keeps a later stop() from signalling a process that has since been
    // given the same number.
    pid_ = -1;
    return true;
}

void Child::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_for(pid_, Milliseconds(2000), status_)) {
        kill(pid_, SIGKILL);
        wait_for(pid_, Milliseconds(5000), status_);
    }
    pid_ = -1;
}

std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                Milliseconds timeout, bool& ok) {
    ok = false;
    Exec exec(argv, env);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) exec_child(exec, fds[1], -1, -1);
    // While the parent held this write end, read would never report the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    std::string out;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (!wait_for(
            pid,
            std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()) + Milliseconds(100),
            status)) {
        kill(pid, SIGKILL);
        wait_for(pid, Milliseconds(5000), status);
        return out;
    }
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

size_t run_records(const std::vector<std::string>& argv, size_t record_size, Milliseconds timeout,
                   const std::function<bool(const unsigned char*)>& record) {
    Exec exec(argv, {});
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) exec_child(exec, fds[1], null_fd, -1);
    close(fds[1]);
    if (null_fd >= 0) close(null_fd);
    if (pid < 0) {
        close(fds[0]);
        return 0;
    }
    std::vector<unsigned char> buffer(record_size);
    size_t filled = 0, records = 0;
    const auto deadline = Clock::now() + timeout;
    bool more = true;
    while (more) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Asks only for what the record still lacks: for 100 bytes, a read of 60 is followed by
        // one of at most 40. An incomplete last record is dropped and not counted.
        const ssize_t n = read(fds[0], buffer.data() + filled, record_size - filled);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
        if (filled == record_size) {
            ++records;
            filled = 0;
            // The buffer is reused, so record must copy whatever it wants to keep.
            more = record(buffer.data());
        }
    }
    // Closed before waiting, so a child still writing gets SIGPIPE or a write error instead of
    // blocking on a full pipe.
    close(fds[0]);
    int status = 0;
    if (!wait_for(pid, Milliseconds(200), status)) {
        kill(pid, SIGKILL);
        wait_for(pid, Milliseconds(5000), status);
    }
    return records;
}

}  // namespace dos_test
