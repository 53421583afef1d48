// What the intro-make suites share: a scratch folder, PNG pictures drawn for
// a test, intro-make run as a user runs it, and the host machine playing an
// EXE's resources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace make_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary one, removed at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path path(const std::string& name) const { return dir_ / name; }
    fs::path write(const std::string& name, const std::string& bytes) const;

private:
    fs::path dir_;
};

std::string read(const fs::path& path);

// An 8-bit RGBA (or, with `alpha` false, RGB) PNG of `width` x `height`
// whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
std::string rgb_png(int width, int height, const std::function<uint32_t(int, int)>& colour,
                    bool alpha = true);

// A palette PNG of 320 x 200 with `pixels` (one index each) and a colour
// map of 256 entries (768 bytes, as the picture's own).
std::string palette_png(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& cmap);

// The two-colour logo of the DOSBox test: a white ring and bar on black.
std::string two_colour_logo();

struct ToolRun {
    int code = -1;
    std::string out, err;
};
// intro-make with `args`, at most a minute; with `file_limit_kib`, no file
// it writes may grow past that many KiB (ulimit -f, SIGXFSZ as the shell
// leaves it: intro-make must say "File too large" and leave nothing).
ToolRun intro_make(const std::vector<std::string>& args, unsigned file_limit_kib = 0);

// The board of the end-to-end tests, the Night Owl BBS: intro-make's EXE at
// `exe` from the fixture pages and closing message (tests/make/fixtures/),
// the panel filled with board_fill and typed in board_text, and `logo` when
// one is given (the template's picture otherwise).
constexpr uint32_t board_fill = 0x203040, board_text = 0xE0E0A0;
ToolRun make_board_exe(const fs::path& exe, const fs::path& logo = {});
// Its closing message as a host front end prints it (LF line ends), and as
// DOS does (CR LF).
std::string board_message();
std::string board_message_dos();

// The host's machine running the intro with the resources of `exe_path`
// (bound through the same reader the front ends use) for `frames` frames
// after which Esc arrives; `frame` sees each frame's rgb24 (320 x 400 x 3).
// Returns an empty string, or why the EXE could not be played; `console` gets
// what the intro printed.
std::string play_exe(const std::string& exe_path, long frames,
                     const std::function<void(long, const uint8_t*)>& frame, std::string& console);

}  // namespace make_test
