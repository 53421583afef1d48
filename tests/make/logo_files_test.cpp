// The logo's picture files as intro-make reads them (and the maker page's
// module, which compiles the same code): the size from the header for every
// format, the colours a viewer shows, GIF and JPEG, damaged files in words
// that say what the file is, and a decompression bomb read no further than
// its rows.
#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "lib/decode/decode.h"
#include "lib/exe/exe.h"
#include "lib/maker/logo.h"
#include "lib/png/png_io.h"
#include "tests/support/make_support.h"
#include "tests/support/picture_files.h"

namespace {

using namespace make_test;
using testing_support::Bytes;
using testing_support::GifFrame;
using testing_support::GifShape;
using testing_support::JpegShape;
using testing_support::PngShape;

constexpr std::uint32_t W = 320, H = 200;

// `pixels` counts how often the group `sample` is repeated, not bytes: 64,000 pixels of a
// four-byte CMYK sample make 256,000 bytes.
Bytes filled(std::size_t pixels, std::initializer_list<std::uint8_t> sample) {
    Bytes out;
    out.reserve(pixels * sample.size());
    for (std::size_t i = 0; i < pixels; ++i)
        out.insert(out.end(), sample);
    return out;
}

// A flat picture of the intro's size, one sample repeated.
PngShape flat_png(int colour_type, int depth, std::initializer_list<std::uint8_t> sample) {
    // One sample goes in per pixel whatever the depth, so the 1-bit case passes 64,000 bytes where
    // packed rows need 40 x 200 = 8,000. The bytes are alike, so it does not matter where a row
    // starts among them.
    PngShape shape;
    shape.width = W;
    shape.height = H;
    shape.colour_type = colour_type;
    shape.bit_depth = depth;
    shape.samples = filled(std::size_t{W} * H, sample);
    return shape;
}

// Each pixel has index 0, so a test sees just the first palette entry, after gamma or transparency
// has acted on it. Within this namespace the name hides the two-argument palette_png of
// make_support.h.
PngShape palette_png(Bytes palette) {
    PngShape shape = flat_png(PNG_COLOR_TYPE_PALETTE, 8, {0});
    shape.palette = std::move(palette);
    return shape;
}

// Bytes are widened to 32 bits before the shift, so a first byte of 0x80 or more does not land in
// the sign bit of an int.
std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Writes the low `bytes` bytes of `v`, highest first: 20000 is 0x4E20, so two bytes give 4E 20 and
// four give 00 00 4E 20.
void put_big_endian(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// `png` with its IHDR saying `width` x `height` (its CRC made anew).
Bytes png_saying(Bytes png, std::uint32_t width, std::uint32_t height) {
    // The signature takes 8 bytes and IHDR's length and type 8 more, so the width is at 16 and the
    // height at 20. The CRC at 29 covers the type and the 13 data bytes, 17 from offset 12, and so
    // must be computed after both sizes are in place.
    put_big_endian(&png[16], width, 4);
    put_big_endian(&png[20], height, 4);
    put_big_endian(&png[29], static_cast<std::uint32_t>(crc32(0, &png[12], 17)), 4);
    return png;
}

// `jpeg` with its frame header saying `width` x `height`.
Bytes jpeg_saying(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    // The search starts after the two-byte start marker and takes the first FF C0 (baseline) or FF
    // C2 (progressive) pair as the frame header. It compares bytes without stepping by segment, so
    // no such pair may come earlier in the file. The bound keeps the last byte written, i + 8,
    // inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come a two-byte length and one byte of precision, then the height
            // before the width, the reverse of PNG's order.
            put_big_endian(&jpeg[i + 5], height, 2);
            put_big_endian(&jpeg[i + 7], width, 2);
            return jpeg;
        }
    // ADD_FAILURE marks the test failed but carries on, which a helper that returns a value needs:
    // the ASSERT macros return void.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// `png` with a chunk put right after its IHDR, as libpng's writer would not
// (an sRGB file's gAMA that disagrees with it).
Bytes with_chunk(Bytes png, const char* type, const Bytes& data) {
    Bytes chunk;
    // PNG stores the length and the CRC as four bytes, highest first.
    const auto put = [&chunk](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put(static_cast<std::uint32_t>(data.size()));
    // `type` must have at least four characters, as exactly four are copied.
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC leaves out the length field, so it starts at byte 4 and runs over the type and the
    // data. With gAMA's four data bytes that is 8 bytes.
    put(static_cast<std::uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(data.size() + 4))));
    // IHDR ends at 33: 8 bytes of signature, then 4 + 4 + 13 + 4 for the chunk.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// A chunk's CRC spoilt, the first of `type`.
Bytes with_bad_crc(Bytes png, const char* type) {
    // Steps from chunk to chunk, each being its data plus 12 bytes of length, type and CRC. IHDR
    // at 8 with 13 data bytes puts the next chunk at 8 + 25 = 33. The file must be well formed,
    // since the lengths read from it are used as they are.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big_endian(&png[at]);
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            // Flipping the eight bits of the CRC's first byte makes it differ from the right value
            // whatever that was, and leaves the chunk's data intact.
            png[at + 8 + length] ^= 0xFF;
            return png;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return png;
}

// `png` with its image data, all IDAT chunks' joined, replaced by what
// `change` makes of it, in one IDAT chunk with a right CRC.
Bytes with_idat(const Bytes& png, const std::function<Bytes(Bytes)>& change) {
    Bytes before, data, after;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big_endian(&png[at]);
        const auto chunk = png.begin() + static_cast<long>(at);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), chunk + 8, chunk + 8 + length);
        else
            (data.empty() ? before : after)
                .insert((data.empty() ? before : after).end(), chunk, chunk + 12 + length);
        at += 12 + length;
    }
    const Bytes idat = change(std::move(data));
    // Room for everything first: growing a vector of a few bytes by insert
    // sets off a false -Warray-bounds in GCC 12 at -O3.
    Bytes out;
    out.reserve(png.size() + idat.size() + 12);
    out.insert(out.end(), png.begin(), png.begin() + 8);
    out.insert(out.end(), before.begin(), before.end());
    Bytes chunk;
    chunk.reserve(idat.size() + 12);
    chunk.resize(8);
    put_big_endian(chunk.data(), static_cast<std::uint32_t>(idat.size()), 4);
    std::memcpy(&chunk[4], "IDAT", 4);
    chunk.insert(chunk.end(), idat.begin(), idat.end());
    chunk.resize(chunk.size() + 4);
    put_big_endian(
        &chunk[chunk.size() - 4],
        static_cast<std::uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(idat.size() + 4))), 4);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

