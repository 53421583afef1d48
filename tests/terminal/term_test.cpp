// intro-term and intro-make --ansi end to end: the intro inside a real
// terminal (tmux, detached, 80 x 25) read with capture-pane at moments; as a
// door over a pipe, its byte stream read by libvterm; every way out leaving
// the terminal as it was; the advert rendered by ansilove; the bad calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/ansi/advert.h"
#include "lib/ansi/ansi.h"
#include "platform/terminal/picture.h"
#include "resources/resources.h"
#include "tests/support/child_process.h"
#include "tests/support/closing_message.h"
#include "tests/support/png_read.h"
#include "tests/terminal/vt_screen.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;
using testing_support::Milliseconds;
using testing_support::Output;
using Clock = std::chrono::steady_clock;

std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
            v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += v;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A tmux server of the test's own, one session of 80 x 25.
class Tmux {
public:
    Tmux()
        : socket_("intro-term-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
    ~Tmux() { run("kill-server"); }

    std::string run(const std::string& args) const {
        return command_output("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    void start(const std::string& command) const {
        run("new-session -d -s t -x 80 -y 25 " + shell_quote(command));
    }
    std::vector<std::u32string> screen() const {
        const std::string text = run("capture-pane -p -t t");
        std::vector<std::u32string> lines;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(utf32(text.substr(at, end - at)));
            at = end + 1;
        }
        lines.resize(25);
        return lines;
    }
    // "alternate cursor": 1 0 while the intro plays, 0 1 once it is put back.
    std::string modes() const {
        std::string m = run("display -p -t t '#{alternate_on} #{cursor_flag}'");
        while (!m.empty() && m.back() == '\n')
            m.pop_back();
        return m;
    }
    void keys(const std::string& keys) const { run("send-keys -t t " + keys); }
    int pane_pid() const { return std::atoi(run("display -p -t t '#{pane_pid}'").c_str()); }

private:
    static inline int count_ = 0;
    std::string socket_;
};

bool have(const char* program) {
    return !testing_support::find_program(program).empty();
}

// A folder of the test's own.
struct Folder {
    Folder() {
        path = fs::temp_directory_path() /
               ("intro-term-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    static inline int count = 0;
    fs::path path;
};

bool wait_for(const std::function<bool()>& done, Milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(Milliseconds(20));
    }
    return done();
}

// The row of the panel's top frame, -1 when none shows.
int panel_row(const std::vector<std::u32string>& screen) {
    for (int y = 0; y < static_cast<int>(screen.size()); ++y)
        if (!screen[y].empty() && screen[y][0] == U'\u250C') return y;
    return -1;
}

// The first page as the typewriter types it: its 5 x 39 cells in order.
std::u32string first_page() {
    std::u32string cells;
    for (int l = 0; l < panel::text_lines; ++l)
        for (int c = 0; c < panel::text_columns; ++c)
            cells += static_cast<char32_t>(page_text[l * (panel::text_columns + 1) + c]);
    return cells;
}

// How many of the first page's cells are typed on a screen whose whole
// panel shows: [low, high], the range spaces leave open. Fails the test when
// what shows is not a prefix of the page.
struct Typed {
    int low = -1, high = -1;
};
Typed typed_cells(const std::vector<std::u32string>& screen) {
    const int top = panel_row(screen);
    if (top < 0 || top + term::panel_rows > 25) return {};
    const std::u32string page = first_page();
    std::u32string shown;
    for (int l = 0; l < panel::text_lines; ++l) {
        std::u32string row = screen[static_cast<std::size_t>(top + 1 + 2 * l)];
        row.resize(term::columns, U' ');
        shown += row.substr(term::text_left, panel::text_columns);
    }
    int last = -1;
    for (int i = 0; i < static_cast<int>(shown.size()); ++i)
        if (shown[static_cast<std::size_t>(i)] != U' ') last = i;
    for (int i = 0; i <= last; ++i)
        EXPECT_EQ(shown[static_cast<std::size_t>(i)], page[static_cast<std::size_t>(i)])
            << "cell " << i << " of the first page";
    int high = last + 1;
    while (high < static_cast<int>(page.size()) && page[static_cast<std::size_t>(high)] == U' ')
        ++high;
    return {last + 1, high};
}

const std::string intro_term = INTRO_TERM;
const std::string intro_make = INTRO_MAKE;

std::vector<std::string> closing_lines() {
    std::vector<std::string> lines;
    const std::string text = testing_support::host_closing_message();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The closing message's lines show on the screen, in order, from some row.
bool shows_closing_message(const std::vector<std::u32string>& screen) {
    const std::vector<std::string> lines = closing_lines();
    for (std::size_t y = 0; y + lines.size() <= screen.size(); ++y) {
        bool all = true;
        for (std::size_t i = 0; i < lines.size() && all; ++i) {
            std::u32string row = screen[y + i];
            while (!row.empty() && row.back() == U' ')
                row.pop_back();
            all = row == utf32(lines[i]);
        }
        if (all) return true;
    }
    return false;
}

// Once the intro has ended in tmux, run by a shell that wrote its settings
// to `before` and `after` and its exit code to `rc`: the closing message on
// the main screen, the cursor shown, the settings as they were, code 0.
void expect_left_as_it_came(const Tmux& tmux, const Folder& dir) {
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "after"); }, Milliseconds(5000)));
    std::this_thread::sleep_for(Milliseconds(100));
    EXPECT_TRUE(shows_closing_message(tmux.screen()));
    EXPECT_EQ(tmux.modes(), "0 1");
    EXPECT_EQ(testing_support::read_file(dir / "before"),
              testing_support::read_file(dir / "after"));
    EXPECT_EQ(testing_support::read_file(dir / "rc"), "0\n");
}

