// Pictures and text as terminal cells, and the bytes that draw them: the
// colours of the three modes terminals and BBS clients take (the VGA's 16,
// the xterm 256, 24-bit), the half-block fitter, the CP437 and UTF-8 forms
// of the characters, and a screen that sends only what changed. Shared by
// the terminal front end (intro-term), intro-make --ansi and the maker page.
//
//   ansi::Mode mode{ansi::Colours::xterm256, ansi::Charset::utf8};
//   std::vector<ansi::Cell> cells = ansi::half_blocks(rgb, 320, 200, 80, 25, mode);
//   ansi::Screen screen(mode, 80, 25);
//   std::string bytes;
//   screen.draw(cells, 80, 25, bytes);   // the whole screen first, then changes only
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ansi {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A colour with fractions: a box filter's mean, before it is fitted.
struct Rgbf {
    float r = 0, g = 0, b = 0;
};

enum class Colours : std::uint8_t { vga16, xterm256, truecolour };
enum class Charset : std::uint8_t { utf8, cp437 };

struct Mode {
    Colours colours = Colours::truecolour;
    Charset charset = Charset::utf8;
    // With 16 colours: whether backgrounds 8-15 may be used (SGR 100-107, as
    // xterm's descendants take them). Without, the ANSI.SYS form BBS clients
    // and ANSI viewers all show: bold for a bright foreground, eight
    // backgrounds.
    bool bright_backgrounds = true;

    // The ANSI.SYS form of 16 colours.
    constexpr bool ansi_sys() const { return colours == Colours::vga16 && !bright_backgrounds; }
    // The 16-colour backgrounds it may use, as nearest()'s limit.
    constexpr int background_limit() const { return ansi_sys() ? 8 : 16; }
};

// A cell's colour: a palette index (0-15 or 16-255), or 0xRRGGBB in
// truecolour.
using Colour = std::uint32_t;

struct Cell {
    char32_t ch = U' ';
    Colour fg = 7;
    Colour bg = 0;
    bool operator==(const Cell&) const = default;
};

// The characters the cells use.
inline constexpr char32_t upper_half = U'\u2580';
inline constexpr char32_t lower_half = U'\u2584';
inline constexpr char32_t full_block = U'\u2588';

// The VGA's 16 text colours as BBS clients show them, in ANSI order (black,
// red, green, brown/yellow, blue, magenta, cyan, grey; then the bright ones).
extern const Rgb vga16[16];
// An entry of xterm's 256 colours from 16 on: the 6 x 6 x 6 cube, then 24
// greys. (Entries 0-15 are the terminal's own and are never chosen.)
Rgb xterm256(int index);

// What a colour of `colours` shows as.
Rgb rgb_of(Colour colour, Colours colours);

// The colour of `colours` nearest `c` in RGB (the one that costs the least
// squared error); `limit` caps the 16-colour index (8 for an ANSI.SYS
// background).
Colour nearest(Rgbf c, Colours colours, int limit = 16);
inline Colour nearest(Rgb c, Colours colours, int limit = 16) {
    return nearest(Rgbf{float(c.r), float(c.g), float(c.b)}, colours, limit);
}

// The cell of a half block whose upper half shows `top` and lower `bottom`,
// each the nearest colour the mode has. Every choice of two colours a half
// block can show is open, so no other cell of half blocks comes closer to
// the pair in squared error.
Cell half_block(Rgbf top, Rgbf bottom, const Mode& mode);

// What a cell shows in its two halves (for a space and a full block both the
// same); false for a character that is no block or space.
bool halves_of(const Cell& cell, Colours colours, Rgb& top, Rgb& bottom);

// An rgb24 picture of width x height box-filtered to columns x rows*2 and
// fitted into columns x rows half-block cells. width must be a multiple of
// columns and height of rows * 2.
std::vector<Cell> half_blocks(const std::uint8_t* rgb, int width, int height, int columns, int rows,
                              const Mode& mode);
// The box filter alone: columns x rows*2 means, row after row, of rgb24
// pixels (or, with `pixel_bytes` 4, of rgba32 ones, their alpha left out).
std::vector<Rgbf> box_filter(const std::uint8_t* pixels, int width, int height, int columns,
                             int rows2, int pixel_bytes = 3);

// PSNR in dB of half-block cells (columns x rows) against the means they
// were fitted to (columns x rows*2), over the three channels, peak 255.
double psnr(const std::vector<Cell>& cells, const std::vector<Rgbf>& reference, int columns,
            int rows, Colours colours);

// --- Bytes --------------------------------------------------------------------

// The CP437 byte of a character, or -1 when CP437 has none.
int cp437_of(char32_t ch);
// The character of a CP437 byte.
char32_t unicode_of_cp437(std::uint8_t byte);
// Appends `ch` in the charset: UTF-8, or its CP437 byte ('?' when none).
void put_char(std::string& out, char32_t ch, Charset charset);

// Draws cells into a terminal and remembers what it shows, so that the next
// draw sends only the cells that changed: cursor moves, colour changes (only
// of what differs) and the characters.
class Screen {
public:
    // A terminal of `columns` x `rows`; the first draw sends every cell.
    Screen(const Mode& mode, int columns, int rows);

    // Another terminal size: what it shows is unknown until drawn again.
    void resize(int columns, int rows);
    // What it shows is unknown (the terminal was cleared or written to).
    void invalidate();
    // A line of text over the bottom row from the next draw on, centred
    // and cut at the terminal's width, in `ink` on `paper`; "" for none.
    void set_note(const std::string& text, Colour ink, Colour paper);

    // Appends the bytes that make the terminal show `cells` (width x height)
    // centred on it: the picture's centre part where the terminal is smaller,
    // black around it where it is larger; the note over it.
    void draw(const std::vector<Cell>& cells, int width, int height, std::string& out);
    // Appends every cell of `cells` (width x height, width the terminal's
    // columns) in order from the top left, with no cursor moves: the form of
    // a file for an ANSI viewer, which wraps after the last column.
    void stream(const std::vector<Cell>& cells, int width, int height, std::string& out);

private:
    void put_cell(int x, int y, const Cell& cell, std::string& out);
    void set_colours(const Cell& cell, std::string& out);
    void reset_colours(const Cell& cell, std::string& out);

    Mode mode_;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<Cell> shown_;
    std::vector<bool> known_;
    // Where the cursor is, -1 when not known (after the last column).
    int cursor_x_ = -1;
    int cursor_y_ = -1;
    bool colours_known_ = false;
    bool wrap_ = false;  // the cursor goes on to the next row after the last column
    Colour fg_ = 0;
    Colour bg_ = 0;
    std::string note_;
    Colour note_ink_ = 0;
    Colour note_paper_ = 0;
};

// --- A panel of text ---------------------------------------------------------

// A framed box of `height` rows over the whole width, frame in `frame` on
// `fill`, into `cells` (width columns) from row `top`; rows outside the
// cells are left out.
void draw_box(std::vector<Cell>& cells, int width, int rows, int top, int height, Colour frame,
              Colour fill);
// A divider across a box's row (├───┤).
void draw_divider(std::vector<Cell>& cells, int width, int rows, int row, Colour frame,
                  Colour fill);
// Text in `ink` on `fill` from column `x` of row `y`.
void draw_text(std::vector<Cell>& cells, int width, int rows, int x, int y, const std::string& text,
               Colour ink, Colour fill);

// A foreground that differs from `bg` as shown in `colours`: `fg` itself, or
// the nearest other one to `want` when the two would be the same colour.
Colour readable_on(Colour fg, Colour bg, Rgb want, Colours colours, int limit = 16);

}  // namespace ansi
