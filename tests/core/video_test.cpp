// The pixel writers, the palette load and the wave.
#include <gtest/gtest.h>

#include <cmath>

#include "resources/layout.h"
#include "tests/support/host_fixture.h"
#include "video/unchained.h"
#include "video/vga.h"
#include "video/wave.h"

namespace {

using testing_support::HostTest;
using testing_support::Kind;

// Starts each test in unchained mode with an empty trace, so that event counts cover only the
// calls the test makes.
class Video : public HostTest {
protected:
    void SetUp() override {
        set_unchained_mode();
        events.clear();
    }
};

TEST_F(Video, PlotXyAndPlotLinearWriteTheSamePlaneAndOffset) {
    struct Row {
        uint16_t x, y;
        int plane;
        uint16_t offset;
    };
    // The plane is x % 4 and the offset 80 * y + x / 4: (319, 90) gives plane 3 and 7200 + 79 =
    // 7279.
    const Row rows[] = {{0, 0, 0, 0},       {319, 0, 3, 79},    {1, 1, 1, 80},
                        {319, 90, 3, 7279}, {2, 199, 2, 15920}, {4, 7, 0, 561}};
    uint8_t colour = 10;
    for (const Row& r : rows) {
        video_state.panel_x = r.x;
        video_state.panel_y = r.y;
        // The colour goes up before each of the two plots, so the pixel left by plot_xy can't pass
        // for the one plot_linear should write.
        video_state.panel_colour = ++colour;
        plot_xy();
        EXPECT_EQ(m->vga.plane_byte(r.plane, r.offset), colour) << r.x << "," << r.y;
        EXPECT_EQ(m->vga.sequencer(vga::Seq::map_mask), 1 << r.plane);

        plot_linear(static_cast<uint16_t>(320 * r.y + r.x), ++colour);
        EXPECT_EQ(m->vga.plane_byte(r.plane, r.offset), colour) << r.x << "," << r.y;
        for (int other = 0; other < 4; ++other)
            if (other != r.plane) {
                // Holds only because no two rows share an offset; a repeated offset in another
                // plane would find the earlier pixel here.
                EXPECT_EQ(m->vga.plane_byte(other, r.offset), 0);
            }
    }
    // One 16-bit Map Mask write and one store per pixel, nothing cached.
    EXPECT_EQ(of(Kind::port_out16).size(), 2 * std::size(rows));
    EXPECT_EQ(of(Kind::video_store8).size(), 2 * std::size(rows));
    // Low byte 2 selects the Map Mask register and high byte 1 enables plane 0, for x = 0.
    EXPECT_EQ(of(Kind::port_out16)[0].value, 0x0102);
}

TEST_F(Video, SetPaletteLoadsAll768BytesFromEntryZero) {
    // Values stay below 64, the range of a DAC component. Byte 1 is the green of entry 0, and byte
    // 767, with value 63, is the blue of entry 255.
    for (int i = 0; i < palette_size; ++i)
        video_state.palette_buffer[i] = static_cast<uint8_t>(i % 64);
    set_palette();
    EXPECT_EQ(m->vga.dac(0, 1), 1);
    EXPECT_EQ(m->vga.dac(255, 2), 767 % 64);
    const auto writes = of(Kind::port_out8);
    ASSERT_EQ(writes.size(), 769u);
    EXPECT_EQ(writes[0].target, 0x3C8);
    EXPECT_EQ(writes[0].value, 0);

    // A cleared buffer must turn every entry black, which also shows that a second load starts
    // from entry 0 again.
    video_state = VideoState{};
    set_palette();
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(m->vga.dac(static_cast<uint8_t>(c), k), 0);
}

TEST_F(Video, WaitRetraceReturnsAtTheEndOfARetrace) {
    wait_retrace();
    // Dots since the start, divided into lines and reduced to the line within the current frame.
    const uint64_t line =
        (m->vga.now() / model::VgaModel::dots_per_line) % model::VgaModel::lines_per_frame;
    EXPECT_EQ(line, 414u);
    EXPECT_EQ(m->vga.retraces(), 1u);
    // A call made just after a retrace waits for the whole of the next one, so two calls are a
    // frame apart.
    wait_retrace();
    EXPECT_EQ(m->vga.retraces(), 2u);
}

TEST(WaveTables, MatchTheirFormulas) {
    for (int i = 0; i < 100; ++i) {
        const double angle = 2 * M_PI * i / 100;
        // Rows swing 80 either side of 480, from 400 to 560, and 80 bytes a row make that 32000 to
        // 44800. At i = 1 the cosine term is 79.8, which rounds to 80, so the entry equals the one
        // at 0.
        EXPECT_EQ(start_table[i], 80 * (480 + std::lround(80 * std::cos(angle)))) << i;
        // Rounding comes before the factor 4, so values move in steps of 4 between 20 and 260. At
        // i = 1, 30 * sin is 1.88, which rounds to 2 and gives 148.
        EXPECT_EQ(split_table[i], 140 + 4 * std::lround(30 * std::sin(angle))) << i;
        EXPECT_EQ(split_table[i] % 4, 0);
    }
    // Fixed values at the extremes, the midpoints and next to the wrap, independent of the
    // floating-point formula above.
    const struct {
        int i;
        uint16_t start;
    } starts[] = {{0, 44800}, {1, 44800}, {99, 44800}, {25, 38400}, {75, 38400}, {50, 32000}};
    for (auto row : starts)
        EXPECT_EQ(start_table[row.i], row.start);
    const struct {
        int i;
        int16_t split;
    } splits[] = {{0, 140}, {50, 140}, {1, 148}, {25, 260}, {60, 68}, {75, 20}, {99, 132}};
    for (auto row : splits)
        EXPECT_EQ(split_table[row.i], row.split);
}

class Wave : public Video {
protected:
    // Joins the two CRTC registers into the 16-bit offset: AFh and 00h give 44800, which is row
    // 560 at 80 bytes a row.
    uint16_t start() const {
        return static_cast<uint16_t>(m->vga.crtc(vga::Crtc::start_address_high) << 8 |
                                     m->vga.crtc(vga::Crtc::start_address_low));
    }
};

// The two indexes start apart, at 0 and 60. split_table[60] is 68 and the line compare comes out
// 120 higher, at 188.
TEST_F(Wave, FirstCallWritesStartRow560AndLineCompare188) {
    wave_step();
    EXPECT_EQ(start(), 44800);
    EXPECT_EQ(m->vga.line_compare(), 188);
    EXPECT_EQ(wave_state.start_index, 1);
    EXPECT_EQ(wave_state.split_index, 61);
}

TEST_F(Wave, IndexesWrapAndThe101stCallRepeatsTheFirst) {
    // An index may rest at 100, one past the last entry, and goes back to 0 only when next used.
    // The split index starts at 60, so call 40 uses entry 99 and leaves 100, and call 41 uses
    // entry 0 and leaves 1.
    for (int call = 1; call <= 100; ++call) {
        wave_step();
        if (call == 40) {
            EXPECT_EQ(wave_state.split_index, 100);
        }  // entry 99 was just used
        if (call == 41) {
            EXPECT_EQ(wave_state.split_index, 1);
        }  // entry 0
    }
    EXPECT_EQ(wave_state.split_index, 60);
    EXPECT_EQ(wave_state.start_index, 100);
    wave_step();
    EXPECT_EQ(start(), 44800);
    EXPECT_EQ(m->vga.line_compare(), 188);
    EXPECT_EQ(wave_state.start_index, 1);
}

// The order is part of the picture: the line compare can act in the frame
// under way while the start address waits for the next one, and each value's
// high byte and low byte must land in their own registers.
TEST_F(Wave, AStepWritesStartAddressThenLineCompareInTheirRegistersOrder) {
    struct Row {
        uint16_t start_index, split_index;
        uint16_t start, line_compare;
    };
    const Row rows[] = {
        {0, 60, 44800, 188},  // the first frame's pair
        {7, 25, 44160, 380},  // line compare bit 8 set
    };
    for (const Row& row : rows) {
        wave_state.start_index = row.start_index;
        wave_state.split_index = row.split_index;
        // Both registers are read before the step, since the expected words must carry over their
        // other bits.
        const uint8_t overflow = m->vga.crtc(vga::Crtc::overflow);
        const uint8_t max_scan = m->vga.crtc(vga::Crtc::maximum_scan_line);
        events.clear();
        wave_step();
        // A word sent to port 3D4h holds the register index in its low byte and the value in its
        // high byte: start address 44800 is AF00h, so its first word is AF0Ch.
        auto out16 = [](uint8_t index, uint8_t value) {
            return testing_support::Event{Kind::port_out16, 0x3D4,
                                          static_cast<uint16_t>(value << 8 | index)};
        };
        // Bit 8 of the line compare lives in bit 4 of the overflow register: 380 is 17Ch and sets
        // it, 188 is BCh and clears it.
        const uint8_t new_overflow =
            static_cast<uint8_t>((overflow & ~0x10) | (row.line_compare & 0x100 ? 0x10 : 0));
        // Bit 9 lives in bit 6 of the maximum scan line register, and is clear for both rows.
        const uint8_t new_max_scan =
            static_cast<uint8_t>((max_scan & ~0x40) | (row.line_compare & 0x200 ? 0x40 : 0));
        // The two shared registers are each selected, read through 3D5h and written back as a
        // word. A read is traced with value 0, not with the byte it returned.
        const testing_support::Event expected[] = {
            out16(0x0C, static_cast<uint8_t>(row.start >> 8)),
            out16(0x0D, static_cast<uint8_t>(row.start)),
            out16(0x18, static_cast<uint8_t>(row.line_compare)),
            {Kind::port_out8, 0x3D4, 0x07},
            {Kind::port_in8, 0x3D5, 0},
            out16(0x07, new_overflow),
            {Kind::port_out8, 0x3D4, 0x09},
            {Kind::port_in8, 0x3D5, 0},
            out16(0x09, new_max_scan),
        };
        // Must stop the test on a wrong count, because the loop below indexes both arrays by it.
        ASSERT_EQ(events.size(), std::size(expected)) << row.start_index;
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, expected[i].kind) << row.start_index << " write " << i;
            EXPECT_EQ(events[i].target, expected[i].target) << row.start_index << " write " << i;
            EXPECT_EQ(events[i].value, expected[i].value) << row.start_index << " write " << i;
        }
    }
}

