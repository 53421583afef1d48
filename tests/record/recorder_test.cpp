// intro-record as a user runs it: its outputs, its errors, and the golden
// frames it produces.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/frame_io.h"
#include "resources/executable.h"
#include "tests/support/child_process.h"
#include "tests/support/golden_frames.h"
#include "tests/support/make_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;
using testing_support::Milliseconds;
using testing_support::Output;
using testing_support::read_file;

struct Result {
    int status = -1;  // -1: it had to be killed
    std::string out, err;
};

// This test's own folder: CTest runs the tests in parallel, and other builds
// of this suite may run beside it, so the process id is part of the name.
fs::path test_path() {
    return fs::path(::testing::TempDir()) /
           ("record-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}
fs::path test_dir() {
    const fs::path dir = test_path();
    fs::create_directories(dir);
    return dir;
}

class Recorder : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(test_path(), ec);
    }
};

// Runs the recorder with these arguments; standard output (to a file, unless
// another path is given) and error are captured.
Result run(const std::vector<std::string>& args, const std::string& stdout_to = "") {
    const fs::path dir = test_dir();
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    std::vector<std::string> argv = {INTRO_RECORD};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child;
    Result r;
    if (!child.start(argv, {}, Output::to_file(stdout_to.empty() ? out : stdout_to),
                     Output::to_file(err))) {
        ADD_FAILURE() << child.error();
        return r;
    }
    // Far beyond what any of these runs takes: a hang, or a run that doesn't
    // stop at an error, fails instead of blocking the suite.
    r.status = child.wait(Milliseconds(120000)).value_or(-1);
    if (stdout_to.empty()) r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

const std::string message =
    "BBS-ADDY FoR VeLMoRaNTH - CoDeD By ZaBRoNiK\n"
    "                        - GFx   By GoLTaVeR\n"
    "A QuoRiXaNe PRoDuCTiON (94)\n"
    "VeLMoRaNTH: +44 20 7946 0394 - SySoP PuRNiVaX\n";

bool png_size(const fs::path& path, png_uint_32& width, png_uint_32& height, int& colour) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    width = image.width;
    height = image.height;
    colour = static_cast<int>(image.format);
    png_image_free(&image);
    return true;
}

TEST_F(Recorder, WritesFramesPrintsTheMessageAndExitsZero) {
    const fs::path dir = test_dir() / "frames";
    fs::remove_all(dir);
    const Result r = run({"--frames", "5", "--out", dir.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"frame-00001.png", "frame-00002.png", "frame-00003.png",
                                        "frame-00004.png", "frame-00005.png"}));
    png_uint_32 w = 0, h = 0;
    int format = 0;
    ASSERT_TRUE(png_size(dir / "frame-00005.png", w, h, format));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 400u);
    EXPECT_EQ(format, PNG_FORMAT_RGB);
}

