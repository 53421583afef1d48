// lib/maker's panel ramp: the eight shades from the panel's fill to its
// text colour that a board's own colours give the typewriter's trail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/maker/logo.h"

namespace {

TEST(RampDerivation, GivesFillAndTextAtTheEndsAndTheStockRampForTheStockColours) {
    EXPECT_EQ(maker::derive_ramp(iff::stock_ramp[0], iff::stock_ramp[7]), iff::stock_ramp);
    const iff::Rgb cases[][2] = {{{0, 0, 0}, {255, 255, 255}},
                                 {{255, 255, 255}, {0, 0, 0}},
                                 {{0x20, 0x40, 0x80}, {0xFF, 0xFF, 0xFF}},
                                 {{0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}}};
    for (const auto& [fill, text] : cases) {
        const iff::PanelRamp ramp = maker::derive_ramp(fill, text);
        EXPECT_EQ(ramp[0], fill);
        EXPECT_EQ(ramp[7], text);
        // Each component moves one way only, from fill to text.
        for (int i = 1; i < 8; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(ramp[i][c] - text[c]), std::abs(ramp[i - 1][c] - text[c]));
    }
}

TEST(RampDerivation, EveryEntryIsAShadeOnTheLineFromFillToText) {
    const iff::Rgb cases[][2] = {{{255, 255, 255}, {0, 0, 0}},
                                 {{0, 0, 0}, {255, 255, 255}},
                                 {{0x80, 0x80, 0x80}, {0x10, 0x10, 0x10}},
                                 {{0x20, 0x40, 0x80}, {0xFF, 0xFF, 0xFF}},
                                 {{0xFF, 0x00, 0x00}, {0x00, 0x00, 0xFF}}};
    for (const auto& [fill, text] : cases) {
        const iff::PanelRamp ramp = maker::derive_ramp(fill, text);
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 3; ++d) {
                    // Each component as far along as the others, but for the
                    // rounding of each (half a step).
                    const int span_c = fill[c] - text[c], span_d = fill[d] - text[d];
                    const int cross =
                        (ramp[i][c] - text[c]) * span_d - (ramp[i][d] - text[d]) * span_c;
                    EXPECT_LE(std::abs(2 * cross), std::abs(span_c) + std::abs(span_d))
                        << maker::colour_name(fill) << " to " << maker::colour_name(text)
                        << ", entry " << i << ": " << maker::colour_name(ramp[i]);
                }
    }
    // The frame between white and black is a grey, not the stock orange's shade.
    const iff::PanelRamp grey = maker::derive_ramp({255, 255, 255}, {0, 0, 0});
    EXPECT_EQ(maker::colour_name(grey[iff::panel_frame_entry]), "#5E5E5E");
}

}  // namespace
