/*
 * Checks and opens the intro's resource table, either at a known address or inside a whole
 * executable. read_exe takes the bounds of the load image from the MZ header, then bound_table
 * follows the program's own start-up instructions to the table offset they load, and read
 * validates the table there and fills a ResourceSet. Each step returns the first Error it meets,
 * which describe turns into words. Nothing is copied: the ResourceSet points into the caller's
 * bytes, which must outlive it.
 */
#include "resources/table.h"

#include "resources/executable.h"

namespace resource_table {

namespace {

// Joins the bytes low first, so 34h 12h gives 1234h whatever the host's byte order or the
// address's alignment.
uint16_t word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reads sizeof signature bytes unchecked; callers first make sure that header_size bytes are
// there.
bool has_signature(const uint8_t* p) {
    for (uint16_t i = 0; i < sizeof signature; ++i)
        if (p[i] != signature[i]) return false;
    return true;
}

}  // namespace

// The messages below name the strip's size and the page count as words:
// they are literals, as the core's strings are.
static_assert(font_strip_width == 640 && font_strip_height == 8, "describe(bad_font) says 640 x 8");
static_assert(pages_per_pass == 4, "describe(bad_pages) says four pages");

const char* describe(Error error) {
    switch (error) {
        case Error::none:
            return "no error";
        case Error::not_mz:
            return "not an MZ executable, or its header does not match the file's size";
        case Error::too_large:
            return "the program's image is larger than its one 64 KiB segment";
        case Error::bad_entry:
            return "the program's entry point lies outside its image";
        case Error::no_table:
            return "an MZ executable without the intro's resource table";
        case Error::misplaced:
            return "the resource table is not where the program's code reads it";
        case Error::unknown_version:
            return "a resource table of a format this program does not know";
        case Error::outside:
            return "the resource table points outside the file";
        case Error::overlap:
            return "the resource table's entries overlap";
        case Error::bad_font:
            return "the stored font is not a 640 x 8 strip of 0 and 1";
        case Error::bad_pages:
            return "the stored page text is not four pages the typewriter can follow";
        case Error::bad_message:
            return "the stored closing message is not ended by its only \"$\"";
        case Error::empty_picture:
            return "the stored picture is empty";
    }
    // Reached only by a value that is none of the enumerators above.
    return "unknown error";
}

// Walks the text with running counts of pages, lines and columns. It succeeds at an end-of-text
// code or at the end of the last allowed page, whichever comes first, and doesn't look at bytes
// after that. Text that runs out before either fails.
bool pages_are_followable(const uint8_t* text, uint16_t size) {
    uint16_t pages = 0, lines = 0, columns = 0;
    for (uint16_t i = 0; i < size; ++i) {
        const uint8_t b = text[i];
        if (b == text_code::end_of_text) return true;
        if (b == text_code::end_of_line || b == text_code::end_of_page) {
            // Counted before the comparison: a page's fifth line end passes, a sixth fails.
            // Likewise below, the 39th character of a line passes and the 40th fails; control
            // codes take no column.
            if (++lines > panel::text_lines) return false;
            columns = 0;
            if (b == text_code::end_of_page) {
                lines = 0;
                if (++pages == pages_per_pass) return true;
            }
            continue;
        }
        if (b < text_code::first_glyph || b > text_code::last_glyph) return false;
        if (++columns > panel::text_columns) return false;
    }
    return false;
}

// Offsets in the table count from its own first byte, and `available` is how many bytes may be
// read from there. `out` is written only after every check has passed, so a failure leaves it as
// it was.
Error read(const uint8_t* table, uint32_t available, ResourceSet& out) {
    if (available < header_size || !has_signature(table)) return Error::no_table;
    if (word(table + sizeof signature) != version) return Error::unknown_version;

    const uint8_t* start[entry_count];
    uint16_t size[entry_count];
    uint32_t previous_end = header_size;
    for (uint8_t e = 0; e < entry_count; ++e) {
        const uint32_t offset = word(table + entry_field(static_cast<Entry>(e)));
        size[e] = word(table + entry_field(static_cast<Entry>(e)) + 2);
        // The offset is compared first, so that the subtraction can't wrap below zero.
        if (offset > available || size[e] > available - offset) return Error::outside;
        // Entries must follow the header in the order of their Entry values; gaps are allowed.
        // After one at 100 with 50 bytes, the next may start at 150 but not at 149.
        if (offset < previous_end) return Error::overlap;
        previous_end = offset + size[e];
        start[e] = table + offset;
    }

    if (size[picture] == 0) return Error::empty_picture;
    if (size[font] != font_strip_size) return Error::bad_font;
    for (uint16_t i = 0; i < font_strip_size; ++i)
        if (start[font][i] > 1) return Error::bad_font;
    if (size[pages] != page_text_size || !pages_are_followable(start[pages], size[pages]))
        return Error::bad_pages;
    const uint16_t length = size[message];
    if (length == 0 || start[message][length - 1] != '$') return Error::bad_message;
    // Stops short of the last byte, the required "$"; an earlier one would end DOS's output there.
    for (uint16_t i = 0; i + 1 < length; ++i)
        if (start[message][i] == '$') return Error::bad_message;

    out.picture_file = start[picture];
    out.picture_file_size = size[picture];
    out.font_strip = start[font];
    out.page_text = start[pages];
    // The message has no terminating zero; its end is the "$", or exit_message_size.
    out.exit_message = reinterpret_cast<const char*>(start[message]);
    out.exit_message_size = length;
    return Error::none;
}

namespace {

// INTRO.EXE's first instructions (platform/dos/entry.S): cld; mov ax, ds;
// mov dx, cs; mov ds, dx; mov es, dx; mov [psp], ax; mov [sp0], sp;
// movzx esp, sp; then calld dos_bind_resources. -1 stands for the bytes of
// the two variables' addresses, which the link decides.
constexpr int16_t entry_code[] = {0xFC, 0x8C, 0xD8, 0x8C, 0xCA, 0x8E, 0xDA, 0x8E, 0xC2, 0xA3, -1,
                                  -1,   0x89, 0x26, -1,   -1,   0x66, 0x0F, 0xB7, 0xE4, 0x66, 0xE8};
// A count of elements, not bytes: 22, each standing for one byte of code.
constexpr uint32_t entry_code_size = sizeof entry_code / sizeof entry_code[0];
constexpr uint8_t operand_size = 0x66;  // the prefix of a 32-bit operation in 16-bit code
constexpr uint8_t push_r32 = 0x50;      // 50h-57h, with the prefix
constexpr uint8_t mov_r32_imm = 0xB8;   // B8h-BFh, with the prefix, then the constant
constexpr uint32_t pushes_allowed = 4;

// Each byte is widened before its shift, since a top byte of 80h or more would not fit a signed
// int.
uint32_t dword(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool signature_at(const uint8_t* image, uint32_t size, uint32_t at) {
    return at <= size && size - at >= header_size && has_signature(image + at);
}

}  // namespace

// Matches the entry code, follows its call and takes the constant that the called routine loads
// first, after at most four register pushes. `table_offset` is set only on success and is not
// checked against the image here; read_exe does that.
Error bound_table(const uint8_t* image, uint32_t size, uint32_t entry, uint32_t& table_offset) {
    if (entry >= size) return Error::bad_entry;
    // The 4 more bytes are the call's 32-bit displacement.
    if (size - entry < entry_code_size + 4) return Error::no_table;
    for (uint32_t i = 0; i < entry_code_size; ++i)
        if (entry_code[i] >= 0 && image[entry + i] != entry_code[i]) return Error::no_table;
    // The call's target, relative to the instruction after it.
    uint32_t at = entry + entry_code_size + 4 + dword(image + entry + entry_code_size);
    // A backward call works by unsigned wrap-around: from entry 100h, a displacement of FFFFFFF0h
    // gives 100h + 26 - 16 = 10Ah. A target before the image wraps to a huge value, which the
    // first test rejects. Six bytes are needed for prefix, opcode and constant.
    for (uint32_t pushes = 0;; ++pushes) {
        if (at >= size || size - at < 6 || image[at] != operand_size) return Error::no_table;
        const uint8_t op = image[at + 1];
        if (op >= mov_r32_imm && op < mov_r32_imm + 8) break;
        if (op < push_r32 || op >= push_r32 + 8 || pushes == pushes_allowed) return Error::no_table;
        at += 2;
    }
    table_offset = dword(image + at + 2);
    return Error::none;
}

// `table_offset` is relative to the load image, not the file, and is already set when read rejects
// the table's contents.
Error read_exe(const uint8_t* exe, uint32_t size, ResourceSet& out, uint32_t& table_offset) {
    if (size < mz::fields_size || exe[0] != mz::signature[0] || exe[1] != mz::signature[1])
        return Error::not_mz;
    const uint16_t pages = mz::word(exe, mz::Field::pages);
    const uint16_t last = mz::word(exe, mz::Field::last_page_bytes);
    if (pages == 0 || last >= mz::page_size) return Error::not_mz;
    const uint32_t file_size = mz::file_size(pages, last);
    const uint32_t header =
        uint32_t{mz::word(exe, mz::Field::header_paragraphs)} * mz::paragraph_size;
    // Bytes past the header's file size are tolerated, a truncated file is not. With 3 pages and
    // 100 bytes in the last, the size is 2 * 512 + 100 = 1124. The header must leave at least one
    // byte of image.
    if (file_size > size || header < mz::fields_size || header >= file_size) return Error::not_mz;

    const uint8_t* image = exe + header;
    const uint32_t image_size = file_size - header;
    if (image_size > segment::size) return Error::too_large;
    // CS is relative to the load segment: the entry's offset in the image.
    const uint32_t entry = (uint32_t{mz::word(exe, mz::Field::cs)} * mz::paragraph_size +
                            mz::word(exe, mz::Field::ip)) &
                           0xFFFFF;
    // The mask above keeps real mode's 20-bit addresses, so a CS of FFF0h with IP 100h means
    // offset 0.
    uint32_t at = 0;
    if (const Error e = bound_table(image, image_size, entry, at); e != Error::none) return e;
    if (at % mz::paragraph_size != 0 || !signature_at(image, image_size, at)) {
        // A table elsewhere is one the program never reads.
        for (uint32_t p = 0; p + header_size <= image_size; p += mz::paragraph_size)
            if (has_signature(image + p)) return Error::misplaced;
        return Error::no_table;
    }
    table_offset = at;
    return read(image + at, image_size - at, out);
}

}  // namespace resource_table
