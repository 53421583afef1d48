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
#include <string>
#include <vector>

#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/maker/maker.h"

namespace {

constexpr tool_io::Program program{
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
    if (std::string error = tool_io::write_output(path, {p, text.size()}); !error.empty())
        return program.fail(path, error);
    return 0;
}

int region(const std::string& out, const make::Inputs& inputs) {
    make::Stored stored;
    if (std::string error = make::make_stored(inputs, nullptr, stored); !error.empty())
        return program.fail(error);
    const make::Bytes region = make::build_region(stored);
    if (region.size() > segment::region_limit)
        return program.fail(out, "not written: the resources take " +
                                     make::grouped(static_cast<uint32_t>(region.size())) +
                                     " bytes, more than a segment holds");
    return write(out, make::region_source(region, "the resources' sources"));
}

int bytes(const std::string& name, const std::string& out, const std::string& file) {
    make::Bytes bytes;
    if (std::string error = tool_io::read_input(file, bytes); !error.empty())
        return program.fail(file, error);
    return write(out, make::bytes_source(bytes, name, file));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = tool_io::arguments(argc, argv);
    if (tool_io::Program::asks_for_help(args)) return program.help();
    if (args.empty()) return program.usage();
    const std::string& mode = args[0];
    if (tool_io::is_option(mode)) return program.usage(tool_io::unknown_option(mode));
    if (mode != "region" && mode != "bytes") return program.usage(tool_io::unknown_command(mode));
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::string e =
            mode == "region"
                ? tool_io::check_positionals(rest, {"OUT.cpp", "LOGO", "FONT", "PAGES", "MESSAGE"})
                : tool_io::check_positionals(rest, {"NAME", "OUT.cpp", "FILE"});
        !e.empty())
        return program.usage(e);
    if (mode == "bytes" && !is_identifier(args[1]))
        return program.usage("NAME: '" + args[1] +
                             "' is not a C++ name (a letter or '_', then letters, digits or '_')");
    if (mode == "region") {
        make::Inputs inputs;
        inputs.logo = args[2];
        inputs.font = args[3];
        inputs.pages = args[4];
        inputs.message = args[5];
        if (std::string refusal =
                tool_io::output_refusal(args[1], {args[2], args[3], args[4], args[5]});
            !refusal.empty())
            return program.fail(args[1], refusal);
        return region(args[1], inputs);
    }
    if (std::string refusal = tool_io::output_refusal(args[2], {args[3]}); !refusal.empty())
        return program.fail(args[2], refusal);
    return bytes(args[1], args[2], args[3]);
}
