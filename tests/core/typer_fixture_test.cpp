// The typewriter's rarer paths, on a page text made for them.
#include <gtest/gtest.h>

#include "panel/panel.h"
#include "panel/typer.h"
#include "resources/resources.h"
#include "tests/core/panel_fixture.h"
#include "video/unchained.h"

namespace {

using testing_support::PanelTest;

uint16_t position_of(uint8_t code, int nth = 1) {
    for (uint16_t i = 0; i < page_text_size; ++i)
        if (page_text[i] == code && --nth == 0) return i;
    return 0xFFFF;
}

class Typer : public PanelTest {
protected:
    // The colour of the cell at text line `line`, column `column`, at a pixel
    // of its glyph row `row` (0-6) and column `px`.
    uint8_t cell(int line, int column, int row = 3, int px = 5) const {
        return pixel(4 + 8 * column + px, 7 + 16 * line + 2 * row);
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            typer_step();
    }
};

TEST_F(Typer, SeveralLineEndsAreTakenInOneFrame) {
    steps(20);  // " ABCDEFGHI" placed
    EXPECT_EQ(typer_state.text_line, 0);
    steps(2);  // three line ends and "K", all in the 22nd call
    EXPECT_EQ(typer_state.text_line, 3);
    EXPECT_EQ(typer_state.text_column, 1);
    EXPECT_EQ(typer_state.glyph_history[0].pixel, 2244 + 3 * 5120);
    steps(2);
    EXPECT_EQ(typer_state.paused, 1);
    EXPECT_EQ(typer_state.text_index, position_of(0x02));  // left on the code
}

TEST_F(Typer, TheLastCharactersStayLighterThroughThePause) {
    steps(24);  // page end read on call 24
    ASSERT_EQ(typer_state.paused, 1);
    // "K" was the newest when drawn (56, invisible), "I" one darker, and so on.
    EXPECT_EQ(cell(3, 0), 56);
    EXPECT_EQ(cell(0, 9), 57);
    EXPECT_EQ(cell(0, 8), 58);
    EXPECT_EQ(cell(0, 3), 63);
    steps(169);
    EXPECT_EQ(typer_state.paused, 1);
    EXPECT_EQ(cell(0, 9), 57);
    steps(1);  // the 170th pause frame changes the page and draws nothing
    EXPECT_EQ(typer_state.paused, 0);
    EXPECT_EQ(typer_state.page_count, 1);
    EXPECT_EQ(typer_state.text_index, position_of(0x02) + 1);
    EXPECT_EQ(cell(0, 9), 57);
}

TEST_F(Typer, APageEndRightAfterALineEndEndsThePageInTheSameFrame) {
    steps(24 + 170);
    steps(1);
    EXPECT_EQ(typer_state.paused, 0);
    steps(1);
    EXPECT_EQ(typer_state.text_line, 1);
    EXPECT_EQ(typer_state.paused, 1);
}

TEST_F(Typer, AfterTheFourthPageTypingStartsAgainFromTheFirstByte) {
    // Page 1: 24 calls + 170; page 2: 2 + 170; pages 3 and 4: 4 + 170 each.
    steps(24 + 170 + 2 + 170 + 4 + 170 + 4 + 169);
    EXPECT_EQ(typer_state.page_count, 3);
    steps(1);
    EXPECT_EQ(typer_state.page_count, 0);
    EXPECT_EQ(typer_state.text_index, 0);  // the "N" and end of text after it are never read
    EXPECT_EQ(typer_state.finished, 0);
}

TEST_F(Typer, EndOfTextStopsTypingForGood) {
    typer_state.text_index = static_cast<uint16_t>(position_of(0x03) - 1);  // "N"
    steps(2);
    EXPECT_EQ(typer_state.glyph_history[0].glyph, ('N' - 0x20) * 8);
    steps(2);
    EXPECT_EQ(typer_state.finished, 1);
    EXPECT_EQ(typer_state.paused, 1);
    const TyperState before = typer_state;
    steps(1000);
    EXPECT_EQ(typer_state.pause_count, before.pause_count);
    EXPECT_EQ(typer_state.text_index, before.text_index);
}

TEST_F(Typer, BlankEntriesHideTheLeftOfTheFirstCellUntilTheEighthPlacement) {
    typer_state.text_index = 1;       // start the page with "A" instead of the space
    steps(4);                         // "A", then "B": A is one placement old
    EXPECT_EQ(cell(0, 0, 3, 5), 57);  // x 9, glyph row 3: right of the block
    EXPECT_EQ(cell(0, 0, 0, 1), 56);  // x 5, glyph row 0: under the blank block
    EXPECT_EQ(pixel(5, 14), 57);      // glyph row 3's lower pixel row: below the block
    EXPECT_EQ(pixel(5, 13), 56);      // and its upper one inside it
    steps(12);                        // eight placements: no blank entry left
    EXPECT_EQ(cell(0, 0, 0, 1), 63);
    EXPECT_EQ(cell(0, 0, 3, 5), 63);
    // The block itself stays in the fill colour, over the frame's first pixels.
    EXPECT_EQ(pixel(0, 0), 56);
    EXPECT_EQ(pixel(7, 0), 56);
    EXPECT_EQ(pixel(8, 0), 60);
}

}  // namespace
