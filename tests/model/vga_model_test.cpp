// The VGA model's register semantics, and the picture and status they yield.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/host/vga_model.h"
#include "video/vga.h"

namespace {

using host::Frame;
using host::VgaModel;
using vga::Crtc;
using vga::Port;
using vga::Seq;

constexpr uint16_t P(Port p) {
    return vga::port_number(p);
}

struct Model {
    std::unique_ptr<VgaModel> vga = std::make_unique<VgaModel>();
    std::map<uint32_t, std::vector<uint8_t>> frames;  // frame number -> DAC indexes

    uint32_t taken = 0;  // frames completed when the last one was kept

    Model() { vga->set_mode(vga::bios_mode::graphics_320x200x256); }
    void crtc(Crtc index, uint8_t value) {
        vga->port_write(P(Port::crtc_index), static_cast<uint8_t>(index));
        vga->port_write(P(Port::crtc_data), value);
    }
    void seq(Seq index, uint8_t value) {
        vga->port_write(P(Port::sequencer_index), static_cast<uint8_t>(index));
        vga->port_write(P(Port::sequencer_data), value);
    }
    // The unchained mode: planar writes, byte addressing, rows scanned twice.
    void unchain() {
        seq(Seq::memory_mode, 0x06);
        crtc(Crtc::maximum_scan_line, 0x80);
        crtc(Crtc::underline_location, 0x00);
        crtc(Crtc::mode_control, 0xE3);
    }
    void set_start(uint16_t start) {
        crtc(Crtc::start_address_high, static_cast<uint8_t>(start >> 8));
        crtc(Crtc::start_address_low, static_cast<uint8_t>(start));
    }
    void set_line_compare(uint16_t value) {
        crtc(Crtc::line_compare, static_cast<uint8_t>(value));
        const uint8_t overflow = vga->crtc(Crtc::overflow);
        crtc(Crtc::overflow, static_cast<uint8_t>((overflow & ~0x10) | ((value >> 4) & 0x10)));
        const uint8_t msl = vga->crtc(Crtc::maximum_scan_line);
        crtc(Crtc::maximum_scan_line, static_cast<uint8_t>((msl & ~0x40) | ((value >> 3) & 0x40)));
    }
    // Fills every plane row n (80 bytes in each plane) with a byte naming it.
    void fill_rows_unchained() {
        seq(Seq::map_mask, 0x0F);
        for (uint32_t row = 0; row < 819; ++row)
            for (uint32_t b = 0; b < 80; ++b)
                vga->memory_write(static_cast<uint16_t>(row * 80 + b), row_mark(row));
    }
    static uint8_t row_mark(uint32_t row) { return static_cast<uint8_t>(row % 251 + 1); }
    // Runs the display to `dot` a line at a time, keeping each frame completed.
    void advance_to(uint64_t dot) {
        while (vga->now() < dot) {
            vga->advance_to(std::min(dot, vga->now() + VgaModel::dots_per_line));
            if (vga->frames_completed() == taken) continue;
            taken = vga->frames_completed();
            const Frame& f = vga->frame();
            frames[vga->frame_number()].assign(f.index, f.index + sizeof f.index);
        }
    }
    uint64_t dot(uint32_t frame, uint32_t line) const {
        return uint64_t{frame} * VgaModel::dots_per_frame +
               uint64_t{line} * VgaModel::dots_per_line;
    }
    // The plane row a scan line shows, from the mark at its first pixel.
    uint8_t shown(uint32_t frame, uint32_t line) { return frames.at(frame)[line * Frame::width]; }
};

TEST(VgaModel, ModeSetLoadsTheModesRegisters) {
    Model m;
    EXPECT_EQ(m.vga->sequencer(Seq::memory_mode), 0x0E);  // chain-4 on
    EXPECT_EQ(m.vga->crtc(Crtc::maximum_scan_line), 0x41);
    EXPECT_EQ(m.vga->crtc(Crtc::underline_location), 0x40);
    EXPECT_EQ(m.vga->crtc(Crtc::mode_control), 0xA3);
    EXPECT_EQ(m.vga->crtc(Crtc::offset), 0x28);
    EXPECT_EQ(m.vga->misc_output(), 0x63);
    EXPECT_EQ(m.vga->line_compare(), 0x3FF);
    EXPECT_FALSE(m.vga->text_mode());
    m.vga->set_mode(vga::bios_mode::text_80x25);
    EXPECT_TRUE(m.vga->text_mode());
}

TEST(VgaModel, RegistersZeroToSevenAreProtectedButLineCompareBit8) {
    struct Row {
        uint8_t index, value, expected;
    };
    const Row rows[] = {
        {0x00, 0x00, 0x5F}, {0x04, 0x11, 0x54},
        {0x06, 0x00, 0xBF}, {0x07, 0x00, 0x0F},  // only bit 4 goes through
        {0x07, 0xEF, 0x0F}, {0x07, 0x10, 0x1F},
        {0x09, 0x80, 0x80}, {0x18, 0x7C, 0x7C},
    };
    for (const Row& row : rows) {
        Model m;
        m.crtc(static_cast<Crtc>(row.index), row.value);
        EXPECT_EQ(m.vga->crtc(static_cast<Crtc>(row.index)), row.expected)
            << "register " << int(row.index) << " written " << int(row.value);
    }
    Model m;
    m.crtc(Crtc::vertical_retrace_end, 0x0E);  // protection off
    m.crtc(Crtc::horizontal_total, 0x12);
    EXPECT_EQ(m.vga->crtc(Crtc::horizontal_total), 0x12);
}

TEST(VgaModel, CrtcReadsReturnTheIndexedRegister) {
    Model m;
    m.crtc(Crtc::line_compare, 0x5A);
    m.vga->port_write(P(Port::crtc_index), static_cast<uint8_t>(Crtc::line_compare));
    EXPECT_EQ(m.vga->port_read(P(Port::crtc_data)), 0x5A);
    m.vga->port_write(P(Port::crtc_index), static_cast<uint8_t>(Crtc::overflow));
    EXPECT_EQ(m.vga->port_read(P(Port::crtc_data)), 0x1F);
}

TEST(VgaModel, CrtcAnswersAtMonochromeAddressesWhenMiscOutputBit0IsClear) {
    Model m;
    m.vga->port_write(P(Port::misc_output_write), 0x62);
    m.crtc(Crtc::line_compare, 0x22);  // at 3D4h/3D5h: nobody listens
    EXPECT_EQ(m.vga->crtc(Crtc::line_compare), 0xFF);
    m.vga->port_write(0x3B4, static_cast<uint8_t>(Crtc::line_compare));
    m.vga->port_write(0x3B5, 0x22);
    EXPECT_EQ(m.vga->crtc(Crtc::line_compare), 0x22);
}

TEST(VgaModel, DacIndexAdvancesAfterEveryThirdByteAndWraps) {
    Model m;
    m.vga->port_write(P(Port::dac_write_address), 254);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 0x47, 8, 9};
    for (uint8_t b : bytes)
        m.vga->port_write(P(Port::dac_data), b);
    EXPECT_EQ(m.vga->dac(254, 0), 1);
    EXPECT_EQ(m.vga->dac(254, 2), 3);
    EXPECT_EQ(m.vga->dac(255, 0), 4);
    EXPECT_EQ(m.vga->dac(255, 2), 6);
    EXPECT_EQ(m.vga->dac(0, 0), 0x07);  // 6 bits a component
    EXPECT_EQ(m.vga->dac(0, 2), 9);
}

