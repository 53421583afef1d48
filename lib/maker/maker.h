// Turns intro-make's inputs into the four stored resources.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/exe/exe.h"
#include "lib/maker/logo.h"

namespace make {

struct Inputs {
    std::optional<std::string> pages, message, logo, font;  // paths
    std::optional<Rgb> panel_colour, text_colour;
};

// Reads and converts what `inputs` names; what it leaves out comes from
// `base` (the template's resources), which may be null only when all four
// files are given. `room` is what the four resources may take together (0:
// no limit), for an ordinary picture's reduction (store_logo). Returns an
// empty string, or one line "file[:line]: reason".
std::string make_stored(const Inputs& inputs, const Stored* base, Stored& out,
                        std::uint32_t room = 0);

// The web page's index.html told to play the EXE `exe_name` beside it (the
// data-exe attribute of its <html> element). Returns an empty string, or why
// not.
std::string page_playing(const Bytes& index_html, const std::string& exe_name, Bytes& out);

// Where make_stored gets what the inputs name: a file's bytes, and the logo
// read as read_logo reads it. Each returns an empty string or one line
// "NAME: reason".
struct Reader {
    std::function<std::string(const std::string& name, Bytes& out)> file;
    std::function<std::string(const std::string& name, Logo& out)> logo;
};

// The files named by path (lib/maker/files.cpp).
const Reader& file_reader();

// make_stored with the inputs' names looked up through `reader`, for inputs
// held elsewhere than in files (the browser's maker).
std::string make_stored(const Inputs& inputs, const Stored* base, Stored& out, std::uint32_t room,
                        const Reader& reader);

}  // namespace make
