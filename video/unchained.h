// The unchained 320 x 200 x 256 mode, its two pixel writers, the retrace wait
// and the palette load.
#pragma once

#include "platform/types.h"
#include "resources/layout.h"
#include "video/vga.h"

// A plane row: row_pixels (resources/layout.h), a quarter of them in each of
// the four planes.
constexpr uint16_t row_bytes = row_pixels / vga::plane_count;

struct VideoState {
    uint16_t panel_x = 0;  // inputs of plot_xy
    uint16_t panel_y = 0;
    uint8_t panel_colour = 0;
    // Red, green and blue of colours 0 to 255, each a 6-bit DAC value.
    uint8_t palette_buffer[palette_size] = {};
};
extern constinit VideoState video_state;

void set_unchained_mode();
void plot_xy();
void plot_linear(uint16_t index, uint8_t colour);
void wait_retrace();
void set_palette();
