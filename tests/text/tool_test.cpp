// The intro-textconv tool as the build runs it: the committed sources
// convert into stored forms that keep the typewriter's rules, and every
// failure is one line on stderr, a non-zero exit and no output file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;
using Bytes = bytes::Bytes;

// RESOURCES_DIR and TEXTCONV_TOOL are macros that must be defined when this is compiled: the
// folder of the committed sources and the path of the tool to run.
const fs::path resources = RESOURCES_DIR;

// A file that cannot be opened reads as empty rather than failing, so callers check the tool's
// status or the size before they rely on the content.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool is started on it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    const Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Outcome {
    int status;
    std::string stderr_text;
};

// Gives each test an empty work directory and runs the tool as a separate process. The captured
// stderr is kept beside the directory, not in it, so listing() shows just what the test and the
// tool put there.
class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run at the same time apart; anything
        // left under the same name is removed first.
        dir = fs::temp_directory_path() /
              (std::string("textconv-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        err = fs::temp_directory_path() /
              (std::string("textconv-") + info->name() + "-" + std::to_string(getpid()) + ".err");
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove(err);
    }

    Outcome run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TEXTCONV_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::optional<int> code;
        testing_support::run(argv, {}, std::chrono::seconds(20), code,
                             testing_support::Output::to_file(err.string()));
        // A run without an exit code becomes -1, which matches none of the statuses the tests
        // expect (0, 1 or 2).
        return {code.value_or(-1), read_text(err)};
    }

    // The files in the work directory, by name.
    std::set<std::string> listing() const {
        // A set, because directory iteration has no fixed order. Only the top level is listed, by
        // name without the path.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir, err;
};

// A failure is reported as exactly one line, exit 1.
void expect_one_line(const Outcome& r, const std::string& line) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, line + "\n");
}

