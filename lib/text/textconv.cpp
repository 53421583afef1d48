#include "lib/text/textconv.h"

#include <utility>

#include "lib/text/text_source.h"

namespace text {
namespace {

// One source line with its 1-based number. Trailing spaces, tabs and a CR
// are dropped: they are invisible in an editor, and a file saved with CR LF
// ends must convert exactly like one saved with LF ends.
struct Line {
    int number;
    std::string_view text;
};

std::vector<Line> split_lines(std::string_view source) {
    std::vector<Line> lines;
    int number = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view text = source.substr(start, end - start);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        lines.push_back({++number, text});
        start = end + 1;
    }
    return lines;
}

// Blank lines and comment lines carry nothing in either source.
bool ignored(std::string_view text) {
    return text.empty() || text.front() == ';';
}

// The line number for a complaint about what is missing at the end.
int end_line(const std::vector<Line>& lines) {
    return lines.empty() ? 1 : lines.back().number;
}

// A character as a message may show it: printable ASCII quoted, anything
// else (control bytes, UTF-8 sequences) as its byte value only, so that a
// hostile file cannot put control sequences on the terminal.
std::string describe(unsigned char c) {
    if (c >= 0x20 && c <= 0x7E)
        return "character '" + std::string(1, char(c)) + "' (" + hex2(c) + "h)";
    return "byte " + hex2(c) + "h";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "glyph XX", XX two hex digits, optionally followed by blanks and a comment.
// Returns the code, or -1 if the line starts like a header but is not one.
int parse_header(std::string_view text) {
    constexpr std::string_view keyword = "glyph";
    std::size_t i = keyword.size();
    if (i >= text.size() || (text[i] != ' ' && text[i] != '\t')) return -1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i + 2 > text.size()) return -1;
    const int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return -1;
    i += 2;
    if (i < text.size() && text[i] != ' ' && text[i] != '\t') return -1;
    return high * 16 + low;
}

bool is_header(std::string_view text) {
    return text.substr(0, 5) == "glyph";
}

// The font source's lines, read one by one into the strip.
class FontReader {
public:
    explicit FontReader(std::string_view name) : name_(name), strip_(font_strip_size, 0) {}

    // A line that is neither blank nor a comment: a glyph's header or one of
    // its rows. Returns an empty string, or the refusal.
    std::string read(const Line& line) { return is_header(line.text) ? header(line) : row(line); }

    // After the last line, numbered `last_line`.
    std::string finish(int last_line, std::vector<std::uint8_t>& out) {
        if (rows_ >= 0) return located(name_, last_line, short_glyph());
        if (glyphs_ != glyph_count)
            return located(name_, last_line,
                           "font ends after " + counted(glyphs_, "glyph") + "; expected " +
                               std::to_string(glyph_count) + " (" + hex2(first_code) + "-" +
                               hex2(last_code) + ")");
        out = std::move(strip_);
        return {};
    }

private:
    static std::string code_of(int index) { return hex2(unsigned(first_code + index)); }

    std::string short_glyph() const {
        return "glyph " + code_of(glyphs_) + " has " + counted(rows_, "row") + "; expected " +
               std::to_string(cell_size);
    }

    std::string header(const Line& line) {
        if (rows_ >= 0) return located(name_, line.number, short_glyph());
        const int code = parse_header(line.text);
        if (code < 0)
            return located(name_, line.number,
                           "bad glyph header; write 'glyph XX' with XX two hex digits");
        if (glyphs_ == glyph_count)
            return located(name_, line.number,
                           "glyph " + hex2(unsigned(code)) + " after the last glyph " +
                               hex2(last_code) + "; the font holds exactly " +
                               std::to_string(glyph_count) + " glyphs");
        if (code != first_code + glyphs_)
            return located(name_, line.number,
                           "glyph " + hex2(unsigned(code)) + " out of order; expected glyph " +
                               code_of(glyphs_));
        rows_ = 0;
        return {};
    }

