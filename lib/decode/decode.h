// The pictures a sysop gives as a logo, besides the intro's own IFF files:
// PNG (libpng, lib/png), GIF (giflib, lib/gif's reader) and JPEG
// (libjpeg-turbo, jpeg.cpp), read the same way by intro-make and by the maker page's module, which
// compiles the same libraries from Debian's source packages.
//
// The size comes from the file's header first, so that a picture of another
// size is refused before a pixel of it is decoded. A picture is then taken
// as an image viewer shows it on the screen's black:
// - colours as lib/png's decode_shown_png reads a PNG (sRGB; a gAMA chunk's
//   gamma converted); a JPEG's and a GIF's as they are stored (an ICC
//   profile is not applied), a CMYK JPEG's converted as Adobe's programs
//   write them;
// - transparency blended with black (over_black);
// - a GIF's first frame, on a screen that is transparent around it.
// A palette PNG, and a GIF whose frame covers its screen, stay indexes into
// their colour map (the transparent entries blended); every other picture
// becomes RGB (in RGBA bytes, every alpha 255).
#pragma once

#include <cstdint>
#include <string>

#include "lib/iff/iff.h"

namespace decode {

using iff::Bytes;
using iff::ByteView;

enum class Format { none, png, gif, jpeg };

// What the file is, by its first bytes (none for anything but the three).
Format format_of(ByteView file);

// "PNG", "GIF", "JPEG".
const char* format_name(Format format);

// What a file that is none of the three is, by its first bytes, when it is
// a picture format someone may give ("a BMP picture"); empty otherwise.
std::string other_format(ByteView file);

// The picture's width and height from its header alone. Returns an empty
// string, or why they cannot be read.
std::string read_size(ByteView file, Format format, std::uint32_t& width, std::uint32_t& height);

struct Shown {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool indexed = false;
    int entries = 0;       // indexed: the colour map's
    iff::Picture picture;  // indexed: one index a pixel, the colour map (zero past `entries`)
    Bytes rgba;            // otherwise: four bytes a pixel, alpha 255
};

// What read_picture decodes at most, across and down: past any photograph
// intro-make scales to the intro's size, and small enough to allocate
// (256 MiB of RGBA).
inline constexpr std::uint32_t max_side = 8192;

// Decodes `file` (of `format`, of at most max_side a side) as it is shown. Returns an empty string,
// or why not: "the PNG is damaged or cut short (REASON)" and the like.
std::string read_picture(ByteView file, Format format, Shown& out);

// A colour component of alpha `alpha` shown on black.
constexpr std::uint8_t over_black(unsigned component, unsigned alpha) {
    return static_cast<std::uint8_t>((component * alpha + 127) / 255);
}

// The JPEG decoder (jpeg.cpp): the header's size, and the pixels as
// read_picture gives them. Each returns an empty string, or the reason in
// libjpeg's words.
std::string jpeg_size(ByteView file, std::uint32_t& width, std::uint32_t& height);
std::string read_jpeg(ByteView file, Shown& out);

}  // namespace decode
