#include "lib/text/text_source.h"

namespace textconv {

std::string text_encoding_fault(std::string_view name, std::string_view source) {
    if (source.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string(name) +
               ":1: the file starts with a UTF-8 byte-order mark (EF BB BF); save it as plain "
               "ASCII without one";
    if (source.find('\r') != std::string_view::npos && source.find('\n') == std::string_view::npos)
        return std::string(name) +
               ":1: the lines end in CR alone; save the file with LF or CR LF line ends";
    return {};
}

}  // namespace textconv
