// The intro's window end to end, in a virtual X server: what it shows, how
// it paces, which keys end it and how it leaves. Skipped where Xvfb, xdotool
// or ImageMagick's import is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/sdl/x_session.h"
#include "tests/support/child_process.h"
#include "tests/support/closing_message.h"
#include "tests/support/make_support.h"
#include "tests/support/x_server.h"

namespace {

using namespace window_test;
using std::chrono::duration;
using std::chrono::milliseconds;
using testing_support::Child;
using testing_support::Clock;
using testing_support::Environment;
using testing_support::find_program;
using testing_support::Output;
using testing_support::read_file;
using testing_support::run;
using testing_support::run_records;
using testing_support::XServer;

const std::string intro = INTRO_PATH;
const std::string recorder = RECORD_PATH;
constexpr int frame_width = 320;
constexpr int frame_height = 400;
constexpr size_t frame_bytes = size_t{frame_width} * frame_height * 3;

// The intro's environment for a test. In a sanitizer build, the leak check
// leaves out the one library known to keep an allocation to the end (see
// lsan.supp).
Environment for_intro(Environment env) {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env["LSAN_OPTIONS"] = std::string(lsan != nullptr ? lsan : "") +
                          ":print_suppressions=0:suppressions=" + LSAN_SUPPRESSIONS;
    return env;
}

double seconds_since(Clock::time_point t) {
    return duration<double>(Clock::now() - t).count();
}

// Whether the screenshot of the 640 x 480 window is this frame: columns are
// doubled exactly; each line lies between the two frame lines it is filtered
// from, within rounding. Counts the pixels that aren't, giving up past `limit`.
size_t mismatches(const Image& shot, const uint8_t* frame, size_t limit) {
    size_t bad = 0;
    for (int y = 0; y < shot.height; ++y) {
        const double v = (y + 0.5) * frame_height / shot.height - 0.5;
        const int r0 = std::clamp(int(v), 0, frame_height - 1);
        const int r1 = std::min(r0 + 1, frame_height - 1);
        for (int x = 0; x < shot.width; ++x) {
            const int c = x * frame_width / shot.width;
            const uint8_t* a = frame + (size_t(r0) * frame_width + c) * 3;
            const uint8_t* b = frame + (size_t(r1) * frame_width + c) * 3;
            const uint8_t* p = shot.at(x, y);
            for (int k = 0; k < 3; ++k) {
                if (p[k] + 2 < std::min(a[k], b[k]) || p[k] > std::max(a[k], b[k]) + 2) {
                    if (++bad > limit) return bad;
                    break;
                }
            }
        }
    }
    return bad;
}

struct Match {
    std::vector<long> frames;  // the frames that match best, in order
    size_t mismatches = SIZE_MAX;
    // The one of them nearest to the frame number expected.
    long nearest(double expected) const {
        long best = -1;
        for (const long f : frames)
            if (best < 0 || std::abs(f - expected) < std::abs(best - expected)) best = f;
        return best;
    }
};

// The recorder's frames (1..last) that the screenshot shows. The picture and
// the panel's text can look the same in frames far apart, so there may be
// several.
// `recorder_args` go to the recorder as well (--exe FILE).
Match find_frames(const Image& shot, long last,
                  const std::vector<std::string>& recorder_args = {}) {
    Match best;
    long number = 0;
    std::vector<std::string> argv = {recorder, "--frames", std::to_string(last), "--raw"};
    argv.insert(argv.end(), recorder_args.begin(), recorder_args.end());
    run_records(argv, frame_bytes, milliseconds(120000), [&](const uint8_t* frame) {
        ++number;
        const size_t bad = mismatches(shot, frame, best.mismatches);
        if (bad < best.mismatches) best = {{}, bad};
        if (bad == best.mismatches) best.frames.push_back(number);
        return true;
    });
    return best;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (find_program(tool).empty())
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
        std::string error;
        ASSERT_TRUE(x_.start("Xvfb", 1024, 768, "", error)) << error;
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("intro-window-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override {
        intro_.stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string out_path() const { return (dir_ / "stdout").string(); }
    std::string err_path() const { return (dir_ / "stderr").string(); }

    // Starts the intro with `args` and waits until its window is on screen; its id.
    std::string start_intro(const std::vector<std::string>& args = {}) {
        started_ = Clock::now();
        std::vector<std::string> argv = {intro};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(intro_.start(argv, for_intro(x_.environment()), Output::to_file(out_path()),
                                 Output::to_file(err_path())));
        const std::string pid = std::to_string(intro_.pid());
        while (seconds_since(started_) < 20 && intro_.running()) {
            const std::string found = tool({"xdotool", "search", "--onlyvisible", "--pid", pid});
            if (!found.empty()) return found.substr(0, found.find('\n'));
            std::this_thread::sleep_for(milliseconds(100));
        }
        ADD_FAILURE() << "no window appeared; stderr: " << read_file(err_path());
        return "";
    }

    std::string tool(const std::vector<std::string>& argv) {
        std::optional<int> code;
        std::string out = run(argv, x_.environment(), milliseconds(10000), code);
        return code == 0 ? out : "";
    }

    bool press(const std::string& window, const std::string& how, const std::string& key) {
        std::optional<int> code;
        run({"xdotool", "windowfocus", "--sync", window, how, key}, x_.environment(),
            milliseconds(10000), code);
        return code == 0;
    }

    Image screenshot(const std::string& window) {
        return parse_ppm(tool({"import", "-window", window, "-depth", "8", "ppm:-"}));
    }

    // Waits for the intro to end; checks that it left as it should, with
    // `message` (the stock one unless given) on standard output.
    void expect_clean_exit(const char* how,
                           const std::string& message = testing_support::host_closing_message()) {
        const std::optional<int> code = intro_.wait(milliseconds(15000));
        ASSERT_TRUE(code.has_value()) << how << ": the intro did not end";
        EXPECT_EQ(*code, 0) << how << "; stderr: " << read_file(err_path());
        EXPECT_EQ(read_file(out_path()), message) << how;
        EXPECT_EQ(read_file(err_path()), "") << how;
    }

    XServer x_;
    Child intro_;
    std::filesystem::path dir_;
    Clock::time_point started_;
};

TEST_F(Window, ShowsTheRecordersFramesInA640By480Window) {
    const std::string window = start_intro();
    ASSERT_FALSE(window.empty());
    const std::string geometry = tool({"xdotool", "getwindowgeometry", "--shell", window});
    EXPECT_NE(geometry.find("WIDTH=640\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=480\n"), std::string::npos) << geometry;

    std::this_thread::sleep_for(milliseconds(1500));
    const Image shot = screenshot(window);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // Every frame up to the one due by now, and a margin.
    const Match m = find_frames(shot, long((seconds_since(started_) + 2) * 71));
    // One of the recorder's frames, exactly but for the smoothing.
    EXPECT_EQ(m.mismatches, 0u);
    EXPECT_FALSE(m.frames.empty());
}

// A board's own EXE, given either way, shows what the recorder shows of it,
// and its closing message.
TEST_F(Window, PlaysAMadeExe) {
    const std::string exe = (dir_ / "OWL.EXE").string();
    const make_test::ToolRun board = make_test::make_board_exe(exe);
    ASSERT_EQ(board.code, 0) << board.err;
    const std::string owl_message = make_test::board_message();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{exe}, std::vector<std::string>{"--exe", exe}}) {
        const std::string window = start_intro(args);
        ASSERT_FALSE(window.empty()) << args[0];
        std::this_thread::sleep_for(milliseconds(1000));
        const Image shot = screenshot(window);
        ASSERT_EQ(shot.width, 640) << args[0];
        const long last = long((seconds_since(started_) + 2) * 71);
        const Match made = find_frames(shot, last, {"--exe", exe});
        EXPECT_EQ(made.mismatches, 0u) << args[0];
        EXPECT_FALSE(made.frames.empty()) << args[0];
        // Not the stock intro's picture: its panel and text are the board's.
        EXPECT_GT(find_frames(shot, last).mismatches, 1000u) << args[0];
        ASSERT_TRUE(press(window, "keydown", "Escape"));
        expect_clean_exit(args[0].c_str(), owl_message);
        // Released with no window to focus, so the next window doesn't
        // start with Esc held.
        tool({"xdotool", "keyup", "Escape"});
    }
}

