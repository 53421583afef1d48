// A virtual X server of a test's own: Xvfb on a display number it picks
// itself, so that tests can run side by side.
#pragma once

#include <string>

#include "tests/support/child_process.h"

namespace testing_support {

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Ended with SIGTERM, so that it removes its socket and lock file.
    ~XServer() { server_.end(Milliseconds(3000)); }

    // Starts `program` (Xvfb) with one width x height screen of 24 bits and
    // waits, at most 15 s, until it accepts clients. Its output is appended
    // to `log`, or discarded when that is empty. False and the reason in
    // `error` when there is no server.
    bool start(const std::string& program, int width, int height, const std::string& log,
               std::string& error);
    // ":N", once started.
    const std::string& display() const { return display_; }
    // DISPLAY set to the server, WAYLAND_DISPLAY removed.
    Environment environment() const;

private:
    Child server_;
    std::string display_;
};

}  // namespace testing_support