TEST_F(Recorder, RawFramesGoToStandardOutputAndTheMessageToStandardError) {
    const fs::path file = test_dir() / "frames.rgb";
    const Result r = run({"--frames", "3", "--raw"}, file.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(fs::file_size(file), 3u * 320 * 400 * 3);
}

// A wrong call: the usage line, then what was wrong.
const std::string usage =
    "usage: intro-record (--frames N (--out DIR | --raw | --hashes) | --video FILE "
    "[--size WxH|native] [--fps F] [--frames N | --seconds S]) [--exe FILE] [--key FRAME:HEX]...";

TEST_F(Recorder, UserErrorsGetOneLineAndTheirExitCode) {
    const fs::path blocker = test_dir() / "a-file";
    std::ofstream(blocker) << "x";
    struct Case {
        std::vector<std::string> args;
        int status;        // 2: the command line is wrong, 1: the run failed
        std::string says;  // part of the one line after the usage line or "intro-record: "
    };
    const std::string frames = "--frames wants a number from 1 to 10000000";
    const std::string one_output = "give only one of --out, --raw, --hashes and --video";
    const Case cases[] = {
        {{}, 2, ""},
        {{"--frames"}, 2, "--frames needs a value"},
        {{"--frames", "0", "--hashes"}, 2, frames},
        {{"--frames", "-3", "--hashes"}, 2, frames},
        {{"--frames", "12x", "--hashes"}, 2, frames},
        {{"--frames", " 5", "--hashes"}, 2, frames},
        {{"--frames", "+5", "--hashes"}, 2, frames},
        {{"--frames", "0x10", "--hashes"}, 2, frames},
        {{"--frames", "10000001", "--hashes"}, 2, frames},
        {{"--hashes"}, 2, "--frames N is required"},
        {{"--frames", "5", "--hashes", "--frames", "6"}, 2, "--frames is given twice"},
        {{"--frames", "5"}, 2, "say where the frames go"},
        {{"--frames", "5", "--raw", "--hashes"}, 2, one_output},
        // The same output twice is said as every option given twice is.
        {{"--frames", "5", "--hashes", "--hashes"}, 2, "--hashes is given twice"},
        {{"--frames", "5", "--raw", "--raw"}, 2, "--raw is given twice"},
        {{"--frames", "5", "--out", "a", "--out", "b"}, 2, "--out is given twice"},
        {{"--video", "a.mp4", "--video", "b.gif"}, 2, "--video is given twice"},
        {{"--frames", "5", "--out", "a", "--hashes"}, 2, one_output},
        // An empty argument is named, not taken for a file.
        {{"--frames", "5", "--out", ""}, 2, "--out is an empty argument"},
        {{"--frames", "5", "--hashes", "--exe", ""}, 2, "--exe is an empty argument"},
        {{"--video", ""}, 2, "--video is an empty argument"},
        {{"--frames", ""}, 2, "--frames is an empty argument"},
        {{"--frames", "5", "--hashes", "--key", ""}, 2, "--key is an empty argument"},
        {{"--frames", "5", "--hashes", ""}, 2, "unexpected argument ''"},
        {{"--frames", "5", "--hashes", "--key", "10"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "x:01"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "10:1FF"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "10:zz"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "10:"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "5:-1"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "5: 1"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "5:+1"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "5:0x1"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", "-5:01"}, 2, "--key wants"},
        {{"--frames", "5", "--hashes", "--key", " 5:01"}, 2, "--key wants"},
        {{"--frames", "5", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"--frames", "5", "--hashes", "stray"}, 2, "unexpected argument 'stray'"},
        {{"--frames", "5", "--out", blocker.string()}, 1, blocker.string() + ": not a folder"},
        {{"--frames", "5", "--out", "/proc/no-such-place"},
         1,
         "/proc/no-such-place: cannot make the folder: No such file or directory"},
        {{"--frames", "5", "--out", (test_dir() / "no" / "frames").string()},
         1,
         (test_dir() / "no" / "frames").string() + ": the folder " + (test_dir() / "no").string() +
             " does not exist"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args)
            label += "'" + a + "' ";
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, "") << label;
        const std::string starts =
            c.status == 2 ? usage + (c.says.empty() ? "" : "; ") : std::string("intro-record: ");
        EXPECT_EQ(r.err.rfind(starts, 0), 0u) << label << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << ": " << r.err;
        EXPECT_NE(r.err.find(c.says + (c.status == 1 ? "\n" : "")), std::string::npos)
            << label << ": " << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err, usage + "\n") << label;
        }
    }
    EXPECT_FALSE(fs::exists(test_dir() / "no")) << "a folder was made for a missing one";
}

