// The logo as intro-make takes it, and the panel colours a board gives (the
// panel ramp itself, read and written, is lib/iff/panel_ramp.h).
#pragma once

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "lib/exe/exe.h"
#include "lib/iff/iff.h"
#include "lib/iff/panel_ramp.h"
#include "lib/maker/scale.h"

namespace maker {

// The eight entries for a fill and a text colour: shades along the straight
// line from fill to text, at the stock ramp's pace; the stock fill and text
// give the stock ramp exactly.
iff::PanelRamp derive_ramp(const iff::Rgb& fill, const iff::Rgb& text);

// What makes the panel's text readable on its fill: a brightness difference
// (0-255) or a colour difference (0-765, the components' differences added)
// at least this large.
inline constexpr int legible_brightness_difference = 48;
inline constexpr int legible_colour_difference = 192;

// A warning, "warning: the panel's text #RRGGBB is hard to read on its fill
// #RRGGBB (...)", when neither difference reaches its bound; else empty.
std::string hard_to_read(const iff::Rgb& fill, const iff::Rgb& text);

// "#RRGGBB" (the "#" may be left out). Returns false if it is not one.
bool parse_colour(const std::string& text, iff::Rgb& out);
std::string colour_name(const iff::Rgb& colour);

class Reductions;

// A logo ready to store: either an IFF file kept (as stored_form trims it),
// or a picture to be written as one.
struct Logo {
    std::optional<Bytes> iff;
    iff::Picture picture;   // the stored form's, when `ordinary` is null
    bool own_ramp = false;  // its colour map holds panel entries of its own
    // An ordinary picture, reduced when it is stored; shared by the logos
    // made from it, so that each of its steps is reduced once.
    std::shared_ptr<Reductions> ordinary;
    // An IFF file's or a stored form's pixels as an ordinary picture, fitted
    // in its place when it is too detailed for its room as it is.
    std::shared_ptr<Reductions> refit;
    // A picture of another size, its pixels opaque RGBA as shown on black:
    // scaled to the intro's (scaled_logo) before it is stored.
    struct Unscaled {
        std::uint32_t width = 0, height = 0;
        Bytes rgba;
    };
    std::shared_ptr<const Unscaled> unscaled;
};

// Reads an IFF "PBM " file the intro can show, or a PNG, GIF or JPEG as
// lib/decode reads it (its size from its header first: one of another size
// is decoded to be scaled, one past max_scaled_side a side refused first): a
// palette picture in the stored form (a palette PNG, or a GIF whose frame
// covers its screen, with no pixel in the panel's entries) as it is, any
// other to be reduced to the colours the intro can show when it is stored.
// An IFF file or a stored form too detailed for its room is fitted as any
// other picture is (its `refit`).
// Returns an empty string or one line "NAME: reason".
std::string read_logo(const std::string& name, const Bytes& file, Logo& out);

// An IFF logo alone; any other file is refused as read_logo refuses what it
// cannot read.
std::string read_iff_logo(const std::string& name, const Bytes& file, Logo& out);

// An ordinary picture from its RGBA pixels (the picture's size), transparency turned
// into the screen's black, to be reduced when it is stored.
void logo_from_rgba(Bytes rgba, Logo& out);

// Why a picture of a size past max_scaled_side (or of no pixels) is refused.
std::string logo_size_refusal(const std::string& name, std::uint32_t width, std::uint32_t height);

// `logo` with a picture of another size (its `unscaled`) scaled to the
// intro's as `scaling` says, an ordinary picture from then on; `done` gets
// what was done for the note (scale_to_screen), empty for any other logo.
void scaled_logo(Logo& logo, const Scaling& scaling, std::string& done);

// --- Fitting an ordinary picture into its room ------------------------------
//
// An ordinary picture is reduced with libimagequant: entry 0 black, the
// panel's entries left to the panel, up to 248 colours. When that packs to
// more than the room it has, its detail is reduced step by step, and the
// first step that fits is stored:
//
//   step 0      full dithering: the picture as it is, in the intro's colours
//   step 1      half dithering
//   step 2      no dithering
//   merging     no dithering, and neighbouring pixels of near colours merged
//               along rows, so that ByteRun1 finds runs: a pixel takes the
//               colour of the run it follows when the two are at most the
//               step's distance apart (8-bit RGB, Euclidean), in
//               merge_distances
//   coarser     no dithering, on a coarser grid: each square of grid_sizes
//               pixels a side takes the colour of one pixel of it, so
//               that every run along a row is at least that long; fine
//               art of two far colours (noise, a checkerboard of single
//               pixels, alternating columns) that no merging step packs
//               stays the same pattern, only larger
//   the last    every row one colour
//
// Every step keeps step 0's colours, from one quantization. Steps 1 and 2
// map the picture to them anew; a merging or coarser step is one pass over
// step 2's pixels and one packing, under a millisecond. Fewer colours are
// no step: on every photograph and noise tried, merging at 248 colours came
// closer to the picture at the same size than 64 or 16 colours did, and a
// picture of two colours has no fewer to go to. The last step packs any
// picture to one size far below the room the intro leaves it (the tests say
// so), so that every 320 x 200 picture fits.
inline constexpr std::uint16_t merge_distances[] = {4,   6,   8,   10,  12,  14,  16, 20, 24,
                                                    28,  32,  40,  48,  56,  64,  80, 96, 112,
                                                    128, 160, 192, 224, 256, 320, 384};
inline constexpr std::uint8_t grid_sizes[] = {2, 3, 4, 6, 8};
inline constexpr int first_merge_step = 3;
inline constexpr int first_grid_step =
    first_merge_step + static_cast<int>(std::size(merge_distances));
inline constexpr int rows_step = first_grid_step + static_cast<int>(std::size(grid_sizes));
inline constexpr int fit_steps = rows_step + 1;

// The step store_logo stopped at, and the size of what it stored.
struct Fit {
    int step = 0;
    std::uint32_t size = 0;
    // An IFF file or stored form too large as it is, of `as_is` bytes,
    // stored as an ordinary picture at `step` (its colours chosen anew).
    bool refitted = false;
    std::uint32_t as_is = 0;
    std::string scaled;  // what scaling a picture of another size did (scaled_logo)
};

// What the step did to the picture ("" for step 0), for the note.
std::string fit_done(int step);

// The note a picture fitted at `fit.step` is told, "" for step 0 of an
// ordinary picture and for a picture stored as it is, either led by what
// scaling did when it was scaled:
// "NAME: left undithered and merged neighbours up to 24 apart in colour to
// fit: 55,102 of 55,471 bytes", `limit` being the room; a refitted one's
// begins "NAME: 69,808 bytes as it is, so its colours were chosen anew and
// ...".
std::string fit_note(const std::string& name, const Fit& fit, std::uint32_t limit);

// An ordinary picture's steps, each made when first asked for and kept.
class Reductions {
public:
    // `rgba`: the picture's pixels, opaque (as logo_from_rgba leaves them).
    explicit Reductions(Bytes rgba);
    ~Reductions();
    Reductions(const Reductions&) = delete;
    Reductions& operator=(const Reductions&) = delete;

