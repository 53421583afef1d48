#include "tests/sdl/x_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace window_test {

namespace {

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

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

int decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool Child::start(const std::vector<std::string>& argv, const Environment& env,
                  const std::string& out_path, const std::string& err_path, int keep_fd,
                  int out_fd) {
    stop();
    status_.reset();
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = merged_environment(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(envs);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1,
                                         out_path.empty() ? "/dev/null" : out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
    const int rc =
        posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::optional<int> Child::wait(milliseconds timeout) {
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
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

bool Child::running() {
    return pid_ > 0 && !wait(milliseconds(0));
}

void Child::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = decode(status);
    pid_ = -1;
}

void Child::end(milliseconds grace) {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait(grace)) stop();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string run(const std::vector<std::string>& argv, const Environment& env, milliseconds timeout,
                std::optional<int>& code) {
    char name[] = "/tmp/window-test-run-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        code.reset();
        return "";
    }
    close(fd);
    Child child;
    std::string out;
    if (child.start(argv, env, name)) {
        code = child.wait(timeout);
        child.stop();
        out = read_file(name);
    } else {
        code.reset();
    }
    unlink(name);
    return out;
}

size_t run_records(const std::vector<std::string>& argv, size_t size, milliseconds timeout,
                   const std::function<bool(const uint8_t*)>& record) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    Child child;
    if (!child.start(argv, {}, "", "", -1, fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    close(fds[1]);
    const auto deadline = Clock::now() + timeout;
    std::vector<uint8_t> buffer(size);
    size_t filled = 0;
    size_t count = 0;
    for (bool more = true; more && Clock::now() < deadline;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fds[0], buffer.data() + filled, size - filled);
        if (n <= 0) break;
        filled += size_t(n);
        if (filled == size) {
            ++count;
            filled = 0;
            more = record(buffer.data());
        }
    }
    close(fds[0]);
    child.stop();
    return count;
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool XServer::start(int width, int height, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server picks a free display and writes its number.
    const bool started = server_.start(
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {}, "",
        "", fds[1]);
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + milliseconds(15000);
    while (started && Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (!started || number.find('\n') == std::string::npos) {
        error = started ? "Xvfb did not report a display" : "Xvfb did not start";
        server_.stop();
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

Environment XServer::environment() const {
    return {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}};
}

Image parse_ppm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    int w = 0;
    int h = 0;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    if (magic != "P6" || w <= 0 || h <= 0 || (maxval != 255 && maxval != 65535)) return {};
    in.get();  // the single whitespace before the pixels
    const size_t samples = size_t(w) * h * 3;
    const size_t sample_bytes = maxval == 255 ? 1 : 2;
    std::string raw(samples * sample_bytes, '\0');
    in.read(raw.data(), std::streamsize(raw.size()));
    if (size_t(in.gcount()) != raw.size()) return {};
    Image image{w, h, std::vector<uint8_t>(samples)};
    // 16-bit samples are big-endian; their high byte is the 8-bit value.
    for (size_t i = 0; i < samples; ++i)
        image.rgb[i] = uint8_t(raw[i * sample_bytes]);
    return image;
}

bool send_close_request(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
}

}  // namespace window_test
