#include "platform/record/video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The output file: a temporary file, renamed or copied into place at the end.
class Target {
public:
    // A reason when the output cannot be written at all.
    std::string open(const std::string& path) {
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
        place_ = place;
        std::string name = folder + "/." + std::filesystem::path(place).filename().string() +
                           ".intro-record-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) return std::strerror(errno);
        close(fd);
        temp_ = name;
        return "";
    }

    const std::string& temp() const { return temp_; }

    // Moves the written temporary file into place.
    std::string commit() {
        if (!through_) {
            if (std::rename(temp_.c_str(), place_.c_str()) != 0) return std::strerror(errno);
            // Readable as any new file would be, not only by its owner.
            const mode_t mask = umask(0);
            umask(mask);
            chmod(place_.c_str(), 0666 & ~mask);
            temp_.clear();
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
    }
    ~Target() { discard(); }

private:
    std::string final_, place_, temp_;
    bool through_ = false;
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

// MP4 (H.264), WebM (VP9) and APNG through FFmpeg's libraries.
class FfmpegEncoder : public Encoder {
public:
    std::string open(const Options& o, const std::string& file) {
        format_ = o.format;
        width_ = o.width;
        height_ = o.height;
        const char* muxer = o.format == Format::mp4    ? "mp4"
                            : o.format == Format::webm ? "webm"
                                                       : "apng";
        const char* codec_name = o.format == Format::mp4    ? "libx264"
                                 : o.format == Format::webm ? "libvpx-vp9"
                                                            : "apng";
        const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
        if (codec == nullptr) return std::string("FFmpeg has no ") + codec_name + " encoder";
        if (avformat_alloc_output_context2(&out_, nullptr, muxer, file.c_str()) < 0 || !out_)
            return std::string("FFmpeg has no ") + muxer + " writer";
        context_ = avcodec_alloc_context3(codec);
        if (context_ == nullptr) return std::strerror(ENOMEM);
        context_->width = o.width;
        context_->height = o.height;
        context_->sample_aspect_ratio = {1, 1};
        const Rational t = frame_period();
        if (o.format == Format::apng) {
            // APNG's delays are 16-bit fractions, too short for T's
            // denominator: ten-thousandths, each stamp rounded from the
            // exact time.
            context_->time_base = {1, 10000};
            context_->framerate = {static_cast<int>(t.den), static_cast<int>(t.num)};
            context_->pix_fmt = AV_PIX_FMT_RGB24;
        } else {
            context_->time_base =
                o.fps != 0 ? AVRational{1, o.fps}
                           : AVRational{static_cast<int>(t.num), static_cast<int>(t.den)};
            context_->framerate = av_inv_q(context_->time_base);
            context_->pix_fmt = AV_PIX_FMT_YUV420P;
            // Tagged as what the conversion below makes, so that players
            // turn it back into the same colours.
            context_->color_primaries = AVCOL_PRI_BT709;
            context_->color_trc = AVCOL_TRC_BT709;
            context_->colorspace = AVCOL_SPC_BT709;
            context_->color_range = AVCOL_RANGE_MPEG;
        }
        // As many threads as the encoder finds worth having.
        context_->thread_count = 0;
        if (out_->oformat->flags & AVFMT_GLOBALHEADER)
            context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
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
        int code = avcodec_open2(context_, codec, &options);
        av_dict_free(&options);
        if (code < 0) return std::string("the encoder did not start: ") + av_reason(code);
        stream_ = avformat_new_stream(out_, nullptr);
        if (stream_ == nullptr) return std::strerror(ENOMEM);
        stream_->time_base = context_->time_base;
        stream_->avg_frame_rate = context_->framerate;
        if ((code = avcodec_parameters_from_context(stream_->codecpar, context_)) < 0)
            return av_reason(code);
        if ((code = avio_open(&out_->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0)
            return av_reason(code);
        AVDictionary* header = nullptr;
        // The index first, so that a browser plays it before it has it all.
        if (o.format == Format::mp4) av_dict_set(&header, "movflags", "+faststart", 0);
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
        packet_ = av_packet_alloc();
        return packet_ != nullptr ? "" : std::strerror(ENOMEM);
    }

    ~FfmpegEncoder() override {
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
        if (out_ != nullptr) {
            avio_closep(&out_->pb);
            avformat_free_context(out_);
        }
    }

    void make(WorkerState& state, Job& job) override {
        AVFrame*& f = job.converted;
        // A frame of an earlier job, once the encoder has let go of it.
        if (f != nullptr && !av_frame_is_writable(f)) av_frame_free(&f);
        if (f == nullptr) {
            f = av_frame_alloc();
            if (f == nullptr) return;
            f->width = width_;
            f->height = height_;
            f->format = context_->pix_fmt;
            if (av_frame_get_buffer(f, 0) < 0) return av_frame_free(&f);
        }
        const view::Picture picture = job.frame.picture();
        const bool apng = format_ == Format::apng;
        if (apng) {
            // APNG's RGB: the bytes reordered, exactly.
            state.band.resize(size_t(width_));
            for (int y = 0; y < height_; ++y) {
                state.output.rows(picture, y, 1, state.band.data());
                pixels::pack_rgb(state.band.data(), width_,
                                 f->data[0] + size_t(y) * f->linesize[0]);
            }
            return;
        }
        // The colours turned into YUV where there are fewest of them, in
        // the frame: its palette, or its pixels when the DAC changed during
        // the scan-out. The scaling's blends are linear, so blending the YUV
        // values is blending the colours.
        const view::Picture yuv = state.yuv_picture(picture);
        if (yuv.index == nullptr && yuv.rgba == nullptr) return av_frame_free(&f);
        // Then a band at a time while it is in the cache: made at the
        // output's size as 0xFFYYUUVV, and parted into the planes, each 2 x 2
        // block's chroma their mean.
        constexpr int band_rows = 16;
        state.band.resize(size_t(width_) * band_rows);
        for (int y = 0; y < height_; y += band_rows) {
            const int count = std::min(band_rows, height_ - y);
            state.output.rows(yuv, y, count, state.band.data(), yuv_black);
            for (int r = 0; r < count; r += 2)
                pixels::split_rows(state.band.data() + size_t(r) * width_, width_,
                                   f->data[0] + size_t(y + r) * f->linesize[0], f->linesize[0],
                                   f->data[1] + size_t(y + r) / 2 * f->linesize[1],
                                   f->data[2] + size_t(y + r) / 2 * f->linesize[2]);
        }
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
        int code = av_write_trailer(out_);
        if (code < 0) return av_reason(code);
        code = avio_closep(&out_->pb);
        if (code < 0) return av_reason(code);
        return "";
    }

    static int64_t apng_stamp(long k) {
        const Rational t = frame_period();
        return ((k - 1) * t.num * 10000 + t.den / 2) / t.den;
    }

private:
    std::string send(AVFrame* frame) {
        int code = avcodec_send_frame(context_, frame);
        if (code < 0) return std::string("the encoder failed: ") + av_reason(code);
        for (;;) {
            code = avcodec_receive_packet(context_, packet_);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return "";
            if (code < 0) return std::string("the encoder failed: ") + av_reason(code);
            av_packet_rescale_ts(packet_, context_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            code = av_interleaved_write_frame(out_, packet_);
            if (code < 0) return av_reason(code);
        }
    }

    Format format_ = Format::mp4;
    int width_ = 0, height_ = 0;
    AVFormatContext* out_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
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
        if (std::string r = target_.open(options_.path); !r.empty()) return r;
        av_log_set_level(AV_LOG_QUIET);
        switch (options_.format) {
            case Format::mp4:
            case Format::webm:
            case Format::apng: {
                auto e = std::make_unique<FfmpegEncoder>();
                if (std::string r = e->open(options_, target_.temp()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
            case Format::webp: {
                auto e = std::make_unique<WebpFace>();
                if (std::string r = e->open(options_, target_.temp()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
            case Format::gif: {
                auto e = std::make_unique<GifFace>();
                if (std::string r = e->open(options_, target_.temp()); !r.empty()) return r;
                encoder_ = std::move(e);
                break;
            }
        }
        const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
        writer_ = std::thread([this] { write_all(); });
        progress_ = isatty(STDERR_FILENO) == 1;
        started_ = std::chrono::steady_clock::now();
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
                return {FfmpegEncoder::apng_stamp(k)};
            case Format::mp4:
            case Format::webm:
                break;
        }
        if (options_.fps == 0) return {k - 1};
        // Output frame j, at j / F seconds, shows frame k when
        // (k - 1) T <= j / F < k T: j from ceil((k - 1) T F) to ceil(k T F) - 1.
        const long long f = options_.fps;
        auto first_at = [&](long long frame) { return (frame * t.num * f + t.den - 1) / t.den; };
        std::vector<int64_t> out;
        for (long long j = first_at(k - 1); j < first_at(k); ++j)
            out.push_back(j);
        return out;
    }

    std::string put(long k, const host::Frame& frame) {
        last_ = k;
        std::vector<int64_t> s = stamps(k);
        if (s.empty()) return "";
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
        if (progress_) std::fputs("\r\033[K", stderr);
        progress_ = false;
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