    std::string row(const Line& line) {
        const std::string_view text = line.text;
        if (rows_ < 0) {
            if (glyphs_ > 0 && text.find_first_not_of("#.") == std::string_view::npos)
                return located(name_, line.number,
                               "glyph " + code_of(glyphs_ - 1) + " has more than " +
                                   std::to_string(cell_size) + " rows");
            if (glyphs_ == glyph_count)
                return located(name_, line.number, "text after the last glyph " + hex2(last_code));
            return located(name_, line.number,
                           "expected the header 'glyph " + code_of(glyphs_) + "'");
        }
        const std::string row_name = "glyph " + code_of(glyphs_) + " row " + std::to_string(rows_);
        for (const char c : text)
            if (c != '#' && c != '.')
                return located(name_, line.number,
                               row_name + ": " + describe((unsigned char)c) + " is not '#' or '.'");
        if (text.size() != cell_size)
            return located(name_, line.number,
                           row_name + " holds " + std::to_string(text.size()) +
                               " characters; expected " + std::to_string(cell_size));
        if (rows_ >= glyph_rows_drawn && text.find('#') != std::string_view::npos)
            return located(name_, line.number, row_name + " has ink; the bottom row stays blank");
        const auto code = static_cast<std::uint8_t>(first_code + glyphs_);
        for (int x = 0; x < cell_size; ++x)
            strip_[font_strip_index(code, static_cast<std::uint16_t>(rows_),
                                    static_cast<std::uint16_t>(x))] =
                text[std::size_t(x)] == '#' ? 1 : 0;
        if (++rows_ == cell_size) {
            ++glyphs_;
            rows_ = -1;
        }
        return {};
    }

    std::string_view name_;
    std::vector<std::uint8_t> strip_;
    int glyphs_ = 0;  // complete glyphs so far
    int rows_ = -1;   // rows read of the current glyph; -1 before its header
};

// "20h-6Fh", the codes the font holds.
std::string code_range() {
    return hex2(first_code) + "h-" + hex2(last_code) + "h";
}

// The page source's lines, read one by one into the stored page text.
class PagesReader {
public:
    PagesReader(std::string_view name, const std::vector<std::uint8_t>& strip)
        : name_(name), strip_(strip) {
        stored_.reserve(page_text_size);
    }

    // A line that is neither blank nor a comment: a page separator or a text
    // line. Returns an empty string, or the refusal.
    std::string read(const Line& line) {
        return line.text == "---" ? separator(line) : text_line(line);
    }

    // After the last line, numbered `last_line`.
    std::string finish(int last_line, std::vector<std::uint8_t>& out) {
        if (page_lines_ != lines_per_page) return located(name_, last_line, short_page());
        if (page_ != text_pages)
            return located(name_, last_line,
                           "the text ends after page " + std::to_string(page_) + "; expected " +
                               std::to_string(text_pages) + " pages");
        out = std::move(stored_);
        return {};
    }

private:
    std::string short_page() const {
        return "page " + std::to_string(page_) + " has " + counted(page_lines_, "line") +
               "; expected " + std::to_string(lines_per_page);
    }

    std::string separator(const Line& line) {
        if (page_lines_ != lines_per_page) return located(name_, line.number, short_page());
        if (page_ == text_pages)
            return located(name_, line.number,
                           "separator after page " + std::to_string(text_pages) +
                               "; the text holds exactly " + std::to_string(text_pages) + " pages");
        ++page_;
        page_lines_ = 0;
        return {};
    }

    // Why the code at `column` (from 1) can't be typed, or nothing.
    std::string refused_code(unsigned char c, std::size_t column) const {
        const std::string at = "column " + std::to_string(column) + ": " + describe(c);
        if (c < first_code || c > last_code)
            return at + " is outside " + code_range() + ", the codes the font holds";
        // A blank glyph types nothing: the line would show a gap where the
        // sysop wrote a letter (lowercase, in the stock font).
        if (c != ' ' && !glyph_has_ink(strip_, c))
            return at + " has a blank glyph in the font, so it would not show";
        return {};
    }

