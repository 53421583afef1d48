// lib/ansi and intro-term's cells: the fitter against every cell it could
// have chosen, the screen's bytes read back by a terminal emulator
// (libvterm), the SAUCE record, the advert, and the panel's text against
// what the typewriter drew into video memory.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/ansi/advert.h"
#include "lib/ansi/ansi.h"
#include "panel/panel.h"
#include "platform/model/machine.h"
#include "platform/model/session.h"
#include "platform/terminal/picture.h"
#include "resources/resources.h"
#include "tests/terminal/vt_screen.h"

namespace {

using ansi::Cell;
using ansi::Colours;

// Squared distance between a wanted colour and the one shown, summed over the channels on the 0 to
// 255 scale. No root is taken, since the results are just compared with each other. `want` stays a
// float so that a mean between two integers counts as it is: 127.5 wanted and 128 shown costs
// 0.25.
float error(ansi::Rgbf want, ansi::Rgb got) {
    const float r = want.r - float(got.r);
    const float g = want.g - float(got.g);
    const float b = want.b - float(got.b);
    return r * r + g * g + b * b;
}

// Expands the cell into the colours of its upper and lower half and adds the errors of both. A
// cell that halves_of refuses costs the largest float: it cannot win the search for the best, and
// if the fitter chose one, the comparison with the best would fail.
float cell_error(const Cell& c, ansi::Rgbf top, ansi::Rgbf bottom, Colours colours) {
    ansi::Rgb t;
    ansi::Rgb b;
    if (!ansi::halves_of(c, colours, t, b)) return std::numeric_limits<float>::max();
    return error(top, t) + error(bottom, b);
}

// The braces fix the order of the three draws (red, green, blue), so a seed gives the same colours
// on each run with the same standard library.
ansi::Rgbf random_colour(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(0, 255);
    return {d(rng), d(rng), d(rng)};
}

// `name` goes into failure messages, as the tests loop over the modes inside one TEST.
struct ModeCase {
    const char* name;
    ansi::Mode mode;
};

// The last member says whether backgrounds 8 to 15 can be shown. It is false for ansi_sys, which
// also pairs CP437 with the 16 colours, so the narrower background range and the byte charset are
// tested together.
const ModeCase mode_cases[] = {
    {"vga16", {Colours::vga16, ansi::Charset::utf8, true}},
    {"ansi_sys", {Colours::vga16, ansi::Charset::cp437, false}},
    {"xterm256", {Colours::xterm256, ansi::Charset::utf8, true}},
    {"truecolour", {Colours::truecolour, ansi::Charset::utf8, true}},
};

// One entry or more from the corners of the 6x6x6 cube and both ends of the grey ramp. In the cube
// the index is 16 + 36r + 6g + b: 202 is r 5, g 1, b 0, hence 255, 95, 0. The greys run from 8 in
// steps of 10, so 255 is 8 + 23 * 10 = 238. Indexes under 16 are left out, as terminals let their
// users change those colours.
TEST(AnsiColours, XtermTableEntries) {
    const struct {
        int index;
        ansi::Rgb rgb;
    } cases[] = {
        {16, {0, 0, 0}},        {21, {0, 0, 255}}, {196, {255, 0, 0}},     {202, {255, 95, 0}},
        {231, {255, 255, 255}}, {232, {8, 8, 8}},  {255, {238, 238, 238}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ansi::xterm256(c.index), c.rgb) << c.index;
}

// No cell of half blocks, spaces or full blocks the mode can show comes
// closer to the pair than the one chosen.
TEST(AnsiFitter, NoCellComesCloser) {
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 rng(27);
    for (const ModeCase& m : mode_cases) {
        // Trying every pair of 24-bit colours is out of reach; TruecolourIsTheMeanRounded covers
        // this mode with worked values.
        if (m.mode.colours == Colours::truecolour) continue;
        // The search spans the colours the fitter may use: 16 to 255 for xterm256, 0 to 15 for
        // vga16. Wider bounds would let the search win with a colour the fitter must not pick, and
        // narrower ones would hide a better cell.
        const int first = m.mode.colours == Colours::xterm256 ? 16 : 0;
        const int last = m.mode.colours == Colours::xterm256 ? 255 : 15;
        // Without bright backgrounds the search stops at 7 for the background, while the
        // foreground still runs to 15.
        const int bg_last = m.mode.bright_backgrounds ? last : 7;
        for (int sample = 0; sample < 40; ++sample) {
            const ansi::Rgbf top = random_colour(rng);
            const ansi::Rgbf bottom = random_colour(rng);
            const Cell chosen = ansi::half_block(top, bottom, m.mode);
            // Brute force over four characters and every colour pair: 4 * 240 * 240 = 230,400
            // cells a sample for xterm256, which is why 40 samples have to do.
            float best = std::numeric_limits<float>::max();
            for (const char32_t ch : {ansi::upper_half, ansi::lower_half, ansi::full_block, U' '})
                for (int fg = first; fg <= last; ++fg)
                    for (int bg = first; bg <= bg_last; ++bg)
                        best = std::min(best, cell_error({ch, ansi::Colour(fg), ansi::Colour(bg)},
                                                         top, bottom, m.mode.colours));
            // Errors are compared, not cells, because different cells can look the same: an upper
            // half block and a lower one with the colours swapped. The small slack leaves room for
            // float rounding between near ties.
            EXPECT_LE(cell_error(chosen, top, bottom, m.mode.colours), best + 1e-2f) << m.name;
            // A full block hides its background, so its `bg` is not held to the limit.
            if (!m.mode.bright_backgrounds && chosen.ch != ansi::full_block) {
                EXPECT_LT(chosen.bg, 8u) << m.name;
            }
        }
    }
}

// An upper half block takes the top as foreground and the bottom as background, each packed as
// 0xRRGGBB. 10.4 rounds to 0A, 200.6 to C9 and 127.5 up to 80; cutting off the fraction would give
// C8 and 7F.
TEST(AnsiFitter, TruecolourIsTheMeanRounded) {
    const Cell c = ansi::half_block({10.4f, 200.6f, 0}, {255, 0, 127.5f},
                                    {Colours::truecolour, ansi::Charset::utf8, true});
    EXPECT_EQ(c, (Cell{ansi::upper_half, 0x0AC900u, 0xFF0080u}));
}

// Each printable byte must survive the way to Unicode and back, so no two of them may share a code
// point. The control codes, 0x7F among them, are left out.
TEST(AnsiBytes, Cp437RoundTrips) {
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(ansi::cp437_of(ansi::unicode_of_cp437(static_cast<std::uint8_t>(b))), b) << b;
    }
    EXPECT_EQ(ansi::cp437_of(ansi::upper_half), 0xDF);
    EXPECT_EQ(ansi::cp437_of(U'\u250C'), 0xDA);
    EXPECT_EQ(ansi::cp437_of(U'\u00A9'), -1);
    // put_char appends, so one string holds both results: three UTF-8 bytes for the half block,
    // then the single substitute.
    std::string out;
    ansi::put_char(out, ansi::upper_half, ansi::Charset::utf8);
    ansi::put_char(out, U'\u00A9', ansi::Charset::cp437);
    EXPECT_EQ(out, "\xE2\x96\x80?");
}

// Cells of the kinds intro-term draws, at random.
std::vector<Cell> random_cells(std::mt19937& rng, int n, const ansi::Mode& mode) {
    // CP437 has all six, so no cell turns into a question mark in that charset and the same set
    // serves every mode.
    const char32_t chars[] = {ansi::upper_half, ansi::lower_half, ansi::full_block, U' ', U'A',
                              U'\u2502'};
    std::vector<Cell> cells(static_cast<std::size_t>(n));
    for (Cell& c : cells) {
        c.ch = chars[rng() % std::size(chars)];
        // Colours stay within what the mode can send: 16 + 0..239 gives 16 to 255 for xterm256,
        // and vga16 backgrounds stop at 7 without bright ones. A value outside could not be read
        // back as it was given.
        switch (mode.colours) {
            case Colours::vga16:
                c.fg = rng() % 16;
                c.bg = rng() % (mode.bright_backgrounds ? 16 : 8);
                break;
            case Colours::xterm256:
                c.fg = 16 + rng() % 240;
                c.bg = 16 + rng() % 240;
                break;
            case Colours::truecolour:
                c.fg = rng() & 0xFFFFFF;
                c.bg = rng() & 0xFFFFFF;
                break;
        }
    }
    return cells;
}

// Compares what can be seen, cell by cell, with `cells` holding `width` cells a row. `mode` tells
// the emulator which kind of colour numbers to give back, and its charset decides whether the
// bottom right cell counts.
void expect_shows(const testing_support::VtScreen& vt, const std::vector<Cell>& cells, int width,
                  int height, const ansi::Mode& mode, const char* what) {
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (mode.charset == ansi::Charset::cp437 && y == height - 1 && x == width - 1)
                continue;  // left alone: a BBS client scrolls there
            const Cell& want = cells[static_cast<std::size_t>(y) * width + x];
            const Cell got = vt.cell(x, y, mode.colours);
            // A space shows no foreground and a full block no background, so a screen may leave
            // that colour as it was to save bytes; a difference there is no failure.
            const bool same = got.ch == want.ch && (want.ch == U' ' || got.fg == want.fg) &&
                              (want.ch == ansi::full_block || got.bg == want.bg);
            // `wrong` counts every differing cell, but the first three alone are described, so
            // that a screen gone wholly wrong does not print 2,000 messages. The position is
            // printed before std::hex and so in decimal; the colours after it are in hex.
            if (!same && ++wrong < 4)
                ADD_FAILURE() << what << ": cell " << x << "," << y << " shows U+" << std::hex
                              << unsigned(got.ch) << " " << got.fg << "/" << got.bg << ", not U+"
                              << unsigned(want.ch) << " " << want.fg << "/" << want.bg;
        }
    EXPECT_EQ(wrong, 0) << what;
}

