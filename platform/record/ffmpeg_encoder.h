// intro-record's WebM (VP9) and APNG: FFmpeg's encoder and muxer, one
// encoder for the whole timeline.
#pragma once

#include <string>

#include "platform/record/encoder.h"
#include "platform/record/ffmpeg.h"

namespace video {

class FfmpegEncoder : public Encoder {
public:
    // Starts the encoder and the file; `streamed`: `file` is a device or
    // FIFO, written as a stream. A reason when it cannot.
    std::string open(const Options& o, const std::string& file, bool streamed);

    void make(av::WorkerState& state, Job& job) override;
    std::string write(Job& job) override;
    std::string finish(long frames) override;

private:
    std::string send(AVFrame* frame);

    int width_ = 0, height_ = 0;
    av::Codec context_;
    av::Packet packet_;
    av::Muxer muxer_;
};

}  // namespace video
