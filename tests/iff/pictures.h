// Pictures and PNG chunks for the IFF and PNG tests: a picture that shows a
// shuffled index or palette entry, its PNG, and chunks made by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/iff/iff.h"
#include "lib/png/png_io.h"

namespace iff_test {

// Every colour index a picture may use (all but the text panel's 56-63) and
// a palette with no two entries alike, so a shuffled index or entry would show.
inline iff::Picture all_colours() {
    iff::Picture p;
    p.width = iff::kWidth;
    p.height = iff::kHeight;
    for (int i = 0; i < 256; ++i) {
        p.cmap[3 * i] = static_cast<std::uint8_t>(i);
        p.cmap[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        p.cmap[3 * i + 2] = static_cast<std::uint8_t>(i * 5 + 3);
    }
    p.pixels.resize(iff::kPixels);
    for (std::size_t i = 0; i < iff::kPixels; ++i)
        p.pixels[i] = static_cast<std::uint8_t>(i % 320 < 160 ? (i / 7) % 256 : (i / 320) % 256);
    for (auto& px : p.pixels)
        if (px >= iff::kPanelFirstColour && px <= iff::kPanelLastColour) px += 8;
    return p;
}

inline iff::Bytes png_of(const iff::Picture& p) {
    iff::Bytes png;
    const std::string error = png::encode_png(p, png);
    EXPECT_EQ(error, "");
    return png;
}

inline std::uint32_t be32(const iff::Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A PNG chunk with its length and CRC.
inline iff::Bytes png_chunk(const std::string& type, const iff::Bytes& data) {
    iff::Bytes c;
    for (int b = 24; b >= 0; b -= 8)
        c.push_back(static_cast<std::uint8_t>(data.size() >> b));
    c.insert(c.end(), type.begin(), type.end());
    c.insert(c.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t k = 4; k < c.size(); ++k) {
        crc ^= c[k];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int b = 24; b >= 0; b -= 8)
        c.push_back(static_cast<std::uint8_t>(crc >> b));
    return c;
}

}  // namespace iff_test
