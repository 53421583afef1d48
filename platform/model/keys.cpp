/*
 * Turns a key's usage and a press or release into the bytes port 60h delivers, by a linear search
 * of one constant table. Print Screen and Pause are answered from fixed sequences before the
 * search, since their table entries hold no usable code. The same table, read by index through
 * key_count() and key(), lets a front end list the keys, so an entry added here reaches both uses.
 */
#include "platform/model/keys.h"

namespace keys {

namespace {

// A key's usage, its browser name and its make code; E0xxh marks an extended
// key, 0 one of the two with a sequence of their own (below).
struct Entry {
    Key key;
    // The low byte is the code itself; a nonzero high byte only says that a prefix goes first.
    uint16_t make;
};

// Usages jump from 0x65 to 0xE0, so an index isn't a usage offset and xt_bytes() has to search.
// Usage 0x32 has no browser name and shares make code 0x2B with Backslash, so the two can't be
// told apart at the port.
constexpr Entry table[] = {
    {{0x04, "KeyA"}, 0x1E},
    {{0x05, "KeyB"}, 0x30},
    {{0x06, "KeyC"}, 0x2E},
    {{0x07, "KeyD"}, 0x20},
    {{0x08, "KeyE"}, 0x12},
    {{0x09, "KeyF"}, 0x21},
    {{0x0A, "KeyG"}, 0x22},
    {{0x0B, "KeyH"}, 0x23},
    {{0x0C, "KeyI"}, 0x17},
    {{0x0D, "KeyJ"}, 0x24},
    {{0x0E, "KeyK"}, 0x25},
    {{0x0F, "KeyL"}, 0x26},
    {{0x10, "KeyM"}, 0x32},
    {{0x11, "KeyN"}, 0x31},
    {{0x12, "KeyO"}, 0x18},
    {{0x13, "KeyP"}, 0x19},
    {{0x14, "KeyQ"}, 0x10},
    {{0x15, "KeyR"}, 0x13},
    {{0x16, "KeyS"}, 0x1F},
    {{0x17, "KeyT"}, 0x14},
    {{0x18, "KeyU"}, 0x16},
    {{0x19, "KeyV"}, 0x2F},
    {{0x1A, "KeyW"}, 0x11},
    {{0x1B, "KeyX"}, 0x2D},
    {{0x1C, "KeyY"}, 0x15},
    {{0x1D, "KeyZ"}, 0x2C},
    {{0x1E, "Digit1"}, 0x02},
    {{0x1F, "Digit2"}, 0x03},
    {{0x20, "Digit3"}, 0x04},
    {{0x21, "Digit4"}, 0x05},
    {{0x22, "Digit5"}, 0x06},
    {{0x23, "Digit6"}, 0x07},
    {{0x24, "Digit7"}, 0x08},
    {{0x25, "Digit8"}, 0x09},
    {{0x26, "Digit9"}, 0x0A},
    {{0x27, "Digit0"}, 0x0B},
    {{0x28, "Enter"}, 0x1C},
    {{0x29, "Escape"}, 0x01},
    {{0x2A, "Backspace"}, 0x0E},
    {{0x2B, "Tab"}, 0x0F},
    {{0x2C, "Space"}, 0x39},
    {{0x2D, "Minus"}, 0x0C},
    {{0x2E, "Equal"}, 0x0D},
    {{0x2F, "BracketLeft"}, 0x1A},
    {{0x30, "BracketRight"}, 0x1B},
    {{0x31, "Backslash"}, 0x2B},
    {{0x32, nullptr}, 0x2B},
    {{0x33, "Semicolon"}, 0x27},
    {{0x34, "Quote"}, 0x28},
    {{0x35, "Backquote"}, 0x29},
    {{0x36, "Comma"}, 0x33},
    {{0x37, "Period"}, 0x34},
    {{0x38, "Slash"}, 0x35},
    {{0x39, "CapsLock"}, 0x3A},
    {{0x3A, "F1"}, 0x3B},
    {{0x3B, "F2"}, 0x3C},
    {{0x3C, "F3"}, 0x3D},
    {{0x3D, "F4"}, 0x3E},
    {{0x3E, "F5"}, 0x3F},
    {{0x3F, "F6"}, 0x40},
    {{0x40, "F7"}, 0x41},
    {{0x41, "F8"}, 0x42},
    {{0x42, "F9"}, 0x43},
    {{0x43, "F10"}, 0x44},
    {{0x44, "F11"}, 0x57},
    {{0x45, "F12"}, 0x58},
    {{0x46, "PrintScreen"}, 0x00},
    {{0x47, "ScrollLock"}, 0x46},
    {{0x48, "Pause"}, 0x00},
    {{0x49, "Insert"}, 0xE052},
    {{0x4A, "Home"}, 0xE047},
    {{0x4B, "PageUp"}, 0xE049},
    {{0x4C, "Delete"}, 0xE053},
    {{0x4D, "End"}, 0xE04F},
    {{0x4E, "PageDown"}, 0xE051},
    {{0x4F, "ArrowRight"}, 0xE04D},
    {{0x50, "ArrowLeft"}, 0xE04B},
    {{0x51, "ArrowDown"}, 0xE050},
    {{0x52, "ArrowUp"}, 0xE048},
    {{0x53, "NumLock"}, 0x45},
    {{0x54, "NumpadDivide"}, 0xE035},
    {{0x55, "NumpadMultiply"}, 0x37},
    {{0x56, "NumpadSubtract"}, 0x4A},
    {{0x57, "NumpadAdd"}, 0x4E},
    {{0x58, "NumpadEnter"}, 0xE01C},
    {{0x59, "Numpad1"}, 0x4F},
    {{0x5A, "Numpad2"}, 0x50},
    {{0x5B, "Numpad3"}, 0x51},
    {{0x5C, "Numpad4"}, 0x4B},
    {{0x5D, "Numpad5"}, 0x4C},
    {{0x5E, "Numpad6"}, 0x4D},
    {{0x5F, "Numpad7"}, 0x47},
    {{0x60, "Numpad8"}, 0x48},
    {{0x61, "Numpad9"}, 0x49},
    {{0x62, "Numpad0"}, 0x52},
    {{0x63, "NumpadDecimal"}, 0x53},
    {{0x64, "IntlBackslash"}, 0x56},
    {{0x65, "ContextMenu"}, 0xE05D},
    {{0xE0, "ControlLeft"}, 0x1D},
    {{0xE1, "ShiftLeft"}, 0x2A},
    {{0xE2, "AltLeft"}, 0x38},
    {{0xE3, "MetaLeft"}, 0xE05B},
    {{0xE4, "ControlRight"}, 0xE01D},
    {{0xE5, "ShiftRight"}, 0x36},
    {{0xE6, "AltRight"}, 0xE038},
    {{0xE7, "MetaRight"}, 0xE05C},
};

// These two must match their usages in the table, where make 0 would otherwise go out as a single
// byte 0x00.
constexpr uint16_t print_screen = 0x46;
constexpr uint16_t pause = 0x48;

// Print Screen comes as a fake Shift and the key's own extended code; Pause
// sends its whole sequence on the press and nothing on the release.
constexpr XtBytes print_screen_make = {4, {0xE0, 0x2A, 0xE0, 0x37}};
// The release undoes the press in reverse: the key's own 0x37 | 0x80 = 0xB7 first, then the fake
// Shift's 0x2A | 0x80 = 0xAA.
constexpr XtBytes print_screen_break = {4, {0xE0, 0xB7, 0xE0, 0xAA}};
constexpr XtBytes pause_make = {6, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}};

constexpr uint16_t count = sizeof table / sizeof table[0];

}  // namespace

uint16_t key_count() {
    return count;
}

// The index must be below key_count(), as it isn't checked here; the reference is to constant data
// and stays valid.
const Key& key(uint16_t index) {
    return table[index].key;
}

XtBytes xt_bytes(uint16_t hid_usage, bool released) {
    if (hid_usage == print_screen) return released ? print_screen_break : print_screen_make;
    if (hid_usage == pause) return released ? XtBytes{0, {}} : pause_make;
    for (const Entry& e : table) {
        if (e.key.hid_usage != hid_usage) continue;
        // Releasing ArrowUp, 0xE048, gives 0x48 | 0x80 = 0xC8, sent as E0 C8; the prefix itself
        // doesn't take the release bit.
        const uint8_t code = static_cast<uint8_t>((e.make & 0xFF) | (released ? 0x80 : 0));
        if (e.make >> 8) return {2, {0xE0, code}};
        return {1, {code}};
    }
    // An unknown usage yields count 0, so a caller that sends count bytes sends nothing.
    return {0, {}};
}

}  // namespace keys