TEST_F(Recorder, WellFormedKeysAreTaken) {
    // Digits only, hex digits in either case for the code: Esc as 1, 01 or
    // with other keys before it ends the recording after frame 4.
    const std::vector<std::vector<std::string>> rows = {
        {"5:1"}, {"5:01"}, {"00005:01"}, {"5:1e", "5:01"}, {"2:1E", "5:1"}};
    for (const std::vector<std::string>& keys : rows) {
        std::vector<std::string> args = {"--frames", "50", "--hashes"};
        for (const std::string& k : keys) {
            args.push_back("--key");
            args.push_back(k);
        }
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << keys.back() << ": " << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 4) << keys.back();
    }
}

// A failure to write names the system's reason, once, and ends the run at
// the first failed write.
TEST_F(Recorder, AFullDiskIsReportedWithItsReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdout_to;
        std::string failed;  // what could not be written
    };
    const fs::path dir = test_dir() / "frames";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Frame 3's file is a link to a full device, which is written through.
    fs::create_symlink("/dev/full", dir / "frame-00003.png");
    const Case cases[] = {
        {"png", {"--frames", "10", "--out", dir.string()}, "", (dir / "frame-00003.png").string()},
        // Ten million frames take hours: only a run that stops at the first
        // failed write ends within the deadline.
        {"hashes", {"--frames", "10000000", "--hashes"}, "/dev/full", "standard output"},
        {"raw", {"--frames", "10000000", "--raw"}, "/dev/full", "standard output"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args, c.stdout_to);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "intro-record: " + c.failed + ": No space left on device\n") << c.name;
    }
    // The frames before the full one are complete; nothing after it, and no
    // partial file, is left (only frame 3's link).
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"frame-00001.png", "frame-00002.png", "frame-00003.png"}));
}

