#include "lib/maker/maker.h"

#include "lib/text/sources.h"

namespace make {

namespace {

using Converter = std::string (*)(const std::string&, const Bytes&, Bytes&);

// Converts the file at `path`, or takes `kept` when there is none.
std::string take(const std::optional<std::string>& path, Converter convert, const Bytes* kept,
                 const char* what, const Reader& reader, Bytes& source, Bytes& out) {
    if (!path) {
        if (kept == nullptr) return std::string("no ") + what + " given";
        out = *kept;
        return {};
    }
    if (std::string error = reader.file(*path, source); !error.empty()) return error;
    return convert(*path, source, out);
}

}  // namespace

std::string make_stored(const Inputs& inputs, const Stored* base, Stored& out, std::uint32_t room,
                        const Reader& reader) {
    Stored made;
    Bytes pages_text, font_text, message_text;
    if (std::string e = take(inputs.font, convert_font, base ? &base->font : nullptr, "font",
                             reader, font_text, made.font);
        !e.empty())
        return e;
    if (inputs.pages) {
        if (std::string e = reader.file(*inputs.pages, pages_text); !e.empty()) return e;
        if (std::string e = convert_pages(*inputs.pages, pages_text, made.font, made.pages);
            !e.empty())
            return e;
    } else if (base == nullptr) {
        return "no pages given";
    } else {
        made.pages = base->pages;
    }
    if (!inputs.pages && inputs.font) {
        const std::string pages_name = inputs.pages ? *inputs.pages : "the template's pages";
        const std::string font_name = inputs.font ? *inputs.font : "the template's font";
        if (std::string e = check_glyphs(made.pages, pages_name, pages_text, made.font, font_name);
            !e.empty())
            return e;
    }
    if (std::string e = take(inputs.message, convert_message, base ? &base->message : nullptr,
                             "message", reader, message_text, made.message);
        !e.empty())
        return e;

    // The panel's entries: the logo's own if it brings a full colour map, else
    // the template's; a fill or text colour given derives them anew.
    const bool colours = inputs.panel_colour || inputs.text_colour;
    std::optional<Logo> logo;
    PanelRamp ramp = stock_ramp;
    if (base != nullptr)
        if (auto r = ramp_of(base->picture)) ramp = *r;
    if (inputs.logo) {
        logo.emplace();
        if (std::string e = reader.logo(*inputs.logo, *logo); !e.empty()) return e;
        if (logo->own_ramp) {
            if (logo->iff) {
                if (auto r = ramp_of(*logo->iff)) ramp = *r;
            } else {
                for (int i = 0; i < panel_entries; ++i)
                    for (int c = 0; c < 3; ++c)
                        ramp[i][c] = logo->picture.cmap[(panel_first_entry + i) * 3u + c];
            }
        }
    } else if (base == nullptr) {
        return "no logo given";
    }
    if (colours)
        ramp = derive_ramp(inputs.panel_colour.value_or(ramp[0]),
                           inputs.text_colour.value_or(ramp[panel_entries - 1]));

    if (logo) {
        const std::size_t others = made.font.size() + made.pages.size() + made.message.size();
        const std::size_t limit = room == 0 ? 0 : room > others ? room - others : 1;
        if (std::string e = store_logo(*inputs.logo, *logo, ramp, limit, made.picture); !e.empty())
            return e;
    } else {
        made.picture = base->picture;
        if (colours)
            if (std::string e = set_ramp(made.picture, ramp); !e.empty())
                return "the template's picture: " + e;
    }
    out = std::move(made);
    return {};
}

std::string page_playing(const Bytes& index_html, const std::string& exe_name, Bytes& out) {
    const std::string page(index_html.begin(), index_html.end());
    const std::string tag = "<html";
    const std::size_t at = page.find(tag);
    if (at == std::string::npos) return "the web page has no <html> element";
    const std::string made = page.substr(0, at + tag.size()) + " data-exe=\"" + exe_name + "\"" +
                             page.substr(at + tag.size());
    out.assign(made.begin(), made.end());
    return {};
}

}  // namespace make