TEST(VgaModel, ExpandsSixBitComponentsToEight) {
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(VgaModel::expand_6_to_8(static_cast<uint8_t>(v)), (v << 2) | (v >> 4));
    EXPECT_EQ(VgaModel::expand_6_to_8(63), 255);
}

TEST(VgaModel, LineCompareTakesBit8FromOverflowAndBit9FromMaximumScanLine) {
    struct Row {
        uint16_t value;
        uint8_t reg18, overflow_bit4, msl_bit6;
    };
    const Row rows[] = {{380, 0x7C, 0x10, 0x00},
                        {188, 0xBC, 0x00, 0x00},
                        {0x2A5, 0xA5, 0x00, 0x40},
                        {0x3FF, 0xFF, 0x10, 0x40}};
    for (const Row& row : rows) {
        Model m;
        m.set_line_compare(row.value);
        EXPECT_EQ(m.vga->line_compare(), row.value);
        EXPECT_EQ(m.vga->crtc(Crtc::line_compare), row.reg18);
        EXPECT_EQ(m.vga->crtc(Crtc::overflow) & 0x10, row.overflow_bit4);
        EXPECT_EQ(m.vga->crtc(Crtc::maximum_scan_line) & 0x40, row.msl_bit6);
    }
}

TEST(VgaModel, MemoryWritesFollowChain4OddEvenAndPlanarAddressing) {
    struct Row {
        uint8_t memory_mode, map_mask;
        uint16_t offset;
        uint8_t planes;  // the planes written
        uint16_t address;
    };
    const Row rows[] = {
        {0x0E, 0x0F, 5, 0x2, 4},  // chain-4: plane = offset mod 4, address & ~3
        {0x0E, 0x0D, 5, 0x0, 4},  // ... unless the map mask leaves that plane out
        {0x06, 0x04, 5, 0x4, 5},  // unchained: the map mask alone
        {0x06, 0x0F, 0xFFFF, 0xF, 0xFFFF},
        {0x02, 0x0F, 5, 0xA, 4},  // odd/even: odd offsets to planes 1 and 3
        {0x02, 0x0F, 6, 0x5, 6},
    };
    for (const Row& row : rows) {
        Model m;
        m.seq(Seq::memory_mode, row.memory_mode);
        m.seq(Seq::map_mask, row.map_mask);
        m.vga->memory_write(row.offset, 0x99);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(m.vga->plane_byte(p, row.address), (row.planes >> p) & 1 ? 0x99 : 0)
                << "memory mode " << int(row.memory_mode) << " offset " << row.offset << " plane "
                << p;
    }
}

