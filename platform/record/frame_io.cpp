/*
 * Packs a frame's pixels into rgb24 by dropping the fourth byte of each, and hashes such packed
 * bytes or encodes them as a PNG.
 */
#include "platform/record/frame_io.h"

#include <cstdio>
#include <vector>

#include "lib/png/png_io.h"

namespace frame_io {

void to_rgb24(const model::Frame& frame, uint8_t* out) {
    const int pixels = model::Frame::width * model::Frame::height;
    for (int i = 0; i < pixels; ++i) {
        // Pixel 1 reads bytes 4 to 6 and writes bytes 3 to 5, so out needs room for rgb24_size
        // bytes.
        out[3 * i + 0] = frame.rgba[4 * i + 0];
        out[3 * i + 1] = frame.rgba[4 * i + 1];
        out[3 * i + 2] = frame.rgba[4 * i + 2];
    }
}

std::string hash(const model::Frame& frame) {
    std::vector<uint8_t> rgb(rgb24_size);
    to_rgb24(frame, rgb.data());
    return hash_rgb24(rgb.data());
}

std::string hash_rgb24(const uint8_t* rgb) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < rgb24_size; ++i) {
        // XOR comes before the multiply, which wraps modulo 2^64; swapping them would change the
        // hashes.
        h ^= rgb[i];
        h *= 0x100000001b3ull;
    }
    // Sixteen zero-padded digits and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string encode_png(const uint8_t* rgb, std::vector<uint8_t>& png) {
    png::PngImage image;
    image.width = model::Frame::width;
    image.height = model::Frame::height;
    image.rgb = true;
    image.pixels = {rgb, rgb24_size};
    png::PngDeflate deflate;
    deflate.level = 3;
    return png::write_png(image, deflate, png);
}

}  // namespace frame_io
