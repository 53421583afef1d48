// What the window's end-to-end tests need around the program: child
// processes with deadlines, a virtual X server of their own, and the X tools
// that look at and type into a window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace window_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Environment changes for a child: a value sets a variable, nullopt removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts argv[0] (looked up in PATH) with the environment changed as
    // given; standard output and error go to the files named (or /dev/null
    // when empty), or standard output to `out_fd`. `keep_fd` is handed to
    // the child as descriptor 3.
    bool start(const std::vector<std::string>& argv, const Environment& env,
               const std::string& out_path = "", const std::string& err_path = "", int keep_fd = -1,
               int out_fd = -1);
    // Waits for the exit at most `timeout`: the exit code, 128 + the signal
    // for a child killed by one, or nullopt if it still runs.
    std::optional<int> wait(milliseconds timeout);
    bool running();
    // Kills (SIGKILL) the child if it still runs, and reaps it.
    void stop();
    // Asks the child to end (SIGTERM), and kills it if it hasn't within `grace`.
    void end(milliseconds grace);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end, at most `timeout`; its standard output, and its
// exit code in `code` (nullopt if it had to be killed).
std::string run(const std::vector<std::string>& argv, const Environment& env, milliseconds timeout,
                std::optional<int>& code);

// Runs a program and hands its standard output to `record` in pieces of
// `size` bytes until `record` returns false, the output ends or `timeout`
// passes. Returns the number of pieces handed over.
size_t run_records(const std::vector<std::string>& argv, size_t size, milliseconds timeout,
                   const std::function<bool(const uint8_t*)>& record);

std::string read_file(const std::string& path);
// The full path of a program in PATH, or empty.
std::string find_program(const std::string& name);

// An Xvfb server on a display number it picks itself, so that tests can run
// side by side.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Ended with SIGTERM, so that it removes its socket and lock file.
    ~XServer() { server_.end(milliseconds(3000)); }

    bool start(int width, int height, std::string& error);
    const std::string& display() const { return display_; }
    Environment environment() const;

private:
    Child server_;
    std::string display_;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// A binary PPM (P6, 8 or 16 bits a sample) as 8-bit RGB; empty on anything else.
Image parse_ppm(const std::string& data);

// Asks the window to close as a window manager does when its close button is
// pressed (WM_DELETE_WINDOW).
bool send_close_request(const std::string& display, unsigned long window);

}  // namespace window_test
