#include "panel/typer.h"

#include "panel/panel.h"
#include "resources/resources.h"
#include "video/unchained.h"

constinit TyperState typer_state;

void reset_history() {
    // Blank entries at pixel 0: until eight characters have been placed, each
    // placement also paints a blank box over the panel's top-left corner.
    for (HistoryEntry& entry : typer_state.glyph_history)
        entry = {0, 0};
}

namespace {

void draw_history() {
    for (uint16_t k = 0; k < history_length; ++k) {
        const HistoryEntry& entry = typer_state.glyph_history[k];
        const uint8_t ink = static_cast<uint8_t>(typer_state.fade_base + k);
        // A code outside 20h-6Fh has a reference past the strip's row of
        // cells (640 to 2,040); it draws as the blank cell rather than
        // whatever lies beyond the strip.
        const bool in_strip = entry.glyph < font_strip_width;
        for (uint16_t r = 0; r < glyph_rows_drawn; ++r) {
            for (uint16_t px = 0; px < glyph_cell_size; ++px) {
                const uint8_t bit =
                    in_strip ? font_strip[entry.glyph + font_strip_width * r + px] : 0;
                const uint8_t colour = bit != 0 ? ink : panel::fill_colour;
                // Each glyph row covers two pixel rows.
                static_assert(panel::glyph_row_height == 2);
                const uint16_t at = static_cast<uint16_t>(
                    entry.pixel + panel::glyph_row_height * row_pixels * r + px);
                plot_linear(at, colour);
                plot_linear(static_cast<uint16_t>(at + row_pixels), colour);
            }
        }
    }
}

}  // namespace

void typer_step() {
    TyperState& s = typer_state;
    if (s.finished == 1) return;

    if (s.paused == 1) {
        ++s.pause_count;
        if (s.pause_count < pause_frames) return;
        reset_history();
        ++s.page_count;
        s.paused = 0;
        s.text_column = 0;
        s.text_line = 0;
        s.step_divider = 0;
        s.pause_count = 0;
        ++s.text_index;  // past the end-of-page code
        if (s.page_count >= pages_per_pass) {
            s.page_count = 0;
            s.text_index = 0;
        }
        return;  // nothing is placed on a page change
    }

    ++s.step_divider;
    if (s.step_divider < frames_per_character) return;
    s.step_divider = 0;

    uint16_t cell;
    uint16_t glyph;
    for (;;) {
        cell = static_cast<uint16_t>(panel::first_cell + panel::cell_step * s.text_column +
                                     panel::line_step * s.text_line);
        // Past the text's last byte, as if it ended there: a text without a
        // closing code stops instead of typing whatever follows it.
        const uint8_t b =
            s.text_index < page_text_size ? page_text[s.text_index] : text_code::end_of_text;
        if (b == text_code::end_of_line) {
            ++s.text_index;
            ++s.text_line;
            s.text_column = 0;
            continue;
        }
        if (b == text_code::end_of_page) {
            s.paused = 1;  // the index stays on the code until the page changes
            return;
        }
        if (b == text_code::end_of_text) {
            s.paused = 1;
            s.finished = 1;
            return;
        }
        glyph = static_cast<uint16_t>(static_cast<uint8_t>(b - text_code::first_glyph) *
                                      glyph_cell_size);
        ++s.text_index;
        ++s.text_column;
        break;
    }

    for (uint16_t k = history_length - 1; k > 0; --k)
        s.glyph_history[k] = s.glyph_history[k - 1];
    s.glyph_history[0] = {glyph, cell};
    draw_history();
}
