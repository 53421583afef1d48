#include "tests/dos/dosbox_session.h"

#include <algorithm>
#include <cctype>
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

Session run_dosbox(const Tools& tools, const std::string& exe, const std::string& machine,
                   const std::string& work_dir, int shot_count, Ending ending) {
    Session s;
    s.machine = machine;
    const fs::path work = work_dir;
    std::error_code ec;
    fs::remove_all(work, ec);
    const fs::path drive = work / "drive", captures = work / "captures", home = work / "home";
    for (const auto& d : {drive, captures, home})
        fs::create_directories(d, ec);
    fs::copy_file(exe, drive / "INTRO.EXE", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        s.failure = "cannot copy " + exe + ": " + ec.message();
        return s;
    }
    std::ofstream(drive / "RUN.BAT", std::ios::binary)
        << (ending == Ending::at_prompt ? prompt_batch : batch);
    const fs::path conf = work / "dosbox.conf";
    std::ofstream(conf) << config(machine, drive, captures);
    const std::string log = (work / "dosbox.log").string();

    testing_support::XServer xvfb;
    if (!xvfb.start(tools.xvfb, 800, 600, (work / "xvfb.log").string(), s.failure)) return s;
    const testing_support::Environment env = {
        {"DISPLAY", xvfb.display()}, {"HOME", home.string()}, {"SDL_AUDIODRIVER", "dummy"}};
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), tools.xdotool);
        std::optional<int> code;
        std::string out =
            testing_support::run(args, env, Milliseconds(5000), code, Output::inherit());
        return code == 0 ? out : std::string();
    };

    Child dosbox;
    if (!dosbox.start({tools.dosbox, "-conf", conf.string()}, env, Output::append_to(log),
                      Output::append_to(log))) {
        s.failure = dosbox.error();
        return s;
    }
    // Xvfb ends after DOSBox, when `xvfb` goes.
    auto finish = [&](const std::string& failure) {
        s.failure = failure;
        dosbox.end(Milliseconds(2000));
        s.log = read_file(log);
        return s;
    };

    // The window's title names the program DOSBox runs: the intro has started
    // once it says INTRO.
    std::string window;
    auto title = [&]() {
        std::string t = xdotool({"getwindowname", window});
        return t;
    };
    const auto wait_deadline = Clock::now() + std::chrono::seconds(30);
    while (window.empty() && Clock::now() < wait_deadline) {
        std::istringstream ids(xdotool({"search", "--name", "DOSBox"}));
        ids >> window;
        if (window.empty()) sleep_ms(100);
    }
    if (window.empty()) return finish("no DOSBox window appeared");
    while (title().find("INTRO") == std::string::npos && Clock::now() < wait_deadline) {
        if (!dosbox.running()) return finish("DOSBox ended before the intro started");
        sleep_ms(50);
    }
    const auto started = Clock::now();
    if (title().find("INTRO") == std::string::npos) return finish("the intro did not start");
    // Keys reach the window under the pointer: there is no window manager.
    xdotool({"mousemove", "--window", window, "40", "40"});

    // Moments nobody chose: a second and a half in, then gaps of 1.4 to 2.6
    // seconds, each with a random part.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> jitter(0, 1200);
    double at = 1.5;
    for (int i = 0; i < shot_count; ++i) {
        at += static_cast<double>(jitter(random)) / 1000.0;
        const auto when = started + Milliseconds(static_cast<long>(at * 1000));
        std::this_thread::sleep_until(when);
        const size_t before = pngs_in(captures).size();
        // DOSBox saves the next frame it draws; a second press covers a key
        // event lost on the way.
        for (int attempt = 0; attempt < 2 && pngs_in(captures).size() == before; ++attempt) {
            xdotool({"key", "ctrl+F5"});
            s.shot_times.resize(static_cast<size_t>(i));
            s.shot_times.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            while (pngs_in(captures).size() == before && Clock::now() < deadline)
                sleep_ms(20);
        }
        if (pngs_in(captures).size() == before) return finish("DOSBox saved no screenshot");
        at += 1.4;
    }
    sleep_ms(300);  // let the last PNG be written out whole

    // A tap can slip between two samples of port 60h; a held key can't.
    if (ending == Ending::at_prompt) {
        xdotool({"key", "--delay", "100", "d", "i", "r"});
        sleep_ms(300);
    }
    s.running_before_escape = title().find("INTRO") != std::string::npos;
    xdotool({"keydown", "Escape"});
    sleep_ms(ending == Ending::at_prompt ? 250 : 400);
    xdotool({"keyup", "Escape"});
    if (ending == Ending::at_prompt) {
        // The title stops naming INTRO once the shell has the machine again.
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (title().find("INTRO") != std::string::npos && Clock::now() < deadline)
            sleep_ms(50);
        s.exited_after_escape = title().find("INTRO") == std::string::npos;
        if (!s.exited_after_escape) return finish("the intro still ran 15 s after Esc was held");
        // Time for the shell to take any queued keys and echo them.
        sleep_ms(1500);
        const auto earlier = pngs_in(captures);
        const size_t before = earlier.size();
        for (int attempt = 0; attempt < 2 && pngs_in(captures).size() == before; ++attempt) {
            xdotool({"key", "ctrl+F5"});
            const auto shot_deadline = Clock::now() + std::chrono::seconds(3);
            while (pngs_in(captures).size() == before && Clock::now() < shot_deadline)
                sleep_ms(20);
        }
        sleep_ms(300);
        fs::path shot;
        for (const auto& png : pngs_in(captures))
            if (std::find(earlier.begin(), earlier.end(), png) == earlier.end()) shot = png;
        if (shot.empty()) return finish("DOSBox saved no screenshot of the prompt");
        if (std::string error = read_png(shot.string(), s.prompt); !error.empty())
            return finish(error);
        return finish("");
    }
    s.exited_after_escape = dosbox.wait(std::chrono::seconds(15)).has_value();

    for (const auto& png : pngs_in(captures)) {
        Image image;
        if (std::string error = read_png(png.string(), image); !error.empty()) return finish(error);
        s.shots.push_back(std::move(image));
    }
    const fs::path out = find_file(drive, "OUT.TXT");
    s.has_output = !out.empty();
    if (s.has_output) s.output = read_file(out);
    const fs::path rc = find_file(drive, "RC.TXT");
    if (!rc.empty()) {
        std::istringstream marker(read_file(rc));
        marker >> s.return_code;
    }
    return finish("");
}

}  // namespace dos_test
