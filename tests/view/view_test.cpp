// The picture in the window: its 4:3 rectangle, the whole-number step, and
// the processor's scaling compared with a plain bilinear reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/view/view.h"
#include "platform/model/vga_model.h"

namespace {

using view::frame_height;
using view::frame_width;
using view::Layout;
using view::Rect;

// The rectangle is the largest 4:3 one that fits, and each step is the picture's size divided by
// the frame's 320 or 400, rounded down but at least 1. At 1920 x 1080 the width is 1080 * 4 / 3 =
// 1440, the left bar (1920 - 1440) / 2 = 240, and the steps 1440 / 320 = 4 and 1080 / 400 = 2. At
// 300 x 200 the width 266.67 rounds to 267, and the odd 33 left over puts 16 on the left.
TEST(Layout, FourByThreeCentredWithWholeMultiples) {
    struct Case {
        int w, h;
        Layout expected;
    };
    const Case cases[] = {
        {640, 480, {{0, 0, 640, 480}, 2, 1}},        // the default window
        {800, 480, {{80, 0, 640, 480}, 2, 1}},       // wider: bars left and right
        {640, 600, {{0, 60, 640, 480}, 2, 1}},       // taller: bars above and below
        {1024, 768, {{0, 0, 1024, 768}, 3, 1}},      //
        {1920, 1080, {{240, 0, 1440, 1080}, 4, 2}},  // full HD
        {3840, 2160, {{480, 0, 2880, 2160}, 9, 5}},  // 4K
        {1280, 1024, {{0, 32, 1280, 960}, 4, 2}},    // 5:4
        {641, 481, {{0, 0, 641, 481}, 2, 1}},        // rounds to the nearest pixel
        {300, 200, {{16, 0, 267, 200}, 1, 1}},       // smaller than the frame
        {1, 1, {{0, 0, 1, 1}, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view::layout_for(c.w, c.h), c.expected) << c.w << " x " << c.h;
    }
}

TEST(Layout, BordersAndPictureCoverTheOutputOnce) {
    // 1921 x 1080 leaves 481 columns beside a 1440 wide picture, so the two bars can't be equal
    // and a lost or doubled column would show.
    for (const auto& size : {std::pair{640, 480}, std::pair{800, 480}, std::pair{640, 600},
                             std::pair{1921, 1080}, std::pair{300, 501}, std::pair{1, 1}}) {
        // Named, not bound: clang 14 can't capture structured bindings.
        const int w = size.first, h = size.second;
        const Layout l = view::layout_for(w, h);
        Rect bars[4];
        // The return value says how many entries of bars were filled; the rest are uninitialised
        // and must not be read.
        const int n = view::borders(l, w, h, bars);
        std::vector<int> covered(size_t(w) * h);
        auto cover = [&](const Rect& r) {
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) {
                    // Checked before the write, as a rectangle outside the output would index past
                    // the vector. A failed ASSERT leaves only the lambda, so the other rectangles
                    // are still counted.
                    ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << w << " x " << h;
                    ++covered[size_t(y) * w + x];
                }
        };
        cover(l.picture);
        for (int i = 0; i < n; ++i)
            cover(bars[i]);
        // A gap leaves a 0 and an overlap a 2 or more; both lower the number of ones, so this one
        // comparison catches either.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), w * h) << w << " x " << h;
    }
    // The default window is all picture.
    Rect bars[4];
    EXPECT_EQ(view::borders(view::layout_for(640, 480), 640, 480, bars), 0);
}

// A frame in colours alone, as one whose palette changed while it was shown.
std::unique_ptr<model::Frame> test_frame() {
    // Every pixel different from its neighbours in every channel, and rows
    // in pairs as the mode's scan doubling gives them, with a few exceptions.
    auto frame = std::make_unique<model::Frame>();
    // Only rgba is filled here, so the frame must not claim that its indexes and palette describe
    // it.
    frame->one_palette = false;
    for (int y = 0; y < frame_height; ++y) {
        // Rows 0 and 1 both get 0, but row 3 gets 3 while its partner, row 2, gets 1. Code that
        // takes every second row for a copy of the one before would fail on such pairs.
        const int row = (y % 7 == 3) ? y : y / 2;
        for (int x = 0; x < frame_width; ++x) {
            uint8_t* p = &frame->rgba[(size_t(y) * frame_width + x) * 4];
            // The cast wraps modulo 256, so the channels keep changing across the whole frame: at
            // row 0, x = 7 gives 259, stored as 3.
            p[0] = static_cast<uint8_t>(x * 37 + row * 11);
            p[1] = static_cast<uint8_t>(x * 5 + row * 91);
            p[2] = static_cast<uint8_t>((x ^ row) * 13);
            p[3] = 255;
        }
    }
    return frame;
}

// The same two ways: indexes through one palette, and the colours they give.
std::pair<std::unique_ptr<model::Frame>, std::unique_ptr<model::Frame>> indexed_frames() {
    auto indexed = std::make_unique<model::Frame>();
    indexed->one_palette = true;
    for (int i = 0; i < 256; ++i) {
        // Green alone makes all 256 entries distinct at first, so a wrong index gives a wrong
        // colour.
        indexed->palette[i][0] = static_cast<uint8_t>(i * 3);
        indexed->palette[i][1] = static_cast<uint8_t>(255 - i);
        indexed->palette[i][2] = static_cast<uint8_t>(i * 29);
        indexed->palette[i][3] = 255;
    }
    for (int y = 0; y < frame_height; ++y) {
        const int row = (y % 7 == 3) ? y : y / 2;
        for (int x = 0; x < frame_width; ++x)
            indexed->index[size_t(y) * frame_width + x] = static_cast<uint8_t>(x * 7 + row * 3);
    }
    // Rows of different indexes but the same colours: 0 and 128 look alike.
    indexed->palette[128][0] = indexed->palette[0][0];
    // Entry 128 was 128, 127, 128 and becomes 0, 255, 0 like entry 0; alpha is 255 in both
    // already.
    indexed->palette[128][1] = indexed->palette[0][1];
    indexed->palette[128][2] = indexed->palette[0][2];
    // Rows 100 and 101 now differ in every index and in no colour, so whether rows are compared by
    // index or by colour, the output has to come out the same.
    for (int x = 0; x < frame_width; ++x) {
        indexed->index[size_t(100) * frame_width + x] = 0;
        indexed->index[size_t(101) * frame_width + x] = 128;
    }
    // Expanded last, after the palette and the two rows were altered; done earlier, the two frames
    // would no longer show the same picture.
    auto coloured = std::make_unique<model::Frame>();
    coloured->one_palette = false;
    // sizeof counts the pixels here only while an index takes one byte.
    for (size_t i = 0; i < sizeof coloured->index; ++i)
        for (int c = 0; c < 4; ++c)
            coloured->rgba[4 * i + c] = indexed->palette[indexed->index[i]][c];
    return {std::move(indexed), std::move(coloured)};
}

// Packs a frame's pixel as the output holds it, alpha on top, then red, green and blue: bytes 1,
// 2, 3 give 0xFF010203. Alpha is set to 255 whatever the frame holds.
uint32_t pixel(const model::Frame& frame, int x, int y) {
    const uint8_t* p = &frame.rgba[(size_t(y) * frame_width + x) * 4];
    return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

TEST(Enlarge, RepeatsEachPixelIntoItsBlock) {
    const auto frame = test_frame();
    const model::Frame& rgba = *frame;
    for (const auto& [sx, sy] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) {
        const int w = frame_width * sx;
        const int pitch_px = w + 5;  // rows padded, as a texture's may be
        // The filler's top byte is 0xDE, so no opaque pixel can be mistaken for an untouched one.
        std::vector<uint32_t> out(size_t(pitch_px) * frame_height * sy, 0xDEADBEEF);
        view::enlarge(view::picture_of(rgba), sx, sy, out.data(), pitch_px * 4);
        for (int y = 0; y < frame_height * sy; ++y) {
            // Integer division finds the source pixel: at 3x2, output pixel (7, 5) comes from (2,
            // 2).
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out[size_t(y) * pitch_px + x], pixel(rgba, x / sx, y / sy))
                    << sx << "x" << sy << " at " << x << "," << y;
            ASSERT_EQ(out[size_t(y) * pitch_px + w], 0xDEADBEEF) << "padding written, row " << y;
        }
    }
}

TEST(Taps, WholeMultiplesOnlyRepeat) {
    // 320 pixels repeated twice are exactly the 640 wanted, so each output centre falls on an
    // enlarged pixel's centre and nothing is blended.
    const auto taps = view::Scaler::taps(640, frame_width, 2);
    ASSERT_EQ(taps.size(), 640u);
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(taps[x].a, x / 2) << x;
        EXPECT_EQ(taps[x].weight, 0) << x;
    }
}

