/*
 * Stateless helpers: both converters run the encoding check before splitting lines, then word
 * their refusals with the rest.
 */
#include "lib/text/text_source.h"

#include <cstdio>

namespace text {

std::string text_encoding_fault(std::string_view name, std::string_view source) {
    if (source.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string(name) +
               ":1: the file starts with a UTF-8 byte-order mark (EF BB BF); save it as plain "
               "ASCII without one";
    // split_lines cuts at LF alone, so without one the whole file would become a single line.
    if (source.find('\r') != std::string_view::npos && source.find('\n') == std::string_view::npos)
        return std::string(name) +
               ":1: the lines end in CR alone; save the file with LF or CR LF line ends";
    return {};
}

std::string located(std::string_view name, int line, const std::string& reason) {
    return std::string(name) + ":" + std::to_string(line) + ": " + reason;
}

std::string hex2(unsigned value) {
    // Room for two digits and the NUL; the mask below keeps a larger value to two digits.
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu);
    return buffer;
}

std::string counted(int n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace text
