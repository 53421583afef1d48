// What the converters of the text sources share: the faults that make a
// whole source unreadable, found before its lines are parsed so the message
// names the real cause rather than what follows from it ("0 lines",
// "expected the header ..."), and the wording of every message.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Empty, or one line "NAME:LINE: reason" when the source starts with a UTF-8
// byte-order mark or ends its lines in CR alone (a file with CRs and no LF).
std::string text_encoding_fault(std::string_view name, std::string_view source);

// "NAME:LINE: reason".
std::string located(std::string_view name, int line, const std::string& reason);

// Two upper-case hex digits: "6F".
std::string hex2(unsigned value);

// "1 line", "5 lines".
std::string counted(int n, const char* noun);

}  // namespace text
