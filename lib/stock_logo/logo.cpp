/*
 * Builds a 320 x 200 palette picture and its palette. Letter shapes first go into a Mask of one
 * byte a pixel, from polygons for the title and from cell art for the small line; render() then
 * shades a mask into the picture by looking at each pixel's neighbours. draw() goes from lettering
 * to horizon line, stars and glints, and the order matters, since the glints paint over the
 * letters and the stars must know what to avoid. Pixels hold palette indexes, so the ramp that
 * palette() fills and the steps the drawing code picks must stay in agreement.
 */
#include "lib/stock_logo/logo.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "resources/layout.h"

namespace stock_logo {

namespace {

constexpr int W = iff::kWidth;
constexpr int H = iff::kHeight;

// Colour roles.
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kRamp = 208;  // 208-223: sky 208-215 over ground 216-223

// --- Palette -----------------------------------------------------------------

std::uint8_t dac_to_8bit(int v6) {
    // Spreads 0-63 over the full 0-255: 63 gives 252 + 3 = 255, 42 gives 168 + 2 = 170, 21 gives
    // 84 + 1 = 85. Multiplying by 4 alone would stop white at 252.
    return static_cast<std::uint8_t>(v6 * 4 + v6 / 16);
}

void set_rgb(std::array<std::uint8_t, iff::kCmapBytes>& p, int i, int r, int g, int b) {
    p[3 * i] = static_cast<std::uint8_t>(r);
    p[3 * i + 1] = static_cast<std::uint8_t>(g);
    p[3 * i + 2] = static_cast<std::uint8_t>(b);
}

// --- Masks and shapes --------------------------------------------------------

using Mask = std::vector<std::uint8_t>;

// A corner in whole pixels from the glyph's top left. It lies on the boundary between pixels, not
// on a pixel, so an outline from x = 0 to x = 8 fills columns 0 to 7.
struct Pt {
    int x, y;
};
using Poly = std::vector<Pt>;

// One title letter. The outlines in `fill` are set in the mask first, then those in `cut` are
// cleared again, which opens the holes of O, R and A. `width` leaves out the gap to the next
// letter.
struct Glyph {
    char c;
    int width;
    std::vector<Poly> fill;
    std::vector<Poly> cut;
};

// Positions outside the picture count as empty, so callers may probe neighbours of border pixels
// without checks of their own.
bool in(const Mask& m, int x, int y) {
    return x >= 0 && y >= 0 && x < W && y < H && m[static_cast<std::size_t>(y) * W + x] != 0;
}

// Checks no bounds, unlike in(): the caller must keep x and y inside the picture.
std::size_t idx(int x, int y) {
    return static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x);
}

// Rounds towards minus infinity where C++ division rounds towards zero: -7 / 2 gives -3, floor_div
// gives -4. fill_polygon needs it because an edge may run in either direction, which makes the
// quotient negative.
int floor_div(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Even-odd scanline fill, sampling each pixel at its centre. Coordinates are
// doubled so that centres (2x + 1) are exact integers.
void fill_polygon(Mask& m, const Poly& poly, int ox, int oy, std::uint8_t value) {
    std::vector<int> xs;
    for (int y = 0; y < H; ++y) {
        const int yc = 2 * y + 1;
        xs.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Pt a = poly[i];
            const Pt b = poly[(i + 1) % poly.size()];
            const int ay = 2 * (a.y + oy), by = 2 * (b.y + oy);
            // Skips edges that do not cross this row's centre line. yc is odd and the doubled
            // corners are even, so no corner ever lies on the line; horizontal edges are skipped
            // too, which keeps by - ay from being zero below.
            if ((ay <= yc) == (by <= yc)) continue;
            const int ax = 2 * (a.x + ox), bx = 2 * (b.x + ox);
            // The crossing in doubled coordinates, rounded down. For V's left edge from (8, 56) to
            // (0, 0) at row 0: 16 + floor(1776 / -112) = 16 - 16 = 0.
            xs.push_back(ax + floor_div((yc - ay) * (bx - ax), by - ay));
        }
        std::sort(xs.begin(), xs.end());
        // A closed outline crosses the line an even number of times, so the sorted crossings pair
        // up into inside spans. The left bound is inclusive and the right one exclusive, so shapes
        // sharing an edge do not overlap.
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            for (int x = 0; x < W; ++x)
                if (2 * x + 1 >= xs[i] && 2 * x + 1 < xs[i + 1]) m[idx(x, y)] = value;
    }
}

// The title's letters: heavy block capitals, 56 pixels tall, strokes 8 wide,
// outer corners cut at 45 degrees.
const std::vector<Glyph>& title_glyphs() {
    // Each letter: its width, the outlines filled, the outlines cut out.
    // clang-format off
    static const std::vector<Glyph> glyphs = {
        {'V', 26,
         {{{0, 0}, {8, 0}, {13, 38}, {18, 0}, {26, 0}, {18, 56}, {8, 56}}},
         {}},
        {'E', 22,
         {{{6, 0}, {22, 0}, {22, 8}, {8, 8}, {8, 24}, {19, 24}, {19, 32}, {8, 32},
            {8, 48}, {22, 48}, {22, 56}, {6, 56}, {0, 50}, {0, 6}}},
         {}},
        {'L', 22,
         {{{0, 0}, {8, 0}, {8, 48}, {22, 48}, {22, 56}, {6, 56}, {0, 50}}},
         {}},
        {'M', 32,
         {{{0, 6}, {6, 0}, {12, 0}, {16, 14}, {20, 0}, {26, 0}, {32, 6}, {32, 56},
            {24, 56}, {24, 20}, {19, 36}, {13, 36}, {8, 20}, {8, 56}, {0, 56}}},
         {}},
        {'O', 26,
         {{{7, 0}, {19, 0}, {26, 7}, {26, 49}, {19, 56}, {7, 56}, {0, 49}, {0, 7}}},
         {{{10, 8}, {16, 8}, {18, 10}, {18, 46}, {16, 48}, {10, 48}, {8, 46}, {8, 10}}}},
        {'R', 26,
         {{{0, 0}, {20, 0}, {26, 6}, {26, 24}, {22, 28}, {26, 32}, {26, 56}, {18, 56},
            {18, 35}, {8, 35}, {8, 56}, {0, 56}}},
         {{{8, 8}, {16, 8}, {18, 10}, {18, 25}, {16, 27}, {8, 27}}}},
        {'A', 26,
         {{{7, 0}, {19, 0}, {26, 7}, {26, 56}, {18, 56}, {18, 38}, {8, 38}, {8, 56},
            {0, 56}, {0, 7}}},
         {{{10, 8}, {16, 8}, {18, 10}, {18, 30}, {8, 30}, {8, 10}}}},
        {'N', 26,
         {{{0, 6}, {6, 0}, {10, 0}, {18, 30}, {18, 0}, {26, 0}, {26, 50}, {20, 56},
            {16, 56}, {8, 26}, {8, 56}, {0, 56}}},
         {}},
        {'T', 26,
         {{{0, 0}, {26, 0}, {26, 8}, {17, 8}, {17, 56}, {9, 56}, {9, 8}, {0, 8}}},
         {}},
        {'H', 26,
         {{{0, 0}, {8, 0}, {8, 24}, {18, 24}, {18, 0}, {26, 0}, {26, 56}, {18, 56},
            {18, 32}, {8, 32}, {8, 56}, {0, 56}}},
         {}},
    };
    // clang-format on
    return glyphs;
}

const Glyph& title_glyph(char c) {
    for (const Glyph& g : title_glyphs())
        if (g.c == c) return g;
    // A character without a glyph becomes V. title_width() and draw_title() both look letters up
    // here, so measuring and drawing still agree.
    return title_glyphs().front();
}

constexpr int kTitleHeight = 56;
constexpr int kTitleGap = 4;

int title_width(std::string_view text) {
    int w = 0;
    for (char c : text)
        w += title_glyph(c).width + kTitleGap;
    // No gap follows the last letter. VELMORANTH is 258 pixels of letters and nine gaps of 4, 294
    // in all; an empty text would give -4.
    return w - kTitleGap;
}

void draw_title(Mask& m, std::string_view text, int x, int y) {
    for (char c : text) {
        const Glyph& g = title_glyph(c);
        for (const Poly& p : g.fill)
            fill_polygon(m, p, x, y, 1);
        for (const Poly& p : g.cut)
            fill_polygon(m, p, x, y, 0);
        x += g.width + kTitleGap;
    }
}

// The small line's figures: 6 x 9 cells each, strokes two cells wide, side
// by side in the order of kSmallChars.
constexpr char kSmallChars[] = "0123456789+";
// clang-format off
constexpr const char* kSmallArt[9] = {
    ".####. ..##.. .####. .####. ....## ###### .####. ###### .####. .####. ......",
    "##..## .###.. ##..## ##..## ...### ##.... ##..## ....## ##..## ##..## ......",
    "##..## ..##.. ....## ....## ..#### ##.... ##.... ....## ##..## ##..## ..##..",
    "##..## ..##.. ....## ....## .##.## #####. ##.... ...##. ##..## ##..## ..##..",
    "##..## ..##.. .####. ..###. ##..## ....## #####. ..##.. .####. .##### ######",
    "##..## ..##.. ##.... ....## ###### ....## ##..## ..##.. ##..## ....## ######",
    "##..## ..##.. ##.... ....## ....## ....## ##..## ..##.. ##..## ....## ..##..",
    "##..## ..##.. ##.... ##..## ....## ##..## ##..## ..##.. ##..## ##..## ..##..",
    ".####. .####. ###### .####. ....## .####. .####. ..##.. .####. .####. ......",
};
// clang-format on

constexpr int kCell = 2;
constexpr int kSmallHeight = 9 * kCell;
constexpr int kSmallAdvance = 6 * kCell + 2;
constexpr int kSpaceAdvance = 8;

int small_width(std::string_view text) {
    int w = 0;
    for (char c : text)
        w += c == ' ' ? kSpaceAdvance : kSmallAdvance;
    return w - 2;
}

// Does not clip: the whole text must fit inside the picture, or the writes leave the mask. A
// character that is neither a space nor in kSmallChars draws nothing but still takes a figure's
// width.
void draw_small(Mask& m, std::string_view text, int x, int y) {
    for (char c : text) {
        if (c == ' ') {
            x += kSpaceAdvance;
            continue;
        }
        for (int g = 0; kSmallChars[g] != '\0'; ++g) {
            if (kSmallChars[g] != c) continue;
            // Each figure takes seven characters of an art row, six cells and a separating space,
            // so figure g starts at 7 * g. Each cell becomes a square of kCell by kCell pixels.
            for (int r = 0; r < 9; ++r)
                for (int col = 0; col < 6; ++col)
                    if (kSmallArt[r][7 * g + col] == '#')
                        for (int dy = 0; dy < kCell; ++dy)
                            for (int dx = 0; dx < kCell; ++dx)
                                m[idx(x + col * kCell + dx, y + r * kCell + dy)] = 1;
        }
        x += kSmallAdvance;
    }
}

// Chrome lettering: the ramp by rows across [top, top + height), a white
// catch-light on upper and left edges, darker lower and right edges, a black
// rim and a drop shadow in the ramp's darkest step.
void render(std::vector<std::uint8_t>& px, const Mask& m, int top, int height, int shadow,
            bool lit_left) {
    // The shadow is the mask moved right and down by `shadow`, painted only outside the letters.
    // It has to come before the rim, which blackens the part next to the letters and so sets them
    // off from their shadow.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (!in(m, x, y) && in(m, x - shadow, y - shadow)) px[idx(x, y)] = kRamp + 1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (in(m, x, y)) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (in(m, x + dx, y + dy)) px[idx(x, y)] = kBlack;
        }
    for (int y = 0; y < H; ++y) {
        // Spreads the 16 steps over the height. With 56 rows, row 0 gives step 0, row 28 gives 8,
        // where sky turns to ground, and row 55 gives 15; the clamp covers mask rows outside the
        // range.
        const int step = std::clamp((y - top) * 16 / height, 0, 15);
        const int band = step < 8 ? 0 : 8;
        for (int x = 0; x < W; ++x) {
            if (!in(m, x, y)) continue;
            int c = kRamp + step;
            // The light is tested first, so a pixel on both an upper and a right edge turns white.
            if (!in(m, x, y - 1) || (lit_left && !in(m, x - 1, y))) {
                c = kWhite;
            } else if (!in(m, x, y + 1) || !in(m, x + 1, y)) {
                // Three steps darker, but never out of its own half of the ramp: step 9 falls to
                // 8, not to 6, which would be a sky colour on the ground.
                c = kRamp + std::max(band, step - 3);
            }
            px[idx(x, y)] = static_cast<std::uint8_t>(c);
        }
    }
}

