// The framed text panel in plane rows 0-90 and its text grid.
#pragma once

#include "platform/types.h"
#include "resources/layout.h"
#include "video/unchained.h"

namespace panel {
constexpr uint16_t last_row = 90;
constexpr uint16_t width = row_pixels;

// The text grid (resources/layout.h): cells 8 pixels wide, lines 16 pixel
// rows apart; the first cell's top-left pixel is at x 4, row 7.
constexpr uint16_t first_cell = 7 * row_pixels + 4;  // linear pixel index 2,244
constexpr uint16_t cell_step = glyph_cell_size;
constexpr uint16_t line_step = 16 * row_pixels;  // 5,120
}  // namespace panel

void draw_panel();
