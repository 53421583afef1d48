// A picture of another size made the intro's 320 x 200: the screen it fills
// is 4:3 (its pixels taller than wide, as a VGA monitor showed the mode), so
// a picture is fitted to that shape, then resampled to 320 x 200. One of
// the intro's own shape in pixels (640 x 400, 160 x 100) is resampled whole:
// it was drawn for the intro's pixels.
#pragma once

#include <cstdint>
#include <string>

#include "lib/iff/iff.h"

namespace maker {

using iff::Bytes;

// How a picture of another shape fills the screen: cover it, cut at the
// edges (where along the cut side: `crop`, 0 the left or top, 100 the right
// or bottom end); pad it, the whole picture on black bars; or stretch it.
enum class FitMode { cover, pad, stretch };
struct Scaling {
    FitMode mode = FitMode::cover;
    int crop = 50;  // percent
};

// "cover", "pad", "stretch"; false when `text` is none of them.
bool parse_fit_mode(const std::string& text, FitMode& out);
const char* fit_mode_name(FitMode mode);

// The largest side a picture may have to be scaled: past any photograph's,
// and small enough to decode (256 MiB of pixels at most).
inline constexpr std::uint32_t max_scaled_side = 8192;

// `rgba` (`width` x `height`, opaque) as the intro's 320 x 200 RGBA, each
// pixel the average of the part of the picture it covers (exact in integers,
// so that every machine gives the same bytes; an enlargement by a whole
// factor repeats the pixels). Returns what was done, for the note: "scaled
// from 720 x 477 to 320 x 200, cut to its 636 x 477 at (42, 0)".
std::string scale_to_screen(const Bytes& rgba, std::uint32_t width, std::uint32_t height,
                            const Scaling& scaling, Bytes& out);

}  // namespace maker