// A zlib stream of the first `keep` bytes of what `zlib` inflates to.
Bytes reflated(const Bytes& zlib, std::size_t keep) {
    Bytes raw(keep);
    uLongf size = static_cast<uLongf>(keep);
    uncompress(raw.data(), &size, zlib.data(), static_cast<uLong>(zlib.size()));
    raw.resize(size);
    Bytes out(compressBound(static_cast<uLong>(raw.size())));
    uLongf out_size = static_cast<uLongf>(out.size());
    compress(out.data(), &out_size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(out_size);
    return out;
}

// Screen and frame get the same size here. A test that wants them to differ changes the shape
// afterwards, as the 20000 x 20000 case does with the screen alone.
GifShape one_frame_gif(int width, int height, Bytes colours, Bytes pixels) {
    GifShape shape;
    shape.width = width;
    shape.height = height;
    shape.colours = std::move(colours);
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = std::move(pixels);
    shape.frames.push_back(std::move(frame));
    return shape;
}

// Splits each 0xRRGGBB into three bytes, red first: 0xFF4000 becomes FF 40 00.
Bytes colours_of(std::initializer_list<std::uint32_t> rgb) {
    Bytes out;
    for (const std::uint32_t c : rgb)
        out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16),
                               static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    return out;
}

// Scratch::write and rgb_png deal in std::string and the decoders in Bytes; this and bytes() below
// convert between them without changing a byte.
std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Gives pixel `pixel`, counted row by row, as 0xRRGGBB from either form of a decoded picture. An
// indexed one goes through its colour map at three bytes an entry, so index 2 starts at byte 6;
// the other holds four bytes a pixel, whose alpha is not looked at. A pixel past the end throws
// from at(), which fails the test.
std::uint32_t colour_at(const decode::Shown& shown, std::size_t pixel) {
    const std::uint8_t* p = shown.indexed ? &shown.picture.cmap[shown.picture.pixels.at(pixel) * 3u]
                                          : &shown.rgba.at(pixel * 4);
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// The format is found from the file's bytes, with no name involved. `error` is overwritten on each
// call and is empty on success, so callers check it before they look at the picture.
decode::Shown shown_of(const Bytes& file, std::string& error) {
    decode::Shown shown;
    error = decode::read_picture(file, decode::format_of(file), shown);
    return shown;
}

TEST(LogoFiles, TheSizeComesFromTheHeaderForEveryFormat) {
    // Each claims 20,000 x 20,000 pixels in a few bytes, and is refused by
    // that claim before any of it is decoded (the page decoded such a PNG
    // for seconds and gigabytes, then said it was no PNG).
    const Bytes small_png = testing_support::png_file([] {
        PngShape s;
        s.width = s.height = 1;
        s.colour_type = PNG_COLOR_TYPE_GRAY;
        s.samples = {0};
        return s;
    }());
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"l.png", png_saying(small_png, 20000, 20000)},
        {"l.gif",
         [] {
             GifShape s = one_frame_gif(1, 1, colours_of({0, 0xFFFFFF}), {1});
             s.width = s.height = 20000;
             return testing_support::gif_file(s);
         }()},
        {"l.jpg",
         jpeg_saying(testing_support::jpeg_file({16, 8, 1, Bytes(128, 0x80)}), 20000, 20000)},
    };
    for (const auto& c : cases) {
        maker::Logo logo;
        EXPECT_EQ(maker::read_logo(c.name, c.file, logo),
                  std::string(c.name) +
                      ": the picture is 20000 x 20000; intro-make scales pictures of up to 8192 x "
                      "8192 to the intro's 320 x 200")
            << c.name << ", " << c.file.size() << " bytes";
    }
    EXPECT_LT(cases[0].file.size(), 80u);
}