// What the screen sends, read by a terminal emulator, is what it was given,
// after a whole first screen and after changes; a screen drawn again as it
// is costs nothing.
TEST(AnsiScreen, ATerminalShowsWhatItWasGiven) {
    constexpr int w = 80;
    constexpr int h = 25;
    for (const ModeCase& m : mode_cases) {
        // Seeded anew for each mode, so that a mode's cells do not depend on the cases before it.
        std::mt19937 rng(7);
        testing_support::VtScreen vt(w, h, m.mode.charset == ansi::Charset::utf8);
        ansi::Screen screen(m.mode, w, h);
        std::vector<Cell> cells = random_cells(rng, w * h, m.mode);
        std::string bytes;
        screen.draw(cells, w, h, bytes);
        vt.feed(bytes);
        expect_shows(vt, cells, w, h, m.mode, m.name);
        // Each round changes up to 300 of the 2,000 cells (a position can come up twice). The
        // emulator keeps its picture between rounds, so a changed cell the screen failed to send
        // shows up as a stale one.
        for (int round = 0; round < 3; ++round) {
            const std::vector<Cell> other = random_cells(rng, w * h, m.mode);
            for (int i = 0; i < 300; ++i) {
                const std::size_t at = rng() % cells.size();
                cells[at] = other[at];
            }
            // Emptied so that the emulator is fed this draw's bytes alone and not the earlier ones
            // again.
            bytes.clear();
            screen.draw(cells, w, h, bytes);
            vt.feed(bytes);
            expect_shows(vt, cells, w, h, m.mode, m.name);
        }
        // The same cells a second time: the screen must find nothing changed and send no byte, not
        // even a cursor move.
        bytes.clear();
        screen.draw(cells, w, h, bytes);
        EXPECT_EQ(bytes, "") << m.name;
    }
}

