// The face every --video encoder shows the recording's job pipeline
// (video.cpp): a frame made at the output's size in a worker, then written
// in order on the encoder's thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/view/view.h"
#include "platform/model/vga_model.h"
#include "platform/record/ffmpeg.h"

namespace video {

// A recorded frame's pixels, copied off the model, which scans out the next
// one into the same buffer.
struct FrameCopy {
    std::vector<uint8_t> index = std::vector<uint8_t>(model::Frame::width * model::Frame::height);
    uint8_t palette[256][4];
    bool one_palette = true;
    std::vector<uint8_t> rgba;

    void take(const model::Frame& f) {
        std::memcpy(index.data(), f.index, index.size());
        std::memcpy(palette, f.palette, sizeof palette);
        one_palette = f.one_palette;
        if (!one_palette) rgba.assign(f.rgba, f.rgba + sizeof f.rgba);
    }
    view::Picture picture() const {
        return {index.data(), palette, one_palette, rgba.empty() ? nullptr : rgba.data()};
    }
};

// One frame on its way to the encoder.
struct Job {
    long k = 0;
    std::vector<int64_t> stamps;  // output time stamps that show it
    FrameCopy frame;
    std::vector<uint32_t> pixels;  // width x height 0xFFRRGGBB
    av::Frame converted;           // the encoder's own pixel format, if any
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // In a worker: the frame at the output's size in what the encoder takes,
    // 0xFFRRGGBB pixels (Job::pixels) unless it says otherwise.
    virtual void make(av::WorkerState& state, Job& job) {
        view::Output& o = state.output;
        job.pixels.resize(size_t(o.width()) * o.height());
        o.rows(job.frame.picture(), 0, o.height(), job.pixels.data());
    }
    // In order, on the recording's thread. A reason when it failed.
    virtual std::string write(Job& job) = 0;
    // The last frame shown until the end of frame `frames`.
    virtual std::string finish(long frames) = 0;
    // Bytes made in memory, for the formats that make them there.
    virtual const std::vector<uint8_t>* bytes() const { return nullptr; }
};

}  // namespace video
