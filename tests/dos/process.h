// Child processes for the DOSBox tests: started with a clean argument list,
// waited for with a deadline, and ended by their own process id only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dos_test {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts `argv` with `env` added to this process's environment, its
    // standard output and error going to `log` (appended), and with
    // `inherit_fd` left open in the child when it isn't -1. False (and a
    // reason in error()) when it can't be started.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& log, int inherit_fd = -1);
    // Waits until the child exits or `timeout` passes; true if it exited.
    bool wait(Milliseconds timeout);
    // Kills the child if it still runs, and reaps it.
    void stop();

    bool running() const { return pid_ > 0; }
    int exit_status() const { return status_; }  // as waitpid reports it
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string error_;
};

// Runs `argv` to its end (killed after `timeout`), returns its standard
// output; `ok` tells whether it exited with status 0 in time.
std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                Milliseconds timeout, bool& ok);

// Runs `argv` and hands its standard output to `record` in pieces of
// `record_size` bytes, until `record` returns false, the output ends or
// `timeout` passes; the child is then ended. Returns the number of records
// handed over.
size_t run_records(const std::vector<std::string>& argv, size_t record_size, Milliseconds timeout,
                   const std::function<bool(const unsigned char*)>& record);

}  // namespace dos_test
