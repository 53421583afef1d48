// What the typewriter fixtures share: a font whose every glyph but the space
// is a solid 8 x 7 block, so that a cell showing ink where it should be blank
// stands out; a closing message; and a picture file without a single chunk,
// so that the picture is left out.
#pragma once

#include "resources/resources.h"

#define INK8 "\1\1\1\1\1\1\1\1"
#define BLANK8 "\0\0\0\0\0\0\0\0"
#define INK16 INK8 INK8
#define INK64 INK16 INK16 INK16 INK16
#define INK128 INK64 INK64
// A row: the space's blank cell, then 79 inked cells (632 bytes).
#define INK_ROW BLANK8 INK128 INK128 INK128 INK128 INK64 INK16 INK16 INK16 INK8
// Rows 0-6 of the 80 cells; row 7 is left to the zero fill.
inline constexpr uint8_t block_font[font_strip_size] =
    INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW;
#undef INK_ROW
#undef INK128
#undef INK64
#undef INK16
#undef BLANK8
#undef INK8

inline constexpr char fixture_message[] = "FIXTURE\r\n$";

inline constexpr uint8_t chunkless_picture[] = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M', ' '};
