#include "platform/record/mp4_segments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace video {

// A frame kept small while it waits for its segment's encoder: the rows
// unlike the row above them (the mode shows each of its 200 lines twice, and
// the panel is mostly its fill), and which of those each row is.
struct Segments::PackedFrame {
    int64_t stamp = 0;  // the output frame it is
    std::vector<uint8_t> rows;
    std::array<uint16_t, model::Frame::height> row_of{};
    uint8_t palette[256][4];
    bool one_palette = true;
    std::vector<uint8_t> rgba;

    void take(const model::Frame& f) {
        constexpr int w = model::Frame::width;
        rows.clear();
        for (int y = 0; y < model::Frame::height; ++y) {
            const uint8_t* row = f.index + y * w;
            if (y == 0 || std::memcmp(row, row - w, w) != 0) rows.insert(rows.end(), row, row + w);
            row_of[y] = static_cast<uint16_t>(rows.size() / w - 1);
        }
        std::memcpy(palette, f.palette, sizeof palette);
        one_palette = f.one_palette;
        if (!one_palette) rgba.assign(f.rgba, f.rgba + sizeof f.rgba);
    }
    // The frame again, its indexes in `index`.
    view::Picture unpack(std::vector<uint8_t>& index) const {
        constexpr int w = model::Frame::width;
        index.resize(size_t(w) * model::Frame::height);
        for (int y = 0; y < model::Frame::height; ++y)
            std::memcpy(index.data() + y * w, rows.data() + size_t(row_of[y]) * w, w);
        return {index.data(), palette, one_palette, rgba.empty() ? nullptr : rgba.data()};
    }
};

struct Segments::Segment {
    long index = 0;
    std::deque<std::unique_ptr<PackedFrame>> frames;  // waiting for its encoder
    bool complete = false;                            // every frame of it is in
    bool taken = false;                               // an encoder has it
    bool encoded = false;                             // every packet of it is in `packets`
    std::deque<av::Packet> packets;                   // made, not yet written
};

std::string Segments::open(const Options& o, const std::string& file, bool streamed,
                           unsigned cores) {
    options_ = o;
    const long total = std::max(1L, o.output_frames);
    const long count = (total + segment_frames - 1) / segment_frames;
    const unsigned encoders =
        static_cast<unsigned>(std::min<long>(count, std::clamp(cores / 2, 1u, max_encoders)));
    // The first segment's encoder, opened here: its parameters start the
    // file, whose first write shows at once whether it takes data.
    if (std::string r = av::open_codec(o, true, x264_threads, first_); !r.empty()) return r;
    if (std::string r = muxer_.open(o, file, streamed, first_.get()); !r.empty()) return r;
    time_base_ = first_->time_base;
    headers_.assign(first_->extradata, first_->extradata + first_->extradata_size);
    max_open_ = encoders + 1;
    for (unsigned i = 0; i < encoders; ++i)
        encoders_.emplace_back([this] { encode_segments(); });
    writer_ = std::thread([this] { write_segments(); });
    return "";
}

Segments::Segments() = default;

Segments::~Segments() {
    abandon();
}

std::string Segments::put(const model::Frame& frame, const std::vector<int64_t>& stamps) {
    for (const int64_t stamp : stamps) {
        auto packed = std::make_unique<PackedFrame>();
        packed->stamp = stamp;
        packed->take(frame);
        const long index = static_cast<long>(stamp / segment_frames);
        std::unique_lock lock(mutex_);
        if (open_.empty() || open_.back()->index != index) {
            if (!open_.empty()) open_.back()->complete = true;
            changed_.notify_all();
            // A few segments ahead of the file, no more: memory stays
            // bounded however long the recording.
            space_.wait(lock, [&] { return open_.size() < max_open_ || !failure_.empty(); });
            if (failure_.empty()) {
                open_.push_back(std::make_unique<Segment>());
                open_.back()->index = index;
            }
        }
        if (!failure_.empty()) return failure_;
        open_.back()->frames.push_back(std::move(packed));
        changed_.notify_all();
    }
    return "";
}

std::string Segments::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        if (!open_.empty()) open_.back()->complete = true;
    }
    changed_.notify_all();
    join();
    if (!failure_.empty()) return failure_;
    return muxer_.finish();
}

