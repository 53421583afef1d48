// The panel and the typewriter with the stored page text and font.
#include <gtest/gtest.h>

#include <set>

#include "panel/panel.h"
#include "panel/typer.h"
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

TEST_F(Panel, GridCellsStartAt2244AndEndAt23028) {
    EXPECT_EQ(panel::first_cell, 2244);
    EXPECT_EQ(panel::first_cell + panel::cell_step * 38 + panel::line_step * 4, 23028);
}

TEST_F(Panel, GlyphReferencesAreCodeLess20hTimesEight) {
    // "A" and "Z" as the typewriter computes them, and the strip has ink there.
    EXPECT_EQ(static_cast<uint8_t>(0x41 - 0x20) * 8, 264);
    EXPECT_EQ(static_cast<uint8_t>(0x5A - 0x20) * 8, 464);
    auto ink = [](int reference) {
        int n = 0;
        for (int r = 0; r < 8; ++r)
            for (int px = 0; px < 8; ++px)
                n += font_strip[reference + 640 * r + px] != 0;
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
            colours.insert(static_cast<uint8_t>(stores[112 * k + i].b));
        for (uint8_t c : colours)
            EXPECT_TRUE(c == 56 || c == 56 + k) << "entry " << k << " colour " << int(c);
        // The entry's first store is its cell's top-left pixel.
        EXPECT_EQ(stores[112 * k].a, typer_state.glyph_history[k].pixel / 4);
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
