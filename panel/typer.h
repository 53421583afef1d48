// The typewriter: page text typed into the panel one character every second
// frame, the last eight redrawn a shade darker each time.
#pragma once

#include "platform/types.h"
#include "resources/layout.h"

struct HistoryEntry {
    uint16_t glyph;  // glyph reference into font_strip
    uint16_t pixel;  // linear pixel index of the cell's top-left pixel
};

constexpr uint16_t history_length = 8;

struct TyperState {
    uint16_t finished = 0;
    uint8_t paused = 0;
    uint16_t text_column = 0;
    uint16_t text_line = 0;
    int16_t step_divider = 0;
    uint16_t text_index = 0;
    uint16_t pause_count = 0;
    uint8_t page_count = 0;
    uint8_t fade_base = panel::first_colour;
    HistoryEntry glyph_history[history_length] = {};  // newest first
};
extern constinit TyperState typer_state;

constexpr uint16_t pause_frames = 170;

void reset_history();
void typer_step();
