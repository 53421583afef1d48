// from-png and to-png: the file layout, the round trip, and refusals that
// leave nothing half-written behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "lib/png/png_io.h"
#include "tests/iff/iff_test_util.h"
#include "tests/iff/pictures.h"

namespace {

using iff::Bytes;
using iff_test::all_colours;
using iff_test::be32;
using iff_test::png_chunk;
using iff_test::png_of;
using iff_test::slurp;
using iff_test::spill;

// Compares the built file with offsets worked out by hand. The form header takes 12 bytes, so BMHD
// starts at 12 with its data at 20, CMAP at 40 with data at 48, and DPPS at 48 + 768 = 816 with
// data at 824. A change to the size or order of an early chunk moves these fixed numbers.
TEST(Build, ChunksInOrderWithLengthsThatAddUp) {
    const iff::Picture pic = all_colours();
    const Bytes f = iff::build(pic);
    const iff::Form form = iff::walk(f);
    ASSERT_TRUE(form.faults.empty());
    // The FORM length leaves out its own tag and length field, hence the 8 bytes less than the
    // file size.
    EXPECT_EQ(be32(f, 4), f.size() - 8);
    std::vector<std::string> ids;
    for (const iff::Chunk& c : form.chunks)
        ids.emplace_back(c.id.begin(), c.id.end());
    // Three chunks, sixteen CRNG and two more make 21. That fixes the indices used below: CRNG at
    // 3 to 18, TINY at 19 and BODY at 20.
    std::vector<std::string> want = {"BMHD", "CMAP", "DPPS"};
    want.insert(want.end(), 16, "CRNG");
    want.insert(want.end(), {"TINY", "BODY"});
    EXPECT_EQ(ids, want);
    EXPECT_EQ(form.chunks[0].length, 20u);
    EXPECT_EQ(form.chunks[1].length, 768u);
    EXPECT_EQ(form.chunks[2].length, 110u);
    for (int i = 3; i < 19; ++i)
        EXPECT_EQ(form.chunks[i].length, 8u);

    // BMHD: 320x200 at 0,0, 8 planes, no mask, ByteRun1, pad, transparent 0,
    // aspect 5:6, page 320x200.
    const Bytes bmhd(f.begin() + 20, f.begin() + 40);
    EXPECT_EQ(bmhd, (Bytes{0x01, 0x40, 0x00, 0xC8, 0, 0, 0,    0,    8,    0,
                           1,    0,    0,    0,    5, 6, 0x01, 0x40, 0x00, 0xC8}));
    EXPECT_TRUE(std::equal(pic.cmap.begin(), pic.cmap.end(), f.begin() + 48));
    for (std::size_t i = 824; i < 824 + 110; ++i)
        ASSERT_EQ(f[i], 0) << "DPPS byte " << i;
    for (int i = 3; i < 19; ++i)
        for (std::size_t b = 0; b < 8; ++b)
            ASSERT_EQ(f[form.chunks[i].data() + b], 0);

    // BODY: the rows packed one by one; TINY: 80x50 and the thumbnail packed.
    const iff::Chunk& body = form.chunks[20];
    // Comparing with pack_rows() on the same pixels pins the body to row-by-row packing. One run
    // carried across a row end would decode to the same pixels but give other bytes.
    EXPECT_EQ(Bytes(f.begin() + body.data(), f.begin() + body.data() + body.length),
              iff::pack_rows(pic.pixels, 320, 200));
    const iff::Chunk& tiny = form.chunks[19];
    // Width and height as big-endian 16-bit words. They are not packed, so the packed thumbnail
    // starts 4 bytes into the data and is 4 bytes shorter than the chunk.
    EXPECT_EQ(Bytes(f.begin() + tiny.data(), f.begin() + tiny.data() + 4), (Bytes{0, 80, 0, 50}));
    const iff::Unpacked thumb =
        iff::unpack(iff::ByteView(f).subspan(tiny.data() + 4, tiny.length - 4), 80 * 50);
    EXPECT_TRUE(thumb.complete);
    // Reaching 4000 pixels is not enough: the stream must also use up the chunk, or stray bytes at
    // its end would go unnoticed.
    EXPECT_EQ(thumb.consumed, tiny.length - 4);
    EXPECT_EQ(thumb.out, iff::thumbnail(pic));
    EXPECT_TRUE(iff::check(f).empty());
}

TEST(Build, OddLengthChunkGetsItsPadByte) {
    // One colour throughout packs every thumbnail row to one unit, but a
    // first row starting 7, 8 packs to 01h 7 8, B3h 3: TINY becomes odd.
    iff::Picture p = all_colours();
    // A single colour makes each 80-pixel thumbnail row one run unit of two bytes, whatever the
    // colour.
    std::fill(p.pixels.begin(), p.pixels.end(), 3);
    // Fills two neighbouring 4x4 blocks, which become the first two pixels of the thumbnail. The
    // other 78 pixels of that row stay 3, and a control byte of B3h (179) means 257 - 179 = 78
    // copies.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p.pixels[static_cast<std::size_t>(y) * 320 + x] = x < 4 ? 7 : 8;
    const Bytes f = iff::build(p);
    const iff::Form form = iff::walk(f);
    ASSERT_TRUE(form.faults.empty());
    const iff::Chunk& tiny = form.chunks[19];
    // Size words 4, first row 5, then 49 rows of 2 bytes: 107, an odd length.
    ASSERT_EQ(tiny.length, 4u + 5u + 49u * 2u);
    // The pad byte is zero and lies outside the chunk's own length, so BODY starts one byte later
    // than that length suggests. The FORM length does count it, as the check on bytes 4 to 7
    // shows.
    EXPECT_EQ(f[tiny.data() + tiny.length], 0);
    EXPECT_EQ(form.chunks[20].offset, tiny.data() + tiny.length + 1);
    EXPECT_EQ(be32(f, 4), f.size() - 8);
    EXPECT_TRUE(iff::check(f).empty());
}

// Every caller says what is wrong with a picture of another size before it
// gets to build(); given one anyway, it makes nothing the intro would take.
TEST(Build, APictureOfAnotherSizeGivesNoBytes) {
    // The first two cases have a pixel count that fits their wrong size. The third has the right
    // width and height but 63,999 pixels, so looking at the dimensions alone would not catch it.
    const struct {
        const char* name;
        int width, height;
        std::size_t pixels;
    } cases[] = {{"narrower", 319, 200, 319 * 200},
                 {"taller", 320, 201, 320 * 201},
                 {"a pixel short", 320, 200, iff::kPixels - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iff::Picture p = all_colours();
        p.width = c.width;
        p.height = c.height;
        p.pixels.resize(c.pixels);
        const Bytes f = iff::build(p);
        EXPECT_TRUE(f.empty());
        // Ties the empty result to check(): an empty file has to be reported as faulty, so a
        // caller that checks what build() returned cannot take it for a good file.
        EXPECT_FALSE(iff::check(f).empty());
    }
}

// The 320x200 picture shrinks by 4 both ways to 80x50, which is 4000 bytes, one for each 4x4 block
// in row order.
TEST(Thumbnail, TakesEachBlocksCommonestColourLowestOnTies) {
    iff::Picture p = all_colours();
    std::fill(p.pixels.begin(), p.pixels.end(), 0);
    // Block (0,0): 9 of colour 5, 7 of colour 2. Block (1,0): 8 and 8 of 6 and 4.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The count y * 4 + x runs from 0 to 15 over the block, so nine pixels get 5 and seven
            // get 2. Colour 2 is the lower number, so taking the lowest colour without counting
            // would fail here.
            p.pixels[static_cast<std::size_t>(y) * 320 + x] = (y * 4 + x) < 9 ? 5 : 2;
            // Colour 6 fills the upper two rows and 4 the lower two. The higher number is met
            // first, so a rule that kept the first colour seen on a tie would give 6, not 4.
            p.pixels[static_cast<std::size_t>(y) * 320 + 4 + x] = y < 2 ? 6 : 4;
        }
    const Bytes t = iff::thumbnail(p);
    ASSERT_EQ(t.size(), 4000u);
    EXPECT_EQ(t[0], 5);
    EXPECT_EQ(t[1], 4);
    EXPECT_EQ(t[2], 0);
}

TEST(Read, OddWidthRowsArePaddedAndUnpackedBodiesRead) {
    // A 3x2 picture, rows stored padded to 4 bytes, once packed and once not.
    for (int compression : {0, 1}) {
        // A form assembled by hand, so that read() is tested without help from build(). The FORM
        // length is left at zero here and filled in once the body is known.
        Bytes f = {'F',
                   'O',
                   'R',
                   'M',
                   0,
                   0,
                   0,
                   0,
                   'P',
                   'B',
                   'M',
                   ' ',
                   'B',
                   'M',
                   'H',
                   'D',
                   0,
                   0,
                   0,
                   20,
                   0,
                   3,
                   0,
                   2,
                   0,
                   0,
                   0,
                   0,
                   8,
                   0,
                   static_cast<std::uint8_t>(compression),
                   0,
                   0,
                   0,
                   5,
                   6,
                   0,
                   3,
                   0,
                   2,
                   'C',
                   'M',
                   'A',
                   'P',
                   0,
                   0,
                   0,
                   6,
                   10,
                   20,
                   30,
                   40,
                   50,
                   60};
        // 03h takes the next 4 bytes as they are, FEh (254) repeats its byte 257 - 254 = 3 times,
        // and 00h takes one byte. The pad value EEh occurs nowhere in the pixels, so a pad byte
        // that slipped through would show in the result.
        const Bytes packed = {0x03, 1, 2, 3, 0xEE, 0xFE, 4, 0x00, 0xEE};  // 1 2 3 pad, 4 4 4 pad
        const Bytes plain = {1, 2, 3, 0xEE, 4, 4, 4, 0xEE};
        const Bytes& body = compression == 1 ? packed : plain;
        f.insert(f.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, static_cast<std::uint8_t>(body.size())});
        f.insert(f.end(), body.begin(), body.end());
        // The packed body is 9 bytes long and needs a pad byte, the plain one has 8 and needs
        // none. The chunk length written above stays at the unpadded size.
        if (body.size() % 2) f.push_back(0);
        const std::size_t len = f.size() - 8;
        // One byte holds the length: the file is 72 bytes when packed and 70 when plain, giving 64
        // and 62.
        f[7] = static_cast<std::uint8_t>(len);
        const iff::ReadResult r = iff::read(f);
        ASSERT_TRUE(r.ok) << r.error << " (compression " << compression << ")";
        EXPECT_EQ(r.picture.width, 3);
        EXPECT_EQ(r.picture.height, 2);
        EXPECT_EQ(r.picture.pixels, (Bytes{1, 2, 3, 4, 4, 4})) << "compression " << compression;
        EXPECT_EQ(r.picture.cmap[5], 60);
        // The colour map holds two entries, 6 bytes. read() accepts that and leaves the rest of
        // the palette zero, although check() asks for the full 768 bytes.
        EXPECT_EQ(r.picture.cmap[6], 0);
    }
}

