/*
 * Decodes a PNG held in memory to 8-bit RGB with libpng's simplified interface, which reads the
 * header first and the pixels in a second call. If either fails, the result has no pixels and
 * carries libpng's message in `error`.
 */
#include "tests/support/png_read.h"

#include <png.h>

namespace testing_support {

std::uint32_t RgbImage::at(unsigned x, unsigned y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    // Packs a pixel as 0xRRGGBB: the bytes 1, 2, 3 give 0x010203.
    return std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

RgbImage read_png_rgb(const std::vector<std::uint8_t>& file) {
    RgbImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.error = image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.error = image.message;
        out.rgb.clear();
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    return out;
}

RgbImage read_png_rgb(const std::string& file) {
    return read_png_rgb(std::vector<std::uint8_t>(file.begin(), file.end()));
}

}  // namespace testing_support
