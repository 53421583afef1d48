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
// The typewriter places a character every this many frames.
constexpr uint16_t frames_per_character = 2;
// The frames one page takes, from its first step to the step that changes
// the page: each of its cells typed, one more step that finds the page's
// end, and the pause.
constexpr uint16_t frames_per_page =
    (panel::text_lines * panel::text_columns + 1) * frames_per_character + pause_frames;

void reset_history();
void typer_step();
