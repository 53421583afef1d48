// The converters on sources built in the test: every malformed input is
// refused with the exact "file:line: reason" line, and the forms a sysop's
// editor may produce (CR LF ends, trailing blanks, comments) convert alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/text/textconv.h"

namespace {

using Lines = std::vector<std::string>;

// The end follows the last line too, so a test that wants a source without a final line end must
// cut it off afterwards. An empty list gives an empty string.
std::string join(const Lines& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// Only the low 8 bits are used, and the digits are upper case: 4Ah gives "4A".
std::string hex2(int value) {
    const char* digits = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

// Pixel x of row r of the test font's glyph for `code`: a pattern that
// differs per code and row, with row 7 blank.
bool test_ink(int code, int r, int x) {
    // The & binds before the &&, so this is row < 7 and the chosen bit set. For code 21h, row 0,
    // the value is 231 (11100111b), and bits 0 to 4 then 0 to 2 give "###..###". The value grows
    // by 3 per row, so its low five bits cannot be zero in two adjacent rows. That leaves ink in
    // each glyph, the space included, which test_strip's callers count on.
    return r < 7 && ((code * 7 + r * 3) >> (x % 5)) & 1;
}

// 80 glyphs of 9 lines each: glyph i's header is line 9i + 1.
Lines font_lines() {
    Lines lines;
    for (int code = 0x20; code <= 0x6F; ++code) {
        lines.push_back("glyph " + hex2(code));
        for (int r = 0; r < 8; ++r) {
            std::string row;
            for (int x = 0; x < 8; ++x)
                row += test_ink(code, r, x) ? '#' : '.';
            lines.push_back(row);
        }
    }
    return lines;
}

// Line l of page p: 39 characters running through all of 20h-6Fh.
std::string test_text(int p, int l) {
    std::string text;
    for (int c = 0; c < 39; ++c)
        text += char(0x20 + (p * 5 * 39 + l * 39 + c) % 0x50);
    return text;
}

// 4 pages of 5 lines with "---" between: page p's line l is line 6p + l + 1.
Lines page_lines() {
    Lines lines;
    for (int p = 0; p < 4; ++p) {
        if (p) lines.push_back("---");
        for (int l = 0; l < 5; ++l)
            lines.push_back("|" + test_text(p, l) + "|");
    }
    return lines;
}

// The test font converted, with the glyphs for `blank` left without ink.
std::vector<std::uint8_t> test_strip(const std::string& blank = "") {
    // For 'a' the header is at index 9 * 65 = 585 and its rows are 586 to 593; r starts at 1 to
    // leave the header alone. Characters in `blank` must lie in 20h-6Fh, or the index leaves the
    // list.
    Lines lines = font_lines();
    for (const char c : blank)
        for (int r = 1; r <= 8; ++r)
            lines[std::size_t(9 * (c - 0x20) + r)] = "........";
    std::vector<std::uint8_t> strip;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(text::convert_font("font.txt", join(lines), strip), "");
    return strip;
}

TEST(FontSource, ConvertsEveryCellToItsPlaceInTheStrip) {
    std::vector<std::uint8_t> strip;
    ASSERT_EQ(text::convert_font("font.txt", join(font_lines()), strip), "");
    // 80 glyphs of 8 by 8 pixels at one byte a pixel: 80 * 64 = 5120.
    ASSERT_EQ(strip.size(), 5120u);
    // The strip is a single picture 640 pixels wide with the glyphs side by side, so the next row
    // of the same glyph is 640 bytes on. For code 41h, row 2, x 3 the index is 33 * 8 + 1280 + 3 =
    // 1547.
    for (int code = 0x20; code <= 0x6F; ++code)
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(strip[(code - 0x20) * 8 + 640 * r + x], test_ink(code, r, x) ? 1 : 0)
                    << "code " << hex2(code) << " row " << r << " x " << x;
}

TEST(FontSource, EditorVariantsConvertAlike) {
    std::vector<std::uint8_t> plain, variant;
    ASSERT_EQ(text::convert_font("font.txt", join(font_lines()), plain), "");

    // The two headers are changed while the indices still match font_lines(): 9 * 2Ah is the
    // header of glyph 4A, here with a lower-case hex digit. The insertions come after, the higher
    // position first, so that the second does not shift the place meant for the first. The comment
    // lands between rows 1 and 2, and the empty line between the header and row 0.
    Lines lines = font_lines();
    lines[0] = "glyph 20   space, with a comment";
    lines[9 * 0x2A] = "glyph 4a";
    lines.insert(lines.begin() + 3, "; a comment between rows");
    lines.insert(lines.begin() + 1, "");
    // The blanks also go on the inserted lines, so the empty line becomes one of spaces and tabs
    // only.
    for (std::string& line : lines)
        line += " \t";
    std::string text = join(lines, "\r\n");
    text.resize(text.size() - 2);  // no line end after the last row
    ASSERT_EQ(text::convert_font("font.txt", text, variant), "");
    EXPECT_EQ(variant, plain);
}

// One refusal case, shared by the font and page tests. The edit damages a fresh copy of a good
// source, which is then joined with `end` and converted; the result must equal `expected` in full,
// file name and line number included.
struct Malformed {
    const char* what;
    std::function<void(Lines&)> edit;
    std::string expected;
    // The default lets a case leave this out; the CR-only cases pass "\r" and edit nothing.
    const char* end = "\n";  // each line's end in the source
};

TEST(FontSource, RefusesMalformedSources) {
    const std::vector<Malformed> cases = {
        {"empty", [](Lines& l) { l.clear(); },
         "font.txt:1: font ends after 0 glyphs; expected 80 (20-6F)"},
        {"no header first", [](Lines& l) { l[0] = "space"; },
         "font.txt:1: expected the header 'glyph 20'"},
        {"byte order mark", [](Lines& l) { l[0] = "\xEF\xBB\xBFglyph 20"; },
         "font.txt:1: the file starts with a UTF-8 byte-order mark (EF BB BF); save it as plain "
         "ASCII without one"},
        {"CR-only line ends", [](Lines&) {},
         "font.txt:1: the lines end in CR alone; save the file with LF or CR LF line ends", "\r"},
        {"bad hex digit", [](Lines& l) { l[0] = "glyph 2G"; },
         "font.txt:1: bad glyph header; write 'glyph XX' with XX two hex digits"},
        {"three digits", [](Lines& l) { l[0] = "glyph 200"; },
         "font.txt:1: bad glyph header; write 'glyph XX' with XX two hex digits"},
        {"no space", [](Lines& l) { l[0] = "glyph20"; },
         "font.txt:1: bad glyph header; write 'glyph XX' with XX two hex digits"},
        {"one digit", [](Lines& l) { l[0] = "glyph 2"; },
         "font.txt:1: bad glyph header; write 'glyph XX' with XX two hex digits"},
        {"out of order", [](Lines& l) { l[9] = "glyph 22"; },
         "font.txt:10: glyph 22 out of order; expected glyph 21"},
        {"header missing", [](Lines& l) { l.erase(l.begin() + 9); },
         "font.txt:10: glyph 20 has more than 8 rows"},
        {"nine rows", [](Lines& l) { l.insert(l.begin() + 9, "........"); },
         "font.txt:10: glyph 20 has more than 8 rows"},
        {"seven rows", [](Lines& l) { l.erase(l.begin() + 10); },
         "font.txt:18: glyph 21 has 7 rows; expected 8"},
        {"row too short", [](Lines& l) { l[10] = "#######"; },
         "font.txt:11: glyph 21 row 0 holds 7 characters; expected 8"},
        {"row too long", [](Lines& l) { l[12] = "#########"; },
         "font.txt:13: glyph 21 row 2 holds 9 characters; expected 8"},
        {"wrong character", [](Lines& l) { l[10] = "##x....."; },
         "font.txt:11: glyph 21 row 0: character 'x' (78h) is not '#' or '.'"},
        {"tab inside a row", [](Lines& l) { l[10] = "##\t....."; },
         "font.txt:11: glyph 21 row 0: byte 09h is not '#' or '.'"},
        {"NUL inside a row", [](Lines& l) { l[10] = std::string("##\0.....", 8); },
         "font.txt:11: glyph 21 row 0: byte 00h is not '#' or '.'"},
        {"ink in row 7", [](Lines& l) { l[17] = ".......#"; },
         "font.txt:18: glyph 21 row 7 has ink; the bottom row stays blank"},
        {"last glyph missing", [](Lines& l) { l.resize(l.size() - 9); },
         "font.txt:711: font ends after 79 glyphs; expected 80 (20-6F)"},
        {"last glyph cut short", [](Lines& l) { l.resize(l.size() - 3); },
         "font.txt:717: glyph 6F has 5 rows; expected 8"},
        {"glyph past 6F", [](Lines& l) { l.push_back("glyph 70"); },
         "font.txt:721: glyph 70 after the last glyph 6F; the font holds exactly 80 glyphs"},
        {"text after the font", [](Lines& l) { l.push_back("end"); },
         "font.txt:721: text after the last glyph 6F"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since the edits change the list in place.
        Lines lines = font_lines();
        c.edit(lines);
        // A marker value: a refused source must leave the caller's vector as it was.
        std::vector<std::uint8_t> out = {42};
        EXPECT_EQ(text::convert_font("font.txt", join(lines, c.end), out), c.expected);
        EXPECT_EQ(out, std::vector<std::uint8_t>{42}) << "output touched on failure";
    }
}

TEST(PageSource, StoresLinesWithTheirControlCodes) {
    std::vector<std::uint8_t> text;
    // The page converter takes a converted font strip as well, to look up whether a character has
    // ink. The full test font has ink in each glyph, so the whole range 20h-6Fh passes here.
    ASSERT_EQ(text::convert_pages("pages.txt", join(page_lines()), test_strip(), text), "");
    std::vector<std::uint8_t> expected;
    for (int p = 0; p < 4; ++p)
        for (int l = 0; l < 5; ++l) {
            // The characters are stored under their own codes, and the bars that enclose them in
            // the source are dropped.
            for (const char c : test_text(p, l))
                expected.push_back(std::uint8_t(c));
            // One control byte follows each line: 02h after a page's fifth line, 01h after the
            // others. A line thus takes 40 bytes, a page 200 and the text 800. The "---"
            // separators leave nothing of their own.
            expected.push_back(l == 4 ? 0x02 : 0x01);
        }
    EXPECT_EQ(text, expected);
}

TEST(PageSource, EditorVariantsConvertAlike) {
    std::vector<std::uint8_t> plain, variant;
    ASSERT_EQ(text::convert_pages("pages.txt", join(page_lines()), test_strip(), plain), "");

    Lines lines = page_lines();
    // Inserted from back to front so that each index still refers to the original list: 11 is the
    // separator after page 2, 6 is page 2's first line, and the last insertion goes before page 1.
    lines.insert(lines.begin() + 11, "");
    lines.insert(lines.begin() + 6, "; page 2");
    lines.insert(lines.begin(), "   ");
    for (std::string& line : lines)
        line += "\t ";
    std::string text = join(lines, "\r\n");
    // Drops the final CR LF, so the source ends in the blanks added to its last line.
    text.resize(text.size() - 2);
    ASSERT_EQ(text::convert_pages("pages.txt", text, test_strip(), variant), "");
    EXPECT_EQ(variant, plain);
}

TEST(PageSource, RefusesMalformedSources) {
    const std::string line39(39, 'A');
    // Makes an edit that replaces the first line with the given text between bars. The inner
    // lambda captures the text by value because it is stored in the case list and runs after this
    // call has returned.
    auto with_text = [](std::string text) { return [text](Lines& l) { l[0] = "|" + text + "|"; }; };
    const std::vector<Malformed> cases = {
        {"empty", [](Lines& l) { l.clear(); }, "pages.txt:1: page 1 has 0 lines; expected 5"},
        {"separator first", [](Lines& l) { l.insert(l.begin(), "---"); },
         "pages.txt:1: page 1 has 0 lines; expected 5"},
        {"no bars", [&](Lines& l) { l[0] = line39; },
         "pages.txt:1: expected a text line ('|', 39 characters, '|') or the separator '---'"},
        {"long separator", [](Lines& l) { l[5] = "----"; },
         "pages.txt:6: expected a text line ('|', 39 characters, '|') or the separator '---'"},
        {"no closing bar", [&](Lines& l) { l[0] = "|" + line39; },
         "pages.txt:1: text line has no closing '|'"},
        {"a lone bar", [](Lines& l) { l[0] = "|"; }, "pages.txt:1: text line has no closing '|'"},
        {"38 characters", with_text(std::string(38, 'A')),
         "pages.txt:1: text line holds 38 characters between the bars; expected 39"},
        {"40 characters", with_text(std::string(40, 'A')),
         "pages.txt:1: text line holds 40 characters between the bars; expected 39"},
        {"no characters", with_text(""),
         "pages.txt:1: text line holds 0 characters between the bars; expected 39"},
        {"tilde", with_text("ABCD~" + std::string(34, ' ')),
         "pages.txt:1: column 5: character '~' (7Eh) is outside 20h-6Fh, the codes the font holds"},
        {"lowercase past 6Fh", with_text("z" + std::string(38, ' ')),
         "pages.txt:1: column 1: character 'z' (7Ah) is outside 20h-6Fh, the codes the font holds"},
        {"a bar inside", with_text(std::string(19, 'A') + "|" + std::string(19, 'A')),
         "pages.txt:1: column 20: character '|' (7Ch) is outside 20h-6Fh, the codes the font "
         "holds"},
        {"tab", with_text(std::string(10, ' ') + "\t" + std::string(28, ' ')),
         "pages.txt:1: column 11: byte 09h is outside 20h-6Fh, the codes the font holds"},
        {"lone CR", with_text("AB\rCD" + std::string(34, ' ')),
         "pages.txt:1: column 3: byte 0Dh is outside 20h-6Fh, the codes the font holds"},
        {"UTF-8", with_text("\xC3\x89" + std::string(37, 'E')),
         "pages.txt:1: column 1: byte C3h is outside 20h-6Fh, the codes the font holds"},
        {"control code", with_text("\x02" + std::string(38, ' ')),
         "pages.txt:1: column 1: byte 02h is outside 20h-6Fh, the codes the font holds"},
        {"byte order mark", [](Lines& l) { l.insert(l.begin(), "\xEF\xBB\xBF; pages"); },
         "pages.txt:1: the file starts with a UTF-8 byte-order mark (EF BB BF); save it as plain "
         "ASCII without one"},
        {"CR-only line ends", [](Lines&) {},
         "pages.txt:1: the lines end in CR alone; save the file with LF or CR LF line ends", "\r"},
        {"six lines", [&](Lines& l) { l.insert(l.begin() + 5, "|" + line39 + "|"); },
         "pages.txt:6: page 1 has more than 5 lines"},
        {"four lines", [](Lines& l) { l.erase(l.begin() + 4); },
         "pages.txt:5: page 1 has 4 lines; expected 5"},
        {"three pages", [](Lines& l) { l.resize(l.size() - 6); },
         "pages.txt:17: the text ends after page 3; expected 4 pages"},
        {"last page short", [](Lines& l) { l.pop_back(); },
         "pages.txt:22: page 4 has 4 lines; expected 5"},
        {"separator at the end", [](Lines& l) { l.push_back("---"); },
         "pages.txt:24: separator after page 4; the text holds exactly 4 pages"},
        {"fifth page",
         [&](Lines& l) {
             l.push_back("---");
             for (int i = 0; i < 5; ++i)
                 l.push_back("|" + line39 + "|");
         },
         "pages.txt:24: separator after page 4; the text holds exactly 4 pages"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = page_lines();
        c.edit(lines);
        // As in the font test, the marker shows that a refusal leaves the output alone.
        std::vector<std::uint8_t> out = {42};
        EXPECT_EQ(text::convert_pages("pages.txt", join(lines, c.end), test_strip(), out),
                  c.expected);
        EXPECT_EQ(out, std::vector<std::uint8_t>{42}) << "output touched on failure";
    }
}

// Only characters that show may be typed: a code whose glyph is blank in the
// font (lowercase, in the stock font) is refused where it first occurs; the
// space is always allowed. The test text's first 'a' is line 2, column 27.
TEST(PageSource, AcceptsExactlyTheCharactersWithInk) {
    // `blank` lists the characters whose glyphs lose their ink. The order in the string does not
    // matter: with "ba " the first refused character is still 'a', at column 27, because 'b'
    // follows it in the text at column 28.
    const struct {
        const char* blank;
        std::string expected;
    } cases[] = {
        {"", ""},
        {" ", ""},
        {"a",
         "pages.txt:2: column 27: character 'a' (61h) has a blank glyph in the font, so it "
         "would not show"},
        {"ba ",
         "pages.txt:2: column 27: character 'a' (61h) has a blank glyph in the font, so "
         "it would not show"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("blank: '") + c.blank + "'");
        std::vector<std::uint8_t> out;
        EXPECT_EQ(text::convert_pages("pages.txt", join(page_lines()), test_strip(c.blank), out),
                  c.expected);
    }
}

}  // namespace
