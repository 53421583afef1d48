/*
 * Turns the picture, pages and closing message stored in an intro's EXE into an ANSI advert: the
 * logo in half blocks, a framed box with the pages' text below it, and a SAUCE record at the end.
 * make_advert has advert_cells lay out the cells, streams them through a Screen, then appends the
 * end-of-file byte and the record, whose title and group are taken from the pages and the message.
 * The picture is checked for its size before any pixel is used, and its colours pass through the
 * DAC's six bits, so that logo and panel match what the intro shows. Errors come back as text,
 * empty on success.
 */
#include "lib/ansi/advert.h"

#include <algorithm>

#include "lib/iff/iff.h"
#include "platform/types.h"
#include "resources/layout.h"

namespace ansi {

namespace {

constexpr int title_size = 35;
constexpr int name_size = 20;
constexpr int date_size = 8;
constexpr int font_size = 22;
constexpr char sauce_id[] = "SAUCE00";
// Less the terminating NUL, the identifier and its version take 7 bytes.
constexpr std::size_t id_size = sizeof sauce_id - 1;
constexpr std::uint8_t end_of_file = 0x1A;

// Where the record's fields start, each after the one before: TInfo1 is the
// columns, TInfo2 the lines, then TInfo3, TInfo4 and the comments' count,
// which an advert leaves 0.
constexpr std::size_t title_at = id_size;
constexpr std::size_t author_at = title_at + title_size;
constexpr std::size_t group_at = author_at + name_size;
constexpr std::size_t date_at = group_at + name_size;
constexpr std::size_t file_size_at = date_at + date_size;
constexpr std::size_t data_type_at = file_size_at + 4;
constexpr std::size_t file_type_at = data_type_at + 1;
constexpr std::size_t columns_at = file_type_at + 1;
constexpr std::size_t lines_at = columns_at + 2;
// Skips the 2 bytes of lines, the 4 of TInfo3 and TInfo4 and the 1 of the comments' count: 98 + 7
// = 105.
constexpr std::size_t flags_at = lines_at + 2 + 4 + 1;
constexpr std::size_t font_at = flags_at + 1;
// The font starts at 106 and takes 22 bytes, so the record is 128 bytes; a changed field size
// stops the build here.
static_assert(font_at + font_size == sauce_size);

// Always adds exactly `size` bytes, cutting longer text and padding shorter, since every later
// field depends on its offset.
void put_field(Bytes& out, const std::string& text, std::size_t size, char pad) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(i < text.size() ? text[i] : pad));
}

// Lowest byte first: 0x1234 in two bytes is 34 12.
void put_le(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string get_field(const Bytes& b, std::size_t at, std::size_t size) {
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + size));
    // Text fields are padded with spaces and the font with NULs, so both are stripped. The length
    // 2 is needed, or the string would end before its NUL. The caller makes sure that the field
    // lies within the file.
    const std::size_t end = s.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

