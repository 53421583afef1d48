// The browser tests' picture files, written by the same encoders as the C++
// tests' (tests/support/picture_files.h: libpng's and giflib's), so that the
// tests in JavaScript hand-write no PNG or GIF of their own. A test gives
// the shape in the arguments and the samples on stdin, and gets the file on
// stdout.
//
//   web_pictures png WIDTH HEIGHT COLOUR_TYPE DEPTH [palette=HEX] [trns=HEX] [gamma=G]
//       stdin: the rows as libpng takes them (depths under 8 packed, 16-bit
//       samples big-endian), top to bottom
//   web_pictures gif WIDTH HEIGHT COLOURS_HEX FRAME...
//       FRAME: LEFT,TOP,WIDTH,HEIGHT,TRANSPARENT (-1: none); stdin: each
//       frame's palette indexes in turn
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"

namespace {

using testing_support::Bytes;

[[noreturn]] void usage() {
    std::fputs(
        "usage: web_pictures png WIDTH HEIGHT COLOUR_TYPE DEPTH [palette=HEX] [trns=HEX] "
        "[gamma=G] <SAMPLES >FILE\n"
        "       web_pictures gif WIDTH HEIGHT COLOURS_HEX LEFT,TOP,WIDTH,HEIGHT,TRANSPARENT... "
        "<PIXELS >FILE\n",
        stderr);
    std::exit(2);
}

int number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') usage();
    return static_cast<int>(value);
}

Bytes hex(const std::string& text) {
    if (text.size() % 2 != 0) usage();
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16)));
        if (*end != '\0') usage();
    }
    return bytes;
}

Bytes read_stdin() {
    Bytes bytes;
    std::uint8_t block[65536];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, stdin)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

Bytes png(const std::vector<std::string>& args) {
    if (args.size() < 4) usage();
    testing_support::PngShape shape;
    shape.width = static_cast<std::uint32_t>(number(args[0]));
    shape.height = static_cast<std::uint32_t>(number(args[1]));
    shape.colour_type = number(args[2]);
    shape.bit_depth = number(args[3]);
    for (std::size_t i = 4; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("palette=", 0) == 0)
            shape.palette = hex(a.substr(8));
        else if (a.rfind("trns=", 0) == 0)
            shape.trns = hex(a.substr(5));
        else if (a.rfind("gamma=", 0) == 0)
            shape.gamma = std::strtod(a.c_str() + 6, nullptr);
        else
            usage();
    }
    shape.samples = read_stdin();
    return testing_support::png_file(shape);
}

Bytes gif(const std::vector<std::string>& args) {
    if (args.size() < 4) usage();
    testing_support::GifShape shape;
    shape.width = number(args[0]);
    shape.height = number(args[1]);
    shape.colours = hex(args[2]);
    const Bytes pixels = read_stdin();
    std::size_t at = 0;
    for (std::size_t i = 3; i < args.size(); ++i) {
        std::vector<int> fields;
        std::string field;
        for (const char c : args[i] + ",") {
            if (c != ',') {
                field += c;
                continue;
            }
            fields.push_back(number(field));
            field.clear();
        }
        if (fields.size() != 5) usage();
        testing_support::GifFrame frame;
        frame.left = fields[0];
        frame.top = fields[1];
        frame.width = fields[2];
        frame.height = fields[3];
        frame.transparent = fields[4];
        const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
        if (pixels.size() - at < count) usage();
        frame.pixels.assign(pixels.begin() + static_cast<long>(at),
                            pixels.begin() + static_cast<long>(at + count));
        at += count;
        shape.frames.push_back(frame);
    }
    return testing_support::gif_file(shape);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    const std::string kind = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (kind != "png" && kind != "gif") usage();
    Bytes file;
    try {
        file = kind == "png" ? png(args) : gif(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "web_pictures: %s\n", e.what());
        return 1;
    }
    if (std::fwrite(file.data(), 1, file.size(), stdout) != file.size() ||
        std::fflush(stdout) != 0) {
        std::fputs("web_pictures: stdout: could not be written\n", stderr);
        return 1;
    }
    return 0;
}
