/*
 * Turns the message source into the bytes DOS prints, in one pass. Each line is cut out, stripped
 * of its end, checked and appended with CR LF, and the first fault returns at once with its place.
 * The result is built in a local buffer and moved to `out` only after the line count has passed.
 */
#include "lib/text/dos_text.h"

#include <utility>

#include "lib/text/text_source.h"

namespace text {

// The first refusal below names the line past the last as a word.
static_assert(kMessageLines == 4, "\"a fifth line\"");

std::string to_dos_text(std::string_view name, std::string_view source,
                        std::vector<std::uint8_t>& out) {
    if (std::string fault = text::text_encoding_fault(name, source); !fault.empty()) return fault;
    std::vector<std::uint8_t> stored;
    int line = 0;
    std::size_t start = 0;
    // A final LF leaves start at the source's size, which ends the loop, so it adds no empty line.
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view text = source.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        start = end + 1;
        if (++line > kMessageLines)
            return located(
                name, line,
                "a fifth line; the closing message holds exactly " + std::to_string(kMessageLines));
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const std::string column = "column " + std::to_string(i + 1) + ": ";
            if (c == '$') return located(name, line, column + "\"$\" would end the message early");
            if (c < 0x20 || c > 0x7E)
                return located(name, line, column + "byte " + hex2(c) + "h is not printable ASCII");
        }
        // Runs after the character checks, so a byte is a character here: 79 pass, 80 are refused.
        if (text.size() > kMessageColumns)
            return located(name, line,
                           "the line holds " + std::to_string(text.size()) +
                               " characters; at most " + std::to_string(kMessageColumns) +
                               " fit a text-mode line");
        stored.insert(stored.end(), text.begin(), text.end());
        stored.push_back('\r');
        stored.push_back('\n');
    }
    if (line != kMessageLines)
        return located(name, line == 0 ? 1 : line,
                       "the message ends after " + counted(line, "line") + "; expected " +
                           std::to_string(kMessageLines));
    stored.push_back('$');
    out = std::move(stored);
    return {};
}

}  // namespace text