// The intro in tmux in the shell `shell` runs (its settings written to
// before and after), for one colour mode each.
class InTmux : public ::testing::TestWithParam<const char*> {};

// The page's characters appear in order, at the typewriter's pace of one
// every second frame of 70.086 a second; after Esc, the closing message, the
// main screen, the cursor and the settings are back.
TEST_P(InTmux, TypesThePageAtItsPaceAndLeavesAsItCame) {
    if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
    Folder dir;
    Tmux tmux;
    tmux.start("stty -g > " + dir / "before" + "; " + intro_term + " --colours " + GetParam() +
               "; echo $? > " + dir / "rc" + "; stty -g > " + dir / "after" + "; sleep 60");
    ASSERT_TRUE(wait_for([&] { return panel_row(tmux.screen()) >= 0; }, Milliseconds(10000)));
    const auto t0 = Clock::now();
    EXPECT_EQ(tmux.modes(), "1 0");
    // Two moments a second and a half apart, each when the whole panel shows.
    const double moments[] = {1.0, 2.5};
    Typed typed[2];
    double at[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
        std::this_thread::sleep_until(t0 + std::chrono::duration<double>(moments[m]));
        ASSERT_TRUE(wait_for(
            [&] {
                at[m] = std::chrono::duration<double>(Clock::now() - t0).count();
                typed[m] = typed_cells(tmux.screen());
                return typed[m].low >= 0;
            },
            Milliseconds(1500)));
    }
    constexpr double cells_per_second = 70.086 / frames_per_character;
    for (int m = 0; m < 2; ++m) {
        EXPECT_GE(typed[m].high, cells_per_second * at[m] - 12) << "at " << at[m] << " s";
        EXPECT_LE(typed[m].low, cells_per_second * (at[m] + 0.3) + 12) << "at " << at[m] << " s";
    }
    const double rate = (typed[1].low - typed[0].high) / (at[1] - at[0]);
    const double rate_high = (typed[1].high - typed[0].low) / (at[1] - at[0]);
    EXPECT_LE(rate, cells_per_second * 1.2);
    EXPECT_GE(rate_high, cells_per_second * 0.8);

    tmux.keys("Escape");
    expect_left_as_it_came(tmux, dir);
}

