// intro-record's animated GIF, through lib/gif, which the maker's module
// shares, so that both write the same bytes from the same frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/gif/animation.h"

namespace video {

class GifEncoder {
public:
    GifEncoder(int width, int height);

    // Whether recorded frame k goes into the picture (lib/gif: the odd ones).
    static bool wants(long k) { return gif::Animation::wants(k); }
    // Frame k, one it wants: width x height pixels 0xFFRRGGBB.
    std::string add(long k, const uint32_t* pixels);
    // The last frame shown until the end of frame `frames`.
    std::string finish(long frames);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    gif::Animation animation_;
    std::vector<uint8_t> bytes_;
};

}  // namespace video