TEST_F(Tool, CommittedPageTextKeepsTheTypewritersRules) {
    const fs::path out = dir / "page_text.bin";
    const Outcome r = run({"pages", (resources / "pages.txt").string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const Bytes text = read_bytes(out);
    // 4 pages of 5 lines, each 39 characters and a control byte: 4 * 5 * 40 = 800. The loop below
    // relies on this to find the control bytes by position.
    ASSERT_EQ(text.size(), 800u);

    // Narrower than what the converter accepts: it rules out characters such as '#' or '$' that
    // the font does draw.
    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-+()/:";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Byte 39 of each 40 is the control byte: 01h at 39, 79, 119 and 159, then 02h at 199,
        // where the page ends. The 39 bytes before it are kept as one line for the checks below.
        if (i % 40 == 39) {
            EXPECT_EQ(text[i], (i % 200 == 199) ? 0x02 : 0x01) << "control byte at " << i;
            lines.emplace_back(text.begin() + std::ptrdiff_t(i - 39),
                               text.begin() + std::ptrdiff_t(i));
        } else {
            EXPECT_NE(allowed.find(char(text[i])), std::string::npos)
                << "byte " << int(text[i]) << " at " << i;
        }
    }
    // Fatal, because the checks below index the lines by number. Line n is line n % 5 of page n /
    // 5, both counted from 0.
    ASSERT_EQ(lines.size(), 20u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        SCOPED_TRACE("page " + std::to_string(n / 5 + 1) + " line " + std::to_string(n % 5 + 1) +
                     ": '" + line + "'");
        // An all-blank line has no position to measure and is skipped. Otherwise `first` is the
        // number of leading spaces and 38 minus the last inked column is the number of trailing
        // ones. Taking the larger minus the smaller keeps the unsigned difference from wrapping.
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::size_t trailing = 38 - line.find_last_not_of(' ');
        EXPECT_LE(std::max(first, trailing) - std::min(first, trailing), 4u) << "not centred";
    }
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(lines[std::size_t(page) * 5][0], ' ') << "page " << page + 1 << " starts inked";

    // A blank line gives an empty string; without that case substr would be called with npos and
    // throw.
    auto trimmed = [&](std::size_t n) {
        const std::string& line = lines[n];
        const std::size_t first = line.find_first_not_of(' ');
        return first == std::string::npos
                   ? std::string()
                   : line.substr(first, line.find_last_not_of(' ') - first + 1);
    };
    // For a line whose characters may be spread out: only their sequence is compared, not the
    // spacing.
    auto without_spaces = [&](std::size_t n) {
        std::string s = lines[n];
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    // Indices 0 to 4 are page 1, 10 to 14 page 3 and 15 to 19 page 4. Where only part of a line is
    // pinned, the rest can be reworded without touching this test.
    EXPECT_EQ(trimmed(0), "V E L M O R A N T H");
    EXPECT_EQ(without_spaces(1), "+442079460394");
    EXPECT_EQ(trimmed(2), std::string(35, '-'));
    EXPECT_NE(lines[3].find("PURNIVAX"), std::string::npos);
    EXPECT_EQ(trimmed(4), "");
    EXPECT_EQ(trimmed(10), "");
    EXPECT_EQ(lines[11], "  FLOATING ON A 14.4 NODE 24/24 - 7/7  ");
    EXPECT_EQ(trimmed(13), "");
    EXPECT_EQ(trimmed(14), "");
    // The first three lines of page 4 are joined, so a name may move between them.
    std::string credits;
    for (std::size_t n = 15; n < 18; ++n)
        credits += lines[n];
    for (const char* name : {"ZABRONIK", "GOLTAVER", "94"})
        EXPECT_NE(credits.find(name), std::string::npos) << name;
}

TEST_F(Tool, CommittedFontKeepsTheTypewritersRules) {
    const fs::path out = dir / "font_strip.bin";
    const Outcome r = run({"font", (resources / "font.txt").string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const Bytes strip = read_bytes(out);
    ASSERT_EQ(strip.size(), 5120u);

    auto pixel = [&](int code, int row, int x) { return strip[(code - 0x20) * 8 + 640 * row + x]; };
    // Copies a glyph out of the strip as 64 bytes, row by row, so that two shapes can be compared
    // as plain byte vectors.
    auto cell = [&](int code) {
        Bytes c;
        for (int row = 0; row < 8; ++row)
            for (int x = 0; x < 8; ++x)
                c.push_back(pixel(code, row, x));
        return c;
    };
    // Holds the inked shapes seen so far; insert reports false when an equal one is already there.
    // Blank glyphs are not entered, since they are all alike.
    std::set<Bytes> shapes;
    for (int code = 0x20; code <= 0x6F; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        int ink = 0, column7 = 0;
        for (int row = 0; row < 8; ++row)
            for (int x = 0; x < 8; ++x) {
                // With pixels limited to 0 and 1, the sums below are counts of inked pixels.
                ASSERT_LE(pixel(code, row, x), 1);
                ink += pixel(code, row, x);
                column7 += x == 7 ? pixel(code, row, x) : 0;
                if (row == 7) {
                    EXPECT_EQ(pixel(code, row, x), 0) << "ink in row 7";
                }
            }
        // 64 of the 80 glyphs carry ink. The space and 61h-6Fh must be blank, and that blankness
        // is what makes the page converter refuse lowercase with the stock font.
        const bool inked = code >= 0x21 && code <= 0x60;
        EXPECT_EQ(ink > 0, inked);
        // Glyphs are placed 8 pixels apart with no extra gap, so an empty rightmost column is what
        // separates neighbouring letters. These two are the exception and must reach it.
        if (code == '#' || code == '$') {
            EXPECT_GT(column7, 0) << "drawn across the whole cell";
        } else {
            EXPECT_EQ(column7, 0) << "no letter spacing";
        }
        if (inked) {
            EXPECT_TRUE(shapes.insert(cell(code)).second) << "same shape as another";
        }
    }

    // "A" is read at glyph reference 264 of the strip.
    int a_ink = 0;
    // 264 is (41h - 20h) * 8, the left edge of "A". Row 7 is left out as it has no ink.
    for (int row = 0; row < 7; ++row)
        for (int x = 0; x < 8; ++x)
            a_ink += strip[264 + 640 * row + x];
    EXPECT_GT(a_ink, 10);

    // Shapes a reader could confuse differ in a good number of pixels.
    for (const auto& [a, b] : {std::pair{'0', 'O'}, {'1', 'I'}, {'5', 'S'}, {'8', 'B'}}) {
        // The count is over the 64 pixels of the cell, position by position, so a shape that is
        // merely shifted also counts as different.
        const Bytes ca = cell(a), cb = cell(b);
        int differ = 0;
        for (std::size_t i = 0; i < ca.size(); ++i)
            differ += ca[i] != cb[i];
        EXPECT_GE(differ, 5) << a << " and " << b;
    }
}

TEST_F(Tool, BadUsageIsOneLine) {
    const std::string in = (resources / "font.txt").string();
    const std::string out = (dir / "out.bin").string();
    // In order: no command, arguments missing, one too many, an unknown command, preview with two
    // paths where it needs three, and an empty command name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"font"},
        {"font", in},
        {"font", in, out, out},
        {"fonts", in, out},
        {"preview", in, out},
        {"", in, out},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome r = run(args);
        // Status 2 is for a wrong command line; a source or file that fails gives 1, which
        // expect_one_line checks.
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the usage line free.
        EXPECT_EQ(r.stderr_text.rfind("usage: intro-textconv ", 0), 0u) << r.stderr_text;
        EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1);
        EXPECT_TRUE(listing().empty());
    }
}

TEST_F(Tool, UnreadableInputIsOneLine) {
    const fs::path missing = dir / "missing.txt", out = dir / "out.bin";
    expect_one_line(run({"pages", missing.string(), out.string()}),
                    "intro-textconv: " + missing.string() + ": No such file or directory");
    fs::create_directory(dir / "folder");
    expect_one_line(run({"font", (dir / "folder").string(), out.string()}),
                    "intro-textconv: " + (dir / "folder").string() + ": Is a directory");
    // The folder is the test's own; out.bin must not appear after either failure.
    EXPECT_EQ(listing(), std::set<std::string>{"folder"});
}

TEST_F(Tool, MalformedSourceLeavesNoOutput) {
    std::string font = read_text(resources / "font.txt");
    const std::size_t header = font.find("glyph 41");
    ASSERT_NE(header, std::string::npos);
    // The 8th row of "A": the first line of 8 characters 7 lines below.
    std::size_t row = header;
    // Starts inside the header line, so the first newline leads to row 0 and the eighth to row 7.
    // This needs the eight rows to follow their header in font.txt with no comment or empty line
    // between them.
    for (int i = 0; i < 8; ++i)
        row = font.find('\n', row) + 1;
    // Worked out from the text instead of written down, so lines added above the glyph in font.txt
    // do not break the test. The number is the newlines before the row, plus one.
    const int line = int(std::count(font.begin(), font.begin() + std::ptrdiff_t(row), '\n')) + 1;
    // Eight characters replace eight, so the row keeps its length and the ink is the only error in
    // the file.
    font.replace(row, 8, "#.......");
    write_text(dir / "font.txt", font);

    const Outcome r = run({"font", (dir / "font.txt").string(), (dir / "out.bin").string()});
    expect_one_line(r, "intro-textconv: " + (dir / "font.txt").string() + ":" +
                           std::to_string(line) +
                           ": glyph 41 row 7 has ink; the bottom row stays blank");
    EXPECT_EQ(listing(), std::set<std::string>{"font.txt"});

    // The same rule for the preview: its font is good but the page text is not, and no picture may
    // be written. A count of one also has its own wording, "1 line".
    write_text(dir / "pages.txt", "|" + std::string(39, 'A') + "|\n");
    expect_one_line(
        run({"preview", (resources / "font.txt").string(), (dir / "pages.txt").string(),
             (dir / "out.png").string()}),
        "intro-textconv: " + (dir / "pages.txt").string() + ":1: page 1 has 1 line; expected 5");
    EXPECT_EQ(listing(), (std::set<std::string>{"font.txt", "pages.txt"}));
}

// Page text is checked against a font: the stock one unless --font names
// another. The stock font's lowercase glyphs are blank, so a lowercase line
// is refused; a font that draws them lets the same line through.
TEST_F(Tool, PagesAreCheckedAgainstTheFont) {
    std::string pages = read_text(resources / "pages.txt");
    // The position just after the first '|' that begins a line, which is column 1 of that line's
    // text. It is searched for because comments may come first in pages.txt.
    const std::size_t bar = pages.find("\n|") + 2;
    const int line = int(std::count(pages.begin(), pages.begin() + std::ptrdiff_t(bar), '\n')) + 1;
    // Four characters replace four, so the line still holds 39 and the missing ink is the only
    // objection. The space among them must pass although its glyph is blank.
    pages.replace(bar, 4, "ab c");
    write_text(dir / "pages.txt", pages);
    std::string font = read_text(resources / "font.txt");
    for (const char* code : {"glyph 61", "glyph 62", "glyph 63"}) {
        // Skips to the end of the header line, whatever follows the code there, and so to the
        // glyph's first row. A single inked row is enough for the character to count as showing.
        const std::size_t row = font.find('\n', font.find(code)) + 1;
        font.replace(row, 8, "..##....");
    }
    write_text(dir / "inked.txt", font);
    const std::string in = (dir / "pages.txt").string(), out = (dir / "out.bin").string();
    const std::string refusal = "intro-textconv: " + in + ":" + std::to_string(line) +
                                ": column 1: character 'a' (61h) has a blank glyph in the font, "
                                "so it would not show";

    // The same line is expected from the default font, from the stock font named outright and from
    // the preview, so the three ways share one rule.
    expect_one_line(run({"pages", in, out}), refusal);
    expect_one_line(run({"pages", "--font", (resources / "font.txt").string(), in, out}), refusal);
    expect_one_line(run({"preview", (resources / "font.txt").string(), in, out}), refusal);
    // None of the three refusals has left an output. The next run uses the same output path, so
    // this has to be checked before it.
    EXPECT_EQ(listing(), (std::set<std::string>{"inked.txt", "pages.txt"}));
    const Outcome inked = run({"pages", "--font", (dir / "inked.txt").string(), in, out});
    EXPECT_EQ(inked.status, 0) << inked.stderr_text;
    EXPECT_EQ(read_bytes(out).size(), 800u);

    // An option without its value is a wrong command line, hence 2 and not 1.
    const Outcome no_font = run({"pages", "--font"});
    EXPECT_EQ(no_font.status, 2);
    EXPECT_EQ(no_font.stderr_text.rfind("usage: intro-textconv ", 0), 0u) << no_font.stderr_text;
}

TEST_F(Tool, UnwritableOutputIsOneLine) {
    const fs::path out = dir / "no-such-folder" / "out.bin";
    expect_one_line(run({"font", (resources / "font.txt").string(), out.string()}),
                    "intro-textconv: " + out.string() + ": the folder " +
                        (dir / "no-such-folder").string() + " does not exist");
    // The tool must not create the missing folder on its own.
    EXPECT_TRUE(listing().empty());
}

TEST_F(Tool, RefusesToOverwriteItsInput) {
    const fs::path copy = dir / "pages.txt";
    fs::copy_file(resources / "pages.txt", copy);
    const Bytes before = read_bytes(copy);
    // The extra "." makes the output path differ from the input path as text while naming the same
    // file, so comparing the two strings would not be enough to catch it.
    expect_one_line(run({"pages", copy.string(), (dir / "." / "pages.txt").string()}),
                    "intro-textconv: " + (dir / "." / "pages.txt").string() + ": is the input " +
                        copy.string() + "; not overwritten");
    EXPECT_EQ(read_bytes(copy), before);
    EXPECT_EQ(listing(), std::set<std::string>{"pages.txt"});
}

// The preview shows the panels as the typewriter leaves them: the five
// panels 91 rows high, 4 rows apart, each pixel doubled both ways; the
// grid's cells from x 4, lines 16 rows apart from row 7, glyph rows twice.
TEST_F(Tool, PreviewShowsThePanelsAsTyped) {
    const fs::path png = dir / "preview.png";
    const Outcome r = run({"preview", (resources / "font.txt").string(),
                           (resources / "pages.txt").string(), png.string()});
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // The strip and page text from the other two commands serve as the reference: the picture is
    // checked against what they store, not against a picture kept on disk.
    ASSERT_EQ(run({"font", (resources / "font.txt").string(), (dir / "f.bin").string()}).status, 0);
    ASSERT_EQ(run({"pages", (resources / "pages.txt").string(), (dir / "p.bin").string()}).status,
              0);
    const Bytes strip = read_bytes(dir / "f.bin"), text = read_bytes(dir / "p.bin");

    const testing_support::RgbImage image = testing_support::read_png_rgb(read_bytes(png));
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image.width, 640u);
    // Five panels of 91 rows and four gaps of 4 make 471 rows, doubled to 942. The width is 320
    // doubled.
    ASSERT_EQ(image.height, 942u);

    // The order matters only in that the values 0 to 3 index the colour and seen arrays below.
    enum Role { black, fill, frame, ink };
    // Works in undoubled coordinates and names the kind of pixel expected there. A panel and the
    // gap after it take 95 rows, of which the last 4 are black.
    auto expected = [&](int x, int y) {
        const int panel = y / 95, row = y % 95;
        if (row >= 91) return black;
        if (row == 0 || row == 90) return frame;
        const int line = (row - 7) / 16, glyph_row = (row - 7) % 16 / 2;
        if (row < 7 || line > 4 || (row - 7) % 16 >= 14 || x < 4 || x >= 316) return fill;
        const int column = (x - 4) / 8;
        int code = panel < 4 ? text[std::size_t(panel * 200 + line * 40 + column)]
                             : 0x20 + line * 39 + column;
        if (code > 0x6F) code = 0x20;
        return strip[std::size_t((code - 0x20) * 8 + 640 * glyph_row + (x - 4) % 8)] ? ink : fill;
    };
    // The colours are the preview's own choice; learn them from the image.
    std::array<std::uint32_t, 4> colour{};
    std::array<bool, 4> seen{};
    auto at = [&](int px, int py) { return image.at(unsigned(px), unsigned(py)); };
    int mismatches = 0;
    for (int py = 0; py < 942; ++py)
        for (int px = 0; px < 640; ++px) {
            const Role role = expected(px / 2, py / 2);
            // The first pixel of each role sets its colour, and later pixels of that role must
            // match it.
            if (!seen[role]) {
                seen[role] = true;
                colour[role] = at(px, py);
            }
            // Each mismatch is counted, but only the first five are reported one by one, so a
            // badly wrong picture does not flood the log.
            if (at(px, py) != colour[role] && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << px << "," << py << " is not role " << role;
        }
    EXPECT_EQ(mismatches, 0);
    // Without this, a picture of one single colour would pass the loop above.
    EXPECT_EQ(std::set(colour.begin(), colour.end()).size(), 4u) << "two roles share a colour";
}

}  // namespace