TEST(AnsiScreen, CentresOnALargerTerminalAndShowsTheMiddleOfASmaller) {
    const ansi::Mode mode{Colours::xterm256, ansi::Charset::utf8, true};
    std::mt19937 rng(3);
    const std::vector<Cell> cells = random_cells(rng, 80 * 25, mode);
    // The larger leaves a margin of 10 columns and 3 rows at the top left. The smaller gives
    // offsets of -10 and -2 (-5 / 2 is cut towards zero), so its top left cell shows column 10,
    // row 2 of the picture, and of the five rows lost two are at the top and three at the bottom.
    const struct { int columns, rows; } sizes[] = {{100, 31}, {60, 20}};
    for (const auto& s : sizes) {
        testing_support::VtScreen vt(s.columns, s.rows, true);
        ansi::Screen screen(mode, s.columns, s.rows);
        std::string bytes;
        screen.draw(cells, 80, 25, bytes);
        vt.feed(bytes);
        const int ox = (s.columns - 80) / 2;
        const int oy = (s.rows - 25) / 2;
        for (int y = 0; y < s.rows; ++y)
            for (int x = 0; x < s.columns; ++x) {
                // From the terminal's cell back to the picture's; outside 0..79 and 0..24 lies the
                // margin, which must be blank.
                const int sx = x - ox;
                const int sy = y - oy;
                const Cell got = vt.cell(x, y, mode.colours);
                if (sx < 0 || sx >= 80 || sy < 0 || sy >= 25) {
                    ASSERT_EQ(got.ch, U' ') << x << "," << y;
                    ASSERT_EQ(got.bg, 16u) << x << "," << y;  // the cube's black
                } else {
                    // The character is enough to prove the position; ATerminalShowsWhatItWasGiven
                    // compares the colours.
                    ASSERT_EQ(got.ch, cells[static_cast<std::size_t>(sy) * 80 + sx].ch)
                        << x << "," << y;
                }
            }
    }
}

