// The MZ executable header for a program whose code, data and stack share one
// real-mode segment: its fields filled, encoded and checksummed. The format's
// words are resources/executable.h's, in the same namespace: one home for the
// format, the core's part freestanding, this part hosted. Used by the rewrite
// of a made EXE (lib/exe) and by intro-mzexe, which writes INTRO.EXE; the
// build's checks of the program's image are lib/build_check.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "resources/executable.h"

namespace mz {

// Where things lie in the program's segment, as byte offsets from its start.
struct Layout {
    uint32_t load_size = 0;  // the flat image: code and initialised data
    uint32_t entry = 0;      // first instruction
    uint32_t bss_end = 0;    // end of the uninitialised data after the image
    uint32_t stack_top = 0;  // initial stack pointer
};

// The fields of a DOS EXE header, in file order; what each one holds, and
// where, is resources/executable.h's Field.
struct Header {
    uint16_t signature = signature_word;
    uint16_t last_page_bytes = 0;
    uint16_t pages = 0;
    uint16_t relocations = 0;
    uint16_t header_paragraphs = 0;
    uint16_t min_extra = 0;
    uint16_t max_extra = 0;
    uint16_t ss = 0;
    uint16_t sp = 0;
    uint16_t checksum = 0;
    uint16_t ip = 0;
    uint16_t cs = 0;
    uint16_t relocation_offset = 0;
    uint16_t overlay = 0;
};

// The header is 28 bytes of fields padded to two paragraphs.
constexpr uint16_t header_size = 2 * paragraph_size;

// Fills `header` for `layout`: CS = SS = the load segment, no relocations,
// IP at the entry, SP at the stack's top, and enough extra memory for the
// uninitialised data and the stack. Returns an empty string, or why the
// layout can't be one segment's program.
std::string make_header(const Layout& layout, Header& header);

// The header's bytes, little-endian, padded with zeros to header_size.
std::array<uint8_t, header_size> encode(const Header& header);

// The 16-bit sum of the file's little-endian words, an odd last byte counted
// as a word of its own; `header` and `image` are the file's two parts.
uint16_t word_sum(const Header& header, std::string_view image);

// The checksum word of the file made of `head` and `image`, the standard way:
// the one that makes the sum of all its words, itself included, FFFFh.
// `head` begins with the header's fields and is an even number of bytes (a
// whole file alone may be odd); its checksum field's present value is not
// counted.
uint16_t checksum(std::span<const uint8_t> head, std::span<const uint8_t> image = {});

// Sets the header's checksum field: checksum() of the header and `image`.
void set_checksum(Header& header, std::string_view image);

}  // namespace mz
