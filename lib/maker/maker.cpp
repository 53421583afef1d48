/*
 * Turns a sysop's order into a board's EXE, the ZIP that holds it and the web pages that play it.
 * make_exe reads the typed colours into Inputs, and make_stored builds the four resources, text
 * first and picture last, because the picture gets just the room the other three leave. The EXE is
 * then rebuilt from the template around them. make_zip and summary work from the finished Made,
 * while the page functions edit HTML as plain text. Errors travel up as strings, empty for
 * success, and make_stored and make_exe assign their result only after their last step has
 * succeeded.
 */
#include "lib/maker/maker.h"

#include <algorithm>
#include <tuple>

#include "lib/filearea/filearea.h"
#include "lib/iff/iff.h"
#include "lib/text/sources.h"

namespace maker {

namespace {

using Converter = std::string (*)(const std::string&, const Bytes&, Bytes&);

// Converts the file at `path`, or takes `kept` when there is none.
std::string take(const std::optional<std::string>& path, Converter convert, const Bytes* kept,
                 const char* what, const Reader& reader, Bytes& source, Bytes& out) {
    // With no path, `source` is left untouched and the kept resource is copied without conversion,
    // as it is already in its stored form.
    if (!path) {
        if (kept == nullptr) return std::string("no ") + what + " given";
        out = *kept;
        return {};
    }
    if (std::string error = reader.file(*path, source); !error.empty()) return error;
    return convert(*path, source, out);
}

// The font, the pages and the message: converted from the files given, the
// others kept from `base`.
std::string make_text(const Inputs& inputs, const exe::Stored* base, const Reader& reader,
                      exe::Stored& made) {
    // The font has to be made first: both converting new pages and checking the template's pages
    // read made.font.
    Bytes pages_text, font_text, message_text;
    if (std::string e = take(inputs.font, text::convert_font, base ? &base->font : nullptr, "font",
                             reader, font_text, made.font);
        !e.empty())
        return e;
    // Pages don't go through take, because their converter needs the finished font as well as the
    // text.
    if (inputs.pages) {
        if (std::string e = reader.file(*inputs.pages, pages_text); !e.empty()) return e;
        if (std::string e = text::convert_pages(*inputs.pages, pages_text, made.font, made.pages);
            !e.empty())
            return e;
    } else if (base == nullptr) {
        return "no pages given";
    } else {
        made.pages = base->pages;
        // The template's pages under a new font.
        if (inputs.font)
            if (std::string e = text::check_glyphs(made.pages, "the template's pages", pages_text,
                                                   made.font, *inputs.font);
                !e.empty())
                return e;
    }
    return take(inputs.message, text::convert_message, base ? &base->message : nullptr, "message",
                reader, message_text, made.message);
}

// The panel's entries: the logo's own if it brings a full colour map whose
// panel entries are drawn (not one colour throughout, as a paint program
// leaves unused entries), else the template's; a fill or text colour given
// derives them anew.
iff::PanelRamp panel_ramp(const Inputs& inputs, const exe::Stored* base,
                          const std::optional<Logo>& logo) {
    // Each source below overrides the one before it: the stock ramp, the template's, the logo's
    // own, then the colours given. A template whose picture yields no ramp leaves the stock one
    // standing.
    iff::PanelRamp ramp = iff::stock_ramp;
    if (base != nullptr)
        if (auto r = iff::ramp_of(base->picture)) ramp = *r;
    if (logo && logo->own_ramp) {
        std::optional<iff::PanelRamp> own;
        // A logo held as a picture has its entries read from its colour map directly; one held as
        // an IFF file has to be parsed for them.
        if (!logo->iff)
            own = iff::ramp_in(logo->picture.cmap.data());
        else
            own = iff::ramp_of(*logo->iff);
        if (own && iff::ramp_is_drawn(*own)) ramp = *own;
    }
    // When one colour is given, the other end comes from the ramp chosen so far: entry 0 is the
    // fill, the last entry the text. All entries are derived again, so in-between shades of a
    // logo's or template's own ramp are replaced.
    if (inputs.panel_colour || inputs.text_colour)
        ramp = derive_ramp(inputs.panel_colour.value_or(ramp[0]),
                           inputs.text_colour.value_or(ramp[iff::panel_entries - 1]));
    return ramp;
}

}  // namespace

std::string make_stored(const Inputs& inputs, const exe::Stored* base, exe::Stored& out,
                        std::uint32_t room, const Reader& reader, Fit* fit) {
    exe::Stored made;
    if (std::string e = make_text(inputs, base, reader, made); !e.empty()) return e;
    std::optional<Logo> logo;
    if (inputs.logo) {
        logo.emplace();
        if (std::string e = reader.logo(*inputs.logo, *logo); !e.empty()) return e;
    } else if (base == nullptr) {
        return "no logo given";
    }
    std::string scaled;
    // This has to come before store_logo, which would scale a picture of another size in the
    // default way and so pass over inputs.scaling.
    if (logo) scaled_logo(*logo, inputs.scaling, scaled);
    const iff::PanelRamp ramp = panel_ramp(inputs, base, logo);

    Fit fitted;
    if (logo) {
        // An ordinary picture is reduced until it fits what the others leave.
        const std::uint32_t limit = logo_limit(room, made);
        if (std::string e =
                store_logo(*inputs.logo, *logo, ramp, limit, made.picture, &fitted, inputs.fit);
            !e.empty())
            return e;
    } else {
        // `base` can't be null here, since having neither a logo nor a template returned above.
        // Unless a colour was given, the template's picture is kept byte for byte.
        made.picture = base->picture;
        if (inputs.panel_colour || inputs.text_colour)
            if (std::string e = iff::set_ramp(made.picture, ramp); !e.empty())
                return "the template's picture: " + e;
    }
    // Set after store_logo, which is handed the same Fit to fill in.
    fitted.scaled = std::move(scaled);
    out = std::move(made);
    if (fit != nullptr) *fit = fitted;
    return {};
}

namespace {

// What a sysop typed, for a message on one line: control characters as
// \xNN, and no more than the first `shown` bytes of a long value (cut
// between characters) with its length after it.
std::string quoted(const std::string& text) {
    constexpr std::size_t shown = 24;
    std::size_t end = text.size();
    if (end > shown) {
        end = shown;
        // A UTF-8 continuation byte has the form 10xxxxxx. If a two-byte character lies at bytes
        // 23 and 24, text[24] is such a byte, so `end` steps back to 23 and the whole character is
        // left out.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    std::string out = "\"";
    for (std::size_t i = 0; i < end; ++i) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass for control
        // characters, so the comparison is made unsigned. Byte 0x1B comes out as \x1B: the high
        // half gives digit 1, the low half 11, which is B.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\"";
    // The length shown is that of the whole value, not of the part cut off.
    if (end < text.size())
        out += "... (" + exe::grouped(static_cast<std::uint32_t>(text.size())) + " bytes)";
    return out;
}

}  // namespace

std::string read_colour(const char* option, const std::string& text, iff::Rgb& out) {
    if (parse_colour(text, out)) return {};
    return std::string(option) + ": " + quoted(text) + " is not a colour #RRGGBB";
}

std::uint32_t logo_limit(std::uint32_t room, const exe::Stored& stored) {
    return room == 0 ? 0 : std::max<std::uint32_t>(exe::picture_room(room, stored), 1);
}

std::string read_order(const Order& order, Inputs& out) {
    Inputs inputs;
    inputs.pages = order.pages;
    inputs.message = order.message;
    inputs.logo = order.logo;
    inputs.font = order.font;
    inputs.fit = order.fit;
    inputs.scaling = order.scaling;
    // The tuples hold pointers, so although the loop copies each tuple, writing through `colour`
    // reaches `inputs`. `text` points to an optional, hence the two dereferences for the string
    // itself.
    for (auto [option, text, colour] :
         {std::tuple{panel_colour_option, &order.panel_colour, &inputs.panel_colour},
          std::tuple{text_colour_option, &order.text_colour, &inputs.text_colour}})
        if (*text) {
            iff::Rgb rgb;
            if (std::string e = read_colour(option, **text, rgb); !e.empty()) return e;
            *colour = rgb;
        }
    out = std::move(inputs);
    return {};
}

std::string make_exe(const Order& order, const exe::Exe& base, const Reader& reader, Made& out) {
    Inputs inputs;
    if (std::string e = read_order(order, inputs); !e.empty()) return e;
    return make_exe(inputs, base, reader, out);
}

std::string make_exe(const Inputs& inputs, const exe::Exe& base, const Reader& reader, Made& out) {
    // A template's picture kept as it is must be one the intro shows: one
    // without a colour map, say, would play all black, panel and all.
    if (!inputs.logo)
        if (const auto faults = iff::check(base.stored.picture); !faults.empty())
            return base.name + ": the stored picture: " + faults.front().message +
                   "; give a --logo to replace it";
    const std::uint32_t room = exe::resource_room(base);
    exe::Stored stored;
    Made made;
    if (std::string e = make_stored(inputs, &base.stored, stored, room, reader, &made.fit);
        !e.empty())
        return e;
    // The room make_stored fitted the logo to.
    if (inputs.logo) made.note = fit_note(*inputs.logo, made.fit, logo_limit(room, stored));
    if (std::string e = exe::rebuild_exe(base, stored, made.exe); !e.empty())
        return (inputs.logo ? *inputs.logo : std::string("the template's picture")) + ": " + e;
    made.picture_size = static_cast<std::uint32_t>(stored.picture.size());
    // Taken from exe::picture_room rather than logo_limit, so the summary shows the real room,
    // without the raise to one byte that keeps a full segment from meaning no limit.
    made.picture_room = exe::picture_room(room, stored);
    // The ramp is read back from the finished picture, so the check covers the colours whichever
    // source they came from. A picture that yields no ramp leaves the warning empty.
    if (auto ramp = iff::ramp_of(stored.picture))
        made.warning = hard_to_read((*ramp)[0], (*ramp)[iff::panel_entries - 1]);
    // `stored` is moved only now because the size, the room and the ramp above are still read from
    // it.
    made.stored = std::move(stored);
    out = std::move(made);
    return {};
}

Bytes diz_of(const exe::Stored& stored) {
    return filearea::diz_from_pages(stored.pages);
}

std::string make_zip(const Made& made, const std::optional<Bytes>& diz, const std::string& diz_name,
                     Bytes& out) {
    Bytes text;
    if (diz) {
        if (std::string e = filearea::read_diz(diz_name, *diz, text); !e.empty()) return e;
    } else {
        text = diz_of(made.stored);
    }
    return filearea::file_area_zip(made.exe, text, out);
}

std::string summary(const std::string& path, const Made& made) {
    return path + ": " + exe::grouped(static_cast<std::uint32_t>(made.exe.size())) +
           " bytes; the picture takes " + exe::grouped(made.picture_size) + " of its " +
           exe::grouped(made.picture_room) + " bytes of room";
}

std::string page_playing(const Bytes& index_html, const std::string& exe_name, Bytes& out) {
    const std::string page(index_html.begin(), index_html.end());
    const std::string tag = "<html";
    const std::size_t at = page.find(tag);
    if (at == std::string::npos) return "the web page has no <html> element";
    // The attribute goes right after the tag's name, ahead of those already there: <html
    // lang="en"> becomes <html data-exe="INTRO.EXE" lang="en">. The search is case-sensitive and
    // takes the first match.
    const std::string made = page.substr(0, at + tag.size()) + " data-exe=\"" + exe_name + "\"" +
                             page.substr(at + tag.size());
    out.assign(made.begin(), made.end());
    return {};
}

namespace {

// Base64 (RFC 4648) in lines of 76 characters, each ending in '\n', as
// platform/web/single.mjs writes the files a page carries.
std::string base64_lines(const Bytes& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        // Up to three bytes fill a 24-bit group from the top, and n bytes give n + 1 digits, the
        // rest being '='. The single byte 0x4D makes the group 0x4D0000, whose first two six-bit
        // values are 19 and 16, so the text is TQ==.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
        if (n > 2) group |= bytes[at + 2];
        for (std::size_t i = 0; i < 4; ++i)
            text += i <= n ? digits[(group >> (18 - 6 * i)) & 63] : '=';
    }
    std::string lines;
    // 76 is a multiple of four, so no group is split between lines. 100 bytes make 136 characters:
    // a line of 76 and one of 60, each with its newline. Empty input gives no lines.
    for (std::size_t at = 0; at < text.size(); at += 76)
        lines += text.substr(at, 76) + '\n';
    return lines;
}

}  // namespace

std::string page_carrying(const Bytes& intro_html, const std::string& exe_name, const Bytes& exe,
                          Bytes& out) {
    const std::string page(intro_html.begin(), intro_html.end());
    if (page.find(" data-asset=\"") == std::string::npos)
        return "the web page is not the one-file page (intro.html): it carries no files";
    // The closing quote is part of the search, so a longer name that merely begins with exe_name
    // doesn't count as a match.
    if (page.find(" data-asset=\"" + exe_name + "\"") != std::string::npos)
        return "the web page carries an " + exe_name + " already";
    Bytes playing;
    if (std::string e = page_playing(intro_html, exe_name, playing); !e.empty()) return e;
    std::string made(playing.begin(), playing.end());
    // The last </body> is taken, since scripts inside the page may hold the same text earlier. It
    // is looked up in `made`, because the added attribute has shifted the positions found in
    // `page`.
    const std::size_t end = made.rfind("</body>");
    if (end == std::string::npos) return "the web page has no </body>";
    // Base64 has no '<' among its digits, so the EXE's bytes can't end the element early, and
    // browsers treat a script of this type as data and don't run it.
    made.insert(end, "<script type=\"application/octet-stream\" data-asset=\"" + exe_name +
                         "\" data-encoding=\"base64\">\n" + base64_lines(exe) + "</script>\n");
    out.assign(made.begin(), made.end());
    return {};
}

}  // namespace maker
