/*
 * Fits colours and pictures to what a terminal can show, and turns the resulting cells into escape
 * sequences and characters. A picture goes through box_filter to two means for each cell,
 * half_block picks a character and two colours for the pair, and Screen sends the cells through
 * put_cell: cursor move, then colours, then character. Fitting and psnr share one squared RGB
 * distance, so they measure the same error. Screen's record of cells, cursor and colours has to
 * match the real terminal, so anything else that writes to it calls for invalidate before the next
 * draw. The panel functions only change the cell array and send nothing.
 */
#include "lib/ansi/ansi.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ansi {

// The order is that of the SGR digits: entry n is what 30 + n sets and entry n + 8 is its bright
// form. The byte code below computes parameters from the index alone, so reordering the table
// would make the fit and the output disagree.
const Rgb vga16[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

namespace {

// The cube's six levels, as xterm defines them.
constexpr std::uint8_t cube_level[6] = {0, 95, 135, 175, 215, 255};
constexpr int first_cube = 16;
// The cube takes 6 * 6 * 6 = 216 entries from 16 on, so the greys start at 232.
constexpr int first_grey = 232;

// Squared, with no root: the errors of two halves can then be added up, and psnr can use the sum
// directly as its squared error.
float distance(Rgbf a, Rgb b) {
    const float dr = a.r - float(b.r);
    const float dg = a.g - float(b.g);
    const float db = a.b - float(b.b);
    return dr * dr + dg * dg + db * db;
}

// Clamped before the cast, because converting a float outside 0-255 to a byte is undefined.
std::uint8_t to_byte(float v) {
    const float r = std::round(v);
    return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

Colour pack(Rgb c) {
    return (Colour{c.r} << 16) | (Colour{c.g} << 8) | c.b;
}

// The palette index of `colours` nearest `c`, from `first` to `last`
// inclusive, leaving out the one `except` (-1 for none).
Colour nearest_index(Rgbf c, Colours colours, int first, int last, long except = -1) {
    // Starting from `first` means an empty range still returns an index.
    Colour best = static_cast<Colour>(first);
    float best_d = std::numeric_limits<float>::max();
    for (int i = first; i <= last; ++i) {
        if (i == except) continue;
        const float d = distance(c, rgb_of(static_cast<Colour>(i), colours));
        // Strictly less, so of two equally near entries the lower index wins.
        if (d < best_d) {
            best_d = d;
            best = static_cast<Colour>(i);
        }
    }
    return best;
}

// The candidates' range of a palette mode.
void palette_range(Colours colours, int limit, int& first, int& last) {
    // `limit` has no effect here; it caps the 16-colour indices only. Truecolour has no palette,
    // so callers deal with it before they ask for a range.
    if (colours == Colours::xterm256) {
        first = first_cube;
        last = 255;
    } else {
        first = 0;
        last = limit - 1;
    }
}

// The cell of an ANSI.SYS 16-colour terminal nearest the pair: an upper or
// a lower half block (the bright colour in front, one of the eight behind)
// or a full block of one colour.
Cell half_block_eight_backgrounds(Rgbf top, Rgbf bottom) {
    // The two halves' errors simply add up, so each half can be fitted alone: the one drawn in the
    // foreground from all 16 colours, the one left to the background from the first eight. Top red
    // (1) and bottom yellow (11) cost nothing as a lower half block, yellow in front of red, while
    // an upper half block would have to show the yellow as one of the dark colours.
    const Colour top16 = nearest_index(top, Colours::vga16, 0, 15);
    const Colour bottom16 = nearest_index(bottom, Colours::vga16, 0, 15);
    const Colour top8 = nearest_index(top, Colours::vga16, 0, 7);
    const Colour bottom8 = nearest_index(bottom, Colours::vga16, 0, 7);
    const float upper = distance(top, vga16[top16]) + distance(bottom, vga16[bottom8]);
    const float lower = distance(top, vga16[top8]) + distance(bottom, vga16[bottom16]);
    // One colour for both halves is tried as well, since a bright colour can't be a background:
    // for a white pair both half blocks leave one half at grey AAh, an error of 3 * 85 * 85 =
    // 21675, where a full block in colour 15 has none.
    Colour whole = 0;
    float full = std::numeric_limits<float>::max();
    for (Colour i = 0; i < 16; ++i) {
        const float d = distance(top, vga16[i]) + distance(bottom, vga16[i]);
        if (d < full) {
            full = d;
            whole = i;
        }
    }
    // Ties go to the single colour. A dark one becomes a space, which needs only its background
    // set; a bright one has to be a full block, whose background of 0 never shows.
    if (full <= upper && full <= lower)
        return whole < 8 ? Cell{U' ', whole, whole} : Cell{full_block, whole, 0};
    if (upper <= lower) return Cell{upper_half, top16, bottom8};
    return Cell{lower_half, bottom16, top8};
}

}  // namespace

// Takes 16-255 only: a lower index would reach before cube_level, and rgb_of keeps those away.
// Index 202 is 186 in the cube, digits 5, 1 and 0 in base 6, so (255, 95, 0). The greys run from 8
// to 238.
Rgb xterm256(int index) {
    if (index >= first_grey) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (index - first_grey));
        return {v, v, v};
    }
    const int i = index - first_cube;
    return {cube_level[i / 36], cube_level[(i / 6) % 6], cube_level[i % 6]};
}

