// intro-term: the intro in the terminal it runs in, in real time, on the
// host's VGA model; or, with standard input and output not a terminal, as a
// BBS door for the caller at the other end of them.
//
// This thread runs the intro's frame loop as the wall clock makes its frames
// due (70.086 a second) and draws every second one, the typewriter's pace,
// as terminal cells (platform/terminal/picture.h), sending only the cells
// that changed (lib/ansi). Esc or q, Ctrl+C, SIGTERM, SIGHUP and a closed
// output put the Esc make code at the keyboard controller's port, so the
// intro leaves through its own exit path; then the terminal is put back as
// it was (its settings, the main screen, the cursor, the colours) and the
// closing message printed. Ctrl+Z puts it back the same way before the
// process stops, and on its continuing the intro takes the terminal again
// and draws the whole screen anew, its clock going on from where it stopped.
//
// No terminfo: the sequences sent (SGR colours, cursor position and forward,
// DECTCEM, the alternate screen) are the ones every terminal and BBS client
// in use understands, and a door's caller is a terminal the host's terminfo
// database may not know, so what the intro sends never depends on what that
// database holds.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "lib/ansi/ansi.h"
#include "lib/exe/exe_resources.h"
#include "lib/io/program.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/terminal/picture.h"
#include "resources/resources.h"
#include "video/vga.h"

namespace {

constexpr io::Program program{
    "intro-term",
    "intro-term [--colours 16|256|24bit] [--cp437] [--size COLSxROWS] [--baud N] [--frames N] "
    "[[--exe] INTRO.EXE]",
    "Plays the intro in this terminal until Esc or q is pressed, then prints its\n"
    "closing message. The colours follow COLORTERM and TERM unless --colours is\n"
    "given; --cp437 sends CP437 for a BBS client instead of UTF-8. With standard\n"
    "input and output not a terminal it runs as a BBS door over them, at\n"
    "--size (80x25 unless given); --baud paces what it sends to a modem's speed.\n"
    "--frames ends it after that many of the VGA's frames, as Esc would.\n"
    "Given an INTRO.EXE (one intro-make made), plays its pictures and text instead.\n"};

// What the signals ask for; the loop acts on them between frames.
volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_asked = 0;  // SIGTSTP: Ctrl+Z
volatile std::sig_atomic_t continued = 0;      // SIGCONT: fg, bg, or a SIGSTOP's end

extern "C" void on_stop(int signal) {
    stop_signal = signal;
}
extern "C" void on_resize(int) {
    resized = 1;
}
extern "C" void on_suspend(int) {
    suspend_asked = 1;
}
extern "C" void on_continue(int) {
    continued = 1;
}

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Options {
    bool colours_given = false;
    ansi::Colours colours = ansi::Colours::vga16;
    bool cp437 = false;
    int columns = 0, rows = 0;  // 0: the terminal's
    long baud = 0;              // 0: as fast as the output takes it
    long frames = 0;            // 0: until a key or a signal
    std::string exe;            // empty: the resources built in
};

bool read_number(const std::string& text, long low, long high, long& out) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stol(text);
    return out >= low && out <= high;
}

Options read_options(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    if (io::Program::asks_for_help(args)) std::exit(program.help());
    Options o;
    bool size_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) std::exit(program.usage(io::needs_value(a)));
            return args[++i];
        };
        if (a == "--colours") {
            if (o.colours_given) std::exit(program.usage(io::given_twice(a)));
            const std::string& v = value();
            o.colours_given = true;
            if (v == "16")
                o.colours = ansi::Colours::vga16;
            else if (v == "256")
                o.colours = ansi::Colours::xterm256;
            else if (v == "24bit")
                o.colours = ansi::Colours::truecolour;
            else
                std::exit(program.usage("--colours takes 16, 256 or 24bit, not '" + v + "'"));
        } else if (a == "--cp437") {
            if (o.cp437) std::exit(program.usage(io::given_twice(a)));
            o.cp437 = true;
        } else if (a == "--size") {
            if (size_given) std::exit(program.usage(io::given_twice(a)));
            size_given = true;
            const std::string& v = value();
            const std::size_t x = v.find('x');
            long c = 0;
            long r = 0;
            if (x == std::string::npos || !read_number(v.substr(0, x), 1, 1000, c) ||
                !read_number(v.substr(x + 1), 1, 1000, r))
                std::exit(program.usage("--size takes COLSxROWS, such as 80x25, not '" + v + "'"));
            o.columns = static_cast<int>(c);
            o.rows = static_cast<int>(r);
        } else if (a == "--baud") {
            if (o.baud != 0) std::exit(program.usage(io::given_twice(a)));
            const std::string& v = value();
            if (!read_number(v, 300, 100000000, o.baud))
                std::exit(program.usage("--baud takes a speed of 300 or more, not '" + v + "'"));
        } else if (a == "--frames") {
            if (o.frames != 0) std::exit(program.usage(io::given_twice(a)));
            const std::string& v = value();
            if (!read_number(v, 1, 100000000, o.frames))
                std::exit(program.usage("--frames takes a count of 1 or more, not '" + v + "'"));
        } else if (a == "--exe" || !io::is_option(a)) {
            if (!o.exe.empty()) std::exit(program.usage(io::unexpected_argument(a)));
            const std::string& file = a == "--exe" ? value() : a;
            if (file.empty()) std::exit(program.usage(io::empty_value("INTRO.EXE")));
            o.exe = file;
        } else {
            std::exit(program.usage(io::unknown_option(a)));
        }
    }
    return o;
}

