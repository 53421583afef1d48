#include "lib/text/textconv.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "lib/text/text_source.h"

namespace textconv {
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

std::string located(std::string_view name, int line, const std::string& reason) {
    return std::string(name) + ":" + std::to_string(line) + ": " + reason;
}

std::string counted(int n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string hex2(unsigned value) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu);
    return buffer;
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

}  // namespace

std::string convert_font(std::string_view name, std::string_view source,
                         std::vector<std::uint8_t>& out) {
    if (std::string fault = textconv::text_encoding_fault(name, source); !fault.empty())
        return fault;
    std::vector<std::uint8_t> strip(font_strip_size, 0);
    const std::vector<Line> lines = split_lines(source);
    int glyphs = 0;  // complete glyphs so far
    int rows = -1;   // rows read of the current glyph; -1 before its header
    auto code_of = [](int index) { return hex2(unsigned(first_code + index)); };
    auto short_glyph = [&] {
        return "glyph " + code_of(glyphs) + " has " + counted(rows, "row") + "; expected 8";
    };

    for (const Line& line : lines) {
        const std::string_view text = line.text;
        if (ignored(text)) continue;
        if (is_header(text)) {
            if (rows >= 0) return located(name, line.number, short_glyph());
            const int code = parse_header(text);
            if (code < 0)
                return located(name, line.number,
                               "bad glyph header; write 'glyph XX' with XX two hex digits");
            if (glyphs == glyph_count)
                return located(name, line.number,
                               "glyph " + hex2(unsigned(code)) +
                                   " after the last glyph 6F; the font holds exactly 80 glyphs");
            if (code != first_code + glyphs)
                return located(name, line.number,
                               "glyph " + hex2(unsigned(code)) + " out of order; expected glyph " +
                                   code_of(glyphs));
            rows = 0;
            continue;
        }
        if (rows < 0) {
            if (glyphs > 0 && text.find_first_not_of("#.") == std::string_view::npos)
                return located(name, line.number,
                               "glyph " + code_of(glyphs - 1) + " has more than 8 rows");
            if (glyphs == glyph_count)
                return located(name, line.number, "text after the last glyph 6F");
            return located(name, line.number,
                           "expected the header 'glyph " + code_of(glyphs) + "'");
        }
        const std::string row_name = "glyph " + code_of(glyphs) + " row " + std::to_string(rows);
        for (const char c : text)
            if (c != '#' && c != '.')
                return located(name, line.number,
                               row_name + ": " + describe((unsigned char)c) + " is not '#' or '.'");
        if (text.size() != cell_size)
            return located(
                name, line.number,
                row_name + " holds " + std::to_string(text.size()) + " characters; expected 8");
        if (rows == cell_size - 1 && text.find('#') != std::string_view::npos)
            return located(name, line.number, row_name + " has ink; the bottom row stays blank");
        for (int x = 0; x < cell_size; ++x)
            strip[std::size_t(rows) * strip_width + std::size_t(glyphs) * cell_size + x] =
                text[std::size_t(x)] == '#' ? 1 : 0;
        if (++rows == cell_size) {
            ++glyphs;
            rows = -1;
        }
    }
    if (rows >= 0) return located(name, end_line(lines), short_glyph());
    if (glyphs != glyph_count)
        return located(name, end_line(lines),
                       "font ends after " + counted(glyphs, "glyph") + "; expected 80 (20-6F)");
    out = std::move(strip);
    return {};
}

bool glyph_has_ink(const std::vector<std::uint8_t>& strip, int code) {
    if (code < first_code || code > last_code || strip.size() != font_strip_size) return false;
    for (int row = 0; row < cell_size; ++row)
        for (int x = 0; x < cell_size; ++x)
            if (strip[std::size_t(row) * strip_width + std::size_t(code - first_code) * cell_size +
                      std::size_t(x)])
                return true;
    return false;
}