INSTANTIATE_TEST_SUITE_P(Colours, InTmux, ::testing::Values("16", "256", "24bit"),
                         [](const auto& p) {
                             return std::string(p.param) == "24bit" ? std::string("truecolour")
                                                                    : "c" + std::string(p.param);
                         });

// Every way out leaves the terminal as it was: its settings, the main screen,
// the cursor, and the closing message printed.
struct Exit {
    const char* name;
    const char* keys;  // tmux keys, or
    int signal;        // a signal to the intro
};

class WayOut : public ::testing::TestWithParam<Exit> {};

TEST_P(WayOut, LeavesTheTerminalAsItWas) {
    if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
    const Exit& e = GetParam();
    Folder dir;
    Tmux tmux;
    tmux.start("stty -g > " + dir / "before" + "; " + intro_term + "; echo $? > " + dir / "rc" +
               "; stty -g > " + dir / "after" + "; sleep 60");
    ASSERT_TRUE(wait_for([&] { return panel_row(tmux.screen()) >= 0; }, Milliseconds(10000)));
    if (e.keys != nullptr) {
        tmux.keys(e.keys);
    } else {
        // The intro is the shell's one child.
        const int shell = tmux.pane_pid();
        const std::string children = testing_support::read_file(
            "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
        const int pid = std::atoi(children.c_str());
        ASSERT_GT(pid, 0);
        kill(pid, e.signal);
    }
    expect_left_as_it_came(tmux, dir);
}

INSTANTIATE_TEST_SUITE_P(Exits, WayOut,
                         ::testing::Values(Exit{"q", "q", 0}, Exit{"ctrl_c", "C-c", 0},
                                           Exit{"sigterm", nullptr, SIGTERM},
                                           Exit{"sighup", nullptr, SIGHUP}),
                         [](const auto& p) { return std::string(p.param.name); });

// Ctrl+Z in a shell with job control: the shell's screen and settings are
// back while the intro is stopped, and nothing is typed meanwhile; after fg,
// the intro takes the terminal again, draws its whole screen anew over the
// shell's, goes on typing where it stopped, and Esc still ends it with the
// closing message. dash, as it leaves a stopped job's settings as the job
// left them (bash puts its own back, which would hide a setting left raw).
TEST(IntroTerm, CtrlZStopsItAsTheShellLeftItAndFgDrawsItAgain) {
    if (!have("tmux") || !have("dash")) GTEST_SKIP() << "tmux or dash is not installed";
    Folder dir;
    Tmux tmux;
    tmux.start("env PS1='ready> ' dash -i");
    auto type = [&](const std::string& line) { tmux.keys(shell_quote(line) + " Enter"); };
    auto shows = [&](const std::u32string& text) {
        for (const std::u32string& row : tmux.screen())
            if (row.find(text) != std::u32string::npos) return true;
        return false;
    };
    // A line the shell's command wrote whole.
    auto written = [&](const std::string& name) {
        const std::string text = testing_support::read_file(dir / name);
        return !text.empty() && text.back() == '\n';
    };
    ASSERT_TRUE(wait_for([&] { return shows(U"ready>"); }, Milliseconds(5000)));
    type("stty -g > " + dir / "before");
    ASSERT_TRUE(wait_for([&] { return written("before"); }, Milliseconds(5000)));
    type(intro_term);
    ASSERT_TRUE(wait_for([&] { return typed_cells(tmux.screen()).low > 0; }, Milliseconds(10000)));
    const Typed before = typed_cells(tmux.screen());
    const auto stopped = Clock::now();
    tmux.keys("C-z");
    ASSERT_TRUE(wait_for([&] { return shows(U"Stopped"); }, Milliseconds(5000)));
    EXPECT_EQ(tmux.modes(), "0 1");
    EXPECT_LT(panel_row(tmux.screen()), 0);
    type("stty -g > " + dir / "stopped");
    ASSERT_TRUE(wait_for([&] { return written("stopped"); }, Milliseconds(5000)));
    EXPECT_EQ(testing_support::read_file(dir / "stopped"),
              testing_support::read_file(dir / "before"));
    // Long enough stopped that a clock that had gone on would show it: 70
    // characters' time.
    std::this_thread::sleep_until(stopped + Milliseconds(2000));

    const auto continued = Clock::now();
    type("fg");
    Typed after;
    ASSERT_TRUE(wait_for(
        [&] {
            after = typed_cells(tmux.screen());
            return after.low >= 0 && !shows(U"ready>");
        },
        Milliseconds(5000)));
    const double running = std::chrono::duration<double>(Clock::now() - continued).count();
    EXPECT_EQ(tmux.modes(), "1 0");
    constexpr double cells_per_second = 70.086 / frames_per_character;
    EXPECT_GE(after.high, before.low);
    EXPECT_LE(after.low, before.high + cells_per_second * (running + 0.3) + 12);

    tmux.keys("Escape");
    ASSERT_TRUE(wait_for([&] { return shows_closing_message(tmux.screen()); }, Milliseconds(5000)));
    EXPECT_EQ(tmux.modes(), "0 1");
    type("echo $? > " + dir / "rc" + "; stty -g > " + dir / "after");
    ASSERT_TRUE(wait_for([&] { return written("after"); }, Milliseconds(5000)));
    EXPECT_EQ(testing_support::read_file(dir / "after"),
              testing_support::read_file(dir / "before"));
    EXPECT_EQ(testing_support::read_file(dir / "rc"), "0\n");
}

// The screen follows the terminal's size: centred on a larger one, its
// middle on a smaller one, with the size it needs on the bottom row.
TEST(IntroTerm, FollowsTheTerminalsSize) {
    if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
    Tmux tmux;
    tmux.start(intro_term + "; sleep 60");
    ASSERT_TRUE(wait_for([&] { return panel_row(tmux.screen()) >= 0; }, Milliseconds(10000)));
    tmux.run("set-option -t t window-size manual");
    // The panel's top left corner, 10 columns in.
    auto corner_at = [&](std::size_t column) {
        for (const std::u32string& row : tmux.screen())
            if (row.size() > column && row[column] == U'\u250C') return true;
        return false;
    };
    const std::u32string note = U"intro-term needs 80x25; this terminal is 60x20";
    auto bottom_row = [&](int rows) {
        std::vector<std::u32string> screen = tmux.screen();
        return screen[static_cast<std::size_t>(rows - 1)];
    };
    tmux.run("resize-window -t t -x 100 -y 31");
    EXPECT_TRUE(wait_for([&] { return corner_at(10); }, Milliseconds(5000)));
    EXPECT_EQ(bottom_row(25).find(U"needs"), std::u32string::npos);
    // 60 columns: the frame's top row shows as a line from edge to edge.
    tmux.run("resize-window -t t -x 60 -y 20");
    EXPECT_TRUE(wait_for(
        [&] {
            for (const std::u32string& row : tmux.screen())
                if (row.size() >= 60 && row.substr(0, 60) == std::u32string(60, U'\u2500'))
                    return true;
            return false;
        },
        Milliseconds(5000)));
    EXPECT_EQ(bottom_row(20).substr(7, note.size()), note);
    // Back to the size it needs: the note is gone.
    tmux.run("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(wait_for([&] { return bottom_row(25).find(U"needs") == std::u32string::npos; },
                         Milliseconds(5000)));
    tmux.keys("Escape");
}

