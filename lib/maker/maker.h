// intro-make's flow: a sysop's inputs turned into the four stored resources,
// and those into a board's EXE, behind one call for intro-make and the maker
// page's module alike, with its messages and its summary line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/exe/exe.h"
#include "lib/maker/logo.h"

namespace maker {

struct Inputs {
    std::optional<std::string> pages, message, logo, font;  // paths
    std::optional<iff::Rgb> panel_colour, text_colour;
    // An ordinary picture too large for its room is fitted (store_logo);
    // false keeps it as it is, to be refused with the numbers.
    bool fit = true;
    Scaling scaling;  // how a picture of another size fills the screen
};

// Reads and converts what `inputs` names; what it leaves out comes from
// `base` (the template's resources), which may be null only when all four
// files are given. `room` is what the four resources may take together (0:
// no limit), for an ordinary picture's reduction (store_logo). Returns an
// empty string, or one line "file[:line]: reason".
std::string make_stored(const Inputs& inputs, const exe::Stored* base, exe::Stored& out,
                        std::uint32_t room = 0);

// The web page's index.html told to play the EXE `exe_name` beside it (the
// data-exe attribute of its <html> element). Returns an empty string, or why
// not.
std::string page_playing(const Bytes& index_html, const std::string& exe_name, Bytes& out);

// The one-file page intro.html (as the build writes it: the page with its
// scripts and module inside) told to play `exe`, which it then carries too:
// page_playing's attribute, and the EXE as the element the page reads its
// files from (platform/web/page/player.js), in base64 lines before </body>.
// Returns an empty string, or why not.
std::string page_carrying(const Bytes& intro_html, const std::string& exe_name, const Bytes& exe,
                          Bytes& out);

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
// held elsewhere than in files (the browser's maker). `fit`, when given,
// gets the step the logo was fitted at (store_logo; 0 for no logo given).
std::string make_stored(const Inputs& inputs, const exe::Stored* base, exe::Stored& out,
                        std::uint32_t room, const Reader& reader, Fit* fit = nullptr);

// --- The whole flow ---------------------------------------------------------

// A sysop's order, as intro-make's options give it: the files by the names
// the reader knows them by, the colours as typed.
struct Order {
    std::optional<std::string> pages, message, logo, font;
    std::optional<std::string> panel_colour, text_colour;
    bool fit = true;  // false: intro-make --no-fit
    Scaling scaling;  // intro-make --fit and --crop
};

// The colour options, as intro-make takes them and every message names them.
inline constexpr const char* panel_colour_option = "--panel-colour";
inline constexpr const char* text_colour_option = "--text-colour";

// The value `text` of a colour option: an empty string with `out` set, or
// the refusal.
std::string read_colour(const char* option, const std::string& text, iff::Rgb& out);

// `order` as make_stored's inputs: the colours read, the first refused
// (the fill's before the text's) the one line returned.
std::string read_order(const Order& order, Inputs& out);

// What make_stored reduces an ordinary picture to fit, given `room` for the
// four resources (0: no limit) and the other three of `stored`: what they
// leave it, and at least a byte (0 would be no limit).
std::uint32_t logo_limit(std::uint32_t room, const exe::Stored& stored);

// The name of the made EXE beside the board's web page, which the page plays
// (page_playing), and the name the maker page gives its download.
inline constexpr const char* web_exe_name = "INTRO.EXE";

struct Made {
    Bytes exe;
    exe::Stored stored;  // the resources in it
    std::uint32_t picture_size = 0;
    std::uint32_t picture_room = 0;  // what the other three resources left it
    // Not a fault: why the made panel may be hard to read (hard_to_read),
    // which intro-make prints on stderr and the maker page beside the
    // colours; empty when it reads well.
    std::string warning;
    Fit fit;           // the step the logo given was fitted at
    std::string note;  // what that did (fit_note), if anything
};

// The EXE intro-make -o makes: the colours read, the resources made from
// `order` over the template `base` (make_stored, with the room its segment
// has), and `base` rewritten around them (exe::rebuild_exe). Returns an empty
// string, or intro-make's one line "file[:line]: reason".
std::string make_exe(const Order& order, const exe::Exe& base, const Reader& reader, Made& out);
// The same from inputs already read (read_order).
std::string make_exe(const Inputs& inputs, const exe::Exe& base, const Reader& reader, Made& out);

// The file-area ZIP of a made EXE (intro-make --zip): INTRO.EXE and a
// FILE_ID.DIZ, the sysop's `diz` (its text as read from `diz_name`) when
// given, else made from the EXE's pages. Returns an empty string, or one line
// "file[:line]: reason".
std::string make_zip(const Made& made, const std::optional<Bytes>& diz, const std::string& diz_name,
                     Bytes& out);

// The FILE_ID.DIZ made from a made EXE's pages, as make_zip puts it in.
Bytes diz_of(const exe::Stored& stored);

// The line intro-make prints for `made` written to `path`, which the maker
// page shows too: its size and the picture's share of its room.
std::string summary(const std::string& path, const Made& made);

}  // namespace maker
