// INTRO.EXE as a file and as a program: the words of its DOS executable
// header, and the one real-mode segment its code, data, resources and stack
// share. Defined once, for everything that reads or writes the executable:
// the resource table's reader (resources/table.cpp), the header's writer and
// checksum (lib/mz), the rewrite of a made EXE (lib/exe) and, through the
// build, the linker script (platform/dos/dos.ld). Freestanding, so that the
// core includes it.
#pragma once

#include "platform/types.h"

namespace mz {

// "MZ", the header's first word.
constexpr uint8_t signature[2] = {'M', 'Z'};
constexpr uint16_t signature_word = signature[0] | signature[1] << 8;  // 5A4Dh

// The file is counted in pages, the header and the load image in paragraphs.
constexpr uint16_t page_size = 512;
constexpr uint16_t paragraph_size = 16;

// Byte offsets of the header's little-endian words, in file order. Scoped:
// the hosted writer (lib/mz) shares this namespace, and its `checksum()` and
// `Header`'s members have the same names as the fields.
enum class Field : uint8_t {
    signature_field = 0x00,
    last_page_bytes = 0x02,  // bytes used in the last page, 0 = all of it
    pages = 0x04,            // pages in the file, the last one partial
    relocations = 0x06,
    header_paragraphs = 0x08,  // the header's size
    min_extra = 0x0A,          // paragraphs needed beyond the load image
    max_extra = 0x0C,          // paragraphs wanted beyond the load image
    ss = 0x0E,                 // relative to the load segment
    sp = 0x10,
    checksum = 0x12,
    ip = 0x14,
    cs = 0x16,                 // relative to the load segment
    relocation_offset = 0x18,  // file offset of the relocation table
    overlay = 0x1A,
};
constexpr uint8_t field_count = 14;
// The fields end here; an empty relocation table begins here.
constexpr uint16_t fields_size = 2 * field_count;  // 28

// The field's byte offset in the file.
constexpr uint8_t offset(Field field) {
    return static_cast<uint8_t>(field);
}

constexpr uint16_t word(const uint8_t* file, Field field) {
    return static_cast<uint16_t>(file[offset(field)] | file[offset(field) + 1] << 8);
}

// The file's size as the header gives it; bytes past it are no part of the
// program (DOS doesn't load them).
constexpr uint32_t file_size(uint16_t pages, uint16_t last_page_bytes) {
    return (uint32_t{pages} - (last_page_bytes != 0 ? 1 : 0)) * page_size + last_page_bytes;
}

}  // namespace mz

namespace segment {

// Code, data, the resource region and the stack in one real-mode segment.
constexpr uint32_t size = 65536;
// The stack sits right above the resource region, on the first paragraph
// past it.
constexpr uint16_t stack_size = 512;

// The stack's top for a program whose image and data end at `data_end`.
constexpr uint32_t stack_top(uint32_t data_end) {
    return (data_end + mz::paragraph_size - 1) / mz::paragraph_size * mz::paragraph_size +
           stack_size;
}

// Where the resource region must end at the latest: the segment less the stack.
constexpr uint32_t region_limit = size - stack_size;

}  // namespace segment