// At a size given, as for a door's caller, the screen's middle shows and no
// note: the caller has no size to change.
TEST(IntroTerm, AGivenSizeShowsNoNote) {
    Folder dir;
    Child child;
    ASSERT_TRUE(child.start({intro_term, "--size", "60x20", "--frames", "20"}, {},
                            Output::to_file(dir / "out")));
    ASSERT_EQ(child.wait(Milliseconds(20000)), 0);
    const std::string out = testing_support::read_file(dir / "out");
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(out.find("needs"), std::string::npos);
}

// A closed output (the caller gone, a pipe's reader ended) ends the intro,
// and the terminal its keys came from gets its settings back.
TEST(IntroTerm, AClosedOutputEndsItAndPutsTheTerminalBack) {
    if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
    Folder dir;
    Tmux tmux;
    tmux.start("bash -c " +
               shell_quote("stty -g > " + dir / "before" + "; " + intro_term +
                           " | head -c 3000 > /dev/null; echo ${PIPESTATUS[0]} > " + dir / "rc" +
                           "; stty -g > " + dir / "after" + "; sleep 60"));
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "after"); }, Milliseconds(10000)));
    EXPECT_EQ(tmux.modes(), "0 1");
    EXPECT_EQ(testing_support::read_file(dir / "before"),
              testing_support::read_file(dir / "after"));
    EXPECT_EQ(testing_support::read_file(dir / "rc"), "0\n");
}