TEST(Taps, SmoothStepSpreadsRowsEvenly) {
    // 400 lines to 480: every source line is used, in order, none skipped,
    // and the first and last output lines are the edges' own.
    const auto taps = view::Scaler::taps(480, frame_height, 1);
    ASSERT_EQ(taps.size(), 480u);
    EXPECT_EQ(taps.front(), (view::Scaler::Tap{0, 0, 0}));
    EXPECT_EQ(taps.back(), (view::Scaler::Tap{399, 399, 0}));
    std::vector<bool> used(frame_height);
    for (size_t y = 0; y < taps.size(); ++y) {
        const auto& t = taps[y];
        EXPECT_TRUE(t.b == t.a || t.b == t.a + 1) << y;
        if (y > 0) {
            EXPECT_GE(t.a, taps[y - 1].a) << y;
        }
        used[t.a] = true;
        // With weight 0 the second line adds nothing to the output, so it doesn't count as used.
        if (t.weight != 0) used[t.b] = true;
    }
    for (int r = 0; r < frame_height; ++r)
        EXPECT_TRUE(used[r]) << "line " << r;
}

// Bilinear filtering of the whole-number enlargement, sampled at pixel
// centres with edges clamped, in floating point.
uint8_t reference(const model::Frame& frame, const Layout& l, int x, int y, int channel) {
    const int ew = frame_width * l.scale_x;
    const int eh = frame_height * l.scale_y;
    auto sample = [&](int ex, int ey) {
        return double(
            frame.rgba[(size_t(ey / l.scale_y) * frame_width + ex / l.scale_x) * 4 + channel]);
    };
    // For a 933 wide picture at step 2, ew is 640. Output x = 101 gives u = 69.12, between
    // enlarged pixels 69 and 70, which are source pixels 34 and 35, so 12% of 35 is mixed in. At x
    // = 100, u = 68.44 lies between two copies of pixel 34 and stays sharp.
    const double u = std::clamp((x + 0.5) * ew / l.picture.w - 0.5, 0.0, double(ew - 1));
    const double v = std::clamp((y + 0.5) * eh / l.picture.h - 0.5, 0.0, double(eh - 1));
    const int x0 = int(u);
    const int y0 = int(v);
    // At the last pixel fx is 0, so the clamp changes no result; it keeps the read inside the
    // frame.
    const int x1 = std::min(x0 + 1, ew - 1);
    const int y1 = std::min(y0 + 1, eh - 1);
    const double fx = u - x0;
    const double fy = v - y0;
    const double top = sample(x0, y0) * (1 - fx) + sample(x1, y0) * fx;
    const double bottom = sample(x0, y1) * (1 - fx) + sample(x1, y1) * fx;
    // Rounded once, at the end, so the reference itself is at most half a level off.
    return static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
}

