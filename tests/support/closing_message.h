// The stored closing message (resources/exit_message.txt, as linked in) as
// the programs print it.
#pragma once

#include <string>

#include "resources/resources.h"

namespace testing_support {

// As DOS prints it: the text before its "$", CR LF line ends and all.
inline std::string dos_closing_message() {
    std::string text;
    for (const char* c = exit_message; *c != '$'; ++c)
        text += *c;
    return text;
}

// As a host front end prints it: the same with LF line ends.
inline std::string host_closing_message() {
    std::string text;
    for (const char c : dos_closing_message())
        if (c != '\r') text += c;
    return text;
}

}  // namespace testing_support
