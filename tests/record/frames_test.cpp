// Every scanned-out frame of the first pass and a half, checked pixel for
// pixel against what the wave's two values and video memory say it shows.
#include <gtest/gtest.h>

#include "intro/intro_main.h"
#include "panel/typer.h"
#include "tests/support/host_fixture.h"
#include "video/unchained.h"
#include "video/wave.h"

namespace {

using testing_support::HostTest;

class Frames : public HostTest {
public:
    uint32_t checked = 0;
    uint32_t mismatched_frames = 0;
    uint32_t top_row_frame_1 = 0;
    uint8_t split_row_frame_1 = 0;
};

TEST_F(Frames, EachFrameShowsTheStartRowAboveTheSplitAndThePanelBelowIt) {
    tracing = false;
    auto check = [](Frames* t, uint32_t k, const model::Frame& f) {
        const model::Machine& mc = *t->m;
        if (k >= 3400) t->m->keyboard_data = 0x01;
        if (k == 0 || mc.vga.text_mode()) return;
        // Frame k shows the start address of wave step k, latched at the
        // k-th retrace, and the line compare of step k + 1, written right
        // after that retrace.
        const uint32_t start_row = start_table[(k - 1) % 100] / 80;
        const uint32_t compare = static_cast<uint32_t>(split_table[(60 + k) % 100] + 120);
        bool ok = true;
        for (uint32_t s = 0; s < 400 && ok; ++s) {
            const uint32_t row = s <= compare ? start_row + s / 2 : (s - compare - 1) / 2;
            for (uint32_t x = 0; x < 320; ++x) {
                const uint8_t expected =
                    mc.vga.plane_byte(x % 4, static_cast<uint16_t>(80 * row + x / 4));
                if (f.index[320 * s + x] != expected) {
                    ok = false;
                    break;
                }
            }
        }
        ++t->checked;
        if (!ok) ++t->mismatched_frames;
        if (k == 1) {
            t->top_row_frame_1 = start_row;
            t->split_row_frame_1 = f.index[320 * (compare + 1) + 100];
        }
    };
    // Each frame is checked against video memory as it stood during its
    // scan-out, before the turn that waits for it moves the typewriter on:
    // the model is run to the frame's end first. The turn's wait then jumps
    // to the same retrace as it would have, since the clock only moves on.
    constexpr uint64_t frame_end =
        uint64_t{model::VgaModel::display_lines} * model::VgaModel::dots_per_line;
    intro_start();
    for (bool leaving = false; !leaving;) {
        const uint64_t now = m->vga.now();
        uint64_t end = now - now % model::VgaModel::dots_per_frame + frame_end;
        if (end <= now) end += model::VgaModel::dots_per_frame;
        const uint32_t completed = m->vga.frames_completed();
        m->vga.advance_to(end);
        EXPECT_EQ(m->vga.frames_completed(), completed + 1);
        check(this, m->vga.frame_number(), m->vga.frame());
        leaving = intro_step();
    }
    intro_exit();
    EXPECT_EQ(checked, 3400u);
    EXPECT_EQ(mismatched_frames, 0u);
    // Frame 1: the top line shows picture row 160 (plane row 560), and the
    // line after the split the panel's top frame row, in colour 60.
    EXPECT_EQ(top_row_frame_1, 560u);
    EXPECT_EQ(split_row_frame_1, 60);
}

}  // namespace
