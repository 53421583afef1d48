#include "platform/record/ffmpeg.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/view/pixels.h"

namespace video::av {

namespace {

// Black in BT.709's limited range, as 0xFFYYUUVV.
constexpr uint32_t yuv_black = 0xFF108080u;

const char* muxer_name(Format format) {
    return format == Format::mp4 ? "mp4" : format == Format::webm ? "webm" : "apng";
}

}  // namespace

std::string reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool needs_global_header(const Options& o) {
    const AVOutputFormat* format = av_guess_format(muxer_name(o.format), nullptr, nullptr);
    return format != nullptr && (format->flags & AVFMT_GLOBALHEADER);
}

std::string open_codec(const Options& o, bool global_header, int threads, Codec& context) {
    const char* codec_name = o.format == Format::mp4    ? "libx264"
                             : o.format == Format::webm ? "libvpx-vp9"
                                                        : "apng";
    const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
    if (codec == nullptr) return std::string("FFmpeg has no ") + codec_name + " encoder";
    context.reset(avcodec_alloc_context3(codec));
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
    const int code = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (code < 0) return "the encoder did not start: " + reason(code);
    return "";
}

int64_t apng_stamp(long k) {
    const Rational t = frame_period();
    return ((k - 1) * t.num * 10000 + t.den / 2) / t.den;
}

std::string Muxer::open(const Options& o, const std::string& file, bool streamed,
                        const AVCodecContext* codec) {
    const char* muxer = muxer_name(o.format);
    AVFormatContext* made = nullptr;
    const int made_code = avformat_alloc_output_context2(&made, nullptr, muxer, file.c_str());
    out_.reset(made);
    if (made_code < 0 || !out_) return std::string("FFmpeg has no ") + muxer + " writer";
    // Without it the WebM writer draws its segment and track IDs at random
    // and every writer names FFmpeg's version: the same recording would be
    // other bytes on every run, and on every machine.
    out_->flags |= AVFMT_FLAG_BITEXACT;
    stream_ = avformat_new_stream(out_.get(), nullptr);
    if (stream_ == nullptr) return std::strerror(ENOMEM);
    stream_->time_base = codec->time_base;
    stream_->avg_frame_rate = codec->framerate;
    int code = avcodec_parameters_from_context(stream_->codecpar, codec);
    if (code < 0) return reason(code);
    if ((code = avio_open(&out_->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) return reason(code);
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
    code = avformat_write_header(out_.get(), &header);
    av_dict_free(&header);
    if (code < 0) return reason(code);
    // Written now, so that a full disk or device is found at the start.
    avio_flush(out_->pb);
    if (out_->pb->error < 0) return reason(out_->pb->error);
    return "";
}

std::string Muxer::write(AVPacket* packet, AVRational time_base) {
    av_packet_rescale_ts(packet, time_base, stream_->time_base);
    packet->stream_index = stream_->index;
    const int code = av_interleaved_write_frame(out_.get(), packet);
    return code < 0 ? reason(code) : "";
}

std::string Muxer::finish() {
    int code = av_write_trailer(out_.get());
    if (code < 0) return reason(code);
    code = avio_closep(&out_->pb);
    if (code < 0) return reason(code);
    return "";
}

AVFrame* writable_frame(Frame& f, int width, int height, AVPixelFormat format) {
    if (f != nullptr && !av_frame_is_writable(f.get())) f.reset();
    if (f == nullptr) {
        f.reset(av_frame_alloc());
        if (f == nullptr) return nullptr;
        f->width = width;
        f->height = height;
        f->format = format;
        if (av_frame_get_buffer(f.get(), 0) < 0) f.reset();
    }
    return f.get();
}

view::Picture YuvConverter::yuv_picture(const view::Picture& rgb) {
    const int count = rgb.one_palette ? 256 : view::frame_width * view::frame_height;
    Sws& sws = rgb.one_palette ? palette_sws_ : pixels_sws_;
    const int width = rgb.one_palette ? 256 : view::frame_width;
    const int height = rgb.one_palette ? 1 : view::frame_height;
    if (sws == nullptr) {
        sws.reset(sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV444P,
                                 SWS_POINT, nullptr, nullptr, nullptr));
        if (sws == nullptr) return {};
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    planes_.resize(size_t(count) * 3);
    yuva_.resize(size_t(count) * 4);
    const uint8_t* in[1] = {rgb.one_palette ? &rgb.palette[0][0] : rgb.rgba};
    const int in_stride[1] = {width * 4};
    uint8_t* out[3] = {planes_.data(), planes_.data() + count, planes_.data() + 2 * count};
    const int out_stride[3] = {width, width, width};
    sws_scale(sws.get(), in, in_stride, 0, height, out, out_stride);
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

bool convert(WorkerState& state, const view::Picture& picture, AVFrame* f) {
    const int width = f->width, height = f->height;
    if (f->format == AV_PIX_FMT_RGB24) {
        state.band.resize(size_t(width));
        for (int y = 0; y < height; ++y) {
            state.output.rows(picture, y, 1, state.band.data());
            view::pack_rgb(state.band.data(), width, f->data[0] + size_t(y) * f->linesize[0]);
        }
        return true;
    }
    // The colours turned into YUV where there are fewest of them, in
    // the frame: its palette, or its pixels when the DAC changed during
    // the scan-out. The scaling's blends are linear, so blending the YUV
    // values is blending the colours.
    const view::Picture yuv = state.yuv.yuv_picture(picture);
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
            view::split_rows(state.band.data() + size_t(r) * width, width,
                             f->data[0] + size_t(y + r) * f->linesize[0], f->linesize[0],
                             f->data[1] + size_t(y + r) / 2 * f->linesize[1],
                             f->data[2] + size_t(y + r) / 2 * f->linesize[2]);
    }
    return true;
}

}  // namespace video::av
