/*
 * Turns a recorded file back into RGB pictures with start times, and gives tests the means to
 * compare them. Names ending in .webp go through libwebp and all others through FFmpeg; both paths
 * fill the same Media, and a failure to open or set up decoding is told in its error text instead
 * of thrown. A test can then scale a raw frame with at_size and measure a decoded one against it
 * with psnr.
 */
#include "tests/record/decoded.h"

#include <webp/demux.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "lib/view/view.h"

namespace decoded {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test must come first: the subtraction is unsigned and would wrap for a string
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Media read_webp(const std::string& path) {
    Media m;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // This only points into bytes, which therefore has to outlive the decoder.
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        m.error = "libwebp cannot read it";
        return m;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    m.codec = "webp";
    m.container = "webp";
    m.width = static_cast<int>(info.canvas_width);
    m.height = static_cast<int>(info.canvas_height);
    int previous_end = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int end = 0;  // libwebp gives each frame's end
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) {
            // Frames decoded before the failure stay in the result, beside the error.
            m.error = "libwebp stopped in a frame";
            break;
        }
        Frame f;
        // A frame starts where the one before it ended: ends of 40 and 90 ms give starts of 0 and
        // 0.04 s, and a duration of 0.09 s.
        f.start = previous_end / 1000.0;
        f.rgb.resize(size_t(m.width) * m.height * 3);
        // The canvas belongs to the decoder and is reused for the next frame, so its pixels are
        // copied here, dropping each fourth byte, the alpha.
        for (size_t i = 0; i < size_t(m.width) * m.height; ++i)
            for (int c = 0; c < 3; ++c)
                f.rgb[3 * i + c] = rgba[4 * i + c];
        m.frames.push_back(std::move(f));
        previous_end = end;
    }
    m.duration = previous_end / 1000.0;
    WebPAnimDecoderDelete(decoder);
    return m;
}

}  // namespace

Media read(const std::string& path) {
    // The match is case-sensitive, so a name in .WEBP goes to FFmpeg.
    if (ends_with(path, ".webp")) return read_webp(path);
    Media m;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        m.error = "FFmpeg cannot open it";
        return m;
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        m.error = "no video stream";
        avformat_close_input(&format);
        return m;
    }
    AVStream* stream = format->streams[index];
    m.container = format->iformat->name;
    m.codec = codec->name;
    m.rate_num = stream->r_frame_rate.num;
    m.rate_den = stream->r_frame_rate.den;
    m.time_base_num = stream->time_base.num;
    m.time_base_den = stream->time_base.den;
    // FFmpeg counts this in microseconds; an unknown duration is a negative value and becomes 0.
    m.duration = format->duration > 0 ? format->duration / double(AV_TIME_BASE) : 0;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        m.error = "FFmpeg cannot decode it";
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return m;
    }
    m.width = context->width;
    m.height = context->height;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // Takes every frame the decoder has ready and stops when it wants more input or has ended. The
    // converter is made at the first frame, when size and pixel format are known, and kept for the
    // rest.
    auto take = [&]() {
        while (avcodec_receive_frame(context, frame) == 0) {
            if (sws == nullptr) {
                sws = sws_getContext(frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
                // A YUV stream turned back into RGB as its tags say.
                const int space =
                    frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
                // The flag after each coefficient table is the range, 1 for full, so output always
                // spans 0 to 255. Brightness 0 and 1 << 16, which is 1.0 in fixed point, leave the
                // picture unadjusted.
                sws_setColorspaceDetails(
                    sws, sws_getCoefficients(space), frame->color_range == AVCOL_RANGE_JPEG,
                    sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            }
            Frame f;
            f.rgb.resize(size_t(frame->width) * frame->height * 3);
            uint8_t* planes[1] = {f.rgb.data()};
            const int strides[1] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            const int64_t at = frame->best_effort_timestamp;
            // Timestamps count time base units: 512 at 1/12800 is 0.04 s.
            f.start = at == AV_NOPTS_VALUE ? 0 : at * av_q2d(stream->time_base);
            f.key = frame->key_frame != 0;
            m.frames.push_back(std::move(f));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Emptying the decoder after each packet keeps it ready to accept the next.
        if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0) take();
        av_packet_unref(packet);
    }
    // A null packet marks the end of input, releasing frames the decoder still holds back for
    // reordering.
    avcodec_send_packet(context, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return m;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    // If every byte is off by 1, sum equals the size and the result is about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

std::vector<uint8_t> at_size(const std::vector<uint8_t>& raw, int width, int height) {
    std::vector<uint8_t> rgba(raw.size() / 3 * 4);
    for (size_t i = 0; i < raw.size() / 3; ++i) {
        for (int c = 0; c < 3; ++c)
            rgba[4 * i + c] = raw[3 * i + c];
        rgba[4 * i + 3] = 255;
    }
    const view::Picture picture{nullptr, nullptr, false, rgba.data()};
    const view::Layout layout = view::layout_for(width, height);
    // Starts as opaque black, so whatever the scaler leaves untouched forms the bars.
    std::vector<uint32_t> out(size_t(width) * height, 0xFF000000u);
    view::Scaler scaler;
    scaler.prepare(layout);
    // Starts at the picture's top left corner inside the output, while the stride stays a full
    // output row in bytes. At width 640, a corner at x 10, y 20 is pixel 12810.
    scaler.scale(picture, out.data() + size_t(layout.picture.y) * width + layout.picture.x,
                 width * 4);
    std::vector<uint8_t> rgb(out.size() * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        // Red is in bits 16 to 23: 0xFF102030 becomes the bytes 10, 20, 30 in hex, and the alpha
        // is dropped.
        rgb[3 * i] = static_cast<uint8_t>(out[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(out[i]);
    }
    return rgb;
}

}  // namespace decoded
