// intro-textconv: converts the editable font and page sources into the
// stored forms the intro links in.
//
//   intro-textconv font FONT.txt OUT.bin      the 5,120-byte font strip
//   intro-textconv pages [--font FONT.txt] PAGES.txt OUT.bin
//                                             the 800-byte page text; every
//                                             character but the space must
//                                             have ink in the font (the
//                                             stock resources/font.txt
//                                             unless --font names another)
//   intro-textconv preview FONT.txt PAGES.txt OUT.png
//                                             the four pages as the panel
//                                             shows them, and every glyph
//
// A source that cannot be stored is reported as one line on stderr,
// "intro-textconv: file:line: reason", exit 1. An output that is one of the
// inputs is refused. A regular output file is written to a temporary file and
// renamed into place, so a failed run leaves no output behind; a symbolic
// link's target is replaced that way, and a device or FIFO is written
// straight through.
#include <string>
#include <vector>

#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/text/textconv.h"

namespace {

constexpr io::Program program{
    "intro-textconv",
    "intro-textconv font FONT.txt OUT.bin | pages [--font FONT.txt] PAGES.txt OUT.bin | "
    "preview FONT.txt PAGES.txt OUT.png",
    "Writes the stored forms the intro links in. An output that is an input is\n"
    "refused; a symbolic link's target is replaced; a device or FIFO is written\n"
    "straight through.\n"};

// Far beyond any real source; keeps a mistaken argument such as /dev/zero
// from reading forever.
constexpr std::size_t max_source_size = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    if (io::Program::asks_for_help(args)) return program.help();
    if (args.empty()) return program.usage();
    const std::string& mode = args[0];
    if (io::is_option(mode)) return program.usage(io::unknown_option(mode));
    if (mode != "font" && mode != "pages" && mode != "preview")
        return program.usage(io::unknown_command(mode));
    std::vector<std::string> inputs(args.begin() + 1, args.end());
    std::string font_path;
    if (mode == "pages") {
        font_path = INTRO_DEFAULT_FONT;
        if (!inputs.empty() && inputs[0] == "--font") {
            if (inputs.size() < 2) return program.usage(io::needs_value("--font"));
            if (inputs[1].empty()) return program.usage(io::empty_value("--font"));
            font_path = inputs[1];
            inputs.erase(inputs.begin(), inputs.begin() + 2);
            if (!inputs.empty() && inputs[0] == "--font")
                return program.usage(io::given_twice("--font"));
        }
    }
    const std::string fault =
        mode == "font"    ? io::check_positionals(inputs, {"FONT.txt", "OUT.bin"})
        : mode == "pages" ? io::check_positionals(inputs, {"PAGES.txt", "OUT.bin"})
                          : io::check_positionals(inputs, {"FONT.txt", "PAGES.txt", "OUT.png"});
    if (!fault.empty()) return program.usage(fault);

    const std::string output = inputs.back();
    inputs.pop_back();
    if (!font_path.empty()) inputs.insert(inputs.begin(), font_path);
    if (std::string refusal = io::output_refusal(output, inputs); !refusal.empty())
        return program.fail(output, refusal);

    std::vector<std::string> sources(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (std::string reason = io::read_input(inputs[i], max_source_size, sources[i]);
            !reason.empty())
            return program.fail(inputs[i], reason);

    // Every mode but `font` reads the font first: the pages are checked
    // against its glyphs.
    std::vector<std::uint8_t> data, strip, text;
    std::string reason = text::convert_font(inputs[0], sources[0], mode == "font" ? data : strip);
    if (reason.empty() && mode != "font")
        reason = text::convert_pages(inputs[1], sources[1], strip, mode == "pages" ? data : text);
    if (reason.empty() && mode == "preview")
        if (std::string e = text::encode_preview_png(text::render_preview(strip, text), 2, data);
            !e.empty())
            reason = output + ": " + e;
    if (!reason.empty()) return program.fail(reason);
    if (reason = io::write_output(output, data); !reason.empty())
        return program.fail(output, reason);
    return 0;
}
