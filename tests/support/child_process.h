// Child processes for the end-to-end tests: started with an argument list of
// their own and a changed copy of this process's environment, waited for with
// a deadline, and ended by their own process id only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Changes to this process's environment for a child: a value sets the
// variable, nullopt removes it, and every other variable is passed on.
using Environment = std::map<std::string, std::optional<std::string>>;

// Where a child's standard output or standard error goes.
class Output {
public:
    static Output discard() { return {Kind::discard, "", -1}; }  // /dev/null
    static Output inherit() { return {Kind::inherit, "", -1}; }  // this process's own
    static Output to_file(std::string path) { return {Kind::truncate, std::move(path), -1}; }
    static Output append_to(std::string path) { return {Kind::append, std::move(path), -1}; }
    // An open descriptor, a pipe's write end for instance; the caller keeps it.
    static Output to_fd(int fd) { return {Kind::descriptor, "", fd}; }

private:
    friend class Child;
    enum class Kind { discard, inherit, truncate, append, descriptor };
    Output(Kind kind, std::string path, int fd) : kind_(kind), path_(std::move(path)), fd_(fd) {}
    Kind kind_;
    std::string path_;
    int fd_;
};

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts argv[0] (looked up in PATH unless it names a path) with `env`
    // applied, standard input from /dev/null and its output and error as
    // given; the same file named for both is opened once. `inherit_fd`, when
    // not -1, stays open in the child under its own number. False, and the
    // reason in error(), when the program can't be started.
    bool start(const std::vector<std::string>& argv, const Environment& env = {},
               const Output& out = Output::discard(), const Output& err = Output::discard(),
               int inherit_fd = -1);
    // Waits at most `timeout` for the child to end: its exit status (see
    // exit_status()), or nullopt if it still runs.
    std::optional<int> wait(Milliseconds timeout);
    bool running() { return pid_ > 0 && !wait(Milliseconds(0)); }
    // Kills the child (SIGKILL) if it still runs, and reaps it.
    void stop();
    // Asks the child to end (SIGTERM), and kills it if it hasn't within `grace`.
    void end(Milliseconds grace);

    pid_t pid() const { return pid_; }
    // Once it has ended: the exit code, 128 + the signal for a child ended by
    // one, or -1 when something else reaped it. nullopt before.
    std::optional<int> exit_status() const { return status_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string error_;
};

// Runs a program to its end, at most `timeout`, and returns its standard
// output; its exit status goes to `code` (nullopt if it had to be killed or
// couldn't be started).
std::string run(const std::vector<std::string>& argv, const Environment& env, Milliseconds timeout,
                std::optional<int>& code, const Output& err = Output::discard());

// Runs a program and hands its standard output to `record` in pieces of
// `size` bytes until `record` returns false, the output ends or `timeout`
// passes; the program is then ended. Returns the number of pieces handed over.
size_t run_records(const std::vector<std::string>& argv, size_t size, Milliseconds timeout,
                   const std::function<bool(const uint8_t*)>& record);

// The full path of a program in PATH, or empty.
std::string find_program(const std::string& name);

// A whole file, such as what a child wrote; empty if it can't be read.
std::string read_file(const std::string& path);

}  // namespace testing_support