// A note covers the middle of the bottom row, over the picture, from the
// draw after it is set until the draw after it is taken away; cut at the
// terminal's width, and in CP437 still never in the bottom right cell.
TEST(AnsiScreen, ANoteCoversTheBottomRowUntilTakenAway) {
    std::mt19937 rng(5);
    // The first note is 11 characters in 60 columns, so it starts at (60 - 11) / 2 = 24. The
    // second has 15 for 11 columns and starts at 0, cut to "needs 80x25".
    const struct {
        ansi::Mode mode;
        int columns;
        const char* note;
        int left;  // where the note starts
    } cases[] = {
        {{Colours::xterm256, ansi::Charset::utf8, true}, 60, "needs 80x25", 24},
        {{Colours::vga16, ansi::Charset::cp437, false}, 11, "needs 80x25 now", 0},
    };
    for (const auto& c : cases) {
        const int rows = 20;
        const std::vector<Cell> cells = random_cells(rng, 80 * 25, c.mode);
        testing_support::VtScreen vt(c.columns, rows, c.mode.charset == ansi::Charset::utf8);
        ansi::Screen screen(c.mode, c.columns, rows);
        std::string bytes;
        screen.draw(cells, 80, 25, bytes);
        // Foreground 0 on background 7, the colours the expected cells are given below.
        screen.set_note(c.note, 0, 7);
        // Both draws go into one buffer that is fed once, so the emulator sees the picture first
        // and then the note over it.
        screen.draw(cells, 80, 25, bytes);
        vt.feed(bytes);
        // The picture's middle part: its columns and rows from here.
        const int ox = (80 - c.columns) / 2;
        // Positive here, being the part of the picture cut off: 25 - 20 leaves 2 rows above,
        // matching the screen's own centring.
        const int oy = (25 - rows) / 2;
        std::vector<Cell> middle;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < c.columns; ++x)
                middle.push_back(cells[static_cast<std::size_t>(y + oy) * 80 + x + ox]);
        std::vector<Cell> noted = middle;
        const std::string note = std::string(c.note).substr(0, c.columns);
        for (std::size_t i = 0; i < note.size(); ++i)
            noted[static_cast<std::size_t>(rows - 1) * c.columns + c.left + i] = {
                static_cast<char32_t>(note[i]), 0, 7};
        expect_shows(vt, noted, c.columns, rows, c.mode, c.note);
        // expect_shows passes over this cell in CP437, so it is checked here: the cut note's last
        // character, a 5, would land in it, and it must have stayed blank.
        if (c.mode.charset == ansi::Charset::cp437) {
            EXPECT_EQ(vt.cell(c.columns - 1, rows - 1, c.mode.colours).ch, U' ');
        }
        bytes.clear();
        // An empty note takes the old one away; the next draw has to send the picture's cells
        // under it again, although the picture itself has not changed.
        screen.set_note("", 0, 7);
        screen.draw(cells, 80, 25, bytes);
        vt.feed(bytes);
        expect_shows(vt, middle, c.columns, rows, c.mode, c.note);
    }
}

// --- The advert --------------------------------------------------------------

// Pages of the intro's form from 20 lines of up to 39 characters.
ansi::Bytes pages_of(const std::vector<std::string>& lines) {
    // Each line is cut or padded to 39 characters and gets one code after it, 40 bytes in all and
    // 800 for the 20 lines. Every fifth line ends its page, which makes four pages; lines not
    // given are blank.
    ansi::Bytes pages;
    for (std::size_t i = 0; i < 20; ++i) {
        std::string line = i < lines.size() ? lines[i] : "";
        line.resize(39, ' ');
        pages.insert(pages.end(), line.begin(), line.end());
        pages.push_back(i % 5 == 4 ? text_code::end_of_page : text_code::end_of_line);
    }
    return pages;
}

// The dollar sign ends the text, as DOS's print-string call expects.
ansi::Bytes message_of(const std::string& text) {
    ansi::Bytes m(text.begin(), text.end());
    m.push_back('$');
    return m;
}

