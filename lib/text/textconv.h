// The converter behind intro-textconv: turns the editable font and page
// sources into the stored forms the intro links in, and renders a preview of
// how the panel will show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resources/layout.h"

namespace text {

// The font strip: 80 cells of 8 x 8 pixels for the codes 20h-6Fh side by
// side, 640 pixels wide and 8 rows high, one byte (0 or 1) per pixel.
// The layout is the intro's own (resources/layout.h).
constexpr int first_code = text_code::first_glyph;
constexpr int last_code = text_code::last_glyph;
constexpr int glyph_count = ::glyph_count;
constexpr int cell_size = glyph_cell_size;
constexpr int strip_width = ::font_strip_width;
constexpr std::size_t font_strip_size = ::font_strip_size;

// The page text: 4 pages of 5 lines of 39 characters, each line followed by
// end_of_line, or end_of_page for a page's last line.
constexpr int text_pages = pages_per_pass;
constexpr int lines_per_page = panel::text_lines;
constexpr int line_length = panel::text_columns;
constexpr std::size_t page_text_size = ::page_text_size;
constexpr std::uint8_t end_of_line = text_code::end_of_line;
constexpr std::uint8_t end_of_page = text_code::end_of_page;

// Each converter returns an empty string on success, with `out` holding the
// stored form; otherwise one line "NAME:LINE: reason" and `out` is untouched.
// NAME is only used in that message. A source that starts with a UTF-8
// byte-order mark or ends its lines in CR alone is refused as such.
std::string convert_font(std::string_view name, std::string_view source,
                         std::vector<std::uint8_t>& out);
// A page line may hold the space and any code whose glyph in `strip` (a
// converted font) has ink.
std::string convert_pages(std::string_view name, std::string_view source,
                          const std::vector<std::uint8_t>& strip, std::vector<std::uint8_t>& out);

// True if the glyph for `code` in the font strip has at least one pixel set.
bool glyph_has_ink(const std::vector<std::uint8_t>& strip, int code);

// The preview: the four pages as the panel shows them once typed, followed by
// a fifth panel holding every code 20h-6Fh in order. Indexed pixels, one byte
// each, row after row; the colours are the preview_* indexes below.
constexpr int panel_width = panel::width;
constexpr int panel_height = panel::height;
constexpr int panel_gap = 4;
constexpr int preview_panels = text_pages + 1;
constexpr int preview_width = panel_width;
constexpr int preview_height = preview_panels * panel_height + (preview_panels - 1) * panel_gap;
enum PreviewColour : std::uint8_t { preview_black, preview_fill, preview_frame, preview_ink };

// Both arguments must be stored forms of the sizes above.
std::vector<std::uint8_t> render_preview(const std::vector<std::uint8_t>& strip,
                                         const std::vector<std::uint8_t>& text);

// The preview as a PNG file, each pixel enlarged to `scale` x `scale`
// (preview_png.cpp, through lib/png's PNG writer). Returns an empty string,
// or why not.
std::string encode_preview_png(const std::vector<std::uint8_t>& pixels, int scale,
                               std::vector<std::uint8_t>& png);

}  // namespace text
