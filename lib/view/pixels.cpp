/*
 * Turns packed 32-bit pixels into bytes, one row to RGB triples or two rows to Y with U and V
 * halved both ways; neither function keeps state.
 */
#include "lib/view/pixels.h"

#include <cstring>

namespace view {

void pack_rgb(const uint32_t* __restrict in, int width, uint8_t* __restrict out) {
    // Four pixels at a time as three words.
    auto rgb = [](uint32_t p) { return (p >> 16 & 0xFF) | (p & 0xFF00) | (p << 16 & 0xFF0000); };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint32_t a = rgb(in[x]), b = rgb(in[x + 1]), c = rgb(in[x + 2]), d = rgb(in[x + 3]);
        // In little-endian memory w0 is R0 G0 B0 R1, w1 is G1 B1 R2 G2 and w2 is B2 R3 G3 B3.
        const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
        std::memcpy(out + 3 * x, &w0, 4);
        std::memcpy(out + 3 * x + 4, &w1, 4);
        std::memcpy(out + 3 * x + 8, &w2, 4);
    }
    for (; x < width; ++x) {
        const uint32_t p = rgb(in[x]);
        out[3 * x] = static_cast<uint8_t>(p);
        out[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(p >> 16);
    }
}

void split_rows(const uint32_t* __restrict in, int width, uint8_t* __restrict y, int y_stride,
                uint8_t* __restrict u, uint8_t* __restrict v) {
    // The input rows lie back to back; only the Y rows have a stride.
    const uint32_t* __restrict below = in + width;
    uint8_t* __restrict y_below = y + y_stride;
    for (int x = 0; x < width; ++x) {
        y[x] = static_cast<uint8_t>(in[x] >> 16);
        y_below[x] = static_cast<uint8_t>(below[x] >> 16);
    }
    // U and V of a pixel in two 16-bit lanes, so that both are summed at once.
    auto lanes = [](uint32_t p) { return (p & 0xFF00) << 8 | (p & 0xFF); };
    for (int x = 0; x < width / 2; ++x) {
        // Each lane sums four bytes plus 2 for rounding, at most 1022, so V can't carry into U;
        // bytes 1, 2, 2, 2 give 9 >> 2 = 2.
        const uint32_t sum = lanes(in[2 * x]) + lanes(in[2 * x + 1]) + lanes(below[2 * x]) +
                             lanes(below[2 * x + 1]) + 0x00020002;
        u[x] = static_cast<uint8_t>(sum >> 18);
        v[x] = static_cast<uint8_t>((sum & 0xFFFF) >> 2);
    }
}

}  // namespace view
