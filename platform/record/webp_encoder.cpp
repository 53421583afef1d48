/*
 * Builds one animated WebP from numbered frames: libwebp compresses them, and the container around
 * them is written by hand. open writes a provisional header, and add feeds an encoder that lives
 * for one stretch. When a frame arrives after a full stretch, or at finish, flush assembles the
 * stretch, reads it back through the demuxer and appends its frames to the file as ANMF chunks.
 * The calls must run open, add for k = 1, 2 and so on, then finish, which patches the header.
 * These four return an empty string on success, else a reason.
 */
#include "platform/record/webp_encoder.h"

#include <webp/demux.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/record/video.h"

namespace video {

namespace {

// Low byte first, with bits 24 to 31 dropped: a width of 1440, stored as 1439 (0x59F), becomes 9F
// 05 00.
void put24(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put24(out, v);
    out.push_back(static_cast<uint8_t>(v >> 24));
}
void fourcc(std::vector<uint8_t>& out, const char* name) {
    out.insert(out.end(), name, name + 4);
}

// The container's layout: RIFF's size at 4, VP8X's flags at 20.
constexpr uint64_t riff_size_at = 4;
// Five four-byte fields come before the flags: RIFF, its size, WEBP, VP8X and its size.
constexpr uint64_t flags_at = 20;
constexpr uint8_t animation_flag = 0x02;
constexpr uint8_t alpha_flag = 0x10;

// The stretch as libwebp assembled it, and its reader; the reader is freed
// before the bytes it reads.
struct Assembled {
    Assembled() = default;
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;
    // Members are destroyed only after this body has run, so the reader must be reset by hand
    // before its bytes are freed.
    ~Assembled() {
        demux.reset();
        WebPDataClear(&data);
    }

