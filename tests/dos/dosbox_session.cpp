#include "tests/dos/dosbox_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/png_read.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;

namespace dos_test {

using testing_support::Child;
using testing_support::Clock;
using testing_support::Milliseconds;
using testing_support::Output;
using testing_support::read_file;

namespace {

// DOSBox names host files in whatever case the program used; look both up.
fs::path find_file(const fs::path& dir, const std::string& upper) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == upper) return entry.path();
    }
    return {};
}

std::vector<fs::path> pngs_in(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void sleep_ms(long ms) {
    std::this_thread::sleep_for(Milliseconds(ms));
}

// The batch file turns the return code into a marker: IF ERRORLEVEL with a
// redirection would create the file whether or not the test holds.
const char* const batch =
    "@ECHO OFF\r\n"
    "INTRO.EXE > OUT.TXT\r\n"
    "IF ERRORLEVEL 1 GOTO NONZERO\r\n"
    "ECHO ZERO> RC.TXT\r\n"
    "GOTO DONE\r\n"
    ":NONZERO\r\n"
    "ECHO NONZERO> RC.TXT\r\n"
    ":DONE\r\n"
    "EXIT\r\n";

// The program's own output on the screen, then the prompt.
const char* const prompt_batch =
    "@ECHO OFF\r\n"
    "INTRO.EXE\r\n";

std::string config(const std::string& machine, const fs::path& drive, const fs::path& captures) {
    std::ostringstream c;
    c << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
      << "[dosbox]\nmachine=" << machine << "\ncaptures=" << captures.string()
      << "\nmemsize=16\n"
      // The intro paces itself by the retrace, so the emulated CPU may run as
      // fast as the host allows; the frame rate stays the display's.
      << "[cpu]\ncore=auto\ncputype=auto\ncycles=max\n"
      << "[render]\nframeskip=0\n"
      << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
      << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
      << "[autoexec]\nmount c \"" << drive.string() << "\"\nc:\nRUN.BAT\n";
    return c.str();
}

}  // namespace

std::string read_png(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) return path + ": cannot be read";
    testing_support::RgbImage png = testing_support::read_png_rgb(file);
    if (!png.ok()) return path + ": " + png.error;
    image.path = path;
    image.width = png.width;
    image.height = png.height;
    image.rgb = std::move(png.rgb);
    return {};
}

uint32_t dac_key(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] >> 2) << 12 | static_cast<uint32_t>(p[1] >> 2) << 6 |
           static_cast<uint32_t>(p[2] >> 2);
}

namespace {

uint32_t rgb565_key(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] >> 3) << 11 | static_cast<uint32_t>(p[1] >> 2) << 5 |
           static_cast<uint32_t>(p[2] >> 3);
}

constexpr uint32_t frame_width = 320;

}  // namespace

Comparison comparison_for(const std::string& machine) {
    if (machine == "vgaonly") return {640, 400, rgb565_key};
    return {320, 200, dac_key};
}

ShotMatcher::ShotMatcher(const std::vector<Image>& shots, const Comparison& c)
    : c_(c), matches_(shots.size()), frame_keys_(static_cast<size_t>(c.width) * c.height) {
    for (const Image& shot : shots) {
        if (shot.width != c.width || shot.height != c.height) {
            fault_ = shot.path + " is " + std::to_string(shot.width) + " x " +
                     std::to_string(shot.height) + ", not " + std::to_string(c.width) + " x " +
                     std::to_string(c.height);
            shots_.clear();
            matches_.clear();
            return;
        }
        std::vector<uint32_t> keys(frame_keys_.size());
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = c.key(&shot.rgb[3 * i]);
        shots_.push_back(std::move(keys));
    }
}

void ShotMatcher::frame(long number, const uint8_t* rgb) {
    for (uint32_t y = 0; y < c_.height; ++y)
        for (uint32_t x = 0; x < c_.width; ++x)
            frame_keys_[static_cast<size_t>(y) * c_.width + x] = c_.key(
                rgb + 3 * (static_cast<size_t>(c_.frame_y(y)) * frame_width + c_.frame_x(x)));
    for (size_t i = 0; i < shots_.size(); ++i) {
        size_t differences = 0;
        for (size_t p = 0; p < frame_keys_.size(); ++p)
            differences += frame_keys_[p] != shots_[i][p];
        Matches& m = matches_[i];
        if (differences == 0) m.frames.push_back(number);
        if (differences < m.differences) {
            m.differences = differences;
            m.closest = number;
        }
    }
}

