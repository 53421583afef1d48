#include "platform/record/video.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "lib/io/output_file.h"
#include "lib/view/pixels.h"
#include "lib/view/view.h"
#include "platform/record/gif_encoder.h"
#include "platform/record/webp_encoder.h"

namespace video {

std::atomic<bool> interrupted{false};

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// A whole decimal number up to `max`, or -1.
int number(std::string_view text, int max) {
    if (text.empty() || text.size() > 6) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value > max ? -1 : value;
}

std::string av_reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::optional<Format> format_for(std::string_view path) {
    if (ends_with(path, ".mp4")) return Format::mp4;
    if (ends_with(path, ".webm")) return Format::webm;
    if (ends_with(path, ".gif")) return Format::gif;
    if (ends_with(path, ".webp")) return Format::webp;
    if (ends_with(path, ".png")) return Format::apng;
    return std::nullopt;
}

const char* format_name(Format format) {
    switch (format) {
        case Format::mp4:
            return "MP4";
        case Format::webm:
            return "WebM";
        case Format::gif:
            return "GIF";
        case Format::webp:
            return "WebP";
        case Format::apng:
            return "APNG";
    }
    return "";
}

Rational frame_period() {
    const long long num = host::VgaModel::dots_per_frame;
    const long long den = host::VgaModel::dot_clock_hz;
    const long long g = std::gcd(num, den);
    return {num / g, den / g};
}

long frames_for_milliseconds(long long milliseconds) {
    const Rational t = frame_period();
    // ceil(ms / 1000 / T)
    const long long frames = (milliseconds * t.den + 1000 * t.num - 1) / (1000 * t.num);
    return static_cast<long>(std::max(1LL, frames));
}

void set_length(Options& options, std::optional<long long> milliseconds, long frames) {
    const Rational t = frame_period();
    const bool moving = options.format == Format::mp4 || options.format == Format::webm;
    if (!moving || options.fps.num == 0) {
        options.frames = milliseconds ? frames_for_milliseconds(*milliseconds) : frames;
        options.output_frames = moving ? options.frames : 0;
        return;
    }
    const long long f_num = options.fps.num, f_den = options.fps.den;
    // ceil(S x F), or ceil(N x T x F): the output instants j / F before the end.
    const long long count = milliseconds
                                ? (*milliseconds * f_num + 1000 * f_den - 1) / (1000 * f_den)
                                : (frames * t.num * f_num + t.den * f_den - 1) / (t.den * f_den);
    options.output_frames = static_cast<long>(std::max(1LL, count));
    // The VGA frame on the screen at the last instant, (count - 1) / F.
    options.frames =
        static_cast<long>((options.output_frames - 1) * f_den * t.den / (f_num * t.num) + 1);
}

void apply_default_size(Options& options) {
    if (options.native || options.width != 0) return;
    const bool video = options.format == Format::mp4 || options.format == Format::webm;
    options.width = video ? host::default_video_width : host::default_picture_width;
    options.height = video ? host::default_video_height : host::default_picture_height;
}

std::string parse_size(std::string_view text, Options& options) {
    if (text == "native") {
        options.native = true;
        options.width = view::frame_width;
        options.height = view::frame_height;
        return "";
    }
    const size_t x = text.find('x');
    const int w = x == std::string_view::npos ? -1 : number(text.substr(0, x), 99999);
    const int h = x == std::string_view::npos ? -1 : number(text.substr(x + 1), 99999);
    if (w % 2 != 0 || h % 2 != 0 || w < min_side || h < min_side || w > max_width || h > max_height)
        return "--size wants WIDTHxHEIGHT, even numbers from " + std::to_string(min_side) + "x" +
               std::to_string(min_side) + " to " + std::to_string(max_width) + "x" +
               std::to_string(max_height) + ", or native, not '" + std::string(text) + "'";
    options.native = false;
    options.width = w;
    options.height = h;
    return "";
}

namespace {

// The output file: a temporary file, renamed into place at the end, or a
// device or FIFO written straight through.
class Target {
public:
    // A reason when the output cannot be written at all. `streams`: the
    // encoder writes a device or FIFO as it goes (else it is given a
    // temporary file, copied there at the end).
    std::string open(const std::string& path, bool streams) {
        final_ = path;
        struct stat st {};
        std::string place = path;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A link is followed: its target is replaced, the link kept.
            std::error_code ec;
            const auto target = std::filesystem::canonical(path, ec);
            if (ec) return std::strerror(ENOENT);
            place = target.string();
        }
        if (stat(place.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
            through_ = !S_ISREG(st.st_mode);
        } else if (errno != ENOENT) {
            return std::strerror(errno);
        }
        place_ = place;
        if (through_ && streams) return "";
        std::string folder;
        if (through_) {
            std::error_code ec;
            folder = std::filesystem::temp_directory_path(ec).string();
            if (ec) folder = "/tmp";
        } else {
            folder = std::filesystem::path(place).parent_path().string();
            if (folder.empty()) folder = ".";
            if (stat(folder.c_str(), &st) != 0) return std::strerror(errno);
            if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
        }
        const std::string prefix =
            "." + std::filesystem::path(place).filename().string() + ".intro-record-";
        clear_stale(folder, prefix);
        return reserve(folder + "/" + prefix + "XXXXXX");
    }

