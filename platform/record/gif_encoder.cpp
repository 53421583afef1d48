#include "platform/record/gif_encoder.h"

#include "platform/record/video.h"

namespace video {

GifEncoder::GifEncoder(int width, int height)
    : animation_(
          width, height,
          {static_cast<uint64_t>(frame_period().num), static_cast<uint64_t>(frame_period().den)}) {}

std::string GifEncoder::add(long k, const uint32_t* pixels) {
    return animation_.add(k, pixels) ? "" : animation_.error();
}

std::string GifEncoder::finish(long frames) {
    bytes_ = animation_.finish(frames);
    return bytes_.empty() ? animation_.error() : "";
}

}  // namespace video
