// intro-make as a user runs it: the stock sources give the built INTRO.EXE,
// extracted sources give back the same bytes, every bad input gets one line
// and leaves nothing behind; the layout it writes keeps the DOS resize right;
// and the reader the front ends use refuses what is not a sound table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "tests/make/make_support.h"
#include "tests/support/closing_message.h"
#include "tests/support/golden_frames.h"

namespace {

using namespace make_test;

const std::string stock_dir = INTRO_SOURCE_DIR "/resources/";
const std::string fixtures = INTRO_SOURCE_DIR "/tests/make/fixtures/";

std::string stock(const char* name) {
    return read(stock_dir + name);
}

std::string built_exe() {
    return read(INTRO_EXE_FILE);
}

make::Bytes bytes(const std::string& s) {
    return make::Bytes(s.begin(), s.end());
}

// A photograph-like picture: smooth gradients in every hue and a disc.
uint32_t gradient(int x, int y) {
    const int dx = x - 200, dy = y - 80;
    const bool disc = dx * dx + dy * dy < 50 * 50;
    const uint32_t r = static_cast<uint32_t>(x * 255 / 319);
    const uint32_t g = static_cast<uint32_t>(y * 255 / 199);
    const uint32_t b = disc ? 40u : static_cast<uint32_t>(255 - (x + y) * 255 / 518);
    return r << 16 | g << 8 | b;
}

TEST(IntroMake, StockSourcesGiveTheBuiltExecutable) {
    Scratch s;
    const std::string exe = built_exe();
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
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read(s.path("OUT.EXE")) == exe) << "made with " << testing::PrintToString(args);
    }
}