std::uint32_t get_le(const Bytes& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Strips spaces only; a string of nothing else gives an empty one.
std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The pages' lines as text, page after page.
std::vector<std::string> page_lines(const Bytes& pages) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t c : pages) {
        if (c == text_code::end_of_text) break;
        // The end of a page also ends its last line. advert_cells finds a page's lines by
        // counting, so a page has to give exactly panel::text_lines of them.
        if (c == text_code::end_of_line || c == text_code::end_of_page) {
            lines.push_back(line);
            line.clear();
        } else {
            // Any byte outside printable ASCII becomes a space rather than vanishing, which keeps
            // the rest of the line in its columns.
            line.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : ' ');
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// "V E L M O R A N T H" as "VELMORANTH"; words apart by three spaces stay
// apart by one.
std::string closed_up(const std::string& s) {
    // Spaced-out text has a space at every odd place; one other character there, as the E of
    // "HELLO", returns the string unchanged. In "A B   C D" the even places hold A, B, a space, C
    // and D, which gives "AB CD".
    for (std::size_t i = 1; i < s.size(); i += 2)
        if (s[i] != ' ') return s;
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        if (s[i] != ' ')
            out += s[i];
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

}  // namespace

// The fields have to be written in the order of the offsets above, which read_sauce uses; the
// order here isn't checked by the compiler.
Bytes sauce_record(const Sauce& s) {
    Bytes out;
    put_field(out, sauce_id, id_size, ' ');
    put_field(out, s.title, title_size, ' ');
    put_field(out, s.author, name_size, ' ');
    put_field(out, s.group, name_size, ' ');
    put_field(out, s.date, date_size, ' ');
    put_le(out, s.file_size, 4);
    out.push_back(s.data_type);
    out.push_back(s.file_type);
    put_le(out, s.columns, 2);
    put_le(out, s.lines, 2);
    put_le(out, 0, 4);  // TInfo3 and TInfo4
    out.push_back(0);   // no comment block
    out.push_back(s.flags);
    put_field(out, s.font, font_size, '\0');
    return out;
}

// Looks for the record in the file's last bytes only. `out` is left as it was when the file is too
// short or the identifier is missing.
bool read_sauce(const Bytes& file, Sauce& out) {
    if (file.size() < sauce_size) return false;
    const std::size_t at = file.size() - sauce_size;
    if (get_field(file, at, id_size) != sauce_id) return false;
    out.title = get_field(file, at + title_at, title_size);
    out.author = get_field(file, at + author_at, name_size);
    out.group = get_field(file, at + group_at, name_size);
    out.date = get_field(file, at + date_at, date_size);
    out.file_size = get_le(file, at + file_size_at, 4);
    out.data_type = file[at + data_type_at];
    out.file_type = file[at + file_type_at];
    out.columns = static_cast<std::uint16_t>(get_le(file, at + columns_at, 2));
    out.lines = static_cast<std::uint16_t>(get_le(file, at + lines_at, 2));
    out.flags = file[at + flags_at];
    out.font = get_field(file, at + font_at, font_size);
    return true;
}

std::string advert_title(const Bytes& pages) {
    for (const std::string& line : page_lines(pages)) {
        const std::string t = trimmed(line);
        // Passes over blank lines and rules drawn with these characters, so the title is the first
        // line with real text.
        if (t.empty() || t.find_first_not_of("-=+* ") == std::string::npos) continue;
        // Closed up before it is cut, so the spaces between letters don't use up the 35
        // characters.
        return closed_up(t).substr(0, title_size);
    }
    return "";
}

// Takes the name from the message's last line that isn't blank, up to its first ": ", so "Night
// Tower: open daily" gives "Night Tower". Without a colon, or with nothing before it, the advert's
// title serves instead. Either is cut to the 20 characters of the SAUCE group.
std::string board_name(const Bytes& message, const Bytes& pages) {
    std::string text;
    for (const std::uint8_t c : message) {
        // A dollar sign ends a string for DOS's print call, so what follows isn't part of the
        // message.
        if (c == '$') break;
        text += static_cast<char>(c);
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!trimmed(line).empty()) lines.push_back(line);
        at = end + 1;
    }
    if (!lines.empty()) {
        const std::size_t colon = lines.back().find(": ");
        if (colon != std::string::npos) {
            const std::string name = trimmed(lines.back().substr(0, colon));
            if (!name.empty()) return name.substr(0, name_size);
        }
    }
    return advert_title(pages).substr(0, name_size);
}

