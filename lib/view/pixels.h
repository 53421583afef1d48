// The pixel loops between a scaled frame and an encoder's planes (the
// recorder's videos and the maker module's), in a file of their own so that
// they get the vectoriser's full effort.
#pragma once

#include <cstdint>

namespace view {

// A row of 0xFFRRGGBB pixels as R, G, B bytes.
void pack_rgb(const uint32_t* in, int width, uint8_t* out);

// Two rows of 0xFFYYUUVV pixels, `width` each (even), into two rows of the Y
// plane (`y_stride` apart) and one row of each chroma plane: the mean of each
// 2 x 2 block, rounded.
void split_rows(const uint32_t* in, int width, uint8_t* y, int y_stride, uint8_t* u, uint8_t* v);

}  // namespace view
