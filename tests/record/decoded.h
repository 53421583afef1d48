// What a video or animated picture that intro-record wrote decodes to, read
// back by other code than the one that wrote it: FFmpeg's libraries for MP4,
// WebM, APNG and GIF, libwebp's demuxer for WebP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace decoded {

struct Frame {
    std::vector<uint8_t> rgb;  // width x height x 3
    double start = 0;          // seconds
    bool key = false;          // a key frame (FFmpeg's formats)
};

struct Media {
    std::string error;  // empty when it decoded
    std::string codec, container;
    int width = 0, height = 0;
    // The stream's frame rate and time base as the file states them.
    int rate_num = 0, rate_den = 0;
    int time_base_num = 0, time_base_den = 0;
    double duration = 0;  // seconds, the container's
    std::vector<Frame> frames;
};

// Every frame, as RGB (a YUV stream converted as its colour tags say).
Media read(const std::string& path);

// Peak signal-to-noise ratio of two RGB pictures of one size, in dB
// (infinity for equal ones).
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// An rgb24 frame of the recorder at an output size by the window's rule,
// through the scaler and the layout directly (what the window shows in an
// area of that size, black bars included), as rgb24.
std::vector<uint8_t> at_size(const std::vector<uint8_t>& raw, int width, int height);

}  // namespace decoded