// The colours the terminal shows, as its environment tells them.
ansi::Colours colours_of_environment() {
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ansi::Colours::truecolour;
    const char* term = std::getenv("TERM");
    if (term != nullptr) {
        if (std::strstr(term, "direct") != nullptr) return ansi::Colours::truecolour;
        if (std::strstr(term, "256") != nullptr) return ansi::Colours::xterm256;
    }
    return ansi::Colours::vga16;
}

// The terminal at the other end of standard input and output: its settings,
// kept to be put back, and what is sent, paced to a line speed.
class Terminal {
public:
    explicit Terminal(long baud) : bytes_per_second_(baud / 10) {
        in_tty_ = isatty(STDIN_FILENO) == 1;
        out_tty_ = isatty(STDOUT_FILENO) == 1;
    }
    ~Terminal() { restore_settings(); }

    bool door() const { return !out_tty_; }

    // Keys one at a time, unechoed; Ctrl+C and Ctrl+Z still signals. The
    // settings put back are the ones found the first time: on entering
    // again after a stop, the terminal may still be as this left it.
    void enter() {
        if (in_tty_ && !saved_known_) saved_known_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (saved_known_) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            changed_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
        }
    }

    void restore_settings() {
        if (changed_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        changed_ = false;
    }

    // The terminal's size, or false when it has none to tell.
    bool size(int& columns, int& rows) const {
        winsize ws{};
        for (const int fd : {STDOUT_FILENO, STDIN_FILENO})
            if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
                ws.ws_row > 0) {
                columns = ws.ws_col;
                rows = ws.ws_row;
                return true;
            }
        return false;
    }

    // Sends `bytes` whole, unless the output closed or, when paced, a signal
    // came meanwhile (then the exit's or the stop's reset follows at once,
    // and a stop's end draws the whole screen again). False once the output
    // is closed.
    bool send(const std::string& bytes, bool may_stop = true) {
        if (closed_) return false;
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t n = bytes.size() - at;
            if (bytes_per_second_ > 0) {
                // A hundredth of a second's worth at a time, each when the
                // line has sent the one before it.
                n = std::min<std::size_t>(n, static_cast<std::size_t>(bytes_per_second_ / 100 + 1));
                const int64_t now = wall_ns();
                if (line_free_ns_ < now) line_free_ns_ = now;
                if (line_free_ns_ > now)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(line_free_ns_ - now));
                if (may_stop && (stop_signal != 0 || suspend_asked != 0)) return true;
            }
            const ssize_t w = ::write(STDOUT_FILENO, bytes.data() + at, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    pollfd p{STDOUT_FILENO, POLLOUT, 0};
                    poll(&p, 1, 100);
                    continue;
                }
                closed_ = true;  // EPIPE, EIO: the caller or the terminal is gone
                return false;
            }
            at += static_cast<std::size_t>(w);
            if (bytes_per_second_ > 0)
                line_free_ns_ += static_cast<int64_t>(w) * 1'000'000'000 / bytes_per_second_;
        }
        return true;
    }

    // Whether the line has sent all it was given (always, unpaced).
    bool idle() const { return bytes_per_second_ == 0 || line_free_ns_ <= wall_ns(); }
    bool closed() const { return closed_; }

    // Reads the keys waiting, for up to `wait_ns`: true when one of them
    // ends the intro (Esc on its own, not a key's escape sequence, or q).
    bool quit_key(int64_t wait_ns) {
        if (input_ended_) {
            if (wait_ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait_ns));
            return false;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ms = wait_ns > 0 ? static_cast<int>((wait_ns + 999'999) / 1'000'000) : 0;
        if (poll(&p, 1, ms) <= 0) return false;
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            input_ended_ = true;
            return false;
        }
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            // No more keys (a door's input at its end): the intro goes on.
            input_ended_ = true;
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == 'q' || buffer[i] == 'Q') return true;
            if (buffer[i] == '\x1b') {
                // A key's sequence goes on at once (ESC [ A); Esc alone doesn't.
                if (i + 1 == n || buffer[i + 1] == '\x1b') return true;
                ++i;
            }
        }
        return false;
    }