TEST(LogoFiles, ColoursAreTheOnesAViewerShowsOnBlack) {
    // What Debian's firefox-esr and chromium show for each (firefox-esr
    // exactly, chromium within one level for the gAMA ones), over the
    // screen's black. Before, intro-make took untagged 16-bit samples as
    // linear light (#BABABA for the grey below) and dropped a palette's
    // transparency, and the page did neither as intro-make did.
    const auto gamma = [](PngShape s, double g) {
        // The shape is taken by value, so each case gets its own copy and the helpers can be
        // nested around flat_png or palette_png.
        s.gamma = g;
        return s;
    };
    const auto trns = [](PngShape s, Bytes t) {
        s.trns = std::move(t);
        return s;
    };
    // The gAMA cases follow value^(1 / (gAMA x 2.2)). For 0x82 at gAMA 1.0, (130 / 255)^(1 / 2.2)
    // is 0.736, and times 255 that is 188, or 0xBC; at gAMA 0.5 the exponent is 0.909 and the
    // result 138, or 0x8A. At 1/2.2 the exponent is 1 and nothing changes. Half alpha over black
    // is 255 x 128 / 255 = 0x80.
    const struct {
        const char* what;
        Bytes file;
        // Whether the picture keeps its palette indices. Palette PNGs do, even with tRNS or gAMA,
        // because the change is made to the entries; grey files do not, even at 1 bit.
        bool indexed;
        std::uint32_t colour;
    } cases[] = {
        {"16-bit grey, untagged: its high byte",
         testing_support::png_file(flat_png(PNG_COLOR_TYPE_GRAY, 16, {0x80, 0xFF})), false,
         0x808080},
        {"16-bit RGB, untagged",
         testing_support::png_file(
             flat_png(PNG_COLOR_TYPE_RGB, 16, {0x82, 0x82, 0x40, 0, 0xC0, 0x7F})),
         false, 0x8240C0},
        {"grey, gAMA 1.0: made brighter for the screen",
         testing_support::png_file(gamma(flat_png(PNG_COLOR_TYPE_GRAY, 8, {0x82}), 1.0)), false,
         0xBCBCBC},
        {"dark grey, gAMA 1.0",
         testing_support::png_file(gamma(flat_png(PNG_COLOR_TYPE_GRAY, 8, {0x10}), 1.0)), false,
         0x484848},
        {"16-bit grey, gAMA 1.0",
         testing_support::png_file(gamma(flat_png(PNG_COLOR_TYPE_GRAY, 16, {0x82, 0x82}), 1.0)),
         false, 0xBCBCBC},
        {"grey, gAMA 0.5",
         testing_support::png_file(gamma(flat_png(PNG_COLOR_TYPE_GRAY, 8, {0x82}), 0.5)), false,
         0x8A8A8A},
        {"grey, gAMA 1/2.2: the screen's own",
         testing_support::png_file(gamma(flat_png(PNG_COLOR_TYPE_GRAY, 8, {0x10}), 0.45455)), false,
         0x101010},
        {"grey, sRGB and gAMA 1.0: sRGB counts (as in chromium)",
         with_chunk(testing_support::png_file([&] {
                        // The inserted gAMA bytes are 0x000186A0 = 100000, which PNG reads as 1.0.
                        // If that chunk counted, the grey would come out as 0xBCBCBC, as in the
                        // case without sRGB, so 0x828282 shows which of the two won.
                        PngShape s = flat_png(PNG_COLOR_TYPE_GRAY, 8, {0x82});
                        s.srgb = true;
                        return s;
                    }()),
                    "gAMA", {0, 1, 0x86, 0xA0}),
         false, 0x828282},
        {"palette, gAMA 1.0: the entries made brighter",
         testing_support::png_file(gamma(palette_png(colours_of({0x828282})), 1.0)), true,
         0xBCBCBC},
        {"palette, tRNS half: the entry blended",
         testing_support::png_file(trns(palette_png(colours_of({0xFF0000})), {128})), true,
         0x800000},
        {"palette, tRNS clear: the entry black",
         testing_support::png_file(trns(palette_png(colours_of({0x33CC99})), {0})), true, 0},
        {"RGBA, half alpha",
         testing_support::png_file(flat_png(PNG_COLOR_TYPE_RGBA, 8, {255, 255, 255, 128})), false,
         0x808080},
        {"grey and alpha, clear",
         testing_support::png_file(flat_png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 0})), false, 0},
        {"RGB, its tRNS colour",
         testing_support::png_file(
             trns(flat_png(PNG_COLOR_TYPE_RGB, 8, {10, 20, 30}), {0, 10, 0, 20, 0, 30})),
         false, 0},
        {"grey, 1 bit", testing_support::png_file(flat_png(PNG_COLOR_TYPE_GRAY, 1, {0xFF})), false,
         0xFFFFFF},
        {"GIF: its colour map",
         testing_support::gif_file(
             one_frame_gif(W, H, colours_of({0x102030, 0xFFFFFF}), Bytes(W * H, 0))),
         true, 0x102030},
        {"GIF: its transparent entry black",
         [] {
             // The same picture as the case before, with entry 0 now transparent, so the expected
             // colour changes from 0x102030 to black while the picture stays indexed.
             GifShape s = one_frame_gif(W, H, colours_of({0x102030, 0xFFFFFF}), Bytes(W * H, 0));
             s.frames[0].transparent = 0;
             return testing_support::gif_file(s);
         }(),
         true, 0},
        {"JPEG, grey", testing_support::jpeg_file({int(W), int(H), 1, Bytes(W * H, 0x80)}), false,
         0x808080},
        {"JPEG, Adobe's inverted CMYK",
         testing_support::jpeg_file({int(W), int(H), 4, filled(W * H, {255, 127, 0, 255})}), false,
         0xFF7F00},
    };
    for (const auto& c : cases) {
        std::string error;
        const decode::Shown shown = shown_of(c.file, error);
        ASSERT_EQ(error, "") << c.what;
        EXPECT_EQ(shown.indexed, c.indexed) << c.what;
        EXPECT_EQ(colour_at(shown, 0), c.colour)
            << c.what << std::hex << ": " << colour_at(shown, 0);
        // The last pixel, number 63,999, is checked as well as the first, so a decode that stops
        // partway down the picture does not pass.
        EXPECT_EQ(colour_at(shown, std::size_t{W} * H - 1), c.colour) << c.what;
    }
}