TEST(Scaler, MatchesBilinearFilteringOfTheEnlargement) {
    const auto frame = test_frame();
    const model::Frame& rgba = *frame;
    // 960 x 800 gives a 960 x 720 picture, exact across and blended down; 300 x 200 shrinks the
    // frame instead of enlarging it.
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1000, 700}, std::pair{1920, 1080},
                               std::pair{960, 800}, std::pair{300, 200}}) {
        const Layout l = view::layout_for(w, h);
        const int pitch_px = l.picture.w + 3;
        std::vector<uint32_t> out(size_t(pitch_px) * l.picture.h, 0xDEADBEEF);
        view::Scaler scaler;
        // The layout has to be prepared before scale, which is given no size of its own.
        scaler.prepare(l);
        scaler.scale(view::picture_of(rgba), out.data(), pitch_px * 4);
        int worst = 0;
        for (int y = 0; y < l.picture.h; ++y) {
            for (int x = 0; x < l.picture.w; ++x) {
                const uint32_t got = out[size_t(y) * pitch_px + x];
                ASSERT_EQ(got >> 24, 0xFFu) << x << "," << y;
                for (int c = 0; c < 3; ++c) {
                    // Shifts of 16, 8 and 0 pick red, green and blue, in the order of the
                    // reference's channels.
                    const int g = int(got >> (16 - 8 * c) & 0xFF);
                    worst = std::max(worst, std::abs(g - int(reference(rgba, l, x, y, c))));
                }
            }
            ASSERT_EQ(out[size_t(y) * pitch_px + l.picture.w], 0xDEADBEEF) << "padding, row " << y;
        }
        // Within the rounding of 8-bit weights.
        EXPECT_LE(worst, 2) << w << " x " << h;
    }
}