TEST_F(Wave, LineCompare380SetsBit8AndClearsBit9KeepingTheOtherBits) {
    // 380 is 17Ch: 7Ch goes to the line compare register, bit 8 is set and bit 9 is clear.
    wave_state.crtc_value = 380;
    const uint8_t overflow_before = m->vga.crtc(vga::Crtc::overflow);
    set_line_compare();
    EXPECT_EQ(m->vga.crtc(vga::Crtc::line_compare), 0x7C);
    EXPECT_EQ(m->vga.crtc(vga::Crtc::overflow), overflow_before | 0x10);
    EXPECT_EQ(m->vga.crtc(vga::Crtc::maximum_scan_line), 0x80);

    // Bits 8 and 9 clear again, and the read-modify-write keeps the rest.
    wave_state.crtc_value = 0x2BC;
    set_line_compare();
    // 2BCh has bit 8 clear and bit 9 set, so overflow bit 4 goes off, while the maximum scan line
    // register gains 40h beside the 80h it keeps.
    EXPECT_EQ(m->vga.crtc(vga::Crtc::overflow), overflow_before & ~0x10);
    EXPECT_EQ(m->vga.crtc(vga::Crtc::maximum_scan_line), 0xC0);
    EXPECT_EQ(m->vga.line_compare(), 0x2BC);
}

}  // namespace