TEST(LogoFiles, APalettesGammaIsTheOneItsSamplesWouldHave) {
    // Every entry of a grey ramp palette against the grey file of the same
    // 256 samples, at each gamma: the palette is converted from its PLTE as
    // stored, whatever libpng's revision does to the palette it hands back
    // (deb12u4 hands back the stored one, which a reader taking the palette
    // after its transformation showed unconverted).
    Bytes ramp;
    for (int v = 0; v < 256; ++v)
        ramp.insert(ramp.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    for (const double g : {1.0, 0.5, 0.8, 0.45455, 0.46, 2.0}) {
        PngShape palette = palette_png(ramp);
        PngShape grey = flat_png(PNG_COLOR_TYPE_GRAY, 8, {0});
        for (std::size_t i = 0; i < std::size_t{W} * H; ++i)
            palette.samples[i] = grey.samples[i] = static_cast<std::uint8_t>(i % 256);
        palette.gamma = grey.gamma = g;
        std::string error;
        const decode::Shown from_palette = shown_of(testing_support::png_file(palette), error);
        ASSERT_EQ(error, "") << g;
        const decode::Shown from_grey = shown_of(testing_support::png_file(grey), error);
        ASSERT_EQ(error, "") << g;
        ASSERT_TRUE(from_palette.indexed);
        for (std::size_t v = 0; v < 256; ++v)
            ASSERT_EQ(colour_at(from_palette, v), colour_at(from_grey, v))
                << "gAMA " << g << ", entry " << v;
    }
}

TEST(LogoFiles, InterlacingAndDepthsGiveThePixelsOfThePlainFile) {
    // A picture of stripes and a diagonal, in every row order and packing.
    const auto index = [](std::uint32_t x, std::uint32_t y) {
        // Gives 0 to 3, which fits both two bits and the palette of four. At (7, 12) it is 2 + 2 =
        // 4, so 0; at (5, 5) the diagonal adds one to 1 + 1, so 3.
        return static_cast<std::uint8_t>((x / 3 + y / 5 + (x == y ? 1 : 0)) % 4);
    };
    const Bytes palette = colours_of({0x000000, 0xFF4000, 0x00C0FF, 0xFFFFFF});
    std::string error;
    PngShape plain = palette_png(palette);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            plain.samples[y * W + x] = index(x, y);
    // The plain 8-bit file is decoded first and serves as the reference for the other encodings.
    const decode::Shown expected = shown_of(testing_support::png_file(plain), error);
    ASSERT_EQ(error, "");

    // The samples stay in plain row order; just the flag differs from the reference.
    PngShape interlaced = plain;
    interlaced.interlaced = true;
    PngShape two_bit = plain;
    two_bit.bit_depth = 2;
    // Four pixels share a byte, so a row is 80 bytes and the picture 16,000. As 320 divides by 4,
    // each row starts on a byte of its own and (y * W + x) / 4 finds the right one.
    two_bit.samples.assign(W / 4 * H, 0);
    // The leftmost of four pixels goes into the top two bits: the shift is 6, 4, 2, 0 for x % 4 =
    // 0, 1, 2, 3. The bytes must start at zero because the pixels are OR-ed in.
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            two_bit.samples[(y * W + x) / 4] |=
                static_cast<std::uint8_t>(index(x, y) << (6 - 2 * (x % 4)));
    PngShape interlaced_two_bit = two_bit;
    interlaced_two_bit.interlaced = true;
    GifShape gif = one_frame_gif(W, H, palette, plain.samples);
    GifShape interlaced_gif = gif;
    interlaced_gif.frames[0].interlaced = true;
    // An animation: the first frame counts.
    GifShape animation = gif;
    // The second frame is a copy refilled with index 3, so a reader that took it, or drew it over
    // the first, would give different pixels.
    animation.frames.push_back(animation.frames[0]);
    animation.frames[1].pixels.assign(W * H, 3);

    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"interlaced PNG", testing_support::png_file(interlaced)},
        {"2-bit PNG", testing_support::png_file(two_bit)},
        {"interlaced 2-bit PNG", testing_support::png_file(interlaced_two_bit)},
        {"GIF", testing_support::gif_file(gif)},
        {"interlaced GIF", testing_support::gif_file(interlaced_gif)},
        {"animated GIF", testing_support::gif_file(animation)},
    };
    for (const auto& c : cases) {
        const decode::Shown shown = shown_of(c.file, error);
        ASSERT_EQ(error, "") << c.what;
        ASSERT_TRUE(shown.indexed) << c.what;
        // This compares indices, not colours, so a decoder that reordered the palette would fail
        // here even if the picture looked the same.
        EXPECT_EQ(shown.picture.pixels, expected.picture.pixels) << c.what;
        // The first four pixels have indices 1, 0, 0 and 1, so this ties the first two palette
        // entries to their colours.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(colour_at(shown, static_cast<std::size_t>(i)),
                      colour_at(expected, static_cast<std::size_t>(i)))
                << c.what;
    }
}

TEST(LogoFiles, AnInterlacedPngOfAnySmallSizeIsWhole) {
    // Adam7 leaves passes empty at these sizes: the picture is whole when
    // its last row of the last pass that holds pixels has come.
    for (const auto& [w, h] : {std::pair{1u, 1u},
                               {1u, 2u},
                               {2u, 1u},
                               {1u, 9u},
                               {9u, 1u},
                               {3u, 7u},
                               {7u, 3u},
                               {5u, 5u},
                               {9u, 9u}}) {
        PngShape plain;
        plain.width = w;
        plain.height = h;
        plain.colour_type = PNG_COLOR_TYPE_PALETTE;
        plain.bit_depth = 8;
        plain.palette = colours_of({0, 0xFFFFFF, 0xFF0000});
        for (std::uint32_t i = 0; i < w * h; ++i)
            plain.samples.push_back(static_cast<std::uint8_t>(i % 3));
        PngShape interlaced = plain;
        interlaced.interlaced = true;
        std::string error;
        const decode::Shown shown = shown_of(testing_support::png_file(interlaced), error);
        ASSERT_EQ(error, "") << w << " x " << h;
        EXPECT_EQ(shown.picture.pixels, plain.samples) << w << " x " << h;
    }
}

