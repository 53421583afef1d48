// What the recorder's two FFmpeg encoders share (WebM and APNG in
// ffmpeg_encoder.*, MP4's segments in mp4_segments.*): FFmpeg's and
// swscale's handles, each owned where it is made and freed with its own
// call, the codec opened with the recorder's settings, the file's writer and
// a frame's conversion to what the encoder takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "lib/view/view.h"
#include "platform/record/video.h"

namespace video::av {

struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreeSws {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// The file's writer and the file it opened.
struct FreeOutput {
    void operator()(AVFormatContext* f) const {
        avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Sws = std::unique_ptr<SwsContext, FreeSws>;
using Output = std::unique_ptr<AVFormatContext, FreeOutput>;

// FFmpeg's words for an error code.
std::string reason(int code);

// Whether the format's muxer wants the codec's parameters in its header.
bool needs_global_header(const Options& o);

// The encoder FFmpeg has for a format, opened with the recorder's settings:
// x264's superfast preset and CRF 23 for MP4, VP9's realtime settings for
// WebM, APNG's mixed prediction. `threads`: 0 for as many as the encoder
// finds worth having.
std::string open_codec(const Options& o, bool global_header, int threads, Codec& context);

// Frame k's APNG stamp, in ten-thousandths of a second.
int64_t apng_stamp(long k);

// The file's writer: its one stream takes the encoder's packets.
class Muxer {
public:
    // `streamed`: `file` is a device or FIFO, written as a stream.
    std::string open(const Options& o, const std::string& file, bool streamed,
                     const AVCodecContext* codec);
    // Writes a packet stamped in `time_base`.
    std::string write(AVPacket* packet, AVRational time_base);
    std::string finish();

private:
    Output out_;
    AVStream* stream_ = nullptr;  // out_'s
};

// An AVFrame for the encoder: `f` itself when it is free to write, else a
// new one (the encoder may hold on to the last); null when there is no
// memory for it.
AVFrame* writable_frame(Frame& f, int width, int height, AVPixelFormat format);

// A frame's colours in YUV (BT.709, limited range) in place of R, G and B,
// converted by swscale.
class YuvConverter {
public:
    // `rgb` with its colours in YUV; nothing in it when swscale failed.
    view::Picture yuv_picture(const view::Picture& rgb);

private:
    Sws palette_sws_, pixels_sws_;
    std::vector<uint8_t> planes_, yuva_;
    uint8_t palette_[256][4] = {};
};

// What a worker keeps between frames: the frame at the output's size, rows
// of it, and its colours' conversion.
struct WorkerState {
    explicit WorkerState(const Options& o) : output(o.width, o.height, o.native) {}
    view::Output output;
    std::vector<uint32_t> band;
    YuvConverter yuv;
};

// A frame at the output's size, as the encoder takes it: APNG's RGB, the
// bytes reordered exactly, or the videos' YUV 4:2:0. False when swscale
// failed.
bool convert(WorkerState& state, const view::Picture& picture, AVFrame* f);

// Sends a frame (null: the end) and hands on every packet the encoder has
// ready. A reason when either failed.
template <class Take>
std::string encode(AVCodecContext* context, AVFrame* frame, AVPacket* packet, Take&& take) {
    int code = avcodec_send_frame(context, frame);
    if (code < 0) return "the encoder failed: " + reason(code);
    for (;;) {
        code = avcodec_receive_packet(context, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return "";
        if (code < 0) return "the encoder failed: " + reason(code);
        if (std::string r = take(packet); !r.empty()) return r;
    }
}

}  // namespace video::av
