// The resource region of INTRO.EXE and the executable around it: building a
// region from the four stored resources, reading one out of an EXE this
// project built, and writing that EXE anew with other resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"
#include "resources/executable.h"
#include "resources/table.h"

namespace exe {

using Bytes = bytes::Bytes;

// The resources in the forms the intro stores them.
struct Stored {
    Bytes picture;  // a complete IFF "PBM " file
    Bytes font;     // the font strip, font_strip_size bytes of 0 and 1
    Bytes pages;    // page_text_size bytes of codes
    Bytes message;  // CR LF lines ended by "$"

    bool operator==(const Stored&) const = default;
};

// The table followed by the resources in table order.
Bytes build_region(const Stored& stored);

// C++ source for the core: the region as stock_resource_region, and the core's
// resource references bound to it constantly (resources/resources.h).
std::string region_source(const Bytes& region, const std::string& origin);

// C++ source of a byte array `name` (and `name`_size) for a host tool.
std::string bytes_source(const Bytes& bytes, const std::string& name, const std::string& origin);

// An executable this project built, with its resources found through the table.
struct Exe {
    std::string name;  // as read_exe was told it, for messages
    Bytes file;
    std::uint32_t header_size = 0;   // bytes before the load image
    std::uint32_t table_offset = 0;  // in the image, which is the program's segment
    Stored stored;
};

// Reads `file` (named `name` in messages). Returns an empty string, or one
// line "NAME: reason".
std::string read_exe(const Bytes& file, const std::string& name, Exe& out);

// The bytes the four resources together may take in `exe`'s segment: what
// lies between the table and segment::region_limit.
std::uint32_t resource_room(const Exe& exe);

// The bytes the font, pages and message of `stored` take together.
std::uint32_t others_size(const Stored& stored);

// What `room` for the four resources leaves the picture beside the others
// of `stored`; 0 when they take it all.
std::uint32_t picture_room(std::uint32_t room, const Stored& stored);

// `exe` with its resources replaced by `stored`: the image up to the table
// unchanged, the new region after it, and the header's sizes, stack pointer,
// minimum allocation and (when the template has one) checksum rewritten.
// Returns an empty string, or why not, with the numbers when it is room.
std::string rebuild_exe(const Exe& exe, const Stored& stored, Bytes& out);

// "41,230" for 41230.
std::string grouped(std::uint32_t value);

}  // namespace exe
