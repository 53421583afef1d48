// intro-iff: converts the logo between palette PNG (for paint programs) and
// the IFF "PBM " file the intro stores, and checks that a file will show.
//
// A picture may use any palette entry except 56-63, which the intro keeps for
// the text panel. to-png converts only what check passes. An output that is
// a symbolic link replaces the link's target; one that is a device or FIFO
// is written straight through; an output that is the input is refused.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/png/png_io.h"

namespace {

constexpr io::Program program{
    "intro-iff", "intro-iff from-png IN.png OUT.iff | to-png IN.iff OUT.png | check IN.iff",
    "A picture may use any palette entry but 56-63, the text panel's. to-png\n"
    "converts only what check passes. An output that is the input is refused; a\n"
    "symbolic link's target is replaced; a device or FIFO is written straight through.\n"};

int fail(const std::string& path, const std::string& message) {
    return program.fail(path, message);
}

int print_faults(const std::string& path, const std::vector<iff::Fault>& faults) {
    for (const iff::Fault& f : faults)
        program.fail(path, f.message);
    return faults.empty() ? 0 : io::exit_failure;
}

int from_png(const std::string& in, const std::string& out) {
    if (std::string refusal = io::output_refusal(out, {in}); !refusal.empty())
        return fail(out, refusal);
    iff::Bytes data;
    if (std::string error = io::read_input(in, data); !error.empty()) return fail(in, error);
    png::PngResult png = png::decode_png(data);
    if (!png.ok) return fail(in, png.error);
    if (png.picture.width != iff::kWidth || png.picture.height != iff::kHeight)
        return fail(in, "the picture is " + std::to_string(png.picture.width) + "x" +
                            std::to_string(png.picture.height) + "; the intro's picture must be " +
                            std::to_string(iff::kWidth) + "x" + std::to_string(iff::kHeight));
    if (png.palette_entries != palette_entries)
        return fail(in, "the palette has " + std::to_string(png.palette_entries) +
                            " entries; the intro loads all " + std::to_string(palette_entries) +
                            " (" + std::to_string(iff::kPanelFirstColour) + "-" +
                            std::to_string(iff::kPanelLastColour) + " colour the text panel)");
    if (std::string colour = iff::panel_colour_fault(png.picture.pixels); !colour.empty())
        return fail(in, colour);
    const iff::Bytes file = iff::build(png.picture);
    const std::vector<iff::Fault> faults = iff::check(file);
    if (!faults.empty()) {
        for (const iff::Fault& f : faults)
            program.fail(out, "not written, the intro could not show it: " + f.message);
        return io::exit_failure;
    }
    if (std::string error = io::write_output(out, file); !error.empty()) return fail(out, error);
    return 0;
}

int to_png(const std::string& in, const std::string& out) {
    if (std::string refusal = io::output_refusal(out, {in}); !refusal.empty())
        return fail(out, refusal);
    iff::Bytes data;
    if (std::string error = io::read_input(in, data); !error.empty()) return fail(in, error);
    // A picture the intro could not show converts to one it shows wrongly
    // (a short colour map as black, say): refuse it for the check's reasons.
    if (print_faults(in, iff::check(data)) != 0) return 1;
    const iff::ReadResult r = iff::read(data);
    if (!r.ok) return fail(in, r.error);
    iff::Bytes png;
    if (std::string error = png::encode_png(r.picture, png); !error.empty())
        return fail(out, error);
    if (std::string error = io::write_output(out, png); !error.empty()) return fail(out, error);
    return 0;
}

int check(const std::string& in) {
    iff::Bytes data;
    if (std::string error = io::read_input(in, data); !error.empty()) return fail(in, error);
    return print_faults(in, iff::check(data));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    if (io::Program::asks_for_help(args)) return program.help();
    if (args.empty()) return program.usage();
    const std::string& command = args[0];
    if (io::is_option(command)) return program.usage(io::unknown_option(command));
    if (command != "from-png" && command != "to-png" && command != "check")
        return program.usage(io::unknown_command(command));
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const std::string e = command == "from-png" ? io::check_positionals(rest, {"IN.png", "OUT.iff"})
                          : command == "to-png" ? io::check_positionals(rest, {"IN.iff", "OUT.png"})
                                                : io::check_positionals(rest, {"IN.iff"});
    if (!e.empty()) return program.usage(e);
    if (command == "from-png") return from_png(args[1], args[2]);
    if (command == "to-png") return to_png(args[1], args[2]);
    return check(args[1]);
}
