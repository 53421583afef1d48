// libFuzzer target: the palette PNG reader (libpng behind lib/png/png_io)
// on hostile bytes. Besides not crashing, what it accepts must be a sound
// picture, and what it reads must encode and decode back unchanged.
#include <cstdint>
#include <cstdlib>

#include "lib/png/png_io.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const png::PngResult r = png::decode_png(iff::ByteView(data, size));
    if (!r.ok) {
        require(!r.error.empty() && r.error.find('\n') == std::string::npos);
        return 0;
    }
    const iff::Picture& p = r.picture;
    require(p.width > 0 && p.height > 0 && p.width <= 4096 && p.height <= 4096);
    require(p.pixels.size() ==
            static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    require(r.palette_entries >= 1 && r.palette_entries <= 256);
    for (const std::uint8_t px : p.pixels)
        require(px < r.palette_entries);
    for (std::size_t i = static_cast<std::size_t>(r.palette_entries) * 3; i < p.cmap.size(); ++i)
        require(p.cmap[i] == 0);
    // A colour check on any picture is one line or nothing.
    const std::string colour = iff::panel_colour_fault(p.pixels);
    require(colour.find('\n') == std::string::npos);

    iff::Bytes png;
    require(png::encode_png(p, png).empty());
    const png::PngResult back = png::decode_png(png);
    require(back.ok && back.palette_entries == 256 && back.picture == p);
    return 0;
}
