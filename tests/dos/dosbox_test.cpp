// INTRO.EXE in DOSBox, an adapter emulation written by others: what it shows
// must be, pixel for pixel, a frame of the host's VGA model running the same
// core; its closing message, return code and Esc handling must be the DOS
// program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "resources/resources.h"
#include "tests/dos/dosbox_session.h"
#include "tests/support/child_process.h"
#include "tests/support/closing_message.h"

namespace {

using namespace dos_test;
using testing_support::run_records;

const Tools tools{INTRO_DOSBOX, INTRO_XVFB, INTRO_XDOTOOL};

// The recorder's first pass: more frames than the screenshots' moments can
// reach, however slowly DOSBox starts.
constexpr long recorder_frames = 2300;
constexpr int shot_count = 5;
constexpr uint32_t frame_width = 320, frame_height = 400;

const Session& session(const std::string& machine) {
    static std::map<std::string, Session> sessions;
    auto it = sessions.find(machine);
    if (it == sessions.end()) {
        std::fprintf(stderr, "[ dosbox   ] running INTRO.EXE with machine=%s\n", machine.c_str());
        it = sessions
                 .emplace(machine,
                          run_dosbox(tools, INTRO_EXE_FILE, machine,
                                     std::string(INTRO_DOSBOX_WORK) + "/" + machine, shot_count))
                 .first;
        for (size_t i = 0; i < it->second.shot_times.size(); ++i)
            std::fprintf(stderr, "[ dosbox   ] screenshot %zu at %.2f s\n", i + 1,
                         it->second.shot_times[i]);
    }
    return it->second;
}

class Dosbox : public testing::TestWithParam<std::string> {
protected:
    const Session& run() {
        const Session& s = session(GetParam());
        if (!s.failure.empty())
            ADD_FAILURE() << "DOSBox run failed: " << s.failure << "\n" << s.log;
        return s;
    }
};

TEST_P(Dosbox, ClosingMessageReachesStandardOutputWithoutTerminator) {
    const Session& s = run();
    if (!s.failure.empty()) return;
    ASSERT_TRUE(s.has_output) << "no OUT.TXT: INTRO.EXE > OUT.TXT did not run";
    // The stored message ends at its "$", which DOS doesn't print; it has no
    // NUL after that.
    EXPECT_EQ(s.output, testing_support::dos_closing_message());
    EXPECT_EQ(s.output.find('$'), std::string::npos);
}

TEST_P(Dosbox, ReturnCodeIsZero) {
    const Session& s = run();
    if (!s.failure.empty()) return;
    EXPECT_EQ(s.return_code, "ZERO") << "the batch file saw ERRORLEVEL 1 or more, or did not run";
}

TEST_P(Dosbox, HeldEscEndsTheIntro) {
    const Session& s = run();
    if (!s.failure.empty()) return;
    EXPECT_TRUE(s.running_before_escape) << "the intro had ended before Esc was pressed";
    EXPECT_TRUE(s.exited_after_escape) << "DOSBox still ran 15 s after Esc was held";
}

TEST_P(Dosbox, EveryScreenshotIsAFrameOfTheHostModel) {
    if (std::string(INTRO_RECORDER).empty()) GTEST_SKIP() << "intro-record is not built";
    const Session& s = run();
    if (!s.failure.empty()) return;
    ASSERT_EQ(s.shots.size(), static_cast<size_t>(shot_count));
    ShotMatcher matcher(s.shots, comparison_for(GetParam()));
    ASSERT_EQ(matcher.fault(), "");
    long frame = 0;
    const size_t records =
        run_records({INTRO_RECORDER, "--frames", std::to_string(recorder_frames), "--raw"},
                    static_cast<size_t>(frame_width) * frame_height * 3, std::chrono::minutes(3),
                    [&](const unsigned char* rgb) {
                        matcher.frame(++frame, rgb);
                        return true;
                    });
    ASSERT_EQ(records, static_cast<size_t>(recorder_frames)) << "intro-record gave too few frames";
    // Taken one after the other, the screenshots must be frames in that
    // order too.
    ASSERT_EQ(matcher.in_order(s, "the first " + std::to_string(records)), "");
    // The moments differ by more than a wave period's worth of frames, so
    // equal pictures would mean the intro stood still.
    const auto& shots = matcher.keys();
    bool all_same = true;
    for (size_t i = 1; i < shots.size(); ++i)
        all_same = all_same && shots[i] == shots[0];
    EXPECT_FALSE(all_same) << "all screenshots show the same picture";
}

// A text screen's cells: which hold ink, and what each looks like, from a
// screenshot of 80 x 25 text mode. The lowest quarter of a cell is left out,
// where the cursor blinks.
struct TextScreen {
    uint32_t cell_width = 0, cell_height = 0;
    const Image* image = nullptr;
    std::vector<uint8_t> cell(int row, int column) const {
        std::vector<uint8_t> pixels;
        for (uint32_t y = 0; y < cell_height * 3 / 4; ++y)
            for (uint32_t x = 0; x < cell_width; ++x) {
                const size_t at = (static_cast<size_t>(row * cell_height + y) * image->width +
                                   column * cell_width + x) *
                                  3;
                pixels.push_back(image->rgb[at] > 0x40 || image->rgb[at + 1] > 0x40 ||
                                 image->rgb[at + 2] > 0x40);
            }
        return pixels;
    }
    bool inked(int row, int column) const {
        const auto c = cell(row, column);
        return std::find(c.begin(), c.end(), 1) != c.end();
    }
    std::string ink_columns(int row) const {  // '#' for ink, '.' for none
        std::string s;
        for (int column = 0; column < 80; ++column)
            s += inked(row, column) ? '#' : '.';
        return s;
    }
};

// Keys typed during the intro, and the Esc that ends it, wait in the BIOS
// buffer; the intro empties it before it prints, so the shell finds none:
// the screen holds the four lines and one bare prompt, no "DIR" after it and
// no "\" line for an Esc the shell read.
TEST(DosboxPrompt, KeysTypedDuringTheIntroDoNotReachTheShell) {
    const Session s = run_dosbox(tools, INTRO_EXE_FILE, "svga_s3",
                                 std::string(INTRO_DOSBOX_WORK) + "/prompt", 1, Ending::at_prompt);
    ASSERT_EQ(s.failure, "") << s.log;
    ASSERT_TRUE(s.running_before_escape);
    ASSERT_EQ(s.prompt.width % 80, 0u) << s.prompt.path;
    ASSERT_EQ(s.prompt.height % 25, 0u) << s.prompt.path;
    const TextScreen screen{s.prompt.width / 80, s.prompt.height / 25, &s.prompt};

    std::vector<std::string> lines(1);
    for (const char* p = exit_message; *p != '$'; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else if (*p != '\r')
            lines.back() += *p;
    }
    lines.pop_back();  // after the last CR LF
    ASSERT_EQ(lines.size(), 4u);
    // Each line's characters stand where its non-blank cells are, and equal
    // characters look alike: the text, not just something of its shape.
    std::map<char, std::vector<uint8_t>> looks;
    for (int row = 0; row < 4; ++row) {
        std::string want(80, '.');
        for (size_t column = 0; column < lines[row].size(); ++column)
            if (lines[row][column] != ' ') want[column] = '#';
        EXPECT_EQ(screen.ink_columns(row), want) << "row " << row << " of " << s.prompt.path;
        for (size_t column = 0; column < lines[row].size(); ++column) {
            const char c = lines[row][column];
            const auto cell = screen.cell(row, static_cast<int>(column));
            const auto [it, first] = looks.emplace(c, cell);
            if (!first) {
                EXPECT_EQ(it->second, cell) << "'" << c << "' at " << row << "," << column;
            }
        }
    }
    // Below the message: one row holding "C:\>", nothing else.
    std::vector<int> inked_rows;
    for (int row = 4; row < 25; ++row)
        if (screen.ink_columns(row) != std::string(80, '.')) inked_rows.push_back(row);
    ASSERT_EQ(inked_rows.size(), 1u) << "more than a prompt below the message: queued keys";
    const int prompt = inked_rows[0];
    EXPECT_EQ(screen.ink_columns(prompt), "####" + std::string(76, '.'));
    EXPECT_EQ(screen.cell(prompt, 0), looks['C']);
    EXPECT_EQ(screen.cell(prompt, 1), looks[':']);
}

INSTANTIATE_TEST_SUITE_P(Machines, Dosbox, testing::Values("svga_s3", "vgaonly"),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace

// Without DOSBox, Xvfb or xdotool there is nothing to run: the whole test is
// reported as skipped (CTest SKIP_RETURN_CODE), not as passed.
int main(int argc, char** argv) {
    return run_tests_or_skip(tools, argc, argv);
}
