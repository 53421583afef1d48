// The resource table: how INTRO.EXE finds the resources it shows, so that a
// tool can replace them without changing a byte of code.
//
// The table and the resources after it form one region of the program's
// segment (platform/dos/dos.ld puts it between the uninitialised data and the
// stack). All numbers are little-endian 16-bit words:
//
//   0   signature, the eight bytes "INTRORES"
//   8   format version (1)
//   10  picture offset, picture size     (offsets count from the table's start)
//   14  font offset, font size
//   18  pages offset, pages size
//   22  message offset, message size
//   26  the resources, in that order
//
// The reader below checks a table handed in from outside (an EXE file given
// to a host front end): every offset and size stays inside the bytes given,
// and the resources are ones the core can show without reading past them.
#pragma once

#include "platform/types.h"
#include "resources/resources.h"

namespace resource_table {

constexpr uint8_t signature[8] = {'I', 'N', 'T', 'R', 'O', 'R', 'E', 'S'};
constexpr uint16_t version = 1;
constexpr uint16_t entry_count = 4;
constexpr uint16_t header_size = 10 + 4 * entry_count;

// The entries in table order.
enum Entry : uint8_t { picture, font, pages, message };

// Byte offset in the table of an entry's offset word; its size word follows.
constexpr uint16_t entry_field(Entry entry) {
    return static_cast<uint16_t>(10 + 4 * entry);
}

// The resources as the core reads them.
struct ResourceSet {
    const uint8_t* picture_file = nullptr;
    uint16_t picture_file_size = 0;
    const uint8_t* font_strip = nullptr;  // font_strip_size bytes
    const uint8_t* page_text = nullptr;   // page_text_size bytes
    const char* exit_message = nullptr;   // ends with its only "$"
    uint16_t exit_message_size = 0;       // the "$" included
};

enum class Error : uint8_t {
    none,
    not_mz,           // no MZ header, or one whose sizes don't fit the file
    too_large,        // a load image larger than the program's one segment
    bad_entry,        // an entry point outside the load image
    no_table,         // an MZ file without the program's entry code or the signature
    misplaced,        // a table, but not where the program's code reads it
    unknown_version,  // a table of a later format
    outside,          // an offset or size reaching past the image
    overlap,          // resources overlapping the table or each other
    bad_font,         // not font_strip_size bytes of 0 and 1
    bad_pages,        // not page_text_size bytes the typewriter can follow
    bad_message,      // empty, or not ended by its only "$"
    empty_picture,
};

// One line saying what is wrong, for a front end to print.
const char* describe(Error error);

// Reads and checks the table at `table`, `available` bytes from it to the end
// of what may be read.
Error read(const uint8_t* table, uint32_t available, ResourceSet& out);

// Where the program's own code reads its table in the load image `image`
// (`size` bytes) entered at `entry`: the address that INTRO.EXE's entry code
// hands on. Its first instructions are entry.S's, the same in every build,
// and its first call goes to dos_bind_resources (platform/dos/resources.cpp),
// whose first instruction after any register pushes loads the table's
// address into a register as a 32-bit constant. The build checks that this
// finds the linker's table in the built INTRO.EXE (intro-mzexe).
Error bound_table(const uint8_t* image, uint32_t size, uint32_t entry, uint32_t& table_offset);

// Reads the table of an MZ file's load image where the program reads it
// (bound_table), and nowhere else: a table found anywhere else would play on
// the host while DOS shows something else. `table_offset` is its offset in
// the image, which is its offset in the program's segment.
Error read_exe(const uint8_t* exe, uint32_t size, ResourceSet& out, uint32_t& table_offset);

// The page text's codes as the typewriter follows them: up to the fourth end
// of page (or an end of text) only end of line and glyph codes 20h-6Fh.
bool pages_are_followable(const uint8_t* text, uint16_t size);

// Points the core's resources (resources/resources.h) at `set`, which the
// caller keeps alive while the core runs. Inline, so that the reader above
// links into tools that have no core.
inline void bind(const ResourceSet& set) {
    picture_file = set.picture_file;
    picture_file_size = set.picture_file_size;
    font_strip = set.font_strip;
    page_text = set.page_text;
    exit_message = set.exit_message;
}

// Back to the stock resources, the ones the program was built with
// (resources/resources.h). Inline like bind: only a program that links the
// stock region calls it.
inline void bind_stock() {
    ResourceSet set;
    read(stock_resource_region, stock_resource_region_size, set);
    bind(set);
}

// The same for a table the program carries itself (on DOS, its own segment):
// its offsets are trusted, as the program's code is.
inline void bind_own(const uint8_t* table) {
    auto word = [table](uint16_t at) {
        return static_cast<uint16_t>(table[at] | table[at + 1] << 8);
    };
    picture_file = table + word(entry_field(picture));
    picture_file_size = word(entry_field(picture) + 2);
    font_strip = table + word(entry_field(font));
    page_text = table + word(entry_field(pages));
    exit_message = reinterpret_cast<const char*>(table + word(entry_field(message)));
}

}  // namespace resource_table