TEST(LogoFiles, AGifFrameSmallerThanItsScreenShowsBlackAround) {
    GifShape shape;
    shape.width = W;
    shape.height = H;
    shape.colours = colours_of({0xFFFFFF, 0x2040A0});
    GifFrame frame;
    frame.left = 100;
    frame.top = 50;
    frame.width = 20;
    frame.height = 10;
    frame.pixels.assign(200, 1);
    // The white entry is the frame's transparent one: inside the frame too
    // it shows the black beneath.
    frame.transparent = 0;
    frame.pixels[1] = 0;
    shape.frames.push_back(frame);
    std::string error;
    const decode::Shown shown = shown_of(testing_support::gif_file(shape), error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(shown.indexed);
    EXPECT_EQ(colour_at(shown, 0), 0u);
    EXPECT_EQ(colour_at(shown, 50 * W + 100), 0x2040A0u);
    EXPECT_EQ(colour_at(shown, 50 * W + 101), 0u);
    EXPECT_EQ(colour_at(shown, 59 * W + 119), 0x2040A0u);
    EXPECT_EQ(colour_at(shown, 60 * W + 119), 0u);
    EXPECT_EQ(colour_at(shown, 59 * W + 120), 0u);
    for (std::size_t i = 3; i < shown.rgba.size(); i += 4)
        ASSERT_EQ(shown.rgba[i], 255) << "pixel " << i / 4 << " is not opaque";
}

TEST(LogoFiles, AJpegIsTheDecodedPictureOfEveryKindOfJpeg) {
    // Gradients, so that the transform and the upsampling matter; the
    // progressive file gives the same pixels as the baseline one.
    Bytes rgb(std::size_t{W} * H * 3);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            // Each channel runs from 0 to exactly 255: the divisors are the largest values of x
            // (319), y (199) and x + y (518).
            std::uint8_t* p = &rgb[(y * W + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / (W - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (H - 1));
            p[2] = static_cast<std::uint8_t>((x + y) * 255 / (W + H - 2));
        }
    std::string error;
    const decode::Shown baseline =
        shown_of(testing_support::jpeg_file({int(W), int(H), 3, rgb, 95}), error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(baseline.indexed);
    ASSERT_EQ(baseline.rgba.size(), std::size_t{W} * H * 4);
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t{W} * H; ++i) {
        // JPEG is lossy, so the worst difference over the three channels is held to a limit
        // instead of asking for equality. The casts to int keep the subtraction signed.
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(baseline.rgba[i * 4 + c]) - int(rgb[i * 3 + c])));
        ASSERT_EQ(baseline.rgba[i * 4 + 3], 255);
    }
    EXPECT_LE(worst, 12);
    JpegShape progressive{int(W), int(H), 3, rgb, 95};
    progressive.progressive = true;
    const decode::Shown again = shown_of(testing_support::jpeg_file(progressive), error);
    ASSERT_EQ(error, "");
    // Exact equality is right here: both files are made from the same samples and settings, and
    // progressive coding changes the order in which coefficients are stored, not their values.
    EXPECT_EQ(again.rgba, baseline.rgba);
}