    const Bytes& rgba() const { return rgba_; }

    // The first step that packs to at most `limit` bytes (0: no limit), or
    // the last when none does; only step 0 when `fitting` is false. `stored`
    // is its IFF file, whose panel entries are black. Returns an empty
    // string, or one line "NAME: reason".
    std::string fit(const std::string& name, std::size_t limit, bool fitting, Fit& fit,
                    const Bytes*& stored);

    // `stored`: the IFF file of the step `step` (0 to fit_steps - 1).
    std::string step(const std::string& name, int step, const Bytes*& stored);

    struct Quantizer;  // logo.cpp's

private:
    Bytes rgba_;
    std::unique_ptr<Quantizer> quantizer_;
    std::optional<iff::Picture> undithered_;  // step 2's picture, which merges start from
    std::array<std::optional<Bytes>, fit_steps> stored_;
};

// The logo as a stored picture, with `ramp` as its panel entries: an IFF
// file as it is, the stored form's picture written as it is, an ordinary
// picture at the first step that fits `limit` bytes (0: no limit; with
// `fitting` false, step 0 whatever its size, for the caller to refuse). An
// IFF file or stored form larger than `limit` is fitted as an ordinary
// picture (its refit) when `fitting`; one of another size is scaled as
// make_stored scales it by default (scaled_logo) first.
// `fit`, when given, gets the step (0 for any other logo).
std::string store_logo(const std::string& name, const Logo& logo, const iff::PanelRamp& ramp,
                       std::size_t limit, Bytes& out, Fit* fit = nullptr, bool fitting = true);

}  // namespace maker