// A four-pointed glint: a white core with arms fading through the sky.
void glint(std::vector<std::uint8_t>& px, int cx, int cy, int arm) {
    // The arms are white up to a third of their length, then fade from step 7: with arm 6,
    // distances 3 to 6 get steps 7, 6, 5 and 5. Nothing is clipped, so the centre must lie at
    // least `arm` pixels inside the picture.
    for (int d = -arm; d <= arm; ++d) {
        const int a = d < 0 ? -d : d;
        const std::uint8_t c =
            a <= arm / 3 ? kWhite : static_cast<std::uint8_t>(kRamp + 7 - (a - arm / 3) * 4 / arm);
        px[idx(cx + d, cy)] = c;
        px[idx(cx, cy + d)] = c;
    }
    px[idx(cx - 1, cy - 1)] = px[idx(cx + 1, cy - 1)] = kRamp + 5;
    px[idx(cx - 1, cy + 1)] = px[idx(cx + 1, cy + 1)] = kRamp + 5;
}

// A sparse field of faint stars, kept clear of the lettering.
void stars(std::vector<std::uint8_t>& px, const Mask& keep_clear) {
    std::uint32_t seed = 0x1994u;
    auto next = [&](std::uint32_t n) {
        // A linear congruential generator on wrapping unsigned arithmetic. The upper 16 bits are
        // used because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 70; ++i) {
        // Gives 4 to 315, and y 4 to 195, so the one-pixel arms of a bright star stay inside the
        // picture.
        const int x = static_cast<int>(next(W - 8)) + 4;
        const int y = static_cast<int>(next(H - 8)) + 4;
        bool clear = true;
        for (int dy = -6; dy <= 6 && clear; ++dy)
            for (int dx = -6; dx <= 6 && clear; ++dx)
                if (in(keep_clear, x + dx, y + dy)) clear = false;
        // A rejected place is not replaced, so 70 is an upper limit. It also takes no `kind` from
        // the generator, so a change to the mask can move the stars after it.
        if (!clear) continue;
        const std::uint32_t kind = next(10);
        if (kind == 0) {
            px[idx(x, y)] = kWhite;
            px[idx(x - 1, y)] = px[idx(x + 1, y)] = kRamp + 4;
            px[idx(x, y - 1)] = px[idx(x, y + 1)] = kRamp + 4;
        } else {
            px[idx(x, y)] = static_cast<std::uint8_t>(kRamp + 2 + kind % 5);
        }
    }
}

}  // namespace