// The title comes from the first line with letters, passing over blanks and rules; letters set
// apart by single spaces are closed up, and a wider gap becomes one space. The board's name is
// taken from the message line that starts with the title in any case, up to its colon and in the
// message's spelling. Without such a line the title serves. The last case is cut at 20 characters,
// the width of SAUCE's group field.
TEST(AnsiAdvert, TitleAndBoardName) {
    const struct {
        std::vector<std::string> lines;
        std::string message, title, group;
    } cases[] = {
        {{"          V E L M O R A N T H"},
         "A\r\nB\r\nC\r\nVeLMoRaNTH: +44 20 - SySoP X\r\n",
         "VELMORANTH",
         "VeLMoRaNTH"},
        {{"", "  ---------------", "   NIGHT OWL BBS   "},
         "one line, no name\r\n",
         "NIGHT OWL BBS",
         "NIGHT OWL BBS"},
        {{"T H E   O W L"},
         "x\r\nTHE OWL OF THE NIGHT SKIES: 555\r\n",
         "THE OWL",
         "THE OWL OF THE NIGHT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ansi::advert_title(pages_of(c.lines)), c.title);
        EXPECT_EQ(ansi::board_name(message_of(c.message), pages_of(c.lines)), c.group);
    }
}

TEST(AnsiAdvert, SauceRecordRoundTrips) {
    ansi::Sauce s;
    s.title = "VELMORANTH";
    s.group = "VeLMoRaNTH";
    s.date = "19940704";
    s.file_size = 70000;
    s.lines = 50;
    const ansi::Bytes record = ansi::sauce_record(s);
    ASSERT_EQ(record.size(), ansi::sauce_size);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 7), "SAUCE00");
    // The fields where every SAUCE reader looks for them.
    EXPECT_EQ(std::string(record.begin() + 82, record.begin() + 90), "19940704");
    // The size is stored low byte first. 70000 is 0x011170, so it needs the third byte and would
    // catch a size cut to 16 bits.
    EXPECT_EQ(record[90] | record[91] << 8 | record[92] << 16, 70000);
    EXPECT_EQ(record[96], 80);
    EXPECT_EQ(record[98], 50);
    // With five bytes in front, the record has to be found from the file's end; the 200 bytes
    // without one must be refused.
    ansi::Bytes file = record;
    file.insert(file.begin(), 5, 'x');
    ansi::Sauce back;
    ASSERT_TRUE(ansi::read_sauce(file, back));
    EXPECT_EQ(back, s);
    EXPECT_FALSE(ansi::read_sauce(ansi::Bytes(200, 'x'), back));
}

// The advert's input made from the built-in resources. The message is copied up to its dollar
// sign, which is then put back, so that it ends as message_of's does.
exe::Stored stock_stored() {
    exe::Stored s;
    s.picture.assign(picture_file, picture_file + picture_file_size);
    s.font.assign(font_strip, font_strip + font_strip_size);
    s.pages.assign(page_text, page_text + page_text_size);
    for (const char* c = exit_message; *c != '$'; ++c)
        s.message.push_back(static_cast<std::uint8_t>(*c));
    s.message.push_back('$');
    return s;
}

// The .ANS read by a terminal emulator as a BBS client shows it is the
// advert's cells, whose logo PSNR is the one reported.
TEST(AnsiAdvert, AViewerShowsItsCells) {
    const exe::Stored stored = stock_stored();
    ansi::Bytes file;
    ASSERT_EQ(ansi::make_advert(stored, "20270101", file), "");
    std::vector<Cell> cells;
    int rows = 0;
    // The cells are worked out from the same input without going through the file's bytes, and
    // serve as the expected picture.
    ASSERT_EQ(ansi::advert_cells(stored, cells, rows), "");
    ansi::Sauce sauce;
    ASSERT_TRUE(ansi::read_sauce(file, sauce));
    EXPECT_EQ(sauce.lines, rows);
    EXPECT_EQ(sauce.title, "VELMORANTH");
    EXPECT_EQ(sauce.group, "VeLMoRaNTH");
    // The recorded size counts the bytes before the end-of-file character, so it is also that
    // character's index, and what is fed to the emulator stops just short of it.
    ASSERT_EQ(file[sauce.file_size], 0x1A);
    // As tall as the advert, so that no row scrolls away before it is compared.
    testing_support::VtScreen vt(ansi::advert_columns, rows, false);
    vt.feed(std::string(file.begin(), file.begin() + sauce.file_size));
    // The file is CP437, yet utf8 is named here: expect_shows uses the charset just to pass over
    // the bottom right cell, and in the advert that cell has to be right too.
    expect_shows(vt, cells, ansi::advert_columns, rows,
                 {Colours::vga16, ansi::Charset::utf8, false}, "advert");
    EXPECT_EQ(vt.row(ansi::advert_logo_rows + 1).substr(20, 39),
              U"          V E L M O R A N T H          ");
}