private:
    bool in_tty_ = false;
    bool out_tty_ = false;
    bool saved_known_ = false;
    bool changed_ = false;
    bool closed_ = false;
    bool input_ended_ = false;
    termios saved_{};
    long bytes_per_second_;
    int64_t line_free_ns_ = 0;
};

void on(int signal, void (*handler)(int)) {
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    a.sa_flags = 0;  // no restart: a poll wakes at once
    sigaction(signal, &a, nullptr);
}

// A frame's period in nanoseconds as the exact fraction period_num /
// period_den: the frame's dots over the dot clock.
constexpr uint64_t ns_gcd =
    std::gcd(uint64_t{1'000'000'000}, uint64_t{model::VgaModel::dot_clock_hz});
constexpr uint64_t period_num =
    uint64_t{model::VgaModel::dots_per_frame} * (1'000'000'000 / ns_gcd);
constexpr uint64_t period_den = model::VgaModel::dot_clock_hz / ns_gcd;

// The wall time frame `frame` of the model is due at, from `origin`.
int64_t due_ns(int64_t origin, uint64_t frame) {
    return origin + static_cast<int64_t>(frame * period_num / period_den);
}

// The origin that makes `frame` due at `now`: the clock going on from there.
int64_t origin_for(int64_t now, uint64_t frame) {
    return now - due_ns(0, frame);
}

constexpr char enter_screen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char leave_screen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Text mode's cleared screen, for a door's caller, whose client may keep no
// second screen.
constexpr char clear_screen[] = "\x1b[0m\x1b[2J\x1b[H";
// The model's frames drawn: every second one, as often as the typewriter
// places a character.
constexpr uint32_t frames_per_draw = frames_per_character;
// Later than this many frames (the machine was busy, say), the clock moves
// on instead of racing to catch up. A slow line only makes frames go unshown:
// the intro keeps its time, as a caller's modem made it.
constexpr uint32_t max_lag_frames = 5 * 70;

// Ctrl+Z: the terminal put back as on leaving, then the stop SIGTSTP makes
// by itself, so that the shell sees its job stopped as any other. A door's
// caller sees nothing of it: only the settings of a terminal the keys come
// from are put back. Returns once continued (at once in an orphaned process
// group, where the stop is not made, as no shell is there to continue it).
void stop_here(Terminal& terminal) {
    if (!terminal.door()) terminal.send(leave_screen, false);
    terminal.restore_settings();
    on(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    on(SIGTSTP, on_suspend);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    exe::HostResources resources;
    if (!options.exe.empty()) {
        if (std::string error = exe::load_resources_from_file(options.exe, resources);
            !error.empty())
            return program.fail(error);
        exe::bind_resources(resources);
    }

    Terminal terminal(options.baud);
    ansi::Mode mode;
    mode.colours = options.colours_given ? options.colours : colours_of_environment();
    mode.charset = options.cp437 ? ansi::Charset::cp437 : ansi::Charset::utf8;
    // A BBS client takes the bright colours as ANSI.SYS did; xterm's
    // descendants take SGR 90-107.
    mode.bright_backgrounds = !options.cp437;
    int columns = term::columns;
    int rows = term::rows;
    const bool follow_size = options.columns == 0;
    if (!follow_size) {
        columns = options.columns;
        rows = options.rows;
    } else {
        terminal.size(columns, rows);
    }

    std::signal(SIGPIPE, SIG_IGN);
    on(SIGINT, on_stop);
    on(SIGTERM, on_stop);
    on(SIGHUP, on_stop);
    on(SIGWINCH, on_resize);
    on(SIGTSTP, on_suspend);
    on(SIGCONT, on_continue);

    auto machine = std::make_unique<model::Machine>();
    auto panel = std::make_unique<term::PanelText>();
    model::Session session;
    terminal.enter();
    terminal.send(enter_screen, false);
    ansi::Screen screen(mode, columns, rows);
    // A terminal smaller than the screen shows its middle and, on the bottom
    // row, the size it would need, black on the VGA's grey. Not at a given
    // --size: a door's caller has no size to change.
    const ansi::Colour note_ink = ansi::nearest(ansi::Rgb{0x00, 0x00, 0x00}, mode.colours);
    const ansi::Colour note_paper =
        ansi::nearest(ansi::Rgb{0xAA, 0xAA, 0xAA}, mode.colours, mode.background_limit());
    auto follow_terminal = [&] {
        screen.resize(columns, rows);
        if (follow_size) screen.set_note(term::size_note(columns, rows), note_ink, note_paper);
    };
    follow_terminal();
    std::vector<ansi::Cell> cells;
    std::string bytes;

    session.start(*machine);
    panel->follow(session.typer(), font_strip);
    int64_t origin = wall_ns();
    uint64_t next_draw = 0;
    bool leaving = false;
    // Esc at the keyboard controller's port: the intro leaves by its own way.
    auto press_esc = [&] {
        leaving = true;
        machine->keyboard_data = vga::scan_code::escape_make;
    };
    for (;;) {
        if (!leaving && (stop_signal != 0 || terminal.closed() ||
                         (options.frames > 0 && session.frame_number() >= options.frames)))
            press_esc();
        if (suspend_asked != 0 && !leaving) {
            suspend_asked = 0;
            stop_here(terminal);
            continued = 1;
        }
        if (continued != 0) {
            // Back from a stop (ours, or a SIGSTOP's): the terminal taken
            // again, the whole screen drawn now, the intro going on from the
            // frame it stopped at. What the terminal showed meanwhile, and
            // its size, are unknown.
            continued = 0;
            terminal.enter();
            if (!terminal.door()) terminal.send(enter_screen, false);
            if (follow_size) terminal.size(columns, rows);
            follow_terminal();
            origin = origin_for(wall_ns(), session.frame_number());
            next_draw = session.frame_number();
        }
        if (resized != 0) {
            resized = 0;
            if (follow_size && terminal.size(columns, rows)) {
                follow_terminal();
                terminal.send("\x1b[0m\x1b[2J");
            }
        }
        // The intro's turns up to the frame due now.
        const int64_t now = wall_ns();
        uint64_t due = static_cast<uint64_t>(now - origin) * period_den / period_num + 1;
        if (due > session.frame_number() + max_lag_frames) {
            origin = origin_for(now, session.frame_number());
            due = session.frame_number() + 1;
        }
        bool done = false;
        while (session.frame_number() < due || leaving) {
            const bool ended = session.step();
            panel->follow(session.typer(), font_strip);
            if (ended) {
                done = true;
                break;
            }
        }
        if (done) break;

        const uint32_t frame = session.frame_number();
        if (frame >= next_draw && terminal.idle() && !terminal.closed()) {
            term::compose(machine->vga.frame(), machine->vga.line_compare(), *panel, mode, cells);
            bytes.clear();
            screen.draw(cells, term::columns, term::rows, bytes);
            terminal.send(bytes);
            next_draw = frame + frames_per_draw;
        }
        const int64_t wake = due_ns(origin, session.frame_number());
        if (terminal.quit_key(wake - wall_ns()) && !leaving) press_esc();
    }
    session.exit();

    // Text mode, then the closing message, as the intro prints it: on a
    // terminal below what the shell showed before, for a door's caller on a
    // cleared screen from its top left, in DOS's own CR LF line ends.
    std::string leave = leave_screen;
    if (terminal.door()) leave += clear_screen;
    terminal.send(leave, false);
    terminal.restore_settings();
    if (terminal.door()) {
        terminal.send(std::string(machine->console_text, machine->console_length), false);
    } else {
        const model::Text text = session.closing_text();
        terminal.send(std::string(text.text, text.length), false);
    }
    return session.exit_code();
}
