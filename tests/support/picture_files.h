// Picture files of every kind the logo reader takes, written by the
// libraries' own encoders (libpng, giflib, libjpeg-turbo) for the tests that
// read them back: the odd PNG chunks and depths, GIF frames, JPEG colour
// spaces and scan scripts, and a PNG decompression bomb.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/bytes/bytes.h"

namespace testing_support {

using Bytes = bytes::Bytes;

// A PNG by libpng's writer. `samples` are the rows as libpng takes them
// (bit depths under 8 packed, 16-bit samples big-endian), top to bottom.
struct PngShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = 0;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    Bytes samples;
    Bytes palette;                // RGB triples, palette images
    std::optional<Bytes> trns;    // tRNS chunk's data as it is stored
    std::optional<double> gamma;  // gAMA
    bool srgb = false;            // an sRGB chunk
};
Bytes png_file(const PngShape& shape);

// A PNG of `width` x `height`, 8-bit RGB, whose image data is one zlib stream
// holding the rows of `rgb` (three bytes a pixel) and then `tail_mib` MiB of
// zeros more, deflated as tightly as deflate goes (about 1,030 times), so
// that a small file inflates to gigabytes.
Bytes png_bomb(std::uint32_t width, std::uint32_t height, const Bytes& rgb, std::uint32_t tail_mib);

// A GIF by giflib's encoder: a screen of `width` x `height` and one frame
// (or more) of palette indexes, each with its rectangle, its colour map (the
// global one when empty) and transparent index (-1: none).
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    Bytes pixels;
    Bytes colours;  // RGB triples, a power of two of them; empty: the global map
    int transparent = -1;
};
struct GifShape {
    int width = 0;
    int height = 0;
    Bytes colours;  // the global colour map, RGB triples (a power of two of them)
    std::vector<GifFrame> frames;
};
Bytes gif_file(const GifShape& shape);

// A GIF of one frame of `width` x `height` 8-bit indexes (`pixels`) over a
// grey colour map of 256 entries, written by hand: its LZW data is `clears`
// clear codes in a row, then the pixels one code each, a clear code after
// every 254 (as the simplest encoders write, so that codes stay 9 bits
// wide), then the end code. A few MB of clear codes cost giflib seconds.
Bytes gif_clear_bomb(int width, int height, const Bytes& pixels, std::uint64_t clears);

// A JPEG by libjpeg-turbo's encoder from `samples` (`components` bytes a
// pixel: 1 grey, 3 RGB, or 4 CMYK as Adobe's programs store it, inverted
// (255: no ink), which the encoder marks with Adobe's marker), at
// `quality`; progressive with the library's script, or with a script of
// every coefficient refined bit by bit (704 scans for a grey picture).
struct JpegShape {
    int width = 0;
    int height = 0;
    int components = 3;
    Bytes samples;
    int quality = 90;
    bool progressive = false;
    bool every_scan = false;
};
Bytes jpeg_file(const JpegShape& shape);

}  // namespace testing_support
