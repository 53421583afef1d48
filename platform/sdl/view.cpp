/*
 * Fits a 4:3 picture into an output surface and draws the frame as opaque 32-bit pixels.
 * layout_for picks the rectangle and whole-number scales; Scaler::prepare turns them into source
 * tables for columns and rows, which Scaler::scale needs before it can blend a frame to the exact
 * size. enlarge is a separate path that only repeats pixels and uses no tables.
 */
#include "platform/sdl/view.h"

#include <algorithm>
#include <cstring>

namespace view {

// Sizes below 1 count as 1. An output of 1920 x 1080 gives a 1440 x 1080 picture at x = 240.
Layout layout_for(int output_width, int output_height) {
    const int ow = std::max(output_width, 1);
    const int oh = std::max(output_height, 1);
    Rect r{};
    if (int64_t{ow} * 3 >= int64_t{oh} * 4) {  // wider than 4:3: bars left and right
        r.h = oh;
        // Adding 1 rounds to the nearest width: height 500 gives 2001 / 3 = 667.
        r.w = std::max(1, static_cast<int>((int64_t{oh} * 4 + 1) / 3));
        r.w = std::min(r.w, ow);
    } else {  // taller: bars above and below
        r.w = ow;
        r.h = std::max(1, static_cast<int>((int64_t{ow} * 3 + 2) / 4));
        r.h = std::min(r.h, oh);
    }
    r.x = (ow - r.w) / 2;
    r.y = (oh - r.h) / 2;
    // Scales round down but stay at least 1, since taps divides by them.
    return {r, std::max(1, r.w / frame_width), std::max(1, r.h / frame_height)};
}

void enlarge(const uint8_t* rgba, int scale_x, int scale_y, void* out, int pitch) {
    auto* rows = static_cast<uint8_t*>(out);
    const size_t row_bytes = size_t{4} * frame_width * scale_x;
    for (int y = 0; y < frame_height; ++y) {
        uint8_t* first = rows + size_t(y) * scale_y * pitch;
        auto* px = reinterpret_cast<uint32_t*>(first);
        const uint8_t* in = rgba + size_t(y) * frame_width * 4;
        for (int x = 0; x < frame_width; ++x, in += 4) {
            const uint32_t c = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
            for (int i = 0; i < scale_x; ++i)
                *px++ = c;
        }
        // The finished first row is copied down; bytes between row_bytes and pitch stay untouched.
        for (int i = 1; i < scale_y; ++i)
            std::memcpy(first + size_t(i) * pitch, first, row_bytes);
    }
}

namespace {

// a + (b - a) x weight / 256 on each 8-bit channel of 0x00RRGGBB, two channels
// at a time.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {
    // The weights sum to 256, so a channel's product stays below the next channel kept in the same
    // word.
    const uint32_t keep = 256 - weight;
    const uint32_t rb = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8;
    const uint32_t g = ((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8;
    return (rb & 0xFF00FF) | (g & 0x00FF00);
}

}  // namespace

// Two frame pixels spread over three outputs at scale 1 give {0, 0, 0}, {0, 1, 128}, {1, 1, 0}.
std::vector<Scaler::Tap> Scaler::taps(int output_size, int frame_size, int scale) {
    const int64_t enlarged = int64_t{frame_size} * scale;
    std::vector<Tap> t(static_cast<size_t>(std::max(output_size, 0)));
    for (int x = 0; x < output_size; ++x) {
        // The output pixel's centre in the enlarged picture, in 256ths of a
        // pixel, measured from the centre of its first pixel.
        int64_t at = (int64_t{2 * x + 1} * enlarged * 256) / (int64_t{2} * output_size) - 128;
        at = std::clamp<int64_t>(at, 0, (enlarged - 1) * 256);
        const int64_t i = at >> 8;
        const auto a = static_cast<uint16_t>(i / scale);
        const auto b = static_cast<uint16_t>(std::min(i + 1, enlarged - 1) / scale);
        // Neighbours enlarged from the same frame pixel need no blend, so a larger scale keeps
        // edges sharper.
        const auto weight = static_cast<uint16_t>(a == b ? 0 : at & 255);
        // With no weight, b is set to a, so that rows with the same result compare equal in scale.
        t[static_cast<size_t>(x)] = {a, weight == 0 ? a : b, weight};
    }
    return t;
}

void Scaler::prepare(const Layout& layout) {
    // The empty check forces the first build even if the layout equals layout_'s initial value.
    if (layout == layout_ && !columns_.empty()) return;
    layout_ = layout;
    columns_ = taps(layout.picture.w, frame_width, layout.scale_x);
    rows_ = taps(layout.picture.h, frame_height, layout.scale_y);
}

void Scaler::scale(const uint8_t* rgba, void* out, int pitch) {
    for (size_t i = 0; i < packed_.size(); ++i, rgba += 4)
        packed_[i] = uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];

    auto* rows = static_cast<uint8_t*>(out);
    const size_t row_bytes = size_t{4} * columns_.size();
    const Tap* previous = nullptr;
    for (size_t y = 0; y < rows_.size(); ++y) {
        uint8_t* row_out = rows + y * size_t(pitch);
        const Tap& ty = rows_[y];
        if (previous != nullptr && ty == *previous) {  // same sources as the row above
            std::memcpy(row_out, row_out - pitch, row_bytes);
            continue;
        }
        previous = &ty;
        const uint32_t* src = packed_.data() + size_t{ty.a} * frame_width;
        if (ty.weight != 0) {
            const uint32_t* below = packed_.data() + size_t{ty.b} * frame_width;
            // Scan-doubled rows are often equal; then there is nothing to mix.
            if (std::memcmp(src, below, sizeof(uint32_t) * frame_width) != 0) {
                // Blending vertically first costs one mix per frame column, however wide the
                // output is.
                for (int x = 0; x < frame_width; ++x)
                    line_[x] = mix(src[x], below[x], ty.weight);
                src = line_.data();
            }
        }
        auto* px = reinterpret_cast<uint32_t*>(row_out);
        for (const Tap& tx : columns_) {
            const uint32_t c = tx.weight == 0 ? src[tx.a] : mix(src[tx.a], src[tx.b], tx.weight);
            *px++ = 0xFF000000u | c;
        }
    }
}

}  // namespace view