TEST_F(Recorder, EscAsAKeyEventEndsTheRecordingEarly) {
    const Result r = run({"--frames", "50", "--hashes", "--key", "10:01"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9 + 4);  // frames 1-9, then the message
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
}

// A board's own EXE: other pages, message, logo and panel colours.
std::string make_board_exe(const make_test::Scratch& scratch) {
    const fs::path logo = scratch.write("logo.png", make_test::two_colour_logo());
    const fs::path exe = scratch.path("OWL.EXE");
    const make_test::ToolRun made = make_test::make_board_exe(exe, logo);
    EXPECT_EQ(made.code, 0) << made.err;
    return exe.string();
}

TEST_F(Recorder, PlaysAMadeExeAsTheHostModelDoes) {
    const make_test::Scratch scratch;
    const std::string exe = make_board_exe(scratch);
    // The picture's first frames, the first characters typed, and the second page.
    const long last = 700;
    const Result made = run({"--exe", exe, "--frames", std::to_string(last), "--hashes"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::map<long, std::string> hashes = testing_support::frame_hashes(made.out);
    ASSERT_EQ(hashes.size(), static_cast<size_t>(last));
    const std::string owl_message = make_test::board_message();
    ASSERT_GT(made.out.size(), owl_message.size());
    EXPECT_EQ(made.out.substr(made.out.size() - owl_message.size()), owl_message);

    std::map<long, std::string> played;
    std::string console;
    ASSERT_EQ(
        make_test::play_exe(
            exe, last, [&](long k, const uint8_t* rgb) { played[k] = frame_io::hash_rgb24(rgb); },
            console),
        "");
    EXPECT_EQ(hashes, played);

    // The built-in resources give other pictures in every frame.
    const std::map<long, std::string> stock =
        testing_support::frame_hashes(run({"--frames", std::to_string(last), "--hashes"}).out);
    ASSERT_EQ(stock.size(), static_cast<size_t>(last));
    for (const long k : {1L, 2L, 35L, 141L, 700L})
        EXPECT_NE(hashes.at(k), stock.at(k)) << "frame " << k;
}

// A file of our own with `edit` applied to its bytes.
fs::path edited_exe(const make_test::Scratch& scratch, const std::string& name,
                    const std::function<void(std::string&)>& edit) {
    std::string bytes = make_test::read(INTRO_EXE_FILE);
    edit(bytes);
    return scratch.write(name, bytes);
}

// Cuts an MZ file to `size` bytes, the header's sizes following, so that
// only what the table says can be wrong.
void cut_exe(std::string& bytes, size_t size) {
    bytes.resize(size);
    auto set = [&](mz::Field field, size_t value) {
        bytes[mz::offset(field)] = static_cast<char>(value);
        bytes[mz::offset(field) + 1u] = static_cast<char>(value >> 8);
    };
    set(mz::Field::last_page_bytes, size % mz::page_size);
    set(mz::Field::pages, (size + mz::page_size - 1) / mz::page_size);
}

TEST_F(Recorder, RefusesAnExeThatIsNotOneOfOurs) {
    const make_test::Scratch scratch;
    const std::string ours = make_test::read(INTRO_EXE_FILE);
    const size_t table = ours.find("INTRORES");
    ASSERT_NE(table, std::string::npos);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const fs::path text = scratch.write("README.TXT", "Not a program at all.\n");
    const fs::path empty = scratch.write("EMPTY.EXE", "");
    const fs::path no_table =
        edited_exe(scratch, "NOTABLE.EXE", [&](std::string& b) { b[table] = 'X'; });
    // Cut inside the picture: the table's entries reach past the end.
    const fs::path truncated =
        edited_exe(scratch, "CUT.EXE", [&](std::string& b) { cut_exe(b, table + 100); });
    const fs::path missing = scratch.path("MISSING.EXE");
    const std::string folder = scratch.path("").parent_path().string();
    const std::vector<std::string> frames = {"--frames", "5", "--hashes"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), frames.begin(), frames.end());
        return args;
    };
    // `says`: how the one line begins after "intro-record: " (or the usage line).
    const Case cases[] = {
        {"not an MZ file", with({"--exe", text.string()}), 1,
         text.string() + ": not an MZ executable"},
        {"an empty file", with({"--exe", empty.string()}), 1, empty.string() + ": "},
        {"an MZ file without the table", with({"--exe", no_table.string()}), 1,
         no_table.string() + ": an MZ executable without the intro's resource table"},
        {"a truncated table", with({"--exe", truncated.string()}), 1,
         truncated.string() + ": the resource table points outside the file"},
        {"a missing file", with({"--exe", missing.string()}), 1, missing.string() + ": "},
        {"a folder", with({"--exe", folder}), 1, folder + ": "},
        {"no file named", with({"--exe"}), 2, "--exe needs a value"},
        {"two files", with({"--exe", text.string(), "--exe", text.string()}), 2,
         "--exe is given twice"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& args = c.args;
        const Result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        const std::string starts = c.status == 2 ? usage + "; " : "intro-record: ";
        EXPECT_EQ(r.err.rfind(starts + c.says, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every output that is the EXE being played, under whatever name, is refused
// before anything is written, and the EXE is left as it was.
TEST_F(Recorder, AnOutputThatIsTheExeIsRefusedAndTheExeKept) {
    const fs::path dir = test_dir() / "play";
    fs::create_directories(dir / "frames");
    const std::string ours = make_test::read(INTRO_EXE_FILE);
    struct Case {
        std::string name;
        std::string exe;   // the EXE's file in `dir`
        std::string link;  // another name for it, made before the run: "" or "sym:" or "hard:"
        std::vector<std::string> args;
        std::string stdout_to;  // standard output appended to this file, if any
        std::string refused;    // the output named in the one line
    };
    const std::string d = dir.string() + "/";
    const std::vector<std::string> three = {"--frames", "3"};
    std::vector<Case> cases;
    for (const std::string ext : {"gif", "mp4", "webm", "png", "webp"})
        cases.push_back({"same ." + ext,
                         "same." + ext,
                         "",
                         {"--video", d + "same." + ext},
                         "",
                         d + "same." + ext});
    cases.push_back(
        {"absolute and relative", "x.mp4", "", {"--video", d + "./x.mp4"}, "", d + "./x.mp4"});
    cases.push_back(
        {"a link to it", "y.gif", "sym:l.gif", {"--video", d + "l.gif"}, "", d + "l.gif"});
    cases.push_back(
        {"a hard link", "z.webm", "hard:h.webm", {"--video", d + "h.webm"}, "", d + "h.webm"});
    cases.push_back({"a frame file of --out",
                     "frames/frame-00002.png",
                     "",
                     {"--out", d + "frames"},
                     "",
                     d + "frames/frame-00002.png"});
    cases.push_back({"another link to it in --out",
                     "own.exe",
                     "hard:frames/frame-00003.png",
                     {"--out", d + "frames"},
                     "",
                     d + "frames/frame-00003.png"});
    cases.push_back(
        {"standard output", "raw.exe", "", {"--raw"}, d + "raw.exe", "standard output"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path exe = dir / c.exe;
        std::ofstream(exe, std::ios::binary) << ours;
        if (c.link.starts_with("sym:")) fs::create_symlink(exe, dir / c.link.substr(4));
        if (c.link.starts_with("hard:")) fs::create_hard_link(exe, dir / c.link.substr(5));
        const auto before = names_in(dir), frames_before = names_in(dir / "frames");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), three.begin(), three.end());
        args.insert(args.end(), {"--exe", exe.string()});
        std::string out;
        Result r;
        if (c.stdout_to.empty()) {
            r = run(args);
        } else {
            // As `>> EXE` in a shell: the recorder's output would go on its end.
            std::vector<std::string> argv = {INTRO_RECORD};
            argv.insert(argv.end(), args.begin(), args.end());
            Child child;
            ASSERT_TRUE(child.start(argv, {}, Output::append_to(c.stdout_to),
                                    Output::to_file((dir / "err").string())))
                << child.error();
            r.status = child.wait(Milliseconds(60000)).value_or(-1);
            r.err = read_file((dir / "err").string());
            fs::remove(dir / "err");
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "intro-record: " + c.refused + ": is the input " + exe.string() +
                             "; not overwritten\n");
        EXPECT_TRUE(make_test::read(exe.string()) == ours) << "the EXE was changed";
        EXPECT_EQ(names_in(dir), before);
        EXPECT_EQ(names_in(dir / "frames"), frames_before);
        if (!c.link.empty()) fs::remove(dir / c.link.substr(c.link.find(':') + 1));
        fs::remove(exe);
    }
}

// A recording that ends before its first frame (Esc already there) is a
// failure in every form, and leaves nothing: no empty file, no folder made
// for it.
TEST_F(Recorder, ARecordingWithoutAFrameIsAFailureThatLeavesNothing) {
    const fs::path dir = test_dir() / "empty";
    fs::create_directories(dir / "there");
    const std::string d = dir.string() + "/";
    const std::string reason = "no frame to record: Esc came before the first frame";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--video", d + "a.mp4"}, d + "a.mp4: " + reason + "; nothing written"},
        {{"--video", d + "a.webm"}, d + "a.webm: " + reason + "; nothing written"},
        {{"--video", d + "a.gif"}, d + "a.gif: " + reason + "; nothing written"},
        {{"--video", d + "a.webp"}, d + "a.webp: " + reason + "; nothing written"},
        {{"--video", d + "a.png"}, d + "a.png: " + reason + "; nothing written"},
        {{"--video", d + "b.mp4", "--fps", "30"}, d + "b.mp4: " + reason + "; nothing written"},
        {{"--out", d + "new"}, d + "new: " + reason + "; nothing written"},
        {{"--out", d + "there"}, d + "there: " + reason + "; nothing written"},
        {{"--hashes"}, reason},
        {{"--raw"}, reason},
    };
    for (const std::string key : {"0:01", "1:01"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--frames", "100", "--key", key});
            const Result r = run(args);
            EXPECT_EQ(r.status, 1) << c.args[0] << " " << key << ": " << r.err;
            EXPECT_EQ(r.err, "intro-record: " + c.says + "\n");
            EXPECT_EQ(r.out, "") << "no closing message after a failure";
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"there"})) << c.says;
            EXPECT_TRUE(fs::is_empty(dir / "there"));
        }
    }
}

// The recorder run by a shell that prepares it first: `setup; exec intro-record ARGS`.
std::vector<std::string> through_shell(const std::string& setup,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", setup + "; exec \"$0\" \"$@\"", INTRO_RECORD};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Under a file-size limit (ulimit -f) a write that goes past it fails as a
// full disk does: one line, exit 1, and no temporary file left; not a death
// by SIGXFSZ.
TEST_F(Recorder, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
    const fs::path dir = test_dir() / "limited";
    fs::create_directories(dir);
    const std::string d = dir.string() + "/";
    struct Case {
        std::vector<std::string> args;
        std::string stdout_to;
        std::string failed;
    };
    const Case cases[] = {
        {{"--video", d + "a.mp4", "--frames", "2000", "--size", "320x240"}, "", d + "a.mp4"},
        {{"--video", d + "a.webm", "--frames", "2000", "--size", "320x240"}, "", d + "a.webm"},
        {{"--video", d + "a.gif", "--frames", "300", "--size", "320x240"}, "", d + "a.gif"},
        {{"--video", d + "a.webp", "--frames", "300", "--size", "320x240"}, "", d + "a.webp"},
        {{"--video", d + "a.png", "--frames", "300", "--size", "native"}, "", d + "a.png"},
        {{"--raw", "--frames", "100"}, d + "raw", "standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed);
        Child child;
        const std::string err = (test_path() / "err").string();
        ASSERT_TRUE(
            child.start(through_shell("ulimit -f 100", c.args), {},
                        c.stdout_to.empty() ? Output::discard() : Output::to_file(c.stdout_to),
                        Output::to_file(err)))
            << child.error();
        const std::optional<int> status = child.wait(Milliseconds(120000));
        EXPECT_EQ(status, std::optional<int>(1));
        EXPECT_EQ(read_file(err), "intro-record: " + c.failed + ": File too large\n");
        fs::remove(err);
        // Nothing but what the shell opened for standard output.
        EXPECT_EQ(names_in(dir), c.stdout_to.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{"raw"});
        if (!c.stdout_to.empty()) fs::remove(c.stdout_to);
    }
}

// Sends `signal` to the child while it is not yet reaped; never to the id
// Child keeps after that (-1), which would reach every process there is.
void signal_child(Child& child, int signal) {
    if (child.pid() > 0) kill(child.pid(), signal);
}

// Whether the child ends within `timeout`.
bool ends_within(Child& child, Milliseconds timeout) {
    return child.wait(timeout).has_value();
}

// A hang-up ends a recording as Ctrl+C does, unless the recorder was started
// with it ignored (nohup, a background job): then it goes on.
TEST_F(Recorder, ASignalIgnoredAtTheStartStaysIgnored) {
    const fs::path dir = test_dir() / "signals";
    fs::create_directories(dir);
    const std::string video = (dir / "long.mp4").string();
    const std::vector<std::string> args = {"--video", video,    "--seconds",
                                           "3600",    "--size", "320x240"};
    auto written = [&] {
        for (const std::string& name : names_in(dir))
            if (name.starts_with(".long.mp4") && fs::file_size(dir / name) > 0) return true;
        return false;
    };
    struct Case {
        std::string setup;
        int signal;
        bool ignored;
    };
    for (const Case& c : {Case{"trap '' HUP", SIGHUP, true}, Case{"trap '' INT", SIGINT, true},
                          Case{"trap '' TERM", SIGTERM, true}, Case{":", SIGHUP, false}}) {
        SCOPED_TRACE(c.setup + " then signal " + std::to_string(c.signal));
        const std::string err = (test_path() / "err").string();
        Child child;
        ASSERT_TRUE(
            child.start(through_shell(c.setup, args), {}, Output::discard(), Output::to_file(err)))
            << child.error();
        const auto deadline = testing_support::Clock::now() + std::chrono::seconds(30);
        while (!written() && testing_support::Clock::now() < deadline)
            std::this_thread::sleep_for(Milliseconds(20));
        ASSERT_TRUE(written());
        signal_child(child, c.signal);
        if (c.ignored) {
            EXPECT_FALSE(ends_within(child, Milliseconds(500))) << "the signal ended it";
            // Ended now by a signal it does catch.
            signal_child(child, c.signal == SIGINT ? SIGTERM : SIGINT);
        }
        EXPECT_EQ(child.wait(Milliseconds(30000)), std::optional<int>(1));
        EXPECT_EQ(read_file(err), "intro-record: " + video + ": interrupted, nothing written\n");
        EXPECT_TRUE(names_in(dir).empty());
        fs::remove(err);
    }
}

// A recording killed outright leaves its temporary file; the next run of the
// same output removes it, but not one that a running recording holds.
TEST_F(Recorder, TheNextRunClearsWhatAKilledRunLeft) {
    const fs::path dir = test_dir() / "killed";
    fs::create_directories(dir);
    const std::string video = (dir / "k.mp4").string();
    Child child;
    ASSERT_TRUE(
        child.start({INTRO_RECORD, "--video", video, "--seconds", "3600", "--size", "320x240"}))
        << child.error();
    const auto deadline = testing_support::Clock::now() + std::chrono::seconds(30);
    while (names_in(dir).empty() && testing_support::Clock::now() < deadline)
        std::this_thread::sleep_for(Milliseconds(20));
    const std::vector<std::string> left = names_in(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".k.mp4.intro-record-")) << left[0];
    signal_child(child, SIGKILL);
    child.wait(Milliseconds(30000));
    EXPECT_EQ(names_in(dir), left);

    // A run of another output leaves it alone.
    EXPECT_EQ(run({"--video", (dir / "other.gif").string(), "--frames", "3"}).status, 0);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{left[0], "other.gif"}));
    fs::remove(dir / "other.gif");

    // The next recording of k.mp4 clears it; its own file, which it holds,
    // stays while it runs, though another run of k.mp4 comes and goes.
    Child running;
    ASSERT_TRUE(
        running.start({INTRO_RECORD, "--video", video, "--seconds", "3600", "--size", "320x240"}))
        << running.error();
    auto holds_its_own = [&] {
        const std::vector<std::string> now = names_in(dir);
        return now.size() == 1 && now[0] != left[0];
    };
    while (!holds_its_own() && testing_support::Clock::now() < deadline)
        std::this_thread::sleep_for(Milliseconds(20));
    ASSERT_TRUE(holds_its_own()) << "the killed run's file is left";
    const std::string held = names_in(dir)[0];
    const Result r = run({"--video", video, "--frames", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{held, "k.mp4"}));
    signal_child(running, SIGINT);
    EXPECT_EQ(running.wait(Milliseconds(30000)), std::optional<int>(1));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"k.mp4"}));
}

// Golden frames: (frame number, hash of its 320 x 400 rgb24 bytes).
TEST_F(Recorder, TellingFramesMatchTheirGoldenHashes) {
    const std::map<long, std::string> expected = testing_support::read_golden_frames(GOLDEN_FRAMES);
    ASSERT_FALSE(expected.empty()) << GOLDEN_FRAMES;
    const Result r = run({"--frames", std::to_string(expected.rbegin()->first), "--hashes"});
    ASSERT_EQ(r.status, 0);
    std::map<long, std::string> actual = testing_support::frame_hashes(r.out);
    for (const auto& [frame, hash] : expected)
        EXPECT_EQ(actual[frame], hash) << "frame " << frame;
}

}  // namespace