TEST(VgaModel, ChainedModeShowsMemoryAsALinearPicture) {
    Model m;  // mode 13h as the BIOS leaves it: chain-4, doubleword addressing
    for (uint32_t i = 0; i < 64000; ++i)
        m.vga->memory_write(static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7 + i / 320));
    m.advance_to(m.dot(1, 0));
    const std::vector<uint8_t>& f = m.frames.at(0);
    for (uint32_t y : {0u, 1u, 57u, 199u})
        for (uint32_t x : {0u, 1u, 2u, 3u, 4u, 161u, 319u}) {
            const uint32_t i = y * 320 + x;
            EXPECT_EQ(f[(2 * y) * 320 + x], static_cast<uint8_t>(i * 7 + i / 320)) << x << "," << y;
            EXPECT_EQ(f[(2 * y + 1) * 320 + x], static_cast<uint8_t>(i * 7 + i / 320));
        }
}

TEST(VgaModel, UnchainedByteModeShowsPlaneBytesFourPixelsAtATime) {
    Model m;
    m.unchain();
    for (int p = 0; p < 4; ++p) {
        m.seq(Seq::map_mask, static_cast<uint8_t>(1 << p));
        m.vga->memory_write(80 * 3 + 10, static_cast<uint8_t>(0x40 + p));
    }
    m.advance_to(m.dot(1, 0));
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(m.frames.at(0)[6 * 320 + 40 + p], 0x40 + p);
        EXPECT_EQ(m.frames.at(0)[7 * 320 + 40 + p], 0x40 + p);
    }
}

