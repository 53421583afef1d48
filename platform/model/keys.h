// The keyboard as the intro's port 60h sees it.
#pragma once

#include "platform/types.h"

// Keys as a PC keyboard controller delivers them at port 60h: XT scan code
// set 1, the make code on a press and the make code | 80h on a release, with
// the E0h prefix byte first for the keys the 101-key keyboard added, and the
// longer sequences of Print Screen and Pause.
//
// Keys are named by their USB HID usage (keyboard page), which is what SDL's
// scancodes are, and by the browser's KeyboardEvent.code; this one table
// serves both front ends.
namespace keys {

struct XtBytes {
    uint8_t count;    // 0 for a key the table doesn't know
    uint8_t byte[6];  // in the order the controller delivers them
};

XtBytes xt_bytes(uint16_t hid_usage, bool released);

struct Key {
    uint16_t hid_usage;
    const char* code;  // KeyboardEvent.code, null for a usage the browser doesn't name
};
// The keys the table knows, by usage.
uint16_t key_count();
const Key& key(uint16_t index);

}  // namespace keys