TEST_F(Window, KeepsTheAdaptersPace) {
    // An unoptimised or sanitized build may not keep 70 frames a second on a
    // busy machine; the optimised build's run checks the pace.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the pace is checked in an optimised build";
#endif
    const std::string window = start_intro();
    ASSERT_FALSE(window.empty());
    // Each screenshot is timed at the middle of the time it took.
    auto timed_screenshot = [&](Image& image) {
        const Clock::time_point before = Clock::now();
        image = screenshot(window);
        return before + (Clock::now() - before) / 2;
    };
    std::this_thread::sleep_for(milliseconds(1000));
    Image first;
    Image second;
    const Clock::time_point first_at = timed_screenshot(first);
    std::this_thread::sleep_for(milliseconds(3000));
    const Clock::time_point second_at = timed_screenshot(second);
    const double gap = duration<double>(second_at - first_at).count();

    const long last = long((seconds_since(started_) + 2) * 71);
    const Match a = find_frames(first, last);
    const Match b = find_frames(second, last);
    ASSERT_EQ(a.mismatches, 0u);
    ASSERT_EQ(b.mismatches, 0u);
    // 70.086 frames a second of wall time: not the display's rate, and not
    // as fast as the machine goes. Screenshot timing gives the slack.
    const long fa = a.nearest(duration<double>(first_at - started_).count() * 70.086);
    const long fb = b.nearest(double(fa) + gap * 70.086);
    const double rate = double(fb - fa) / gap;
    EXPECT_NEAR(rate, 70.086, 7.0) << "frames " << fa << " and " << fb << " in " << gap << " s";
}

