// GIF reading through giflib, for a picture a sysop gives as a logo: the
// logical screen's size from the header alone, and the first frame as a
// viewer shows it, on a screen that is transparent around it. Shown on
// black, with the other formats' pictures, by lib/decode; written GIFs are
// animation.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/iff/iff.h"

namespace gif {

using iff::Bytes;
using iff::ByteView;

// The logical screen's width and height, from the descriptor right after
// the signature. Returns an empty string, or why they cannot be read.
std::string read_gif_size(ByteView file, std::uint32_t& width, std::uint32_t& height);

// The first frame on its logical screen. A frame that covers its screen
// keeps its indexes (one byte a pixel) and its colour map, with each entry's
// alpha (0 for the Graphic Control Extension's transparent one); any other
// is RGBA over the screen, whose pixels around the frame have alpha 0.
struct ShownGif {
    std::uint32_t width = 0;  // the logical screen's
    std::uint32_t height = 0;
    bool indexed = false;
    int entries = 0;                        // indexed: the colour map's
    std::array<std::uint8_t, 256> alpha{};  // indexed: each entry's (255: opaque)
    iff::Picture picture;                   // indexed: indexes and colour map
    Bytes rgba;                             // the others
};

// Returns an empty string, or the reason in giflib's words (or our own, for
// a frame of more clear codes than any encoder writes).
std::string decode_shown_gif(ByteView file, ShownGif& out);

}  // namespace gif
