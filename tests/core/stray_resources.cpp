// Resources such as could come from outside the build: a page text with
// codes the font has no cell for and no control code at all, so that only
// its end stops the typewriter. Every glyph but the space is a solid block,
// so a cell that shows ink where it should be blank stands out.
#include "resources/resources.h"

#define INK8 "\1\1\1\1\1\1\1\1"
#define BLANK8 "\0\0\0\0\0\0\0\0"
#define INK16 INK8 INK8
#define INK64 INK16 INK16 INK16 INK16
#define INK128 INK64 INK64
#define INK_ROW BLANK8 INK128 INK128 INK128 INK128 INK64 INK16 INK16 INK16 INK8
const uint8_t stray_font[font_strip_size] = INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW INK_ROW;

// A space, six codes outside 01h-03h and 20h-6Fh, then "A" to the end.
const uint8_t stray_pages[page_text_size] = {
#define A4 'A', 'A', 'A', 'A'
#define A16 A4, A4, A4, A4
#define A64 A16, A16, A16, A16
#define A256 A64, A64, A64, A64
    ' ', 0x00, 0x04, 0x1F, 0x70, 0x80, 0xFF, A256, A256, A256, A16, A4, A4, 'A',
};
static_assert(7 + 3 * 256 + 16 + 2 * 4 + 1 == page_text_size);

const char stray_message[] = "FIXTURE\r\n$";

// No chunks at all: the picture is left out.
const uint8_t stray_picture[] = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M', ' '};

constinit const uint8_t* font_strip = stray_font;
constinit const uint8_t* page_text = stray_pages;
constinit const char* exit_message = stray_message;
constinit const uint8_t* picture_file = stray_picture;
constinit uint16_t picture_file_size = sizeof stray_picture;
