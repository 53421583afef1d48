// intro-logo: draws the board's logo and writes it as a palette PNG.
#include <string>
#include <vector>

#include "lib/io/output_file.h"
#include "lib/io/program.h"
#include "lib/png/png_io.h"
#include "lib/stock_logo/logo.h"

namespace {

constexpr io::Program program{
    "intro-logo", "intro-logo OUT.png",
    "Draws the stock logo as a 320 x 200 palette PNG; resources/logo.png is its output.\n"};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = io::arguments(argc, argv);
    // Help is tested first, so a call that asks for it is not turned away by the argument checks
    // below.
    if (io::Program::asks_for_help(args)) return program.help();
    if (args.empty()) return program.usage();
    if (std::string e = io::check_positionals(args, {"OUT.png"}); !e.empty())
        return program.usage(e);
    const std::string& out = args[0];
    // Asked before anything is drawn, so a refused path ends the run with no picture made.
    if (std::string refusal = io::output_refusal(out); !refusal.empty())
        return program.fail(out, refusal);
    iff::Bytes png;
    std::string error = png::encode_png(stock_logo::draw(), png);
    // Written only when encoding left the error empty, so a failed encoding does not touch the
    // output; the check below reports either step's failure.
    if (error.empty()) error = io::write_output(out, png);
    if (!error.empty()) return program.fail(out, error);
    return 0;
}