    // Where the encoder writes: the temporary file, or the device itself.
    const std::string& file() const { return temp_.empty() ? place_ : temp_; }
    // Whether that is a device or FIFO, written as a stream.
    bool streamed() const { return temp_.empty(); }

    // Moves the written temporary file into place.
    std::string commit() {
        if (temp_.empty()) return "";
        if (!through_) {
            if (std::rename(temp_.c_str(), place_.c_str()) != 0) return std::strerror(errno);
            // Readable as any new file would be, not only by its owner.
            const mode_t mask = umask(0);
            umask(mask);
            chmod(place_.c_str(), 0666 & ~mask);
            temp_.clear();
            unlock();
            return "";
        }
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!tool_io::read_input(temp_, SIZE_MAX, bytes, reason)) return reason;
        return write(bytes);
    }

    // Writes bytes made in memory to the output, the temporary file unused.
    std::string write(const std::vector<uint8_t>& bytes) {
        discard();
        std::string reason;
        if (!tool_io::write_output(final_, bytes, reason)) return reason;
        return "";
    }

    void discard() {
        if (!temp_.empty()) std::remove(temp_.c_str());
        temp_.clear();
        unlock();
    }
    ~Target() { discard(); }

private:
    // Makes the temporary file from `pattern` and locks it for as long as
    // this run writes it.
    std::string reserve(std::string pattern) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = pattern;
            const int fd = mkstemp(name.data());
            if (fd < 0) return std::strerror(errno);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            struct stat held {
            }, named{};
            // Another run may have taken it for a stale one between mkstemp
            // and the lock; then it is gone, and another name is taken.
            if (flock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 &&
                lstat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev) {
                lock_ = fd;
                temp_ = name;
                return "";
            }
            close(fd);
        }
        return std::strerror(EEXIST);
    }

    // Removes the temporary files of this output that killed runs left in
    // `folder`: those whose lock no process holds.
    static void clear_stale(const std::string& folder, const std::string& prefix) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlink(entry.path().c_str());
            close(fd);
        }
    }

    void unlock() {
        if (lock_ >= 0) close(lock_);
        lock_ = -1;
    }

    std::string final_, place_, temp_;
    bool through_ = false;
    int lock_ = -1;
};

// A recorded frame's pixels, copied off the model, which scans out the next
// one into the same buffer.
struct FrameCopy {
    std::vector<uint8_t> index = std::vector<uint8_t>(host::Frame::width * host::Frame::height);
    uint8_t palette[256][4];
    bool one_palette = true;
    std::vector<uint8_t> rgba;

    void take(const host::Frame& f) {
        std::memcpy(index.data(), f.index, index.size());
        std::memcpy(palette, f.palette, sizeof palette);
        one_palette = f.one_palette;
        if (!one_palette) rgba.assign(f.rgba, f.rgba + sizeof f.rgba);
    }
    view::Picture picture() const {
        return {index.data(), palette, one_palette, rgba.empty() ? nullptr : rgba.data()};
    }
};

// One frame on its way to the encoder: made at the output's size in a
// worker, then written in order.
struct Job {
    long k = 0;
    std::vector<int64_t> stamps;  // output time stamps that show it
    FrameCopy frame;
    std::vector<uint32_t> pixels;  // width x height 0xFFRRGGBB
    AVFrame* converted = nullptr;  // the encoder's own pixel format, if any
    ~Job() { av_frame_free(&converted); }
};

// What each worker keeps between frames.
// Black in BT.709's limited range, as 0xFFYYUUVV.
constexpr uint32_t yuv_black = 0xFF108080u;

struct WorkerState {
    explicit WorkerState(const Options& o) : output(o.width, o.height, o.native) {}
    view::Output output;         // the frame at the output's size
    std::vector<uint32_t> band;  // rows of it

