// Where the 320 x 400 picture goes in an output of any size, and its sharp
// enlargement: the one rule of the window, the recorder's videos and
// animated pictures, and the maker's module, so that all of them show a
// frame alike. No SDL, no model here: a frame comes as plain pixels.
//
// A VGA monitor showed the 400 scan lines over the same 4:3 screen as any
// other mode, so each pixel is 1.2 times as tall as wide. The picture is
// enlarged in two steps: first by whole multiples, pixel by pixel (nearest
// neighbour), as far as fits; then smoothly to the 4:3 rectangle. That keeps
// the pixels sharp without dropping or doubling rows unevenly, which one
// nearest-neighbour step to a size like 480 lines would do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/view/layout.h"
#include "video/unchained.h"

namespace view {

// The default window: the 4:3 shape at twice the mode's 320 columns.
constexpr int default_width = 640;
constexpr int default_height = 480;

// One scanned-out frame, frame_width x frame_height pixels row after row:
// DAC indexes and the DAC as 8-bit R, G, B, A when every line was shown with
// one palette, else (one_palette false) only R, G, B, A bytes a pixel.
struct Picture {
    const uint8_t* index;
    const uint8_t (*palette)[4];
    bool one_palette;
    const uint8_t* rgba;
};

// A frame with these four members (model::Frame has them) as a
// Picture.
template <class Frame>
Picture picture_of(const Frame& frame) {
    static_assert(Frame::width == frame_width && Frame::height == frame_height);
    return {frame.index, frame.palette, frame.one_palette, frame.rgba};
}

// The black bars around the picture in an output of the given size: up to
// four rectangles that, with the picture, cover the output exactly once.
// Returns how many.
int borders(const Layout& layout, int output_width, int output_height, Rect out[4]);

// A frame's rows as 32-bit pixels 0xFFRRGGBB (SDL's ARGB8888 and
// XRGB8888, FFmpeg's BGRA in memory): its indexes through its palette when
// it was shown in one, else its RGBA bytes, so that a model leaving colour
// to the front end (VgaModel::set_rgba_always(false)) is shown the same.
class Rows {
public:
    explicit Rows(const Picture& frame);
    void pack(int row, uint32_t* out) const;
    // Whether two rows are the same pixels.
    bool same(int a, int b) const;

private:
    Picture frame_;
    uint32_t palette_[256];
};

// Enlarges a frame by scale_x x scale_y, pixel by pixel, into 32-bit pixels
// 0xFFRRGGBB; `pitch` is the distance between output rows in bytes.
void enlarge(const Picture& frame, int scale_x, int scale_y, void* out, int pitch);

// Both steps on the processor, for a renderer without a graphics chip: the
// frame enlarged by the layout's whole multiples, then filtered linearly
// (sample positions at pixel centres, edges clamped, as a graphics chip's
// linear filter does) to the layout's picture rectangle.
class Scaler {
public:
    // Tables for one layout; cheap to call again with the same one.
    void prepare(const Layout& layout);
    // Writes picture.w x picture.h pixels 0xFFRRGGBB; `pitch` in bytes.
    void scale(const Picture& frame, void* out, int pitch);
    // The same of `count` rows from `first_row` on, into `out` (which holds
    // row first_row), so that a caller takes the picture a band at a time
    // while it is in the cache. A frame's bands come in order from row 0.
    void scale_rows(const Picture& frame, void* out, int pitch, int first_row, int count);

    // One output column's or row's sources: frame columns (rows) a and b,
    // and b's share in 256ths (0 when only a counts).
    struct Tap {
        uint16_t a, b, weight;
        bool operator==(const Tap&) const = default;
    };
    static std::vector<Tap> taps(int output_size, int frame_size, int scale);

private:
    Layout layout_{};
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    const uint32_t* widened(const Rows& rows, int row);
    void scale_repeating(const Rows& rows, void* out, int pitch, size_t first, size_t end);

    const uint32_t* packed(const Rows& rows, int row);

    std::vector<uint32_t> mixed_ = std::vector<uint32_t>(frame_width);
    std::vector<uint32_t> packed_ = std::vector<uint32_t>(frame_width);
    // The last two frame rows packed, for the output rows that ask for them.
    struct PackedRow {
        int row = -1;
        std::vector<uint32_t> pixels = std::vector<uint32_t>(frame_width);
    };
    PackedRow recent_[2];
    int last_ = 0;  // which of them was handed out last
    // Each frame row at the output's width, and the frame it was made for.
    std::vector<uint32_t> widened_;
    std::vector<uint32_t> widened_in_ = std::vector<uint32_t>(frame_height);
    std::vector<const uint32_t*> widened_at_ = std::vector<const uint32_t*>(frame_height);
    uint32_t generation_ = 0;
};

// A frame in an output of a given size as the window shows it in an area of
// that size: the picture scaled by the rule above, black around it; or, for
// the native size, the frame's own 320 x 400 pixels. What the recorder's
// videos and animated pictures are made of, and the maker's with them. One
// for each thread: it keeps its Scaler's tables.
class Output {
public:
    Output(int width, int height, bool native);
    int width() const { return width_; }
    int height() const { return height_; }

    // Rows first .. first + count - 1 as 0xFFRRGGBB, width() pixels a row,
    // the area around the picture `black`. A frame's rows are asked for in
    // order from row 0 (Scaler::scale_rows).
    void rows(const Picture& frame, int first, int count, uint32_t* out,
              uint32_t black = 0xFF000000u);

private:
    int width_, height_;
    bool native_;
    Layout layout_{};
    Scaler scaler_;
};

}  // namespace view
