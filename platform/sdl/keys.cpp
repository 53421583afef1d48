#include "platform/sdl/keys.h"

namespace keys {

namespace {

// Make codes by HID usage; 0 for none. The high byte E0h marks an extended key.
constexpr uint16_t make_codes[] = {
    // 00-03: no key, error codes
    0,
    0,
    0,
    0,
    // 04-1D: A-Z
    0x1E,
    0x30,
    0x2E,
    0x20,
    0x12,
    0x21,
    0x22,
    0x23,
    0x17,
    0x24,
    0x25,
    0x26,
    0x32,
    0x31,
    0x18,
    0x19,
    0x10,
    0x13,
    0x1F,
    0x14,
    0x16,
    0x2F,
    0x11,
    0x2D,
    0x15,
    0x2C,
    // 1E-27: 1-9, 0
    0x02,
    0x03,
    0x04,
    0x05,
    0x06,
    0x07,
    0x08,
    0x09,
    0x0A,
    0x0B,
    // 28-38: Enter, Esc, Backspace, Tab, Space, - = [ ] \ (non-US #) ; ' ` , . /
    0x1C,
    0x01,
    0x0E,
    0x0F,
    0x39,
    0x0C,
    0x0D,
    0x1A,
    0x1B,
    0x2B,
    0x2B,
    0x27,
    0x28,
    0x29,
    0x33,
    0x34,
    0x35,
    // 39-45: Caps Lock, F1-F12
    0x3A,
    0x3B,
    0x3C,
    0x3D,
    0x3E,
    0x3F,
    0x40,
    0x41,
    0x42,
    0x43,
    0x44,
    0x57,
    0x58,
    // 46-48: Print Screen (as its E0 37 part), Scroll Lock, Pause (a sequence
    // of its own with no break code, left out)
    0xE037,
    0x46,
    0,
    // 49-52: Insert, Home, Page Up, Delete, End, Page Down, Right, Left, Down, Up
    0xE052,
    0xE047,
    0xE049,
    0xE053,
    0xE04F,
    0xE051,
    0xE04D,
    0xE04B,
    0xE050,
    0xE048,
    // 53-63: Num Lock, keypad / * - + Enter 1-9 0 .
    0x45,
    0xE035,
    0x37,
    0x4A,
    0x4E,
    0xE01C,
    0x4F,
    0x50,
    0x51,
    0x4B,
    0x4C,
    0x4D,
    0x47,
    0x48,
    0x49,
    0x52,
    0x53,
    // 64-65: non-US \, Application (menu)
    0x56,
    0xE05D,
};

// E0-E7: left Ctrl, Shift, Alt, GUI, then right Ctrl, Shift, Alt, GUI.
constexpr uint16_t modifier_codes[] = {0x1D, 0x2A, 0x38, 0xE05B, 0xE01D, 0x36, 0xE038, 0xE05C};

static_assert(sizeof make_codes / sizeof make_codes[0] == 0x66, "one entry per usage 00h-65h");

uint16_t make_code(uint16_t usage) {
    if (usage < sizeof make_codes / sizeof make_codes[0]) return make_codes[usage];
    if (usage >= 0xE0 && usage <= 0xE7) return modifier_codes[usage - 0xE0];
    return 0;
}

}  // namespace

XtBytes xt_bytes(uint16_t hid_usage, bool released) {
    const uint16_t make = make_code(hid_usage);
    if (make == 0) return {0, {0, 0}};
    const uint8_t code = static_cast<uint8_t>((make & 0xFF) | (released ? 0x80 : 0));
    if (make >> 8) return {2, {0xE0, code}};
    return {1, {code, 0}};
}

}  // namespace keys
