// Keys at the keyboard controller's port: XT set 1 make and break codes by
// USB HID usage (SDL's scancodes) and by the browser's name for the key.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/model/keys.h"

namespace {

std::vector<int> bytes(uint16_t usage, bool released) {
    const keys::XtBytes b = keys::xt_bytes(usage, released);
    return std::vector<int>(b.byte, b.byte + b.count);
}

TEST(Keys, MakeAndBreakCodes) {
    struct Case {
        const char* name;
        uint16_t usage;
        std::vector<int> make;
        std::vector<int> brk;
    };
    const Case cases[] = {
        {"Esc", 0x29, {0x01}, {0x81}},
        {"A", 0x04, {0x1E}, {0x9E}},
        {"Z", 0x1D, {0x2C}, {0xAC}},
        {"1", 0x1E, {0x02}, {0x82}},
        {"0", 0x27, {0x0B}, {0x8B}},
        {"Enter", 0x28, {0x1C}, {0x9C}},
        {"Space", 0x2C, {0x39}, {0xB9}},
        {"/", 0x38, {0x35}, {0xB5}},
        {"F1", 0x3A, {0x3B}, {0xBB}},
        {"F10", 0x43, {0x44}, {0xC4}},
        {"F11", 0x44, {0x57}, {0xD7}},
        {"F12", 0x45, {0x58}, {0xD8}},
        {"Up", 0x52, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"Delete", 0x4C, {0xE0, 0x53}, {0xE0, 0xD3}},
        {"keypad Enter", 0x58, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {"keypad /", 0x54, {0xE0, 0x35}, {0xE0, 0xB5}},
        {"keypad 0", 0x62, {0x52}, {0xD2}},
        {"keypad .", 0x63, {0x53}, {0xD3}},
        {"non-US \\", 0x64, {0x56}, {0xD6}},
        {"left Ctrl", 0xE0, {0x1D}, {0x9D}},
        {"left Alt", 0xE2, {0x38}, {0xB8}},
        {"right Shift", 0xE5, {0x36}, {0xB6}},
        {"right Alt", 0xE6, {0xE0, 0x38}, {0xE0, 0xB8}},
        {"right GUI", 0xE7, {0xE0, 0x5C}, {0xE0, 0xDC}},
        {"Print Screen", 0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {"Pause", 0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes(c.usage, false), c.make) << c.name;
        EXPECT_EQ(bytes(c.usage, true), c.brk) << c.name;
    }
}

TEST(Keys, KeysWithoutACodeSendNothing) {
    for (const uint16_t usage : {0x00, 0x01, 0x66, 0x80, 0xDF, 0xE8, 0x1FF})
        EXPECT_TRUE(bytes(usage, false).empty() && bytes(usage, true).empty()) << usage;
}

TEST(Keys, OnlyEscPressedEndsInTheEscMakeCode) {
    // The intro leaves when the last byte at its sample is 01h: no other key
    // press, and no release at all, may deliver that byte last.
    for (uint16_t usage = 0; usage < 0x400; ++usage) {
        for (const bool released : {false, true}) {
            const auto b = bytes(usage, released);
            const bool ends = !b.empty() && b.back() == 0x01;
            EXPECT_EQ(ends, usage == 0x29 && !released) << usage << (released ? " up" : " down");
        }
    }
}

TEST(Keys, EachKeyHasItsOwnCode) {
    // Two usages name the same key on a PC keyboard: backslash and the
    // non-US # next to Enter share 2Bh.
    std::map<std::vector<int>, uint16_t> seen;
    for (uint16_t usage = 0; usage < 0x100; ++usage) {
        const auto make = bytes(usage, false);
        if (make.empty()) continue;
        if (usage != 0x48) {  // Pause's press sequence ends in a break code
            EXPECT_LT(make.back(), 0x80) << usage;
        }
        const auto [it, fresh] = seen.emplace(make, usage);
        if (!fresh) {
            EXPECT_TRUE(it->second == 0x31 && usage == 0x32) << usage << " repeats " << it->second;
        }
    }
}

TEST(Keys, TheBrowsersNamesCoverTheTableOnce) {
    // The page looks keys up by KeyboardEvent.code; every key but the non-US
    // # (which browsers report as Backslash) has a name of its own.
    std::set<std::string> names;
    for (uint16_t i = 0; i < keys::key_count(); ++i) {
        const keys::Key& k = keys::key(i);
        EXPECT_FALSE(bytes(k.hid_usage, false).empty()) << k.hid_usage;
        if (k.code == nullptr) {
            EXPECT_EQ(k.hid_usage, 0x32);
            continue;
        }
        EXPECT_TRUE(names.insert(k.code).second) << k.code;
    }
    const struct {
        const char* code;
        uint16_t usage;
    } named[] = {{"Escape", 0x29},      {"KeyA", 0x04},          {"Digit0", 0x27},
                 {"NumpadEnter", 0x58}, {"IntlBackslash", 0x64}, {"MetaRight", 0xE7},
                 {"Pause", 0x48}};
    for (const auto& n : named) {
        bool found = false;
        for (uint16_t i = 0; i < keys::key_count(); ++i)
            if (keys::key(i).code != nullptr && std::strcmp(keys::key(i).code, n.code) == 0)
                found = keys::key(i).hid_usage == n.usage;
        EXPECT_TRUE(found) << n.code;
    }
}

}  // namespace
