// intro-record's animated WebP: every recorded frame, lossless, stamped to
// the millisecond from its exact time, written to the file as it goes.
//
// libwebp's animation encoder holds every frame until it assembles the file,
// so it is given the frames a stretch at a time (as long as the stretch
// between its key frames, so that each stretch would begin with a key frame
// anyway); each stretch's frames, as libwebp made them, go into the file,
// whose header is written first and its sizes filled in at the end.
#pragma once

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/record/out_file.h"

namespace video {

class WebpEncoder {
public:
    // Starts a picture of width x height in the file at `path`; a reason
    // when it cannot.
    std::string open(int width, int height, const std::string& path);
    // Frame k (in order from 1): width x height pixels 0xFFRRGGBB.
    std::string add(long k, const uint32_t* pixels);
    // The last frame shown until the end of frame `frames`; the file closed.
    std::string finish(long frames);

    // Frame k's start in milliseconds, rounded from the exact time.
    static int64_t stamp(long k);

    // Frames a stretch, and between key frames.
    static constexpr int stretch = 300;

private:
    // The stretch's frames into the file, the last shown until `end` ms.
    std::string flush(int64_t end);

    int width_ = 0, height_ = 0;
    WebPAnimEncoderOptions options_{};
    WebPConfig config_{};
    struct DeleteEncoder {
        void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
    };
    // The stretch's encoder, made at its first frame.
    std::unique_ptr<WebPAnimEncoder, DeleteEncoder> encoder_;
    int in_stretch_ = 0;
    bool alpha_ = false;
    OutFile file_;
};

}  // namespace video
