// intro-record's animated WebP: every recorded frame, lossless, stamped to
// the millisecond from its exact time.
#pragma once

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace video {

class WebpEncoder {
public:
    WebpEncoder() = default;
    ~WebpEncoder();
    WebpEncoder(const WebpEncoder&) = delete;
    WebpEncoder& operator=(const WebpEncoder&) = delete;

    // Starts a picture of width x height; a reason when it cannot.
    std::string open(int width, int height);
    // Frame k (in order from 1): width x height pixels 0xFFRRGGBB.
    std::string add(long k, const uint32_t* pixels);
    // The last frame shown until the end of frame `frames`.
    std::string finish(long frames);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Frame k's start in milliseconds, rounded from the exact time.
    static int64_t stamp(long k);

private:
    int width_ = 0, height_ = 0;
    WebPConfig config_{};
    WebPAnimEncoder* encoder_ = nullptr;
    WebPData data_{};
    std::vector<uint8_t> bytes_;
};

}  // namespace video
