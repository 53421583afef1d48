/*
 * Turns each job's picture into an encoder frame in make, then write passes that frame through the
 * one codec context and its packets on to the muxer; open must succeed first, and finish comes
 * last.
 */
#include "platform/record/ffmpeg_encoder.h"

#include <cerrno>
#include <cstring>

namespace video {

std::string FfmpegEncoder::open(const Options& o, const std::string& file, bool streamed) {
    width_ = o.width;
    height_ = o.height;
    if (std::string r = av::open_codec(o, av::needs_global_header(o), 0, context_); !r.empty())
        return r;
    if (std::string r = muxer_.open(o, file, streamed, context_.get()); !r.empty()) return r;
    packet_.reset(av_packet_alloc());
    return packet_ != nullptr ? "" : std::strerror(ENOMEM);
}

void FfmpegEncoder::make(av::WorkerState& state, Job& job) {
    AVFrame* f = av::writable_frame(job.converted, width_, height_, context_->pix_fmt);
    // Dropping the frame leaves converted null, as a failed allocation does, and write takes null
    // as the failure.
    if (f != nullptr && !av::convert(state, job.frame.picture(), f)) job.converted.reset();
}

std::string FfmpegEncoder::write(Job& job) {
    if (job.converted == nullptr) return std::strerror(ENOMEM);
    // One conversion serves every stamp: two stamps send the same pixels twice, with only pts
    // changed.
    for (const int64_t stamp : job.stamps) {
        job.converted->pts = stamp;
        if (std::string r = send(job.converted.get()); !r.empty()) return r;
    }
    return "";
}

std::string FfmpegEncoder::finish(long) {
    // The null frame drains packets the encoder still holds, which must precede the trailer.
    if (std::string r = send(nullptr); !r.empty()) return r;
    return muxer_.finish();
}

std::string FfmpegEncoder::send(AVFrame* frame) {
    return av::encode(context_.get(), frame, packet_.get(),
                      [&](AVPacket* p) { return muxer_.write(p, context_->time_base); });
}

}  // namespace video
