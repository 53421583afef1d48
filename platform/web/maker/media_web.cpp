// The maker's media module: the frames a made intro scans out, as the intro
// module (intro.wasm) plays them, turned into what intro-record makes of the
// same frames: the window's scaling (lib/view), an animated GIF (lib/gif,
// over giflib and libimagequant compiled from Debian's sources as the host
// links them, so that the bytes are the same), and a video's planes for the
// browser's encoder. The maker page runs it in a worker beside its own
// intro module.
//
// The page copies each frame, 320 x 400 pixels as bytes R, G, B, A (what
// web_frame_rgba gives), into media_frame(), then calls media_gif_count(k),
// media_gif_add(k) or media_video_frame() (media_gif_size() tells how much
// of the GIF is written). It learns the recording's
// defaults by name from media_describe().
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/gif/animation.h"
#include "lib/view/pixels.h"
#include "lib/view/view.h"
#include "platform/model/recording.h"
#include "platform/model/vga_model.h"

namespace {

constexpr std::size_t frame_bytes = std::size_t{view::frame_width} * view::frame_height * 4;

// Black in BT.709's limited range, as 0xFFYYUUVV: the area around the picture.
constexpr std::uint32_t yuv_black = 0xFF108080u;

struct State {
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(frame_bytes);
    std::optional<view::Output> output;
    std::unique_ptr<gif::Census> census;
    std::unique_ptr<gif::MemorySink> gif_bytes;
    std::unique_ptr<gif::Animation> gif;
    std::vector<std::uint32_t> pixels;  // a frame at the output's size
    std::vector<std::uint8_t> yuva;     // the frame's colours in YUV (R, G, B's places)
    std::vector<std::uint8_t> planes;   // Y, then U, then V
    std::vector<std::uint8_t> out;
    std::string text;
};

State& state() {
    static State s;
    return s;
}

std::uint32_t report(std::string message) {
    state().text = std::move(message);
    return static_cast<std::uint32_t>(state().text.size());
}

view::Picture frame_picture(const std::vector<std::uint8_t>& rgba) {
    return {nullptr, nullptr, false, rgba.data()};
}

std::uint8_t clamp_byte(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// An sRGB colour as BT.709 YUV in the limited range, as players turn it
// back (the recorder's swscale makes the same within one step).
void to_yuv(const std::uint8_t* rgb, std::uint8_t* yuv) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    // The coefficients in 65536ths, scaled to the range 16-235 (16-240 for U, V).
    yuv[0] = clamp_byte(((11966 * r + 40254 * g + 4064 * b + 32768) >> 16) + 16);
    yuv[1] = clamp_byte(((-6596 * r - 22189 * g + 28785 * b + 32768) >> 16) + 128);
    yuv[2] = clamp_byte(((28785 * r - 26145 * g - 2640 * b + 32768) >> 16) + 128);
}

bool size_ok(int width, int height) {
    return width >= 2 && height >= 2 && width <= 4096 && height <= 4096;
}

}  // namespace