class Cli : public iff_test::ScratchTest {};

// Goes through the command line from PNG to IFF and back. Converting twice shows that nothing
// variable gets into the output, and comparing with build() shows that the tool writes the
// library's bytes unchanged.
TEST_F(Cli, RoundTripKeepsPixelsAndPaletteAndIsDeterministic) {
    const iff::Picture pic = all_colours();
    spill(path("in.png"), png_of(pic));
    ASSERT_EQ(tool({"from-png", path("in.png"), path("a.iff")}).status, 0);
    ASSERT_EQ(tool({"from-png", path("in.png"), path("b.iff")}).status, 0);
    EXPECT_EQ(slurp(path("a.iff")), slurp(path("b.iff")));
    EXPECT_EQ(slurp(path("a.iff")), iff::build(pic));
    const auto check = tool({"check", path("a.iff")});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
    ASSERT_EQ(tool({"to-png", path("a.iff"), path("out.png")}).status, 0);
    const png::PngResult back = png::decode_png(slurp(path("out.png")));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.picture, pic);
    // The exact listing also proves that no temporary file stays behind after successful runs.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.iff", "b.iff", "in.png", "out.png"}));
}

// One way for from-png to refuse a picture. The test applies the edit, writes the PNG with the
// given number of palette entries and expects the message as the whole error output. A null edit
// leaves the picture as it is.
struct Refusal {
    const char* name;
    std::function<void(iff::Picture&)> edit;  // of the otherwise good picture
    int palette_entries;                      // written to the PNG
    // The expected line, given the input and output paths and the picture.
    std::function<std::string(const std::string&, const std::string&, const iff::Picture&)> message;
};