TEST_F(Window, OtherKeysLeaveItRunning) {
    const std::string window = start_intro();
    ASSERT_FALSE(window.empty());
    for (const char* key : {"a", "space", "Return", "F1", "Up", "shift", "KP_Enter", "ctrl+c"}) {
        ASSERT_TRUE(press(window, "key", key)) << key;
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_TRUE(intro_.running()) << "ended by " << key;
    }
    // Still animating, not stalled by the keys.
    const Image before = screenshot(window);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_NE(before.rgb, screenshot(window).rgb);
}

// Every way to end the intro leaves the same way: the window closes, the
// closing message reaches standard output, nothing goes to standard error and
// the exit code is 0.
enum class Ending {
    esc_held,       // Esc pressed and held, as the intro samples the keyboard
    close_request,  // the window manager's close button (WM_DELETE_WINDOW)
    destroyed,      // xdotool windowclose destroys the window outright
                    // (XDestroyWindow), as a session manager may; no close
                    // request comes first
    sigterm,
    sigint,
};

struct Way {
    const char* name;
    Ending ending;
    int settle_ms;  // running this long before it is ended
};

void PrintTo(const Way& way, std::ostream* os) {
    *os << way.name;
}

class WindowEnds : public Window, public ::testing::WithParamInterface<Way> {};