std::string ShotMatcher::in_order(const Session& s, const std::string& what) const {
    if (!fault_.empty()) return fault_;
    long previous = 0;
    for (size_t i = 0; i < matches_.size(); ++i) {
        const Matches& m = matches_[i];
        const std::string& path = s.shots[i].path;
        std::ostringstream why;
        if (m.frames.empty()) {
            why << path << " (taken " << s.shot_times[i] << " s in) is no frame of " << what
                << "; closest is frame " << m.closest << " with " << m.differences
                << " pixels differing";
            return why.str();
        }
        const auto next = std::upper_bound(m.frames.begin(), m.frames.end(), previous);
        if (next == m.frames.end()) {
            why << path << " equals only frames up to " << m.frames.back() << ", none after frame "
                << previous << " that the screenshot before it showed";
            return why.str();
        }
        previous = *next;
        std::fprintf(stderr, "[ dosbox   ] %s is frame %ld (of %zu equal ones)\n", path.c_str(),
                     previous, m.frames.size());
    }
    return {};
}

int run_tests_or_skip(const Tools& tools, int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"dosbox", tools.dosbox},
                                     {"Xvfb", tools.xvfb},
                                     {"xdotool", tools.xdotool}}) {
        if (path.empty() || access(path.c_str(), X_OK) != 0) {
            std::printf("skipped: %s is not installed\n", name);
            return 77;
        }
    }
    return RUN_ALL_TESTS();
}

namespace {

// One run, step by step; each step returns an empty string, or why the run
// could not be carried out.
class Run {
public:
    Run(const Tools& tools, Ending ending) : tools_(tools), ending_(ending) {}

    Session go(const std::string& exe, const std::string& machine, const fs::path& work,
               int shot_count) {
        s_.machine = machine;
        s_.failure = lay_out(exe, machine, work);
        if (s_.failure.empty()) s_.failure = start();
        if (!s_.failure.empty()) return s_;
        std::string failure = wait_for_intro();
        if (failure.empty()) failure = take_shots(shot_count);
        if (failure.empty()) failure = end_intro();
        s_.failure = failure;
        // Xvfb ends after DOSBox, when the run goes.
        dosbox_.end(Milliseconds(2000));
        s_.log = read_file(log_.string());
        return s_;
    }

private:
    // The emulated C: drive with the program and its batch file, DOSBox's
    // configuration, and folders for its screenshots and home.
    std::string lay_out(const std::string& exe, const std::string& machine, const fs::path& work) {
        std::error_code ec;
        fs::remove_all(work, ec);
        drive_ = work / "drive";
        captures_ = work / "captures";
        home_ = work / "home";
        for (const auto& d : {drive_, captures_, home_})
            fs::create_directories(d, ec);
        fs::copy_file(exe, drive_ / "INTRO.EXE", fs::copy_options::overwrite_existing, ec);
        if (ec) return "cannot copy " + exe + ": " + ec.message();
        std::ofstream(drive_ / "RUN.BAT", std::ios::binary)
            << (ending_ == Ending::at_prompt ? prompt_batch : batch);
        conf_ = work / "dosbox.conf";
        std::ofstream(conf_) << config(machine, drive_, captures_);
        log_ = work / "dosbox.log";
        xvfb_log_ = work / "xvfb.log";
        return {};
    }

    std::string start() {
        std::string failure;
        if (!xvfb_.start(tools_.xvfb, 800, 600, xvfb_log_.string(), failure)) return failure;
        env_ = {
            {"DISPLAY", xvfb_.display()}, {"HOME", home_.string()}, {"SDL_AUDIODRIVER", "dummy"}};
        if (!dosbox_.start({tools_.dosbox, "-conf", conf_.string()}, env_,
                           Output::append_to(log_.string()), Output::append_to(log_.string())))
            return dosbox_.error();
        return {};
    }

    // The window's title names the program DOSBox runs: the intro has
    // started once it says INTRO.
    std::string wait_for_intro() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (window_.empty() && Clock::now() < deadline) {
            std::istringstream ids(xdotool({"search", "--name", "DOSBox"}));
            ids >> window_;
            if (window_.empty()) sleep_ms(100);
        }
        if (window_.empty()) return "no DOSBox window appeared";
        while (!intro_runs() && Clock::now() < deadline) {
            if (!dosbox_.running()) return "DOSBox ended before the intro started";
            sleep_ms(50);
        }
        started_ = Clock::now();
        if (!intro_runs()) return "the intro did not start";
        // Keys reach the window under the pointer: there is no window manager.
        xdotool({"mousemove", "--window", window_, "40", "40"});
        return {};
    }