class CliRefuses : public iff_test::ScratchTest, public ::testing::WithParamInterface<Refusal> {};

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The picture as a palette PNG whose PLTE is cut to `entries` colours.
Bytes png_with_palette(const iff::Picture& p, int entries) {
    const Bytes full = png_of(p);
    Bytes out = kPngSignature;
    for (std::size_t i = 8; i + 12 <= full.size();) {
        const std::uint32_t len = be32(full, i);
        const std::string type(full.begin() + static_cast<std::ptrdiff_t>(i + 4),
                               full.begin() + static_cast<std::ptrdiff_t>(i + 8));
        Bytes data(full.begin() + static_cast<std::ptrdiff_t>(i + 8),
                   full.begin() + static_cast<std::ptrdiff_t>(i + 8 + len));
        // Cutting the data changes both the length and the CRC, so the chunk is made anew by
        // png_chunk() rather than patched. With 16 entries PLTE shrinks to 48 bytes.
        if (type == "PLTE") data.resize(static_cast<std::size_t>(entries) * 3);
        const Bytes c = png_chunk(type, data);
        out.insert(out.end(), c.begin(), c.end());
        i += 12 + len;
    }
    return out;
}

// A 1x1 black RGB PNG: IHDR, one stored deflate block, IEND.
Bytes rgb_png() {
    Bytes out = kPngSignature;
    // IHDR gives 1x1, 8 bits and colour type 2, which is RGB. The stored block holds 4 bytes, a
    // filter byte and three zero samples, with its length 0004h followed by the complement FFFBh.
    // The closing Adler-32 is 00040001h: four zero bytes leave the low sum at 1 and add 1 to the
    // high sum four times.
    for (const Bytes& c : {png_chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}),
                           png_chunk("IDAT", {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0, 0, 0, 0,
                                              0x00, 0x04, 0x00, 0x01}),
                           png_chunk("IEND", {})})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

