#include "lib/maker/logo.h"

#include <libimagequant.h>
#if defined(_OPENMP)
#include <omp.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/decode/decode.h"
#include "resources/layout.h"

namespace maker {

iff::PanelRamp derive_ramp(const iff::Rgb& fill, const iff::Rgb& text) {
    constexpr int last = iff::panel_entries - 1;
    // The stock intro's own ramp, whose components fade each at a pace of
    // its own, from light orange through full orange to brown.
    if (fill == iff::stock_ramp[0] && text == iff::stock_ramp[last]) return iff::stock_ramp;
    // Any other pair fades along the straight line between its colours, so
    // that every entry is a shade between them (the stock paces would tint
    // a grey ramp orange), at the stock ramp's pace: entry i is as far along
    // as the stock ramp's components are, taken together.
    int total = 0;
    for (int c = 0; c < 3; ++c)
        total += iff::stock_ramp[0][c] - iff::stock_ramp[last][c];  // never 0
    iff::PanelRamp ramp{};
    for (int i = 0; i < iff::panel_entries; ++i) {
        int done = 0;
        for (int c = 0; c < 3; ++c)
            done += iff::stock_ramp[i][c] - iff::stock_ramp[last][c];
        for (int c = 0; c < 3; ++c) {
            const int span = fill[c] - text[c];
            // Rounded to the nearest, halves away from zero.
            const int num = span * done * 2;
            const int step = (num >= 0 ? num + total : num - total) / (2 * total);
            ramp[i][c] = static_cast<std::uint8_t>(text[c] + step);
        }
    }
    return ramp;
}

std::string hard_to_read(const iff::Rgb& fill, const iff::Rgb& text) {
    // Brightness and colour difference as the W3C's old legibility rule
    // reckons them, in whole numbers so that the page and intro-make agree
    // to the last digit; either well apart is enough to read by.
    auto brightness = [](const iff::Rgb& c) {
        return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
    };
    int difference = 0;
    for (int c = 0; c < 3; ++c)
        difference += std::abs(fill[c] - text[c]);
    const int apart = std::abs(brightness(fill) - brightness(text));
    if (apart >= legible_brightness_difference || difference >= legible_colour_difference)
        return {};
    return "warning: the panel's text " + colour_name(text) + " is hard to read on its fill " +
           colour_name(fill) + " (brightness " + std::to_string(apart) + " apart of 255)";
}

bool parse_colour(const std::string& text, iff::Rgb& out) {
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    if (hex.size() != 6) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::stoi(hex.substr(c * 2, 2), nullptr, 16));
    return true;
}

std::string colour_name(const iff::Rgb& colour) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", colour[0], colour[1], colour[2]);
    return buffer;
}

namespace {

// The quantizer's objects, freed on every way out.
struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <typename T>
using Liq = std::unique_ptr<T, LiqFree>;

}  // namespace

// The quantizer's palette for 248 colours at most (besides the fixed black),
// with each of its entries' place in the intro's colour map.
struct Reductions::Quantizer {
    Liq<liq_attr> attr;
    Liq<liq_image> image;
    Liq<liq_result> result;
    std::array<std::uint8_t, 256> slot{};
    std::array<std::uint8_t, iff::kCmapBytes> cmap{};
};

namespace {

using Quantized = Reductions::Quantizer;

std::string quantize(const std::string& name, const Bytes& rgba, int colours, Quantized& q) {
#if defined(_OPENMP)
    // Debian's libimagequant runs on as many threads as there are cores and
    // adds up the colours it averages thread by thread; on one, every
    // machine adds them in the same order, as the browser's maker (a single
    // thread) does, and the same logo gives the same bytes everywhere.
    omp_set_num_threads(1);
#endif
    q.attr.reset(liq_attr_create());
    if (!q.attr) return name + ": the quantizer could not start";
    liq_set_max_colors(q.attr.get(), colours);
    // A logo is small: the quicker search loses nothing visible, and keeps a
    // run of the tool well under a tenth of a second.
    liq_set_speed(q.attr.get(), 8);
    // The DAC has 6 bits a component: finer colours would be lost anyway.
    liq_set_min_posterization(q.attr.get(), 2);
    q.image.reset(liq_image_create_rgba(q.attr.get(), rgba.data(), iff::kWidth, iff::kHeight, 0));
    if (!q.image) return name + ": the quantizer refused the picture";
    // Black is fixed, and goes to entry 0, so that the logo's black is the
    // screen's.
    liq_image_add_fixed_color(q.image.get(), liq_color{0, 0, 0, 255});
    liq_result* raw = nullptr;
    if (liq_image_quantize(q.image.get(), q.attr.get(), &raw) != LIQ_OK)
        return name + ": the quantizer could not reduce the picture's colours";
    q.result.reset(raw);
    // The rest go to entries 1-55 and 64-255, never the panel's.
    const liq_palette* palette = liq_get_palette(q.result.get());
    int next = 1;
    bool black_placed = false;
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        int at;
        if (!black_placed && c.r == 0 && c.g == 0 && c.b == 0) {
            at = 0;
            black_placed = true;
        } else {
            if (next == iff::panel_first_entry) next += iff::panel_entries;
            at = next++;
        }
        q.slot[i] = static_cast<std::uint8_t>(at);
        q.cmap[static_cast<std::size_t>(at) * 3] = c.r;
        q.cmap[static_cast<std::size_t>(at) * 3 + 1] = c.g;
        q.cmap[static_cast<std::size_t>(at) * 3 + 2] = c.b;
    }
    return {};
}