// `jpeg` with an APP1 EXIF segment right after its SOI whose IFD0 holds
// one entry, Orientation = `orientation`, in the byte order `order` ("MM"
// or "II").
Bytes with_orientation(const Bytes& jpeg, int orientation, const char* order) {
    const bool big = order[0] == 'M';
    Bytes tiff(order, order + 2);
    const auto u16 = [&](unsigned v) {
        tiff.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
        tiff.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        if (big) u16(v >> 16);
        u16(v & 0xFFFF);
        if (!big) u16(v >> 16);
    };
    u16(42);
    u32(8);
    u16(1);       // one entry
    u16(0x0112);  // Orientation
    u16(3);       // SHORT
    u32(1);
    u16(static_cast<unsigned>(orientation));
    u16(0);
    u32(0);  // no next IFD
    Bytes app1 = {0xFF, 0xE1, 0, 0};
    app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    put_big_endian(&app1[2], static_cast<std::uint32_t>(app1.size() - 2), 2);
    Bytes out;  // reserved first, as with_idat's says
    out.reserve(jpeg.size() + app1.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(LogoFiles, AJpegIsShownUprightAsItsExifOrientationSays) {
    // 64 x 32, its left half light and its right half dark; each
    // orientation says where that left half is shown. A phone's photo tagged
    // 6 was stored on its side before.
    constexpr int w = 64, h = 32;
    Bytes grey(std::size_t{w} * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[std::size_t(y) * w + x] = x < w / 2 ? (y < h / 2 ? 0xF0 : 0xB0) : 0x10;
    const Bytes jpeg = testing_support::jpeg_file({w, h, 1, grey, 95});
    // Where the stored top-left quarter (the lightest) is shown.
    enum Corner { top_left, top_right, bottom_left, bottom_right };
    const struct {
        int orientation;
        bool turned;
        Corner lightest;
    } cases[] = {
        {1, false, top_left},    {2, false, top_right},  {3, false, bottom_right},
        {4, false, bottom_left}, {5, true, top_left},    {6, true, top_right},
        {7, true, bottom_right}, {8, true, bottom_left}, {9, false, top_left},  // no such: as 1
    };
    for (const auto& c : cases)
        for (const char* order : {"MM", "II"}) {
            SCOPED_TRACE(std::to_string(c.orientation) + " " + order);
            const Bytes file = with_orientation(jpeg, c.orientation, order);
            std::uint32_t sw = 0, sh = 0;
            ASSERT_EQ(decode::read_size(file, decode::Format::jpeg, sw, sh), "");
            std::string error;
            const decode::Shown shown = shown_of(file, error);
            ASSERT_EQ(error, "");
            const std::uint32_t ow = c.turned ? h : w, oh = c.turned ? w : h;
            EXPECT_EQ(sw, ow);
            EXPECT_EQ(sh, oh);
            ASSERT_EQ(shown.width, ow);
            ASSERT_EQ(shown.height, oh);
            const auto grey_at = [&](std::uint32_t x, std::uint32_t y) {
                return shown.rgba[(std::size_t{y} * ow + x) * 4];
            };
            const std::uint32_t left = 2, right = ow - 3, top = 2, bottom = oh - 3;
            const std::uint32_t x =
                c.lightest == top_left || c.lightest == bottom_left ? left : right;
            const std::uint32_t y =
                c.lightest == top_left || c.lightest == top_right ? top : bottom;
            EXPECT_GT(grey_at(x, y), 0xE0);
        }
}

TEST(LogoFiles, AJpegMissingOnlyItsEoiIsWholeAndOneCutBetweenScansIsNot) {
    const Bytes grey(std::size_t{W} * H, 0x60);
    const Bytes baseline = testing_support::jpeg_file({int(W), int(H), 1, grey});
    ASSERT_EQ(baseline[baseline.size() - 2], 0xFF);
    ASSERT_EQ(baseline[baseline.size() - 1], 0xD9);
    std::string error;
    const decode::Shown whole = shown_of(baseline, error);
    ASSERT_EQ(error, "");
    const decode::Shown without_eoi = shown_of(Bytes(baseline.begin(), baseline.end() - 2), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(without_eoi.rgba, whole.rgba);

    // A progressive file cut after a whole scan: libjpeg ends it there, at
    // the picture's first pass.
    JpegShape progressive{int(W), int(H), 1, grey};
    progressive.progressive = true;
    const Bytes scans = testing_support::jpeg_file(progressive);
    std::size_t second_sos = 0;
    for (std::size_t i = 2, seen = 0; i + 1 < scans.size(); ++i)
        if (scans[i] == 0xFF && scans[i + 1] == 0xDA && ++seen == 2) {
            second_sos = i;
            break;
        }
    ASSERT_GT(second_sos, 0u);
    shown_of(Bytes(scans.begin(), scans.begin() + static_cast<long>(second_sos)), error);
    EXPECT_EQ(error, "the JPEG is damaged or cut short (Premature end of JPEG file)");
}

TEST(LogoFiles, ADamagedFileSaysWhatItIsAndWhyItCannotBeRead) {
    // Before, every one of these but the PNGs was "neither a PNG nor an IFF
    // file", on the page as in intro-make.
    const Bytes png = bytes(rgb_png(int(W), int(H), [](int x, int y) { return uint32_t(x * y); }));
    const Bytes jpeg = testing_support::jpeg_file({int(W), int(H), 1, Bytes(W * H, 0x60)});
    const Bytes gif =
        testing_support::gif_file(one_frame_gif(W, H, colours_of({0, 0xFFFFFF}), Bytes(W * H, 1)));
    JpegShape scans{int(W), int(H), 1, Bytes(W * H, 0x60)};
    scans.every_scan = true;
    Bytes bmp = bytes("BM");
    bmp.resize(54, 0);
    const struct {
        const char* name;
        Bytes file;
        std::string message;  // what follows "NAME: "
    } cases[] = {
        {"cut.png", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
         "the PNG is damaged or cut short (the file ends early)"},
        {"crc.png", with_bad_crc(png, "IDAT"), "the PNG is damaged or cut short (IDAT: CRC error)"},
        {"flipped.png",
         with_idat(png,
                   [](Bytes z) {
                       z[2] |= 0x06;  // the first block's type: reserved
                       return z;
                   }),
         "the PNG is damaged or cut short (its image data does not inflate)"},
        {"raw-deflate.png",
         with_idat(png, [](Bytes z) { return Bytes(z.begin() + 2, z.end() - 4); }),
         "the PNG is damaged or cut short (its image data does not inflate)"},
        {"half-rows.png", with_idat(png, [](Bytes z) { return reflated(z, (W * 3 + 1) * H / 2); }),
         "the PNG is damaged or cut short (its image data ends before its last row)"},
        {"no-ihdr.png", Bytes(png.begin(), png.begin() + 12),
         "the PNG is damaged or cut short (it does not begin with its IHDR chunk)"},
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3)),
         "the JPEG is damaged or cut short (Premature end of JPEG file)"},
        {"scans.jpg", testing_support::jpeg_file(scans),
         "the JPEG is damaged or cut short (more than 256 scans)"},
        {"cut.gif", Bytes(gif.begin(), gif.begin() + static_cast<long>(gif.size() / 2)),
         "the GIF is damaged or cut short (Failed to read from given file)"},
        {"short.gif", bytes("GIF89a..."),
         "the GIF is damaged or cut short (it ends inside its header)"},
        {"l.bmp", bmp, "a BMP picture, which intro-make does not read; save it as a PNG"},
        {"notes.png", bytes("just some text\n"),
         "not a picture intro-make reads (a PNG, GIF, JPEG or IFF file)"},
    };
    for (const auto& c : cases) {
        maker::Logo logo;
        EXPECT_EQ(maker::read_logo(c.name, c.file, logo), std::string(c.name) + ": " + c.message)
            << c.name;
    }
}

TEST(LogoFiles, APngBombIsReadToItsLastRowAndNoFurther) {
    // Rows, then 256 MiB more of zeros in the same stream, in 263 KB: the
    // picture is its rows. (bench/decode_bench.cpp times one of 16 GiB.)
    Bytes rgb(std::size_t{W} * H * 3);
    // The bytes vary along the picture, so rows that were lost or shifted would not match below.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i * 7 / 3);
    const Bytes bomb = testing_support::png_bomb(W, H, rgb, 256);
    EXPECT_LT(bomb.size(), 300'000u);
    std::string error;
    const decode::Shown shown = shown_of(bomb, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(shown.rgba.size(), std::size_t{W} * H * 4);
    // Compares three colour bytes a pixel, stepping by four in the RGBA result and by three in the
    // source; the alpha is left out.
    for (std::size_t i = 0; i < std::size_t{W} * H; ++i)
        ASSERT_EQ(std::memcmp(&shown.rgba[i * 4], &rgb[i * 3], 3), 0) << "pixel " << i;
}

// Two-colour art as paint programs draw it, every pixel 0 or 1.
std::uint8_t noise_at(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<std::uint8_t>(h >> 31);
}
std::uint8_t checker_at(int x, int y) {
    return static_cast<std::uint8_t>((x + y) % 2);
}
std::uint8_t columns_at(int x, int) {
    return static_cast<std::uint8_t>(x % 2);
}

Bytes indexes_of(std::uint8_t (*at)(int, int)) {
    Bytes out(std::size_t{W} * H);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            out[y * W + x] = at(int(x), int(y));
    return out;
}

Bytes rgb_art(std::uint8_t (*at)(int, int)) {
    return bytes(rgb_png(
        int(W), int(H), [at](int x, int y) { return at(x, y) ? 0xFFFFFFu : 0u; }, false));
}

TEST(LogoFiles, FineArtTooDetailedAsItIsIsFittedAndStaysItsPattern) {
    // Before, each of these was refused ("picture is 69,808 bytes; room for
    // 55,471") while the same pixels as RGB were fitted, to one colour a row.
    const Bytes two = colours_of({0x000000, 0xFFFFFF});
    const auto palette_art = [&](std::uint8_t (*at)(int, int)) {
        PngShape shape = palette_png(two);
        shape.samples = indexes_of(at);
        return shape;
    };
    PngShape one_bit = palette_art(noise_at);
    one_bit.bit_depth = 1;
    one_bit.interlaced = true;
    one_bit.samples.assign(W / 8 * H, 0);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            one_bit.samples[(y * W + x) / 8] |=
                static_cast<std::uint8_t>(noise_at(int(x), int(y)) << (7 - x % 8));
    PngShape with_trns = palette_art(noise_at);
    with_trns.trns = Bytes{255, 254};
    PngShape with_gamma = palette_art(checker_at);
    with_gamma.gamma = 1.0;
    iff::Picture iff_art;
    iff_art.width = W;
    iff_art.height = H;
    iff_art.pixels = indexes_of(noise_at);
    std::memcpy(iff_art.cmap.data(), two.data(), two.size());
    const struct {
        const char* name;
        Bytes file;
        std::uint8_t (*at)(int, int);
        bool palette = true;  // else an ordinary picture, fitted as always
    } cases[] = {
        {"noise_pal.png", testing_support::png_file(palette_art(noise_at)), noise_at},
        {"noise-rgb.png", rgb_art(noise_at), noise_at, false},
        {"checker-rgb.png", rgb_art(checker_at), checker_at, false},
        {"columns-rgb.png", rgb_art(columns_at), columns_at, false},
        {"checker.png", testing_support::png_file(palette_art(checker_at)), checker_at},
        {"one-bit-interlaced.png", testing_support::png_file(one_bit), noise_at},
        {"columns.gif",
         testing_support::gif_file(one_frame_gif(
             W, H, colours_of({0, 0xFFFFFF, 0xFF0000, 0x0000FF}), indexes_of(columns_at))),
         columns_at},
        {"trns.png", testing_support::png_file(with_trns), noise_at},
        {"gamma.png", testing_support::png_file(with_gamma), checker_at},
        {"noise.iff", iff::build(iff_art), noise_at},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const fs::path in = s.write(c.name, text(c.file));
        const ToolRun r = intro_make({"-o", s.path("OUT.EXE").string(), "--logo", in.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(
            r.err.find(" bytes as it is, so its colours were chosen anew") != std::string::npos,
            c.palette)
            << r.err;
        EXPECT_EQ(r.err.find("each row into one colour"), std::string::npos) << r.err;
        exe::Exe exe;
        ASSERT_EQ(exe::read_exe(bytes(read(s.path("OUT.EXE"))), "OUT.EXE", exe), "");
        const iff::ReadResult back = iff::read(exe.stored.picture);
        ASSERT_TRUE(back.ok) << back.error;
        // The pattern on the grid the note names: every square one colour,
        // and a regular pattern the same pattern of squares, not one colour.
        int side = 1;
        if (const std::size_t at = r.err.find("squares of "); at != std::string::npos)
            side = std::stoi(r.err.substr(at + 11));
        const auto light = [&](std::uint32_t x, std::uint32_t y) {
            return back.picture.cmap[back.picture.pixels[y * W + x] * 3u + 1] > 100;
        };
        std::size_t wrong = 0, rows_of_one = 0;
        for (std::uint32_t y = 0; y < H; ++y) {
            std::size_t lights = 0;
            for (std::uint32_t x = 0; x < W; ++x) {
                lights += light(x, y);
                wrong += light(x, y) != light(x - x % side, y - y % side);
                if (c.at != noise_at)
                    wrong += light(x, y) != (c.at(int(x) / side, int(y) / side) == 1);
            }
            rows_of_one += lights == 0 || lights == W;
        }
        EXPECT_EQ(rows_of_one, 0u);
        EXPECT_EQ(wrong, 0u) << "squares of " << side;
    }
}

TEST(LogoFiles, AGifOfMillionsOfClearCodesIsItsPictureAtOnce) {
    // 3 million clear codes in a row (3.4 MB) before the picture: giflib
    // took a second over them; runs of them are cut to one before it reads
    // the frame, and the picture is the one without them. (decode_bench
    // times one of 14.7 MB.)
    Bytes pixels(std::size_t{W} * H);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    std::string error;
    const decode::Shown plain =
        shown_of(testing_support::gif_clear_bomb(int(W), int(H), pixels, 0), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(plain.picture.pixels, pixels);
    const Bytes bomb = testing_support::gif_clear_bomb(int(W), int(H), pixels, 3'000'000);
    EXPECT_GT(bomb.size(), 3'000'000u);
    const decode::Shown shown = shown_of(bomb, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(shown.picture.pixels, pixels);
    // Cut short inside its clear codes: as any cut GIF.
    shown_of(Bytes(bomb.begin(), bomb.begin() + 2'000'000), error);
    EXPECT_EQ(error, "the GIF is damaged or cut short (Failed to read from given file)");
}

TEST(LogoFiles, APictureOfAnotherSizeIsScaledToTheScreenAsAsked) {
    // Before, "the picture is 720 x 477; the intro shows 320 x 200". A photo
    // of that size in three bands, red, green, blue, with a white column at
    // each edge: the 4:3 screen takes 636 of its 720 columns.
    const auto band = [](int x, int) -> std::uint32_t {
        if (x < 20 || x >= 700) return 0xFFFFFF;
        return x < 240 ? 0xFF0000 : x < 480 ? 0x00FF00 : 0x0000FF;
    };
    struct Case {
        std::vector<std::string> args;
        std::string note;
        // What the stored picture shows at these columns of its middle row, and at its top row.
        std::uint32_t left, middle, right, top_middle;
    };
    const Case cases[] = {
        {{},
         "scaled from 720 x 477 to 320 x 200, cut to its 636 x 477 at (42, 0)",
         0xFF0000,
         0x00FF00,
         0x0000FF,
         0x00FF00},
        {{"--crop", "0"},
         "scaled from 720 x 477 to 320 x 200, cut to its 636 x 477 at (0, 0)",
         0xFFFFFF,
         0x00FF00,
         0x0000FF,
         0x00FF00},
        {{"--fit", "cover", "--crop", "100"},
         "scaled from 720 x 477 to 320 x 200, cut to its 636 x 477 at (84, 0)",
         0xFF0000,
         0x00FF00,
         0xFFFFFF,
         0x00FF00},
        {{"--fit", "pad"},
         "scaled from 720 x 477 to 320 x 177 on black bars",
         0xFFFFFF,
         0x00FF00,
         0xFFFFFF,
         0x000000},
        {{"--fit", "stretch"},
         "stretched from 720 x 477 to 320 x 200",
         0xFFFFFF,
         0x00FF00,
         0xFFFFFF,
         0x00FF00},
    };
    Scratch s;
    const fs::path photo = s.write("photo.png", rgb_png(720, 477, band, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-o", s.path("PHOTO.EXE").string(), "--logo",
                                         photo.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = intro_make(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.rfind("intro-make: " + photo.string() + ": " + c.note, 0), 0u) << r.err;
        exe::Exe exe;
        ASSERT_EQ(exe::read_exe(bytes(read(s.path("PHOTO.EXE"))), "PHOTO.EXE", exe), "");
        const iff::ReadResult back = iff::read(exe.stored.picture);
        ASSERT_TRUE(back.ok) << back.error;
        const auto shown = [&](int x, int y) {
            const std::uint8_t* rgb = &back.picture.cmap[back.picture.pixels[y * W + x] * 3u];
            // Each component to the nearer end: the quantizer's colours are close.
            std::uint32_t colour = 0;
            for (int i = 0; i < 3; ++i)
                colour = colour << 8 | (rgb[i] >= 128 ? 0xFF : 0);
            return colour;
        };
        EXPECT_EQ(shown(1, 100), c.left);
        EXPECT_EQ(shown(160, 100), c.middle);
        EXPECT_EQ(shown(318, 100), c.right);
        EXPECT_EQ(shown(160, 0), c.top_middle);
    }
    // And the made EXE plays.
    std::string console;
    long frames = 0;
    EXPECT_EQ(
        play_exe(
            s.path("PHOTO.EXE").string(), 20, [&](long, const uint8_t*) { ++frames; }, console),
        "");
    EXPECT_GT(frames, 0);
}

TEST(LogoFiles, APictureOfTheIntrosShapeLargerIsScaledWhole) {
    // 640 x 400 drawn for the intro's pixels: every 2 x 2 square one pixel.
    const auto art = [](int x, int y) -> std::uint32_t {
        return ((x / 2 + y / 2) % 2) ? 0xFFFFFFu : 0u;
    };
    Scratch s;
    const fs::path big = s.write("big.png", rgb_png(640, 400, art, false));
    const ToolRun r = intro_make({"-o", s.path("BIG.EXE").string(), "--logo", big.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.err.rfind("intro-make: " + big.string() + ": scaled from 640 x 400 to 320 x 200", 0), 0u)
        << r.err;
    const fs::path small = s.write(
        "small.png", rgb_png(
                         int(W), int(H), [&](int x, int y) { return art(2 * x, 2 * y); }, false));
    ASSERT_EQ(intro_make({"-o", s.path("SMALL.EXE").string(), "--logo", small.string()}).code, 0);
    exe::Exe a, b;
    ASSERT_EQ(exe::read_exe(bytes(read(s.path("BIG.EXE"))), "BIG.EXE", a), "");
    ASSERT_EQ(exe::read_exe(bytes(read(s.path("SMALL.EXE"))), "SMALL.EXE", b), "");
    EXPECT_EQ(iff::read(a.stored.picture).picture.pixels,
              iff::read(b.stored.picture).picture.pixels);
}

TEST(LogoFiles, IntroMakeTakesAGifAsThePngOfTheSamePaletteAndAJpeg) {
    // The stock logo as intro-make extract writes it, and as a GIF of its
    // pixels and palette: the same EXE.
    std::ifstream in(INTRO_SOURCE_DIR "/resources/logo.png", std::ios::binary);
    const Bytes logo_png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const png::PngResult stock = png::decode_png(logo_png);
    ASSERT_TRUE(stock.ok) << stock.error;
    const Bytes gif = testing_support::gif_file(one_frame_gif(
        W, H, Bytes(stock.picture.cmap.begin(), stock.picture.cmap.end()), stock.picture.pixels));
    Scratch s;
    const fs::path png_path = s.write("logo.png", text(logo_png));
    const fs::path gif_path = s.write("logo.gif", text(gif));
    const fs::path jpeg_path = s.write(
        "logo.jpg", text(testing_support::jpeg_file({int(W), int(H), 1, Bytes(W * H, 0x60)})));
    for (const auto& [out, logo] :
         {std::pair{"PNG.EXE", png_path}, {"GIF.EXE", gif_path}, {"JPEG.EXE", jpeg_path}}) {
        const ToolRun r = intro_make({"-o", s.path(out).string(), "--logo", logo.string()});
        ASSERT_EQ(r.code, 0) << logo << ": " << r.err;
    }
    EXPECT_EQ(read(s.path("GIF.EXE")), read(s.path("PNG.EXE")));
}

}  // namespace