Rgb rgb_of(Colour colour, Colours colours) {
    switch (colours) {
        case Colours::vga16:
            return vga16[colour & 15];
        case Colours::xterm256:
            // Entries 0-15 vary with the terminal's settings; they are taken here to show as the
            // VGA table.
            return colour < first_cube ? vga16[colour & 15] : xterm256(static_cast<int>(colour));
        case Colours::truecolour:
            break;
    }
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}

Colour nearest(Rgbf c, Colours colours, int limit) {
    if (colours == Colours::truecolour) return pack({to_byte(c.r), to_byte(c.g), to_byte(c.b)});
    int first = 0;
    int last = 0;
    palette_range(colours, limit, first, last);
    return nearest_index(c, colours, first, last);
}

Cell half_block(Rgbf top, Rgbf bottom, const Mode& mode) {
    if (mode.ansi_sys()) return half_block_eight_backgrounds(top, bottom);
    const Colour fg = nearest(top, mode.colours);
    const Colour bg = nearest(bottom, mode.colours);
    // Compared after fitting, so two different means that land on the same colour also become a
    // space, which spares a foreground change.
    if (fg == bg) return {U' ', bg, bg};
    return {upper_half, fg, bg};
}

// On false `top` and `bottom` are left as they were, so the caller has to fill them in.
bool halves_of(const Cell& cell, Colours colours, Rgb& top, Rgb& bottom) {
    const Rgb fg = rgb_of(cell.fg, colours);
    const Rgb bg = rgb_of(cell.bg, colours);
    switch (cell.ch) {
        case upper_half:
            top = fg;
            bottom = bg;
            return true;
        case lower_half:
            top = bg;
            bottom = fg;
            return true;
        case full_block:
            top = bottom = fg;
            return true;
        case U' ':
            top = bottom = bg;
            return true;
        default:
            return false;
    }
}