void Segments::abandon() {
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = "abandoned";
        closing_ = true;
    }
    changed_.notify_all();
    written_.notify_all();
    space_.notify_all();
    join();
}

void Segments::fail(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = reason;
    }
    changed_.notify_all();
    written_.notify_all();
    space_.notify_all();
}

// An encoder's thread: the next segment no one has, until there are none.
void Segments::encode_segments() {
    av::WorkerState state(options_);
    std::vector<uint8_t> index;
    av::Frame frame;
    av::Packet packet(av_packet_alloc());
    if (packet == nullptr) return fail(std::strerror(ENOMEM));
    for (;;) {
        Segment* segment = nullptr;
        av::Codec context;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !failure_.empty() || next_untaken() || closing_; });
            segment = next_untaken();
            if (!failure_.empty() || segment == nullptr) break;
            segment->taken = true;
            if (segment->index == 0) std::swap(context, first_);
        }
        std::string r;
        if (context == nullptr) r = av::open_codec(options_, true, x264_threads, context);
        if (r.empty() && (context->extradata_size != static_cast<int>(headers_.size()) ||
                          !std::equal(headers_.begin(), headers_.end(), context->extradata)))
            r = "the segments' encoders made different parameters";
        if (r.empty())
            r = encode_segment(*segment, context.get(), state, index, frame, packet.get());
        if (!r.empty()) {
            fail(r);
            break;
        }
    }
}

std::string Segments::encode_segment(Segment& segment, AVCodecContext* context,
                                     av::WorkerState& state, std::vector<uint8_t>& index,
                                     av::Frame& frame, AVPacket* packet) {
    auto take = [&](AVPacket* p) {
        av::Packet kept(av_packet_alloc());
        if (kept == nullptr) return std::string(std::strerror(ENOMEM));
        av_packet_move_ref(kept.get(), p);
        {
            std::lock_guard lock(mutex_);
            segment.packets.push_back(std::move(kept));
        }
        written_.notify_all();
        return std::string();
    };
    for (;;) {
        std::unique_ptr<PackedFrame> next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return !failure_.empty() || !segment.frames.empty() || segment.complete;
            });
            if (!failure_.empty()) return "";
            if (segment.frames.empty()) break;  // complete
            next = std::move(segment.frames.front());
            segment.frames.pop_front();
        }
        AVFrame* f = av::writable_frame(frame, options_.width, options_.height, context->pix_fmt);
        if (f == nullptr) return std::strerror(ENOMEM);
        if (!av::convert(state, next->unpack(index), f)) return "swscale failed";
        f->pts = next->stamp;
        if (std::string r = av::encode(context, f, packet, take); !r.empty()) return r;
    }
    if (std::string r = av::encode(context, nullptr, packet, take); !r.empty()) return r;
    {
        std::lock_guard lock(mutex_);
        segment.encoded = true;
    }
    written_.notify_all();
    return "";
}

// The first segment no encoder has taken, or null.
Segments::Segment* Segments::next_untaken() {
    for (auto& s : open_)
        if (!s->taken) return s.get();
    return nullptr;
}

// The writer's thread: the oldest segment's packets as they come, then the
// next segment's.
void Segments::write_segments() {
    for (;;) {
        std::deque<av::Packet> packets;
        bool done = false;
        {
            std::unique_lock lock(mutex_);
            written_.wait(lock, [&] {
                return !failure_.empty() || (closing_ && open_.empty()) ||
                       (!open_.empty() &&
                        (!open_.front()->packets.empty() || open_.front()->encoded));
            });
            if (!failure_.empty() || open_.empty()) return;
            packets.swap(open_.front()->packets);
            done = open_.front()->encoded;
        }
        for (av::Packet& p : packets)
            if (std::string r = muxer_.write(p.get(), time_base_); !r.empty()) return fail(r);
        if (done) {
            std::unique_ptr<Segment> finished;
            {
                std::lock_guard lock(mutex_);
                finished = std::move(open_.front());
                open_.pop_front();
            }
            space_.notify_all();
            changed_.notify_all();
        }
    }
}

void Segments::join() {
    // The encoders' threads also wake on written_ (the writer's), and the
    // writer's on changed_; both are told.
    written_.notify_all();
    for (std::thread& t : encoders_)
        t.join();
    encoders_.clear();
    written_.notify_all();
    if (writer_.joinable()) writer_.join();
}

}  // namespace video
