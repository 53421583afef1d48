// Resources for the typewriter's rarer paths: the block font, and a page text
// with runs of line ends, a page end right after a line end, and an
// end-of-text code past the fourth page.
#include "tests/core/block_resources.h"

// Page 1: ten characters, three line ends in a row, one character, page end.
// Page 2: a line end and at once a page end. Pages 3 and 4: one character
// each. Past page 4: a character and the end-of-text code.
const uint8_t fixture_pages[page_text_size] =
    " ABCDEFGHI"
    "\x01\x01\x01"
    "K"
    "\x02"
    "\x01\x02"
    "L"
    "\x02"
    "M"
    "\x02"
    "N"
    "\x03";

constinit const uint8_t* font_strip = block_font;
constinit const uint8_t* page_text = fixture_pages;
constinit const char* exit_message = fixture_message;
constinit const uint8_t* picture_file = chunkless_picture;
constinit uint16_t picture_file_size = sizeof chunkless_picture;
