// The logo as intro-make takes it, and the panel's colours in its colour map.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "lib/exe/exe.h"
#include "lib/iff/iff.h"

namespace make {

using Rgb = std::array<std::uint8_t, 3>;
// The panel's colour-map entries (resources/layout.h): the fill, the fade to
// the text colour (one of them also the frame), the text.
constexpr int panel_first_entry = panel::first_colour;
constexpr int panel_entries = panel::colour_count;
constexpr int panel_frame_entry = panel::frame_colour - panel::first_colour;  // in the ramp
using PanelRamp = std::array<Rgb, panel_entries>;

// The ramp in a 256-entry colour map of 8-bit components, and put into one.
PanelRamp ramp_in(const std::uint8_t* cmap);
void put_ramp(const PanelRamp& ramp, std::uint8_t* cmap);

// The stock intro's ramp, light orange to dark brown.
extern const PanelRamp stock_ramp;

// The eight entries for a fill and a text colour: each of red, green and blue
// fades from fill to text at the pace the stock ramp does, so the stock fill
// and text give the stock ramp exactly.
PanelRamp derive_ramp(const Rgb& fill, const Rgb& text);

// "#RRGGBB" (the "#" may be left out). Returns false if it is not one.
bool parse_colour(const std::string& text, Rgb& out);
std::string colour_name(const Rgb& colour);

// A logo ready to store: either an IFF file kept byte for byte, or a picture
// to be written as one.
struct Logo {
    std::optional<Bytes> iff;
    iff::Picture picture;   // the stored form's, when `rgba` is empty
    bool own_ramp = false;  // its colour map holds panel entries of its own
    Bytes rgba;             // an ordinary picture, reduced when it is stored
};

// Reads an IFF "PBM " file the intro can show, a palette PNG in the stored
// form (no pixel in the panel's entries), or any other PNG of the picture's
// size, to be reduced to the
// colours the intro can show when it is stored. Returns an empty string or
// one line "NAME: reason". Reads PNG files through libpng (lib/maker/files.cpp).
std::string read_logo(const std::string& name, const Bytes& file, Logo& out);

// An IFF logo alone, for a caller that decodes other pictures itself; any
// other file is refused as read_logo refuses it.
std::string read_iff_logo(const std::string& name, const Bytes& file, Logo& out);

// An ordinary picture from its RGBA pixels (the picture's size), transparency turned
// into the screen's black, to be reduced when it is stored.
void logo_from_rgba(Bytes rgba, Logo& out);

// Why a picture of another size is refused.
std::string logo_size_refusal(const std::string& name, std::uint32_t width, std::uint32_t height);

// The panel entries of a stored picture's colour map, if it has them all.
std::optional<PanelRamp> ramp_of(const Bytes& picture);

// The logo as a stored picture, with `ramp` as its panel entries. An ordinary
// picture is reduced with libimagequant: entry 0 black, the panel's entries
// left to the panel, up to 248 colours with full dithering; when that packs
// to more than `limit` bytes (0: no limit), less dithering and then fewer
// colours, until it fits or nothing coarser is left.
std::string store_logo(const std::string& name, const Logo& logo, const PanelRamp& ramp,
                       std::size_t limit, Bytes& out);

// Replaces the panel entries of a stored picture's colour map.
std::string set_ramp(Bytes& picture, const PanelRamp& ramp);

}  // namespace make
