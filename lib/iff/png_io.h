// PNG reading and writing through libpng: the palette PNGs of the logo, and
// every other PNG a program of this project writes (the recorder's frames,
// the text converter's preview).
#pragma once

#include <cstdint>
#include <string>

#include "lib/iff/iff.h"

namespace iff {

struct PngResult {
    bool ok = false;
    std::string error;  // one line when !ok
    int palette_entries = 0;
    Picture picture;  // 8 bits per pixel; colour map zero past the entries
};

// Decodes a palette PNG of any bit depth (1-8) and interlacing.
PngResult decode_png(ByteView png);

// An image for the PNG writer: 8-bit palette indexes with their palette,
// or RGB triples; rows top to bottom, no padding between them.
struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool rgb = false;  // three bytes a pixel; else one palette index
    ByteView palette;  // red, green, blue of 1 to 256 entries; palette images only
    ByteView pixels;
};

// How the image data is deflated. By default as libpng does it: its filter
// choice for the colour type, its IDAT chunks, zlib at `level`. With
// `one_chunk`, every row unfiltered and the whole image deflated in one go
// into a single IDAT chunk: at level 0 a stream of stored blocks of 65,535
// bytes, fit for a picture nobody needs small.
struct PngDeflate {
    int level = -1;  // zlib's level; -1 its default
    bool one_chunk = false;
};

// Encodes `image` with nothing but IHDR, PLTE (palette images), IDAT and IEND
// (no time stamp), so the same image always gives the same bytes. Returns an
// empty string, or why not.
std::string write_png(const PngImage& image, const PngDeflate& deflate, Bytes& out);

// An 8-bit palette PNG of a picture with all 256 colour-map entries, as
// libpng deflates it by default.
bool encode_png(const Picture& picture, Bytes& out, std::string& error);

}  // namespace iff