TEST_P(WindowEnds, WithTheClosingMessage) {
    const Way& way = GetParam();
    const std::string window = start_intro();
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(milliseconds(way.settle_ms));
    std::optional<int> code;
    switch (way.ending) {
        case Ending::esc_held:
            ASSERT_TRUE(press(window, "keydown", "Escape"));
            break;
        case Ending::close_request:
            ASSERT_TRUE(send_close_request(x_.display(), std::stoul(window)));
            break;
        case Ending::destroyed:
            run({"xdotool", "windowclose", window}, x_.environment(), milliseconds(10000), code);
            ASSERT_EQ(code, 0);
            break;
        case Ending::sigterm:
            ASSERT_EQ(kill(intro_.pid(), SIGTERM), 0);
            break;
        case Ending::sigint:
            ASSERT_EQ(kill(intro_.pid(), SIGINT), 0);
            break;
    }
    expect_clean_exit(way.name);
    // Released with no window to focus, so that no key stays held.
    if (way.ending == Ending::esc_held) tool({"xdotool", "keyup", "Escape"});
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowEnds,
                         ::testing::Values(Way{"EscHeld", Ending::esc_held, 500},
                                           Way{"WindowClosed", Ending::close_request, 0},
                                           Way{"WindowDestroyed", Ending::destroyed, 300},
                                           Way{"Sigterm", Ending::sigterm, 0},
                                           Way{"Sigint", Ending::sigint, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// No X server needed for these.
struct Refusal {
    const char* name;
    std::vector<std::string> args;
    Environment env;
    int status;  // 2: a wrong call, told by the usage line; 1: a failure
    const char* says;
};

class Refuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refuses, WithOneLineAndItsStatus) {
    const Refusal& r = GetParam();
    char err[] = "/tmp/intro-refusal-XXXXXX";
    const int fd = mkstemp(err);
    ASSERT_GE(fd, 0);
    close(fd);
    std::vector<std::string> argv = {intro};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    Child child;
    ASSERT_TRUE(child.start(argv, for_intro(r.env), Output::discard(), Output::to_file(err)));
    const std::optional<int> code = child.wait(milliseconds(15000));
    const std::string message = read_file(err);
    unlink(err);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, r.status) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(
        message.rfind(r.status == 2 ? "usage: bbs-intro [[--exe] INTRO.EXE]; " : "bbs-intro: ", 0),
        0u)
        << message;
    EXPECT_NE(message.find(r.says), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    IntroCommand, Refuses,
    ::testing::Values(
        Refusal{"an_option", {"--frames", "10"}, {}, 2, "unknown option '--frames'"},
        Refusal{"two_files", {"A.EXE", "B.EXE"}, {}, 2, "unexpected argument 'B.EXE'"},
        Refusal{
            "exe_and_two_files", {"--exe", "A.EXE", "B.EXE"}, {}, 2, "unexpected argument 'B.EXE'"},
        Refusal{"exe_without_a_file", {"--exe"}, {}, 2, "--exe needs a value"},
        // Files are read before any display is looked for: with
        // one, a bad file still opens no window.
        Refusal{
            "not_an_exe", {LSAN_SUPPRESSIONS}, {}, 1, LSAN_SUPPRESSIONS ": not an MZ executable"},
        Refusal{"a_missing_exe",
                {"--exe", "/nonexistent/INTRO.EXE"},
                {},
                1,
                "/nonexistent/INTRO.EXE: "},
        Refusal{"no_display",
                {},
                {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                1,
                "(DISPLAY is unset, WAYLAND_DISPLAY is unset); intro-record"},
        Refusal{"an_empty_display",
                {},
                {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", std::nullopt}},
                1,
                "(DISPLAY is empty, WAYLAND_DISPLAY is unset); intro-record"},
        // A display that isn't there: SDL can't open it.
        Refusal{"unreachable_display",
                {},
                {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", std::nullopt}},
                1,
                "intro-record"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(IntroCommand, HelpSaysHowToRunIt) {
    std::optional<int> code;
    const std::string out = run({intro, "--help"}, {}, milliseconds(15000), code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.rfind("usage: bbs-intro [[--exe] INTRO.EXE]\n", 0), 0u) << out;
}

}  // namespace
