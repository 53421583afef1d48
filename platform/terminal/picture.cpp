/*
 * Turns a VGA frame and the typewriter's recent output into a grid of terminal cells. PanelText
 * gathers characters turn by turn and keeps them after they leave the typewriter's history, so
 * follow has to run before compose for the newest ones to show. compose first lays down the
 * picture, then draws the panel's box over the rows left for it, and last the text inside that
 * box. Colours come from the frame's own palette, matched to what the terminal mode offers.
 */
#include "platform/terminal/picture.h"

#include "panel/panel.h"

namespace term {

namespace {

// Dots of the 320 x 400 frame in one half of a cell.
constexpr int half_width = model::Frame::width / columns;       // 4
constexpr int half_height = model::Frame::height / (2 * rows);  // 8
// Integer division would silently drop the remaining dots if the grid did not divide the frame
// evenly.
static_assert(half_width * columns == model::Frame::width);
static_assert(half_height * 2 * rows == model::Frame::height);

ansi::Rgb entry(const model::Frame& frame, int e) {
    return {frame.palette[e][0], frame.palette[e][1], frame.palette[e][2]};
}

}  // namespace

void PanelText::follow(const TyperState& typer, const uint8_t* font) {
    for (uint16_t k = 0; k < history_length; ++k) {
        const HistoryEntry& e = typer.glyph_history[k];
        // Blank entries sit at pixel 0, the panel's corner, outside the grid.
        if (e.pixel < panel::first_cell) continue;
        const int offset = e.pixel - panel::first_cell;
        const int line = offset / panel::line_step;
        const int column = (offset % panel::line_step) / panel::cell_step;
        // Division maps a pixel to its cell; positions past the last line, or in the part of a
        // line step beyond the last column, would index outside grid_.
        if (line >= panel::text_lines || column >= panel::text_columns) continue;
        char32_t ch = U' ';
        if (e.glyph < font_strip_width) {
            bool ink = false;
            for (uint16_t r = 0; r < glyph_rows_drawn && !ink; ++r)
                for (uint16_t x = 0; x < glyph_cell_size && !ink; ++x)
                    ink = font[e.glyph + font_strip_width * r + x] != 0;
            // The glyph value is a horizontal offset into the strip, so an offset of 2 *
            // glyph_cell_size gives first_glyph + 2.
            if (ink) ch = static_cast<char32_t>(text_code::first_glyph + e.glyph / glyph_cell_size);
        }
        // The shade follows from the place in the history, not from the entry. If two entries name
        // the same cell, the later one wins.
        grid_[line][column] = {ch, static_cast<uint8_t>(typer.fade_base + k)};
    }
}

std::u32string PanelText::line(int line) const {
    std::u32string s;
    for (const Glyph& g : grid_[line])
        s += g.ch;
    return s;
}

std::string size_note(int terminal_columns, int terminal_rows) {
    if (terminal_columns >= columns && terminal_rows >= rows) return "";
    const std::string needs = "needs " + std::to_string(columns) + "x" + std::to_string(rows);
    const std::string note = "intro-term " + needs + "; this terminal is " +
                             std::to_string(terminal_columns) + "x" + std::to_string(terminal_rows);
    // At 60x20 the full note is 46 characters and fits; at 40 columns only "needs 80x25" is
    // returned, with no check that even this fits.
    return static_cast<int>(note.size()) <= terminal_columns ? note : needs;
}

int panel_top(uint16_t line_compare) {
    // The panel begins on the scan line after the match; to the nearest row
    // of 16 of them.
    const int first = line_compare + 1;
    // Adding 8, half a row, rounds to nearest: a line compare of 199 gives 208 / 16 = row 13. 399
    // gives 25, equal to rows, which means no panel.
    const int top = (first + 8) / (2 * half_height);
    return top < rows ? top : rows;
}

void compose(const model::Frame& frame, uint16_t line_compare, const PanelText& text,
             const ansi::Mode& mode, std::vector<ansi::Cell>& out) {
    out.resize(static_cast<std::size_t>(columns) * rows);
    const int top = panel_top(line_compare);
    // The filter yields 80 x 50 means, so cell row y takes rows 2y and 2y + 1 as its upper and
    // lower halves.
    const std::vector<ansi::Rgbf> halves = ansi::box_filter(
        frame.rgba, model::Frame::width, model::Frame::height, columns, 2 * rows, 4);
    for (int y = 0; y < rows; ++y) {
        if (y >= top && y < top + panel_rows) continue;
        for (int x = 0; x < columns; ++x)
            out[static_cast<std::size_t>(y) * columns + x] =
                ansi::half_block(halves[static_cast<std::size_t>(2 * y) * columns + x],
                                 halves[static_cast<std::size_t>(2 * y + 1) * columns + x], mode);
    }
    if (top >= rows) return;

    // The fill serves as a cell background, so its choice is held to the mode's background limit;
    // the inks below are not.
    const ansi::Colour fill =
        ansi::nearest(entry(frame, panel::fill_colour), mode.colours, mode.background_limit());
    const ansi::Colour frame_ink = ansi::nearest(entry(frame, panel::frame_colour), mode.colours);
    ansi::Colour shade[panel::colour_count];
    for (int k = 0; k < panel::colour_count; ++k)
        shade[k] = ansi::nearest(entry(frame, panel::first_colour + k), mode.colours);
    ansi::draw_box(out, columns, rows, top, panel_rows, frame_ink, fill);
    for (int l = 0; l < panel::text_lines; ++l) {
        const int y = top + 1 + 2 * l;
        // A panel that starts low runs off the screen; later lines lie lower still, so the loop
        // can end here.
        if (y >= rows) break;
        for (int c = 0; c < panel::text_columns; ++c) {
            const PanelText::Glyph& g = text.at(l, c);
            const int s = g.shade - panel::first_colour;
            // A shade outside the panel's text colours is drawn in the fill, which leaves the
            // character invisible.
            const ansi::Colour ink = s >= 0 && s < panel::colour_count ? shade[s] : fill;
            out[static_cast<std::size_t>(y) * columns + text_left + c] =
                g.ch == U' ' ? ansi::Cell{U' ', fill, fill} : ansi::Cell{g.ch, ink, fill};
        }
    }
}

}  // namespace term
