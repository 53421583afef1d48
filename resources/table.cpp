#include "resources/table.h"

#include "resources/executable.h"

namespace resource_table {

namespace {

uint16_t word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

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
        case Error::no_table:
            return "an MZ executable without the intro's resource table";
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
    return "unknown error";
}

bool pages_are_followable(const uint8_t* text, uint16_t size) {
    uint16_t pages = 0, lines = 0, columns = 0;
    for (uint16_t i = 0; i < size; ++i) {
        const uint8_t b = text[i];
        if (b == text_code::end_of_text) return true;
        if (b == text_code::end_of_line || b == text_code::end_of_page) {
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

Error read(const uint8_t* table, uint32_t available, ResourceSet& out) {
    if (available < header_size || !has_signature(table)) return Error::no_table;
    if (word(table + sizeof signature) != version) return Error::unknown_version;

    const uint8_t* start[entry_count];
    uint16_t size[entry_count];
    uint32_t previous_end = header_size;
    for (uint8_t e = 0; e < entry_count; ++e) {
        const uint32_t offset = word(table + entry_field(static_cast<Entry>(e)));
        size[e] = word(table + entry_field(static_cast<Entry>(e)) + 2);
        if (offset > available || size[e] > available - offset) return Error::outside;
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
    for (uint16_t i = 0; i + 1 < length; ++i)
        if (start[message][i] == '$') return Error::bad_message;

    out.picture_file = start[picture];
    out.picture_file_size = size[picture];
    out.font_strip = start[font];
    out.page_text = start[pages];
    out.exit_message = reinterpret_cast<const char*>(start[message]);
    out.exit_message_size = length;
    return Error::none;
}

Error read_exe(const uint8_t* exe, uint32_t size, ResourceSet& out, uint32_t& table_offset) {
    if (size < mz::fields_size || exe[0] != mz::signature[0] || exe[1] != mz::signature[1])
        return Error::not_mz;
    const uint16_t pages = mz::word(exe, mz::pages);
    const uint16_t last = mz::word(exe, mz::last_page_bytes);
    if (pages == 0 || last >= mz::page_size) return Error::not_mz;
    const uint32_t file_size = mz::file_size(pages, last);
    const uint32_t header = uint32_t{mz::word(exe, mz::header_paragraphs)} * mz::paragraph_size;
    if (file_size > size || header < mz::fields_size || header >= file_size) return Error::not_mz;

    const uint8_t* image = exe + header;
    const uint32_t image_size = file_size - header;
    for (uint32_t at = 0; at + header_size <= image_size; at += mz::paragraph_size) {
        if (!has_signature(image + at)) continue;
        table_offset = at;
        return read(image + at, image_size - at, out);
    }
    return Error::no_table;
}

}  // namespace resource_table
