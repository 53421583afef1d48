#include "platform/record/gif_encoder.h"

#include "platform/record/video.h"

namespace video {

std::string GifEncoder::open(int width, int height, const std::string& path) {
    if (std::string r = sink_.file.open(path); !r.empty()) return r;
    const Rational t = frame_period();
    animation_.emplace(width, height,
                       gif::Period{static_cast<uint64_t>(t.num), static_cast<uint64_t>(t.den)},
                       sink_);
    return "";
}

std::string GifEncoder::add(long k, const uint32_t* pixels) {
    return animation_->add(k, pixels) ? "" : animation_->error();
}

std::string GifEncoder::finish(long frames) {
    if (!animation_->finish(frames)) return animation_->error();
    return sink_.file.close();
}

}  // namespace video
