/*
 * Turns CR LF pairs into LF by leaving out each carriage return that a line feed follows.
 */
#include "platform/model/session.h"

namespace model {

uint16_t to_host_line_ends(const char* in, uint16_t length, char* out) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (in[i] == '\r' && i + 1 < length && in[i + 1] == '\n') continue;
        out[n++] = in[i];
    }
    return n;
}

}  // namespace model
