// intro-stock: the build's side of intro-make.
//
//   intro-stock region OUT.cpp LOGO.iff FONT.txt PAGES.txt MESSAGE.txt
//       the stock resource region for the core, converted exactly as
//       intro-make converts its inputs, so that intro-make given these
//       sources makes the built INTRO.EXE byte for byte
//   intro-stock bytes NAME OUT.cpp FILE
//       FILE as a byte array NAME (and NAME_size) for a host tool
//
// Errors are one line "intro-stock: file[:line]: reason"; the output is
// written to a temporary file and renamed, so a failed run leaves nothing
// behind.
#include <optional>
#include <string>
#include <vector>

#include "lib/exe/exe.h"
#include "lib/iff/iff.h"
#include "lib/iff/panel_ramp.h"
#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/text/sources.h"

namespace {

constexpr io::Program program{
    "intro-stock", "intro-stock region OUT.cpp LOGO FONT PAGES MESSAGE | bytes NAME OUT.cpp FILE",
    "region: the stock resource region for the core, converted as intro-make converts.\n"
    "bytes: FILE as a byte array NAME (and NAME_size) for a host tool.\n"};

// Whether `name` can name the array: C++'s identifier characters, not
// beginning with a digit.
bool is_identifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9')))
            return false;
    return true;
}

int write(const std::string& path, const std::string& text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    if (std::string error = io::write_output(path, {p, text.size()}); !error.empty())
        return program.fail(path, error);
    return 0;
}

// The files the stock region is made from.
struct Sources {
    std::string logo, font, pages, message;
};

std::string read(const std::string& path, bytes::Bytes& out) {
    if (std::string error = io::read_input(path, out); !error.empty()) return path + ": " + error;
    return {};
}

// The panel's entries of a stored logo as intro-make leaves them when it
// stores an IFF file with no template (maker::store_logo with lib/maker's
// panel_ramp): the logo's own when they are drawn, the stock ramp when they
// are all one colour, as a paint program leaves unused entries. Through
// lib/iff's panel ramp, as intro-make's, rather than lib/maker, whose library
// brings intro-make's quantiser, picture decoders and ZIP writer along.
std::string set_panel_entries(const std::string& name, bytes::Bytes& picture) {
    const std::optional<iff::PanelRamp> own = iff::ramp_of(picture);
    if (own && iff::ramp_is_drawn(*own)) return {};
    if (std::string e = iff::set_ramp(picture, iff::stock_ramp); !e.empty()) return name + ": " + e;
    return {};
}

// The four resources, as intro-make stores a sysop's files with no template
// to keep anything from (maker::make_stored): the text through lib/text's
// converters, font first, then the logo, an IFF file, in its stored form
// (set_panel_entries). make_tests checks that intro-make given these sources
// makes the built INTRO.EXE byte for byte. Returns an empty string, or one
// line "file[:line]: reason".
std::string make_stored(const Sources& sources, exe::Stored& out) {
    exe::Stored made;
    bytes::Bytes font, pages, message, logo;
    if (std::string e = read(sources.font, font); !e.empty()) return e;
    if (std::string e = text::convert_font(sources.font, font, made.font); !e.empty()) return e;
    if (std::string e = read(sources.pages, pages); !e.empty()) return e;
    if (std::string e = text::convert_pages(sources.pages, pages, made.font, made.pages);
        !e.empty())
        return e;
    if (std::string e = read(sources.message, message); !e.empty()) return e;
    if (std::string e = text::convert_message(sources.message, message, made.message); !e.empty())
        return e;
    if (std::string e = read(sources.logo, logo); !e.empty()) return e;
    if (const auto faults = iff::check(logo); !faults.empty())
        return sources.logo + ": " + faults.front().message;
    made.picture = iff::stored_form(logo);
    if (std::string e = set_panel_entries(sources.logo, made.picture); !e.empty()) return e;
    out = std::move(made);
    return {};
}

int region(const std::string& out, const Sources& sources) {
    exe::Stored stored;
    if (std::string error = make_stored(sources, stored); !error.empty())
        return program.fail(error);
    const bytes::Bytes region = exe::build_region(stored);
    if (region.size() > segment::region_limit)
        return program.fail(out, "not written: the resources take " +
                                     exe::grouped(static_cast<uint32_t>(region.size())) +
                                     " bytes, more than a segment holds");
    return write(out, exe::region_source(region, "the resources' sources"));
}

int byte_array(const std::string& name, const std::string& out, const std::string& file) {
    bytes::Bytes bytes;
    if (std::string error = io::read_input(file, bytes); !error.empty())
        return program.fail(file, error);
    return write(out, exe::bytes_source(bytes, name, file));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    if (io::Program::asks_for_help(args)) return program.help();
    if (args.empty()) return program.usage();
    const std::string& mode = args[0];
    if (io::is_option(mode)) return program.usage(io::unknown_option(mode));
    if (mode != "region" && mode != "bytes") return program.usage(io::unknown_command(mode));
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::string e = mode == "region" ? io::check_positionals(rest, {"OUT.cpp", "LOGO", "FONT",
                                                                        "PAGES", "MESSAGE"})
                                         : io::check_positionals(rest, {"NAME", "OUT.cpp", "FILE"});
        !e.empty())
        return program.usage(e);
    if (mode == "bytes" && !is_identifier(args[1]))
        return program.usage("NAME: '" + args[1] +
                             "' is not a C++ name (a letter or '_', then letters, digits or '_')");
    if (mode == "region") {
        const Sources sources{args[2], args[3], args[4], args[5]};
        if (std::string refusal = io::output_refusal(args[1], {args[2], args[3], args[4], args[5]});
            !refusal.empty())
            return program.fail(args[1], refusal);
        return region(args[1], sources);
    }
    if (std::string refusal = io::output_refusal(args[2], {args[3]}); !refusal.empty())
        return program.fail(args[2], refusal);
    return byte_array(args[1], args[2], args[3]);
}
