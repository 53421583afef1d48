// intro-make as a user runs it: the stock sources give the built INTRO.EXE,
// extracted sources give back the same bytes, every bad input gets one line
// and leaves nothing behind; the layout it writes keeps the DOS resize right;
// and the reader the front ends use refuses what is not a sound table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "intro/intro_main.h"
#include "lib/exe/exe.h"
#include "lib/exe/exe_resources.h"
#include "lib/iff/iff.h"
#include "lib/maker/logo.h"
#include "platform/model/dos_model.h"
#include "platform/record/frame_io.h"
#include "resources/resources.h"
#include "tests/support/closing_message.h"
#include "tests/support/golden_frames.h"
#include "tests/support/make_support.h"

namespace {

using namespace make_test;

// INTRO_SOURCE_DIR is a string literal that the preprocessor puts in, so it joins the literal
// beside it at compile time. The trailing slash lets callers append a bare file name.
const std::string stock_dir = INTRO_SOURCE_DIR "/resources/";
const std::string fixtures = INTRO_SOURCE_DIR "/tests/make/fixtures/";

std::string stock(const char* name) {
    return read(stock_dir + name);
}

// The stock logo as a paint program with colour cycles of its own would
// write it: its first CRNG chunk's rate changed, which the intro never reads
// and no PNG gives back.
std::string cycling_logo() {
    std::string iff = stock("logo.iff");
    const std::size_t crng = iff.find("CRNG");
    if (crng == std::string::npos) {
        ADD_FAILURE() << "no CRNG";
        return iff;
    }
    iff[crng + 8 + 3] ^= 0x55;  // after its length and padding
    return iff;
}

// `iff` with `extra` after its last chunk, inside the FORM.
std::string with_chunk_at_end(std::string iff, const std::string& extra) {
    iff += extra;
    const uint32_t form = static_cast<uint32_t>(iff.size() - 8);
    for (int i = 0; i < 4; ++i)
        iff[4 + i] = static_cast<char>(form >> (24 - 8 * i));
    return iff;
}

// Reads the file anew on each call and returns it by value, so the helpers below can edit their
// own copy while other tests still compare with the untouched executable.
std::string built_exe() {
    return read(INTRO_EXE_FILE);
}

bytes::Bytes bytes(const std::string& s) {
    return bytes::Bytes(s.begin(), s.end());
}

std::string as_string(const bytes::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A photograph-like picture: smooth gradients in every hue and a disc.
uint32_t gradient(int x, int y) {
    // The disc is centred on (200, 80). The test on squares is strict, so (249, 80) lies inside
    // with 2401 < 2500 and (250, 80) just outside.
    const int dx = x - 200, dy = y - 80;
    const bool disc = dx * dx + dy * dy < 50 * 50;
    // Each scale ends exactly on 0 or 255. Red is 0 at x = 0 and 255 at x = 319, and outside the
    // disc blue falls from 255 at the top left corner to 0 at the bottom right, where x + y = 319
    // + 199 = 518.
    const uint32_t r = static_cast<uint32_t>(x * 255 / 319);
    const uint32_t g = static_cast<uint32_t>(y * 255 / 199);
    const uint32_t b = disc ? 40u : static_cast<uint32_t>(255 - (x + y) * 255 / 518);
    return r << 16 | g << 8 | b;
}

// Runs the tool once for each list of arguments and wants the built executable back byte for byte,
// so a converter, a default or the ramp derivation that changes one byte shows up here.
TEST(IntroMake, StockSourcesGiveTheBuiltExecutable) {
    Scratch s;
    const std::string exe = built_exe();
    // An empty reference would make the comparisons below say nothing about the tool.
    ASSERT_FALSE(exe.empty());
    const std::vector<std::vector<std::string>> ways = {
        // Every source given, as the build converts them.
        {"--pages", stock_dir + "pages.txt", "--message", stock_dir + "exit_message.txt", "--font",
         stock_dir + "font.txt", "--logo", stock_dir + "logo.iff"},
        // Nothing given: the built-in template is kept whole.
        {},
        // The stock panel colours, derived anew, and the logo as its PNG.
        {"--panel-colour", "#FFAB5F", "--text-colour", "#9f4f00", "--logo", stock_dir + "logo.png"},
        // The built INTRO.EXE as the template.
        {"--template", INTRO_EXE_FILE},
    };
    for (const auto& args : ways) {
        std::vector<std::string> all = {"-o", s.path("OUT.EXE").string()};
        all.insert(all.end(), args.begin(), args.end());
        const ToolRun r = intro_make(all);
        // All the ways write the same OUT.EXE. Stopping at a failed run keeps the comparison below
        // from reading the file that the way before it made.
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binaries; the
        // arguments tell which way went wrong.
        EXPECT_TRUE(read(s.path("OUT.EXE")) == exe) << "made with " << testing::PrintToString(args);
    }
}

TEST(IntroMake, AnIffsAnnotationsAndBytesAfterItsFormAreNotStored) {
    // Before, these went into the EXE (a picture of 114,716 bytes for the
    // 100 KB after the FORM), though intro-iff check passed them.
    Scratch s;
    const std::string logo = stock("logo.iff");
    const std::string anno = "ANNO" + std::string("\0\0\xC8\0", 4) + std::string(51200, 'x');
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"after.iff", logo + std::string(100'000, '\0')},
        {"anno.iff", with_chunk_at_end(logo, anno)},
        {"odd-anno.iff", with_chunk_at_end(logo, "ANNO" + std::string("\0\0\0\3", 4) + "abc\0")},
        {"both.iff", with_chunk_at_end(logo, anno) + "trailing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = s.write(c.name, c.file);
        // intro-iff check's verdict: the intro shows it.
        EXPECT_TRUE(iff::check(bytes(c.file)).empty());
        const ToolRun r = intro_make({"-o", s.path("OUT.EXE").string(), "--logo", in.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read(s.path("OUT.EXE")) == built_exe());
    }
}

TEST(IntroMake, ExtractThenMakeGivesTheSameBytes) {
    Scratch s;
    s.write("photo.png", rgb_png(320, 200, gradient));
    ASSERT_EQ(make_board_exe(s.path("MINE.EXE"), s.path("photo.png")).code, 0);
    // A paint program's IFF with colour cycles of its own, which no PNG gives back.
    s.write("annotated.iff", cycling_logo());
    ASSERT_EQ(
        intro_make({"-o", s.path("ANNO.EXE").string(), "--logo", s.path("annotated.iff").string()})
            .code,
        0);
    for (const fs::path& exe : {fs::path(INTRO_EXE_FILE), s.path("MINE.EXE"), s.path("ANNO.EXE")}) {
        const fs::path dir = s.path("extracted-" + exe.stem().string());
        const ToolRun x = intro_make({"extract", exe.string(), dir.string()});
        ASSERT_EQ(x.code, 0) << x.err;
        for (const char* f : {"pages.txt", "exit_message.txt", "font.txt", "logo.png"})
            EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
        // The stored picture itself only when logo.png would not give it back.
        const bool iff_too = fs::exists(dir / "logo.iff");
        EXPECT_EQ(iff_too, exe == s.path("ANNO.EXE")) << exe;
        const ToolRun m =
            intro_make({"-o", s.path("AGAIN.EXE").string(), "--pages", (dir / "pages.txt").string(),
                        "--message", (dir / "exit_message.txt").string(), "--font",
                        (dir / "font.txt").string(), "--logo",
                        (dir / (iff_too ? "logo.iff" : "logo.png")).string()});
        ASSERT_EQ(m.code, 0) << m.err;
        EXPECT_TRUE(read(s.path("AGAIN.EXE")) == read(exe)) << exe;
    }
}

// A PBM picture of `width` x 200 in stripes, with the stock colour map: one
// the IFF reader reads, and which the intro does not show unless 320 wide.
bytes::Bytes stripes_iff(int width) {
    auto u16 = [](bytes::Bytes& b, unsigned v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    auto chunk = [](bytes::Bytes& f, const char* id, const bytes::Bytes& data) {
        f.insert(f.end(), id, id + 4);
        for (int s = 24; s >= 0; s -= 8)
            f.push_back(static_cast<uint8_t>(data.size() >> s));
        f.insert(f.end(), data.begin(), data.end());
        if (data.size() % 2) f.push_back(0);
    };
    bytes::Bytes bmhd;
    u16(bmhd, static_cast<unsigned>(width));
    u16(bmhd, 200);
    for (int i = 0; i < 2; ++i)
        u16(bmhd, 0);
    bmhd.insert(bmhd.end(), {8, 0, 1, 0, 0, 0, 10, 11});
    u16(bmhd, static_cast<unsigned>(width));
    u16(bmhd, 200);
    const bytes::Bytes stock_logo = bytes(stock("logo.iff"));
    const iff::ReadResult stock_picture = iff::read(stock_logo);
    bytes::Bytes pixels(static_cast<size_t>(width) * 200);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i / 16 % 2 ? 15 : 0;
    bytes::Bytes f = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' '};
    chunk(f, "BMHD", bmhd);
    chunk(f, "CMAP",
          bytes::Bytes(stock_picture.picture.cmap.begin(), stock_picture.picture.cmap.end()));
    chunk(f, "BODY", iff::pack_rows(pixels, width, 200));
    const size_t form = f.size() - 8;
    for (int i = 0; i < 4; ++i)
        f[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
    return f;
}

TEST(IntroMake, ExtractSaysWhatGivesTheSameBytesAgain) {
    Scratch s;
    // Panel entries all of one colour, which a logo alone does not give back.
    ASSERT_EQ(intro_make({"-o", s.path("FLAT.EXE").string(), "--panel-colour", "#123456",
                          "--text-colour", "#123456"})
                  .code,
              0);
    const fs::path flat = s.path("flat");
    const ToolRun x = intro_make({"extract", s.path("FLAT.EXE").string(), flat.string()});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(x.out, (flat / "logo.png").string() +
                         ": the panel's colours are all #123456, which a logo does not carry; give "
                         "--panel-colour '#123456' --text-colour '#123456' for the same bytes\n");
    const ToolRun again =
        intro_make({"-o", s.path("AGAIN.EXE").string(), "--logo", (flat / "logo.png").string(),
                    "--panel-colour", "#123456", "--text-colour", "#123456"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(read(s.path("AGAIN.EXE")) == read(s.path("FLAT.EXE")));

    // A stored picture --logo does not take: no advice that would be refused.
    exe::Exe exe;
    ASSERT_EQ(exe::read_exe(bytes(built_exe()), "INTRO.EXE", exe), "");
    exe::Stored wide = exe.stored;
    wide.picture = stripes_iff(640);
    bytes::Bytes made;
    ASSERT_EQ(exe::rebuild_exe(exe, wide, made), "");
    s.write("WIDE.EXE", as_string(made));
    const fs::path dir = s.path("wide");
    s.write("wide-logo.iff", "");
    fs::create_directory(dir);
    fs::copy_file(s.path("wide-logo.iff"), dir / "logo.iff");  // an earlier extract's
    const ToolRun w = intro_make({"extract", s.path("WIDE.EXE").string(), dir.string()});
    ASSERT_EQ(w.code, 0) << w.err;
    EXPECT_EQ(w.out, (dir / "logo.png").string() +
                         ": the stored picture is none --logo takes (BMHD at offset 12: size "
                         "640x200 at offset 20; the intro shows only 320x200); give another logo "
                         "to make this EXE again\n");
    EXPECT_FALSE(fs::exists(dir / "logo.iff"));
    // A picture of another size is scaled to the screen, its middle kept.
    const ToolRun scaled =
        intro_make({"-o", s.path("OUT.EXE").string(), "--logo", (dir / "logo.png").string()});
    EXPECT_EQ(scaled.code, 0) << scaled.err;
    EXPECT_EQ(scaled.err.rfind("intro-make: " + (dir / "logo.png").string() +
                                   ": scaled from 640 x 200 to 320 x 200, cut to its 267 x 200 "
                                   "at (186, 0)",
                               0),
              0u)
        << scaled.err;
}

TEST(IntroMake, ShowPrintsAStoredMessagesControlBytesEscaped) {
    Scratch s;
    exe::Exe exe;
    ASSERT_EQ(exe::read_exe(bytes(built_exe()), "INTRO.EXE", exe), "");
    exe::Stored crafted = exe.stored;
    // ESC [ 2 J clears a terminal; a tab and a byte beyond ASCII besides.
    const std::string odd = "\x1B[2J\t\xE9";
    crafted.message.insert(crafted.message.begin(), odd.begin(), odd.end());
    bytes::Bytes made;
    ASSERT_EQ(exe::rebuild_exe(exe, crafted, made), "");
    s.write("ODD.EXE", as_string(made));
    const ToolRun r = intro_make({"show", s.path("ODD.EXE").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find_first_of("\x1B\t\xE9"), std::string::npos) << "raw control bytes";
    EXPECT_NE(r.out.find("message:\n  \\x1B[2J\\x09\\xE9BBS-ADDY"), std::string::npos) << r.out;
}

// Compares each file of the written folder with the build's own web folder. The scripts and the
// wasm are copied as they are, and index.html differs by one attribute.
TEST(IntroMake, WebWritesThePageWithTheMadeExeBesideIt) {
    Scratch s;
    const fs::path web = s.path("site");
    const ToolRun r = intro_make({"--web", web.string(), "-o", s.path("MINE.EXE").string(),
                                  "--pages", fixtures + "pages.txt"});
    // A build without the page refuses --web, so this has to come before the check of the exit
    // code, or such a build would fail here instead of skipping.
    if (r.err.find("built without the web page") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* f : {"intro.js", "player.js", "intro.wasm"})
        EXPECT_TRUE(read(web / f) == read(fs::path(INTRO_WEB_DIR) / f)) << f;
    // The page's "Save a video" worker, when the build made one.
    if (fs::exists(fs::path(INTRO_WEB_DIR) / "video-worker.js")) {
        EXPECT_TRUE(read(web / "video-worker.js") ==
                    read(fs::path(INTRO_WEB_DIR) / "video-worker.js"));
    }
    // One run gives both outputs, so the copy beside the page must be the same executable that -o
    // wrote.
    EXPECT_TRUE(read(web / "INTRO.EXE") == read(s.path("MINE.EXE")));
    // The built page, told to play the EXE beside it (the browser test plays it).
    std::string page = read(fs::path(INTRO_WEB_DIR) / "index.html");
    // The 5 is the length of "<html", so the attribute lands right behind the tag's name and
    // before any attribute the tag has already. The rest of the page must match byte for byte.
    page.insert(page.find("<html") + 5, " data-exe=\"INTRO.EXE\"");
    EXPECT_EQ(read(web / "index.html"), page);
}

TEST(IntroMake, PictureOfAnyColoursIsReducedToTheOnesTheIntroCanShow) {
    Scratch s;
    s.write("photo.png", rgb_png(320, 200, gradient, false));
    ASSERT_EQ(
        intro_make({"-o", s.path("MINE.EXE").string(), "--logo", s.path("photo.png").string()})
            .code,
        0);
    exe::Exe exe;
    ASSERT_EQ(exe::read_exe(bytes(read(s.path("MINE.EXE"))), "MINE.EXE", exe), "");
    const iff::ReadResult stored = iff::read(exe.stored.picture);
    ASSERT_TRUE(stored.ok) << stored.error;
    const iff::Picture& p = stored.picture;
    std::set<uint8_t> used;
    double error = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t index = p.pixels[static_cast<size_t>(y) * 320 + x];
            used.insert(index);
            const uint32_t want = gradient(x, y);
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(p.cmap[index * 3u + c]) - int(want >> (16 - 8 * c) & 0xFF));
        }
    EXPECT_EQ(used.lower_bound(56), used.lower_bound(64)) << "a pixel uses the panel's entries";
    EXPECT_GT(used.size(), 100u) << "the gradients need many colours";
    EXPECT_LT(error / (320 * 200 * 3), 6.0) << "mean difference per component";
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(p.cmap[c], 0) << "entry 0 is the screen's black";
    // No colours given: the template's panel ramp.
    EXPECT_EQ(iff::ramp_of(exe.stored.picture), iff::stock_ramp);
}

// --- Fitting a picture into its room ------------------------------------------

uint32_t room_for_picture();  // the built template's room, below

// Limits a component before it is shifted into a packed colour, where a value outside 0 to 255
// would spill into its neighbour: -8 gives 0 and 262 gives 255.
uint32_t clamp8(int v) {
    return static_cast<uint32_t>(std::clamp(v, 0, 255));
}

// Noise that depends on the pixel alone (murmur3's finish), so that a
// picture drawn twice is the same picture.
uint32_t noise(int x, int y, uint32_t seed) {
    // y * 320 + x is a different number for each pixel of a 320-wide picture, and the seed is
    // mixed in after the multiplication, so pictures with different seeds do not share their
    // noise.
    uint32_t h = (static_cast<uint32_t>(y) * 320u + static_cast<uint32_t>(x)) * 0x9E3779B9u ^ seed;
    // The shifts bring high bits down into the low ones, which a multiplication alone never does.
    // Callers take the low 8, the low 24 or the top 4 bits, so all of them have to be well mixed.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ h >> 16;
}

// Pictures too detailed for the room at full quality, the worst last, and
// whether dithering less alone is not enough.
struct Detailed {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture anything: a
    // colour may depend on x and y alone.
    uint32_t (*colour)(int, int);
    // True when the first step that fits is expected at make::first_merge_step or later, false
    // when an earlier one is enough.
    bool merged;
};
// The tests below pick pictures by position: entry 0 as the one that does not fit without
// reduction and entry 2 as the worst one. Keep those places when adding a picture.
const Detailed detailed_pictures[] = {
    // Gradients with fine noise in the blue channel alone.
    {"blue_noise",
     [](int x, int y) {
         // Red and green stay smooth, and blue is the low 8 bits of the noise, so neighbouring
         // pixels seldom have the same colour although two of the components hardly change.
         return clamp8(x * 255 / 319) << 16 | clamp8(y * 255 / 199) << 8 | (noise(x, y, 3) & 0xFF);
     },
     true},
    // A photograph's grain over gradients in every hue.
    {"grain",
     [](int x, int y) {
         // The top 4 bits give 0 to 15, so the grain runs from -8 to 7. One value serves all three
         // components and makes a pixel lighter or darker without changing its hue much; at the
         // edges the sum leaves 0 to 255, hence the clamping.
         const int grain = static_cast<int>(noise(x, y, 7) >> 28) - 8;
         return clamp8(x * 255 / 319 + grain) << 16 | clamp8(y * 255 / 199 + grain) << 8 |
                clamp8(255 - (x + y) * 255 / 518 + grain);
     },
     false},
    // Every pixel any colour.
    {"random", [](int x, int y) { return noise(x, y, 1) & 0xFFFFFF; }, true},
};

// A picture of far more colours than the intro shows that fits as it is: a
// sky fading from red to blue, and a disc of every mix of red and green.
uint32_t sky(int x, int y) {
    const int dx = x - 200, dy = y - 80;
    // Inside the disc red follows x and green follows y, so almost each pixel there has a colour
    // of its own.
    if (dx * dx + dy * dy < 50 * 50)
        return clamp8(x * 255 / 319) << 16 | clamp8(y * 255 / 199) << 8 | 90;
    // Outside the disc the colour depends on y alone, from (255, 40, 0) in the top row to (0, 40,
    // 255) in the bottom one. Rows of one colour pack well, which is how the picture fits in spite
    // of its many colours.
    return clamp8(255 - y * 255 / 199) << 16 | 40 << 8 | clamp8(y * 255 / 199);
}

bytes::Bytes rgba_of(uint32_t (*colour)(int, int)) {
    bytes::Bytes rgba(iff::kPixels * 4);
    for (int y = 0; y < iff::kHeight; ++y)
        for (int x = 0; x < iff::kWidth; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = &rgba[(static_cast<size_t>(y) * iff::kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = 255;
        }
    return rgba;
}

TEST(Fit, ADetailedPictureStopsAtTheFirstStepThatFitsAndIntroMakeSaysSo) {
    const uint32_t room = room_for_picture();
    for (const Detailed& d : detailed_pictures) {
        SCOPED_TRACE(d.name);
        Scratch s;
        const std::string logo = s.write("logo.png", rgb_png(320, 200, d.colour)).string();
        const ToolRun r = intro_make({"-o", s.path("MINE.EXE").string(), "--logo", logo});
        ASSERT_EQ(r.code, 0) << r.err;
        exe::Exe exe;
        ASSERT_EQ(exe::read_exe(bytes(read(s.path("MINE.EXE"))), "MINE.EXE", exe), "");
        const bytes::Bytes& stored = exe.stored.picture;

        // The first step that packs to the room, whose picture intro-make stored.
        maker::Reductions steps(rgba_of(d.colour));
        int taken = 0;
        const bytes::Bytes* at_step = nullptr;
        for (;; ++taken) {
            ASSERT_LT(taken, maker::fit_steps);
            ASSERT_EQ(steps.step(logo, taken, at_step), "");
            if (at_step->size() <= room) break;
        }
        EXPECT_GT(taken, 0);
        EXPECT_EQ(taken >= maker::first_merge_step, d.merged) << "step " << taken;
        bytes::Bytes expected = *at_step;
        ASSERT_EQ(iff::set_ramp(expected, iff::stock_ramp), "");
        EXPECT_TRUE(stored == expected);
        EXPECT_EQ(r.err, "intro-make: " + logo + ": " + maker::fit_done(taken) +
                             " to fit: " + exe::grouped(static_cast<uint32_t>(stored.size())) +
                             " of " + exe::grouped(room) + " bytes\n");
        EXPECT_NE(r.out.find(exe::grouped(static_cast<uint32_t>(stored.size())) + " of its " +
                             exe::grouped(room) + " bytes of room"),
                  std::string::npos)
            << r.out;
    }
}

TEST(Fit, APictureThatFitsGoesInAsItIsAndNoFitRefusesOneThatDoesNot) {
    const uint32_t room = room_for_picture();
    struct Case {
        const char* name;
        uint32_t (*colour)(int, int);
        bool fits;
    };
    for (const Case& c :
         {Case{"sky", sky, true}, Case{"blue_noise", detailed_pictures[0].colour, false}}) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string logo = s.write("logo.png", rgb_png(320, 200, c.colour)).string();
        maker::Reductions steps(rgba_of(c.colour));
        const bytes::Bytes* full = nullptr;
        ASSERT_EQ(steps.step(logo, 0, full), "");
        for (const bool fit : {true, false}) {
            const fs::path out = s.path(fit ? "FIT.EXE" : "NO-FIT.EXE");
            std::vector<std::string> args = {"-o", out.string(), "--logo", logo};
            if (!fit) args.push_back("--no-fit");
            const ToolRun r = intro_make(args);
            if (!c.fits && !fit) {
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(r.err, "intro-make: " + logo + ": picture is " +
                                     exe::grouped(static_cast<uint32_t>(full->size())) +
                                     " bytes; room for " + exe::grouped(room) + "\n");
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            ASSERT_EQ(r.code, 0) << r.err;
            if (!c.fits) continue;  // the test above
            EXPECT_EQ(r.err, "") << "no note";
            exe::Exe exe;
            ASSERT_EQ(exe::read_exe(bytes(read(out)), "MINE.EXE", exe), "");
            bytes::Bytes expected = *full;
            ASSERT_EQ(iff::set_ramp(expected, iff::stock_ramp), "");
            EXPECT_TRUE(exe.stored.picture == expected) << "fit " << fit;
        }
    }
}

TEST(Fit, EveryPictureFitsAtTheLastStepAtWorst) {
    // The last step makes every row one colour, whatever the picture: three
    // replicate units a row, and a thumbnail of one colour a row too, so
    // that it packs to one size for every picture.
    std::set<size_t> sizes;
    std::vector<uint32_t (*)(int, int)> pictures = {sky};
    for (const Detailed& d : detailed_pictures)
        pictures.push_back(d.colour);
    for (auto colour : pictures) {
        maker::Reductions steps(rgba_of(colour));
        const bytes::Bytes* last = nullptr;
        ASSERT_EQ(steps.step("logo.png", maker::fit_steps - 1, last), "");
        const iff::ReadResult back = iff::read(*last);
        ASSERT_TRUE(back.ok) << back.error;
        for (int y = 0; y < iff::kHeight; ++y) {
            const auto row = back.picture.pixels.begin() + y * iff::kWidth;
            ASSERT_EQ(std::count(row, row + iff::kWidth, row[0]), iff::kWidth) << "row " << y;
        }
        sizes.insert(last->size());
    }
    ASSERT_EQ(sizes.size(), 1u) << "one size for every picture";

    // The smallest room a template leaves the picture is the one beside the
    // longest closing message (the pages and the font have one size): the
    // worst picture fits there too, and the last step with room to spare.
    Scratch s;
    const std::string line(79, 'X');
    s.write("message.txt", line + "\n" + line + "\n" + line + "\n" + line + "\n");
    s.write("random.png", rgb_png(320, 200, detailed_pictures[2].colour));
    const ToolRun r =
        intro_make({"-o", s.path("MINE.EXE").string(), "--message", s.path("message.txt").string(),
                    "--logo", s.path("random.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    exe::Exe exe;
    ASSERT_EQ(exe::read_exe(bytes(read(s.path("MINE.EXE"))), "MINE.EXE", exe), "");
    const uint32_t smallest_room = exe::picture_room(exe::resource_room(exe), exe.stored);
    EXPECT_LT(smallest_room, room_for_picture());
    EXPECT_LE(exe.stored.picture.size(), smallest_room);
    EXPECT_LT(*sizes.begin() * 10, smallest_room) << "the last step's size";
}

// Makes one executable from the fixtures as they are and one from copies in DOS form. Equal bytes
// show that line ends are normalised before anything is stored.
TEST(IntroMake, CrLfAndAMissingFinalLineEndAreAcceptedQuietly) {
    Scratch s;
    std::string pages = read(fixtures + "pages.txt"), message = read(fixtures + "exit_message.txt");
    // Turns each LF into CR LF and then drops the last two characters, the final CR LF. The text
    // has to end in a line end, or the two pops would take a character of its last line.
    auto dos = [](std::string text) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        out.pop_back();  // and no line end after the last line
        out.pop_back();
        return out;
    };
    s.write("pages.txt", dos(pages));
    s.write("message.txt", dos(message));
    ASSERT_EQ(intro_make({"-o", s.path("UNIX.EXE").string(), "--pages", fixtures + "pages.txt",
                          "--message", fixtures + "exit_message.txt"})
                  .code,
              0);
    const ToolRun r =
        intro_make({"-o", s.path("DOS.EXE").string(), "--pages", s.path("pages.txt").string(),
                    "--message", s.path("message.txt").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // Accepted quietly means no warning either.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read(s.path("DOS.EXE")) == read(s.path("UNIX.EXE")));
}

// --- Bad input ---------------------------------------------------------------

struct BadInput {
    const char* name;
    // Files to write into the scratch folder: name, content. "@stock:" and
    // "@built" contents are the stock source or the built EXE, then edited.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;  // "{}" is replaced by the scratch folder
    // Left empty where the wording is not fixed here. Those rows still have to give one line and
    // leave no file, and MessagesOfTheCasesLeftOpenAbove checks a part of their text.
    std::string message;            // the one line after "intro-make: ", "{}" as above
};

// The text has to contain `from`: when it does not, find gives npos and replace throws
// std::out_of_range, so a stock source that has changed cannot leave a bad input unedited.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The font with the eight rows after `header` all background.
std::string blank_glyph(std::string font, const std::string& header) {
    // Goes to the end of the line that holds the header; the glyph's first row begins right behind
    // it.
    size_t at = font.find('\n', font.find(header)) + 1;
    // A row is 8 characters and a line end, hence steps of 9. The replacement has the same length,
    // so the positions of the later rows hold.
    for (int row = 0; row < 8; ++row, at += 9)
        font.replace(at, 8, "........");
    return font;
}

std::string edited_exe(size_t table_field, uint16_t value) {
    std::string exe = built_exe();
    exe::Exe parsed;
    exe::read_exe(bytes(exe), "", parsed);
    const size_t at = parsed.header_size + parsed.table_offset + table_field;
    exe[at] = static_cast<char>(value);
    exe[at + 1] = static_cast<char>(value >> 8);
    return exe;
}

// The built EXE with `count` zeros inserted before its resource table, its
// header's sizes set to match: a template padded so that its table sits
// elsewhere than where its code reads it.
bytes::Bytes padded_exe(size_t count) {
    const std::string built = built_exe();
    bytes::Bytes exe(built.begin(), built.end());
    exe::Exe parsed;
    exe::read_exe(exe, "", parsed);
    exe.insert(exe.begin() + static_cast<std::ptrdiff_t>(parsed.header_size + parsed.table_offset),
               count, 0);
    const size_t size = exe.size();
    exe[mz::offset(mz::Field::last_page_bytes)] = static_cast<uint8_t>(size % 512);
    exe[mz::offset(mz::Field::last_page_bytes) + 1] = static_cast<uint8_t>(size % 512 >> 8);
    exe[mz::offset(mz::Field::pages)] = static_cast<uint8_t>((size + 511) / 512);
    exe[mz::offset(mz::Field::pages) + 1] = static_cast<uint8_t>((size + 511) / 512 >> 8);
    return exe;
}

// The built EXE with its header's entry point at `ip`.
std::string exe_entered_at(uint16_t ip) {
    std::string exe = built_exe();
    exe[mz::offset(mz::Field::ip)] = static_cast<char>(ip);
    exe[mz::offset(mz::Field::ip) + 1] = static_cast<char>(ip >> 8);
    return exe;
}

// `text` with its line ends CR alone, as an old Mac editor saves it.
std::string cr_only(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// The EXE `exe` with the first `from` in its stored picture made `to`.
std::string in_stored_picture(std::string exe, const std::string& from, const std::string& to) {
    exe::Exe parsed;
    exe::read_exe(bytes(exe), "", parsed);
    const size_t at = exe.find(from, parsed.header_size + parsed.table_offset);
    exe.replace(at, from.size(), to);
    return exe;
}

std::string page_line(const std::string& inner) {
    // Pads with spaces to the 39 characters a line has between its bars. `inner` may hold at most
    // 39 bytes, as the subtraction is unsigned. It counts bytes: "CAF" and a two-byte letter get
    // 34 spaces.
    return "|" + inner + std::string(39 - inner.size(), ' ') + "|\n";
}

// Builds a pages file whose first line alone is chosen. That line must bring its own bars and line
// end, so that a case can pass a malformed one.
std::string pages_with(const std::string& first_line, int pages = 4, int lines = 5) {
    std::string text;
    for (int p = 0; p < pages; ++p) {
        if (p > 0) text += "---\n";
        for (int l = 0; l < lines; ++l)
            text += p == 0 && l == 0 ? first_line : page_line("LINE");
    }
    return text;
}

std::vector<BadInput> bad_inputs() {
    const std::string long_line(80, 'x');
    std::string noise;
    uint32_t seed = 1;
    const std::string noisy = rgb_png(320, 200, [&](int, int) {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    });
    return {
        {"line_width",
         {{"p.txt", pages_with("|SHORT|\n")}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:1: text line holds 5 characters between the bars; expected 39"},
        {"line_count",
         {{"p.txt", pages_with(page_line("A"), 4, 4)}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:5: page 1 has 4 lines; expected 5"},
        {"page_count",
         {{"p.txt", pages_with(page_line("A"), 3)}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:17: the text ends after page 3; expected 4 pages"},
        {"glyph_missing",
         {{"p.txt", pages_with(page_line("CAPITALS abc"))}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:1: column 10: character 'a' (61h) has a blank glyph in the font, so it would "
         "not show"},
        {"glyph_missing_in_new_font",
         {{"f.txt", blank_glyph(stock("font.txt"), "glyph 41")}},
         {"--font", "{}/f.txt"},
         ""},
        {"tab",
         {{"p.txt", pages_with("|A\tB" + std::string(36, ' ') + "|\n")}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:1: column 3: a tab; write spaces instead"},
        {"utf8",
         {{"p.txt", pages_with(page_line("CAF\xC3\x89"))}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:1: column 5: the character '\xC3\x89' (U+00C9) is not ASCII, which is all the "
         "intro shows"},
        {"not_utf8",
         {{"m.txt", "caf\xE9\n"}},
         {"--message", "{}/m.txt"},
         "{}/m.txt:1: column 4: byte E9h is not UTF-8 text"},
        {"empty_pages", {{"p.txt", ""}}, {"--pages", "{}/p.txt"}, "{}/p.txt: the file is empty"},
        {"empty_message",
         {{"m.txt", ""}},
         {"--message", "{}/m.txt"},
         "{}/m.txt: the file is empty"},
        {"message_line_too_long",
         {{"m.txt", "fine\n" + long_line + "\n"}},
         {"--message", "{}/m.txt"},
         "{}/m.txt:2: the line holds 80 characters; at most 79 fit a text-mode line"},
        {"message_dollar",
         {{"m.txt", "Only $5 a year\n"}},
         {"--message", "{}/m.txt"},
         "{}/m.txt:1: column 6: \"$\" would end the message early"},
        {"message_too_many_lines",
         {{"m.txt", "1\n2\n3\n4\n5\n"}},
         {"--message", "{}/m.txt"},
         "{}/m.txt:5: a fifth line; the closing message holds exactly 4"},
        {"font_short_glyph",
         {{"f.txt", replace_first(stock("font.txt"), "glyph 21", "........\nglyph 21")}},
         {"--font", "{}/f.txt"},
         ""},
        {"png_too_wide_to_scale",
         {{"l.png", rgb_png(8193, 1, [](int, int) { return 0u; })}},
         {"--logo", "{}/l.png"},
         "{}/l.png: the picture is 8193 x 1; intro-make scales pictures of up to 8192 x 8192 to "
         "the intro's 320 x 200"},
        {"png_truncated",
         {{"l.png", rgb_png(320, 200, gradient).substr(0, 4000)}},
         {"--logo", "{}/l.png"},
         ""},
        {"not_a_picture",
         {{"l.png", "GIF89a..."}},
         {"--logo", "{}/l.png"},
         "{}/l.png: the GIF is damaged or cut short (it ends inside its header)"},
        {"iff_rejected",
         {{"l.iff", replace_first(stock("logo.iff"), std::string("\x01\x40\x00\xC8", 4),
                                  std::string("\x02\x80\x00\xC8", 4))}},
         {"--logo", "{}/l.iff"},
         "{}/l.iff: BMHD at offset 12: size 640x200 at offset 20; the intro shows only 320x200"},
        {"template_not_mz",
         {{"t.exe", "#!/bin/sh\necho hello\n"}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: not an MZ executable, or its header does not match the file's size"},
        {"template_without_table",
         {{"t.exe", std::string("MZ\x40\x00\x01\x00\x00\x00\x02\x00", 10) + std::string(54, '\0')}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: an MZ executable without the intro's resource table"},
        // The table where the program's code does not read it: DOS would
        // show something else than every preview.
        {"template_padded_before_its_table",
         {{"t.exe", as_string(padded_exe(16))}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: the resource table is not where the program's code reads it"},
        {"template_entry_outside_its_image",
         {{"t.exe", exe_entered_at(0xFFF0)}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: the program's entry point lies outside its image"},
        {"template_past_a_segment",
         {{"t.exe", as_string(padded_exe(65536))}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: the program's image is larger than its one 64 KiB segment"},
        {"table_points_outside",
         {{"t.exe", edited_exe(resource_table::entry_field(resource_table::picture) + 2, 0xFFF0)}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: the resource table points outside the file"},
        {"too_large", {{"l.png", noisy}}, {"--logo", "{}/l.png", "--no-fit"}, ""},
        // Named as the converters name them.
        {"pages_with_cr_line_ends",
         {{"p.txt", cr_only(pages_with(page_line("A")))}},
         {"--pages", "{}/p.txt"},
         "{}/p.txt:1: the lines end in CR alone; save the file with LF or CR LF line ends"},
        {"message_with_a_byte_order_mark",
         {{"m.txt", "\xEF\xBB\xBF" + read(fixtures + "exit_message.txt")}},
         {"--message", "{}/m.txt"},
         "{}/m.txt:1: the file starts with a UTF-8 byte-order mark (EF BB BF); save it as plain "
         "ASCII without one"},
        {"font_with_cr_line_ends",
         {{"f.txt", cr_only(stock("font.txt"))}},
         {"--font", "{}/f.txt"},
         "{}/f.txt:1: the lines end in CR alone; save the file with LF or CR LF line ends"},
        {"iff_chunk_of_length_0",
         {{"l.iff", replace_first(stock("logo.iff"), std::string("CMAP\0\0\x03\0", 8),
                                  std::string("CMAP\0\0\0\0", 8))}},
         {"--logo", "{}/l.iff"},
         "{}/l.iff: CMAP at offset 40: length 0 at offset 44, yet what follows at offset 48 is "
         "no chunk (\"\\x00\\x00\\x00\\x00\" is not a chunk id)"},
        {"template_picture_without_colour_map",
         {{"t.exe", in_stored_picture(built_exe(), "CMAP", "XMAP")}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: the stored picture: CMAP: no such chunk in the FORM (which ends at offset " +
             std::to_string(stock("logo.iff").size()) + "); give a --logo to replace it"},
        {"missing_input",
         {},
         {"--pages", "{}/nothing.txt"},
         "{}/nothing.txt: No such file or directory"},
        {"input_is_a_folder", {}, {"--pages", "{}"}, "{}: Is a directory"},
    };
}

std::string filled(std::string text, const std::string& dir) {
    // Searches from the start again after each replacement, so all places are filled. `dir` must
    // not contain "{}" itself, or the loop would not end.
    for (size_t at; (at = text.find("{}")) != std::string::npos;)
        text.replace(at, 2, dir);
    return text;
}

// Each row gets a fresh scratch folder with an older OUT.EXE in it. The run must fail with one
// line on the error stream, keep the old output and add no file to the folder.
TEST(IntroMake, EveryBadInputGetsOneLineAndNothingIsWritten) {
    for (const BadInput& c : bad_inputs()) {
        Scratch s;
        // The folder's name has to come without a trailing slash, because the arguments and the
        // expected messages add their own, as in "{}/p.txt".
        const std::string dir = s.path("").parent_path().string();
        for (const auto& [name, content] : c.files)
            s.write(name, content);
        // An older output stays as it was.
        s.write("OUT.EXE", "old");
        std::vector<std::string> args = {"-o", s.path("OUT.EXE").string()};
        for (const std::string& a : c.args)
            args.push_back(filled(a, dir));
        const ToolRun r = intro_make(args);
        EXPECT_NE(r.code, 0) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        // rfind from position 0 can match at the very start only, so this asks whether the line
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("intro-make: ", 0), 0u) << c.name << ": " << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "intro-make: " + filled(c.message, dir) + "\n") << c.name;
        }
        EXPECT_EQ(read(s.path("OUT.EXE")), "old") << c.name;
        // Counts what the folder holds at the end: the files of the row and OUT.EXE. A temporary
        // file that a failed run forgot would make one more.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
            ++files;
        EXPECT_EQ(files, c.files.size() + 1) << c.name << ": a file was left behind";
    }
}

TEST(IntroMake, MessagesOfTheCasesLeftOpenAbove) {
    // The cases whose exact wording comes from a library name the file and
    // say what is wrong.
    std::map<std::string, std::string> expected = {
        {"glyph_missing_in_new_font",
         "f.txt: glyph 41h, which the template's pages uses, is blank"},
        {"font_short_glyph", "f.txt:"},
        {"png_truncated", "l.png: "},
        {"too_large", "l.png: picture is "},
    };
    for (const BadInput& c : bad_inputs()) {
        auto it = expected.find(c.name);
        if (it == expected.end()) continue;
        Scratch s;
        const std::string dir = s.path("").parent_path().string();
        for (const auto& [name, content] : c.files)
            s.write(name, content);
        std::vector<std::string> args = {"-o", s.path("OUT.EXE").string()};
        for (const std::string& a : c.args)
            args.push_back(filled(a, dir));
        const ToolRun r = intro_make(args);
        EXPECT_NE(r.err.find(it->second), std::string::npos) << c.name << ": " << r.err;
        if (c.name == std::string("too_large")) {
            EXPECT_NE(r.err.find(" bytes; room for " + exe::grouped(room_for_picture()) + "\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST(IntroMake, OutputInAMissingOrReadOnlyFolderIsRefused) {
    Scratch s;
    // Neither "no" nor "such" exists. The tool must name the folder that is missing and must not
    // create it.
    const ToolRun missing = intro_make({"-o", s.path("no/such/OUT.EXE").string()});
    EXPECT_NE(missing.code, 0);
    EXPECT_EQ(missing.err, "intro-make: " + s.path("no/such/OUT.EXE").string() + ": the folder " +
                               s.path("no/such").string() + " does not exist\n");
    // Permissions don't stop root; a file system that takes no files does.
    const ToolRun read_only = intro_make({"-o", "/proc/OUT.EXE"});
    EXPECT_NE(read_only.code, 0);
    // The start alone is compared, since the rest is the system's reason, which depends on the
    // platform.
    EXPECT_EQ(read_only.err.rfind("intro-make: /proc/OUT.EXE: ", 0), 0u) << read_only.err;
    EXPECT_FALSE(fs::exists("/proc/OUT.EXE"));
}

// --- Outputs ---------------------------------------------------------------------

// Everything under `dir`: each file's contents, each link's target, each folder.
std::map<std::string, std::string> tree(const fs::path& dir) {
    // Takes a picture of a folder that two calls can compare: names relative to `dir` are the
    // keys, and contents, link targets or the word "folder" are the values. One equality then
    // covers files added, removed, changed or exchanged for another kind.
    std::map<std::string, std::string> t;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().lexically_relative(dir).string();
        // Links have to be asked about first: is_directory and a read both follow a link, and
        // would report its target instead of the link.
        if (it->is_symlink())
            t[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            t[name] = "folder";
        else
            t[name] = read(it->path());
    }
    return t;
}

struct OutputRefusal {
    const char* name;
    // Lays out the scratch folder `dir`; "outside.txt" is there already.
    std::function<void(const fs::path& dir)> setup;
    std::vector<std::string> args;  // "{}" is the scratch folder
    std::string message;            // after "intro-make: ", or after the usage line's "; "
    bool usage = false;             // a wrong call: exit 2
    // No file may grow past this (0: no limit); 32 KiB takes the EXE and the
    // page's scripts, not intro.wasm.
    unsigned file_limit_kib = 0;
};

// Creates the folders on the way, so a row can name "site/index.html" straight away. The stream is
// a temporary that closes at the end of the statement, so the file is complete when the function
// returns.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<OutputRefusal> output_refusals() {
    const std::string pages = read(fixtures + "pages.txt");
    return {
        // An empty name is a wrong call, not a file that is not there.
        {"empty_output", [](const fs::path&) {}, {"-o", ""}, "-o is an empty argument", true},
        {"empty_web", [](const fs::path&) {}, {"--web", ""}, "--web is an empty argument", true},
        {"empty_show", [](const fs::path&) {}, {"show", ""}, "MY.EXE is an empty argument", true},
        {"empty_extract_folder",
         [](const fs::path&) {},
         {"extract", INTRO_EXE_FILE, ""},
         "DIR is an empty argument",
         true},
        // -o is each input by file identity, however spelt.
        {"output_is_pages_through_dot",
         [&](const fs::path& d) { put(d / "p.txt", pages); },
         {"-o", "{}/./p.txt", "--pages", "{}/p.txt"},
         "{}/./p.txt: is the input {}/p.txt; not overwritten"},
        {"output_is_message_through_a_link",
         [](const fs::path& d) {
             put(d / "m.txt", read(fixtures + "exit_message.txt"));
             // A relative target is resolved from the link's own folder, so out.exe leads to the
             // m.txt beside it. Writing through it would overwrite the input.
             fs::create_symlink("m.txt", d / "out.exe");
         },
         {"-o", "{}/out.exe", "--message", "{}/m.txt"},
         "{}/out.exe: is the input {}/m.txt; not overwritten"},
        {"output_is_font_through_a_hard_link",
         [](const fs::path& d) {
             put(d / "f.txt", stock("font.txt"));
             // Two names for one file, with no link to resolve. Comparing the paths, even resolved
             // ones, would not show that they are the same; the file's identity does.
             fs::create_hard_link(d / "f.txt", d / "out.exe");
         },
         {"-o", "{}/out.exe", "--font", "{}/f.txt"},
         "{}/out.exe: is the input {}/f.txt; not overwritten"},
        {"output_is_logo",
         [](const fs::path& d) { put(d / "logo.png", stock("logo.png")); },
         {"-o", "{}/logo.png", "--logo", "{}//logo.png"},
         "{}/logo.png: is the input {}//logo.png; not overwritten"},
        {"output_is_template",
         [](const fs::path& d) { put(d / "t.exe", built_exe()); },
         {"-o", "{}/t.exe", "--template", "{}/./t.exe"},
         "{}/t.exe: is the input {}/./t.exe; not overwritten"},
        // The files --web and extract name themselves are no input either.
        {"web_page_is_the_pages",
         [&](const fs::path& d) { put(d / "site/index.html", pages); },
         {"--web", "{}/site", "--pages", "{}/site/index.html"},
         "{}/site/index.html: is the input {}/site/index.html; not overwritten"},
        {"web_file_is_the_template_through_a_hard_link",
         [](const fs::path& d) {
             put(d / "t.exe", built_exe());
             fs::create_directory(d / "site");
             // Here an input shares its file with one of the names --web chooses itself, so the
             // check has to cover each file of the page and not just the one given to -o.
             fs::create_hard_link(d / "t.exe", d / "site/intro.wasm");
         },
         {"--web", "{}/site", "--template", "{}/t.exe"},
         "{}/site/intro.wasm: is the input {}/t.exe; not overwritten"},
        {"extract_over_its_exe",
         [](const fs::path& d) { put(d / "x/pages.txt", built_exe()); },
         {"extract", "{}/x/pages.txt", "{}/x"},
         "{}/x/pages.txt: is the input {}/x/pages.txt; not overwritten"},
        {"extract_removing_its_exe",
         [](const fs::path& d) { put(d / "x/logo.iff", built_exe()); },
         {"extract", "{}/x/logo.iff", "{}/x"},
         "{}/x/logo.iff: is the input {}/x/logo.iff; not overwritten"},
        {"zip_is_the_diz",
         [](const fs::path& d) { put(d / "d.diz", "NIGHT OWL BBS\n"); },
         {"--zip", "{}/d.diz", "--diz", "{}/./d.diz"},
         "{}/d.diz: is the input {}/./d.diz; not overwritten"},
        {"output_twice",
         [](const fs::path&) {},
         {"-o", "{}/site/index.html", "--web", "{}/site"},
         "{}/site/index.html: is written twice, with other contents"},
        // A run that fails leaves every output as it was.
        {"web_file_is_a_folder",
         [](const fs::path& d) {
             put(d / "MY.EXE", "old");
             put(d / "site/index.html", "old");
             // The folder blocks one file of the page. MY.EXE and index.html, which could be
             // replaced, must still read "old" afterwards.
             fs::create_directory(d / "site/intro.wasm");
         },
         {"-o", "{}/MY.EXE", "--web", "{}/site"},
         "{}/site/intro.wasm: Is a directory"},
        {"extract_logo_is_a_folder",
         [](const fs::path& d) {
             put(d / "x/pages.txt", "old");
             // A folder where logo.png should go makes that one output fail, and pages.txt must
             // keep its old contents.
             fs::create_directory(d / "x/logo.png");
         },
         {"extract", INTRO_EXE_FILE, "{}/x"},
         "{}/x/logo.png: Is a directory"},
        {"web_onto_a_full_disk",
         [](const fs::path& d) {
             put(d / "MY.EXE", "old");
             // The size limit of this row stops intro.wasm but would let the executable and the
             // scripts through, so an output already replaced by then would show as a change.
             put(d / "site/index.html", "old");
         },
         {"-o", "{}/MY.EXE", "--web", "{}/site"},
         "{}/site/intro.wasm: File too large",
         false,
         32},
        {"html_onto_a_full_disk",
         [](const fs::path& d) {
             put(d / "MY.EXE", "old");
             put(d / "intro.html", "old");
         },
         {"-o", "{}/MY.EXE", "--html", "{}/intro.html"},
         "{}/intro.html: File too large",
         false,
         32},
        {"web_onto_a_full_disk_in_a_new_folder",
         [](const fs::path&) {},
         {"--web", "{}/site"},
         "{}/site/intro.wasm: File too large",
         false,
         32},
        // A link planted among the names the tool chooses is not followed.
        {"web_through_a_planted_link",
         [](const fs::path& d) {
             fs::create_directory(d / "site");
             // The target is relative to site/, so the link leads to outside.txt in the scratch
             // folder, one level up. That file is part of the comparison, and a write through the
             // link would change it.
             fs::create_symlink("../outside.txt", d / "site/index.html");
         },
         {"--web", "{}/site"},
         "{}/site/index.html: a symbolic link; a file this program names itself is not written "
         "through one"},
        {"extract_through_a_planted_link",
         [](const fs::path& d) {
             fs::create_directory(d / "x");
             fs::create_symlink("../outside.txt", d / "x/font.txt");
         },
         {"extract", INTRO_EXE_FILE, "{}/x"},
         "{}/x/font.txt: a symbolic link; a file this program names itself is not written "
         "through one"},
    };
}

// Compares the whole scratch folder before and after each refused run, and with it the exit code
// and both output streams.
TEST(IntroMake, AnOutputThatCannotBeWrittenWhollyLeavesEveryOutputAsItWas) {
    const ToolRun help = intro_make({"--help"});
    // The first line of --help is the usage line. A wrong call prints it with "; " and the reason
    // behind it, so taking it from the tool avoids repeating it here.
    const std::string usage = help.out.substr(0, help.out.find('\n'));
    // Without the pages compiled in, --web and --html are refused for that alone.
    auto built_with = [](const char* option) {
        Scratch s;
        // Tries the option on its own in a scratch folder that is removed with it, and looks at
        // the message alone; the exit code would not tell a build without the page from another
        // failure.
        const ToolRun probe = intro_make({option, s.path("page").string()});
        return probe.err.find("was built without") == std::string::npos;
    };
    const bool with_web = built_with("--web"), with_html = built_with("--html");
    for (const OutputRefusal& c : output_refusals()) {
        Scratch s;
        const fs::path dir = s.path("").parent_path();
        // Put down before the setup and the first snapshot, so the rows with planted links have
        // their target and a change to it is noticed.
        put(dir / "outside.txt", "outside");
        c.setup(dir);
        // Taken after the setup, so the row's own files and links count as what was there before.
        const auto before = tree(dir);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(filled(a, dir.string()));
        // In a build without the page such a row would get that refusal instead of its own, so it
        // is passed over, the one with an empty name included.
        if (!with_web && std::count(args.begin(), args.end(), "--web") != 0) continue;
        if (!with_html && std::count(args.begin(), args.end(), "--html") != 0) continue;
        const ToolRun r = intro_make(args, c.file_limit_kib);
        const std::string expected =
            c.usage ? usage + "; " + c.message : "intro-make: " + filled(c.message, dir.string());
        // A wrong call exits with 2, and a call that is well formed but cannot be carried out with
        // 1.
        EXPECT_EQ(r.code, c.usage ? 2 : 1) << c.name;
        EXPECT_EQ(r.err, expected + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // Covers folders too: when the page fails in a folder that the run itself had to create,
        // that folder must be gone again.
        EXPECT_EQ(tree(dir), before) << c.name << ": an output changed or was left behind";
    }
}

TEST(IntroMake, TemporaryFilesAKilledRunLeftAreClearedByTheNext) {
    // A run killed mid-write (SIGKILL, a crash) leaves its temporary file;
    // its name holds the process's number, so that a later run of the same
    // output removes it once that process is gone, and leaves a running
    // one's alone.
    Scratch s;
    const fs::path out = s.path("MY.EXE");
    const std::string gone = "999999999";  // past any process number Linux gives
    const std::string running = std::to_string(getpid());
    for (const std::string& pid : {gone, running})
        for (const char* kind : {".tmp-", ".old-"})
            s.write(out.filename().string() + kind + pid + "-a1B2c3", "half");
    s.write("MY.EXE.tmp-notes", "mine");  // no such name: not touched
    const ToolRun r = intro_make({"-o", out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(s.path("")))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{"MY.EXE", "MY.EXE.tmp-" + running + "-a1B2c3",
                                     "MY.EXE.old-" + running + "-a1B2c3", "MY.EXE.tmp-notes"}));
}

TEST(IntroMake, OutputsReplaceWhatWasThere) {
    Scratch s;
    // -o through a link the user made replaces the link's target, and keeps
    // the link, as every program's output does.
    s.write("target.exe", "old");
    fs::create_symlink("target.exe", s.path("MY.EXE"));
    ASSERT_EQ(intro_make({"-o", s.path("MY.EXE").string()}).code, 0);
    EXPECT_TRUE(fs::is_symlink(s.path("MY.EXE")));
    EXPECT_TRUE(read(s.path("target.exe")) == built_exe());

    // An extract of a picture logo.png gives back leaves no logo.iff of an
    // earlier extract beside it, and nothing else it does not write is touched.
    s.write("annotated.iff", cycling_logo());
    ASSERT_EQ(
        intro_make({"-o", s.path("ANNO.EXE").string(), "--logo", s.path("annotated.iff").string()})
            .code,
        0);
    const fs::path x = s.path("x");
    ASSERT_EQ(intro_make({"extract", s.path("ANNO.EXE").string(), x.string()}).code, 0);
    ASSERT_TRUE(fs::exists(x / "logo.iff"));
    put(x / "notes.txt", "mine");
    const ToolRun again = intro_make({"extract", INTRO_EXE_FILE, x.string()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_FALSE(fs::exists(x / "logo.iff")) << "a stale logo.iff beside the new logo.png";
    EXPECT_EQ(read(x / "notes.txt"), "mine");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(x))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"exit_message.txt", "font.txt", "logo.png", "notes.txt",
                                            "pages.txt"}))
        << "no temporary file is left";
}

// --- The layout intro-make writes ----------------------------------------------

uint16_t word(const bytes::Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint16_t word(const bytes::Bytes& b, mz::Field field) {
    return mz::word(b.data(), field);
}

// The built template with a picture of `size` bytes (any bytes will do for
// the layout).
std::string rebuilt(size_t size, bytes::Bytes& out) {
    exe::Exe exe;
    if (auto e = exe::read_exe(bytes(built_exe()), "INTRO.EXE", exe); !e.empty()) return e;
    exe::Stored stored = exe.stored;
    stored.picture.assign(size, 0x55);
    return exe::rebuild_exe(exe, stored, out);
}

uint32_t room_for_picture() {
    exe::Exe exe;
    exe::read_exe(bytes(built_exe()), "INTRO.EXE", exe);
    return exe::picture_room(exe::resource_room(exe), exe.stored);
}

// The parameter is the picture's size in bytes, or 0 for the largest that fits.
class Resize : public testing::TestWithParam<uint32_t> {};

TEST_P(Resize, EndsExactlyAtTheStackTopWithThePictureBufferAbove) {
    const uint32_t size = GetParam() != 0 ? GetParam() : room_for_picture();
    bytes::Bytes exe;
    ASSERT_EQ(rebuilt(size, exe), "");
    exe::Exe parsed;
    ASSERT_EQ(exe::read_exe(exe, "made", parsed), "") << "intro-make's output reads back";
    const uint32_t header = word(exe, mz::Field::header_paragraphs) * 16u;
    const uint32_t file_size =
        mz::file_size(word(exe, mz::Field::pages), word(exe, mz::Field::last_page_bytes));
    ASSERT_EQ(file_size, exe.size());
    const uint32_t image = file_size - header;
    const uint32_t sp = word(exe, mz::Field::sp) == 0 ? segment::size : word(exe, mz::Field::sp);
    EXPECT_EQ(sp, segment::stack_top(image)) << "the stack sits right above the resources";
    EXPECT_LE(sp, segment::size);

    // DOS loads the image at PSP + 10h with min_extra more paragraphs; the
    // intro then keeps (SS - PSP) + SP / 16 + 1 of them, SP a little below
    // the top by then, and asks for the 64 KiB buffer.
    const uint16_t psp = 0x0800;
    auto dos = std::make_unique<model::DosMemory>(psp);
    const uint32_t given = 0x10 + (image + 15) / 16 + word(exe, mz::Field::min_extra);
    const uint16_t kept = kept_paragraphs(psp, psp + 0x10, static_cast<uint16_t>(sp - 6));
    EXPECT_EQ(kept * 16u, 0x100 + sp) << "the kept block ends exactly at the stack's top";
    EXPECT_GE(given, kept) << "DOS gave at least that much";
    ASSERT_TRUE(dos->resize(psp, kept));
    uint16_t buffer = 0;
    ASSERT_TRUE(dos->allocate(0x1000, buffer));
    // First fit: right above the kept block and its control block, so above
    // every resource.
    EXPECT_EQ(buffer, psp + kept + 1);
    EXPECT_GT(buffer * 16u, (psp + 0x10) * 16u + image);
}

// A small picture, the stock one's size, and one that fills the room exactly
// (0: computed), so that the stack's top is the segment's end.
INSTANTIATE_TEST_SUITE_P(PictureSizes, Resize, testing::Values(100u, 14716u, 0u));

TEST(Room, APictureOneByteTooLargeIsRefusedWithTheNumbers) {
    const uint32_t room = room_for_picture();
    bytes::Bytes exe;
    EXPECT_EQ(rebuilt(room + 1, exe),
              "picture is " + exe::grouped(room + 1) + " bytes; room for " + exe::grouped(room));
    EXPECT_EQ(rebuilt(room, exe), "");
    EXPECT_EQ(word(exe, mz::Field::sp), 0) << "SP 0: the stack's top is the segment's end";
}

TEST(Room, NoCodeByteChanges) {
    bytes::Bytes small, large;
    ASSERT_EQ(rebuilt(100, small), "");
    ASSERT_EQ(rebuilt(30000, large), "");
    exe::Exe exe;
    ASSERT_EQ(exe::read_exe(bytes(built_exe()), "INTRO.EXE", exe), "");
    const size_t before_table = exe.header_size + exe.table_offset;
    // The header's fields past the sizes, SP and minimum allocation, and
    // everything up to the table, are the template's.
    const bytes::Bytes built = bytes(built_exe());
    for (size_t i = 0; i < before_table; ++i) {
        if (i == 2 || i == 3 || i == 4 || i == 5 || i == 0x0A || i == 0x0B || i == 0x10 ||
            i == 0x11 || i == 0x12 || i == 0x13)  // sizes, minimum allocation, SP, checksum
            continue;
        ASSERT_EQ(small[i], built[i]) << i;
        ASSERT_EQ(large[i], built[i]) << i;
    }
}

// --- The front ends' reader ----------------------------------------------------

// A logo's palette, entries 56-63 as `panel` gives them and the picture's
// pixels in 0-55.
struct PaletteLogo {
    const char* name;
    std::function<iff::Rgb(int entry)> panel;
    bool own;  // the made EXE's panel is the logo's entries, not the template's
};

std::vector<uint8_t> logo_palette(const PaletteLogo& c) {
    // 256 entries of three bytes. Those from 64 on stay black.
    std::vector<uint8_t> cmap(768, 0);
    // 56 different colours for the picture: red climbs from 0 to 220 while green falls from 255 to
    // 35.
    for (int i = 0; i < 56; ++i) {
        cmap[i * 3u] = static_cast<uint8_t>(i * 4);
        cmap[i * 3u + 1] = static_cast<uint8_t>(255 - i * 4);
        cmap[i * 3u + 2] = 90;
    }
    for (int i = 56; i < 64; ++i)
        for (int k = 0; k < 3; ++k)
            cmap[i * 3u + k] = c.panel(i)[k];
    return cmap;
}

std::vector<uint8_t> logo_pixels() {
    std::vector<uint8_t> pixels(320 * 200);
    // Runs of eight pixels go through entries 0 to 55 and start again after 448 pixels. None uses
    // 56 to 63, so the picture itself looks the same whatever the panel's entries hold.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i / 8 % 56);
    return pixels;
}

TEST(IntroMake, ALogosPanelEntriesAreTakenOnlyWhenTheyAreDrawn) {
    const PaletteLogo cases[] = {
        // A paint program leaves the entries a picture does not use black.
        {"unused_black",
         [](int) {
             return iff::Rgb{0, 0, 0};
         },
         false},
        {"unused_one_grey",
         [](int) {
             return iff::Rgb{0x55, 0x55, 0x55};
         },
         false},
        {"a_ramp_of_its_own",
         [](int e) {
             const uint8_t v = static_cast<uint8_t>(255 - (e - 56) * 30);
             return iff::Rgb{v, static_cast<uint8_t>(v / 2), 40};
         },
         true},
    };
    for (const PaletteLogo& c : cases) {
        const std::vector<uint8_t> cmap = logo_palette(c);
        iff::Picture picture;
        picture.width = 320;
        picture.height = 200;
        std::copy(cmap.begin(), cmap.end(), picture.cmap.begin());
        picture.pixels = logo_pixels();
        const bytes::Bytes iff_file = iff::build(picture);
        // The same palette as a PNG and as an IFF file.
        for (const auto& [file, contents] :
             {std::pair<std::string, std::string>{"logo.png", palette_png(logo_pixels(), cmap)},
              {"logo.iff", std::string(iff_file.begin(), iff_file.end())}}) {
            Scratch s;
            s.write(file, contents);
            const ToolRun r =
                intro_make({"-o", s.path("OUT.EXE").string(), "--logo", s.path(file).string()});
            ASSERT_EQ(r.code, 0) << c.name << " " << file << ": " << r.err;
            EXPECT_EQ(r.err, "") << c.name << " " << file;
            exe::Exe exe;
            ASSERT_EQ(exe::read_exe(bytes(read(s.path("OUT.EXE"))), "OUT.EXE", exe), "");
            iff::PanelRamp own;
            for (int i = 0; i < 8; ++i)
                own[i] = c.panel(56 + i);
            EXPECT_EQ(iff::ramp_of(exe.stored.picture), c.own ? own : iff::stock_ramp)
                << c.name << " " << file;
        }
    }
}

TEST(IntroMake, APanelTooCloseToReadIsMadeWithAWarning) {
    Scratch s;
    const ToolRun r = intro_make({"-o", s.path("OUT.EXE").string(), "--panel-colour", "#16324F",
                                  "--text-colour", "#1A3553"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "intro-make: warning: the panel's text #1A3553 is hard to read on its fill #16324F "
              "(brightness 4 apart of 255)\n");
    EXPECT_TRUE(fs::exists(s.path("OUT.EXE")));
    // A logo's own entries, drawn but dark throughout, are warned of alike.
    const PaletteLogo dark{"dark",
                           [](int e) {
                               return iff::Rgb{static_cast<uint8_t>(0x10 + e - 56), 0x10, 0x10};
                           },
                           true};
    s.write("dark.png", palette_png(logo_pixels(), logo_palette(dark)));
    const ToolRun d =
        intro_make({"-o", s.path("DARK.EXE").string(), "--logo", s.path("dark.png").string()});
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.err,
              "intro-make: warning: the panel's text #171010 is hard to read on its fill #101010 "
              "(brightness 2 apart of 255)\n");
    // Colours well apart, or apart in hue alone, read well: no warning.
    for (const auto& [fill, text] : {std::pair{"#000000", "#404040"}, {"#FF0000", "#00A000"}}) {
        const ToolRun ok = intro_make(
            {"-o", s.path("OK.EXE").string(), "--panel-colour", fill, "--text-colour", text});
        EXPECT_EQ(ok.code, 0);
        EXPECT_EQ(ok.err, "") << fill << " " << text;
    }
}

struct Damage {
    const char* name;
    void (*edit)(bytes::Bytes& exe, size_t table);
    resource_table::Error expected;
};

void set_word(bytes::Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Position of an entry within the table. Its first word is the resource's offset from the start of
// the table, and the word 2 bytes on is its size, as the edits below use them.
size_t entry(resource_table::Entry e) {
    return resource_table::entry_field(e);
}

TEST(ExeReader, RefusesWhatIsNotASoundTable) {
    using E = resource_table::Error;
    using resource_table::Entry;
    const Damage cases[] = {
        {"tiny", [](bytes::Bytes& b, size_t) { b.resize(10); }, E::not_mz},
        {"not_mz", [](bytes::Bytes& b, size_t) { b[0] = 'Z'; }, E::not_mz},
        {"cut_short", [](bytes::Bytes& b, size_t) { b.resize(b.size() - 100); }, E::not_mz},
        {"header_past_file",
         [](bytes::Bytes& b, size_t) {
             set_word(b, mz::offset(mz::Field::header_paragraphs), 0x1000);
         },
         E::not_mz},
        {"no_signature", [](bytes::Bytes& b, size_t t) { b[t + 3] ^= 1; }, E::no_table},
        {"version", [](bytes::Bytes& b, size_t t) { set_word(b, t + 8, 2); }, E::unknown_version},
        {"size_outside",
         [](bytes::Bytes& b, size_t t) {
             set_word(b, t + entry(resource_table::message) + 2, 999);
         },
         E::outside},
        {"offset_outside",
         [](bytes::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::message), 0xFFFF); },
         E::outside},
        {"over_the_table",
         [](bytes::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::picture), 4); },
         E::overlap},
        {"font_size",
         [](bytes::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::font) + 2, 5119); },
         E::bad_font},
        {"font_byte",
         [](bytes::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::font))] = 2; },
         E::bad_font},
        {"pages_code",
         [](bytes::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::pages))] = 0x05; },
         E::bad_pages},
        {"pages_glyph_past_font",
         [](bytes::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::pages))] = 0x70; },
         E::bad_pages},
        {"pages_without_ends",
         [](bytes::Bytes& b, size_t t) {
             const size_t p = t + word(b, t + entry(resource_table::pages));
             for (size_t i = 0; i < 800; ++i)
                 if (b[p + i] == 0x02) b[p + i] = 0x01;
         },
         E::bad_pages},
        {"message_without_dollar", [](bytes::Bytes& b, size_t) { b.back() = '!'; }, E::bad_message},
        {"message_two_dollars",
         [](bytes::Bytes& b, size_t t) {
             b[t + word(b, t + entry(resource_table::message))] = '$';
         },
         E::bad_message},
        {"empty_picture",
         [](bytes::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::picture) + 2, 0); },
         E::empty_picture},
        // Sound tables the program itself would not read.
        {"padded_before_the_table", [](bytes::Bytes& b, size_t) { b = padded_exe(16); },
         E::misplaced},
        {"entry_outside_the_image",
         [](bytes::Bytes& b, size_t) { set_word(b, mz::offset(mz::Field::ip), 0xFFF0); },
         E::bad_entry},
        {"entry_code_not_the_intros",
         [](bytes::Bytes& b, size_t) { b[word(b, mz::Field::header_paragraphs) * 16u] = 0x90; },
         E::no_table},
        {"image_past_a_segment", [](bytes::Bytes& b, size_t) { b = padded_exe(65536); },
         E::too_large},
    };
    const bytes::Bytes built = bytes(built_exe());
    exe::Exe parsed;
    ASSERT_EQ(exe::read_exe(built, "INTRO.EXE", parsed), "");
    const size_t table = parsed.header_size + parsed.table_offset;
    for (const Damage& c : cases) {
        bytes::Bytes b = built;
        c.edit(b, table);
        exe::HostResources r;
        EXPECT_EQ(exe::load_resources_from_exe(b.data(), b.size(), r),
                  resource_table::describe(c.expected))
            << c.name;
    }
    exe::HostResources r;
    ASSERT_EQ(exe::load_resources_from_exe(built.data(), built.size(), r), "");
    EXPECT_EQ(r.table_offset, parsed.table_offset);
}

TEST(ExeReader, RefusesWhatIntroMakeRefusesAsATemplate) {
    // Before, intro-record --exe and the window played these, which
    // intro-make refuses: one reader, one verdict.
    const bytes::Bytes built = bytes(built_exe());
    exe::Exe parsed;
    ASSERT_EQ(exe::read_exe(built, "INTRO.EXE", parsed), "");
    const size_t table = parsed.header_size + parsed.table_offset;
    const struct {
        const char* name;
        bytes::Bytes exe;
        std::string says;
    } cases[] = {
        {"a byte appended",
         [&] {
             bytes::Bytes b = built;
             b.push_back(0);
             return b;
         }(),
         "the resources are not the last part of the program's image"},
        {"the picture's size one less",
         [&] {
             bytes::Bytes b = built;
             const size_t at = table + entry(resource_table::picture) + 2;
             set_word(b, at, static_cast<uint16_t>(word(b, at) - 1));
             return b;
         }(),
         "the resources are not the last part of the program's image"},
        {"a damaged stored picture", bytes(in_stored_picture(built_exe(), "CMAP", "XMAP")),
         "the stored picture: CMAP: no such chunk in the FORM (which ends at offset " +
             std::to_string(stock("logo.iff").size()) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exe::HostResources r;
        EXPECT_EQ(exe::load_resources_from_exe(c.exe.data(), c.exe.size(), r), c.says);
        Scratch s;
        s.write("T.EXE", as_string(c.exe));
        const ToolRun made =
            intro_make({"-o", s.path("OUT.EXE").string(), "--template", s.path("T.EXE").string()});
        EXPECT_EQ(made.code, 1);
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
    }
}

// Plays a made executable and counts the colours of one frame, which shows that the player takes
// panel, text and message from the file it is given.
TEST(ExeReader, AMadeExeIsPlayedWithItsOwnResources) {
    Scratch s;
    ASSERT_EQ(make_board_exe(s.path("MINE.EXE")).code, 0);
    // The frame after the first page is typed: the panel's text is dark on
    // the chosen fill, and the closing message is the fixture's.
    std::map<uint32_t, int> colours;
    std::string console;
    ASSERT_EQ(play_exe(
                  s.path("MINE.EXE").string(), 300,
                  [&](long k, const uint8_t* rgb) {
                      // The callback is called for frames up to 300, and the last alone is
                      // counted.
                      if (k != 300) return;
                      // As the DAC holds them: 6 bits a component.
                      for (size_t i = 0; i < 320 * 400; ++i)
                          ++colours[uint32_t(rgb[3 * i] & 0xFC) << 16 |
                                    (rgb[3 * i + 1] & 0xFC) << 8 | (rgb[3 * i + 2] & 0xFC)];
                  },
                  console),
              "");
    static_assert((board_fill & 0xFCFCFC) == board_fill && (board_text & 0xFCFCFC) == board_text,
                  "the board's colours are ones the DAC holds exactly");
    // Looking up a colour that did not occur adds it with a count of 0, so the two checks for
    // absent stock colours below need no search first.
    EXPECT_GT(colours[board_fill], 10000) << "the panel's fill";
    EXPECT_GT(colours[board_text], 100) << "the finished text";
    // Masked like the pixels were: FFAB5Fh becomes FCA85Ch. The unmasked value could never be
    // among the counted colours, and the check would pass without testing anything.
    EXPECT_EQ(colours[0xFFAB5F & 0xFCFCFC], 0) << "no stock fill";
    EXPECT_EQ(colours[0x9F4F00 & 0xFCFCFC], 0) << "no stock text";
    // What the program leaves on the console must be the message of the made executable, in its
    // DOS form.
    EXPECT_EQ(console, board_message_dos());
}

TEST(ExeReader, TheBuiltExeThroughTheReaderShowsTheGoldenFrames) {
    const std::map<long, std::string> golden = testing_support::read_golden_frames(GOLDEN_FRAMES);
    // The run's length is taken from the last golden frame, and an empty map has none.
    ASSERT_FALSE(golden.empty());
    std::map<long, std::string> seen;
    std::string console;
    // A map is ordered by its keys, so rbegin gives the highest frame number and the play ends
    // there.
    ASSERT_EQ(play_exe(
                  INTRO_EXE_FILE, golden.rbegin()->first,
                  [&](long k, const uint8_t* rgb) {
                      // Frames without a golden hash are passed over, so `seen` can hold no key
                      // that `golden` lacks.
                      if (golden.count(k) == 0) return;
                      seen[k] = frame_io::hash_rgb24(rgb);
                  },
                  console),
              "");
    // Comparing the maps checks the frame numbers as well as the hashes: a golden frame that was
    // never shown is missing from `seen` and fails.
    EXPECT_EQ(seen, golden);
    EXPECT_EQ(console, testing_support::dos_closing_message());
}

}  // namespace
