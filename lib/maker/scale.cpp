#include "lib/maker/scale.h"

#include <vector>

namespace maker {

namespace {

// The screen's shape, 4:3, as a ratio of integers.
constexpr std::uint64_t screen_across = 4, screen_down = 3;

struct Window {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;  // of the picture
};

// Resamples the window `from` of `rgba` (of `width` across) to `out_width` x
// `out_height` pixels at (`left`, `top`) of the 320 x 200 `out`. Along each
// axis an output pixel covers the source's [i * S, (i + 1) * S) in units of
// 1/O of a source pixel (S the window's length, O the output's): each source
// pixel weighs what it overlaps, the weights add to S.
void resample(const Bytes& rgba, std::uint32_t width, const Window& from, std::uint32_t left,
              std::uint32_t top, std::uint32_t out_width, std::uint32_t out_height, Bytes& out) {
    // Across: each source row of the window to out_width pixels, in 1/256.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(from.height) * out_width * 3);
    const std::uint64_t s = from.width, o = out_width;
    for (std::uint32_t y = 0; y < from.height; ++y) {
        const std::uint8_t* row =
            &rgba[(static_cast<std::size_t>(from.y + y) * width + from.x) * 4];
        for (std::uint32_t i = 0; i < out_width; ++i) {
            const std::uint64_t begin = i * s, end = (i + 1) * s;
            std::uint64_t sum[3] = {};
            for (std::uint64_t j = begin / o; j * o < end; ++j) {
                const std::uint64_t lo = j * o > begin ? j * o : begin;
                const std::uint64_t hi = (j + 1) * o < end ? (j + 1) * o : end;
                for (int c = 0; c < 3; ++c)
                    sum[c] += (hi - lo) * row[j * 4 + static_cast<std::uint64_t>(c)];
            }
            for (int c = 0; c < 3; ++c)
                rows[(static_cast<std::size_t>(y) * out_width + i) * 3 +
                     static_cast<std::size_t>(c)] =
                    static_cast<std::uint32_t>((sum[c] * 256 + s / 2) / s);
        }
    }
    // Down: the rows to out_height.
    const std::uint64_t sd = from.height, od = out_height;
    for (std::uint32_t i = 0; i < out_height; ++i) {
        const std::uint64_t begin = i * sd, end = (i + 1) * sd;
        for (std::uint32_t x = 0; x < out_width; ++x) {
            std::uint64_t sum[3] = {};
            for (std::uint64_t j = begin / od; j * od < end; ++j) {
                const std::uint64_t lo = j * od > begin ? j * od : begin;
                const std::uint64_t hi = (j + 1) * od < end ? (j + 1) * od : end;
                for (int c = 0; c < 3; ++c)
                    sum[c] +=
                        (hi - lo) * rows[(j * out_width + x) * 3 + static_cast<std::uint64_t>(c)];
            }
            std::uint8_t* p =
                &out[((static_cast<std::size_t>(top) + i) * iff::kWidth + left + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((sum[c] + sd * 128) / (sd * 256));
            p[3] = 255;
        }
    }
}

std::string size_name(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool parse_fit_mode(const std::string& text, FitMode& out) {
    for (const FitMode mode : {FitMode::cover, FitMode::pad, FitMode::stretch})
        if (text == fit_mode_name(mode)) {
            out = mode;
            return true;
        }
    return false;
}

const char* fit_mode_name(FitMode mode) {
    switch (mode) {
        case FitMode::pad:
            return "pad";
        case FitMode::stretch:
            return "stretch";
        default:
            return "cover";
    }
}

std::string scale_to_screen(const Bytes& rgba, std::uint32_t width, std::uint32_t height,
                            const Scaling& scaling, Bytes& out) {
    out.assign(iff::kPixels * 4, 0);
    for (std::size_t i = 3; i < out.size(); i += 4)
        out[i] = 255;
    const std::uint32_t screen_width = iff::kWidth, screen_height = iff::kHeight;
    const std::string from = "from " + size_name(width, height) + " to ";
    // Wider than the screen's shape, or taller (as pictures, not pixels).
    const bool wider = std::uint64_t{width} * screen_down > std::uint64_t{height} * screen_across;
    // The screen's shape, or the intro's own picture made larger or smaller
    // (640 x 400, say, drawn for its pixels): scaled whole.
    const bool same_shape =
        std::uint64_t{width} * screen_down == std::uint64_t{height} * screen_across ||
        std::uint64_t{width} * screen_height == std::uint64_t{height} * screen_width;
    const int crop = scaling.crop < 0 ? 0 : scaling.crop > 100 ? 100 : scaling.crop;
    if (scaling.mode == FitMode::stretch || same_shape) {
        resample(rgba, width, {0, 0, width, height}, 0, 0, screen_width, screen_height, out);
        return (scaling.mode == FitMode::stretch && !same_shape ? "stretched " : "scaled ") + from +
               size_name(screen_width, screen_height);
    }
    if (scaling.mode == FitMode::cover) {
        Window w{0, 0, width, height};
        if (wider) {
            w.width = static_cast<std::uint32_t>(
                (std::uint64_t{height} * screen_across + screen_down / 2) / screen_down);
            w.x = static_cast<std::uint32_t>((width - w.width) * static_cast<std::uint64_t>(crop) /
                                             100);
        } else {
            w.height = static_cast<std::uint32_t>(
                (std::uint64_t{width} * screen_down + screen_across / 2) / screen_across);
            w.y = static_cast<std::uint32_t>((height - w.height) *
                                             static_cast<std::uint64_t>(crop) / 100);
        }
        if (w.width == 0) w.width = 1;
        if (w.height == 0) w.height = 1;
        resample(rgba, width, w, 0, 0, screen_width, screen_height, out);
        return "scaled " + from + size_name(screen_width, screen_height) + ", cut to its " +
               size_name(w.width, w.height) + " at (" + std::to_string(w.x) + ", " +
               std::to_string(w.y) + ")";
    }
    // Padded: the whole picture, as large as the screen's shape takes it.
    std::uint32_t out_width = screen_width, out_height = screen_height;
    if (wider)
        out_height =
            static_cast<std::uint32_t>((std::uint64_t{screen_height} * height * screen_across * 2 +
                                        std::uint64_t{width} * screen_down) /
                                       (std::uint64_t{width} * screen_down * 2));
    else
        out_width =
            static_cast<std::uint32_t>((std::uint64_t{screen_width} * width * screen_down * 2 +
                                        std::uint64_t{height} * screen_across) /
                                       (std::uint64_t{height} * screen_across * 2));
    if (out_width == 0) out_width = 1;
    if (out_height == 0) out_height = 1;
    const std::uint32_t left = (screen_width - out_width) / 2,
                        top = (screen_height - out_height) / 2;
    resample(rgba, width, {0, 0, width, height}, left, top, out_width, out_height, out);
    return "scaled " + from + size_name(out_width, out_height) + " on black bars";
}

}  // namespace maker
