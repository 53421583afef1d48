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
// A source that cannot be stored is reported as one "file:line: reason" line
// on stderr with a non-zero exit. An output that is one of the inputs is
// refused. A regular output file is written to a temporary file and renamed
// into place, so a failed run leaves no output behind; a symbolic link's
// target is replaced that way, and a device or FIFO is written straight
// through.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/io/output_file.h"
#include "lib/text/textconv.h"

namespace {

constexpr const char* usage =
    "usage: intro-textconv font FONT.txt OUT.bin | pages [--font FONT.txt] PAGES.txt OUT.bin | "
    "preview FONT.txt PAGES.txt OUT.png";

// Far beyond any real source; keeps a mistaken argument such as /dev/zero
// from reading forever.
constexpr std::size_t max_source_size = 1 << 20;

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

bool read_source(const std::string& path, std::string& text, std::string& reason) {
    if (tool_io::read_input(path, max_source_size, text, reason)) return true;
    reason = "intro-textconv: cannot read " + path + ": " + reason;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "%s\n"
            "Writes the stored forms the intro links in. An output that is an input is\n"
            "refused; a symbolic link's target is replaced; a device or FIFO is written\n"
            "straight through.\n",
            usage);
        return 0;
    }
    if (argc < 2) return fail(usage);
    const std::string mode = argv[1];
    std::vector<std::string> inputs(argv + 2, argv + argc);
    std::string font_path;
    if (mode == "pages") {
        font_path = INTRO_DEFAULT_FONT;
        if (!inputs.empty() && inputs[0] == "--font") {
            if (inputs.size() < 2) return fail(usage);
            font_path = inputs[1];
            inputs.erase(inputs.begin(), inputs.begin() + 2);
        }
    }
    const std::size_t expected_args = mode == "preview" ? 3 : 2;
    if ((mode != "font" && mode != "pages" && mode != "preview") || inputs.size() != expected_args)
        return fail(usage);

    const std::string output = inputs.back();
    inputs.pop_back();
    if (!font_path.empty()) inputs.insert(inputs.begin(), font_path);
    for (const std::string& input : inputs)
        if (tool_io::same_file(output, input))
            return fail("intro-textconv: the output " + output + " would overwrite an input");

    std::vector<std::string> sources(inputs.size());
    std::string reason;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!read_source(inputs[i], sources[i], reason)) return fail(reason);

    // Every mode but `font` reads the font first: the pages are checked
    // against its glyphs.
    std::vector<std::uint8_t> data, strip, text;
    reason = textconv::convert_font(inputs[0], sources[0], mode == "font" ? data : strip);
    if (reason.empty() && mode != "font")
        reason =
            textconv::convert_pages(inputs[1], sources[1], strip, mode == "pages" ? data : text);
    if (reason.empty() && mode == "preview")
        if (std::string e =
                textconv::encode_preview_png(textconv::render_preview(strip, text), 2, data);
            !e.empty())
            reason = output + ": " + e;
    if (!reason.empty()) return fail(reason);
    if (!tool_io::write_output(output, data, reason))
        return fail("intro-textconv: cannot write " + output + ": " + reason);
    return 0;
}
