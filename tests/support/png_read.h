// PNG files as the tests see them: decoded by libpng's own simplified
// reader, independently of any encoder or decoder under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct RgbImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
    std::string error;              // libpng's message when the file did not decode

    bool ok() const { return error.empty(); }
    // The colour of pixel x, y as 0xRRGGBB.
    std::uint32_t at(unsigned x, unsigned y) const;
};

RgbImage read_png_rgb(const std::vector<std::uint8_t>& file);
RgbImage read_png_rgb(const std::string& file);

}  // namespace testing_support
