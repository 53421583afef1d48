// The panel and the typewriter with the stored page text and font.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "panel/panel.h"
#include "panel/typer.h"
#include "resources/layout.h"
#include "resources/resources.h"
#include "tests/core/panel_fixture.h"
#include "video/unchained.h"

namespace {

using testing_support::Kind;
using testing_support::PanelTest;

using Panel = PanelTest;

TEST_F(Panel, FrameRowsAreColour60FillIs56AndBelowIsBlack) {
    for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(pixel(x, 0), 60) << x;
        ASSERT_EQ(pixel(x, 90), 60) << x;
        ASSERT_EQ(pixel(x, 91), 0) << x;
        for (int y = 1; y < 90; ++y)
            ASSERT_EQ(pixel(x, y), 56) << x << "," << y;
    }
}

// The first page, typed out, is the whole picture of the panel: every cell
// of the 5 x 39 grid holds its character from x 4 + 8C, row 7 + 16L, each
// glyph row on two pixel rows, in the shade its age gives it; every other
// pixel is frame or fill. A cell drawn one pixel off, or a line or column
// dropped, shows as differing pixels.
TEST_F(Panel, TypedPageFillsTheGridCellsAndNothingElse) {
    for (int call = 1; call <= 392; ++call)
        typer_step();
    ASSERT_EQ(typer_state.paused, 1);  // on the page's end code

    const int lines = panel::text_lines, columns = panel::text_columns;
    const int placed = lines * columns;
    std::vector<uint8_t> want(320 * 91, 56);
    for (int x = 0; x < 320; ++x)
        want[x] = want[320 * 90 + x] = 60;
    // The blank history entries' box at pixel 0, painted over the frame.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 8; ++x)
            want[320 * y + x] = 56;
    for (int line = 0; line < lines; ++line)
        for (int column = 0; column < columns; ++column) {
            const int n = line * columns + column;  // placement order
            const uint8_t code = page_text[line * (columns + 1) + column];
            const int glyph = (code - 0x20) * 8;
            // The last eight placed are still fading: the newest is 56.
            const int age = placed - 1 - n;
            const auto ink = static_cast<uint8_t>(56 + (age < 7 ? age : 7));
            for (int r = 0; r < 7; ++r)
                for (int px = 0; px < 8; ++px) {
                    const uint8_t colour =
                        font_strip[glyph + font_strip_width * r + px] != 0 ? ink : 56;
                    const int x = 4 + 8 * column + px, y = 7 + 16 * line + 2 * r;
                    want[320 * y + x] = want[320 * (y + 1) + x] = colour;
                }
        }
    int differing = 0, ink_pixels = 0;
    for (int y = 0; y < 91; ++y)
        for (int x = 0; x < 320; ++x) {
            if (pixel(x, y) != want[320 * y + x] && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(pixel(x, y))
                              << ", expected " << int(want[320 * y + x]);
            ink_pixels += pixel(x, y) > 60;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink_pixels, 1000);  // the page has text, not only blanks
}

TEST_F(Panel, GlyphReferencesAreCodeLess20hTimesEight) {
    // "A" and "Z" as the typewriter computes them, and the strip has ink there.
    EXPECT_EQ(static_cast<uint8_t>(0x41 - 0x20) * 8, 264);
    EXPECT_EQ(static_cast<uint8_t>(0x5A - 0x20) * 8, 464);
    auto ink = [](int reference) {
        int n = 0;
        for (int r = 0; r < 8; ++r)
            for (int px = 0; px < 8; ++px)
                n += font_strip[reference + font_strip_width * r + px] != 0;
        return n;
    };
    EXPECT_GT(ink(264), 0);
    EXPECT_GT(ink(464), 0);
    EXPECT_EQ(ink(0), 0);
}

TEST_F(Panel, PagesLast562CallsAndAPass2248) {
    int last_character = 0, end_of_page = 0, page_change = 0;
    for (int call = 1; call <= 2248; ++call) {
        const uint16_t before = typer_state.text_index;
        const uint8_t paused_before = typer_state.paused;
        typer_step();
        if (call <= 562) {
            if (typer_state.text_index == 199 && before != 199) last_character = call;
            if (typer_state.paused == 1 && paused_before == 0) end_of_page = call;
            if (typer_state.page_count == 1 && page_change == 0) page_change = call;
        }
        if (call == 562) {
            EXPECT_EQ(typer_state.text_index, 200);
            EXPECT_EQ(typer_state.paused, 0);
        }
        if (call == 2247) {
            EXPECT_EQ(typer_state.page_count, 3);
        }
    }
    EXPECT_EQ(last_character, 390);
    EXPECT_EQ(end_of_page, 392);
    EXPECT_EQ(page_change, 562);
    // After the fourth page the pass starts again from the first byte.
    EXPECT_EQ(typer_state.page_count, 0);
    EXPECT_EQ(typer_state.text_index, 0);
    EXPECT_EQ(typer_state.paused, 0);
    EXPECT_EQ(typer_state.finished, 0);
}

TEST_F(Panel, APlacementRedrawsTheLastEightCellsOneShadeDarkerEach) {
    for (int call = 1; call <= 60; ++call)
        typer_step();  // 30 placements
    tracing = true;
    events.clear();
    typer_step();  // odd call: nothing
    EXPECT_TRUE(events.empty());
    typer_step();
    const auto stores = of(Kind::video_store8);
    ASSERT_EQ(stores.size(), 896u);
    EXPECT_EQ(of(Kind::port_out16).size(), 896u);
    for (int k = 0; k < 8; ++k) {
        std::set<uint8_t> colours;
        for (int i = 0; i < 112; ++i)
            colours.insert(static_cast<uint8_t>(stores[112 * k + i].value));
        for (uint8_t c : colours)
            EXPECT_TRUE(c == 56 || c == 56 + k) << "entry " << k << " colour " << int(c);
        // The entry's first store is its cell's top-left pixel.
        EXPECT_EQ(stores[112 * k].target, typer_state.glyph_history[k].pixel / 4);
    }
}

TEST_F(Panel, BlankHistoryEntriesPaintTheTopLeftBlockInTheFillColour) {
    typer_step();
    EXPECT_EQ(pixel(0, 0), 60);
    typer_step();  // the first placement
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixel(x, y), 56) << x << "," << y;
    EXPECT_EQ(pixel(8, 0), 60);
    EXPECT_EQ(pixel(0, 14), 56);
}

}  // namespace
