// Keys as a PC keyboard controller delivers them at port 60h: XT scan code
// set 1, the make code on a press and the make code | 80h on a release, with
// the E0h prefix byte first for the keys the 101-key keyboard added.
//
// Keys are named by their USB HID usage (keyboard page), which is what SDL's
// scancodes are, so the table needs no SDL.
#pragma once

#include <cstdint>

namespace keys {

struct XtBytes {
    uint8_t count;    // 0 for a key the table doesn't know
    uint8_t byte[2];  // in the order the controller delivers them
};

XtBytes xt_bytes(uint16_t hid_usage, bool released);

}  // namespace keys