    std::string text_line(const Line& line) {
        const std::string_view text = line.text;
        if (text.front() != '|')
            return located(name_, line.number,
                           "expected a text line ('|', " + std::to_string(line_length) +
                               " characters, '|') or the separator '---'");
        if (text.size() < 2 || text.back() != '|')
            return located(name_, line.number, "text line has no closing '|'");
        const std::string_view inner = text.substr(1, text.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i)
            if (std::string why = refused_code((unsigned char)inner[i], i + 1); !why.empty())
                return located(name_, line.number, why);
        if (inner.size() != line_length)
            return located(name_, line.number,
                           "text line holds " + std::to_string(inner.size()) +
                               " characters between the bars; expected " +
                               std::to_string(line_length));
        if (page_lines_ == lines_per_page)
            return located(name_, line.number,
                           "page " + std::to_string(page_) + " has more than " +
                               std::to_string(lines_per_page) + " lines");
        stored_.insert(stored_.end(), inner.begin(), inner.end());
        ++page_lines_;
        stored_.push_back(page_lines_ == lines_per_page ? end_of_page : end_of_line);
        return {};
    }

    std::string_view name_;
    const std::vector<std::uint8_t>& strip_;
    std::vector<std::uint8_t> stored_;
    int page_ = 1;        // the page being read, from 1
    int page_lines_ = 0;  // its lines so far
};

}  // namespace

std::string convert_font(std::string_view name, std::string_view source,
                         std::vector<std::uint8_t>& out) {
    if (std::string fault = text::text_encoding_fault(name, source); !fault.empty()) return fault;
    const std::vector<Line> lines = split_lines(source);
    FontReader reader(name);
    for (const Line& line : lines)
        if (!ignored(line.text))
            if (std::string error = reader.read(line); !error.empty()) return error;
    return reader.finish(end_line(lines), out);
}

bool glyph_has_ink(const std::vector<std::uint8_t>& strip, int code) {
    if (code < first_code || code > last_code || strip.size() != font_strip_size) return false;
    for (std::uint16_t row = 0; row < cell_size; ++row)
        for (std::uint16_t x = 0; x < cell_size; ++x)
            if (strip[font_strip_index(static_cast<std::uint8_t>(code), row, x)]) return true;
    return false;
}

std::string convert_pages(std::string_view name, std::string_view source,
                          const std::vector<std::uint8_t>& strip, std::vector<std::uint8_t>& out) {
    if (std::string fault = text::text_encoding_fault(name, source); !fault.empty()) return fault;
    const std::vector<Line> lines = split_lines(source);
    PagesReader reader(name, strip);
    for (const Line& line : lines)
        if (!ignored(line.text))
            if (std::string error = reader.read(line); !error.empty()) return error;
    return reader.finish(end_line(lines), out);
}

std::vector<std::uint8_t> render_preview(const std::vector<std::uint8_t>& strip,
                                         const std::vector<std::uint8_t>& text) {
    std::vector<std::uint8_t> pixels(std::size_t(preview_width) * preview_height, preview_black);
    auto at = [&](int x, int y) -> std::uint8_t& {
        return pixels[std::size_t(y) * preview_width + std::size_t(x)];
    };
    for (int panel = 0; panel < preview_panels; ++panel) {
        const int top = panel * (panel_height + panel_gap);
        for (int y = 0; y < panel_height; ++y)
            for (int x = 0; x < panel_width; ++x)
                at(x, top + y) = (y == 0 || y == panel_height - 1) ? preview_frame : preview_fill;
        // The grid as the typewriter fills it (resources/layout.h).
        for (int line = 0; line < lines_per_page; ++line)
            for (int column = 0; column < line_length; ++column) {
                int code;
                if (panel < text_pages) {
                    code = text[std::size_t((panel * lines_per_page + line) * (line_length + 1) +
                                            column)];
                } else {
                    code = first_code + line * line_length + column;
                    if (code > last_code) code = first_code;
                }
                for (std::uint16_t r = 0; r < glyph_rows_drawn; ++r)
                    for (std::uint16_t px = 0; px < cell_size; ++px) {
                        const std::uint8_t colour =
                            strip[font_strip_index(static_cast<std::uint8_t>(code), r, px)]
                                ? preview_ink
                                : preview_fill;
                        const int x = panel::grid_left + cell_size * column + px;
                        const int y = top + panel::grid_top + panel::line_height * line +
                                      panel::glyph_row_height * r;
                        for (int dy = 0; dy < panel::glyph_row_height; ++dy)
                            at(x, y + dy) = colour;
                    }
            }
    }
    return pixels;
}

}  // namespace text