TEST(Scaler, FollowsALayoutChange) {
    const auto frame = test_frame();
    const model::Frame& rgba = *frame;
    // One scaler serves both layouts, so anything kept from the first prepare would show in the
    // second picture.
    view::Scaler scaler;
    const Layout small = view::layout_for(640, 480);
    const Layout large = view::layout_for(1024, 768);
    std::vector<uint32_t> first(size_t(small.picture.w) * small.picture.h);
    std::vector<uint32_t> again(size_t(large.picture.w) * large.picture.h);
    scaler.prepare(small);
    scaler.scale(view::picture_of(rgba), first.data(), small.picture.w * 4);
    scaler.prepare(large);
    scaler.scale(view::picture_of(rgba), again.data(), large.picture.w * 4);
    // The large picture's last pixel is the frame's last one, not a pixel of
    // the small layout's tables.
    EXPECT_EQ(again.back(), pixel(rgba, frame_width - 1, frame_height - 1));
    // In both sizes the bottom right pixel is clamped to the frame's edge in both directions, so
    // it is an unblended source pixel and can be compared exactly.
    EXPECT_EQ(first.back(), pixel(rgba, frame_width - 1, frame_height - 1));
}

TEST(Scaler, IndexesThroughThePaletteShowAsTheirColours) {
    const auto [indexed, coloured] = indexed_frames();
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1000, 700}, std::pair{1920, 1080},
                               std::pair{960, 800}, std::pair{300, 200}}) {
        const Layout l = view::layout_for(w, h);
        std::vector<uint32_t> from_index(size_t(l.picture.w) * l.picture.h);
        std::vector<uint32_t> from_rgba(from_index.size());
        view::Scaler scaler;
        scaler.prepare(l);
        scaler.scale(view::picture_of(*indexed), from_index.data(), l.picture.w * 4);
        // The second frame goes through the same prepared scaler, so nothing remembered from the
        // indexed frame may leak into it.
        scaler.scale(view::picture_of(*coloured), from_rgba.data(), l.picture.w * 4);
        // Compared exactly, without the tolerance allowed against the reference: both kinds of
        // frame must go through the same arithmetic.
        EXPECT_TRUE(from_index == from_rgba) << "scaled to " << w << " x " << h;

        const int ew = frame_width * l.scale_x;
        const int eh = frame_height * l.scale_y;
        std::vector<uint32_t> enlarged_index(size_t(ew) * eh);
        std::vector<uint32_t> enlarged_rgba(enlarged_index.size());
        // The enlargement is checked apart from the scaler, with the steps of the same layout and
        // rows without padding.
        view::enlarge(view::picture_of(*indexed), l.scale_x, l.scale_y, enlarged_index.data(),
                      ew * 4);
        view::enlarge(view::picture_of(*coloured), l.scale_x, l.scale_y, enlarged_rgba.data(),
                      ew * 4);
        EXPECT_TRUE(enlarged_index == enlarged_rgba) << "enlarged for " << w << " x " << h;
    }
}

}  // namespace
