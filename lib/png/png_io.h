// PNG reading and writing through libpng: the palette PNGs of the logo, any
// PNG a sysop gives as one, and every other PNG a program of this project
// writes (the recorder's frames, the text converter's preview).
//
// Both readers are libpng's progressive reader: it inflates the image data
// only as far as the rows need, so a stream that runs on after the last row
// (a decompression bomb of gigabytes in a small file) costs no more than
// reading the file. Chunks that do not change the picture are skipped
// unread, so no compressed text or colour profile is ever inflated.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/iff/iff.h"

namespace png {

using iff::Bytes;
using iff::ByteView;

struct PngResult {
    bool ok = false;
    std::string error;  // one line when !ok
    int palette_entries = 0;
    iff::Picture picture;  // 8 bits per pixel; colour map zero past the entries
};

// Decodes a palette PNG of any bit depth (1-8) and interlacing: its
// palette as the PLTE chunk has it, whatever else the file says.
PngResult decode_png(ByteView png);

// What the file's first chunk, IHDR, says, read without libpng; false when
// the file is no PNG or does not begin with IHDR.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};
bool read_png_header(ByteView png, PngHeader& out);

// A PNG of any kind as an image viewer shows it (Debian's chromium and
// firefox-esr alike):
// - its samples are sRGB, of 16-bit ones the high byte; only a file whose
//   gAMA chunk gives another gamma, and that has neither an sRGB nor an
//   iCCP chunk, is converted from that gamma to the screen's by libpng (as
//   2.2, firefox-esr's result exactly and chromium's within a level). An
//   iCCP profile itself is not applied, nor cHRM primaries;
// - its transparency (an alpha channel, tRNS) is kept as alpha.
// A palette image keeps its indexes (one byte a pixel) and its palette (the
// gamma applied to the entries), with each entry's alpha; every other kind
// is 8-bit RGBA.
struct ShownPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool palette = false;
    int palette_entries = 0;
    std::array<std::uint8_t, 256> alpha{};  // palette images: each entry's (255: opaque)
    iff::Picture picture;                   // palette images: indexes and colour map
    Bytes rgba;                             // the others
};
// Returns an empty string, or libpng's reason (or "the file ends early").
std::string decode_shown_png(ByteView png, ShownPng& out);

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
// libpng deflates it by default. Returns an empty string, or why not.
std::string encode_png(const iff::Picture& picture, Bytes& out);

}  // namespace png