    // The frame with its colours in YUV (BT.709, limited range) in place of
    // R, G and B, converted by swscale; nothing in it when swscale failed.
    view::Picture yuv_picture(const view::Picture& rgb) {
        const int count = rgb.one_palette ? 256 : view::frame_width * view::frame_height;
        SwsContext*& sws = rgb.one_palette ? palette_sws_ : pixels_sws_;
        const int width = rgb.one_palette ? 256 : view::frame_width;
        const int height = rgb.one_palette ? 1 : view::frame_height;
        if (sws == nullptr) {
            sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV444P,
                                 SWS_POINT, nullptr, nullptr, nullptr);
            if (sws == nullptr) return {};
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
        planes_.resize(size_t(count) * 3);
        yuva_.resize(size_t(count) * 4);
        const uint8_t* in[1] = {rgb.one_palette ? &rgb.palette[0][0] : rgb.rgba};
        const int in_stride[1] = {width * 4};
        uint8_t* out[3] = {planes_.data(), planes_.data() + count, planes_.data() + 2 * count};
        const int out_stride[3] = {width, width, width};
        sws_scale(sws, in, in_stride, 0, height, out, out_stride);
        for (int i = 0; i < count; ++i) {
            yuva_[4 * i] = out[0][i];
            yuva_[4 * i + 1] = out[1][i];
            yuva_[4 * i + 2] = out[2][i];
            yuva_[4 * i + 3] = 255;
        }
        if (rgb.one_palette) {
            std::memcpy(palette_, yuva_.data(), sizeof palette_);
            return {rgb.index, palette_, true, nullptr};
        }
        return {rgb.index, palette_, false, yuva_.data()};
    }

    ~WorkerState() {
        sws_freeContext(palette_sws_);
        sws_freeContext(pixels_sws_);
    }

private:
    SwsContext* palette_sws_ = nullptr;
    SwsContext* pixels_sws_ = nullptr;
    std::vector<uint8_t> planes_, yuva_;
    uint8_t palette_[256][4] = {};
};

