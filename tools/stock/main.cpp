// intro-stock: the build's side of intro-make.
//
//   intro-stock region OUT.cpp LOGO.iff FONT.txt PAGES.txt MESSAGE.txt
//       the stock resource region for the core, converted exactly as
//       intro-make converts its inputs, so that intro-make given these
//       sources makes the built INTRO.EXE byte for byte
//   intro-stock bytes NAME OUT.cpp FILE
//       FILE as a byte array NAME (and NAME_size) for a host tool
//
// Errors are one line "file[:line]: reason"; the output is written to a
// temporary file and renamed, so a failed run leaves nothing behind.
#include <cstdio>
#include <string>

#include "lib/io/output_file.h"
#include "lib/maker/maker.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "intro-stock: %s\n", message.c_str());
    return 1;
}

int write(const std::string& path, const std::string& text) {
    std::string error;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!tool_io::write_output(path, {p, text.size()}, error)) return fail(path + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "region" && argc == 7) {
        make::Inputs inputs;
        inputs.logo = argv[3];
        inputs.font = argv[4];
        inputs.pages = argv[5];
        inputs.message = argv[6];
        make::Stored stored;
        if (std::string error = make::make_stored(inputs, nullptr, stored); !error.empty())
            return fail(error);
        const make::Bytes region = make::build_region(stored);
        if (region.size() > segment::region_limit)
            return fail("the resources take " +
                        make::grouped(static_cast<uint32_t>(region.size())) +
                        " bytes, more than a segment holds");
        return write(argv[2], make::region_source(region, "the resources' sources"));
    }
    if (mode == "bytes" && argc == 5) {
        make::Bytes bytes;
        std::string error;
        if (!tool_io::read_input(argv[4], bytes, error))
            return fail(std::string(argv[4]) + ": " + error);
        return write(argv[3], make::bytes_source(bytes, argv[2], argv[4]));
    }
    return fail(
        "usage: intro-stock region OUT.cpp LOGO FONT PAGES MESSAGE | bytes NAME OUT.cpp FILE");
}