// As a door over a pipe, in 16 colours and CP437: the stream read by a
// terminal emulator shows the intro's screen, the first page typed as far
// as its frames took it, in the panel's colours; then, on a cleared screen,
// the closing message in DOS's line ends.
TEST(IntroTerm, PlaysAsADoorInSixteenColoursAndCp437) {
    Folder dir;
    Child child;
    ASSERT_TRUE(child.start(
        {intro_term, "--colours", "16", "--cp437", "--size", "80x25", "--frames", "350"}, {},
        Output::to_file(dir / "out"), Output::to_file(dir / "err")));
    ASSERT_EQ(child.wait(Milliseconds(20000)), 0) << testing_support::read_file(dir / "err");
    EXPECT_EQ(testing_support::read_file(dir / "err"), "");
    const std::string out = testing_support::read_file(dir / "out");
    const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
    const std::size_t end = out.rfind(leave);
    ASSERT_NE(end, std::string::npos);
    testing_support::VtScreen vt(80, 25, false);
    vt.feed(out.substr(0, end));
    std::vector<std::u32string> screen;
    for (int y = 0; y < 25; ++y)
        screen.push_back(vt.row(y));
    const int top = panel_row(screen);
    ASSERT_GE(top, 0);
    const std::u32string page = first_page();
    // 350 frames: the first page's first 174 or so cells.
    int typed = 0;
    for (int l = 0; l < panel::text_lines && top + 1 + 2 * l < 25; ++l)
        for (int c = 0; c < panel::text_columns; ++c) {
            const char32_t ch = screen[static_cast<std::size_t>(top + 1 + 2 * l)]
                                      [static_cast<std::size_t>(term::text_left + c)];
            const std::size_t i = static_cast<std::size_t>(l * panel::text_columns + c);
            if (ch != U' ') {
                EXPECT_EQ(ch, page[i]) << "cell " << i;
                typed = static_cast<int>(i) + 1;
            }
        }
    if (top + term::panel_rows <= 25) {
        EXPECT_GE(typed, 165);
        EXPECT_LE(typed, 176);
    }
    // The panel's fill and its finished text, in the VGA's colours: a
    // background of the eight, the text readable on it.
    const ansi::Cell frame_cell = vt.cell(0, top, ansi::Colours::vga16);
    EXPECT_EQ(frame_cell.ch, U'\u250C');
    EXPECT_LT(frame_cell.bg, 8u);
    const ansi::Cell text_cell = vt.cell(term::text_left + 10, top + 1, ansi::Colours::vga16);
    EXPECT_EQ(text_cell.ch, U'V');
    EXPECT_EQ(text_cell.bg, frame_cell.bg);
    EXPECT_NE(text_cell.fg, text_cell.bg);

    vt.feed(out.substr(end));
    const std::vector<std::string> lines = closing_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::u32string row = vt.row(static_cast<int>(i));
        while (!row.empty() && row.back() == U' ')
            row.pop_back();
        EXPECT_EQ(row, utf32(lines[i]));
    }
    EXPECT_NE(out.find(testing_support::dos_closing_message(), end), std::string::npos);
}

