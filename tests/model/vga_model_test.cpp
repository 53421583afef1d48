// The VGA model's register semantics, and the picture and status they yield.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/model/vga_model.h"
#include "video/vga.h"

namespace {

using model::Frame;
using model::VgaModel;
using vga::Crtc;
using vga::Port;
using vga::Seq;

constexpr uint16_t port_of(Port p) {
    return vga::port_number(p);
}

constexpr uint8_t retrace_bit = vga::input_status_1::vertical_retrace;
constexpr uint8_t disabled_bit = vga::input_status_1::display_disabled;

struct Model {
    std::unique_ptr<VgaModel> vga = std::make_unique<VgaModel>();
    std::map<uint32_t, std::vector<uint8_t>> frames;  // frame number -> DAC indexes

    Model() { vga->set_mode(vga::bios_mode::graphics_320x200x256); }
    // Runs the model to `to`, keeping every frame that completes on the way.
    void advance_to(uint64_t to) {
        for (;;) {
            const uint64_t now = vga->now();
            const uint64_t frame_start = now - now % VgaModel::dots_per_frame;
            uint64_t end =
                frame_start + uint64_t{VgaModel::display_lines} * VgaModel::dots_per_line;
            if (end <= now) end += VgaModel::dots_per_frame;
            if (end > to) break;
            const uint32_t completed = vga->frames_completed();
            vga->advance_to(end);
            if (vga->frames_completed() != completed) {
                const Frame& f = vga->frame();
                frames[vga->frame_number()].assign(f.index, f.index + sizeof f.index);
            }
        }
        vga->advance_to(to);
    }
    void crtc(Crtc index, uint8_t value) {
        vga->port_write(port_of(Port::crtc_index), static_cast<uint8_t>(index));
        vga->port_write(port_of(Port::crtc_data), value);
    }
    void seq(Seq index, uint8_t value) {
        vga->port_write(port_of(Port::sequencer_index), static_cast<uint8_t>(index));
        vga->port_write(port_of(Port::sequencer_data), value);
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
    // The first line of a frame that differs from showing plane rows from
    // `start_row` down to line `split_after` and rows from 0 after it, as
    // "line: shown, expected"; empty if none does.
    std::string first_wrong_line(uint32_t frame, uint32_t start_row, uint32_t split_after) {
        for (uint32_t line = 0; line < 400; ++line) {
            const uint32_t row =
                line <= split_after ? start_row + line / 2 : (line - split_after - 1) / 2;
            if (shown(frame, line) != row_mark(row))
                return std::to_string(line) + ": " + std::to_string(shown(frame, line)) + ", " +
                       std::to_string(row_mark(row));
        }
        return "";
    }
    void dac_entry(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
        vga->port_write(port_of(Port::dac_write_address), entry);
        for (uint8_t c : {red, green, blue})
            vga->port_write(port_of(Port::dac_data), c);
    }
    uint8_t status() { return vga->port_read(port_of(Port::input_status_1)); }
    // Reads Input Status #1 until `bit` is `set`, as a program's poll does;
    // the dot at which the read that saw it sampled, or 0 after 10,000
    // reads (a poll that would never end).
    uint64_t poll_until(uint8_t bit, bool set, int* reads = nullptr) {
        for (int n = 1; n <= 10000; ++n) {
            const uint64_t at = vga->now();
            if (((status() & bit) != 0) == set) {
                if (reads != nullptr) *reads = n;
                return at;
            }
        }
        return 0;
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
    m.vga->port_write(port_of(Port::crtc_index), static_cast<uint8_t>(Crtc::line_compare));
    EXPECT_EQ(m.vga->port_read(port_of(Port::crtc_data)), 0x5A);
    m.vga->port_write(port_of(Port::crtc_index), static_cast<uint8_t>(Crtc::overflow));
    EXPECT_EQ(m.vga->port_read(port_of(Port::crtc_data)), 0x1F);
}

TEST(VgaModel, CrtcAnswersAtMonochromeAddressesWhenMiscOutputBit0IsClear) {
    Model m;
    m.vga->port_write(port_of(Port::misc_output_write), 0x62);
    m.crtc(Crtc::line_compare, 0x22);  // at 3D4h/3D5h: nobody listens
    EXPECT_EQ(m.vga->crtc(Crtc::line_compare), 0xFF);
    m.vga->port_write(0x3B4, static_cast<uint8_t>(Crtc::line_compare));
    m.vga->port_write(0x3B5, 0x22);
    EXPECT_EQ(m.vga->crtc(Crtc::line_compare), 0x22);
}

TEST(VgaModel, DacIndexAdvancesAfterEveryThirdByteAndWraps) {
    Model m;
    m.vga->port_write(port_of(Port::dac_write_address), 254);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 0x47, 8, 9};
    for (uint8_t b : bytes)
        m.vga->port_write(port_of(Port::dac_data), b);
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

TEST(VgaModel, LineCompareWrittenDuringScanOutActsOnlyAtLinesStillToCome) {
    struct Row {
        uint16_t before;       // line compare when frame 1 begins
        uint32_t write_line;   // written 10 dots into this line of frame 1
        uint16_t after;        // the value written
        uint32_t split_after;  // where frame 1 splits (400 for no split)
    };
    const Row rows[] = {
        {300, 200, 100, 400},  // lowered below the line reached: no split this frame
        {300, 200, 250, 250},  // lowered, still ahead
        {300, 200, 350, 350},  // raised
        {100, 200, 300, 100},  // raised above a split already taken: it stays
        {100, 200, 150, 100},
        {300, 200, 200, 400},  // the line under way was compared as it began
        {300, 200, 201, 201},
        {140, 0, 380, 380},  // the intro's extremes, written on the first line
        {380, 0, 140, 140},
    };
    for (const Row& row : rows) {
        Model m;
        m.unchain();
        m.fill_rows_unchained();
        m.set_start(560 * 80);
        m.set_line_compare(row.before);
        m.advance_to(m.dot(1, row.write_line) + 10);
        m.set_line_compare(row.after);
        m.advance_to(m.dot(3, 0));
        EXPECT_EQ(m.first_wrong_line(1, 560, row.split_after), "")
            << row.before << " to " << row.after << " at line " << row.write_line;
        EXPECT_EQ(m.first_wrong_line(2, 560, row.after), "")
            << row.before << " to " << row.after << ", the frame after";
    }
}

TEST(VgaModel, StartAddressIsTakenAsTheRetraceBegins) {
    struct Row {
        uint32_t write_line, write_dot;  // in the time of frame 1
        uint32_t first_frame;            // the first frame that shows it
    };
    const Row rows[] = {
        {0, 10, 2},    {200, 10, 2}, {399, 700, 2},
        {411, 799, 2}, {412, 0, 3},  // at the very dot it is latched, a write comes too late
        {412, 10, 3},  {413, 10, 3}, {448, 0, 3},
    };
    for (const Row& row : rows) {
        Model m;
        m.unchain();
        m.fill_rows_unchained();
        m.set_line_compare(0x3FF);
        m.set_start(400 * 80);
        m.advance_to(m.dot(1, row.write_line) + row.write_dot);
        m.set_start(500 * 80);
        m.advance_to(m.dot(4, 0));
        for (uint32_t frame = 1; frame <= 3; ++frame)
            EXPECT_EQ(m.first_wrong_line(frame, frame < row.first_frame ? 400 : 500, 400), "")
                << "written at line " << row.write_line << " dot " << row.write_dot << ", frame "
                << frame;
    }
}

TEST(VgaModel, DacEntryChangesOnlyWhenItsBlueIsWritten) {
    struct Row {
        const char* name;
        std::vector<int> writes;  // a DAC data byte, or -1 - n: write address n
        uint8_t entry5[3], entry6[3], entry7[3];
    };
    // Entries 5, 6 and 7 start as (10, 11, 12), (20, 21, 22), (30, 31, 32).
    const Row rows[] = {
        {"red and green alone", {-6, 1, 2}, {10, 11, 12}, {20, 21, 22}, {30, 31, 32}},
        {"a new address drops the partial entry",
         {-6, 1, 2, -8, 4, 5, 6},
         {10, 11, 12},
         {20, 21, 22},
         {4, 5, 6}},
        {"the same address starts it over",
         {-6, 1, 2, -6, 9, 8, 7},
         {9, 8, 7},
         {20, 21, 22},
         {30, 31, 32}},
        {"the index moves on after blue", {-6, 1, 2, 3, 4}, {1, 2, 3}, {20, 21, 22}, {30, 31, 32}},
        {"two entries and a red", {-6, 1, 2, 3, 4, 5, 6, 63}, {1, 2, 3}, {4, 5, 6}, {30, 31, 32}},
    };
    for (const Row& row : rows) {
        Model m;
        m.dac_entry(5, 10, 11, 12);
        m.dac_entry(6, 20, 21, 22);
        m.dac_entry(7, 30, 31, 32);
        for (int w : row.writes)
            if (w < 0)
                m.vga->port_write(port_of(Port::dac_write_address), static_cast<uint8_t>(-1 - w));
            else
                m.vga->port_write(port_of(Port::dac_data), static_cast<uint8_t>(w));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m.vga->dac(5, k), row.entry5[k]) << row.name << ", component " << k;
            EXPECT_EQ(m.vga->dac(6, k), row.entry6[k]) << row.name << ", component " << k;
            EXPECT_EQ(m.vga->dac(7, k), row.entry7[k]) << row.name << ", component " << k;
        }
    }
}

TEST(VgaModel, DacEntryWrittenDuringScanOutChangesTheLinesAfterItsBlue) {
    Model m;
    m.unchain();
    m.seq(Seq::map_mask, 0x0F);
    for (uint32_t offset = 0; offset < 80 * 200; ++offset)
        m.vga->memory_write(static_cast<uint16_t>(offset), 7);  // every pixel colour 7
    m.dac_entry(7, 10, 20, 30);
    m.advance_to(m.dot(0, 100) + 10);
    m.vga->port_write(port_of(Port::dac_write_address), 7);
    m.vga->port_write(port_of(Port::dac_data), 63);  // red, held back
    m.advance_to(m.dot(0, 200) + 10);
    m.vga->port_write(port_of(Port::dac_data), 63);
    m.vga->port_write(port_of(Port::dac_data), 63);  // blue: now the entry changes
    m.advance_to(m.dot(0, 400));                     // frame 0 is complete; frame 1 is yet to begin
    const Frame& f = m.vga->frame();
    const auto red_at = [&](uint32_t line) { return f.rgba[(line * Frame::width + 123) * 4]; };
    const auto blue_at = [&](uint32_t line) { return f.rgba[(line * Frame::width + 123) * 4 + 2]; };
    for (uint32_t line : {0u, 100u, 101u, 150u, 200u}) {
        EXPECT_EQ(red_at(line), VgaModel::expand_6_to_8(10)) << line;
        EXPECT_EQ(blue_at(line), VgaModel::expand_6_to_8(30)) << line;
    }
    for (uint32_t line : {201u, 202u, 399u}) {
        EXPECT_EQ(red_at(line), 255) << line;
        EXPECT_EQ(blue_at(line), 255) << line;
    }
}

// A model asked for colour only when its palette changes mid-frame shows the
// same as one writing it for every frame, whatever happens during the frame
// or after it, before it is presented.
TEST(VgaModel, ColourLeftToTheFrontEndShowsTheSame) {
    using Step = std::function<void(Model&)>;
    const auto repaint = [](Model& m) {
        for (int i = 0; i < 256; ++i)
            m.dac_entry(static_cast<uint8_t>(i), static_cast<uint8_t>(63 - i % 64), 0, 9);
    };
    const auto none = [](Model&) {};
    const auto text_mode = [](Model& m) { m.vga->set_mode(vga::bios_mode::text_80x25); };
    struct Row {
        const char* name;
        Step during;     // at line 150 of frame 1
        Step after;      // once it is complete, before the next begins
        uint32_t frame;  // the frame compared, 1 or the whole of 2 after
        bool one_palette;
        bool rgba_written;  // also by the model leaving colour to the front end
    };
    const Row rows[] = {
        {"nothing changes", none, none, 1, true, false},
        {"the DAC changes mid-frame", repaint, none, 1, false, true},
        {"the DAC changes after the frame", none, repaint, 1, true, false},
        {"text mode mid-frame", text_mode, none, 1, false, true},
        {"text mode, black whatever colour 0 is", none,
         [&](Model& m) {
             text_mode(m);
             m.dac_entry(0, 63, 63, 63);
         },
         2, false, true},
        {"colour asked for mid-frame", [](Model& m) { m.vga->set_rgba_always(true); }, none, 1,
         true, true},
        {"colour asked for after the frame", none, [](Model& m) { m.vga->set_rgba_always(true); },
         1, true, true},
    };
    for (const Row& row : rows) {
        Model always, on_demand;
        on_demand.vga->set_rgba_always(false);
        for (Model* m : {&always, &on_demand}) {
            m->unchain();
            m->fill_rows_unchained();
            for (int i = 0; i < 256; ++i)
                m->dac_entry(static_cast<uint8_t>(i), static_cast<uint8_t>(i % 64),
                             static_cast<uint8_t>(i * 3 % 64), static_cast<uint8_t>(i * 7 % 64));
            m->set_start(400 * 80);
            m->advance_to(m->dot(1, 150) + 10);
            row.during(*m);
            m->advance_to(m->dot(1, 400) + 10);
            row.after(*m);
            m->advance_to(m->dot(row.frame, 400) + 10);
        }
        const Frame& truth = always.vga->frame();
        const Frame& f = on_demand.vga->frame();
        EXPECT_EQ(f.one_palette, row.one_palette) << row.name;
        size_t wrong = 0, wrong_rgba = 0;
        for (size_t i = 0; i < sizeof f.index; ++i) {
            const uint8_t* shown = f.one_palette ? f.palette[f.index[i]] : f.rgba + 4 * i;
            wrong += std::memcmp(shown, truth.rgba + 4 * i, 4) != 0;
            wrong_rgba += std::memcmp(f.rgba + 4 * i, truth.rgba + 4 * i, 4) != 0;
        }
        EXPECT_EQ(wrong, 0u) << row.name;
        if (row.rgba_written) {
            EXPECT_EQ(wrong_rgba, 0u) << row.name;
        }
        EXPECT_TRUE(std::equal(f.index, f.index + sizeof f.index, truth.index)) << row.name;
    }
}

TEST(VgaModel, StatusBitsFollowTheRetraceAndEveryBlankingInterval) {
    struct Row {
        uint32_t line, dot;
        uint8_t status;
    };
    const Row rows[] = {
        {0, 0, 0x00},     {0, 639, 0x00},   {0, 640, 0x01},   {0, 799, 0x01}, {100, 320, 0x00},
        {100, 700, 0x01}, {399, 639, 0x00}, {399, 640, 0x01}, {400, 0, 0x01}, {411, 799, 0x01},
        {412, 0, 0x09},   {413, 300, 0x09}, {413, 799, 0x09}, {414, 0, 0x01}, {448, 799, 0x01},
    };
    for (const Row& row : rows) {
        Model fresh;  // its first read samples the dot it stands at
        fresh.advance_to(fresh.dot(5, row.line) + row.dot);
        EXPECT_EQ(fresh.status(), row.status) << "line " << row.line << " dot " << row.dot;
    }
}

TEST(VgaModel, APollStopsAtTheFirstDotItWaitsFor) {
    struct Row {
        uint32_t line, dot;
        uint8_t bit;
        bool set;
        uint32_t stop_line, stop_dot;  // in the same frame, or line 449 + n for the next
    };
    const Row rows[] = {
        {100, 100, disabled_bit, true, 100, 640},  // horizontal blanking begins
        {100, 700, disabled_bit, false, 101, 0},   // the next line is shown
        {399, 100, disabled_bit, true, 399, 640},
        {399, 700, disabled_bit, false, 449, 0},  // through the vertical blanking
        {420, 0, disabled_bit, false, 449, 0},
        {100, 100, retrace_bit, true, 412, 0},
        {412, 100, retrace_bit, false, 414, 0},
        {420, 0, retrace_bit, true, 449 + 412, 0},
    };
    for (const Row& row : rows) {
        Model m;
        m.advance_to(m.dot(3, row.line) + row.dot);
        EXPECT_EQ(m.poll_until(row.bit, row.set), m.dot(3, row.stop_line) + row.stop_dot)
            << "from line " << row.line << " dot " << row.dot << " for bit " << int(row.bit)
            << (row.set ? " set" : " clear");
    }
}

TEST(VgaModel, WaitingForTheRetraceTakesAFewReadsFromAnywhereInTheFrame) {
    for (uint32_t line : {0u, 100u, 398u, 399u, 405u, 414u, 448u}) {
        Model m;
        m.advance_to(m.dot(0, line) + 5);
        int to_start = 0, to_end = 0;
        const uint64_t start = m.poll_until(retrace_bit, true, &to_start);
        EXPECT_EQ(start % VgaModel::dots_per_frame, 412u * VgaModel::dots_per_line) << line;
        EXPECT_EQ(m.poll_until(retrace_bit, false, &to_end), start + 2 * VgaModel::dots_per_line);
        EXPECT_LE(to_start + to_end, 16) << "from line " << line;
    }
}

TEST(VgaModel, CountingBlankingIntervalsInOnePollEndsAndAWriteStartsANewPoll) {
    Model m;
    m.advance_to(m.dot(0, 10) + 5);
    // A program counting 300 lines by their blanking, with no write between
    // reads: the first two are stepped line by line, the rest each take up
    // to a frame, but none waits forever.
    for (int n = 0; n < 300; ++n) {
        ASSERT_NE(m.poll_until(disabled_bit, true), 0u) << n;
        ASSERT_NE(m.poll_until(disabled_bit, false), 0u) << n;
    }
    EXPECT_LE(m.vga->now(), m.dot(301, 0));
    // After a write the next poll again finds the next blanking interval.
    m.advance_to(m.dot(400, 50) + 50);
    m.seq(Seq::map_mask, 0x0F);
    EXPECT_EQ(m.poll_until(disabled_bit, true), m.dot(400, 50) + 640);
}

TEST(VgaModel, AFrameCompletesAsItsActiveDisplayEnds) {
    struct Row {
        uint32_t frame, line, dot;
        uint32_t completed, number;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},   {0, 399, 799, 0, 0}, {0, 400, 0, 1, 0},  {0, 412, 0, 1, 0},
        {1, 399, 0, 1, 0}, {1, 400, 0, 2, 1},   {9, 400, 0, 10, 9},
    };
    for (const Row& row : rows) {
        Model m;
        m.vga->advance_to(m.dot(row.frame, row.line) + row.dot);
        EXPECT_EQ(m.vga->frames_completed(), row.completed) << row.frame << ":" << row.line;
        EXPECT_EQ(m.vga->frame_number(), row.number) << row.frame << ":" << row.line;
    }
}

TEST(VgaModel, FramesComeAt70Point086Hertz) {
    const double hz = double(VgaModel::dot_clock_hz) / VgaModel::dots_per_frame;
    EXPECT_NEAR(hz, 70.086, 0.0005);
}

}  // namespace