std::string convert_pages(std::string_view name, std::string_view source,
                          const std::vector<std::uint8_t>& strip, std::vector<std::uint8_t>& out) {
    if (std::string fault = textconv::text_encoding_fault(name, source); !fault.empty())
        return fault;
    std::vector<std::uint8_t> stored;
    stored.reserve(page_text_size);
    const std::vector<Line> lines = split_lines(source);
    int page = 1;        // the page being read, from 1
    int page_lines = 0;  // its lines so far
    auto short_page = [&] {
        return "page " + std::to_string(page) + " has " + counted(page_lines, "line") +
               "; expected 5";
    };

    for (const Line& line : lines) {
        const std::string_view text = line.text;
        if (ignored(text)) continue;
        if (text == "---") {
            if (page_lines != lines_per_page) return located(name, line.number, short_page());
            if (page == text_pages)
                return located(name, line.number,
                               "separator after page 4; the text holds exactly 4 pages");
            ++page;
            page_lines = 0;
            continue;
        }
        if (text.front() != '|')
            return located(name, line.number,
                           "expected a text line ('|', 39 characters, '|') or the separator '---'");
        if (text.size() < 2 || text.back() != '|')
            return located(name, line.number, "text line has no closing '|'");
        const std::string_view inner = text.substr(1, text.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            const auto c = (unsigned char)inner[i];
            if (c < first_code || c > last_code)
                return located(name, line.number,
                               "column " + std::to_string(i + 1) + ": " + describe(c) +
                                   " is outside 20h-6Fh, the codes the font holds");
            // A blank glyph types nothing: the line would show a gap where
            // the sysop wrote a letter (lowercase, in the stock font).
            if (c != ' ' && !glyph_has_ink(strip, c))
                return located(name, line.number,
                               "column " + std::to_string(i + 1) + ": " + describe(c) +
                                   " has a blank glyph in the font, so it would not show");
        }
        if (inner.size() != line_length)
            return located(name, line.number,
                           "text line holds " + std::to_string(inner.size()) +
                               " characters between the bars; expected 39");
        if (page_lines == lines_per_page)
            return located(name, line.number,
                           "page " + std::to_string(page) + " has more than 5 lines");
        stored.insert(stored.end(), inner.begin(), inner.end());
        ++page_lines;
        stored.push_back(page_lines == lines_per_page ? end_of_page : end_of_line);
    }
    if (page_lines != lines_per_page) return located(name, end_line(lines), short_page());
    if (page != text_pages)
        return located(name, end_line(lines),
                       "the text ends after page " + std::to_string(page) + "; expected 4 pages");
    out = std::move(stored);
    return {};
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
        // The grid as the typewriter fills it: 39 cells of 8 pixels from x 4,
        // lines 16 rows apart from row 7, each glyph row shown twice.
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
                const std::size_t glyph = std::size_t(code - first_code) * cell_size;
                for (int r = 0; r < cell_size - 1; ++r)
                    for (int px = 0; px < cell_size; ++px) {
                        const std::uint8_t colour =
                            strip[glyph + std::size_t(r) * strip_width + std::size_t(px)]
                                ? preview_ink
                                : preview_fill;
                        const int x = 4 + 8 * column + px, y = top + 7 + 16 * line + 2 * r;
                        at(x, y) = colour;
                        at(x, y + 1) = colour;
                    }
            }
    }
    return pixels;
}

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void put_chunk(std::vector<std::uint8_t>& png, const char* type,
               const std::vector<std::uint8_t>& data) {
    put32(png, std::uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(png.data() + start, png.size() - start));
}

}  // namespace

std::vector<std::uint8_t> encode_preview_png(const std::vector<std::uint8_t>& pixels, int scale) {
    const int width = preview_width * scale, height = preview_height * scale;

    // Filter type 0 on every row, then the rows' palette indexes.
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(width + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.push_back(pixels[std::size_t(y / scale) * preview_width + std::size_t(x / scale)]);
    }

    // A zlib stream of stored (uncompressed) deflate blocks: no compressor is
    // needed, and a preview's size does not matter.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        zlib.push_back(pos + n == raw.size() ? 1 : 0);
        zlib.push_back(std::uint8_t(n));
        zlib.push_back(std::uint8_t(n >> 8));
        zlib.push_back(std::uint8_t(~n));
        zlib.push_back(std::uint8_t(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(pos),
                    raw.begin() + std::ptrdiff_t(pos + n));
        pos += n;
    }
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, (b << 16) | a);

    std::vector<std::uint8_t> header;
    put32(header, std::uint32_t(width));
    put32(header, std::uint32_t(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indexes

    // Stand-ins for the picture's colours: black, the panel's fill, its
    // frame and the finished text's dark brown.
    const std::vector<std::uint8_t> palette = {0x00, 0x00, 0x00, 0xC8, 0xA4, 0x70,
                                               0x8C, 0x64, 0x38, 0x3C, 0x20, 0x0C};

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "PLTE", palette);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", {});
    return png;
}

}  // namespace textconv