// --baud paces what it sends to the line's speed, ten bits a byte.
TEST(IntroTerm, KeepsToTheLineSpeedGiven) {
    Folder dir;
    Child child;
    const auto start = Clock::now();
    ASSERT_TRUE(child.start({intro_term, "--size", "80x25", "--baud", "28800", "--frames", "210"},
                            {}, Output::to_file(dir / "out")));
    ASSERT_EQ(child.wait(Milliseconds(30000)), 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double bytes = static_cast<double>(testing_support::read_file(dir / "out").size());
    EXPECT_LE(bytes / seconds, 2880 * 1.1) << bytes << " bytes in " << seconds << " s";
    EXPECT_GE(bytes / seconds, 2880 * 0.5) << bytes << " bytes in " << seconds << " s";
}

// --- The advert --------------------------------------------------------------

std::string write_pages(const Folder& dir, const std::string& first_line) {
    std::string text;
    for (int p = 0; p < 4; ++p) {
        if (p > 0) text += "---\n";
        for (int l = 0; l < 5; ++l) {
            std::string line = p == 0 && l == 1 ? first_line : "";
            line.resize(39, ' ');
            text += "|" + line + "|\n";
        }
    }
    const std::string path = dir / "pages.txt";
    std::ofstream(path) << text;
    return path;
}

// intro-make --ansi, with the other make options: ansilove renders the file
// at 640 pixels wide, its SAUCE fields read back, and the logo's cells in
// the rendering decode to the PSNR the benchmark reports for the advert's
// cells.
TEST(IntroMakeAnsi, AnsiloveRendersItAndItsSauceReadsBack) {
    if (!have("ansilove")) GTEST_SKIP() << "ansilove is not installed";
    Folder dir;
    const std::string pages = write_pages(dir, "      N I G H T   O W L");
    std::optional<int> code;
    testing_support::run({intro_make, "-o", dir / "OWL.EXE", "--ansi", dir / "OWL.ANS", "--pages",
                          pages, "--panel-colour", "#16324F", "--text-colour", "#F2E6A0"},
                         {{"SOURCE_DATE_EPOCH", "773020800"}}, Milliseconds(20000), code);
    ASSERT_EQ(code, 0);
    const std::string file = testing_support::read_file(dir / "OWL.ANS");
    ansi::Sauce sauce;
    ASSERT_TRUE(ansi::read_sauce(ansi::Bytes(file.begin(), file.end()), sauce));
    EXPECT_EQ(sauce.title, "NIGHT OWL");
    EXPECT_EQ(sauce.group, "VeLMoRaNTH");  // the template's closing message
    EXPECT_EQ(sauce.date, "19940701");
    EXPECT_EQ(sauce.columns, 80);
    EXPECT_EQ(sauce.lines, 50);
    EXPECT_EQ(sauce.file_size + 1 + ansi::sauce_size, file.size());

    testing_support::run({"ansilove", "-o", dir / "OWL.png", dir / "OWL.ANS"}, {},
                         Milliseconds(20000), code);
    ASSERT_EQ(code, 0);
    const testing_support::RgbImage png =
        testing_support::read_png_rgb(testing_support::read_file(dir / "OWL.png"));
    ASSERT_TRUE(png.ok()) << png.error;
    EXPECT_EQ(png.width, 640u);
    EXPECT_EQ(png.height, 16u * 50);
    // A half block's halves: 8 of a cell's 16 pixel rows each.
    std::vector<ansi::Cell> cells(80 * 25);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t top = png.at(8 * x + 3, 16 * y + 3);
            const std::uint32_t bottom = png.at(8 * x + 3, 16 * y + 12);
            cells[static_cast<std::size_t>(y) * 80 + x] = {ansi::upper_half, top, bottom};
        }
    std::vector<std::uint8_t> rgb;
    const ansi::Bytes picture(picture_file, picture_file + picture_file_size);
    ASSERT_EQ(ansi::logo_rgb(picture, rgb), "");
    const std::vector<ansi::Rgbf> reference = ansi::box_filter(rgb.data(), 320, 200, 80, 50);
    const std::vector<ansi::Cell> fitted =
        ansi::half_blocks(rgb.data(), 320, 200, 80, 25, ansi::advert_mode);
    EXPECT_NEAR(ansi::psnr(cells, reference, 80, 25, ansi::Colours::truecolour),
                ansi::psnr(fitted, reference, 80, 25, ansi::Colours::vga16), 0.05);
}

