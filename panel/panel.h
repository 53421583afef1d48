// The framed text panel in the screen's top rows and its text grid.
#pragma once

#include "platform/types.h"
#include "resources/layout.h"
#include "video/unchained.h"

namespace panel {
constexpr uint16_t last_row = height - 1;

// The text grid (resources/layout.h) as linear pixel indexes.
constexpr uint16_t first_cell = grid_top * row_pixels + grid_left;  // 2,244
constexpr uint16_t cell_step = glyph_cell_size;
constexpr uint16_t line_step = line_height * row_pixels;  // 5,120
}  // namespace panel

void draw_panel();
