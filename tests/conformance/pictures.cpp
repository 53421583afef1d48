// The conformance set's host side: the pictures, written by the libraries'
// own encoders (tests/support/picture_files.h), and each decoded as
// intro-make reads a logo (maker::read_logo), into what conformance.mjs
// compares with the maker module's decoding of the same file.
//
//   conformance_pictures write DIR         the set, one file a picture
//   conformance_pictures decode FILE OUT   FILE decoded: OUT holds "error\n"
//                                          and the refusal, or "rgba\n" and
//                                          the pixels as the maker page's
//                                          maker_logo_rgba gives them
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "lib/maker/logo.h"
#include "tests/support/picture_files.h"

namespace {

using testing_support::Bytes;
constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 200;

// A pattern that shows a swapped channel, a shifted row or a lost sample.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c) + ((x ^ y) & 0x1F)) & 0xFF);
}

testing_support::PngShape png_shape(int colour_type, int depth, int channels) {
    testing_support::PngShape s;
    s.width = width;
    s.height = height;
    s.colour_type = colour_type;
    s.bit_depth = depth;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < depth / 8; ++b)
                    s.samples.push_back(b == 0 ? sample(x, y, c) : sample(y, x, c));
    return s;
}

testing_support::PngShape palette_png() {
    testing_support::PngShape s = png_shape(PNG_COLOR_TYPE_PALETTE, 8, 1);
    for (int i = 0; i < 256; ++i) {
        s.palette.push_back(static_cast<std::uint8_t>(i == 0 ? 0x00 : i));
        s.palette.push_back(static_cast<std::uint8_t>(i == 0 ? 0x80 : 255 - i));
        s.palette.push_back(static_cast<std::uint8_t>(i == 0 ? 0xFF : (i * 7) & 0xFF));
    }
    return s;
}

struct Picture {
    const char* name;
    Bytes file;
};

std::vector<Picture> pictures() {
    std::vector<Picture> out;
    {
        testing_support::PngShape s = palette_png();
        s.gamma = 1.0;
        out.push_back({"palette-gama.png", testing_support::png_file(s)});
    }
    out.push_back({"grey16.png", testing_support::png_file(png_shape(PNG_COLOR_TYPE_GRAY, 16, 1))});
    {
        testing_support::PngShape s = palette_png();
        s.trns = Bytes{0x00, 0x40, 0x80, 0xC0, 0xFF, 0x10};
        out.push_back({"palette-trns.png", testing_support::png_file(s)});
    }
    {
        testing_support::PngShape s = png_shape(PNG_COLOR_TYPE_RGB, 8, 3);
        s.interlaced = true;
        out.push_back({"interlaced.png", testing_support::png_file(s)});
    }
    {
        testing_support::PngShape s = png_shape(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4);
        s.gamma = 0.5;
        out.push_back({"rgba-gama.png", testing_support::png_file(s)});
    }
    {
        // A frame smaller than its screen, off its corner, with a
        // transparent entry: what the screen shows around and through it.
        testing_support::GifShape s;
        s.width = width;
        s.height = height;
        for (int i = 0; i < 256; ++i) {
            s.colours.push_back(static_cast<std::uint8_t>(i));
            s.colours.push_back(static_cast<std::uint8_t>(255 - i));
            s.colours.push_back(static_cast<std::uint8_t>(i * 3));
        }
        testing_support::GifFrame f;
        f.left = 17;
        f.top = 9;
        f.width = 250;
        f.height = 150;
        f.transparent = 5;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                f.pixels.push_back(sample(x, y, 0) % 32);
        s.frames.push_back(f);
        out.push_back({"partial-transparent.gif", testing_support::gif_file(s)});
    }
    {
        testing_support::JpegShape s;
        s.width = width;
        s.height = height;
        s.components = 3;
        s.progressive = true;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    s.samples.push_back(sample(x, y, c));
        out.push_back({"progressive.jpg", testing_support::jpeg_file(s)});
        // Cut in its scans: what the decoder makes of the rest, or its refusal.
        Bytes cut = out.back().file;
        cut.resize(cut.size() / 2);
        out.push_back({"damaged.jpg", cut});
    }
    {
        testing_support::JpegShape s;
        s.width = width;
        s.height = height;
        s.components = 4;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    s.samples.push_back(sample(x, y, c));
        out.push_back({"cmyk.jpg", testing_support::jpeg_file(s)});
    }
    {
        // A PNG whose image data is cut short and one byte of it changed.
        Bytes damaged = testing_support::png_file(png_shape(PNG_COLOR_TYPE_RGB, 8, 3));
        damaged.resize(damaged.size() * 2 / 3);
        damaged[damaged.size() / 2] ^= 0x5A;
        out.push_back({"damaged.png", damaged});
    }
    return out;
}

bool write_file(const std::string& path, const std::string& head, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// maker_web.cpp's maker_logo_rgba, on the host.
Bytes rgba_of(const maker::Logo& logo) {
    const iff::Picture* p = &logo.picture;
    iff::ReadResult stored;
    if (logo.iff) {
        stored = iff::read(*logo.iff);
        if (!stored.ok) return {};
        p = &stored.picture;
    } else if (logo.ordinary) {
        return logo.ordinary->rgba();
    }
    Bytes rgba(p->pixels.size() * 4);
    for (std::size_t i = 0; i < p->pixels.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + c] = p->cmap[p->pixels[i] * 3u + c];
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) {
        for (const Picture& p : pictures()) {
            const std::string path = std::string(argv[2]) + "/" + p.name;
            if (!write_file(path, "", p.file)) {
                std::fprintf(stderr, "conformance_pictures: %s: cannot write it\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (command == "decode" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = argv[2];
        name = name.substr(name.find_last_of('/') + 1);
        maker::Logo logo;
        const std::string error = maker::read_logo(name, file, logo);
        const bool ok = error.empty() ? write_file(argv[3], "rgba\n", rgba_of(logo))
                                      : write_file(argv[3], "error\n" + error, {});
        if (!ok) {
            std::fprintf(stderr, "conformance_pictures: %s: cannot write it\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: conformance_pictures write DIR | conformance_pictures decode FILE OUT\n");
    return 2;
}
