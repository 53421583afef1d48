// The panel's colours in a logo's colour map: its eight entries from the
// fill through the text colour's fade (resources/layout.h), read, written,
// and told apart from the unused entries a paint program leaves. One rule
// for intro-make (lib/maker, which also derives a ramp from a board's
// colours) and intro-stock, which stores the core's logo without intro-make's
// library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/iff/iff.h"
#include "resources/layout.h"

namespace iff {

using Rgb = std::array<std::uint8_t, 3>;
// The panel's colour-map entries: the fill, the fade to the text colour
// (one of them also the frame), the text.
constexpr int panel_first_entry = panel::first_colour;
constexpr int panel_entries = panel::colour_count;
constexpr int panel_frame_entry = panel::frame_colour - panel::first_colour;  // in the ramp
using PanelRamp = std::array<Rgb, panel_entries>;

// The ramp in a 256-entry colour map of 8-bit components, and put into one.
PanelRamp ramp_in(const std::uint8_t* cmap);
void put_ramp(const PanelRamp& ramp, std::uint8_t* cmap);

// The stock intro's ramp, light orange to dark brown.
extern const PanelRamp stock_ramp;

// Whether a logo's colour map holds panel entries of its own: not when all
// eight are one colour, as a paint program leaves the unused entries of a
// 256-colour palette (black, mostly), which would hide the panel.
bool ramp_is_drawn(const PanelRamp& ramp);

// The panel entries of a stored picture's colour map, if it has them all.
std::optional<PanelRamp> ramp_of(const Bytes& picture);

// Replaces the panel entries of a stored picture's colour map.
std::string set_ramp(Bytes& picture, const PanelRamp& ramp);

}  // namespace iff
