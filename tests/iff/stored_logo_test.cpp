// The committed logo: reproducible from its sources, showable by the intro,
// and read the same way by an independent IFF reader.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "lib/iff/iff.h"
#include "lib/png/png_io.h"
#include "lib/stock_logo/logo.h"
#include "resources/layout.h"
#include "tests/iff/iff_test_util.h"

namespace {

using iff::Bytes;
using iff_test::slurp;
using iff_test::source_path;

const Bytes& stored_iff() {
    // Read from disk on the first call and shared by the tests after that, so it must stay
    // constant.
    static const Bytes b = slurp(source_path("resources/logo.iff"));
    return b;
}

iff::Picture stored_png() {
    const png::PngResult r = png::decode_png(slurp(source_path("resources/logo.png")));
    // ASSERT macros return without a value and cannot be used in a function that returns a
    // picture. A failure is recorded here and the caller carries on with whatever was decoded.
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.palette_entries, 256);
    return r.picture;
}

TEST(StoredLogo, TheIntroCanShowIt) {
    // No faults means no passes through the loop and a passing test. Otherwise each fault is
    // reported as a failure of its own.
    for (const iff::Fault& f : iff::check(stored_iff()))
        ADD_FAILURE() << f.message;
}

TEST(StoredLogo, ConvertingTheCommittedPngGivesTheCommittedBytes) {
    EXPECT_EQ(iff::build(stored_png()), stored_iff())
        << "run: intro-iff from-png resources/logo.png resources/logo.iff";
}

TEST(StoredLogo, TheGeneratorDrawsTheCommittedPng) {
    // With another logo configured the drawing cannot match the stored PNG, so the comparison is
    // skipped rather than failed.
    if (!INTRO_STOCK_LOGO) GTEST_SKIP() << "the board's own logo (INTRO_STOCK_LOGO=OFF)";
    const iff::Picture drawn = stock_logo::draw();
    const iff::Picture stored = stored_png();
    EXPECT_EQ(drawn.cmap, stored.cmap);
    EXPECT_EQ(drawn.pixels, stored.pixels) << "run: intro-logo resources/logo.png";
}

TEST(StoredLogo, PanelColoursAndTheLogosOwnColours) {
    const iff::ReadResult r = iff::read(stored_iff());
    ASSERT_TRUE(r.ok) << r.error;
    const auto& cmap = r.picture.cmap;
    for (int i = 0; i < panel::colour_count; ++i) {
        const StockRgb& want = stock_panel_ramp[i];
        // A palette entry n takes the three bytes from 3 * n on, in the order red, green, blue.
        const int at = 3 * (panel::first_colour + i);
        EXPECT_EQ(cmap[at + 0], want.red) << "entry " << panel::first_colour + i;
        EXPECT_EQ(cmap[at + 1], want.green) << "entry " << panel::first_colour + i;
        EXPECT_EQ(cmap[at + 2], want.blue) << "entry " << panel::first_colour + i;
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(cmap[c], 0) << "colour 0 is black";
        // Colour 15 starts at byte 3 * 15 = 45.
        EXPECT_EQ(cmap[45 + c], 255) << "colour 15 is white";
    }
    std::set<int> used(r.picture.pixels.begin(), r.picture.pixels.end());
    std::set<int> allowed = {0, 15};
    for (int i = 208; i <= 223; ++i)
        allowed.insert(i);
    // Comparing whole sets works both ways: a stray colour fails, and so does a ramp colour that
    // no pixel uses. The allowed set has 2 + 16 = 18 members.
    EXPECT_EQ(used, allowed) << "the logo uses colours 0, 15 and the whole ramp 208-223, no other";
}

// The intro's own way of reading it: the first "BODY" in the file, decoded
// as one stream until 64,000 pixels, ends exactly at the chunk's end.
TEST(StoredLogo, TheIntrosDecodeEndsExactlyAtTheBodysEnd) {
    const Bytes& f = stored_iff();
    const std::string text(f.begin(), f.end());
    // Searches the raw bytes instead of walking the chunks, so a "BODY" inside an earlier chunk
    // would be found first. The string is built from iterators and keeps its zero bytes.
    const std::size_t tag = text.find("BODY");
    ASSERT_NE(tag, std::string::npos);
    const std::size_t length = (std::size_t{f[tag + 4]} << 24) | (std::size_t{f[tag + 5]} << 16) |
                               (std::size_t{f[tag + 6]} << 8) | f[tag + 7];
    const iff::Unpacked u = iff::unpack(iff::ByteView(f).subspan(tag + 8), 64000);
    EXPECT_TRUE(u.complete);
    EXPECT_EQ(u.out.size(), 64000u);
    // The pixel limit ends the decode, not the chunk length, so matching the stored length shows
    // that the body has no bytes left over and does not stop short.
    EXPECT_EQ(u.consumed, length);
}

class StoredLogoNetpbm : public iff_test::ScratchTest {};

// netpbm's ilbmtoppm reads "PBM " forms on its own; its colours must match
// ours pixel for pixel.
TEST_F(StoredLogoNetpbm, IlbmtoppmSeesTheSamePicture) {
    const std::string ilbmtoppm = testing_support::find_program("ilbmtoppm");
    if (ilbmtoppm.empty()) GTEST_SKIP() << "ilbmtoppm (Debian package netpbm) is not installed";
    std::optional<int> code;
    // Error output goes to a file, which keeps warnings out of the picture data on standard output
    // and lets a failure show them.
    const std::string out = testing_support::run(
        {ilbmtoppm, source_path("resources/logo.iff")}, {}, std::chrono::seconds(30), code,
        testing_support::Output::to_file(path("ilbmtoppm.err")));
    ASSERT_EQ(code, 0) << iff_test::slurp_text(path("ilbmtoppm.err"));

    const Bytes p(out.begin(), out.end());
    const std::string header = "P6\n320 200\n255\n";
    // Must come before the header comparison, which would otherwise read past the end of a short
    // output.
    ASSERT_GE(p.size(), header.size());
    ASSERT_EQ(std::string(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(header.size())),
              header);
    ASSERT_EQ(p.size(), header.size() + 3 * iff::kPixels);

    const iff::ReadResult r = iff::read(stored_iff());
    ASSERT_TRUE(r.ok) << r.error;
    // Counts colour components, not pixels, so one wrong pixel can add up to 3. A single total
    // avoids a flood of up to 192,000 failure lines.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < iff::kPixels; ++i) {
        const std::uint8_t c = r.picture.pixels[i];
        for (int k = 0; k < 3; ++k)
            if (p[header.size() + 3 * i + k] != r.picture.cmap[3 * c + k]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
