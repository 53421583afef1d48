// The typewriter on resources it was not built with: every read stays inside
// font_strip and page_text whatever bytes the text holds.
#include <gtest/gtest.h>

#include "panel/typer.h"
#include "resources/resources.h"
#include "tests/core/panel_fixture.h"

namespace {

using testing_support::PanelTest;

class StrayText : public PanelTest {
protected:
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            typer_step();
    }
    // True when every pixel of the glyph cell at line 0, `column` is `colour`.
    bool cell_is(int column, uint8_t colour) const {
        for (int y = 7; y < 21; ++y)
            for (int x = 4 + 8 * column; x < 12 + 8 * column; ++x)
                if (pixel(x, y) != colour) return false;
        return true;
    }
};

TEST_F(StrayText, CodesWithoutACellDrawAsTheBlankCell) {
    steps(2 * 7);  // the space and the six stray codes placed
    // Their glyph references are still (code - 20h) x 8 in 8 bits, past the
    // strip's 640 bytes: only the drawing treats them as blank.
    const uint16_t references[] = {0xE0 * 8, 0xE4 * 8, 0xFF * 8, 0x50 * 8, 0x60 * 8, 0xDF * 8};
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(typer_state.glyph_history[5 - n].glyph, references[n]) << n;

    steps(2 * 9);  // nine more: the stray codes' cells are drawn for the last time
    for (int column = 1; column <= 6; ++column)
        EXPECT_TRUE(cell_is(column, 56)) << "column " << column;
    // The first "A", as a control: a solid block in the finished shade.
    EXPECT_TRUE(cell_is(7, 63));
}

TEST_F(StrayText, TextWithoutAnEndCodeStopsAtItsLastByte) {
    steps(2 * page_text_size);  // every byte placed
    EXPECT_EQ(typer_state.text_index, page_text_size);
    EXPECT_EQ(typer_state.finished, 0);
    steps(2);  // the next placement finds the end
    EXPECT_EQ(typer_state.finished, 1);
    EXPECT_EQ(typer_state.paused, 1);
    EXPECT_EQ(typer_state.text_index, page_text_size);
    events.clear();
    tracing = true;
    steps(400);
    EXPECT_TRUE(events.empty()) << "the typewriter went on after the end of its text";
}

}  // namespace
