// Resources such as could come from outside the build: a page text with
// codes the font has no cell for and no control code at all, so that only
// its end stops the typewriter; the block font shows any cell drawn with ink.
#include "tests/core/block_resources.h"

// A space, six codes outside 01h-03h and 20h-6Fh, then "A" to the end.
const uint8_t stray_pages[page_text_size] = {
#define A4 'A', 'A', 'A', 'A'
#define A16 A4, A4, A4, A4
#define A64 A16, A16, A16, A16
#define A256 A64, A64, A64, A64
    ' ', 0x00, 0x04, 0x1F, 0x70, 0x80, 0xFF, A256, A256, A256, A16, A4, A4, 'A',
};
static_assert(7 + 3 * 256 + 16 + 2 * 4 + 1 == page_text_size);

constinit const uint8_t* font_strip = block_font;
constinit const uint8_t* page_text = stray_pages;
constinit const char* exit_message = fixture_message;
constinit const uint8_t* picture_file = chunkless_picture;
constinit uint16_t picture_file_size = sizeof chunkless_picture;