std::array<std::uint8_t, iff::kCmapBytes> palette() {
    std::array<std::uint8_t, iff::kCmapBytes> p{};
    // 0-15: the sixteen text-mode colours.
    static const int ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                   {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                   {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                   {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i)
        set_rgb(p, i, dac_to_8bit(ega[i][0]), dac_to_8bit(ega[i][1]), dac_to_8bit(ega[i][2]));
    // 16-31: a grey ramp.
    static const int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i)
        set_rgb(p, 16 + i, dac_to_8bit(grey[i]), dac_to_8bit(grey[i]), dac_to_8bit(grey[i]));
    // 32-247: nine hue wheels of 24 (three brightnesses, three saturations).
    static const int bright[3] = {63, 28, 16};
    for (int wheel = 0; wheel < 9; ++wheel) {
        const int hi = bright[wheel / 3];
        // The lowest channel value, which sets the saturation: for brightness 63 it is 0, 22 or
        // 44, and a higher floor gives a paler wheel.
        const int lo = hi * (wheel % 3) * 7 / 20;
        for (int t = 0; t < 24; ++t) {
            // Six sections of four steps, each moving one channel: blue to magenta, red, yellow,
            // green, cyan and back. k stops at 3 because the next section starts at the full
            // value, so no hue comes twice.
            const int k = t % 4;
            int r = 0, g = 0, b = 0;
            switch (t / 4) {
                case 0:
                    r = k, g = 0, b = 4;
                    break;
                case 1:
                    r = 4, g = 0, b = 4 - k;
                    break;
                case 2:
                    r = 4, g = k, b = 0;
                    break;
                case 3:
                    r = 4 - k, g = 4, b = 0;
                    break;
                case 4:
                    r = 0, g = 4, b = k;
                    break;
                default:
                    r = 0, g = 4 - k, b = 4;
                    break;
            }
            auto level = [&](int v) { return dac_to_8bit(lo + (hi - lo) * v / 4); };
            set_rgb(p, 32 + wheel * 24 + t, level(r), level(g), level(b));
        }
    }
    // 248-255 stay black.

    // 56-63: the text panel, light orange to dark brown.
    for (int i = 0; i < panel::colour_count; ++i) {
        // Overwrites the first eight entries of the second wheel, so it must follow the wheel
        // loop. The values are 8-bit already and skip dac_to_8bit().
        const StockRgb& c = stock_panel_ramp[i];
        set_rgb(p, panel::first_colour + i, c.red, c.green, c.blue);
    }

    // 208-223: chrome, a sky from deep navy to pale blue over a ground from
    // dark brown to pale gold.
    static const int chrome[16][3] = {
        {12, 12, 44},   {20, 26, 76},    {30, 44, 112},   {46, 70, 150},
        {72, 106, 190}, {112, 146, 222}, {162, 192, 242}, {222, 236, 255},
        {64, 32, 12},   {102, 52, 16},   {142, 78, 22},   {182, 108, 32},
        {212, 142, 46}, {236, 176, 72},  {250, 210, 112}, {255, 240, 172}};
    // Replaces the last 16 entries of the eighth wheel, so this too must come after the wheels.
    for (int i = 0; i < 16; ++i)
        set_rgb(p, kRamp + i, chrome[i][0], chrome[i][1], chrome[i][2]);
    return p;
}

iff::Picture draw() {
    iff::Picture pic;
    pic.width = W;
    pic.height = H;
    pic.cmap = palette();
    pic.pixels.assign(iff::kPixels, kBlack);

    constexpr std::string_view kName = "VELMORANTH";
    constexpr int kTitleTop = 82;
    Mask title(iff::kPixels, 0);
    // Centres letters and shadow together: half the shadow's 4 pixels is taken off, so the letters
    // span 11 to 304, the shadow ends at 308, and 11 columns stay free on either side.
    draw_title(title, kName, (W - title_width(kName)) / 2 - 2, kTitleTop);
    render(pic.pixels, title, kTitleTop, kTitleHeight, 4, true);

    constexpr std::string_view kPhone = "+44 20 7946 0394";
    constexpr int kPhoneTop = 167;
    Mask phone(iff::kPixels, 0);
    draw_small(phone, kPhone, (W - small_width(kPhone)) / 2 - 1, kPhoneTop);
    render(pic.pixels, phone, kPhoneTop, kSmallHeight, 2, false);

    // A horizon line between the two, white at its middle and fading out
    // through the sky's steps towards both ends.
    constexpr int kLineRow = 153;
    for (int x = 16; x < W - 16; ++x) {
        // Distance from the middle, 0 for both columns 159 and 160, so the line is symmetrical. At
        // d = 24 the step is 7 - 192 / 144 = 6, and at the ends, d = 143, it is 0.
        const int d = x < W / 2 ? W / 2 - 1 - x : x - W / 2;
        const int step = 7 - d * 8 / (W / 2 - 16);
        pic.pixels[idx(x, kLineRow)] =
            static_cast<std::uint8_t>(d < 24 ? kWhite : kRamp + std::max(0, step));
    }

    // Stars stay out of the boxes around the lettering and the line.
    Mask busy(iff::kPixels, 0);
    auto box = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(W, x1); ++x)
                busy[idx(x, y)] = 1;
    };
    // Repeats the position given to draw_title() above; change both together. The 4 added to the
    // box's right and bottom covers the shadow.
    const int title_x = (W - title_width(kName)) / 2 - 2;
    box(title_x, kTitleTop, title_x + title_width(kName) + 4, kTitleTop + kTitleHeight + 4);
    box(16, kLineRow, W - 16, kLineRow + 1);
    const int phone_x = (W - small_width(kPhone)) / 2 - 1;
    box(phone_x, kPhoneTop, phone_x + small_width(kPhone) + 2, kPhoneTop + kSmallHeight + 2);
    stars(pic.pixels, busy);
    // The glints sit on V's left tip, N's upper left corner and H's right foot. Their columns are
    // fixed numbers, so another name or other letter widths need new ones.
    glint(pic.pixels, 13, kTitleTop + 1, 6);
    glint(pic.pixels, 229, kTitleTop + 1, 5);
    glint(pic.pixels, 300, kTitleTop + 52, 6);
    return pic;
}

}  // namespace stock_logo