// --- intro-term's panel ------------------------------------------------------

// A terminal smaller than the screen names the size needed, and its own when
// there is room for both.
TEST(TerminalSize, ASmallerTerminalSaysWhatItNeeds) {
    // Being short in one direction is enough for a note, as 80x24 and 100x10 show. The long form
    // takes 46 characters, so it fits 60 columns but not 40, where the short one is used.
    const struct {
        int columns, rows;
        const char* note;
    } cases[] = {
        {80, 25, ""},
        {132, 50, ""},
        {60, 20, "intro-term needs 80x25; this terminal is 60x20"},
        {80, 24, "intro-term needs 80x25; this terminal is 80x24"},
        {100, 10, "intro-term needs 80x25; this terminal is 100x10"},
        {40, 25, "needs 80x25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(term::size_note(c.columns, c.rows), c.note) << c.columns << "x" << c.rows;
}

// The panel's text, followed through the typewriter's history, is what the
// typewriter drew into video memory: each cell's pixels are its glyph in its
// shade on the fill, through a page change too (the last page's text stays
// until the new one covers it).
TEST(TerminalPanel, FollowsWhatTheTypewriterDrew) {
    auto machine = std::make_unique<model::Machine>();
    auto text = std::make_unique<term::PanelText>();
    model::Session session;
    session.start(*machine);
    // Followed once before the first step, so that the panel's text starts from the same state as
    // the typewriter.
    text->follow(session.typer(), font_strip);
    // In rising order, since the session only steps forward. They fall early in the first page,
    // just before and after the page change, further into the second page and in the third.
    const long checks[] = {1,
                           51,
                           300,
                           frames_per_page - 1,
                           frames_per_page + 3,
                           frames_per_page + 161,
                           2 * frames_per_page + 99};
    long frame = 0;
    for (const long check : checks) {
        while (frame < check) {
            session.step();
            text->follow(session.typer(), font_strip);
            ++frame;
        }
        int wrong = 0;
        for (int l = 0; l < panel::text_lines; ++l)
            for (int c = 0; c < panel::text_columns; ++c) {
                const term::PanelText::Glyph& g = text->at(l, c);
                // The cell's top left pixel, counted through the whole screen in reading order.
                const int base = panel::first_cell + panel::cell_step * c + panel::line_step * l;
                for (int r = 0; r < glyph_rows_drawn; ++r)
                    for (int x = 0; x < glyph_cell_size; ++x) {
                        // Until eight characters are placed on a page, a blank
                        // history entry paints over the panel's corner, the left
                        // half of the first cell's top.
                        if (l == 0 && c == 0 && x < 4) continue;
                        // Glyph rows lie two pixel rows apart, hence the 2; the rows between them
                        // are not compared.
                        const int p = base + 2 * row_pixels * r + x;
                        // Video memory is unchained: neighbouring pixels lie in neighbouring
                        // planes and four share an address. Pixel 1283 is in plane 3 at address
                        // 320.
                        const uint8_t shown =
                            machine->vga.plane_byte(p % 4, static_cast<uint16_t>(p / 4));
                        // A space is taken as blank without a look into the font; for other
                        // characters a nonzero font entry is ink and gets the glyph's shade.
                        const bool ink = g.ch != U' ' &&
                                         font_strip[font_strip_index(
                                             static_cast<uint8_t>(g.ch), static_cast<uint16_t>(r),
                                             static_cast<uint16_t>(x))] != 0;
                        const uint8_t want = ink ? g.shade : panel::fill_colour;
                        if (shown != want && ++wrong < 3)
                            ADD_FAILURE() << "frame " << check << " line " << l << " column " << c
                                          << ": pixel " << x << "," << r << " is " << int(shown)
                                          << ", not " << int(want);
                    }
            }
        EXPECT_EQ(wrong, 0) << "frame " << check;
        // The pixels would also agree if both sides had stayed empty; this makes sure that the
        // title has really been typed by then, 19 characters from column 10.
        if (check == 300) {
            EXPECT_EQ(text->line(0).substr(10, 19), U"V E L M O R A N T H");
        }
    }
}

}  // namespace
