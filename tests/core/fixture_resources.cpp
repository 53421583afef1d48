// Resources for the typewriter's rarer paths: every glyph but the space is a
// solid 8 x 7 block, and the page text has runs of line ends, a page end
// right after a line end, and an end-of-text code past the fourth page.
#include "resources/resources.h"

#define INK8 "\1\1\1\1\1\1\1\1"
#define BLANK8 "\0\0\0\0\0\0\0\0"
#define INK16 INK8 INK8
#define INK64 INK16 INK16 INK16 INK16
#define INK128 INK64 INK64
// A row: the space's blank cell, then 79 inked cells (632 bytes).
#define INK_ROW BLANK8 INK128 INK128 INK128 INK128 INK64 INK16 INK16 INK16 INK8
// Rows 0-6 of the 80 cells; row 7 is left to the zero fill.
const uint8_t fixture_font[font_strip_size] =
    INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW;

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

const char fixture_message[] = "FIXTURE\r\n$";

// No chunks at all: the picture is left out.
const uint8_t fixture_picture[] = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M', ' '};

constinit const uint8_t* font_strip = fixture_font;
constinit const uint8_t* page_text = fixture_pages;
constinit const char* exit_message = fixture_message;
constinit const uint8_t* picture_file = fixture_picture;
constinit uint16_t picture_file_size = sizeof fixture_picture;
