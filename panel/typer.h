// The typewriter: page text typed into the panel one character every second
// frame, the last eight redrawn a shade darker each time.
#pragma once

#include "platform/types.h"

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
    uint8_t fade_base = 56;
    HistoryEntry glyph_history[history_length] = {};  // newest first
};
extern constinit TyperState typer_state;

// Page text control codes.
namespace text_code {
constexpr uint8_t end_of_line = 0x01;
constexpr uint8_t end_of_page = 0x02;
constexpr uint8_t end_of_text = 0x03;
constexpr uint8_t first_glyph = 0x20;
}  // namespace text_code

constexpr uint16_t pause_frames = 170;
constexpr uint8_t pages_per_pass = 4;

void reset_history();
void typer_step();
