// The preview's PNG file, through the one PNG writer (lib/png): apart from
// the rest of the library, which the maker's WebAssembly module shares
// without libpng.
#include "lib/png/png_io.h"
#include "lib/text/textconv.h"

namespace text {

namespace {

// Stand-ins for the picture's colours, by PreviewColour: black, the panel's
// fill, its frame and the finished text's dark brown.
constexpr std::uint8_t preview_palette[] = {0x00, 0x00, 0x00, 0xC8, 0xA4, 0x70,
                                            0x8C, 0x64, 0x38, 0x3C, 0x20, 0x0C};
static_assert(sizeof preview_palette == 3 * (preview_ink + 1));

}  // namespace

std::string encode_preview_png(const std::vector<std::uint8_t>& pixels, int scale,
                               std::vector<std::uint8_t>& png) {
    const int width = preview_width * scale, height = preview_height * scale;
    std::vector<std::uint8_t> scaled;
    scaled.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            scaled.push_back(
                pixels[std::size_t(y / scale) * preview_width + std::size_t(x / scale)]);

    png::PngImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.palette = preview_palette;
    image.pixels = scaled;
    // Stored (uncompressed) deflate blocks: a preview's size does not matter.
    png::PngDeflate deflate;
    deflate.level = 0;
    deflate.one_chunk = true;
    return png::write_png(image, deflate, png);
}

}  // namespace text
