// The picture's glide and the moving split line: two CRT controller values
// a frame, taken from two sine tables.
#pragma once

#include "platform/types.h"

// Samples of a wave's period: the tables' length.
constexpr uint16_t wave_samples = 100;

// Plane offset of the top row: 80 x (480 + round(80 cos(2 pi i / 100))).
extern const uint16_t start_table[wave_samples];
// Split line in scan lines, less split_bias: 140 + 4 round(30 sin(2 pi i / 100)).
extern const int16_t split_table[wave_samples];
// Added to a split_table entry to give the line compare, 140-380.
constexpr int16_t split_bias = 120;

struct WaveState {
    uint16_t start_index = 0;
    uint16_t split_index = 60;  // the split wave runs 60 samples ahead
    uint16_t crtc_value = 0;    // argument of the two CRTC writers
};
extern constinit WaveState wave_state;

void wave_step();
void set_start_address();
void set_line_compare();
