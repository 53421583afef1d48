// lib/png: the one PNG writer and reader, round trips and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/iff/iff.h"
#include "lib/png/png_io.h"
#include "tests/iff/pictures.h"

namespace {

using iff::Bytes;
using iff_test::all_colours;
using iff_test::be32;
using iff_test::png_chunk;
using iff_test::png_of;

TEST(Png, EncodesAndDecodesPixelsAndAll256Entries) {
    const iff::Picture pic = all_colours();
    const png::PngResult back = png::decode_png(png_of(pic));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.palette_entries, 256);
    EXPECT_EQ(back.picture, pic);
    EXPECT_EQ(png_of(pic), png_of(pic));  // no time stamp or other varying bytes
}

// The chunk types of a PNG file, in order.
std::vector<std::string> png_chunks(const Bytes& png) {
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32(png, at))
        types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    return types;
}

// Every way the one writer deflates gives a file that reads back as the
// picture, with nothing in it but the picture's chunks.
TEST(Png, EveryDeflateReadsBack) {
    struct Case {
        const char* name;
        png::PngDeflate deflate;
        std::vector<std::string> chunks;  // empty: libpng's IDAT split, not checked
    };
    const Case cases[] = {
        {"libpng's default", {}, {}},
        {"level 3", {3, false}, {}},
        {"one stored chunk", {0, true}, {"IHDR", "PLTE", "IDAT", "IEND"}},
        {"one deflated chunk", {9, true}, {"IHDR", "PLTE", "IDAT", "IEND"}},
    };
    const iff::Picture pic = all_colours();
    png::PngImage image;
    image.width = static_cast<std::uint32_t>(pic.width);
    image.height = static_cast<std::uint32_t>(pic.height);
    image.palette = pic.cmap;
    image.pixels = pic.pixels;
    for (const Case& c : cases) {
        Bytes png;
        ASSERT_EQ(png::write_png(image, c.deflate, png), "") << c.name;
        const png::PngResult back = png::decode_png(png);
        ASSERT_TRUE(back.ok) << c.name << ": " << back.error;
        EXPECT_EQ(back.picture, pic) << c.name;
        const std::vector<std::string> chunks = png_chunks(png);
        EXPECT_EQ(chunks.front(), "IHDR") << c.name;
        EXPECT_EQ(chunks.back(), "IEND") << c.name;
        for (const std::string& type : chunks)
            EXPECT_TRUE(type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND")
                << c.name << ": " << type;
        if (!c.chunks.empty()) {
            EXPECT_EQ(chunks, c.chunks) << c.name;
        }
    }
}

TEST(Png, RefusesWhatIsNotAPalettePng) {
    EXPECT_EQ(png::decode_png(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}).error,
              "not a PNG file");
    Bytes png = png_of(all_colours());
    png.resize(png.size() / 2);
    const png::PngResult cut = png::decode_png(png);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error.rfind("bad PNG: ", 0), 0u) << cut.error;
}

// Chunks a paint program adds (text, a compressed profile, transparency)
// are skipped: the picture reads the same, whatever they hold.
TEST(Png, AncillaryChunksLeaveThePictureAlone) {
    const iff::Picture pic = all_colours();
    const Bytes plain = png_of(pic);
    Bytes busy(plain.begin(), plain.begin() + 33);  // signature and IHDR
    for (const Bytes& c : {png_chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}),
                           png_chunk("zTXt", {'x', 0, 0, 0xDE, 0xAD}),  // not even zlib
                           png_chunk("iCCP", {'p', 0, 0, 1, 2, 3}), png_chunk("gAMA", {0, 1})})
        busy.insert(busy.end(), c.begin(), c.end());
    busy.insert(busy.end(), plain.begin() + 33, plain.end());
    const png::PngResult back = png::decode_png(busy);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.picture, pic);
}

}  // namespace