    struct DeleteDemuxer {
        void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
    };
    WebPData data{};
    std::unique_ptr<WebPDemuxer, DeleteDemuxer> demux;
};

}  // namespace

std::string WebpEncoder::open(int width, int height, const std::string& path) {
    width_ = width;
    height_ = height;
    if (!WebPAnimEncoderOptionsInit(&options_) || !WebPConfigInit(&config_))
        return "libwebp is not the version it was built with";
    options_.anim_params.loop_count = 0;
    options_.allow_mixed = 0;
    // Key frames far apart: the frames differ little.
    options_.kmin = stretch;
    // libwebp needs kmax above kmin, hence the extra one.
    options_.kmax = stretch + 1;
    if (!WebPConfigLosslessPreset(&config_, 1)) return "libwebp refused its settings";
    config_.thread_level = 1;
    if (std::string r = file_.open(path); !r.empty()) return r;
    std::vector<uint8_t> head;
    fourcc(head, "RIFF");
    put32(head, 0);  // filled in at the end
    fourcc(head, "WEBP");
    fourcc(head, "VP8X");
    put32(head, 10);
    // Whether a frame has alpha is not known yet, so finish writes this byte again.
    head.insert(head.end(), {animation_flag, 0, 0, 0});
    put24(head, uint32_t(width - 1));
    put24(head, uint32_t(height - 1));
    fourcc(head, "ANIM");
    put32(head, 6);
    put32(head, options_.anim_params.bgcolor);
    head.push_back(static_cast<uint8_t>(options_.anim_params.loop_count));
    head.push_back(static_cast<uint8_t>(options_.anim_params.loop_count >> 8));
    return file_.write(head.data(), head.size());
}

std::string WebpEncoder::add(long k, const uint32_t* pixels) {
    // A full stretch waits for the next frame, whose start is the end of its last one: frame 301
    // closes the first stretch at 4280 ms.
    if (in_stretch_ == stretch) {
        if (std::string r = flush(stamp(k)); !r.empty()) return r;
    }
    if (encoder_ == nullptr) {
        encoder_.reset(WebPAnimEncoderNew(width_, height_, &options_));
        if (encoder_ == nullptr) return std::strerror(ENOMEM);
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return "libwebp is not the version it was built with";
    picture.use_argb = 1;
    picture.width = width_;
    picture.height = height_;
    // The picture only borrows the caller's pixels, so it is not freed here; the stride counts
    // pixels, not bytes.
    picture.argb = const_cast<uint32_t*>(pixels);
    picture.argb_stride = width_;
    const int ok =
        WebPAnimEncoderAdd(encoder_.get(), &picture, static_cast<int>(stamp(k)), &config_);
    if (!ok) return std::string("libwebp failed: ") + WebPAnimEncoderGetError(encoder_.get());
    ++in_stretch_;
    return "";
}

std::string WebpEncoder::flush(int64_t end) {
    if (encoder_ == nullptr) return "";
    Assembled a;
    // A null picture marks the end of the stretch, and its time stamp gives the last frame its
    // duration.
    if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, static_cast<int>(end), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_.get(), &a.data))
        return std::string("libwebp failed: ") + WebPAnimEncoderGetError(encoder_.get());
    // With no encoder left, the next add makes a new one.
    encoder_.reset();
    in_stretch_ = 0;
    a.demux.reset(WebPDemux(&a.data));
    if (a.demux == nullptr) return "libwebp could not read back what it made";
    WebPIterator it;
    if (!WebPDemuxGetFrame(a.demux.get(), 1, &it)) return "libwebp made no frame";
    std::string reason;
    std::vector<uint8_t> chunk;
    do {
        // The frame as an ANMF chunk of this file: its place in units of two
        // pixels, its size, its time and how it meets the canvas, then its
        // image chunks as libwebp wrote them.
        chunk.clear();
        fourcc(chunk, "ANMF");
        // The 16 bytes are five 24-bit fields and one byte of flags; the padding byte below is not
        // counted.
        put32(chunk, uint32_t(16 + it.fragment.size));
        put24(chunk, uint32_t(it.x_offset / 2));
        put24(chunk, uint32_t(it.y_offset / 2));
        put24(chunk, uint32_t(it.width - 1));
        put24(chunk, uint32_t(it.height - 1));
        put24(chunk, uint32_t(it.duration));
        chunk.push_back(static_cast<uint8_t>((it.blend_method == WEBP_MUX_NO_BLEND ? 2 : 0) |
                                             (it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND)));
        chunk.insert(chunk.end(), it.fragment.bytes, it.fragment.bytes + it.fragment.size);
        if (it.fragment.size % 2 != 0) chunk.push_back(0);  // RIFF's padding
        alpha_ = alpha_ || it.has_alpha;
        reason = file_.write(chunk.data(), chunk.size());
    } while (reason.empty() && WebPDemuxNextFrame(&it));
    // A failed write leaves the loop rather than returning, so the iterator is released either
    // way.
    WebPDemuxReleaseIterator(&it);
    return reason;
}

std::string WebpEncoder::finish(long frames) {
    // This must come first: the last stretch can still change both the file's size and alpha_.
    if (std::string r = flush(stamp(frames + 1)); !r.empty()) return r;
    std::vector<uint8_t> size;
    // RIFF's size leaves out its own tag and size field, 8 bytes.
    put32(size, uint32_t(file_.size() - 8));
    const uint8_t flags = animation_flag | (alpha_ ? alpha_flag : 0);
    if (std::string r = file_.write_at(riff_size_at, size.data(), size.size()); !r.empty())
        return r;
    if (std::string r = file_.write_at(flags_at, &flags, 1); !r.empty()) return r;
    return file_.close();
}

// Adding half the divisor rounds to the nearest millisecond: frames 1, 2 and 3 start at 0, 14 and
// 29, so durations vary between 14 and 15 without drifting.
int64_t WebpEncoder::stamp(long k) {
    const Rational t = frame_period();
    return ((k - 1) * t.num * 1000 + t.den / 2) / t.den;
}

}  // namespace video