    // Moments nobody chose: a second and a half in, then gaps of 1.4 to 2.6
    // seconds, each with a random part.
    std::string take_shots(int count) {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> jitter(0, 1200);
        double at = 1.5;
        for (int i = 0; i < count; ++i) {
            at += static_cast<double>(jitter(random)) / 1000.0;
            std::this_thread::sleep_until(started_ + Milliseconds(static_cast<long>(at * 1000)));
            s_.shot_times.push_back(0);
            if (!capture(&s_.shot_times.back())) return "DOSBox saved no screenshot";
            at += 1.4;
        }
        sleep_ms(300);  // let the last PNG be written out whole
        return {};
    }

    // Holds Esc, then sees how the program left.
    std::string end_intro() {
        // A tap can slip between two samples of port 60h; a held key can't.
        if (ending_ == Ending::at_prompt) {
            xdotool({"key", "--delay", "100", "d", "i", "r"});
            sleep_ms(300);
        }
        s_.running_before_escape = intro_runs();
        xdotool({"keydown", "Escape"});
        sleep_ms(ending_ == Ending::at_prompt ? 250 : 400);
        xdotool({"keyup", "Escape"});
        return ending_ == Ending::at_prompt ? read_prompt() : read_batch_results();
    }

    std::string read_prompt() {
        // The title stops naming INTRO once the shell has the machine again.
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (intro_runs() && Clock::now() < deadline)
            sleep_ms(50);
        s_.exited_after_escape = !intro_runs();
        if (!s_.exited_after_escape) return "the intro still ran 15 s after Esc was held";
        // Time for the shell to take any queued keys and echo them.
        sleep_ms(1500);
        const auto earlier = pngs_in(captures_);
        capture(nullptr);
        sleep_ms(300);
        fs::path shot;
        for (const auto& png : pngs_in(captures_))
            if (std::find(earlier.begin(), earlier.end(), png) == earlier.end()) shot = png;
        if (shot.empty()) return "DOSBox saved no screenshot of the prompt";
        return read_png(shot.string(), s_.prompt);
    }

    std::string read_batch_results() {
        s_.exited_after_escape = dosbox_.wait(std::chrono::seconds(15)).has_value();
        for (const auto& png : pngs_in(captures_)) {
            Image image;
            if (std::string error = read_png(png.string(), image); !error.empty()) return error;
            s_.shots.push_back(std::move(image));
        }
        const fs::path out = find_file(drive_, "OUT.TXT");
        s_.has_output = !out.empty();
        if (s_.has_output) s_.output = read_file(out);
        const fs::path rc = find_file(drive_, "RC.TXT");
        if (!rc.empty()) {
            std::istringstream marker(read_file(rc));
            marker >> s_.return_code;
        }
        return {};
    }

    // DOSBox saves the next frame it draws; a second press covers a key
    // event lost on the way. `pressed_at`, if given, gets the moment of the
    // last press, in seconds after the intro started. False if no new PNG
    // appeared.
    bool capture(double* pressed_at) {
        const size_t before = pngs_in(captures_).size();
        for (int attempt = 0; attempt < 2 && pngs_in(captures_).size() == before; ++attempt) {
            xdotool({"key", "ctrl+F5"});
            if (pressed_at != nullptr)
                *pressed_at = std::chrono::duration<double>(Clock::now() - started_).count();
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            while (pngs_in(captures_).size() == before && Clock::now() < deadline)
                sleep_ms(20);
        }
        return pngs_in(captures_).size() != before;
    }

    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), tools_.xdotool);
        std::optional<int> code;
        std::string out =
            testing_support::run(args, env_, Milliseconds(5000), code, Output::inherit());
        return code == 0 ? out : std::string();
    }

    bool intro_runs() {
        return xdotool({"getwindowname", window_}).find("INTRO") != std::string::npos;
    }

    const Tools& tools_;
    const Ending ending_;
    Session s_;
    fs::path drive_, captures_, home_, conf_, log_, xvfb_log_;
    // Declared before DOSBox, so that it ends after it.
    testing_support::XServer xvfb_;
    testing_support::Environment env_;
    Child dosbox_;
    std::string window_;
    Clock::time_point started_;
};

}  // namespace

Session run_dosbox(const Tools& tools, const std::string& exe, const std::string& machine,
                   const std::string& work_dir, int shot_count, Ending ending) {
    return Run(tools, ending).go(exe, machine, work_dir, shot_count);
}

}  // namespace dos_test