std::string remap(const std::string& name, Quantized& q, float dithering, iff::Picture& out) {
    liq_set_dithering_level(q.result.get(), dithering);
    Bytes indexes(iff::kPixels);
    if (liq_write_remapped_image(q.result.get(), q.image.get(), indexes.data(), indexes.size()) !=
        LIQ_OK)
        return name + ": the quantizer could not map the picture";
    out.width = iff::kWidth;
    out.height = iff::kHeight;
    out.cmap = q.cmap;
    out.pixels.resize(iff::kPixels);
    for (std::size_t i = 0; i < iff::kPixels; ++i)
        out.pixels[i] = q.slot[indexes[i]];
    return {};
}

}  // namespace

std::string logo_size_refusal(const std::string& name, std::uint32_t width, std::uint32_t height) {
    return name + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           "; intro-make scales pictures of up to " + std::to_string(max_scaled_side) + " x " +
           std::to_string(max_scaled_side) + " to the intro's " + std::to_string(iff::kWidth) +
           " x " + std::to_string(iff::kHeight);
}

void scaled_logo(Logo& logo, const Scaling& scaling, std::string& done) {
    done.clear();
    if (!logo.unscaled) return;
    Bytes rgba;
    done = scale_to_screen(logo.unscaled->rgba, logo.unscaled->width, logo.unscaled->height,
                           scaling, rgba);
    logo_from_rgba(std::move(rgba), logo);
}

void logo_from_rgba(Bytes rgba, Logo& out) {
    // Transparency shows the screen's black.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = decode::over_black(rgba[i + c], rgba[i + 3]);
        rgba[i + 3] = 255;
    }
    out = Logo{};
    out.ordinary = std::make_shared<Reductions>(std::move(rgba));
}

namespace {

// A palette picture's pixels as opaque RGBA, for fitting it anew.
std::shared_ptr<Reductions> refit_of(const iff::Picture& picture) {
    Bytes rgba(iff::kPixels * 4);
    for (std::size_t i = 0; i < iff::kPixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i * 4 + c] = picture.cmap[picture.pixels[i] * 3u + c];
        rgba[i * 4 + 3] = 255;
    }
    return std::make_shared<Reductions>(std::move(rgba));
}

}  // namespace

std::string read_iff_logo(const std::string& name, const Bytes& file, Logo& out) {
    if (file.size() < 4 || std::memcmp(file.data(), "FORM", 4) != 0) {
        const std::string other = decode::other_format(file);
        if (!other.empty())
            return name + ": " + other + ", which intro-make does not read; save it as a PNG";
        return name + ": not a picture intro-make reads (a PNG, GIF, JPEG or IFF file)";
    }
    const auto faults = iff::check(file);
    if (!faults.empty()) return name + ": " + faults.front().message;
    Logo logo;
    logo.iff = iff::stored_form(file);
    logo.own_ramp = true;
    // What check passes reads as the intro shows it, in the picture's size.
    if (const iff::ReadResult read = iff::read(*logo.iff);
        read.ok && read.picture.pixels.size() == iff::kPixels)
        logo.refit = refit_of(read.picture);
    out = std::move(logo);
    return {};
}

