// A board's own INTRO.EXE, made by intro-make from fixture resources (a
// two-colour logo, pages and a message of its own, other panel colours), in
// DOSBox: every screenshot must be, pixel for pixel, a frame of the host's
// VGA model playing the same EXE's resources through the front ends' reader,
// and the closing message must be the fixture's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <fstream>

#include "tests/dos/dosbox_session.h"
#include "tests/make/make_support.h"

namespace {

using namespace make_test;
using namespace dos_test;

const Tools tools{INTRO_DOSBOX, INTRO_XVFB, INTRO_XDOTOOL};
constexpr long model_frames = 2300;
constexpr int shot_count = 4;

// svga_s3 saves the 320 x 200 picture with its palette: the DAC's 6-bit
// values widened; pixel row r is what the model scans out on line 2r + 1.
uint32_t dac_key(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] >> 2) << 12 | static_cast<uint32_t>(p[1] >> 2) << 6 |
           static_cast<uint32_t>(p[2] >> 2);
}

TEST(MadeExeInDosbox, ShowsFramesOfTheHostModelPlayingTheSameExe) {
    const fs::path work = INTRO_DOSBOX_WORK;
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path logo = work / "logo.png";
    std::ofstream(logo, std::ios::binary) << two_colour_logo();
    const std::string exe = (work / "OWL.EXE").string();
    const ToolRun made = make_board_exe(exe, logo);
    ASSERT_EQ(made.code, 0) << made.err;

    const Session s = run_dosbox(tools, exe, "svga_s3", (work / "run").string(), shot_count);
    ASSERT_EQ(s.failure, "") << s.log;
    ASSERT_TRUE(s.has_output);
    EXPECT_EQ(s.output, board_message_dos());
    EXPECT_EQ(s.return_code, "ZERO");
    ASSERT_EQ(s.shots.size(), static_cast<size_t>(shot_count));

    std::vector<std::vector<uint32_t>> shots;
    for (const Image& shot : s.shots) {
        ASSERT_EQ(shot.width, 320u) << shot.path;
        ASSERT_EQ(shot.height, 200u) << shot.path;
        std::vector<uint32_t> keys(320 * 200);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = dac_key(&shot.rgb[3 * i]);
        shots.push_back(std::move(keys));
    }
    struct Matches {
        std::vector<long> frames;
        size_t differences = SIZE_MAX;
        long closest = 0;
    };
    std::vector<Matches> matches(shots.size());
    std::vector<uint32_t> keys(320 * 200);
    std::string console;
    ASSERT_EQ(play_exe(
                  exe, model_frames,
                  [&](long k, const uint8_t* rgb) {
                      for (uint32_t y = 0; y < 200; ++y)
                          for (uint32_t x = 0; x < 320; ++x)
                              keys[y * 320 + x] = dac_key(rgb + 3 * ((2 * y + 1) * 320 + x));
                      for (size_t i = 0; i < shots.size(); ++i) {
                          size_t d = 0;
                          for (size_t p = 0; p < keys.size(); ++p)
                              d += keys[p] != shots[i][p];
                          if (d == 0) matches[i].frames.push_back(k);
                          if (d < matches[i].differences) {
                              matches[i].differences = d;
                              matches[i].closest = k;
                          }
                      }
                  },
                  console),
              "");
    EXPECT_EQ(console, s.output) << "the model prints what DOS printed";
    long previous = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
        const Matches& m = matches[i];
        ASSERT_FALSE(m.frames.empty())
            << s.shots[i].path << " (taken " << s.shot_times[i] << " s in) is no frame of the "
            << "model's first " << model_frames << "; closest is frame " << m.closest << " with "
            << m.differences << " pixels differing";
        const auto next = std::upper_bound(m.frames.begin(), m.frames.end(), previous);
        ASSERT_NE(next, m.frames.end()) << s.shots[i].path << " comes before the one before it";
        previous = *next;
        std::fprintf(stderr, "[ dosbox   ] %s is frame %ld\n", s.shots[i].path.c_str(), previous);
    }
    // The made EXE's own colours are on the screen: the panel's fill.
    const uint32_t fill = dac_key(std::array<uint8_t, 3>{0x20, 0x30, 0x40}.data());
    EXPECT_NE(std::find(shots.back().begin(), shots.back().end(), fill), shots.back().end());
}

bool executable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (const std::string& path : {tools.dosbox, tools.xvfb, tools.xdotool})
        if (!executable(path)) {
            std::printf("skipped: DOSBox, Xvfb or xdotool is not installed\n");
            return 77;
        }
    return RUN_ALL_TESTS();
}
