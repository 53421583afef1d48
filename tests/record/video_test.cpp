// intro-record --video: what each format decodes to, read back by FFmpeg's
// libraries and libwebp, against the recorder's own frames scaled by the
// window's rule; its clock; its default length; and its refusals.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/view/view.h"
#include "panel/typer.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/record/video.h"
#include "tests/record/decoded.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;
using testing_support::Milliseconds;
using testing_support::Output;
using testing_support::read_file;

constexpr double period = 1796.0 / 125875.0;  // one VGA frame, in seconds

fs::path test_path() {
    return fs::path(::testing::TempDir()) /
           ("video-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class Video : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(test_path()); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(test_path(), ec);
    }
    static std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(test_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct Result {
    int status = -1;
    std::string err;
};

// Runs `argv` and then `args`, its standard error kept.
Result run_recorder(std::vector<std::string> argv, const std::vector<std::string>& args) {
    const std::string err = (test_path() / "stderr").string();
    argv.insert(argv.end(), args.begin(), args.end());
    std::optional<int> code;
    testing_support::run(argv, {}, Milliseconds(120000), code, Output::to_file(err));
    Result r{code.value_or(-1), read_file(err)};
    fs::remove(err);
    return r;
}

Result record(const std::vector<std::string>& args) {
    return run_recorder({INTRO_RECORD}, args);
}

// The recorder run by `sh -c SCRIPT intro-record ARGS...`, the script
// setting its limits first.
Result record_through(const std::string& script, const std::vector<std::string>& args) {
    return run_recorder({"/bin/sh", "-c", script, INTRO_RECORD}, args);
}

// The recorder's frames 1..n as --raw gives them: 320 x 400 rgb24.
std::vector<std::vector<uint8_t>> raw_frames(long n) {
    std::vector<std::vector<uint8_t>> frames;
    const size_t size = size_t(view::frame_width) * view::frame_height * 3;
    testing_support::run_records({INTRO_RECORD, "--frames", std::to_string(n), "--raw"}, size,
                                 Milliseconds(60000), [&](const uint8_t* bytes) {
                                     frames.emplace_back(bytes, bytes + size);
                                     return true;
                                 });
    return frames;
}

TEST(DefaultLength, IsTheFourPagesOnceAndBackToTheFirstTypedWhole) {
    // The frames on which the first page stands complete, its last character
    // just placed: once in the first pass, and the recording's last frame.
    auto machine = std::make_unique<model::Machine>();
    auto session = std::make_unique<model::Session>();
    session->start(*machine);
    const uint16_t last_of_first_page = panel::text_lines * (panel::text_columns + 1) - 2;
    std::vector<long> complete;
    uint16_t before = 0;
    for (long frame = 0; frame < video::default_frames + 10;) {
        // The frame a turn completes shows what the typewriter drew before it.
        const TyperState shown = typer_state;
        session->step();
        if (session->new_frame() == nullptr) continue;
        frame = session->frame_number();
        if (shown.page_count == 0 && shown.text_index == last_of_first_page + 1 &&
            before == last_of_first_page)
            complete.push_back(frame);
        before = shown.text_index;
    }
    session->exit();
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_EQ(complete.back(), video::default_frames);
    EXPECT_EQ(video::default_frames, 2637);  // 37.6 s
}

// Lossless pictures: every frame decoded is the recorder's at that size, at
// its exact time.
TEST_F(Video, AnimatedPicturesAreTheRecordersFramesAtTheirTimes) {
    constexpr long n = 31;
    const auto raw = raw_frames(n);
    ASSERT_EQ(raw.size(), size_t(n));
    struct Case {
        std::string name, size;
        int width, height;
        // The least PSNR in dB, or 0: every frame exact. A GIF frame holds
        // 256 colours, and where the smoothing step blends more,
        // libimagequant reduces them.
        double min_psnr = 0;
    };
    const Case cases[] = {
        {"window.gif", "640x480", 640, 480, 50}, {"native.gif", "native", 320, 400},
        {"native.webp", "native", 320, 400},     {"native.png", "native", 320, 400},
        {"window.webp", "640x480", 640, 480},    {"bars.png", "700x480", 700, 480},
        {"whole.gif", "1600x1200", 1600, 1200},  {"default.webp", "", 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (test_path() / c.name).string();
        std::vector<std::string> args = {"--video", path, "--frames", std::to_string(n)};
        if (!c.size.empty()) args.insert(args.end(), {"--size", c.size});
        const Result r = record(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const decoded::Media m = decoded::read(path);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        const bool gif = c.name.ends_with(".gif");
        // A GIF shows frames 1, 3, 5, ..., each in hundredths of a second;
        // WebP every frame in milliseconds, APNG in ten-thousandths.
        const long step = gif ? 2 : 1;
        const double unit = gif ? 0.01 : c.name.ends_with(".webp") ? 0.001 : 0.0001;
        ASSERT_EQ(m.frames.size(), size_t((n + step - 1) / step));
        for (size_t j = 0; j < m.frames.size(); ++j) {
            const long k = 1 + long(j) * step;
            const std::vector<uint8_t> expected =
                c.size == "native" ? raw[k - 1] : decoded::at_size(raw[k - 1], c.width, c.height);
            if (c.min_psnr == 0) {
                ASSERT_TRUE(m.frames[j].rgb == expected) << "frame " << k;
            } else {
                EXPECT_GE(decoded::psnr(m.frames[j].rgb, expected), c.min_psnr) << "frame " << k;
            }
            // A GIF's last frame, one recorded frame long, starts as much
            // earlier as makes it the 2/100 s a browser keeps.
            const double total = std::round(n * period / unit) * unit;
            double start = std::round((k - 1) * period / unit) * unit;
            if (gif && j + 1 == m.frames.size()) start = std::min(start, total - 0.02);
            EXPECT_NEAR(m.frames[j].start, start, 1e-6) << "frame " << k;
            if (gif && j > 0) {
                EXPECT_GE(m.frames[j].start - m.frames[j - 1].start, 0.02 - 1e-9);
            }
        }
        if (gif || m.container == "webp") {
            EXPECT_NEAR(m.duration, std::round(n * period / unit) * unit, 1e-6);
        }
    }
}

// A GIF at the native size is --raw's frames exactly, the whole default
// length, and its delays add up to the true time.
TEST_F(Video, NativeGifOfTheDefaultLengthIsRawsFrames) {
    const auto raw = raw_frames(video::default_frames);
    const std::string path = (test_path() / "intro.gif").string();
    const Result r = record({"--video", path, "--size", "native"});
    ASSERT_EQ(r.status, 0) << r.err;
    const decoded::Media m = decoded::read(path);
    ASSERT_EQ(m.frames.size(), size_t(video::default_frames + 1) / 2);
    for (size_t j = 0; j < m.frames.size(); ++j)
        ASSERT_TRUE(m.frames[j].rgb == raw[2 * j]) << "frame " << 2 * j + 1;
    EXPECT_NEAR(m.duration, std::round(video::default_frames * period * 100) / 100, 1e-9);
}

// WebP goes to libwebp a stretch between key frames at a time: across the
// stretches' joins, too, every frame is --raw's at its time.
TEST_F(Video, WebpAcrossItsStretchesIsRawsFrames) {
    constexpr long n = 2 * 300 + 7;
    const auto raw = raw_frames(n);
    ASSERT_EQ(raw.size(), size_t(n));
    const std::string path = (test_path() / "long.webp").string();
    const Result r = record({"--video", path, "--size", "native", "--frames", std::to_string(n)});
    ASSERT_EQ(r.status, 0) << r.err;
    const decoded::Media m = decoded::read(path);
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.frames.size(), size_t(n));
    for (long k = 1; k <= n; ++k) {
        ASSERT_TRUE(m.frames[k - 1].rgb == raw[k - 1]) << "frame " << k;
        EXPECT_NEAR(m.frames[k - 1].start, std::round((k - 1) * period * 1000) / 1000, 1e-9)
            << "frame " << k;
    }
    EXPECT_NEAR(m.duration, std::round(n * period * 1000) / 1000, 1e-9);
}

// Esc before the asked length ends the recording: the last frame recorded
// is shown to its own end, as in MP4, WebM and APNG.
TEST_F(Video, AnEarlyEscEndsTheAnimatedPictureWithItsLastFrame) {
    constexpr long last = 9;  // Esc arrives before frame 10's sample
    for (const std::string name : {"early.gif", "early.webp", "early.png"}) {
        SCOPED_TRACE(name);
        const std::string path = (test_path() / name).string();
        const Result r = record({"--video", path, "--frames", "500", "--key", "10:01"});
        ASSERT_EQ(r.status, 0) << r.err;
        const decoded::Media m = decoded::read(path);
        ASSERT_EQ(m.error, "");
        const bool gif = name.ends_with(".gif");
        const double unit = gif ? 0.01 : name.ends_with(".webp") ? 0.001 : 0.0001;
        EXPECT_EQ(m.frames.size(), size_t(gif ? (last + 1) / 2 : last));
        if (!name.ends_with(".png")) {
            EXPECT_NEAR(m.duration, std::round(last * period / unit) * unit, 1e-9);
        }
    }
}

// A GIF or WebP is written as its frames come: a file-size limit (as a full
// disk) ends a recording far too long to finish, at once, in one line, and
// leaves nothing.
TEST_F(Video, AFullDiskIsFoundAtTheFirstWriteThatDoesNotFit) {
    for (const std::string name : {"limit.gif", "limit.webp"}) {
        SCOPED_TRACE(name);
        const std::string path = (test_path() / name).string();
        const auto before = files();
        // 256 blocks of 512 bytes; the signal ignored, as a disk that is full
        // sends none.
        const Result r =
            record_through("ulimit -f 256; trap '' XFSZ; exec \"$0\" \"$@\"",
                           {"--video", path, "--size", "native", "--frames", "10000000"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "intro-record: " + path + ": File too large\n");
        EXPECT_EQ(files(), before);
    }
}

// Videos: the VGA's own clock or the asked rate, each output frame the
// recorder's frame on the screen at its instant, within a stated PSNR.
TEST_F(Video, VideosKeepTheVgaClockAndShowTheFrameOnTheScreen) {
    constexpr long n = 72;
    constexpr double min_psnr = 32;  // dB, H.264 and VP9 at their default quality
    const auto raw = raw_frames(n);
    ASSERT_EQ(raw.size(), size_t(n));
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& f : raw)
        expected.push_back(decoded::at_size(f, 640, 480));
    struct Case {
        std::string name;
        int fps;  // 0: the VGA's
    };
    for (const Case& c : {Case{"vga.mp4", 0}, Case{"vga.webm", 0}, Case{"sixty.mp4", 60},
                          Case{"thirty.webm", 30}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (test_path() / c.name).string();
        std::vector<std::string> args = {"--video",         path,     "--frames",
                                         std::to_string(n), "--size", "640x480"};
        if (c.fps != 0) args.insert(args.end(), {"--fps", std::to_string(c.fps)});
        const Result r = record(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const decoded::Media m = decoded::read(path);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.codec, c.name.ends_with(".mp4") ? "h264" : "vp9");
        EXPECT_EQ(m.width, 640);
        EXPECT_EQ(m.height, 480);
        const double rate = c.fps != 0 ? c.fps : 1 / period;
        const size_t count = c.fps != 0 ? size_t(std::ceil(n * period * c.fps)) : size_t(n);
        ASSERT_EQ(m.frames.size(), count);
        if (c.name.ends_with(".mp4")) {
            EXPECT_EQ(double(m.rate_num) / m.rate_den, rate);
        }
        EXPECT_NEAR(m.duration, count / rate, 0.0015);
        for (size_t j = 0; j < count; ++j) {
            EXPECT_NEAR(m.frames[j].start, j / rate, 0.0006) << "output frame " << j;
            const long k = 1 + long(std::floor(j / rate / period + 1e-9));
            const double match = decoded::psnr(m.frames[j].rgb, expected[k - 1]);
            EXPECT_GE(match, min_psnr) << "output frame " << j << ", frame " << k;
            // And nearer to it than to the frames around it.
            for (const long other : {k - 1, k + 1})
                if (other >= 1 && other <= n && expected[other - 1] != expected[k - 1]) {
                    EXPECT_GT(match, decoded::psnr(m.frames[j].rgb, expected[other - 1]))
                        << "output frame " << j << " against frame " << other;
                }
        }
    }
}

// --fps takes decimal rates, kept as exact fractions, and --seconds S at F
// frames a second is ceil(S x F) frames, the last one lasting 1 / F.
TEST_F(Video, DecimalRatesAndSecondsAreExact) {
    struct Case {
        std::string file;
        std::vector<std::string> args;
        size_t frames;
        int rate_num, rate_den;  // the rate as the file states it
    };
    const Case cases[] = {
        {"one.mp4", {"--seconds", "1", "--fps", "1"}, 1, 1, 1},
        {"two.mp4", {"--seconds", "2", "--fps", "2"}, 4, 2, 1},
        {"two.webm", {"--seconds", "2", "--fps", "2"}, 4, 2, 1},
        {"ntsc.mp4", {"--seconds", "1", "--fps", "29.97"}, 30, 2997, 100},
        {"film.mp4", {"--seconds", "10", "--fps", "23.976"}, 240, 2997, 125},
        {"film.webm", {"--seconds", "3", "--fps", "23.976"}, 72, 2997, 125},
        {"vga.mp4", {"--frames", "141", "--fps", "70.086"}, 141, 35043, 500},
        {"half.mp4", {"--seconds", "2.5", "--fps", "2.5"}, 7, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (test_path() / c.file).string();
        std::vector<std::string> args = {"--video", path, "--size", "320x240"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = record(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const decoded::Media m = decoded::read(path);
        ASSERT_EQ(m.error, "");
        ASSERT_EQ(m.frames.size(), c.frames);
        const double f = double(c.rate_num) / c.rate_den;
        // WebM keeps milliseconds; MP4 the exact fraction.
        const bool webm = c.file.ends_with(".webm");
        if (!webm) {
            EXPECT_EQ(m.rate_num, c.rate_num);
            EXPECT_EQ(m.rate_den, c.rate_den);
        }
        for (size_t j = 0; j < c.frames; ++j)
            EXPECT_NEAR(m.frames[j].start, j / f, webm ? 0.0005 : 1e-9) << "frame " << j;
        // The container's duration, in milliseconds.
        EXPECT_NEAR(m.duration, c.frames / f, 0.0015);
    }
}

// An MP4 longer than a segment is the segments' frames joined: every frame
// once, in order, at its exact time, key frames where the segments begin,
// and each frame the recorder's at its place, across the joins too.
TEST_F(Video, AnMp4OfSeveralSegmentsIsOneTimeline) {
    constexpr long n = 2 * video::segment_frames + 20;
    const std::string path = (test_path() / "joined.mp4").string();
    const Result r = record({"--video", path, "--frames", std::to_string(n), "--size", "320x240"});
    ASSERT_EQ(r.status, 0) << r.err;
    const decoded::Media m = decoded::read(path);
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.frames.size(), size_t(n));
    EXPECT_NEAR(m.duration, n * period, 0.001);  // the container's, in milliseconds
    for (long j = 0; j < n; ++j) {
        EXPECT_NEAR(m.frames[j].start, j * period, 1e-9) << "frame " << j + 1;
        if (j % video::segment_frames == 0) {
            EXPECT_TRUE(m.frames[j].key) << "frame " << j + 1 << " begins a segment";
        }
    }
    // The frames on either side of each join, against the recorder's own.
    const size_t size = size_t(view::frame_width) * view::frame_height * 3;
    std::vector<long> around;
    for (long s = video::segment_frames; s < n; s += video::segment_frames)
        for (long k = s - 1; k <= s + 2; ++k)
            around.push_back(k);
    std::map<long, std::vector<uint8_t>> raw;
    long k = 0;
    testing_support::run_records({INTRO_RECORD, "--frames", std::to_string(n), "--raw"}, size,
                                 Milliseconds(60000), [&](const uint8_t* bytes) {
                                     ++k;
                                     if (std::find(around.begin(), around.end(), k) != around.end())
                                         raw[k] = decoded::at_size(
                                             std::vector<uint8_t>(bytes, bytes + size), 320, 240);
                                     return true;
                                 });
    ASSERT_EQ(raw.size(), around.size());
    for (const long frame : around) {
        const double match = decoded::psnr(m.frames[frame - 1].rgb, raw[frame]);
        // H.264 at its default quality, at this small size (a frame gone
        // astray is some 15 dB).
        EXPECT_GE(match, 28) << "frame " << frame;
        for (const long other : {frame - 1, frame + 1})
            if (raw.count(other) && raw[other] != raw[frame]) {
                EXPECT_GT(match, decoded::psnr(m.frames[frame - 1].rgb, raw[other]))
                    << "frame " << frame << " against frame " << other;
            }
    }
}

// The MP4's bytes are the machine's, not its cores': one core runs one
// segment's encoder at a time, many cores several at once, and each x264
// has the same threads either way.
TEST_F(Video, AnMp4IsTheSameBytesOnOneCoreAsOnMany) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    if (CPU_COUNT(&set) < 4) GTEST_SKIP() << "fewer than four cores to compare one with";
    int first = 0;
    while (!CPU_ISSET(first, &set))
        ++first;
    const std::vector<std::string> args = {"--frames", std::to_string(3 * video::segment_frames),
                                           "--size", "64x48"};
    const std::string many = (test_path() / "many.mp4").string();
    const std::string one = (test_path() / "one.mp4").string();
    std::vector<std::string> call = {"--video", many};
    call.insert(call.end(), args.begin(), args.end());
    const Result r = record(call);
    ASSERT_EQ(r.status, 0) << r.err;
    call = {"--video", one};
    call.insert(call.end(), args.begin(), args.end());
    const Result single =
        record_through("exec taskset -c " + std::to_string(first) + " \"$0\" \"$@\"", call);
    ASSERT_EQ(single.status, 0) << single.err;
    const std::string made = read_file(many);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(made == read_file(one)) << "the MP4 differs with the cores it had";
}

// A recording is the same bytes every time it is made: no container writer
// may put a random ID, a date or its library's version into it.
TEST_F(Video, EveryFormatIsTheSameBytesEveryTime) {
    for (const std::string format : {"mp4", "webm", "png", "webp", "gif"}) {
        std::string made[2];
        for (int run = 0; run < 2; ++run) {
            const std::string file =
                (test_path() / ("again" + std::to_string(run) + "." + format)).string();
            const Result r = record({"--video", file, "--frames", "40", "--size", "64x48"});
            ASSERT_EQ(r.status, 0) << format << ": " << r.err;
            made[run] = read_file(file);
        }
        ASSERT_FALSE(made[0].empty()) << format;
        EXPECT_TRUE(made[0] == made[1]) << "two " << format << " recordings differ";
    }
}

// A FIFO (or a device) takes a video as it is made, as a stream: an MP4
// fragmented, a WebM without an index; either plays whole.
TEST_F(Video, AFifoTakesAVideoAsAStream) {
    constexpr long n = video::segment_frames + 30;
    for (const std::string name : {"pipe.mp4", "pipe.webm"}) {
        SCOPED_TRACE(name);
        const fs::path fifo = test_path() / name;
        const fs::path got =
            test_path().parent_path() / ("video-" + std::to_string(getpid()) + "-got-" + name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            std::ofstream out(got, std::ios::binary);
            out << in.rdbuf();
        });
        const Result r =
            record({"--video", fifo.string(), "--frames", std::to_string(n), "--size", "320x240"});
        reader.join();
        EXPECT_EQ(r.status, 0) << r.err;
        const decoded::Media m = decoded::read(got.string());
        EXPECT_EQ(m.error, "");
        ASSERT_EQ(m.frames.size(), size_t(n));
        // A fragmented MP4 has no edit list to hide x264's reordering
        // delay: it starts a few frames late, its frames T apart as ever.
        const double first = m.frames[0].start;
        EXPECT_LE(first, name.ends_with(".mp4") ? 3 * period : 0.0);
        for (long j = 0; j < n; ++j)
            EXPECT_NEAR(m.frames[j].start - first, j * period, 0.0006) << "frame " << j + 1;
        EXPECT_EQ(files(), std::vector<std::string>{name}) << "a temporary file is left";
        fs::remove(fifo);
        fs::remove(got);
    }
}

// The README's picture is what the recorder makes from the stored resources
// (scripts/update-golden-frames makes it again after a change of them).
TEST_F(Video, TheReadmesPictureIsTheRecordersGif) {
    const std::string path = (test_path() / "intro.gif").string();
    const Result r = record({"--video", path, "--size", "320x240", "--seconds", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string made = read_file(path);
    EXPECT_LT(made.size(), 2u << 20);
    EXPECT_TRUE(made == read_file(README_PICTURE)) << "scripts/update-golden-frames makes it anew";
}

TEST_F(Video, BadCallsGetOneLineAndLeaveNothing) {
    const std::string dir = test_path().string();
    fs::create_directory(test_path() / "folder.mp4");
    fs::create_symlink("/dev/full", test_path() / "full.webm");
    fs::create_symlink("/dev/full", test_path() / "full.mp4");
    fs::create_symlink("/dev/full", test_path() / "full.gif");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--video", dir + "/clip.avi"}, 2, "--video FILE wants a name ending in .mp4"},
        {{"--video", dir + "/clip"}, 2, "--video FILE wants"},
        {{"--video", dir + "/clip.mp4", "--size", "641x480"}, 2, "--size wants WIDTHxHEIGHT"},
        {{"--video", dir + "/clip.mp4", "--size", "640x481"}, 2, "--size wants"},
        {{"--video", dir + "/clip.mp4", "--size", "7680x4320"}, 2, "--size wants"},
        {{"--video", dir + "/clip.mp4", "--size", "8x8"}, 2, "--size wants"},
        {{"--video", dir + "/clip.mp4", "--size", "640"}, 2, "--size wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "0"}, 2, "--fps wants a number from 1 to 70.086"},
        {{"--video", dir + "/clip.mp4", "--fps", "71"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "70.087"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "0.999"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "29.9701"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "30."}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", ".5"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "3e1"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "+30"}, 2, "--fps wants"},
        {{"--video", dir + "/clip.mp4", "--fps", "30", "--fps", "25"}, 2, "--fps is given twice"},
        {{"--video", dir + "/clip.gif", "--fps", "30"}, 2, "--fps is for MP4 and WebM"},
        {{"--video", dir + "/clip.mp4", "--seconds", "0"}, 2, "--seconds wants"},
        {{"--video", dir + "/clip.mp4", "--seconds", "1", "--frames", "5"}, 2, "not both"},
        {{"--hashes", "--frames", "5", "--size", "640x480"}, 2, "go with --video"},
        {{"--video", dir + "/folder.mp4", "--frames", "5"},
         1,
         "intro-record: " + dir + "/folder.mp4: Is a directory"},
        {{"--video", dir + "/no-such/clip.mp4", "--frames", "5"},
         1,
         "intro-record: " + dir + "/no-such/clip.mp4: No such file or directory"},
        {{"--video", dir + "/full.webm", "--frames", "5", "--size", "native"},
         1,
         "intro-record: " + dir + "/full.webm: No space left on device"},
        // Ten million frames take hours: only a run that stops at the first
        // failed write, not the last, ends within the deadline.
        {{"--video", dir + "/full.mp4", "--frames", "10000000"},
         1,
         "intro-record: " + dir + "/full.mp4: No space left on device"},
        {{"--video", dir + "/full.webm", "--frames", "10000000"},
         1,
         "intro-record: " + dir + "/full.webm: No space left on device"},
        {{"--video", dir + "/full.gif", "--frames", "5"},
         1,
         "intro-record: " + dir + "/full.gif: No space left on device"},
    };
    const auto before = files();
    for (const Case& c : cases) {
        const Result r = record(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), before) << r.err;
    }
}

TEST_F(Video, CtrlCLeavesNothingAndSaysSo) {
    const std::string path = (test_path() / "long.mp4").string();
    const std::string err =
        (test_path().parent_path() / ("video-" + std::to_string(getpid()) + "-interrupted.err"))
            .string();
    Child child;
    ASSERT_TRUE(child.start({INTRO_RECORD, "--video", path, "--seconds", "3600"}, {},
                            Output::discard(), Output::to_file(err)))
        << child.error();
    // Until the encoder has written a part of the file.
    const auto deadline = testing_support::Clock::now() + std::chrono::seconds(30);
    auto written = [&] {
        for (const std::string& name : files())
            if (name.starts_with(".long.mp4") && fs::file_size(test_path() / name) > 0) return true;
        return false;
    };
    while (!written() && testing_support::Clock::now() < deadline)
        std::this_thread::sleep_for(Milliseconds(20));
    ASSERT_TRUE(written());
    if (child.pid() > 0) kill(child.pid(), SIGINT);
    const std::optional<int> status = child.wait(Milliseconds(30000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(read_file(err), "intro-record: " + path + ": interrupted, nothing written\n");
    EXPECT_TRUE(files().empty());
    fs::remove(err);
}

}  // namespace
