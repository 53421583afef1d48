// The closing message as DOS prints it: its source checked and converted to
// lines with CR LF ends and a final "$" (function 09h's end mark).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

inline constexpr int kMessageLines = 4;
// An 80th character would move the cursor to the next line on its own, and
// the CR LF after it would leave a blank line in the message.
inline constexpr std::size_t kMessageColumns = 79;

// Empty on success with `out` holding the stored form; otherwise one line
// "NAME:LINE: reason" and `out` untouched. The source holds exactly four
// lines of at most 79 printable ASCII characters, none of them "$"; LF or
// CR LF ends, and the last line's end may be missing.
std::string to_dos_text(std::string_view name, std::string_view source,
                        std::vector<std::uint8_t>& out);

}  // namespace text
