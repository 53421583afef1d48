#include "lib/view/view.h"

#include <algorithm>
#include <cstring>

namespace view {

int borders(const Layout& layout, int output_width, int output_height, Rect out[4]) {
    const Rect& p = layout.picture;
    int n = 0;
    auto add = [&](Rect r) {
        if (r.w > 0 && r.h > 0) out[n++] = r;
    };
    add({0, 0, output_width, p.y});                                // above
    add({0, p.y + p.h, output_width, output_height - p.y - p.h});  // below
    add({0, p.y, p.x, p.h});                                       // left
    add({p.x + p.w, p.y, output_width - p.x - p.w, p.h});          // right
    return n;
}

namespace {

// Bytes R, G, B, A to 0xFFRRGGBB: as one little-endian word, red and blue
// trade places. Written on words so that the compiler vectorises the loops.
uint32_t pack(const uint8_t* rgba) {
    uint32_t v;
    std::memcpy(&v, rgba, 4);
    return 0xFF000000u | (v & 0x0000FF00u) | (v << 16 & 0x00FF0000u) | (v >> 16 & 0x000000FFu);
}

template <int times>
void repeat_fixed(const uint32_t* __restrict packed, uint32_t* __restrict out) {
    for (int x = 0; x < frame_width; ++x) {
        const uint32_t c = packed[x];
        for (int i = 0; i < times; ++i)
            out[times * x + i] = c;
    }
}

// One packed frame row, each pixel repeated `times` times.
void repeat_row(const uint32_t* __restrict packed, int times, uint32_t* __restrict out) {
    switch (times) {
        case 1:
            return repeat_fixed<1>(packed, out);
        case 2:
            return repeat_fixed<2>(packed, out);
        case 3:
            return repeat_fixed<3>(packed, out);
        case 4:
            return repeat_fixed<4>(packed, out);
        default:
            for (int x = 0; x < frame_width; ++x) {
                const uint32_t c = packed[x];
                for (int i = 0; i < times; ++i)
                    *out++ = c;
            }
    }
}

}  // namespace

Rows::Rows(const Picture& frame) : frame_(frame) {
    if (frame.one_palette)
        for (int i = 0; i < 256; ++i)
            palette_[i] = view::pack(frame.palette[i]);
}

void Rows::pack(int row, uint32_t* __restrict out) const {
    const size_t first = size_t(row) * frame_width;
    if (frame_.one_palette) {
        // Eight indexes a load: the lookups are what it costs.
        const uint8_t* index = frame_.index + first;
        for (int x = 0; x < frame_width; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, index + x, 8);
            for (int i = 0; i < 8; ++i)
                out[x + i] = palette_[eight >> (8 * i) & 0xFF];
        }
    } else {
        const uint8_t* rgba = frame_.rgba + 4 * first;
        for (int x = 0; x < frame_width; ++x)
            out[x] = view::pack(rgba + 4 * x);
    }
}

bool Rows::same(int a, int b) const {
    if (a == b) return true;
    // Equal indexes are equal colours under the one palette; the converse
    // needn't hold, and a row taken for different only costs its mixing.
    if (frame_.one_palette)
        return std::memcmp(frame_.index + size_t(a) * frame_width,
                           frame_.index + size_t(b) * frame_width, frame_width) == 0;
    return std::memcmp(frame_.rgba + size_t(a) * frame_width * 4,
                       frame_.rgba + size_t(b) * frame_width * 4, size_t{4} * frame_width) == 0;
}

void enlarge(const Picture& frame, int scale_x, int scale_y, void* out, int pitch) {
    const Rows source(frame);
    uint32_t packed[frame_width];
    auto* rows = static_cast<uint8_t*>(out);
    const size_t row_bytes = size_t{4} * frame_width * scale_x;
    for (int y = 0; y < frame_height; ++y) {
        uint8_t* first = rows + size_t(y) * scale_y * pitch;
        source.pack(y, packed);
        repeat_row(packed, scale_x, reinterpret_cast<uint32_t*>(first));
        for (int i = 1; i < scale_y; ++i)
            std::memcpy(first + size_t(i) * pitch, first, row_bytes);
    }
}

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
        const auto weight = static_cast<uint16_t>(a == b ? 0 : at & 255);
        t[static_cast<size_t>(x)] = {a, weight == 0 ? a : b, weight};
    }
    return t;
}