// The encoders, behind one face.
class Encoder {
public:
    virtual ~Encoder() = default;
    // In a worker: the frame at the output's size in what the encoder takes,
    // 0xFFRRGGBB pixels (Job::pixels) unless it says otherwise.
    virtual void make(WorkerState& state, Job& job) {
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

// The encoder FFmpeg has for a format, opened with the recorder's settings:
// x264's superfast preset and CRF 23 for MP4, VP9's realtime settings for
// WebM, APNG's mixed prediction. `threads`: 0 for as many as the encoder
// finds worth having.
std::string open_codec(const Options& o, bool global_header, int threads,
                       AVCodecContext*& context) {
    const char* codec_name = o.format == Format::mp4    ? "libx264"
                             : o.format == Format::webm ? "libvpx-vp9"
                                                        : "apng";
    const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
    if (codec == nullptr) return std::string("FFmpeg has no ") + codec_name + " encoder";
    context = avcodec_alloc_context3(codec);
    if (context == nullptr) return std::strerror(ENOMEM);
    context->width = o.width;
    context->height = o.height;
    context->sample_aspect_ratio = {1, 1};
    const Rational t = frame_period();
    if (o.format == Format::apng) {
        // APNG's delays are 16-bit fractions, too short for T's
        // denominator: ten-thousandths, each stamp rounded from the
        // exact time.
        context->time_base = {1, 10000};
        context->framerate = {static_cast<int>(t.den), static_cast<int>(t.num)};
        context->pix_fmt = AV_PIX_FMT_RGB24;
    } else {
        // The output frames' own period, T or 1 / F, as an exact fraction:
        // 29.97 frames a second is a time base of 100/2997.
        context->time_base =
            o.fps.num != 0 ? AVRational{static_cast<int>(o.fps.den), static_cast<int>(o.fps.num)}
                           : AVRational{static_cast<int>(t.num), static_cast<int>(t.den)};
        context->framerate = av_inv_q(context->time_base);
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // Tagged as what the conversion below makes, so that players
        // turn it back into the same colours.
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_range = AVCOL_RANGE_MPEG;
    }
    context->thread_count = threads;
    if (global_header) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (o.format == Format::mp4) {
        av_dict_set(&options, "preset", "superfast", 0);
        av_dict_set(&options, "crf", "23", 0);
    } else if (o.format == Format::webm) {
        av_dict_set(&options, "crf", "32", 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
    } else {
        av_dict_set(&options, "pred", "mixed", 0);
    }
    const int code = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (code < 0) return std::string("the encoder did not start: ") + av_reason(code);
    return "";
}

int64_t apng_stamp(long k) {
    const Rational t = frame_period();
    return ((k - 1) * t.num * 10000 + t.den / 2) / t.den;
}

// The file's writer: its one stream takes the encoder's packets.
class Muxer {
public:
    // `streamed`: `file` is a device or FIFO, written as a stream.
    std::string open(const Options& o, const std::string& file, bool streamed,
                     const AVCodecContext* codec) {
        const char* muxer = o.format == Format::mp4    ? "mp4"
                            : o.format == Format::webm ? "webm"
                                                       : "apng";
        if (avformat_alloc_output_context2(&out_, nullptr, muxer, file.c_str()) < 0 || !out_)
            return std::string("FFmpeg has no ") + muxer + " writer";
        stream_ = avformat_new_stream(out_, nullptr);
        if (stream_ == nullptr) return std::strerror(ENOMEM);
        stream_->time_base = codec->time_base;
        stream_->avg_frame_rate = codec->framerate;
        int code = avcodec_parameters_from_context(stream_->codecpar, codec);
        if (code < 0) return av_reason(code);
        if ((code = avio_open(&out_->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0)
            return av_reason(code);
        // A device that answers a seek (/dev/null) is still not a file to
        // go back into.
        if (streamed) out_->pb->seekable = 0;
        AVDictionary* header = nullptr;
        if (o.format == Format::mp4)
            // The index first, so that a browser plays it before it has it
            // all; a stream has no end to come back to, and is fragmented
            // (without the edit list that hides x264's reordering delay, so
            // that its first frame shows at 2 T, the rest T apart as ever).
            av_dict_set(&header, "movflags",
                        streamed ? "frag_keyframe+empty_moov+default_base_moof" : "+faststart", 0);
        if (o.format == Format::apng) {
            // Played over and over, as an animated picture is; the last
            // frame until the end of the recording.
            av_dict_set(&header, "plays", "0", 0);
            const int64_t last = apng_stamp(o.frames + 1) - apng_stamp(o.frames);
            av_dict_set(&header, "final_delay", (std::to_string(last) + "/10000").c_str(), 0);
        }
        code = avformat_write_header(out_, &header);
        av_dict_free(&header);
        if (code < 0) return av_reason(code);
        // Written now, so that a full disk or device is found at the start.
        avio_flush(out_->pb);
        if (out_->pb->error < 0) return av_reason(out_->pb->error);
        return "";
    }

    // Writes a packet stamped in `time_base`.
    std::string write(AVPacket* packet, AVRational time_base) {
        av_packet_rescale_ts(packet, time_base, stream_->time_base);
        packet->stream_index = stream_->index;
        const int code = av_interleaved_write_frame(out_, packet);
        return code < 0 ? av_reason(code) : "";
    }

    std::string finish() {
        int code = av_write_trailer(out_);
        if (code < 0) return av_reason(code);
        code = avio_closep(&out_->pb);
        if (code < 0) return av_reason(code);
        return "";
    }

    ~Muxer() {
        if (out_ != nullptr) {
            avio_closep(&out_->pb);
            avformat_free_context(out_);
        }
    }

private:
    AVFormatContext* out_ = nullptr;
    AVStream* stream_ = nullptr;
};

// An AVFrame for the encoder: `f` itself when it is free to write, else a
// new one (the encoder may hold on to the last).
AVFrame* writable_frame(AVFrame*& f, int width, int height, AVPixelFormat format) {
    if (f != nullptr && !av_frame_is_writable(f)) av_frame_free(&f);
    if (f == nullptr) {
        f = av_frame_alloc();
        if (f == nullptr) return nullptr;
        f->width = width;
        f->height = height;
        f->format = format;
        if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    }
    return f;
}

// A frame at the output's size, as the encoder takes it: APNG's RGB, the
// bytes reordered exactly, or the videos' YUV 4:2:0. False when swscale
// failed.
bool convert(WorkerState& state, const view::Picture& picture, AVFrame* f) {
    const int width = f->width, height = f->height;
    if (f->format == AV_PIX_FMT_RGB24) {
        state.band.resize(size_t(width));
        for (int y = 0; y < height; ++y) {
            state.output.rows(picture, y, 1, state.band.data());
            pixels::pack_rgb(state.band.data(), width, f->data[0] + size_t(y) * f->linesize[0]);
        }
        return true;
    }
    // The colours turned into YUV where there are fewest of them, in
    // the frame: its palette, or its pixels when the DAC changed during
    // the scan-out. The scaling's blends are linear, so blending the YUV
    // values is blending the colours.
    const view::Picture yuv = state.yuv_picture(picture);
    if (yuv.index == nullptr && yuv.rgba == nullptr) return false;
    // Then a band at a time while it is in the cache: made at the
    // output's size as 0xFFYYUUVV, and parted into the planes, each 2 x 2
    // block's chroma their mean.
    constexpr int band_rows = 16;
    state.band.resize(size_t(width) * band_rows);
    for (int y = 0; y < height; y += band_rows) {
        const int count = std::min(band_rows, height - y);
        state.output.rows(yuv, y, count, state.band.data(), yuv_black);
        for (int r = 0; r < count; r += 2)
            pixels::split_rows(state.band.data() + size_t(r) * width, width,
                               f->data[0] + size_t(y + r) * f->linesize[0], f->linesize[0],
                               f->data[1] + size_t(y + r) / 2 * f->linesize[1],
                               f->data[2] + size_t(y + r) / 2 * f->linesize[2]);
    }
    return true;
}

// Sends a frame (null: the end) and hands on every packet the encoder has
// ready. A reason when either failed.
template <class Take>
std::string encode(AVCodecContext* context, AVFrame* frame, AVPacket* packet, Take&& take) {
    int code = avcodec_send_frame(context, frame);
    if (code < 0) return std::string("the encoder failed: ") + av_reason(code);
    for (;;) {
        code = avcodec_receive_packet(context, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return "";
        if (code < 0) return std::string("the encoder failed: ") + av_reason(code);
        if (std::string r = take(packet); !r.empty()) return r;
    }
}

// WebM (VP9) and APNG through FFmpeg's libraries, one encoder for the whole
// timeline.
class FfmpegEncoder : public Encoder {
public:
    std::string open(const Options& o, const std::string& file, bool streamed) {
        width_ = o.width;
        height_ = o.height;
        if (std::string r = open_codec(o, muxer_needs_global_header(o), 0, context_); !r.empty())
            return r;
        if (std::string r = muxer_.open(o, file, streamed, context_); !r.empty()) return r;
        packet_ = av_packet_alloc();
        return packet_ != nullptr ? "" : std::strerror(ENOMEM);
    }

    ~FfmpegEncoder() override {
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }

    void make(WorkerState& state, Job& job) override {
        AVFrame* f = writable_frame(job.converted, width_, height_, context_->pix_fmt);
        if (f != nullptr && !convert(state, job.frame.picture(), f)) av_frame_free(&job.converted);
    }

    std::string write(Job& job) override {
        if (job.converted == nullptr) return std::strerror(ENOMEM);
        for (const int64_t stamp : job.stamps) {
            job.converted->pts = stamp;
            if (std::string r = send(job.converted); !r.empty()) return r;
        }
        return "";
    }

    std::string finish(long) override {
        if (std::string r = send(nullptr); !r.empty()) return r;
        return muxer_.finish();
    }

    static bool muxer_needs_global_header(const Options& o) {
        const char* name = o.format == Format::mp4    ? "mp4"
                           : o.format == Format::webm ? "webm"
                                                      : "apng";
        const AVOutputFormat* format = av_guess_format(name, nullptr, nullptr);
        return format != nullptr && (format->flags & AVFMT_GLOBALHEADER);
    }

private:
    std::string send(AVFrame* frame) {
        return encode(context_, frame, packet_,
                      [&](AVPacket* p) { return muxer_.write(p, context_->time_base); });
    }

    int width_ = 0, height_ = 0;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    Muxer muxer_;
};

// A frame kept small while it waits for its segment's encoder: the rows
// unlike the row above them (the mode shows each of its 200 lines twice, and
// the panel is mostly its fill), and which of those each row is.
struct PackedFrame {
    int64_t stamp = 0;  // the output frame it is
    std::vector<uint8_t> rows;
    std::array<uint16_t, host::Frame::height> row_of{};
    uint8_t palette[256][4];
    bool one_palette = true;
    std::vector<uint8_t> rgba;

    void take(const host::Frame& f) {
        constexpr int w = host::Frame::width;
        rows.clear();
        for (int y = 0; y < host::Frame::height; ++y) {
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
        constexpr int w = host::Frame::width;
        index.resize(size_t(w) * host::Frame::height);
        for (int y = 0; y < host::Frame::height; ++y)
            std::memcpy(index.data() + y * w, rows.data() + size_t(row_of[y]) * w, w);
        return {index.data(), palette, one_palette, rgba.empty() ? nullptr : rgba.data()};
    }
};

// MP4: the timeline cut into segments of segment_frames output frames, each
// encoded by an x264 of its own that begins it with a key frame, as many at
// once as there are cores; the muxer writes their packets in order. Every
// segment's encoder has the same settings, so one set of parameters
// (SPS and PPS) serves them all, and the frames keep their stamps on the
// whole timeline, so the joins need no arithmetic: x264 stamps the packets'
// decoding order from them, one frame period apart across every join.
class Segments {
public:
    std::string open(const Options& o, const std::string& file, bool streamed) {
        options_ = o;
        const long total = std::max(1L, o.output_frames);
        const long count = (total + segment_frames - 1) / segment_frames;
        // Two of x264's frame threads an encoder, half as many encoders as
        // cores, at most six (each holds some 100 MB of frames); more threads
        // an encoder where segments are fewer. Not many threads an encoder:
        // each of x264's frame threads sees less of the frame before it, and
        // beyond a handful the picture's vertical glide costs bits.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned encoders =
            static_cast<unsigned>(std::min<long>(count, std::clamp(cores / 2, 1u, 6u)));
        threads_ = static_cast<int>(std::clamp(cores / encoders, 1u, 4u));
        if (encoders < count) threads_ = std::min(threads_, 2);
        // The first segment's encoder, opened here: its parameters start the
        // file, whose first write shows at once whether it takes data.
        if (std::string r = open_codec(o, true, threads_, first_); !r.empty()) return r;
        if (std::string r = muxer_.open(o, file, streamed, first_); !r.empty()) return r;
        time_base_ = first_->time_base;
        headers_.assign(first_->extradata, first_->extradata + first_->extradata_size);
        max_open_ = encoders + 1;
        for (unsigned i = 0; i < encoders; ++i)
            encoders_.emplace_back([this] { encode_segments(); });
        writer_ = std::thread([this] { write_segments(); });
        return "";
    }

    ~Segments() {
        abandon();
        avcodec_free_context(&first_);
    }

    // Output frames `stamps` show `frame`; in order. A reason once anything
    // failed.
    std::string put(const host::Frame& frame, const std::vector<int64_t>& stamps) {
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

    // Waits for the segments and ends the file.
    std::string finish() {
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

    void abandon() {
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

private:
    struct Segment {
        long index = 0;
        std::deque<std::unique_ptr<PackedFrame>> frames;  // waiting for its encoder
        bool complete = false;                            // every frame of it is in
        bool taken = false;                               // an encoder has it
        bool encoded = false;                             // every packet of it is in `packets`
        std::deque<AVPacket*> packets;                    // made, not yet written
        ~Segment() {
            for (AVPacket*& p : packets)
                av_packet_free(&p);
        }
    };

    void fail(const std::string& reason) {
        {
            std::lock_guard lock(mutex_);
            if (failure_.empty()) failure_ = reason;
        }
        changed_.notify_all();
        written_.notify_all();
        space_.notify_all();
    }

    // An encoder's thread: the next segment no one has, until there are none.
    void encode_segments() {
        WorkerState state(options_);
        std::vector<uint8_t> index;
        AVFrame* frame = nullptr;
        AVPacket* packet = av_packet_alloc();
        for (;;) {
            Segment* segment = nullptr;
            AVCodecContext* context = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock,
                              [&] { return !failure_.empty() || next_untaken() || closing_; });
                segment = next_untaken();
                if (!failure_.empty() || segment == nullptr) break;
                segment->taken = true;
                if (segment->index == 0) std::swap(context, first_);
            }
            std::string r;
            if (context == nullptr) r = open_codec(options_, true, threads_, context);
            if (r.empty() && (context->extradata_size != static_cast<int>(headers_.size()) ||
                              !std::equal(headers_.begin(), headers_.end(), context->extradata)))
                r = "the segments' encoders made different parameters";
            if (r.empty()) r = encode_segment(*segment, context, state, index, frame, packet);
            avcodec_free_context(&context);
            if (!r.empty()) {
                fail(r);
                break;
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    std::string encode_segment(Segment& segment, AVCodecContext* context, WorkerState& state,
                               std::vector<uint8_t>& index, AVFrame*& frame, AVPacket* packet) {
        auto take = [&](AVPacket* p) {
            AVPacket* kept = av_packet_alloc();
            if (kept == nullptr) return std::string(std::strerror(ENOMEM));
            av_packet_move_ref(kept, p);
            {
                std::lock_guard lock(mutex_);
                segment.packets.push_back(kept);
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
            AVFrame* f = writable_frame(frame, options_.width, options_.height, context->pix_fmt);
            if (f == nullptr) return std::strerror(ENOMEM);
            if (!convert(state, next->unpack(index), f)) return "swscale failed";
            f->pts = next->stamp;
            if (std::string r = encode(context, f, packet, take); !r.empty()) return r;
        }
        if (std::string r = encode(context, nullptr, packet, take); !r.empty()) return r;
        {
            std::lock_guard lock(mutex_);
            segment.encoded = true;
        }
        written_.notify_all();
        return "";
    }

    // The first segment no encoder has taken, or null.
    Segment* next_untaken() {
        for (auto& s : open_)
            if (!s->taken) return s.get();
        return nullptr;
    }

    // The writer's thread: the oldest segment's packets as they come, then
    // the next segment's.
    void write_segments() {
        for (;;) {
            std::deque<AVPacket*> packets;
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
            std::string r;
            for (AVPacket*& p : packets) {
                if (r.empty()) r = muxer_.write(p, time_base_);
                av_packet_free(&p);
            }
            if (!r.empty()) return fail(r);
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

    void join() {
        // The encoders' threads also wake on written_ (the writer's), and the
        // writer's on changed_; both are told.
        written_.notify_all();
        for (std::thread& t : encoders_)
            t.join();
        encoders_.clear();
        written_.notify_all();
        if (writer_.joinable()) writer_.join();
    }

    Options options_;
    Muxer muxer_;
    AVCodecContext* first_ = nullptr;  // the first segment's, until it starts
    AVRational time_base_{1, 1};
    std::vector<uint8_t> headers_;  // the parameters every segment must have
    int threads_ = 1;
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

// Animated WebP (webp_encoder.cpp) and GIF (gif_encoder.cpp), behind the
// encoders' face.
class WebpFace : public Encoder {
public:
    std::string open(const Options& o, const std::string& path) {
        return webp_.open(o.width, o.height, path);
    }
    std::string write(Job& job) override { return webp_.add(job.k, job.pixels.data()); }
    std::string finish(long frames) override { return webp_.finish(frames); }

private:
    WebpEncoder webp_;
};

class GifFace : public Encoder {
public:
    std::string open(const Options& o, const std::string& path) { return gif_.open(o, path); }
    std::string write(Job& job) override { return gif_.add(job.k, job.pixels.data()); }
    std::string finish(long frames) override { return gif_.finish(frames); }

private:
    GifEncoder gif_;
};

}  // namespace

class Recording::Impl {
public:
    explicit Impl(const Options& o) : options_(o) {}

    std::string start() {
        const bool video = options_.format == Format::mp4 || options_.format == Format::webm;
        if (std::string r = target_.open(options_.path, video); !r.empty()) return r;
        av_log_set_level(AV_LOG_QUIET);
        progress_ = isatty(STDERR_FILENO) == 1;
        started_ = std::chrono::steady_clock::now();
        if (options_.format == Format::mp4) {
            segments_ = std::make_unique<Segments>();
            return segments_->open(options_, target_.file(), target_.streamed());
        }
        switch (options_.format) {
            case Format::mp4:
            case Format::webm:
            case Format::apng: {
                auto e = std::make_unique<FfmpegEncoder>();
                if (std::string r = e->open(options_, target_.file(), target_.streamed());
                    !r.empty())
                    return r;
                encoder_ = std::move(e);
                break;
            }
            case Format::webp: {
                auto e = std::make_unique<WebpFace>();
                if (std::string r = e->open(options_, target_.file()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
            case Format::gif: {
                auto e = std::make_unique<GifFace>();
                if (std::string r = e->open(options_, target_.file()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
        }
        const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
        writer_ = std::thread([this] { write_all(); });
        return "";
    }

    ~Impl() { stop(); }

    // The output stamps that show frame k.
    std::vector<int64_t> stamps(long k) const {
        const Rational t = frame_period();
        switch (options_.format) {
            case Format::gif:
                if (!GifEncoder::wants(k)) return {};
                return {k};
            case Format::webp:
                return {k};
            case Format::apng:
                return {apng_stamp(k)};
            case Format::mp4:
            case Format::webm:
                break;
        }
        if (options_.fps.num == 0) return {k - 1};
        // Output frame j, at j / F seconds, shows frame k when
        // (k - 1) T <= j / F < k T: j from ceil((k - 1) T F) to ceil(k T F) - 1,
        // and before the end.
        const long long f_num = options_.fps.num, f_den = options_.fps.den;
        auto first_at = [&](long long frame) {
            return (frame * t.num * f_num + t.den * f_den - 1) / (t.den * f_den);
        };
        std::vector<int64_t> out;
        for (long long j = first_at(k - 1);
             j < std::min<long long>(first_at(k), options_.output_frames); ++j)
            out.push_back(j);
        return out;
    }

    std::string put(long k, const host::Frame& frame) {
        last_ = k;
        std::vector<int64_t> s = stamps(k);
        if (s.empty()) return "";
        if (segments_) {
            show_progress(k);
            return segments_->put(frame, s);
        }
        std::unique_ptr<Job> job;
        {
            // A few frames a worker in flight, no more.
            std::unique_lock lock(mutex_);
            space_.wait(lock,
                        [&] { return order_.size() < 3 * workers_.size() || !failure_.empty(); });
            if (!failure_.empty()) return failure_;
            if (!spare_.empty()) {
                job = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!job) job = std::make_unique<Job>();
        job->k = k;
        job->stamps = std::move(s);
        job->frame.take(frame);
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job.get());
            order_.push_back(std::move(job));
        }
        wake_.notify_one();
        show_progress(k);
        return "";
    }

    std::string finish() {
        if (segments_) {
            std::string r = segments_->finish();
            segments_.reset();  // closes the file
            clear_progress();
            return r.empty() ? target_.commit() : r;
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        if (writer_.joinable()) writer_.join();
        stop();
        if (!failure_.empty()) return failure_;
        // The last frame recorded, which is before the asked length when
        // Esc ended the intro early, is shown to its end and no longer.
        if (std::string r = encoder_->finish(last_); !r.empty()) return r;
        if (progress_) std::fputs("\r\033[K", stderr);
        progress_ = false;
        if (const std::vector<uint8_t>* bytes = encoder_->bytes()) return target_.write(*bytes);
        encoder_.reset();  // closes the file
        return target_.commit();
    }

    void abandon() {
        clear_progress();
        segments_.reset();
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        ready_.notify_all();
        if (writer_.joinable()) writer_.join();
        stop();
        encoder_.reset();
        target_.discard();
    }

private:
    void work() {
        WorkerState state(options_);
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            encoder_->make(state, *job);
            {
                std::lock_guard lock(mutex_);
                done_.push_back(job);
            }
            ready_.notify_all();
        }
    }

    // The encoder's thread: the frames in order as the workers finish them,
    // so that the encoder's own serial work runs beside the model's.
    void write_all() {
        for (;;) {
            Job* next = nullptr;
            {
                std::unique_lock lock(mutex_);
                auto done = [&] {
                    return !order_.empty() && std::find(done_.begin(), done_.end(),
                                                        order_.front().get()) != done_.end();
                };
                ready_.wait(lock,
                            [&] { return abandoned_ || done() || (closing_ && order_.empty()); });
                if (abandoned_ || !done()) return;
                next = order_.front().get();
                done_.erase(std::find(done_.begin(), done_.end(), next));
            }
            std::string r = encoder_->write(*next);
            {
                std::lock_guard lock(mutex_);
                // Its buffers serve a later frame.
                spare_.push_back(std::move(order_.front()));
                order_.pop_front();
                if (!r.empty()) failure_ = r;
            }
            space_.notify_all();
            if (!r.empty()) return;
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        workers_.clear();
    }

    void clear_progress() {
        if (progress_) std::fputs("\r\033[K", stderr);
        progress_ = false;
    }

    void show_progress(long k) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ < std::chrono::milliseconds(200)) return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        std::fprintf(stderr, "\r\033[K%s: frame %ld of %ld (%ld%%), %.1f s", options_.path.c_str(),
                     k, options_.frames, k * 100 / options_.frames, seconds);
        std::fflush(stderr);
    }

    Options options_;
    Target target_;
    std::unique_ptr<Encoder> encoder_;
    std::unique_ptr<Segments> segments_;  // MP4's encoders

    std::mutex mutex_;
    std::condition_variable wake_, ready_, space_;
    std::deque<Job*> queue_;                   // waiting for a worker
    std::vector<Job*> done_;                   // made, not yet written
    std::deque<std::unique_ptr<Job>> order_;   // every job in flight, in order
    std::vector<std::unique_ptr<Job>> spare_;  // written, to be used again
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread writer_;
    bool closing_ = false;    // every frame is in
    bool abandoned_ = false;  // nothing more is written
    std::string failure_;     // the encoder's, from its thread
    long last_ = 0;           // the last frame put

    bool progress_ = false;
    std::chrono::steady_clock::time_point started_, shown_;
};

Recording::Recording(const Options& options) : impl_(std::make_unique<Impl>(options)) {
    reason_ = impl_->start();
    if (!reason_.empty()) impl_->abandon();
}

Recording::~Recording() {
    if (impl_) impl_->abandon();
}

bool Recording::put(long k, const host::Frame& frame) {
    if (failed()) return false;
    if (interrupted) reason_ = "interrupted, nothing written";
    if (reason_.empty()) reason_ = impl_->put(k, frame);
    if (failed()) impl_->abandon();
    return !failed();
}

bool Recording::finish() {
    if (failed()) return false;
    reason_ = interrupted ? "interrupted, nothing written" : impl_->finish();
    if (failed()) impl_->abandon();
    return !failed();
}

}  // namespace video
