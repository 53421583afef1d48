// intro-record as a user runs it: its outputs, its errors, and the golden
// frames it produces.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line; standard output and error are captured.
Result run(const std::string& args, const std::string& stdout_to = "") {
    // Each test its own folder: CTest runs them in parallel.
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        (std::string("record-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    const std::string command = std::string(INTRO_RECORD) + " " + args + " > " +
                                (stdout_to.empty() ? out : stdout_to) + " 2> " + err;
    Result r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    if (stdout_to.empty()) r.out = slurp(out);
    r.err = slurp(err);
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

TEST(Recorder, WritesFramesPrintsTheMessageAndExitsZero) {
    const fs::path dir = fs::path(::testing::TempDir()) / "record-five";
    fs::remove_all(dir);
    const Result r = run("--frames 5 --out " + dir.string());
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

TEST(Recorder, RawFramesGoToStandardOutputAndTheMessageToStandardError) {
    const fs::path file = fs::path(::testing::TempDir()) / "record-raw.rgb";
    const Result r = run("--frames 3 --raw", file.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(fs::file_size(file), 3u * 320 * 400 * 3);
}

TEST(Recorder, UserErrorsGetOneLineAndANonZeroExit) {
    const fs::path blocker = fs::path(::testing::TempDir()) / "record-a-file";
    std::ofstream(blocker) << "x";
    const std::string cases[] = {
        "",
        "--frames",
        "--frames 0 --hashes",
        "--frames -3 --hashes",
        "--frames 12x --hashes",
        "--frames 5",
        "--frames 5 --raw --hashes",
        "--frames 5 --hashes --key 10",
        "--frames 5 --hashes --key x:01",
        "--frames 5 --hashes --key 10:1FF",
        "--frames 5 --hashes --key 10:zz",
        "--frames 5 --bogus",
        "--frames 5 --out " + blocker.string(),
        "--frames 5 --out /proc/no-such-place",
    };
    for (const std::string& args : cases) {
        const Result r = run(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err.rfind("intro-record: ", 0), 0u) << args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
}

TEST(Recorder, AFullOutputIsReportedNotIgnored) {
    const Result r = run("--frames 3 --raw", "/dev/full");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("intro-record: cannot write"), std::string::npos) << r.err;
}

TEST(Recorder, EscAsAKeyEventEndsTheRecordingEarly) {
    const Result r = run("--frames 50 --hashes --key 10:01");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9 + 4);  // frames 1-9, then the message
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
}

// Golden frames: (frame number, hash of its 320 x 400 rgb24 bytes).
TEST(Recorder, TellingFramesMatchTheirGoldenHashes) {
    std::ifstream golden(GOLDEN_FRAMES);
    ASSERT_TRUE(golden) << GOLDEN_FRAMES;
    std::map<long, std::string> expected;
    std::string line;
    while (std::getline(golden, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        long frame = 0;
        std::string hash;
        row >> frame >> hash;
        expected[frame] = hash;
    }
    ASSERT_FALSE(expected.empty());
    const Result r = run("--frames " + std::to_string(expected.rbegin()->first) + " --hashes");
    ASSERT_EQ(r.status, 0);
    std::map<long, std::string> actual;
    std::istringstream out(r.out);
    while (std::getline(out, line)) {
        std::istringstream row(line);
        long frame = 0;
        std::string hash;
        if (row >> frame >> hash && hash.size() == 16) actual[frame] = hash;
    }
    for (const auto& [frame, hash] : expected)
        EXPECT_EQ(actual[frame], hash) << "frame " << frame;
}

}  // namespace
