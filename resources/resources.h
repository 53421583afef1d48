// The intro's resources, reached through the resource table
// (resources/table.h). Until a front end binds others, they are the stock
// ones generated at build time from the editable sources in this folder; on
// DOS the start-up code binds the table the program carries.
#pragma once

#include "platform/types.h"
#include "resources/layout.h"

// The board's logo: a complete IFF "PBM " file as a paint program wrote it.
extern const uint8_t* picture_file;
extern uint16_t picture_file_size;

// The font strip (resources/layout.h): a glyph cell for each code 20h-6Fh,
// side by side, one byte (0 or 1) per pixel.
extern const uint8_t* font_strip;

// The page text (resources/layout.h): pages of the grid's lines, each ended
// by 01h (end of line) or, for a page's last line, 02h (end of page).
extern const uint8_t* page_text;

// CR LF lines ended by "$", the terminator of DOS's string output: four of
// them, in the stock intro and in every one intro-make makes.
extern const char* exit_message;

// The stock resources: the table and the resources after it. On DOS the
// linker places it in the segment where the table is expected (dos.ld).
extern const uint8_t* const stock_resource_region;
extern const uint16_t stock_resource_region_size;

#ifdef INTRO_DOS
#define INTRO_RESOURCE_SECTION __attribute__((section(".resources")))
#else
#define INTRO_RESOURCE_SECTION
#endif
