// Faults that make a whole text source unreadable to the converters, found
// before its lines are parsed so the message names the real cause rather
// than what follows from it ("0 lines", "expected the header ...").
#pragma once

#include <string>
#include <string_view>

namespace textconv {

// Empty, or one line "NAME:LINE: reason" when the source starts with a UTF-8
// byte-order mark or ends its lines in CR alone (a file with CRs and no LF).
std::string text_encoding_fault(std::string_view name, std::string_view source);

}  // namespace textconv
