// A board's own INTRO.EXE, made by intro-make from fixture resources (a
// two-colour logo, pages and a message of its own, other panel colours), in
// DOSBox: every screenshot must be, pixel for pixel, a frame of the host's
// VGA model playing the same EXE's resources through the front ends' reader,
// and the closing message must be the fixture's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "tests/dos/dosbox_session.h"
#include "tests/support/make_support.h"

namespace {

using namespace make_test;
using namespace dos_test;

const Tools tools{INTRO_DOSBOX, INTRO_XVFB, INTRO_XDOTOOL};
constexpr long model_frames = 2300;
constexpr int shot_count = 4;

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

    ShotMatcher matcher(s.shots, comparison_for("svga_s3"));
    ASSERT_EQ(matcher.fault(), "");
    std::string console;
    ASSERT_EQ(
        play_exe(
            exe, model_frames, [&](long k, const uint8_t* rgb) { matcher.frame(k, rgb); }, console),
        "");
    EXPECT_EQ(console, s.output) << "the model prints what DOS printed";
    ASSERT_EQ(matcher.in_order(s, "the model's first " + std::to_string(model_frames)), "");
    // The made EXE's own colours are on the screen: the panel's fill.
    const std::array<uint8_t, 3> fill_rgb = {static_cast<uint8_t>(board_fill >> 16),
                                             static_cast<uint8_t>(board_fill >> 8),
                                             static_cast<uint8_t>(board_fill)};
    const uint32_t fill = dac_key(fill_rgb.data());
    const auto& last = matcher.keys().back();
    EXPECT_NE(std::find(last.begin(), last.end(), fill), last.end());
}

}  // namespace

int main(int argc, char** argv) {
    return run_tests_or_skip(tools, argc, argv);
}
