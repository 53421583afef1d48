/*
 * Copies the panel's colours between a PanelRamp and a colour map. ramp_of and set_ramp walk a
 * stored picture and let cmap_of vet its CMAP before they hand over to ramp_in and put_ramp, which
 * check no bounds themselves.
 */
#include "lib/iff/panel_ramp.h"

namespace iff {

namespace {

constexpr PanelRamp ramp_from_layout() {
    PanelRamp ramp{};
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = {stock_panel_ramp[i].red, stock_panel_ramp[i].green, stock_panel_ramp[i].blue};
    return ramp;
}

const Chunk* cmap_of(const Form& form) {
    const Chunk* cmap = form.recognised ? form.find("CMAP") : nullptr;
    // Three bytes an entry, counted from entry 0: were the first panel entry 16, eight entries
    // would need (16 + 8) * 3 = 72 bytes.
    if (cmap == nullptr || cmap->avail < (panel_first_entry + panel_entries) * 3u) return nullptr;
    return cmap;
}

}  // namespace

const PanelRamp stock_ramp = ramp_from_layout();
static_assert(std::tuple_size_v<PanelRamp> == panel::colour_count);

PanelRamp ramp_in(const std::uint8_t* cmap) {
    PanelRamp ramp;
    for (int i = 0; i < panel_entries; ++i)
        for (int c = 0; c < 3; ++c)
            ramp[i][c] = cmap[(panel_first_entry + i) * 3u + c];
    return ramp;
}

void put_ramp(const PanelRamp& ramp, std::uint8_t* cmap) {
    for (int i = 0; i < panel_entries; ++i)
        for (int c = 0; c < 3; ++c)
            cmap[(panel_first_entry + i) * 3u + c] = ramp[i][c];
}

bool ramp_is_drawn(const PanelRamp& ramp) {
    // One differing entry is enough: seven blacks and a white count as drawn.
    for (const Rgb& entry : ramp)
        if (entry != ramp[0]) return true;
    return false;
}

std::optional<PanelRamp> ramp_of(const Bytes& picture) {
    const Form form = walk(picture);
    const Chunk* cmap = cmap_of(form);
    if (cmap == nullptr) return std::nullopt;
    return ramp_in(picture.data() + cmap->data());
}

std::string set_ramp(Bytes& picture, const PanelRamp& ramp) {
    const Form form = walk(picture);
    const Chunk* cmap = cmap_of(form);
    if (cmap == nullptr) return "the picture has no colour map with the panel's entries";
    // Overwrites bytes in place, so the picture's size and chunk layout stay as they were.
    put_ramp(ramp, picture.data() + cmap->data());
    return {};
}

}  // namespace iff
