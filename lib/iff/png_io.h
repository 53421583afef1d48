// Palette PNG reading and writing through libpng, and the file handling the
// converters share: bounded reads and all-or-nothing writes.
#pragma once

#include <string>

#include "lib/iff/iff.h"
#include "lib/io/output_file.h"

namespace iff {

// Files larger than this are refused before they are read whole.
inline constexpr std::size_t kMaxInputBytes = tool_io::max_input_bytes;

struct PngResult {
    bool ok = false;
    std::string error;  // one line when !ok
    int palette_entries = 0;
    Picture picture;  // 8 bits per pixel; colour map zero past the entries
};

// Decodes a palette PNG of any bit depth (1-8) and interlacing.
PngResult decode_png(ByteView png);

// Encodes an 8-bit palette PNG with all 256 colour-map entries and nothing
// else (no time stamp), so the same picture always gives the same bytes.
bool encode_png(const Picture& picture, Bytes& out, std::string& error);

// The whole file, at most kMaxInputBytes; directories are refused.
bool read_file(const std::string& path, Bytes& out, std::string& error);

// Writes the file as tool_io::write_output does: temp-then-rename for a
// regular file (a symlink's target included), straight through to a device
// or FIFO; on failure nothing is left behind.
bool write_file_atomic(const std::string& path, ByteView data, std::string& error);

}  // namespace iff
