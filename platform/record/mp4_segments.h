// intro-record's MP4: the timeline cut into segments of segment_frames
// output frames, each encoded by an x264 of its own that begins it with a
// key frame, several at once; the muxer writes their packets in order.
// Every segment's encoder has the same settings, so one set of parameters
// (SPS and PPS) serves them all, and the frames keep their stamps on the
// whole timeline, so the joins need no arithmetic: x264 stamps the packets'
// decoding order from them, one frame period apart across every join.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/model/vga_model.h"
#include "platform/record/ffmpeg.h"

namespace video {

// x264's frame threads in every segment's encoder, whatever the machine:
// x264's output depends on its thread count, and the file must be the same
// bytes on every machine. The cores decide only how many encoders run at
// once. Not many threads an encoder: each of x264's frame threads sees less
// of the frame before it, and beyond a handful the picture's vertical glide
// costs bits.
constexpr int x264_threads = 2;

// At most this many encoders at once (each holds some 100 MB of frames).
constexpr unsigned max_encoders = 6;

class Segments {
public:
    Segments();
    Segments(const Segments&) = delete;
    Segments& operator=(const Segments&) = delete;
    ~Segments();

    // Starts the file and the encoders, half as many as `cores`; `streamed`:
    // `file` is a device or FIFO, written as a stream. A reason when it
    // cannot.
    std::string open(const Options& o, const std::string& file, bool streamed, unsigned cores);
    // Output frames `stamps` show `frame`; in order. A reason once anything
    // failed.
    std::string put(const model::Frame& frame, const std::vector<int64_t>& stamps);
    // Waits for the segments and ends the file.
    std::string finish();
    // Stops every thread; nothing more is written.
    void abandon();

private:
    struct PackedFrame;
    struct Segment;

    void fail(const std::string& reason);
    void encode_segments();
    std::string encode_segment(Segment& segment, AVCodecContext* context, av::WorkerState& state,
                               std::vector<uint8_t>& index, av::Frame& frame, AVPacket* packet);
    Segment* next_untaken();
    void write_segments();
    void join();

    Options options_;
    av::Muxer muxer_;
    av::Codec first_;  // the first segment's, until it starts
    AVRational time_base_{1, 1};
    std::vector<uint8_t> headers_;  // the parameters every segment must have
    size_t max_open_ = 2;

    std::mutex mutex_;
    std::condition_variable changed_;            // frames or segments in, or the end
    std::condition_variable written_;            // packets made, or a segment encoded
    std::condition_variable space_;              // a segment written
    std::deque<std::unique_ptr<Segment>> open_;  // in order, from the oldest not yet written
    bool closing_ = false;
    std::string failure_;
    std::vector<std::thread> encoders_;
    std::thread writer_;
};

}  // namespace video
