// libFuzzer targets for the text sources a sysop edits: the font, the page
// text (checked against the stock font) and the closing message, one target
// per build (FUZZ_FONT, FUZZ_PAGES or FUZZ_MESSAGE). Besides not crashing,
// a refusal must be one printable "NAME:LINE: reason" line that leaves the
// output untouched, and what is accepted must have the stored form's shape.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/bytes/bytes.h"
#include "lib/text/dos_text.h"
#include "lib/text/textconv.h"

namespace {

using Bytes = bytes::Bytes;

void require(bool ok) {
    if (!ok) std::abort();
}

void require_one_line(const std::string& why, std::string_view name) {
    require(why.compare(0, name.size() + 1, std::string(name) + ":") == 0);
    for (const char c : why)
        require(c >= 0x20 && c <= 0x7E);
}

#ifdef FUZZ_PAGES
const Bytes& stock_strip() {
    static const Bytes strip = [] {
        std::ifstream in(STOCK_FONT, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        Bytes s;
        require(text::convert_font("font.txt", text, s).empty());
        return s;
    }();
    return strip;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    Bytes out = {42};
#if defined(FUZZ_FONT)
    const std::string why = text::convert_font("font.txt", source, out);
    if (!why.empty()) {
        require_one_line(why, "font.txt");
        require(out == Bytes{42});
        return 0;
    }
    require(out.size() == text::font_strip_size);
    for (std::size_t i = 0; i < out.size(); ++i)
        require(out[i] <= 1 && (i < 7 * text::strip_width || out[i] == 0));
#elif defined(FUZZ_PAGES)
    const Bytes& strip = stock_strip();
    const std::string why = text::convert_pages("pages.txt", source, strip, out);
    if (!why.empty()) {
        require_one_line(why, "pages.txt");
        require(out == Bytes{42});
        return 0;
    }
    require(out.size() == text::page_text_size);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 40 == 39)
            require(out[i] == (i % 200 == 199 ? text::end_of_page : text::end_of_line));
        else
            require(out[i] == ' ' || text::glyph_has_ink(strip, out[i]));
    }
    // The stored form is all a preview needs.
    require(text::render_preview(strip, out).size() ==
            std::size_t(text::preview_width) * text::preview_height);
#elif defined(FUZZ_MESSAGE)
    const std::string why = text::to_dos_text("m.txt", source, out);
    if (!why.empty()) {
        require_one_line(why, "m.txt");
        require(out == Bytes{42});
        return 0;
    }
    require(!out.empty() && out.back() == '$');
    int lines = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        const std::uint8_t c = out[i];
        if (c == '\r') {
            require(out[i + 1] == '\n');
            ++lines;
            column = 0;
            ++i;
            continue;
        }
        require(c >= 0x20 && c <= 0x7E && c != '$');
        require(++column <= text::kMessageColumns);
    }
    require(lines == text::kMessageLines && out[out.size() - 2] == '\n');
#else
#error "define FUZZ_FONT, FUZZ_PAGES or FUZZ_MESSAGE"
#endif
    return 0;
}