extern "C" {

// The recording's defaults as JSON in media_text: its length in frames, one
// frame's time as a fraction of a second, and the default sizes of a video
// and of an animated picture, as intro-record has them, and how many frames
// a GIF's census looks at (lib/gif). Returns its length.
std::uint32_t media_describe() {
    const std::uint32_t num = model::VgaModel::dots_per_frame;
    const std::uint32_t den = model::VgaModel::dot_clock_hz;
    return report("{\"frames\":" + std::to_string(model::default_recording_frames) +
                  ",\"periodNum\":" + std::to_string(num) +
                  ",\"periodDen\":" + std::to_string(den) + ",\"video\":[" +
                  std::to_string(model::default_video_width) + "," +
                  std::to_string(model::default_video_height) + "],\"picture\":[" +
                  std::to_string(model::default_picture_width) + "," +
                  std::to_string(model::default_picture_height) +
                  "],\"gifCensus\":" + std::to_string(gif::Census::frames) + "}");
}

// Where the page puts a frame: 320 x 400 pixels, bytes R, G, B, A.
std::uint8_t* media_frame() {
    return state().frame.data();
}

// Starts an animated GIF of `width` x `height`; 0, or the length of the
// message. As intro-record does, the page then plays the intro once for the
// GIF's colours, media_gif_count(k) for the frames from 1 to the least of the
// length and gifCensus (media_describe), and again for the GIF itself,
// media_gif_add(k).
std::uint32_t media_gif_begin(int width, int height) {
    State& s = state();
    if (!size_ok(width, height)) return report("a size from 2 x 2 to 4096 x 4096");
    s.output.emplace(width, height, false);
    s.gif.reset();
    s.gif_bytes.reset();
    s.census = std::make_unique<gif::Census>(width, height);
    s.pixels.assign(std::size_t(width) * height, 0);
    return 0;
}

// Recorded frame k, in media_frame(), into the GIF's census, if the GIF wants it.
std::uint32_t media_gif_count(std::int32_t k) {
    State& s = state();
    if (!s.census) return report("no GIF begun");
    if (!gif::Animation::wants(k)) return 0;
    s.output->rows(frame_picture(s.frame), 0, s.output->height(), s.pixels.data());
    s.census->add(s.pixels.data());
    return 0;
}

// Whether recorded frame k goes into the GIF (lib/gif: the odd ones).
bool media_gif_wants(std::int32_t k) {
    return gif::Animation::wants(k);
}

// Recorded frame k, in media_frame(), into the GIF: 0, or the length of the message.
std::uint32_t media_gif_add(std::int32_t k) {
    State& s = state();
    if (!s.gif && s.census) {
        s.gif_bytes = std::make_unique<gif::MemorySink>();
        s.gif = std::make_unique<gif::Animation>(
            s.output->width(), s.output->height(),
            gif::Period{model::VgaModel::dots_per_frame, model::VgaModel::dot_clock_hz},
            *s.gif_bytes, s.census->colours());
        s.census.reset();
    }
    if (!s.gif) return report("no GIF begun");
    s.output->rows(frame_picture(s.frame), 0, s.output->height(), s.pixels.data());
    return s.gif->add(k, s.pixels.data()) ? 0 : report(s.gif->error());
}

// The bytes of the GIF written so far (0 before its first frame), for the
// page's "size so far".
std::uint32_t media_gif_size() {
    const State& s = state();
    return s.gif_bytes ? static_cast<std::uint32_t>(s.gif_bytes->bytes.size()) : 0;
}

// The GIF, its last frame shown until the end of recorded frame `frames`, in
// media_output(): 0, or the length of the message.
std::uint32_t media_gif_finish(std::int32_t frames) {
    State& s = state();
    if (!s.gif) return report("no GIF begun");
    const bool made = s.gif->finish(frames);
    const std::string error = s.gif->error();
    s.gif.reset();
    s.out = made ? std::move(s.gif_bytes->bytes) : std::vector<std::uint8_t>();
    s.gif_bytes.reset();
    return made ? 0 : report(error);
}

// Starts a video of `width` x `height` (even numbers): 0, or the length of the message.
std::uint32_t media_video_begin(int width, int height) {
    State& s = state();
    if (!size_ok(width, height) || width % 2 != 0 || height % 2 != 0)
        return report("an even size from 2 x 2 to 4096 x 4096");
    s.output.emplace(width, height, false);
    s.yuva.assign(frame_bytes, 0);
    s.planes.assign(std::size_t(width) * height * 3 / 2, 0);
    return 0;
}

// The frame in media_frame() at the video's size as 4:2:0 planes (I420: Y,
// then U and V at half the width and height), BT.709 in the limited range,
// as the recorder makes them: the colours turned into YUV in the frame, the
// scaling's blends then made in YUV, each 2 x 2 block's chroma their mean.
// Null before media_video_begin.
const std::uint8_t* media_video_frame() {
    State& s = state();
    if (!s.output || s.planes.empty()) return nullptr;
    const std::uint8_t* rgba = s.frame.data();
    std::uint8_t* yuva = s.yuva.data();
    std::uint32_t last = 0;
    std::uint8_t last_yuv[3] = {};
    bool have_last = false;
    for (std::size_t i = 0; i < frame_bytes; i += 4) {
        const std::uint32_t colour = std::uint32_t{rgba[i]} | std::uint32_t{rgba[i + 1]} << 8 |
                                     std::uint32_t{rgba[i + 2]} << 16;
        if (!have_last || colour != last) {
            to_yuv(rgba + i, last_yuv);
            last = colour;
            have_last = true;
        }
        yuva[i] = last_yuv[0];
        yuva[i + 1] = last_yuv[1];
        yuva[i + 2] = last_yuv[2];
        yuva[i + 3] = 255;
    }
    const int width = s.output->width(), height = s.output->height();
    std::uint8_t* y_plane = s.planes.data();
    std::uint8_t* u_plane = y_plane + std::size_t(width) * height;
    std::uint8_t* v_plane = u_plane + std::size_t(width / 2) * (height / 2);
    constexpr int band_rows = 16;
    s.pixels.resize(std::size_t(width) * band_rows);
    for (int y = 0; y < height; y += band_rows) {
        const int count = band_rows < height - y ? band_rows : height - y;
        s.output->rows(frame_picture(s.yuva), y, count, s.pixels.data(), yuv_black);
        for (int r = 0; r < count; r += 2)
            view::split_rows(s.pixels.data() + std::size_t(r) * width, width,
                             y_plane + std::size_t(y + r) * width, width,
                             u_plane + std::size_t(y + r) / 2 * (width / 2),
                             v_plane + std::size_t(y + r) / 2 * (width / 2));
    }
    return s.planes.data();
}

const std::uint8_t* media_output() {
    return state().out.data();
}
std::uint32_t media_output_size() {
    return static_cast<std::uint32_t>(state().out.size());
}
// Lets go of the last output.
void media_output_free() {
    std::vector<std::uint8_t>().swap(state().out);
}
const char* media_text() {
    return state().text.data();
}
std::uint32_t media_text_size() {
    return static_cast<std::uint32_t>(state().text.size());
}

}  // extern "C"
