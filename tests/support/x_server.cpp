/*
 * Starts a virtual X server and learns its display number through a pipe. start() hands the child
 * the write end, reads the other end until a whole line has come, and builds display_ from it.
 * environment() passes that display on to client programs, so it is useful only after start() has
 * returned true.
 */
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testing_support {

bool XServer::start(const std::string& program, int width, int height, const std::string& log,
                    std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe for Xvfb";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const Output output = log.empty() ? Output::discard() : Output::append_to(log);
    // -displayfd: the server picks a free display and writes its number to
    // the descriptor once it accepts clients.
    const bool started = server_.start({program, "-displayfd", std::to_string(fds[1]), "-screen",
                                        "0", screen, "-nolisten", "tcp", "-noreset"},
                                       {}, output, output, fds[1]);
    // The parent's copy of the write end has to go, or read() would not see end of file when the
    // server dies and the loop would run to its deadline.
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + Milliseconds(15000);
    while (started && Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (!started) {
        error = "Xvfb did not start: " + server_.error();
        return false;
    }
    // Only a newline shows that the number is complete; one as the first byte means an empty
    // number.
    if (number.find('\n') == std::string::npos || number.front() == '\n') {
        server_.end(Milliseconds(3000));
        error = "Xvfb did not report a display";
        if (!log.empty()) error += ": " + read_file(log);
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

Environment XServer::environment() const {
    return {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}};
}

}  // namespace testing_support