// A bad call is one line, and nothing is written.
struct BadCall {
    const char* name;
    std::vector<std::string> args;  // "DIR/" is the test's folder
    int code;
    const char* says;
};

void PrintTo(const BadCall& call, std::ostream* os) {
    *os << call.name;
}

class IntroMakeAnsiBadCall : public ::testing::TestWithParam<BadCall> {};

TEST_P(IntroMakeAnsiBadCall, IsOneLineAndWritesNothing) {
    Folder dir;
    std::ofstream(dir / "pages.txt") << "not pages\n";
    std::vector<std::string> argv{intro_make};
    for (std::string a : GetParam().args) {
        if (a.rfind("DIR/", 0) == 0) a = dir / a.substr(4);
        argv.push_back(a);
    }
    std::optional<int> code;
    testing_support::run(argv, {}, Milliseconds(20000), code, Output::to_file(dir / "err"));
    EXPECT_EQ(code, GetParam().code);
    const std::string err = testing_support::read_file(dir / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "OUT.ANS"));
    EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
    EXPECT_EQ(testing_support::read_file(dir / "pages.txt"), "not pages\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, IntroMakeAnsiBadCall,
    ::testing::Values(
        BadCall{"no_value", {"--ansi"}, 2, "usage: intro-make"},
        BadCall{"empty", {"--ansi", ""}, 2, "usage: intro-make"},
        BadCall{"no_folder", {"--ansi", "DIR/none/OUT.ANS"}, 1, "does not exist"},
        BadCall{
            "an_input", {"--ansi", "DIR/pages.txt", "--pages", "DIR/pages.txt"}, 1, "is the input"},
        BadCall{"bad_pages",
                {"-o", "DIR/OUT.EXE", "--ansi", "DIR/OUT.ANS", "--pages", "DIR/pages.txt"},
                1,
                "pages.txt:"}),
    [](const auto& p) { return std::string(p.param.name); });

class IntroTermBadCall : public ::testing::TestWithParam<BadCall> {};

TEST_P(IntroTermBadCall, IsOneLine) {
    Folder dir;
    std::vector<std::string> argv{intro_term};
    for (const std::string& a : GetParam().args)
        argv.push_back(a.rfind("DIR/", 0) == 0 ? dir / a.substr(4) : a);
    std::optional<int> code;
    const std::string out =
        testing_support::run(argv, {}, Milliseconds(20000), code, Output::to_file(dir / "err"));
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(out, "");  // not a byte to the terminal
    const std::string err = testing_support::read_file(dir / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, IntroTermBadCall,
    ::testing::Values(BadCall{"colours", {"--colours", "8"}, 2, "--colours takes 16, 256 or 24bit"},
                      BadCall{"size", {"--size", "80"}, 2, "--size takes COLSxROWS"},
                      BadCall{"baud", {"--baud", "12"}, 2, "--baud takes"},
                      BadCall{"option", {"--bogus"}, 2, "unknown option '--bogus'"},
                      BadCall{"two_files", {"a.exe", "b.exe"}, 2, "unexpected argument 'b.exe'"},
                      BadCall{"no_file", {"DIR/nope.exe"}, 1, "intro-term: "}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