void Scaler::prepare(const Layout& layout) {
    if (layout == layout_ && !columns_.empty()) return;
    layout_ = layout;
    columns_ = taps(layout.picture.w, frame_width, layout.scale_x);
    rows_ = taps(layout.picture.h, frame_height, layout.scale_y);
    widened_.assign(columns_.size() * frame_height, 0);
    std::fill(widened_in_.begin(), widened_in_.end(), 0);
    generation_ = 0;
}

namespace {

// One packed frame row to a row of the output's width: each pixel repeated
// `times` times when the columns need no mixing, else filtered.
void widen_row(const uint32_t* __restrict packed, const Scaler::Tap* __restrict taps, size_t count,
               int repeat, uint32_t* __restrict out) {
    if (repeat != 0) return repeat_row(packed, repeat, out);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = packed[taps[i].a];
        const uint32_t b = packed[taps[i].b];
        const uint32_t w = taps[i].weight;
        const uint32_t keep = 256 - w;
        const uint32_t rb = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * w + 0x800080) >> 8;
        const uint32_t g = ((a & 0x00FF00) * keep + (b & 0x00FF00) * w + 0x008000) >> 8;
        out[i] = 0xFF000000u | (rb & 0xFF00FF) | (g & 0x00FF00);
    }
}

// Two rows of pixels mixed, byte by byte (an alpha of 255 stays 255).
void mix_rows(const uint32_t* above, const uint32_t* below, uint32_t weight, size_t count,
              uint32_t* out) {
    const auto* a = reinterpret_cast<const uint8_t*>(above);
    const auto* b = reinterpret_cast<const uint8_t*>(below);
    auto* o = reinterpret_cast<uint8_t*>(out);
    const auto w = static_cast<uint16_t>(weight);
    const auto keep = static_cast<uint16_t>(256 - weight);
    for (size_t i = 0; i < 4 * count; ++i)
        o[i] = static_cast<uint8_t>((a[i] * keep + b[i] * w + 128) >> 8);
}

}  // namespace

const uint32_t* Scaler::widened(const Rows& source, int row) {
    if (widened_in_[row] == generation_) return widened_at_[row];
    const uint32_t* result = nullptr;
    if (row > 0 && source.same(row, row - 1)) {
        // The second line of a scan-doubled row: the same widened line (the
        // rows are asked for from the top down, so it is usually made already).
        result = widened(source, row - 1);
    } else {
        uint32_t* out = widened_.data() + size_t(row) * columns_.size();
        // Columns that only repeat pixels, as when the width is a whole multiple.
        const bool repeat = layout_.picture.w == frame_width * layout_.scale_x;
        source.pack(row, packed_.data());
        widen_row(packed_.data(), columns_.data(), columns_.size(), repeat ? layout_.scale_x : 0,
                  out);
        result = out;
    }
    widened_in_[row] = generation_;
    widened_at_[row] = result;
    return result;
}

const uint32_t* Scaler::packed(const Rows& source, int row) {
    for (int i = 0; i < 2; ++i)
        if (recent_[i].row == row) return recent_[last_ = i].pixels.data();
    // A scan-doubled row's second line is its first again.
    for (int i = 0; i < 2; ++i)
        if (recent_[i].row >= 0 && source.same(row, recent_[i].row))
            return recent_[last_ = i].pixels.data();
    // The other row than the one handed out last, which may be in use still.
    last_ = 1 - last_;
    source.pack(row, recent_[last_].pixels.data());
    recent_[last_].row = row;
    return recent_[last_].pixels.data();
}

