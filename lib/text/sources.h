// The editable text sources of the resources, as intro-make reads and writes
// them: the page text and the font through the converters of textconv.h,
// the closing message here, all with one check of what an editor may have
// put in a text file.
#pragma once

#include <string>

#include "lib/bytes/bytes.h"

namespace text {

// lib/bytes's one type, as every library of lib/ passes bytes.
using Bytes = bytes::Bytes;

// Each converter returns an empty string, with `out` the stored form, or one
// line "NAME[:LINE]: reason".
// The pages may use only characters whose glyph in `font` has ink (and the space).
std::string convert_pages(const std::string& name, const Bytes& source, const Bytes& font,
                          Bytes& out);
std::string convert_font(const std::string& name, const Bytes& source, Bytes& out);
// Four lines of at most 79 printable ASCII characters, no "$".
std::string convert_message(const std::string& name, const Bytes& source, Bytes& out);

// A character the stored pages use whose glyph in `font` is blank (the space
// aside), for pages kept from a template under a new font. `pages_source` is
// the text the pages came from, for the line and column; empty when they
// come from an executable.
std::string check_glyphs(const Bytes& pages, const std::string& pages_name,
                         const Bytes& pages_source, const Bytes& font,
                         const std::string& font_name);

// The editable forms of stored resources, which convert back to the same bytes.
std::string pages_source(const Bytes& pages);
std::string font_source(const Bytes& font);
std::string message_source(const Bytes& message);

}  // namespace text
