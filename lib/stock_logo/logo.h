// The board's logo, drawn from scratch with integer arithmetic only, so the
// same program always gives the same picture.
#pragma once

#include <array>
#include <cstdint>

#include "lib/iff/iff.h"

namespace stock_logo {

// The intro's whole palette: a VGA-default-like layout, the text panel's ramp
// at 56-63 and the logo's chrome gradient at 208-223.
std::array<std::uint8_t, iff::kCmapBytes> palette();

// The 320 x 200 logo in colours 0, 15 and 208-223.
iff::Picture draw();

}  // namespace stock_logo