void Scaler::scale_repeating(const Rows& source, void* out, int pitch, size_t first, size_t end) {
    auto* rows = static_cast<uint8_t*>(out);
    const size_t row_bytes = 4 * columns_.size();
    for (PackedRow& r : recent_)
        r.row = -1;
    // The frame row the output row above was widened from, if it wasn't mixed.
    int above = -1;
    for (size_t y = first; y < end; ++y) {
        uint8_t* row_out = rows + (y - first) * size_t(pitch);
        const Tap& ty = rows_[y];
        // The two lines of a scan-doubled row are equal: nothing to mix.
        if (ty.weight != 0 && !source.same(ty.a, ty.b)) {
            const uint32_t* a = packed(source, ty.a);
            const uint32_t* b = packed(source, ty.b);
            mix_rows(a, b, ty.weight, frame_width, mixed_.data());
            repeat_row(mixed_.data(), layout_.scale_x, reinterpret_cast<uint32_t*>(row_out));
            above = -1;
            continue;
        }
        // Scan doubling again: a line equal to the one the row above shows.
        if (above >= 0 && source.same(ty.a, above)) {
            std::memcpy(row_out, row_out - pitch, row_bytes);
        } else {
            repeat_row(packed(source, ty.a), layout_.scale_x, reinterpret_cast<uint32_t*>(row_out));
        }
        above = ty.a;
    }
}

void Scaler::scale(const Picture& frame, void* out, int pitch) {
    scale_rows(frame, out, pitch, 0, static_cast<int>(rows_.size()));
}

void Scaler::scale_rows(const Picture& frame, void* out, int pitch, int first_row, int count) {
    const Rows source(frame);
    const size_t first = static_cast<size_t>(std::clamp(first_row, 0, int(rows_.size())));
    const size_t end = std::min(rows_.size(), first + static_cast<size_t>(std::max(count, 0)));
    // Columns that only repeat pixels (a width of a whole multiple, as in the
    // default window): rows are mixed at the frame's width, which is the same
    // byte for byte, and widened straight into the output.
    if (layout_.picture.w == frame_width * layout_.scale_x)
        return scale_repeating(source, out, pitch, first, end);
    // Each frame row is widened once, when first needed; the output rows are
    // then copies or mixes of two widened rows.
    if (first == 0 && ++generation_ == 0) {
        std::fill(widened_in_.begin(), widened_in_.end(), 0);
        generation_ = 1;
    }
    auto* rows = static_cast<uint8_t*>(out);
    const size_t width = columns_.size();
    const Tap* previous = nullptr;
    for (size_t y = first; y < end; ++y) {
        auto* row_out = reinterpret_cast<uint32_t*>(rows + (y - first) * size_t(pitch));
        const Tap& ty = rows_[y];
        if (previous != nullptr && ty == *previous) {  // same sources as the row above
            std::memcpy(row_out, reinterpret_cast<uint8_t*>(row_out) - pitch, 4 * width);
            continue;
        }
        previous = &ty;
        const uint32_t* above = widened(source, ty.a);
        const uint32_t* below = ty.weight == 0 ? above : widened(source, ty.b);
        if (below == above)  // one line, or two equal ones: nothing to mix
            std::memcpy(row_out, above, 4 * width);
        else
            mix_rows(above, below, ty.weight, width, row_out);
    }
}

Output::Output(int width, int height, bool native)
    : width_(width), height_(height), native_(native) {
    if (!native_) {
        layout_ = layout_for(width_, height_);
        scaler_.prepare(layout_);
    }
}

void Output::rows(const Picture& frame, int first, int count, uint32_t* out, uint32_t black) {
    const size_t w = size_t(width_);
    if (native_) {
        const Rows source(frame);
        for (int y = first; y < first + count; ++y)
            source.pack(y, out + size_t(y - first) * w);
        return;
    }
    const Rect& p = layout_.picture;
    for (int y = first; y < first + count; ++y) {
        uint32_t* row = out + size_t(y - first) * w;
        if (y < p.y || y >= p.y + p.h) {
            std::fill_n(row, w, black);
        } else {
            std::fill_n(row, p.x, black);
            std::fill_n(row + p.x + p.w, w - size_t(p.x) - size_t(p.w), black);
        }
    }
    const int top = std::max(first, p.y), end = std::min(first + count, p.y + p.h);
    if (top < end)
        scaler_.scale_rows(frame, out + size_t(top - first) * w + p.x, width_ * 4, top - p.y,
                           end - top);
}

}  // namespace view
