// The logo's chunk search, header and colour map reading, ByteRun1 decoding
// and its copy into plane rows 400-599.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"
#include "picture/picture.h"
#include "resources/layout.h"
#include "resources/resources.h"
#include "tests/support/host_fixture.h"
#include "video/unchained.h"

namespace {

using testing_support::HostTest;
using testing_support::Kind;
using Bytes = bytes::Bytes;

// Shifts of 24, 16, 8 and 0 push the high byte first, the order IFF lengths use: 20 becomes 0, 0,
// 0, 20.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// The length field counts the data alone, not the tag, itself or the pad byte: 9 data bytes give a
// length of 9 in a chunk of 18 bytes.
Bytes chunk(const char* tag, const Bytes& data) {
    Bytes b(tag, tag + 4);
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // IFF chunks start at even offsets, so odd data gets a zero that its length leaves out.
    if (data.size() % 2) b.push_back(0);
    return b;
}

// A "PBM " file with the given size in its header, a colour map and a body.
Bytes pbm(uint16_t width, uint16_t height, const Bytes& body,
          const Bytes& cmap = Bytes(palette_size, 0x84)) {
    // Width and height go in high byte first: 320 is stored as 1, 64.
    Bytes bmhd = {static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                  static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)};
    // The remaining header fields stay 0. The fixed 20 bytes make this chunk 28 long with its tag
    // and length, which the offsets worked out in the tests below rely on.
    bmhd.resize(20, 0);
    Bytes form = {'P', 'B', 'M', ' '};
    for (const Bytes& c : {chunk("BMHD", bmhd), chunk("CMAP", cmap), chunk("BODY", body)})
        form.insert(form.end(), c.begin(), c.end());
    Bytes file = {'F', 'O', 'R', 'M'};
    // The FORM length covers "PBM " and the chunks but not the 8 bytes of tag and length before
    // them.
    put32(file, static_cast<uint32_t>(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    return file;
}

// Gives each test a 64 KB output buffer filled with EEh, so that the extent of what the decoder
// wrote can be read back.
class Picture : public HostTest {
protected:
    void SetUp() override {
        shrink_memory();
        // 1000h paragraphs of 16 bytes are 65,536 bytes, so every 16-bit offset from the segment
        // lies in the buffer.
        ASSERT_TRUE(m->dos.allocate(0x1000, buffer));
        // Mark the buffer so that untouched bytes show.
        for (uint32_t i = 0; i < 65536; ++i)
            m->dos.store(buffer, static_cast<uint16_t>(i), 0xEE);
    }
    // Decodes `file`; returns the output's length (bytes up to the last that
    // isn't the mark) and the bytes themselves.
    Bytes decode(const Bytes& file) {
        // decode_body is given only the output segment; the file and its limit reach it through
        // read_bmhd, which must therefore run first. The size is cut to 16 bits, so test files
        // have to stay below 65,536 bytes.
        read_bmhd(file.data(), static_cast<uint16_t>(file.size()));
        decode_body(buffer);
        Bytes out(65536);
        for (uint32_t i = 0; i < 65536; ++i)
            out[i] = m->dos.load(buffer, static_cast<uint16_t>(i));
        // Searching back from the end keeps a mark byte that lies between written ones. Expected
        // output must not end in EEh, or its tail would be dropped; an untouched buffer gives an
        // empty result.
        size_t end = out.size();
        while (end > 0 && out[end - 1] == 0xEE)
            --end;
        out.resize(end);
        return out;
    }
    uint16_t buffer = 0;
};

// A control byte n below 128 copies n + 1 literals, one above 128 repeats the next byte 257 - n
// times, and 128 does nothing. The width, with a height of 1, sets the decode limit.
TEST_F(Picture, ByteRun1Units) {
    struct Row {
        const char* what;
        uint16_t width;
        Bytes body;
        Bytes out;
    };
    // The values 1 to 128 all differ, so a lost or misplaced literal shows, and none equals the
    // mark.
    const Bytes literals128 = [] {
        Bytes b(128);
        for (int i = 0; i < 128; ++i)
            b[i] = static_cast<uint8_t>(i + 1);
        return b;
    }();
    Bytes body127 = {127};
    body127.insert(body127.end(), literals128.begin(), literals128.end());
    // In the row that crosses its limit of 3, {1, 1, 2} writes two bytes, then 253 asks for 257 -
    // 253 = 4 copies of 9. That makes six bytes, and the unit {0, 7} is never reached.
    const Row rows[] = {
        {"128 reads no data byte", 3, {128, 2, 7, 8, 9}, {7, 8, 9}},
        {"127 copies 128 literals", 128, body127, literals128},
        {"129 writes 128 copies", 128, {129, 5}, Bytes(128, 5)},
        {"255 writes 2 copies", 2, {255, 6}, {6, 6}},
        {"0 copies one literal", 3, {0, 1, 0, 2, 0, 3}, {1, 2, 3}},
        {"the last unit crossing the limit is written whole",
         3,
         {1, 1, 2, 253, 9, 0, 7},
         {1, 2, 9, 9, 9, 9}},
        {"decoding stops at the limit", 2, {1, 1, 2, 0, 3}, {1, 2}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(decode(pbm(row.width, 1, row.body)), row.out) << row.what;
        // Restores the mark, or the tail of a longer row would count as output of the next. No row
        // writes more than 128 bytes, so 256 are enough.
        for (uint32_t i = 0; i < 256; ++i)
            m->dos.store(buffer, static_cast<uint16_t>(i), 0xEE);
    }
}

// The limit is tested after a unit, not before it: at 256 x 256 it is 0, yet {254, 4} still writes
// its 3 bytes before decoding stops.
TEST_F(Picture, DecodeLimitKeepsTheLow16BitsOfWidthTimesHeight) {
    struct Row {
        uint16_t width, height, limit;
    };
    // 320 x 205 is 65,600, which leaves 64 after taking off 65,536; 65535 x 65535 leaves 1.
    const Row rows[] = {
        {320, 200, 64000}, {256, 256, 0}, {320, 205, 64}, {65535, 1, 65535}, {65535, 65535, 1}};
    for (const Row& row : rows) {
        const Bytes file = pbm(row.width, row.height, {});
        read_bmhd(file.data(), static_cast<uint16_t>(file.size()));
        EXPECT_EQ(picture_state.decode_limit, row.limit) << row.width << "x" << row.height;
    }
    // A limit of 0 stops after the first unit.
    EXPECT_EQ(decode(pbm(256, 256, {254, 4, 254, 5})), Bytes(3, 4));
}

TEST_F(Picture, ABodyThatRunsOffTheEndOfTheFileStopsThere) {
    struct Row {
        const char* what;
        Bytes body;
        Bytes out;
    };
    // Control byte 9 asks for 10 literals but two remain, and those two are kept. 200 asks for 57
    // copies of a byte that isn't there, so nothing follows the 4.
    const Row rows[] = {{"literal run cut short", {9, 1, 2}, {1, 2}},
                        {"replicate unit without its byte", {0, 4, 200}, {4}},
                        {"empty body", {}, {}}};
    for (const Row& row : rows) {
        // The body is the file's last chunk: an odd one gets its pad byte,
        // which the decoder may read as a control byte (0: one literal).
        Bytes file = pbm(320, 200, row.body);
        // Without the pad the file ends on the body's last byte. The FORM length is then one too
        // high, but the end that counts here is the size given to read_bmhd.
        if (row.body.size() % 2) file.pop_back();
        EXPECT_EQ(decode(file), row.out) << row.what;
        for (uint32_t i = 0; i < 256; ++i)
            m->dos.store(buffer, static_cast<uint16_t>(i), 0xEE);
    }
}

TEST_F(Picture, OutputWrapsInsideTheBufferInsteadOfLeavingIt) {
    // 65,535 pixels asked for: the 512th unit ends at 65,536, the offset wraps
    // to 0 and decoding goes on over the buffer's start until the file ends.
    Bytes body;
    // Each unit writes 128 bytes. After 511 of them the offset is 65,408, still under the limit,
    // so the 512th runs and fills the buffer exactly.
    for (int i = 0; i < 512; ++i)
        body.insert(body.end(), {129, 3});
    // After the wrap, {255, 8} puts two 8s at offsets 0 and 1 and {0, 1} puts a 1 at offset 2;
    // offset 3 keeps its 3 from the first pass.
    body.insert(body.end(), {255, 8, 0, 1});
    const Bytes out = decode(pbm(65535, 1, body));
    ASSERT_EQ(out.size(), 65536u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(out[65535], 3);
}

TEST_F(Picture, ChunkSearchTakesTheFirstPlaceTheTagOccurs) {
    Bytes cmap(palette_size, 0);
    const char fake[] = "BODY\0\0\0\2\201\1";  // a body tag inside the colour map
    // The ten bytes are a complete chunk: tag, length 2, and a unit of control byte 129 (octal
    // 201) with data 1. The terminating zero of the string is not copied.
    std::copy(fake, fake + 10, cmap.begin() + 30);
    const Bytes file = pbm(4, 1, {131, 9}, cmap);
    read_bmhd(file.data(), static_cast<uint16_t>(file.size()));
    // The result points at the tag itself, so a chunk's data starts 8 bytes further on. The sum is
    // the FORM tag and length, "PBM ", the BMHD chunk, the CMAP tag and length, and 30 bytes of
    // colours.
    EXPECT_EQ(find_tag(file.data(), "BODY"), file.data() + 8 + 4 + 28 + 8 + 30);
    EXPECT_EQ(decode(file), Bytes(128, 1));  // the fake body, not the real one
    EXPECT_EQ(find_tag(file.data(), "ANNO"), nullptr);
}

TEST_F(Picture, ColourMapComponentsAreShiftedToSixBits) {
    Bytes cmap(palette_size);
    // Runs down from 255 to 0 again and again, so every byte value is tried: 255 must give 63, and
    // 3 must give 0.
    for (int i = 0; i < palette_size; ++i)
        cmap[i] = static_cast<uint8_t>(255 - i % 256);
    const Bytes file = pbm(320, 200, {}, cmap);
    read_bmhd(file.data(), static_cast<uint16_t>(file.size()));
    uint8_t palette[palette_size] = {};
    // load_cmap takes no file either and works on the one last given to read_bmhd.
    load_cmap(palette);
    for (int i = 0; i < palette_size; ++i)
        ASSERT_EQ(palette[i], cmap[i] >> 2) << i;
}

TEST_F(Picture, AColourMapCutShortByTheFileLoadsOnlyWhatIsThere) {
    Bytes file = pbm(320, 200, {});
    const size_t cmap_data = 8 + 4 + 28 + 8;
    // The chunk's length field still promises the whole map, so only the file size can stop the
    // load.
    file.resize(cmap_data + 10);  // the file ends 10 bytes into the colour map
    read_bmhd(file.data(), static_cast<uint16_t>(file.size()));
    uint8_t palette[palette_size];
    // 77h is above 63, the highest value a shifted component can have, so it can't be mistaken for
    // a loaded one.
    std::fill(std::begin(palette), std::end(palette), 0x77);
    load_cmap(palette);
    EXPECT_EQ(palette[9], 0x84 >> 2);
    EXPECT_EQ(palette[10], 0x77);
    decode_body(buffer);  // no body at all: nothing is written
    EXPECT_EQ(m->dos.load(buffer, 0), 0xEE);
}

class ShowPicture : public HostTest {
protected:
    void SetUp() override {
        shrink_memory();
        set_unchained_mode();
        // Drops what setting the mode traced, so that the tests see only the events of
        // show_picture.
        events.clear();
    }
};

TEST_F(ShowPicture, CopiesEachPlaneWithInterruptsOffAndFreesTheBuffer) {
    show_picture();
    std::vector<std::string> shape;
    // Reduces the trace to the steps whose order matters; other kinds of event are passed over.
    for (const auto& e : events) {
        std::string step;
        switch (e.kind) {
            case Kind::dos_allocate:
                step = "allocate";
                break;
            case Kind::dos_free:
                step = "free";
                break;
            case Kind::interrupts_disable:
                step = "cli";
                break;
            case Kind::interrupts_enable:
                step = "sti";
                break;
            case Kind::port_out16:
                // The high byte of the word is the Map Mask value, so planes 0 to 3 appear as
                // masks 1, 2, 4 and 8.
                step = "mask" + std::to_string(e.value >> 8);
                break;
            case Kind::video_store8:
                // Stores in a row are folded into one entry whose number, after the five letters
                // of "store", is raised by one. Any other recorded step between them starts a new
                // count.
                if (!shape.empty() && shape.back().rfind("store", 0) == 0) {
                    shape.back() = "store" + std::to_string(std::stoi(shape.back().substr(5)) + 1);
                    continue;
                }
                step = "store1";
                break;
            default:
                continue;
        }
        shape.push_back(step);
    }
    // A plane holds every fourth pixel, 320 x 200 / 4 = 16,000 bytes. The mask is set before
    // interrupts go off, and they come back on between planes.
    const std::vector<std::string> expected = {
        "allocate", "mask1",      "cli", "store16000", "sti", "mask2",
        "cli",      "store16000", "sti", "mask4",      "cli", "store16000",
        "sti",      "mask8",      "cli", "store16000", "sti", "free"};
    EXPECT_EQ(shape, expected);
    EXPECT_TRUE(m->interrupts_enabled);
    EXPECT_EQ(of(Kind::dos_free)[0].target, picture_state.picture_buffer);
    // A buffer still held would leave a smaller block below segment A000h.
    EXPECT_EQ(m->dos.largest_free(), 0xA000 - model::Machine::psp - 0x0D10 - 1);
}

TEST_F(ShowPicture, WithoutTheBufferThePaletteStillLoadsAndThePictureIsLeftOut) {
    uint16_t hog = 0;
    // Taking the largest block makes the allocation inside show_picture fail.
    ASSERT_TRUE(m->dos.allocate(m->dos.largest_free(), hog));  // DOS has nothing left
    show_picture();
    EXPECT_TRUE(of(Kind::video_store8).empty());
    EXPECT_TRUE(of(Kind::dos_free).empty());
    // One write of the start index and 256 x 3 components.
    EXPECT_EQ(of(Kind::port_out8).size(), 769u);  // the whole palette
    // Entry 56, the panel's fill, came from the stored colour map.
    EXPECT_EQ(m->vga.dac(56, 0), 0xFF >> 2);
    EXPECT_EQ(m->vga.dac(56, 1), 0xAB >> 2);
    EXPECT_EQ(m->vga.dac(56, 2), 0x5F >> 2);
    // Offset 32000 is 400 x 80, the first byte of the picture's top row, still zero in all four
    // planes.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(m->vga.plane_byte(p, 32000), 0);
}

TEST_F(ShowPicture, StoredColourMapHoldsThePanelRamp) {
    show_picture();
    for (int i = 0; i < panel::colour_count; ++i) {
        const auto entry = static_cast<uint8_t>(panel::first_colour + i);
        const StockRgb& rgb = stock_panel_ramp[i];
        EXPECT_EQ(m->vga.dac(entry, 0), rgb.red >> 2) << int(entry);
        EXPECT_EQ(m->vga.dac(entry, 1), rgb.green >> 2) << int(entry);
        EXPECT_EQ(m->vga.dac(entry, 2), rgb.blue >> 2) << int(entry);
    }
    // The OR is 0 only if red, green and blue all are.
    EXPECT_EQ(m->vga.dac(0, 0) | m->vga.dac(0, 1) | m->vga.dac(0, 2), 0);  // black
}

// The stored logo, as the intro placed it, against netpbm's own reader.
TEST_F(ShowPicture, StoredLogoLandsInPlaneRows400To599AsAnIndependentReaderSeesIt) {
    if (std::system("command -v ilbmtoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ilbmtoppm";
    const std::string ppm = ::testing::TempDir() + "logo.ppm";
    const std::string command =
        std::string("ilbmtoppm ") + INTRO_LOGO_FILE + " > " + ppm + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Takes the single whitespace byte that ends the PPM header; left in, it would shift every
    // colour by one byte.
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    ASSERT_EQ(maxval, 255);
    Bytes rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rgb.size(), 320u * 200 * 3);

    show_picture();
    // The file's own 8-bit colour map, to turn plane bytes into ilbmtoppm's colours.
    read_bmhd(picture_file, picture_file_size);
    // Skips the tag and length. The 8-bit values are needed because the DAC holds only the top six
    // bits of each.
    const uint8_t* cmap = find_tag(picture_file, "CMAP") + 8;
    int mismatches = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // Pixel x is in plane x % 4 at byte x / 4 of its 80-byte row: (319, 199) is plane 3,
            // offset 32000 + 15920 + 79 = 47999.
            const uint8_t index =
                m->vga.plane_byte(x % 4, static_cast<uint16_t>(32000 + 80 * y + x / 4));
            // The PPM holds colours, not indexes, so the comparison goes through the colour map.
            for (int k = 0; k < 3; ++k)
                if (cmap[3 * index + k] != rgb[3 * (320 * y + x) + k]) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