TEST_P(CliRefuses, WithOneLineAndNoFileWritten) {
    const Refusal& r = GetParam();
    iff::Picture pic = all_colours();
    if (r.edit) r.edit(pic);
    // Folds the indices into the cut palette. Without this, pixels would point past its end and
    // the PNG itself would be bad, hiding the refusal under test.
    if (r.palette_entries < 256)
        for (auto& px : pic.pixels)
            px = static_cast<std::uint8_t>(px % r.palette_entries);
    spill(path("in.png"), png_with_palette(pic, r.palette_entries));
    // An older output file is already there. A refused conversion must leave its content alone, so
    // opening the output for writing before the picture is accepted would fail this test.
    spill(path("out.iff"), {'o', 'l', 'd'});
    const auto run = tool({"from-png", path("in.png"), path("out.iff")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.message(path("in.png"), path("out.iff"), pic) + "\n");
    EXPECT_EQ(slurp(path("out.iff")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.png", "out.iff"}));
}

INSTANTIATE_TEST_SUITE_P(
    FromPng, CliRefuses,
    ::testing::Values(
        Refusal{"wrongSize",
                [](iff::Picture& p) {
                    // The pixel count grows along with the width, so the PNG is a valid 321x200
                    // picture and just its size is at fault.
                    p.width = 321;
                    p.pixels.resize(321 * 200);
                },
                256,
                [](const std::string& in, const std::string&, const iff::Picture&) {
                    return "intro-iff: " + in +
                           ": the picture is 321x200; the intro's picture must be 320x200";
                }},
        Refusal{"panelColours",
                [](iff::Picture& p) {
                    // Index 321 is 1 * 320 + 1, so pixel 1,1. The second one is the very last
                    // pixel and uses 56, the lowest panel colour. The message names the first in
                    // reading order and counts both.
                    p.pixels[321] = 60;
                    p.pixels[64000 - 1] = 56;
                },
                256,
                [](const std::string& in, const std::string&, const iff::Picture&) {
                    return "intro-iff: " + in +
                           ": pixel 1,1 has colour 60, one of the text panel's 56-63 (2 pixels "
                           "use them)";
                }},
        Refusal{"shortPalette", nullptr, 16,
                [](const std::string& in, const std::string&, const iff::Picture&) {
                    // The pixels were taken modulo 16, so they stay below 16, clear of the panel
                    // colours, and the palette length is what remains to complain about.
                    return "intro-iff: " + in +
                           ": the palette has 16 entries; the intro loads all 256 (56-63 colour "
                           "the text panel)";
                }},
        Refusal{"colourMapHoldingTheBodyTag",
                [](iff::Picture& p) { std::copy_n("BODY", 4, p.cmap.begin() + 3); }, 256,
                [](const std::string&, const std::string& out, const iff::Picture& p) {
                    // The true BODY offset depends on how well the thumbnail packs, so it is
                    // looked up in a fresh build. The copied tag sits at palette byte 3, which is
                    // file offset 48 + 3 = 51. The line names the output path, since the fault
                    // lies in the file that would have been written.
                    const std::size_t body = iff::walk(iff::build(p)).find("BODY")->offset;
                    return "intro-iff: " + out +
                           ": not written, the intro could not show it: BODY at offset " +
                           std::to_string(body) +
                           ": the bytes \"BODY\" occur earlier, at offset 51 inside CMAP at "
                           "offset 40, where the intro's tag search would stop";
                }}),
    iff_test::CaseName());

TEST_F(Cli, RefusesAnRgbPng) {
    spill(path("in.png"), rgb_png());
    const auto run = tool({"from-png", path("in.png"), path("out.iff")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "intro-iff: " + path("in.png") +
                           ": not a palette (indexed-colour) PNG: its colour type is RGB\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.png"}));
}

TEST_F(Cli, ToPngOfABrokenFileWritesNothing) {
    Bytes f = iff::build(all_colours());
    // The cut leaves the FORM length at its old value, so the header promises more than the 5000
    // bytes present. The expected numbers come from a new build because this copy has lost its
    // size.
    f.resize(5000);
    spill(path("in.iff"), f);
    const auto run = tool({"to-png", path("in.iff"), path("out.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "intro-iff: " + path("in.iff") + ": FORM at offset 0: length " +
                           std::to_string(iff::build(all_colours()).size() - 8) + " needs " +
                           std::to_string(iff::build(all_colours()).size()) +
                           " bytes but the file has 5000 (truncated)\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.iff"}));
}

// to-png converts only what the intro can show: anything else would give a
// picture unlike what the intro would show (a missing colour map as black),
// so it is refused with the check's own line.
struct ToPngRefusal {
    const char* name;
    // A function rather than bytes, so the file is built when the test runs and not while the
    // cases are being registered.
    std::function<Bytes()> file;
    // After "intro-iff: IN: ", given the file and its BODY chunk.
    std::function<std::string(const Bytes&, const iff::Chunk& body)> message;
};

std::string body_at(const iff::Chunk& body) {
    return "BODY at offset " + std::to_string(body.offset) + ": ";
}

// The picture with a single-colour last row, so that its BODY ends in the
// units 81h c, 81h c, C1h c (128 + 128 + 64 pixels).
iff::Picture plain_last_row() {
    iff::Picture p = all_colours();
    std::fill(p.pixels.end() - 320, p.pixels.end(), 9);
    return p;
}

// The built file with its colour map cut to `keep` bytes.
Bytes with_short_cmap(std::size_t keep) {
    const Bytes f = iff::build(all_colours());
    // The first 40 bytes are the form header and the whole BMHD chunk, both kept as built.
    Bytes out(f.begin(), f.begin() + 40);
    out.insert(out.end(), {'C', 'M', 'A', 'P', 0, 0, static_cast<std::uint8_t>(keep >> 8),
                           static_cast<std::uint8_t>(keep)});
    out.insert(out.end(), f.begin() + 48, f.begin() + 48 + static_cast<std::ptrdiff_t>(keep));
    if (keep % 2) out.push_back(0);
    // Resumes at offset 816, behind the original 768 palette bytes, where DPPS starts.
    out.insert(out.end(), f.begin() + 48 + 768, f.end());
    // Writes the FORM length again, highest byte first. Cutting the map to 0 bytes shortens the
    // file by 768, and with the old length the form itself would be at fault. At 767 bytes the pad
    // byte brings the file back to its old size.
    const std::size_t form = out.size() - 8;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(form >> (24 - 8 * i));
    return out;
}

class ToPngRefuses : public iff_test::ScratchTest,
                     public ::testing::WithParamInterface<ToPngRefusal> {};

TEST_P(ToPngRefuses, WithTheChecksLine) {
    const Bytes file = GetParam().file();
    spill(path("in.iff"), file);
    const auto run = tool({"to-png", path("in.iff"), path("out.png")});
    EXPECT_EQ(run.status, 1);
    // The result of find() is dereferenced without a test, so a new case must supply a file in
    // which walk() still finds a BODY chunk.
    EXPECT_EQ(run.err, "intro-iff: " + path("in.iff") + ": " +
                           GetParam().message(file, *iff::walk(file).find("BODY")) + "\n");
    // Running check on the same path must give the very same line, which keeps the two commands
    // from drifting apart in what they refuse.
    EXPECT_EQ(tool({"check", path("in.iff")}).err, run.err);
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.iff"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ToPngRefuses,
    ::testing::Values(
        ToPngRefusal{"bodyPastPixel64000",
                     [] {
                         Bytes f = iff::build(plain_last_row());
                         const iff::Form form = iff::walk(f);
                         const iff::Chunk& body = *form.find("BODY");
                         // The last two bytes of the body are C1h 9, so this is the control byte
                         // of the final unit. C0h is 192, and 257 - 192 = 65. With 63,936 pixels
                         // decoded before it, the stream ends at 64,001.
                         f[body.data() + body.length - 2] = 0xC0;  // 65 copies, not 64
                         return f;
                     },
                     [](const Bytes&, const iff::Chunk& body) {
                         return body_at(body) + "the unit at offset " +
                                std::to_string(body.data() + body.length - 2) +
                                " runs past pixel 64000, to 64001";
                     }},
        ToPngRefusal{"emptyColourMap", [] { return with_short_cmap(0); },
                     [](const Bytes&, const iff::Chunk&) -> std::string {
                         return "CMAP at offset 40: holds 0 bytes; the intro loads 768 (256 "
                                "colours)";
                     }},
        ToPngRefusal{"colourMapOf767Bytes", [] { return with_short_cmap(767); },
                     [](const Bytes&, const iff::Chunk&) -> std::string {
                         return "CMAP at offset 40: holds 767 bytes; the intro loads 768 (256 "
                                "colours)";
                     }},
        ToPngRefusal{"width321",
                     [] {
                         Bytes f = iff::build(all_colours());
                         // The low byte of the width at offset 20: 0140h becomes 0141h, which is
                         // 321. The body is left alone.
                         f[21] = 0x41;
                         return f;
                     },
                     [](const Bytes&, const iff::Chunk&) -> std::string {
                         return "BMHD at offset 12: size 321x200 at offset 20; the intro shows "
                                "only 320x200";
                     }},
        ToPngRefusal{"panelColour",
                     [] {
                         iff::Picture p = all_colours();
                         // Colour 63 is the top of the panel's range, and the single pixel brings
                         // out the singular wording of the message.
                         p.pixels[320 * 199 + 5] = 63;
                         return iff::build(p);
                     },
                     [](const Bytes&, const iff::Chunk& body) {
                         return body_at(body) +
                                "pixel 5,199 has colour 63, one of the text panel's 56-63 (1 "
                                "pixel uses them)";
                     }}),
    iff_test::CaseName());

TEST_F(Cli, CheckPrintsOneLinePerFault) {
    Bytes f = iff::build(all_colours());
    // BMHD data starts at offset 20, with the planes at its byte 8 and the compression at byte 10.
    // Two faults in one chunk show that the check goes on after the first, and the lines come in
    // file order.
    f[28] = 4;  // planes
    f[30] = 0;  // compression
    spill(path("bad.iff"), f);
    const auto run = tool({"check", path("bad.iff")});
    EXPECT_EQ(run.status, 1);
    const std::string p = "intro-iff: " + path("bad.iff") + ": ";
    EXPECT_EQ(
        run.err,
        p + "BMHD at offset 12: 4 planes at offset 28; the intro needs 8 (one byte per pixel)\n" +
            p +
            "BMHD at offset 12: compression 0 at offset 30; the intro reads only 1 (ByteRun1)\n");
}

TEST_F(Cli, UsageAndUnreadableFiles) {
    // Status 2 stands for a wrong command line, an unknown command as well as a missing argument.
    // Files that cannot be read, accepted or written give status 1.
    const auto usage = tool({"convert", "x", "y"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err,
              "usage: intro-iff from-png IN.png OUT.iff | to-png IN.iff OUT.png | check IN.iff; "
              "unknown command 'convert'\n");
    EXPECT_EQ(tool({"check"}).status, 2);

    const auto missing = tool({"check", path("none.iff")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "intro-iff: " + path("none.iff") + ": No such file or directory\n");

    spill(path("in.png"), png_of(all_colours()));
    // The input is a good picture, so the missing output folder is the sole reason to fail, and
    // the message names that folder as well as the file.
    const auto no_dir = tool({"from-png", path("in.png"), path("no/such/out.iff")});
    EXPECT_EQ(no_dir.status, 1);
    EXPECT_EQ(no_dir.err, "intro-iff: " + path("no/such/out.iff") + ": the folder " +
                              path("no/such") + " does not exist\n");
}

}  // namespace