TEST(VgaModel, WordModeWithoutByteModeDoublesTheFetchAddress) {
    Model m;
    m.unchain();
    m.crtc(Crtc::mode_control, 0xA3);  // word mode, MA15 into bit 0
    m.seq(Seq::map_mask, 0x01);
    m.vga->memory_write(20, 0x55);  // fetch 10 of row 0 reads address 20
    m.advance_to(m.dot(1, 0));
    EXPECT_EQ(m.frames.at(0)[40], 0x55);
    EXPECT_EQ(m.frames.at(0)[80], 0x00);
}

TEST(VgaModel, SplitRestartsAtOffsetZeroAfterTheComparedLine) {
    for (uint16_t compare : {188, 189, 140, 380}) {
        Model m;
        m.unchain();
        m.fill_rows_unchained();
        m.set_start(560 * 80);
        m.set_line_compare(compare);
        m.advance_to(m.dot(2, 0));
        // Frame 1 has the start address latched at the first retrace.
        for (uint32_t line = 0; line <= compare; ++line)
            ASSERT_EQ(m.shown(1, line), Model::row_mark(560 + line / 2)) << compare << ":" << line;
        for (uint32_t line = compare + 1u; line < 400; ++line)
            ASSERT_EQ(m.shown(1, line), Model::row_mark((line - compare - 1) / 2))
                << compare << ":" << line;
    }
}

TEST(VgaModel, LineCompareBeyondTheDisplayLeavesNoSplit) {
    Model m;
    m.unchain();
    m.fill_rows_unchained();
    m.set_line_compare(0x3FF);
    m.advance_to(m.dot(1, 0));
    EXPECT_EQ(m.shown(0, 399), Model::row_mark(199));
}

TEST(VgaModel, StartAddressIsLatchedAtRetraceStartButLineCompareActsAtOnce) {
    Model m;
    m.unchain();
    m.fill_rows_unchained();
    m.set_line_compare(0x3FF);
    m.set_start(400 * 80);
    m.advance_to(m.dot(1, 0));  // frame 0 is scanned out; no retrace yet
    EXPECT_EQ(m.shown(0, 0), Model::row_mark(0));
    // Right after frame 0's retrace, both values change.
    m.advance_to(m.dot(0, 414));
    m.set_start(500 * 80);
    m.set_line_compare(100);
    m.advance_to(m.dot(3, 0));
    EXPECT_EQ(m.shown(1, 0), Model::row_mark(400));  // latched before the change
    EXPECT_EQ(m.shown(1, 101), Model::row_mark(0));  // the split already moved
    EXPECT_EQ(m.shown(2, 0), Model::row_mark(500));
}

TEST(VgaModel, RetraceBitIsSetForTwoLinesFromLine412) {
    Model m;
    for (uint32_t line : {0u, 100u, 399u, 400u, 411u, 412u, 413u, 414u, 448u}) {
        Model fresh;
        fresh.advance_to(fresh.dot(5, line) + 10);
        const uint8_t status = fresh.vga->port_read(P(Port::input_status_1));
        EXPECT_EQ((status & 0x08) != 0, line == 412 || line == 413) << "line " << line;
        EXPECT_EQ((status & 0x01) != 0, line >= 400) << "line " << line;
    }
}

TEST(VgaModel, PollingTheStatusJumpsToEachChangeOfTheRetraceBit) {
    Model m;
    m.advance_to(m.dot(0, 100));
    int reads = 0;
    while ((m.vga->port_read(P(Port::input_status_1)) & 0x08) == 0)
        ++reads;
    EXPECT_EQ(m.vga->now() / VgaModel::dots_per_line, 412u);
    while ((m.vga->port_read(P(Port::input_status_1)) & 0x08) != 0)
        ++reads;
    EXPECT_EQ(m.vga->now() / VgaModel::dots_per_line, 414u);
    EXPECT_LE(reads, 4);
    EXPECT_EQ(m.vga->retraces(), 1u);
}

TEST(VgaModel, FramesComeAt70Point086Hertz) {
    const double hz = double(VgaModel::dot_clock_hz) / VgaModel::dots_per_frame;
    EXPECT_NEAR(hz, 70.086, 0.0005);
}

}  // namespace