namespace {

// A colour map's component as the DAC shows it: its six bits, widened as
// the VGA model widens them (its top two bits again below them).
std::uint8_t dac_shown(std::uint8_t c) {
    // For example 0x80 becomes 32 and then 0x82, while 0xFF becomes 63 and comes back as 0xFF, so
    // full white stays full.
    const auto v = static_cast<std::uint8_t>(c >> 2);
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The stored picture read and checked, or why not.
std::string read_logo(const Bytes& picture_file, iff::ReadResult& r) {
    r = iff::read(picture_file);
    if (!r.ok) return "the stored picture: " + r.error;
    // shown_rgb and half_blocks work with the constant size, so a picture of any other size has to
    // be refused here.
    if (r.picture.width != picture_width || r.picture.height != picture_height)
        return "the stored picture is not " + std::to_string(picture_width) + " x " +
               std::to_string(picture_height);
    return {};
}

void shown_rgb(const iff::Picture& picture, std::vector<std::uint8_t>& rgb) {
    rgb.resize(static_cast<std::size_t>(picture_width) * picture_height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(picture_width) * picture_height; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + static_cast<std::size_t>(c)] =
                dac_shown(picture.cmap[picture.pixels[i] * 3u + static_cast<unsigned>(c)]);
}

}  // namespace

std::string logo_rgb(const Bytes& picture_file, std::vector<std::uint8_t>& rgb) {
    iff::ReadResult r;
    if (std::string e = read_logo(picture_file, r); !e.empty()) return e;
    shown_rgb(r.picture, rgb);
    return {};
}

std::string advert_cells(const exe::Stored& stored, std::vector<Cell>& cells, int& rows) {
    iff::ReadResult r;
    if (std::string e = read_logo(stored.picture, r); !e.empty()) return e;
    std::vector<std::uint8_t> rgb;
    shown_rgb(r.picture, rgb);
    cells = half_blocks(rgb.data(), picture_width, picture_height, advert_columns, advert_logo_rows,
                        advert_mode);
    // The panel's colours as the logo shows them: entry 56 the fill, the
    // frame's entry, the finished text's.
    auto entry = [&](int e) {
        const std::uint8_t* c = &r.picture.cmap[e * 3u];
        return Rgb{dac_shown(c[0]), dac_shown(c[1]), dac_shown(c[2])};
    };
    const Rgb fill_rgb = entry(panel::fill_colour);
    const Rgb frame_rgb = entry(panel::frame_colour);
    const Rgb text_rgb = entry(panel::first_colour + panel::colour_count - 1);
    // The fill is a background, so it is picked from the colours the mode allows there; frame and
    // text are foregrounds, picked from all and then fitted to be readable on the fill.
    const Colour fill = nearest(fill_rgb, Colours::vga16, advert_mode.background_limit());
    const Colour frame =
        readable_on(nearest(frame_rgb, Colours::vga16), fill, frame_rgb, Colours::vga16);
    const Colour ink =
        readable_on(nearest(text_rgb, Colours::vga16), fill, text_rgb, Colours::vga16);

    const std::vector<std::string> lines = page_lines(stored.pages);
    const int pages = pages_per_pass;
    // Three pages of ten lines, say, would take 2 + 30 + 2 = 34 rows.
    const int lines_per_page = panel::text_lines;
    // Top and bottom of the frame, the pages' lines and a divider between pages.
    const int box_rows = 2 + pages * lines_per_page + (pages - 1);
    rows = advert_logo_rows + box_rows;
    // Cells run row by row at an unchanged width, so growing the vector adds rows below the logo
    // and leaves the logo's in place.
    cells.resize(static_cast<std::size_t>(advert_columns) * rows);
    draw_box(cells, advert_columns, rows, advert_logo_rows, box_rows, frame, fill);
    const int x = (advert_columns - panel::text_columns) / 2;
    for (int p = 0; p < pages; ++p) {
        // Each page takes its lines and one row for the divider. With ten lines, page 0 starts 1
        // row below the box's top and page 1 starts 12 below, its divider at 11.
        const int top = advert_logo_rows + 1 + p * (lines_per_page + 1);
        if (p > 0) draw_divider(cells, advert_columns, rows, top - 1, frame, fill);
        for (int l = 0; l < lines_per_page; ++l) {
            const std::size_t at = static_cast<std::size_t>(p * lines_per_page + l);
            // Pages with too little text leave the box's rows empty; lines beyond the last page
            // are dropped.
            if (at < lines.size())
                draw_text(cells, advert_columns, rows, x, top + l, lines[at], ink, fill);
        }
    }
    return {};
}

std::string make_advert(const exe::Stored& stored, const std::string& date, Bytes& out) {
    std::vector<Cell> cells;
    int rows = 0;
    if (std::string e = advert_cells(stored, cells, rows); !e.empty()) return e;
    Screen screen(advert_mode, advert_columns, rows);
    std::string text;
    screen.stream(cells, advert_columns, rows, text);
    // Resets the colours, so that what a terminal prints next doesn't take on the advert's last
    // ones.
    text += "\x1b[0m";
    out.assign(text.begin(), text.end());
    Sauce sauce;
    sauce.title = advert_title(stored.pages);
    sauce.group = board_name(stored.message, stored.pages);
    sauce.date = date;
    // Taken before the end-of-file byte and the record are added, because SAUCE's file size counts
    // the content alone.
    sauce.file_size = static_cast<std::uint32_t>(out.size());
    sauce.lines = static_cast<std::uint16_t>(rows);
    // DOS programs that stop at this byte don't print the record as text.
    out.push_back(end_of_file);
    const Bytes record = sauce_record(sauce);
    out.insert(out.end(), record.begin(), record.end());
    return {};
}

}  // namespace ansi