std::string read_logo(const std::string& name, const Bytes& file, Logo& out) {
    const decode::Format format = decode::format_of(file);
    if (format == decode::Format::none) return read_iff_logo(name, file, out);
    // The size first: a picture of another one is refused undecoded.
    std::uint32_t width = 0, height = 0;
    if (std::string e = decode::read_size(file, format, width, height); !e.empty())
        return name + ": " + e;
    if (width == 0 || height == 0 || width > max_scaled_side || height > max_scaled_side)
        return logo_size_refusal(name, width, height);
    decode::Shown shown;
    if (std::string e = decode::read_picture(file, format, shown); !e.empty())
        return name + ": " + e;
    Logo logo;
    if (shown.width != iff::kWidth || shown.height != iff::kHeight) {
        auto unscaled = std::make_shared<Logo::Unscaled>();
        unscaled->width = shown.width;
        unscaled->height = shown.height;
        if (shown.indexed) {
            unscaled->rgba.resize(std::size_t{shown.width} * shown.height * 4);
            for (std::size_t i = 0; i < shown.picture.pixels.size(); ++i) {
                for (std::size_t c = 0; c < 3; ++c)
                    unscaled->rgba[i * 4 + c] =
                        shown.picture.cmap[shown.picture.pixels[i] * 3u + c];
                unscaled->rgba[i * 4 + 3] = 255;
            }
        } else {
            unscaled->rgba = std::move(shown.rgba);
        }
        logo.unscaled = std::move(unscaled);
        out = std::move(logo);
        return {};
    }
    if (shown.indexed) {
        bool uses_panel = false;
        for (const std::uint8_t p : shown.picture.pixels)
            uses_panel |=
                p >= iff::panel_first_entry && p < iff::panel_first_entry + iff::panel_entries;
        if (!uses_panel) {
            // The stored form, as intro-iff and intro-make extract write it.
            logo.picture = std::move(shown.picture);
            logo.own_ramp = shown.entries >= iff::panel_first_entry + iff::panel_entries;
            logo.refit = refit_of(logo.picture);
            out = std::move(logo);
            return {};
        }
        // Reduced as any other picture.
        shown.rgba.resize(iff::kPixels * 4);
        for (std::size_t i = 0; i < iff::kPixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                shown.rgba[i * 4 + c] = shown.picture.cmap[shown.picture.pixels[i] * 3u + c];
            shown.rgba[i * 4 + 3] = 255;
        }
    }
    logo_from_rgba(std::move(shown.rgba), logo);
    out = std::move(logo);
    return {};
}

namespace {

iff::Bytes stored_with(iff::Picture picture, const iff::PanelRamp& ramp) {
    iff::put_ramp(ramp, picture.cmap.data());
    return iff::build(picture);
}

// Merges neighbouring pixels of near colours along each row: a pixel whose
// colour is at most `distance` from the colour of the run it follows joins
// the run. Measured from the run's first pixel rather than the previous
// one, so that no run drifts further than `distance` from where it began.
void merge_rows(iff::Picture& picture, int distance) {
    const int most = distance * distance;
    const auto& cmap = picture.cmap;
    for (int y = 0; y < iff::kHeight; ++y) {
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * iff::kWidth;
        std::uint8_t run = row[0];
        for (int x = 1; x < iff::kWidth; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                const int k = cmap[row[x] * 3u + c] - cmap[run * 3u + c];
                d += k * k;
            }
            if (d <= most)
                row[x] = run;
            else
                run = row[x];
        }
    }
}

// Each square of `size` pixels a side takes the colour of one pixel of it:
// its top left one, and at an even size, in every other column of squares
// the one to the right of it, in every other row the one below, so that a
// pattern of single pixels (a checkerboard, alternating columns) becomes
// the same pattern of squares rather than one colour. (The squares at the
// right and bottom edges are cut short.)
int sample_of(int square, int size, int limit) {
    const int at = square * size + (size % 2 == 0 ? square % 2 : 0);
    return at < limit ? at : limit - 1;
}

void coarsen(iff::Picture& picture, int size) {
    const iff::Bytes from = picture.pixels;
    for (int y = 0; y < iff::kHeight; ++y) {
        const std::uint8_t* source =
            from.data() +
            static_cast<std::size_t>(sample_of(y / size, size, iff::kHeight)) * iff::kWidth;
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * iff::kWidth;
        for (int x = 0; x < iff::kWidth; ++x)
            row[x] = source[sample_of(x / size, size, iff::kWidth)];
    }
}

// Past sqrt(3) * 255, the farthest two colours: merging at it leaves every
// row one colour.
constexpr int merged_rows = 442;

constexpr float dithering_of(int step) {
    return step == 0 ? 1.0f : step == 1 ? 0.5f : 0.0f;
}

}  // namespace

Reductions::Reductions(Bytes rgba) : rgba_(std::move(rgba)) {}
Reductions::~Reductions() = default;