std::vector<Rgbf> box_filter(const std::uint8_t* pixels, int width, int height, int columns,
                             int rows2, int pixel_bytes) {
    // Each mean covers a block of bw x bh pixels: 320 x 200 into 80 x 50 gives blocks of 4 x 4,
    // and n = 16. The division drops any remainder at the right and bottom edges, and each block
    // needs at least one pixel for n not to be zero.
    const int bw = width / columns;
    const int bh = height / rows2;
    const float n = float(bw * bh);
    std::vector<Rgbf> out(static_cast<std::size_t>(columns) * rows2);
    for (int y = 0; y < rows2; ++y)
        for (int x = 0; x < columns; ++x) {
            long sum[3] = {0, 0, 0};
            for (int yy = 0; yy < bh; ++yy) {
                // The first pixel of the block's line yy; the inner loop steps along it by
                // pixel_bytes, so a fourth byte is passed over.
                const std::uint8_t* p =
                    pixels + (static_cast<std::size_t>(y * bh + yy) * width + x * bw) * pixel_bytes;
                for (int xx = 0; xx < bw; ++xx, p += pixel_bytes) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            out[static_cast<std::size_t>(y) * columns + x] = {float(sum[0]) / n, float(sum[1]) / n,
                                                              float(sum[2]) / n};
        }
    return out;
}

std::vector<Cell> half_blocks(const std::uint8_t* rgb, int width, int height, int columns, int rows,
                              const Mode& mode) {
    // Two rows of means for each row of cells: row y is fitted from means 2y (upper half) and 2y +
    // 1 (lower half).
    const std::vector<Rgbf> means = box_filter(rgb, width, height, columns, rows * 2);
    std::vector<Cell> cells(static_cast<std::size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            cells[static_cast<std::size_t>(y) * columns + x] =
                half_block(means[static_cast<std::size_t>(2 * y) * columns + x],
                           means[static_cast<std::size_t>(2 * y + 1) * columns + x], mode);
    return cells;
}

double psnr(const std::vector<Cell>& cells, const std::vector<Rgbf>& reference, int columns,
            int rows, Colours colours) {
    double sum = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            Rgb halves[2];
            // A cell with a character that is no block counts as black in both halves.
            if (!halves_of(cells[static_cast<std::size_t>(y) * columns + x], colours, halves[0],
                           halves[1]))
                halves[0] = halves[1] = {};
            for (int h = 0; h < 2; ++h) {
                const Rgbf& r = reference[static_cast<std::size_t>(2 * y + h) * columns + x];
                sum += double(distance(r, halves[h]));
            }
        }
    // Averaged over each channel of each half cell. If every channel is off by 5, mse is 25 and
    // the result is 10 * log10(65025 / 25), about 34.2 dB.
    const double mse = sum / (double(columns) * rows * 2 * 3);
    // An exact match would otherwise divide by zero.
    if (mse == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// --- Bytes --------------------------------------------------------------------

namespace {

// CP437's characters 80h-FFh.
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// Bytes below 80h come back unchanged, so 00h-1Fh are control codes here, not the symbols CP437
// shows for them.
char32_t unicode_of_cp437(std::uint8_t byte) {
    return byte < 0x80 ? char32_t{byte} : char32_t{cp437_high[byte - 0x80]};
}

// Control characters and 7Fh give -1, so put_char writes them as '?' in CP437 and none of them can
// act as a command in the stream. The upper half block is entry 95 of the table, byte DFh.
int cp437_of(char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
    for (int i = 0; i < 128; ++i)
        if (cp437_high[i] == ch) return 0x80 + i;
    return -1;
}

void put_char(std::string& out, char32_t ch, Charset charset) {
    if (charset == Charset::cp437) {
        const int b = cp437_of(ch);
        out += b < 0 ? '?' : static_cast<char>(b);
        return;
    }
    // UTF-8 by length: the upper half block U+2580 takes three bytes, E2 96 80.
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

namespace {

// Whether a cell's foreground or background shows at all.
bool shows_fg(const Cell& c) {
    // Both tests serve to save bytes: a colour that doesn't show is neither compared nor sent.
    return c.ch != U' ';
}
bool shows_bg(const Cell& c) {
    return c.ch != full_block;
}

// Whether two cells look the same: a colour that does not show may differ.
bool same_look(const Cell& a, const Cell& b) {
    return a.ch == b.ch && (!shows_fg(a) || a.fg == b.fg) && (!shows_bg(a) || a.bg == b.bg);
}

void append_number(std::string& out, long n) {
    out += std::to_string(n);
}

// The SGR parameters that set one of a cell's two colours.
void colour_part(std::string& p, Colour colour, const Mode& mode, bool background) {
    // The first parameter gets no separator; an empty one would be read as 0, a reset.
    if (!p.empty()) p += ';';
    switch (mode.colours) {
        case Colours::truecolour:
            p += background ? "48;2;" : "38;2;";
            append_number(p, colour >> 16);
            p += ';';
            append_number(p, (colour >> 8) & 0xFF);
            p += ';';
            append_number(p, colour & 0xFF);
            return;
        case Colours::xterm256:
            p += background ? "48;5;" : "38;5;";
            append_number(p, colour);
            return;
        case Colours::vga16:
            if (background) {
                // Backgrounds 8-15 become 100-107 in either 16-colour form, so cells meant for the
                // ANSI.SYS form must keep to backgrounds 0-7, as half_block does.
                append_number(p, colour < 8 ? 40 + colour : 100 + colour - 8);
            } else if (mode.ansi_sys()) {
                // ANSI.SYS: the bright half is the bold attribute.
                if (colour >= 8) p += "1;";
                // Colour 11 gives "1;33" here and 93 in the other form. A dark colour doesn't
                // switch bold off, so the caller must reset first if bold is on.
                append_number(p, 30 + (colour & 7));
            } else {
                append_number(p, colour < 8 ? 30 + colour : 90 + colour - 8);
            }
            return;
    }
}

// The SGR sequence that sets both colours from an unknown state.
std::string colours_sequence(const Cell& cell, const Mode& mode) {
    // The leading 0 clears bold and whatever else was set. In the ANSI.SYS form, colour 14 on 1
    // gives "0;1;36;41".
    std::string p = "0";
    colour_part(p, cell.fg, mode, false);
    colour_part(p, cell.bg, mode, true);
    return "\x1b[" + p + "m";
}

}  // namespace

Screen::Screen(const Mode& mode, int columns, int rows) : mode_(mode) {
    resize(columns, rows);
}

// Size and record change together, since put_cell and draw index shown_ and known_ by columns_.
// The note is kept.
void Screen::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    shown_.assign(static_cast<std::size_t>(columns) * rows, Cell{});
    known_.assign(shown_.size(), false);
    invalidate();
}

void Screen::invalidate() {
    known_.assign(shown_.size(), false);
    // With no known position the next cell is placed by row and column, and with no known colours
    // it starts from a reset.
    cursor_x_ = cursor_y_ = -1;
    colours_known_ = false;
}

// fg_ and bg_ must hold what was really sent, so callers replace a colour that doesn't show before
// they pass the cell in.
void Screen::reset_colours(const Cell& cell, std::string& out) {
    out += colours_sequence(cell, mode_);
    fg_ = cell.fg;
    bg_ = cell.bg;
    colours_known_ = true;
}

void Screen::set_colours(const Cell& cell, std::string& out) {
    if (!colours_known_) {
        // Where a colour doesn't show, keep the other one of the pair as it is.
        Cell c = cell;
        // Grey 7 is a dark colour, so a space doesn't turn bold on for nothing.
        if (!shows_fg(c)) c.fg = mode_.colours == Colours::vga16 ? 7 : c.bg;
        reset_colours(c, out);
        return;
    }
    // Only a colour that shows counts as changed: a space with another foreground sends nothing,
    // and fg_ stays what the terminal has.
    const bool fg_changes = shows_fg(cell) && cell.fg != fg_;
    const bool bg_changes = shows_bg(cell) && cell.bg != bg_;
    if (!fg_changes && !bg_changes) return;
    if (mode_.ansi_sys() && fg_changes && fg_ >= 8 && cell.fg < 8) {
        // ANSI.SYS has no "bold off" but the reset, which takes both colours.
        Cell c = cell;
        // The reset also drops a background this full block doesn't show; sending bg_ again keeps
        // the terminal and the record the same. Going from 12 to 4 on background 1 sends
        // "0;34;41".
        if (!shows_bg(c)) c.bg = bg_;
        reset_colours(c, out);
        return;
    }
    std::string p;
    if (fg_changes) {
        // Bold stays on for a bright colour after a bright one.
        if (mode_.ansi_sys() && fg_ >= 8 && cell.fg >= 8) {
            append_number(p, 30 + (cell.fg & 7));
        } else {
            colour_part(p, cell.fg, mode_, false);
        }
        fg_ = cell.fg;
    }
    if (bg_changes) {
        colour_part(p, cell.bg, mode_, true);
        bg_ = cell.bg;
    }
    out += "\x1b[" + p + "m";
}

void Screen::put_cell(int x, int y, const Cell& cell, std::string& out) {
    if (cursor_y_ != y || cursor_x_ != x) {
        // Within a row a move to the right is shorter as a relative one: column 5 to 9 is ESC[4C,
        // and a single step leaves out its number. Other moves give row and column counted from 1,
        // so row 3, column 0 is ESC[4;1H.
        if (cursor_y_ == y && cursor_x_ >= 0 && cursor_x_ < x) {
            out += "\x1b[";
            if (x - cursor_x_ > 1) append_number(out, x - cursor_x_);
            out += 'C';
        } else {
            out += "\x1b[";
            append_number(out, y + 1);
            out += ';';
            append_number(out, x + 1);
            out += 'H';
        }
    }
    set_colours(cell, out);
    put_char(out, cell.ch, mode_.charset);
    const std::size_t at = static_cast<std::size_t>(y) * columns_ + x;
    // Stored with its hidden colours as given; same_look leaves those out when draw compares.
    shown_[at] = cell;
    known_[at] = true;
    if (x + 1 < columns_) {
        cursor_x_ = x + 1;
        cursor_y_ = y;
    } else if (wrap_) {
        cursor_x_ = 0;
        cursor_y_ = y + 1;
    } else {
        // After the last column a terminal either waits to wrap or has
        // wrapped: the next cell is placed explicitly.
        cursor_x_ = cursor_y_ = -1;
    }
}

void Screen::stream(const std::vector<Cell>& cells, int width, int height, std::string& out) {
    // Forgets colours and cells, so the output begins with a full colour sequence and depends on
    // nothing sent before. It also makes columns_ the width, which the wrap in put_cell relies on.
    resize(width, height);
    wrap_ = true;
    // The cursor is taken to be at the top left already. With wrap_ on it then always stands where
    // the next cell goes, so put_cell writes no moves.
    cursor_x_ = cursor_y_ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put_cell(x, y, cells[static_cast<std::size_t>(y) * width + x], out);
    wrap_ = false;
}

// Sends nothing itself. When a note goes or changes, the bottom row's cells no longer match the
// record, and the next draw sends them again.
void Screen::set_note(const std::string& text, Colour ink, Colour paper) {
    note_ = text;
    note_ink_ = ink;
    note_paper_ = paper;
}

void Screen::draw(const std::vector<Cell>& cells, int width, int height, std::string& out) {
    // Negative when the picture is wider than the terminal: 100 columns on 80 give -10, so column
    // 0 shows picture column 10. On 132 columns an 80-column picture starts at 26.
    const int ox = (columns_ - width) / 2;
    const int oy = (rows_ - height) / 2;
    // The index of black depends on the mode: 16 in the xterm palette, 0 in the other two.
    const Colour black = nearest(Rgb{0, 0, 0}, mode_.colours);
    const Cell outside{U' ', black, black};
    // One byte of the note is one cell, so its length in bytes is its width.
    const int note_length = std::min(static_cast<int>(note_.size()), columns_);
    const int note_left = (columns_ - note_length) / 2;
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < columns_; ++x) {
            // A BBS client scrolls when the bottom right cell is written.
            if (mode_.charset == Charset::cp437 && y == rows_ - 1 && x == columns_ - 1) continue;
            const int sx = x - ox;
            const int sy = y - oy;
            Cell c = outside;
            if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                c = cells[static_cast<std::size_t>(sy) * width + sx];
            const int nx = x - note_left;
            if (y == rows_ - 1 && nx >= 0 && nx < note_length)
                c = {static_cast<unsigned char>(note_[static_cast<std::size_t>(nx)]), note_ink_,
                     note_paper_};
            const std::size_t at = static_cast<std::size_t>(y) * columns_ + x;
            // A skipped cell leaves the cursor alone; put_cell makes the move when the next
            // changed cell comes.
            if (known_[at] && same_look(shown_[at], c)) continue;
            put_cell(x, y, c, out);
        }
}

// --- A panel of text ---------------------------------------------------------

namespace {

// Drops whatever falls outside the cells, so the panel functions can run over an edge without
// checks of their own.
void set(std::vector<Cell>& cells, int width, int rows, int x, int y, Cell c) {
    if (x < 0 || x >= width || y < 0 || y >= rows) return;
    cells[static_cast<std::size_t>(y) * width + x] = c;
}

}  // namespace

// Writes each cell of its rows, the inside as spaces too, so dividers and text have to be drawn
// after the box.
void draw_box(std::vector<Cell>& cells, int width, int rows, int top, int height, Colour frame,
              Colour fill) {
    for (int r = 0; r < height; ++r) {
        const int y = top + r;
        // With a height of 1 the only row is the top edge; the bottom edge needs at least two.
        const bool edge = r == 0 || r == height - 1;
        for (int x = 0; x < width; ++x) {
            char32_t ch = U' ';
            if (edge) {
                const bool first = r == 0;
                ch = x == 0           ? (first ? U'\u250C' : U'\u2514')
                     : x == width - 1 ? (first ? U'\u2510' : U'\u2518')
                                      : U'\u2500';
            } else if (x == 0 || x == width - 1) {
                ch = U'\u2502';
            }
            set(cells, width, rows, x, y, {ch, ch == U' ' ? fill : frame, fill});
        }
    }
}

// Only replaces the cells of one row; `frame` and `fill` should be the box's own for the ends to
// join its sides.
void draw_divider(std::vector<Cell>& cells, int width, int rows, int row, Colour frame,
                  Colour fill) {
    for (int x = 0; x < width; ++x) {
        const char32_t ch = x == 0 ? U'\u251C' : x == width - 1 ? U'\u2524' : U'\u2500';
        set(cells, width, rows, x, row, {ch, frame, fill});
    }
}

void draw_text(std::vector<Cell>& cells, int width, int rows, int x, int y, const std::string& text,
               Colour ink, Colour fill) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte is taken as a code point of its own, so text beyond ASCII is read neither as
        // UTF-8 nor as CP437; the cast keeps bytes from 80h on from turning negative. Long text is
        // cut at the edge of the cells, not at a box's frame, and doesn't wrap.
        const char32_t ch = static_cast<unsigned char>(text[i]);
        set(cells, width, rows, x + static_cast<int>(i), y, {ch, ch == U' ' ? fill : ink, fill});
    }
}

Colour readable_on(Colour fg, Colour bg, Rgb want, Colours colours, int limit) {
    // Compared as shown, not by index, because two palette entries can be the same colour: 0 and
    // 16 are both black in the xterm mode.
    if (!(rgb_of(fg, colours) == rgb_of(bg, colours))) return fg;
    const Rgbf w{float(want.r), float(want.g), float(want.b)};
    if (colours == Colours::truecolour) {
        Rgb c = want;
        // Moves red by 64 towards the middle, so it can't leave the byte's range: 100 becomes 164
        // and 200 becomes 136.
        c.r = static_cast<std::uint8_t>(c.r < 128 ? c.r + 64 : c.r - 64);
        return pack(c);
    }
    int first = 0;
    int last = 0;
    palette_range(colours, limit, first, last);
    // Leaves out `bg` itself, or `want` could pick it again. With red (1) on red and red wanted,
    // the 16 colours give 3, brown, which differs only by 55h in green.
    return nearest_index(w, colours, first, last, static_cast<long>(bg));
}

}  // namespace ansi
