// The intro's fixed layout: the sizes of its stored resources, the text grid
// they fill and the colours the panel is drawn in. Each fact is defined here
// once; the core, the converters that produce the resources and the tests
// all take it from here. Freestanding, so that host tools include it too.
#pragma once

#include "platform/types.h"

// Page text control codes, and the first character code, whose cell begins
// the font strip.
namespace text_code {
constexpr uint8_t end_of_line = 0x01;
constexpr uint8_t end_of_page = 0x02;
constexpr uint8_t end_of_text = 0x03;
constexpr uint8_t first_glyph = 0x20;
constexpr uint8_t last_glyph = 0x6F;
}  // namespace text_code

// The font strip: one cell of 8 x 8 pixels for each code 20h-6Fh, side by
// side, one byte a pixel, row after row.
constexpr uint16_t glyph_count = text_code::last_glyph - text_code::first_glyph + 1;  // 80
constexpr uint16_t glyph_cell_size = 8;
constexpr uint16_t font_strip_width = glyph_count * glyph_cell_size;  // 640
constexpr uint16_t font_strip_height = glyph_cell_size;               // 8
constexpr uint16_t font_strip_size = font_strip_width * font_strip_height;
// The typewriter draws rows 0-6 of a cell; row 7 is letter spacing.
constexpr uint16_t glyph_rows_drawn = 7;

// Where pixel x of row `row` of the cell for `code` lies in the strip.
constexpr uint16_t font_strip_index(uint8_t code, uint16_t row, uint16_t x) {
    return static_cast<uint16_t>(row * font_strip_width +
                                 (code - text_code::first_glyph) * glyph_cell_size + x);
}

// The screen's rows of pixels, in the unchained 320 x 200 mode.
constexpr uint16_t row_pixels = 320;

// The picture: the one size the intro shows, a screen of it.
constexpr uint16_t picture_width = row_pixels;
constexpr uint16_t picture_height = 200;

namespace panel {
// The panel: the screen's top 91 rows (0-90), framed by its first and last.
constexpr uint16_t width = row_pixels;
constexpr uint16_t height = 91;

// The text grid: 5 lines of 39 cells. The first cell's top-left pixel is at
// x 4, row 7; each of a glyph's rows is drawn twice, on two pixel rows, and
// the lines are 16 pixel rows apart.
constexpr uint16_t text_lines = 5;
constexpr uint16_t text_columns = 39;
constexpr uint16_t grid_left = 4;
constexpr uint16_t grid_top = 7;
constexpr uint16_t glyph_row_height = 2;
constexpr uint16_t line_height = 16;

// The panel's colours, DAC entries 56-63: the fill (also the typewriter's
// background) and the seven shades of the trail, 63 the finished text; the
// frame is the middle shade.
constexpr uint8_t first_colour = 56;
constexpr uint8_t colour_count = 8;
constexpr uint8_t fill_colour = first_colour;
constexpr uint8_t frame_colour = 60;
}  // namespace panel

// The page text: pages of every line of the grid, each line's characters
// followed by one control code; the typewriter types this many pages a pass.
constexpr uint8_t pages_per_pass = 4;
constexpr uint16_t page_text_size =
    pages_per_pass * panel::text_lines * (panel::text_columns + 1);  // 800

// The palette: red, green and blue of 256 DAC entries.
constexpr uint16_t palette_entries = 256;
constexpr uint16_t palette_size = palette_entries * 3;  // 768

// The stock logo's colour map entries 56-63, 8-bit components as stored in
// its CMAP: light orange (the fill) to dark brown (the finished text).
struct StockRgb {
    uint8_t red, green, blue;
};
constexpr StockRgb stock_panel_ramp[panel::colour_count] = {
    {0xFF, 0xAB, 0x5F}, {0xFF, 0x9B, 0x43}, {0xFF, 0x8B, 0x23}, {0xFF, 0x7B, 0x00},
    {0xE7, 0x6F, 0x00}, {0xCF, 0x63, 0x00}, {0xB7, 0x57, 0x00}, {0x9F, 0x4F, 0x00},
};