TEST(IntroMake, ExtractThenMakeGivesTheSameBytes) {
    Scratch s;
    s.write("photo.png", rgb_png(320, 200, gradient));
    ASSERT_EQ(make_board_exe(s.path("MINE.EXE"), s.path("photo.png")).code, 0);
    // A paint program's IFF with a chunk of its own, which no PNG gives back.
    std::string iff = stock("logo.iff") + "ANNO" + std::string("\0\0\0\6", 4) + "hello!";
    const uint32_t form = static_cast<uint32_t>(iff.size() - 8);
    for (int i = 0; i < 4; ++i)
        iff[4 + i] = static_cast<char>(form >> (24 - 8 * i));
    s.write("annotated.iff", iff);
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

TEST(IntroMake, WebWritesThePageWithTheMadeExeBesideIt) {
    Scratch s;
    const fs::path web = s.path("site");
    const ToolRun r = intro_make({"--web", web.string(), "-o", s.path("MINE.EXE").string(),
                                  "--pages", fixtures + "pages.txt"});
    if (r.err.find("built without the web page") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* f : {"intro.js", "player.js", "intro.wasm"})
        EXPECT_TRUE(read(web / f) == read(fs::path(INTRO_WEB_DIR) / f)) << f;
    EXPECT_TRUE(read(web / "INTRO.EXE") == read(s.path("MINE.EXE")));
    // The built page, told to play the EXE beside it (the browser test plays it).
    std::string page = read(fs::path(INTRO_WEB_DIR) / "index.html");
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
    make::Exe exe;
    ASSERT_EQ(make::read_exe(bytes(read(s.path("MINE.EXE"))), "MINE.EXE", exe), "");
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
    EXPECT_EQ(make::ramp_of(exe.stored.picture), make::stock_ramp);
}

TEST(IntroMake, AGrainyPhotographIsReducedMoreCoarselyUntilItFits) {
    // Grain packs badly: with full dithering the stored picture would not fit.
    uint32_t seed = 7;
    Scratch s;
    s.write("grainy.png", rgb_png(320, 200, [&](int x, int y) {
                seed = seed * 1103515245u + 12345u;
                const int grain = static_cast<int>(seed >> 28) - 8;
                auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
                return clamp(x * 255 / 319 + grain) << 16 | clamp(y * 255 / 199 + grain) << 8 |
                       clamp(255 - (x + y) * 255 / 518 + grain);
            }));
    const ToolRun r =
        intro_make({"-o", s.path("MINE.EXE").string(), "--logo", s.path("grainy.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    make::Exe exe;
    ASSERT_EQ(make::read_exe(bytes(read(s.path("MINE.EXE"))), "MINE.EXE", exe), "");
    EXPECT_GT(exe.stored.picture.size(), 30000u) << "still a detailed picture";
    const iff::ReadResult stored = iff::read(exe.stored.picture);
    ASSERT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(stored.picture.width, 320);
}

TEST(IntroMake, CrLfAndAMissingFinalLineEndAreAcceptedQuietly) {
    Scratch s;
    std::string pages = read(fixtures + "pages.txt"), message = read(fixtures + "exit_message.txt");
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
    std::string message;            // the one line after "intro-make: ", "{}" as above
};

std::string replace_first(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The font with the eight rows after `header` all background.
std::string blank_glyph(std::string font, const std::string& header) {
    size_t at = font.find('\n', font.find(header)) + 1;
    for (int row = 0; row < 8; ++row, at += 9)
        font.replace(at, 8, "........");
    return font;
}

std::string edited_exe(size_t table_field, uint16_t value) {
    std::string exe = built_exe();
    make::Exe parsed;
    make::read_exe(bytes(exe), "", parsed);
    const size_t at = parsed.header_size + parsed.table_offset + table_field;
    exe[at] = static_cast<char>(value);
    exe[at + 1] = static_cast<char>(value >> 8);
    return exe;
}

std::string page_line(const std::string& inner) {
    return "|" + inner + std::string(39 - inner.size(), ' ') + "|\n";
}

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
        {"png_wrong_size",
         {{"l.png", rgb_png(100, 50, [](int, int) { return 0u; })}},
         {"--logo", "{}/l.png"},
         "{}/l.png: the picture is 100 x 50; the intro shows 320 x 200"},
        {"png_truncated",
         {{"l.png", rgb_png(320, 200, gradient).substr(0, 4000)}},
         {"--logo", "{}/l.png"},
         ""},
        {"not_a_picture",
         {{"l.png", "GIF89a..."}},
         {"--logo", "{}/l.png"},
         "{}/l.png: neither a PNG nor an IFF file"},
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
        {"table_points_outside",
         {{"t.exe", edited_exe(resource_table::entry_field(resource_table::picture) + 2, 0xFFF0)}},
         {"--template", "{}/t.exe"},
         "{}/t.exe: the resource table points outside the file"},
        {"too_large", {{"l.png", noisy}}, {"--logo", "{}/l.png"}, ""},
        {"colour",
         {},
         {"--panel-colour", "orange"},
         "--panel-colour: \"orange\" is not a colour #RRGGBB"},
        {"missing_input",
         {},
         {"--pages", "{}/nothing.txt"},
         "{}/nothing.txt: No such file or directory"},
        {"input_is_a_folder", {}, {"--pages", "{}"}, "{}: Is a directory"},
    };
}

std::string filled(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find("{}")) != std::string::npos;)
        text.replace(at, 2, dir);
    return text;
}

TEST(IntroMake, EveryBadInputGetsOneLineAndNothingIsWritten) {
    for (const BadInput& c : bad_inputs()) {
        Scratch s;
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
        EXPECT_EQ(r.err.rfind("intro-make: ", 0), 0u) << c.name << ": " << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "intro-make: " + filled(c.message, dir) + "\n") << c.name;
        }
        EXPECT_EQ(read(s.path("OUT.EXE")), "old") << c.name;
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
            ++files;
        EXPECT_EQ(files, c.files.size() + 1) << c.name << ": a file was left behind";
    }
}

