// Writing the model's frames out: PNG files, raw rgb24, and a hash of a frame
// for the golden-frame tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/model/vga_model.h"

namespace frame_io {

// Packs a frame's pixels as rgb24, 320 x 400 x 3 bytes.
void to_rgb24(const model::Frame& frame, uint8_t* out);
constexpr size_t rgb24_size = model::Frame::width * model::Frame::height * 3;

// FNV-1a (64-bit) of the frame's rgb24 bytes, as 16 hex digits.
std::string hash(const model::Frame& frame);
// The same of rgb24_size bytes already packed.
std::string hash_rgb24(const uint8_t* rgb);

// Encodes rgb24 pixels as a 320 x 400 RGB PNG in memory, through the one PNG
// writer (lib/png), deflated at zlib level 3. Returns an empty string on
// success, else why it failed.
std::string encode_png(const uint8_t* rgb, std::vector<uint8_t>& png);

}  // namespace frame_io
