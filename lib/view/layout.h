// The window's rule alone: where the 320 x 400 picture goes in an output of
// any size, and the whole multiples of its sharp first step (view.h tells
// why). Freestanding, with no C++ library, so that the intro's own web
// module (platform/web/intro_web.cpp) exports this very rule to its page and
// the page's video, rather than the pages keeping a copy of it.
#pragma once

#include "resources/layout.h"

namespace view {

// Mode 13h's 320 columns, and its 200 rows each scanned out twice.
constexpr int frame_width = row_pixels;
constexpr int frame_height = 400;

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

struct Layout {
    Rect picture;  // the 4:3 rectangle, centred, black around it
    int scale_x;   // whole-number enlargement of the first step, each >= 1
    int scale_y;
    bool operator==(const Layout&) const = default;
};

// The layout in an output of the given size in pixels (each at least 1).
constexpr Layout layout_for(int output_width, int output_height) {
    using Wide = long long;  // 4/3 of an int's range, without <cstdint>
    const auto larger = [](int a, int b) { return a > b ? a : b; };
    const auto smaller = [](int a, int b) { return a < b ? a : b; };
    const int ow = larger(output_width, 1);
    const int oh = larger(output_height, 1);
    Rect r{};
    if (Wide{ow} * 3 >= Wide{oh} * 4) {  // wider than 4:3: bars left and right
        r.h = oh;
        r.w = smaller(larger(1, static_cast<int>((Wide{oh} * 4 + 1) / 3)), ow);
    } else {  // taller: bars above and below
        r.w = ow;
        r.h = smaller(larger(1, static_cast<int>((Wide{ow} * 3 + 2) / 4)), oh);
    }
    r.x = (ow - r.w) / 2;
    r.y = (oh - r.h) / 2;
    return {r, larger(1, r.w / frame_width), larger(1, r.h / frame_height)};
}

}  // namespace view
