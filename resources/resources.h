// The intro's stored resources, generated at build time from the editable
// sources in this folder.
#pragma once

#include "platform/types.h"
#include "resources/layout.h"

// The board's logo: a complete IFF "PBM " file as a paint program wrote it.
extern const uint8_t picture_file[];
extern const uint16_t picture_file_size;

// 80 glyph cells of 8 x 8 pixels for the codes 20h-6Fh, side by side:
// a bitmap 640 pixels wide and 8 rows high, one byte (0 or 1) per pixel.
extern const uint8_t font_strip[font_strip_size];

// Four pages of five 39-character lines, each line ended by 01h (end of line)
// or, for a page's fifth line, 02h (end of page).
extern const uint8_t page_text[page_text_size];

// Four CR LF lines ended by "$", the terminator of DOS's string output.
extern const char exit_message[];
