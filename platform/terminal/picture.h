// The intro's screen as terminal cells, 80 x 25: above the split line the
// frame's picture in half blocks, each half the mean of 4 x 8 of the VGA's
// 320 x 400 dots; from the split line down the panel as text, its frame in
// the panel's frame colour on its fill, the page typed as the typewriter
// typed it, each character in the shade the typewriter last drew it in. No
// host terminal here: the front end, the tests and the benchmark share it.
#pragma once

#include <string>
#include <vector>

#include "lib/ansi/ansi.h"
#include "panel/typer.h"
#include "platform/model/vga_model.h"

namespace term {

inline constexpr int columns = 80;
inline constexpr int rows = 25;
// The panel's text rows: a frame row, then each text line and a row between.
inline constexpr int panel_rows = 2 * panel::text_lines + 2;
// Where the pages' 39 columns start: centred.
inline constexpr int text_left = (columns - panel::text_columns) / 2;

// The panel's text grid as the typewriter has drawn it so far. The
// typewriter draws only through its history of the last eight characters,
// so following that history after every turn gives every cell's character
// and shade exactly, the last page's characters that the new one has not
// yet covered included.
class PanelText {
public:
    struct Glyph {
        char32_t ch = U' ';
        uint8_t shade = panel::fill_colour;  // the DAC entry it was drawn in
    };

    // After each turn of the frame loop: the history's cells, as the
    // typewriter drew them (their glyphs read from `font`, the font strip:
    // a glyph without ink is a space).
    void follow(const TyperState& typer, const uint8_t* font);

    const Glyph& at(int line, int column) const { return grid_[line][column]; }
    // The characters of a line, for the tests.
    std::u32string line(int line) const;

private:
    Glyph grid_[panel::text_lines][panel::text_columns] = {};
};

// What a terminal of `terminal_columns` x `terminal_rows` says on its bottom
// row when it is smaller than the screen: the size needed and its own
// ("intro-term needs 80x25; this terminal is 60x20"), only the first when it
// is too narrow for both; "" when the screen fits.
std::string size_note(int terminal_columns, int terminal_rows);

// The terminal row the panel's top frame row shows on for a line compare.
int panel_top(uint16_t line_compare);

// The cells of the screen: `frame` (its rgba), the split at `line_compare`,
// the panel's text `text`, in `mode`'s colours. `out` gets columns x rows.
void compose(const model::Frame& frame, uint16_t line_compare, const PanelText& text,
             const ansi::Mode& mode, std::vector<ansi::Cell>& out);

}  // namespace term