uint32_t room_for_picture();  // the built template's room, below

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
            EXPECT_NE(r.err.find(" bytes; room for " + make::grouped(room_for_picture()) + "\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST(IntroMake, OutputInAMissingOrReadOnlyFolderIsRefused) {
    Scratch s;
    const ToolRun missing = intro_make({"-o", s.path("no/such/OUT.EXE").string()});
    EXPECT_NE(missing.code, 0);
    EXPECT_EQ(missing.err, "intro-make: " + s.path("no/such/OUT.EXE").string() + ": the folder " +
                               s.path("no/such").string() + " does not exist\n");
    // Permissions don't stop root; a file system that takes no files does.
    const ToolRun read_only = intro_make({"-o", "/proc/OUT.EXE"});
    EXPECT_NE(read_only.code, 0);
    EXPECT_EQ(read_only.err.rfind("intro-make: /proc/OUT.EXE: ", 0), 0u) << read_only.err;
    EXPECT_FALSE(fs::exists("/proc/OUT.EXE"));
}

// --- The layout intro-make writes ----------------------------------------------

uint16_t word(const make::Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint16_t word(const make::Bytes& b, mz::Field field) {
    return mz::word(b.data(), field);
}

// The built template with a picture of `size` bytes (any bytes will do for
// the layout).
std::string rebuilt(size_t size, make::Bytes& out) {
    make::Exe exe;
    if (auto e = make::read_exe(bytes(built_exe()), "INTRO.EXE", exe); !e.empty()) return e;
    make::Stored stored = exe.stored;
    stored.picture.assign(size, 0x55);
    return make::rebuild_exe(exe, stored, out);
}

uint32_t room_for_picture() {
    make::Exe exe;
    make::read_exe(bytes(built_exe()), "INTRO.EXE", exe);
    return make::picture_room(make::resource_room(exe), exe.stored);
}

class Resize : public testing::TestWithParam<uint32_t> {};

TEST_P(Resize, EndsExactlyAtTheStackTopWithThePictureBufferAbove) {
    const uint32_t size = GetParam() != 0 ? GetParam() : room_for_picture();
    make::Bytes exe;
    ASSERT_EQ(rebuilt(size, exe), "");
    make::Exe parsed;
    ASSERT_EQ(make::read_exe(exe, "made", parsed), "") << "intro-make's output reads back";
    const uint32_t header = word(exe, mz::header_paragraphs) * 16u;
    const uint32_t file_size = mz::file_size(word(exe, mz::pages), word(exe, mz::last_page_bytes));
    ASSERT_EQ(file_size, exe.size());
    const uint32_t image = file_size - header;
    const uint32_t sp = word(exe, mz::sp) == 0 ? segment::size : word(exe, mz::sp);
    EXPECT_EQ(sp, segment::stack_top(image)) << "the stack sits right above the resources";
    EXPECT_LE(sp, segment::size);

    // DOS loads the image at PSP + 10h with min_extra more paragraphs; the
    // intro then keeps (SS - PSP) + SP / 16 + 1 of them, SP a little below
    // the top by then, and asks for the 64 KiB buffer.
    const uint16_t psp = 0x0800;
    auto dos = std::make_unique<host::DosMemory>(psp);
    const uint32_t given = 0x10 + (image + 15) / 16 + word(exe, mz::min_extra);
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
    make::Bytes exe;
    EXPECT_EQ(rebuilt(room + 1, exe),
              "picture is " + make::grouped(room + 1) + " bytes; room for " + make::grouped(room));
    EXPECT_EQ(rebuilt(room, exe), "");
    EXPECT_EQ(word(exe, mz::sp), 0) << "SP 0: the stack's top is the segment's end";
}

TEST(Room, NoCodeByteChanges) {
    make::Bytes small, large;
    ASSERT_EQ(rebuilt(100, small), "");
    ASSERT_EQ(rebuilt(30000, large), "");
    make::Exe exe;
    ASSERT_EQ(make::read_exe(bytes(built_exe()), "INTRO.EXE", exe), "");
    const size_t before_table = exe.header_size + exe.table_offset;
    // The header's fields past the sizes, SP and minimum allocation, and
    // everything up to the table, are the template's.
    const make::Bytes built = bytes(built_exe());
    for (size_t i = 0; i < before_table; ++i) {
        if (i == 2 || i == 3 || i == 4 || i == 5 || i == 0x0A || i == 0x0B || i == 0x10 ||
            i == 0x11 || i == 0x12 || i == 0x13)  // sizes, minimum allocation, SP, checksum
            continue;
        ASSERT_EQ(small[i], built[i]) << i;
        ASSERT_EQ(large[i], built[i]) << i;
    }
}

// --- The front ends' reader ----------------------------------------------------

TEST(RampDerivation, GivesFillAndTextAtTheEndsAndTheStockRampForTheStockColours) {
    EXPECT_EQ(make::derive_ramp(make::stock_ramp[0], make::stock_ramp[7]), make::stock_ramp);
    const make::Rgb cases[][2] = {{{0, 0, 0}, {255, 255, 255}},
                                  {{255, 255, 255}, {0, 0, 0}},
                                  {{0x20, 0x40, 0x80}, {0xFF, 0xFF, 0xFF}},
                                  {{0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}}};
    for (const auto& [fill, text] : cases) {
        const make::PanelRamp ramp = make::derive_ramp(fill, text);
        EXPECT_EQ(ramp[0], fill);
        EXPECT_EQ(ramp[7], text);
        // Each component moves one way only, from fill to text.
        for (int i = 1; i < 8; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(ramp[i][c] - text[c]), std::abs(ramp[i - 1][c] - text[c]));
    }
}

struct Damage {
    const char* name;
    void (*edit)(make::Bytes& exe, size_t table);
    resource_table::Error expected;
};

void set_word(make::Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

size_t entry(resource_table::Entry e) {
    return resource_table::entry_field(e);
}

TEST(ExeReader, RefusesWhatIsNotASoundTable) {
    using E = resource_table::Error;
    using resource_table::Entry;
    const Damage cases[] = {
        {"tiny", [](make::Bytes& b, size_t) { b.resize(10); }, E::not_mz},
        {"not_mz", [](make::Bytes& b, size_t) { b[0] = 'Z'; }, E::not_mz},
        {"cut_short", [](make::Bytes& b, size_t) { b.resize(b.size() - 100); }, E::not_mz},
        {"header_past_file",
         [](make::Bytes& b, size_t) { set_word(b, mz::header_paragraphs, 0x1000); }, E::not_mz},
        {"no_signature", [](make::Bytes& b, size_t t) { b[t + 3] ^= 1; }, E::no_table},
        {"version", [](make::Bytes& b, size_t t) { set_word(b, t + 8, 2); }, E::unknown_version},
        {"size_outside",
         [](make::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::message) + 2, 999); },
         E::outside},
        {"offset_outside",
         [](make::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::message), 0xFFFF); },
         E::outside},
        {"over_the_table",
         [](make::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::picture), 4); },
         E::overlap},
        {"font_size",
         [](make::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::font) + 2, 5119); },
         E::bad_font},
        {"font_byte",
         [](make::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::font))] = 2; },
         E::bad_font},
        {"pages_code",
         [](make::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::pages))] = 0x05; },
         E::bad_pages},
        {"pages_glyph_past_font",
         [](make::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::pages))] = 0x70; },
         E::bad_pages},
        {"pages_without_ends",
         [](make::Bytes& b, size_t t) {
             const size_t p = t + word(b, t + entry(resource_table::pages));
             for (size_t i = 0; i < 800; ++i)
                 if (b[p + i] == 0x02) b[p + i] = 0x01;
         },
         E::bad_pages},
        {"message_without_dollar", [](make::Bytes& b, size_t) { b.back() = '!'; }, E::bad_message},
        {"message_two_dollars",
         [](make::Bytes& b, size_t t) { b[t + word(b, t + entry(resource_table::message))] = '$'; },
         E::bad_message},
        {"empty_picture",
         [](make::Bytes& b, size_t t) { set_word(b, t + entry(resource_table::picture) + 2, 0); },
         E::empty_picture},
    };
    const make::Bytes built = bytes(built_exe());
    make::Exe parsed;
    ASSERT_EQ(make::read_exe(built, "INTRO.EXE", parsed), "");
    const size_t table = parsed.header_size + parsed.table_offset;
    for (const Damage& c : cases) {
        make::Bytes b = built;
        c.edit(b, table);
        intro_exe::HostResources r;
        std::string error;
        EXPECT_FALSE(intro_exe::load_resources_from_exe(b.data(), b.size(), r, error)) << c.name;
        EXPECT_EQ(error, resource_table::describe(c.expected)) << c.name;
    }
    intro_exe::HostResources r;
    std::string error;
    ASSERT_TRUE(intro_exe::load_resources_from_exe(built.data(), built.size(), r, error)) << error;
    EXPECT_EQ(r.table_offset, parsed.table_offset);
}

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
    EXPECT_GT(colours[board_fill], 10000) << "the panel's fill";
    EXPECT_GT(colours[board_text], 100) << "the finished text";
    EXPECT_EQ(colours[0xFFAB5F & 0xFCFCFC], 0) << "no stock fill";
    EXPECT_EQ(colours[0x9F4F00 & 0xFCFCFC], 0) << "no stock text";
    EXPECT_EQ(console, board_message_dos());
}

TEST(ExeReader, TheBuiltExeThroughTheReaderShowsTheGoldenFrames) {
    const std::map<long, std::string> golden = testing_support::read_golden_frames(GOLDEN_FRAMES);
    ASSERT_FALSE(golden.empty());
    std::map<long, std::string> seen;
    std::string console;
    ASSERT_EQ(play_exe(
                  INTRO_EXE_FILE, golden.rbegin()->first,
                  [&](long k, const uint8_t* rgb) {
                      if (golden.count(k) == 0) return;
                      seen[k] = frame_io::hash_rgb24(rgb);
                  },
                  console),
              "");
    EXPECT_EQ(seen, golden);
    EXPECT_EQ(console, testing_support::dos_closing_message());
}

}  // namespace
