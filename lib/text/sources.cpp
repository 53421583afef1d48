#include "lib/text/sources.h"

#include <cstdio>
#include <string_view>

#include "lib/text/dos_text.h"
#include "lib/text/text_source.h"
#include "lib/text/textconv.h"

namespace text {

namespace {

using text::hex2;
using text::located;

// The length of the UTF-8 sequence at `at` and its code point, or 0.
std::size_t utf8_at(const Bytes& s, std::size_t at, std::uint32_t& code) {
    const std::uint8_t lead = s[at];
    std::size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5) n = 0;
    if (n == 0 || at + n > s.size()) return 0;
    code = lead & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[at + i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (s[at + i] & 0x3Fu);
    }
    return n;
}

// What an editor may have put in a text file that no source here holds: the
// file must not be empty nor begin with a byte-order mark, nor end its lines
// in CR alone; CR LF line ends become LF and a missing final line
// end is supplied; outside comment lines (";" first) a tab, a control byte or
// anything beyond ASCII is refused with its line and column.
std::string normalise(const std::string& name, const Bytes& source, bool comments, Bytes& out) {
    if (source.empty()) return name + ": the file is empty";
    // A byte-order mark or CR-only line ends, named as the converters name
    // them rather than as the odd characters they would be found to be.
    if (std::string fault = text::text_encoding_fault(
            name, {reinterpret_cast<const char*>(source.data()), source.size()});
        !fault.empty())
        return fault;
    out.clear();
    int line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::uint8_t c = source[i];
        if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
        if (c == '\n') {
            out.push_back('\n');
            ++line;
            line_start = i + 1;
            continue;
        }
        const bool comment = comments && source[line_start] == ';';
        const std::string column = "column " + std::to_string(i - line_start + 1) + ": ";
        if (!comment && c == '\t')
            return located(name, line, column + "a tab; write spaces instead");
        if (!comment && c >= 0x80) {
            std::uint32_t code = 0;
            if (utf8_at(source, i, code) == 0)
                return located(name, line, column + "byte " + hex2(c) + "h is not UTF-8 text");
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
            // Shown as itself too, unless it is a control character.
            const std::size_t n = utf8_at(source, i, code);
            const std::string shown =
                code >= 0xA0 ? "'" +
                                   std::string(source.begin() + static_cast<long>(i),
                                               source.begin() + static_cast<long>(i + n)) +
                                   "' "
                             : "";
            return located(name, line,
                           column + "the character " + shown + "(" + buffer +
                               ") is not ASCII, which is all the intro shows");
        }
        if (!comment && (c < 0x20 || c == 0x7F))
            return located(name, line, column + "control byte " + hex2(c) + "h");
        out.push_back(c);
    }
    if (out.back() != '\n') out.push_back('\n');
    return {};
}

std::string_view view(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::string convert_pages(const std::string& name, const Bytes& source, const Bytes& font,
                          Bytes& out) {
    Bytes text;
    if (std::string error = normalise(name, source, true, text); !error.empty()) return error;
    return text::convert_pages(name, view(text), font, out);
}

std::string convert_font(const std::string& name, const Bytes& source, Bytes& out) {
    Bytes text;
    if (std::string error = normalise(name, source, true, text); !error.empty()) return error;
    return text::convert_font(name, view(text), out);
}

std::string convert_message(const std::string& name, const Bytes& source, Bytes& out) {
    Bytes text;
    if (std::string error = normalise(name, source, false, text); !error.empty()) return error;
    return text::to_dos_text(name, view(text), out);
}

std::string check_glyphs(const Bytes& pages, const std::string& pages_name,
                         const Bytes& pages_source, const Bytes& font,
                         const std::string& font_name) {
    auto blank = [&](std::uint8_t code) {
        if (code == ' ' || code < text::first_code || code > text::last_code) return false;
        return !text::glyph_has_ink(font, code);
    };
    auto named = [](std::uint8_t code) {
        return "'" + std::string(1, static_cast<char>(code)) + "' (" + hex2(code) + "h)";
    };
    if (!pages_source.empty()) {
        // The pages' text lines are the ones starting with "|".
        int line = 1;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= pages_source.size(); ++i) {
            if (i < pages_source.size() && pages_source[i] != '\n') continue;
            if (start < i && pages_source[start] == '|')
                for (std::size_t k = start + 1; k + 1 < i; ++k)
                    if (blank(pages_source[k]))
                        return located(pages_name, line,
                                       "column " + std::to_string(k - start) + ": " +
                                           named(pages_source[k]) + " has no glyph in " +
                                           font_name);
            ++line;
            start = i + 1;
        }
    }
    for (const std::uint8_t code : pages)
        if (blank(code))
            return font_name + ": glyph " + hex2(code) + "h, which " + pages_name +
                   " uses, is blank";
    return {};
}

// The comments of the editable forms below name the layout in words.
static_assert(pages_per_pass == 4 && panel::text_lines == 5 && panel::text_columns == 39);
static_assert(glyph_cell_size == 8 && glyph_rows_drawn == 7);

std::string pages_source(const Bytes& pages) {
    std::string out =
        "; The intro's advertisement: four pages of five lines between bars, each\n"
        "; 39 characters; pages are separated by a line \"---\".\n";
    std::string line = "|";
    int pages_done = 0;
    for (const std::uint8_t c : pages) {
        if (c == text::end_of_line || c == text::end_of_page) {
            out += line + "|\n";
            line = "|";
            if (c == text::end_of_page && ++pages_done < text::text_pages) out += "---\n";
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    return out;
}

std::string font_source(const Bytes& font) {
    std::string out =
        "; The intro's font: one glyph for each code 20h-6Fh, in order, 8 rows of\n"
        "; 8 pixels each ('#' ink, '.' background); row 7 stays blank.\n";
    for (int g = 0; g < text::glyph_count; ++g) {
        out += "\nglyph " + hex2(static_cast<unsigned>(text::first_code + g)) + "\n";
        const auto code = static_cast<std::uint8_t>(text::first_code + g);
        for (std::uint16_t r = 0; r < text::cell_size; ++r) {
            for (std::uint16_t px = 0; px < text::cell_size; ++px)
                out += font[font_strip_index(code, r, px)] ? '#' : '.';
            out += '\n';
        }
    }
    return out;
}

std::string message_source(const Bytes& message) {
    std::string out;
    for (std::size_t i = 0; i + 1 < message.size(); ++i) {
        if (message[i] == '\r' && message[i + 1] == '\n') continue;
        out.push_back(static_cast<char>(message[i]));
    }
    return out;
}

}  // namespace text
