// intro-logo: draws the board's logo and writes it as a palette PNG.
#include <cstdio>
#include <string>

#include "lib/iff/png_io.h"
#include "lib/io/output_file.h"
#include "lib/stock_logo/logo.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: intro-logo OUT.png\n");
        return 2;
    }
    iff::Bytes png;
    std::string error;
    if (!iff::encode_png(logo::draw(), png, error) || !tool_io::write_output(argv[1], png, error)) {
        std::fprintf(stderr, "intro-logo: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