std::string Reductions::step(const std::string& name, int step, const Bytes*& stored) {
    std::optional<Bytes>& kept = stored_[static_cast<std::size_t>(step)];
    if (!kept) {
        iff::Picture picture;
        if (step < first_merge_step || !undithered_) {
            if (!quantizer_) {
                auto q = std::make_unique<Quantizer>();
                if (std::string e = quantize(name, rgba_, 256 - iff::panel_entries, *q); !e.empty())
                    return e;
                quantizer_ = std::move(q);
            }
            const int remapped = std::min(step, first_merge_step - 1);
            if (std::string e = remap(name, *quantizer_, dithering_of(remapped), picture);
                !e.empty())
                return e;
            if (remapped == first_merge_step - 1) undithered_ = picture;
        }
        if (step >= first_merge_step) {
            picture = *undithered_;
            if (step == rows_step)
                merge_rows(picture, merged_rows);
            else if (step >= first_grid_step)
                coarsen(picture, grid_sizes[step - first_grid_step]);
            else
                merge_rows(picture, merge_distances[step - first_merge_step]);
        }
        kept = iff::build(picture);
    }
    stored = &*kept;
    return {};
}

std::string Reductions::fit(const std::string& name, std::size_t limit, bool fitting, Fit& fit,
                            const Bytes*& stored) {
    for (int s = 0; s < fit_steps; ++s) {
        if (std::string e = step(name, s, stored); !e.empty()) return e;
        if (limit == 0 || stored->size() <= limit || !fitting || s == fit_steps - 1) {
            fit = Fit{};
            fit.step = s;
            fit.size = static_cast<std::uint32_t>(stored->size());
            return {};
        }
    }
    return {};  // not reached: the last step is always taken
}

std::string fit_done(int step) {
    if (step <= 0) return {};
    if (step == 1) return "dithered less";
    if (step == 2) return "left undithered";
    if (step == rows_step) return "left undithered and merged each row into one colour";
    if (step >= first_grid_step) {
        const std::string side = std::to_string(grid_sizes[step - first_grid_step]);
        return "left undithered and drawn in squares of " + side + " x " + side + " pixels";
    }
    return "left undithered and merged neighbours up to " +
           std::to_string(merge_distances[step - first_merge_step]) + " apart in colour";
}

std::string fit_note(const std::string& name, const Fit& fit, std::uint32_t limit) {
    const std::string lead = fit.scaled.empty() ? std::string() : fit.scaled;
    if (fit.step == 0 && !fit.refitted) return lead.empty() ? lead : name + ": " + lead;
    std::string done = fit_done(fit.step);
    if (fit.refitted)
        done = exe::grouped(fit.as_is) + " bytes as it is, so its colours were chosen anew" +
               (done.empty() ? std::string() : " and it was " + done);
    return name + ": " + (lead.empty() ? lead : lead + ", and ") + done +
           " to fit: " + exe::grouped(fit.size) + " of " + exe::grouped(limit) + " bytes";
}

std::string store_logo(const std::string& name, const Logo& logo, const iff::PanelRamp& ramp,
                       std::size_t limit, Bytes& out, Fit* fit, bool fitting) {
    if (logo.unscaled) {
        // Scaled as intro-make scales it by default.
        Logo scaled = logo;
        std::string done;
        scaled_logo(scaled, {}, done);
        return store_logo(name, scaled, ramp, limit, out, fit, fitting);
    }
    Fit taken;
    Bytes as_is;
    if (logo.iff) {
        as_is = *logo.iff;
        if (std::string error = iff::set_ramp(as_is, ramp); !error.empty())
            return name + ": " + error;
    } else if (!logo.ordinary) {
        as_is = stored_with(logo.picture, ramp);
    }
    const std::shared_ptr<Reductions>& reduced =
        logo.ordinary ? logo.ordinary
                      : (fitting && limit != 0 && as_is.size() > limit ? logo.refit : nullptr);
    if (!reduced) {
        out = std::move(as_is);
    } else {
        const Bytes* stored = nullptr;
        if (std::string e = reduced->fit(name, limit, fitting, taken, stored); !e.empty()) return e;
        if (!logo.ordinary) {
            taken.refitted = true;
            taken.as_is = static_cast<std::uint32_t>(as_is.size());
        }
        // Past the last step, the caller refuses it with the numbers.
        Bytes with_ramp = *stored;
        if (std::string e = iff::set_ramp(with_ramp, ramp); !e.empty()) return name + ": " + e;
        out = std::move(with_ramp);
    }
    if (fit != nullptr) {
        taken.size = static_cast<std::uint32_t>(out.size());
        *fit = taken;
    }
    return {};
}

}  // namespace maker
