#include "platform/record/webp_encoder.h"

#include <cerrno>
#include <cstring>

#include "platform/record/video.h"

namespace video {

std::string WebpEncoder::open(int width, int height) {
    width_ = width;
    height_ = height;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_))
        return "libwebp is not the version it was built with";
    options.anim_params.loop_count = 0;
    options.allow_mixed = 0;
    // Key frames far apart: the frames differ little.
    options.kmin = 300;
    options.kmax = 301;
    if (!WebPConfigLosslessPreset(&config_, 1)) return "libwebp refused its settings";
    config_.thread_level = 1;
    encoder_ = WebPAnimEncoderNew(width, height, &options);
    return encoder_ != nullptr ? "" : std::strerror(ENOMEM);
}

WebpEncoder::~WebpEncoder() {
    if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
    WebPDataClear(&data_);
}

std::string WebpEncoder::add(long k, const uint32_t* pixels) {
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return "libwebp is not the version it was built with";
    picture.use_argb = 1;
    picture.width = width_;
    picture.height = height_;
    picture.argb = const_cast<uint32_t*>(pixels);
    picture.argb_stride = width_;
    const int ok = WebPAnimEncoderAdd(encoder_, &picture, static_cast<int>(stamp(k)), &config_);
    if (!ok) return std::string("libwebp failed: ") + WebPAnimEncoderGetError(encoder_);
    return "";
}

std::string WebpEncoder::finish(long frames) {
    if (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(stamp(frames + 1)), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data_))
        return std::string("libwebp failed: ") + WebPAnimEncoderGetError(encoder_);
    bytes_.assign(data_.bytes, data_.bytes + data_.size);
    return "";
}

int64_t WebpEncoder::stamp(long k) {
    const Rational t = frame_period();
    return ((k - 1) * t.num * 1000 + t.den / 2) / t.den;
}

}  // namespace video
