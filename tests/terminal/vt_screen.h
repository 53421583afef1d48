// A terminal in memory for the tests: libvterm reading the bytes a program
// sent, its screen read back as lib/ansi's cells. A bold foreground of the
// eight first colours reads as its bright one, as BBS clients show it.
#pragma once

#include <vterm.h>

#include <string>

#include "lib/ansi/ansi.h"

namespace testing_support {

class VtScreen {
public:
    // `utf8` false: every byte is one character, read as CP437 (as a BBS
    // client reads it: libvterm itself reads bytes past 7Fh as ISO 2022
    // does, so they reach it as the characters CP437 gives them).
    VtScreen(int columns, int rows, bool utf8) : columns_(columns), rows_(rows), utf8_(utf8) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
        // The 16 colours as the VGA shows them, as BBS clients do.
        VTermState* state = vterm_obtain_state(vt_);
        for (int i = 0; i < 16; ++i) {
            VTermColor c;
            vterm_color_rgb(&c, ansi::vga16[i].r, ansi::vga16[i].g, ansi::vga16[i].b);
            vterm_state_set_palette_color(state, i, &c);
        }
    }
    ~VtScreen() { vterm_free(vt_); }
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void feed(const std::string& bytes) {
        if (utf8_) {
            vterm_input_write(vt_, bytes.data(), bytes.size());
            return;
        }
        std::string text;
        for (const char c : bytes)
            ansi::put_char(text, ansi::unicode_of_cp437(static_cast<std::uint8_t>(c)),
                           ansi::Charset::utf8);
        vterm_input_write(vt_, text.data(), text.size());
    }

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    char32_t ch(int x, int y) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
        return c.chars[0] == 0 ? U' ' : c.chars[0];
    }

    ansi::Cell cell(int x, int y, ansi::Colours colours) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
        ansi::Cell out;
        out.ch = ch(x, y);
        out.fg = colour(c.fg, colours);
        out.bg = colour(c.bg, colours);
        if (colours == ansi::Colours::vga16 && c.attrs.bold && out.fg < 8) out.fg += 8;
        return out;
    }

    std::u32string row(int y) const {
        std::u32string s;
        for (int x = 0; x < columns_; ++x)
            s += ch(x, y);
        return s;
    }

private:
    ansi::Colour colour(VTermColor col, ansi::Colours colours) const {
        if (VTERM_COLOR_IS_INDEXED(&col) && colours != ansi::Colours::truecolour)
            return col.indexed.idx;
        vterm_screen_convert_color_to_rgb(screen_, &col);
        if (colours == ansi::Colours::truecolour)
            return (ansi::Colour{col.rgb.red} << 16) | (ansi::Colour{col.rgb.green} << 8) |
                   col.rgb.blue;
        return ansi::nearest(ansi::Rgb{col.rgb.red, col.rgb.green, col.rgb.blue}, colours);
    }

    int columns_;
    int rows_;
    bool utf8_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
};

}  // namespace testing_support
