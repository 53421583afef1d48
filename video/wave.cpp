/*
 * Moves the picture by one step per wave_step call, reprogramming two CRT controller values from
 * looping tables: the start address for the part above the split line, and the line compare, below
 * which the display restarts at offset 0. Both go through the shared wave_state.crtc_value, so
 * each must be stored just before its writer runs.
 */
#include "video/wave.h"

#include "video/adapter.h"

constinit WaveState wave_state;

// clang-format off
const uint16_t start_table[wave_samples] = {
    44800, 44800, 44720, 44720, 44560, 44480, 44320, 44160, 44000, 43840,
    43600, 43360, 43040, 42800, 42480, 42160, 41840, 41520, 41120, 40720,
    40400, 40000, 39600, 39200, 38800, 38400, 38000, 37600, 37200, 36800,
    36400, 36080, 35680, 35280, 34960, 34640, 34320, 34000, 33760, 33440,
    33200, 32960, 32800, 32640, 32480, 32320, 32240, 32080, 32080, 32000,
    32000, 32000, 32080, 32080, 32240, 32320, 32480, 32640, 32800, 32960,
    33200, 33440, 33760, 34000, 34320, 34640, 34960, 35280, 35680, 36080,
    36400, 36800, 37200, 37600, 38000, 38400, 38800, 39200, 39600, 40000,
    40400, 40720, 41120, 41520, 41840, 42160, 42480, 42800, 43040, 43360,
    43600, 43840, 44000, 44160, 44320, 44480, 44560, 44720, 44720, 44800,
};

const int16_t split_table[wave_samples] = {
    140, 148, 156, 164, 168, 176, 184, 192, 196, 204,
    212, 216, 224, 228, 232, 236, 240, 244, 248, 252,
    256, 256, 256, 260, 260, 260, 260, 260, 256, 256,
    256, 252, 248, 244, 240, 236, 232, 228, 224, 216,
    212, 204, 196, 192, 184, 176, 168, 164, 156, 148,
    140, 132, 124, 116, 112, 104, 96, 88, 84, 76,
    68, 64, 56, 52, 48, 44, 40, 36, 32, 28,
    24, 24, 24, 20, 20, 20, 20, 20, 24, 24,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64,
    68, 76, 84, 88, 96, 104, 112, 116, 124, 132,
};
// clang-format on

void wave_step() {
    // A single subtraction wraps only indexes below 200. The increments below can leave 100 here
    // between calls, so the wrap must precede the lookup.
    if (wave_state.start_index >= wave_samples)
        wave_state.start_index = static_cast<uint16_t>(wave_state.start_index - wave_samples);
    wave_state.crtc_value = start_table[wave_state.start_index];
    set_start_address();
    if (wave_state.split_index >= wave_samples)
        wave_state.split_index = static_cast<uint16_t>(wave_state.split_index - wave_samples);
    // First call: split_index 60 gives 68 + 120 = 188.
    wave_state.crtc_value = static_cast<uint16_t>(split_table[wave_state.split_index] + split_bias);
    set_line_compare();
    ++wave_state.start_index;
    ++wave_state.split_index;
}

void set_start_address() {
    // In byte addressing the value is a plane offset: 44720 (AEB0h) goes out as AEh, then B0h.
    crtc_write(vga::Crtc::start_address_high, static_cast<uint8_t>(wave_state.crtc_value >> 8));
    crtc_write(vga::Crtc::start_address_low, static_cast<uint8_t>(wave_state.crtc_value));
}

void set_line_compare() {
    const uint16_t value = wave_state.crtc_value;
    crtc_write(vga::Crtc::line_compare, static_cast<uint8_t>(value));

    // Bit 8 shares its register with vertical timing bits, so only that bit may change; 380 (17Ch)
    // sends 7Ch above and sets it here.
    uint8_t overflow = crtc_read(vga::Crtc::overflow);
    overflow = static_cast<uint8_t>(overflow & ~vga::overflow::line_compare_bit8);
    if (value & vga::line_compare_value::bit8) overflow |= vga::overflow::line_compare_bit8;
    crtc_write(vga::Crtc::overflow, overflow);

    // Read back to keep scan doubling and the row height. Table values stop at 380, so bit 9 stays
    // clear.
    uint8_t max_scan = crtc_read(vga::Crtc::maximum_scan_line);
    max_scan = static_cast<uint8_t>(max_scan & ~vga::maximum_scan_line::line_compare_bit9);
    if (value & vga::line_compare_value::bit9)
        max_scan |= vga::maximum_scan_line::line_compare_bit9;
    crtc_write(vga::Crtc::maximum_scan_line, max_scan);
}
