// lib/gif's animated GIF, read back frame by frame by giflib (other code than
// the one that wrote it): pictures made to reach the writer's corners, each
// frame decoded exactly as given.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/gif/animation.h"

namespace {

using Picture = std::vector<uint32_t>;  // 0xFFRRGGBB

struct Decoded {
    std::string error;
    int width = 0, height = 0;
    int global_entries = 0;
    std::vector<Picture> frames;  // what a viewer shows after each
    std::vector<int> delays;      // hundredths
};

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(size_t(length), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
    return int(n);
}

Decoded decode(const std::vector<uint8_t>& bytes) {
    Decoded d;
    Reader reader{&bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(&reader, read_bytes, &code);
    if (gif == nullptr) {
        d.error = GifErrorString(code);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        d.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.global_entries = gif->SColorMap != nullptr ? gif->SColorMap->ColorCount : 0;
    Picture canvas(size_t(d.width) * d.height, 0xFF000000u);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const ColorMapObject* map =
            image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& at = image.ImageDesc;
        for (int y = 0; y < at.Height; ++y)
            for (int x = 0; x < at.Width; ++x) {
                const int p = image.RasterBits[y * at.Width + x];
                if (p == gcb.TransparentColor) continue;
                if (map == nullptr || p >= map->ColorCount) {
                    d.error = "an index past the colour table";
                    continue;
                }
                const GifColorType& c = map->Colors[p];
                canvas[size_t(at.Top + y) * d.width + at.Left + x] =
                    0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        d.frames.push_back(canvas);
        d.delays.push_back(gcb.DelayTime);
    }
    DGifCloseFile(gif, &code);
    return d;
}

// A repeatable noise, so that the pictures are the same in every run.
struct Noise {
    uint32_t state = 12345;
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

// The recorded frames 1, 3, 5, ... (the ones a GIF wants) through the census
// and the writer; the bytes.
std::vector<uint8_t> make(int width, int height, const std::vector<Picture>& frames,
                          bool census = true, int threads = 0) {
    gif::Census c(width, height);
    if (census)
        for (const Picture& f : frames)
            c.add(f.data());
    gif::MemorySink sink;
    gif::Animation a(width, height, {1796, 125875}, sink,
                     census ? c.colours() : std::vector<uint32_t>{});
    a.set_threads(threads);
    long k = 1;
    for (const Picture& f : frames) {
        EXPECT_TRUE(a.add(k, f.data())) << a.error();
        k += 2;
    }
    EXPECT_TRUE(a.finish(k - 2)) << a.error();
    return sink.bytes;
}

// Pictures that reach the writer's corners: noise of many colours, which
// fills the LZW dictionary many times over; parts of it changed, moved or
// kept, so that unchanged pixels become wildcards; frames that do not change;
// a colour the census never saw; fewer colours than a table's half.
std::vector<Picture> corners(int w, int h) {
    Noise noise;
    std::vector<uint32_t> palette;
    for (int i = 0; i < 250; ++i)
        palette.push_back(0xFF000000u | (noise.next() & 0xFFFFFF));
    std::vector<Picture> frames;
    Picture f(size_t(w) * h);
    for (uint32_t& p : f)
        p = palette[noise.next() % palette.size()];
    frames.push_back(f);
    for (int step = 0; step < 12; ++step) {
        // A band moves down a row; a block changes to few colours; a pixel
        // takes a colour the census has not seen in the last frames.
        for (int y = h - 1; y > 20; --y)
            std::memcpy(&f[size_t(y) * w], &f[size_t(y - 1) * w], w * sizeof(uint32_t));
        for (int y = 5; y < 15; ++y)
            for (int x = 10 + step; x < 60; ++x)
                f[size_t(y) * w + x] = palette[(x / 7 + step) % 3];
        if (step == 9) f[size_t(h / 2) * w + w / 2] = 0xFF123456u;
        frames.push_back(f);
        if (step % 4 == 3) frames.push_back(f);  // nothing changed
    }
    return frames;
}

TEST(GifAnimation, EveryFrameDecodesToThePictureGiven) {
    constexpr int w = 203, h = 117;  // odd sizes
    const std::vector<Picture> frames = corners(w, h);
    for (const bool census : {true, false}) {
        SCOPED_TRACE(census ? "with a census" : "without");
        const Decoded d = decode(make(w, h, frames, census));
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        ASSERT_EQ(d.frames.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_TRUE(d.frames[i] == frames[i]) << "frame " << i;
    }
}

// Pictures where the coder's strings run long and a pixel that did not
// change may continue a string either way: runs of one colour (each string
// the entry just added and one more pixel), stripes that move a pixel a
// frame (their unchanged pixels the colour of the changed ones beside them),
// two colours at random where either index of an unchanged pixel may go on
// (so that the search forks), and frames large enough to fill the
// dictionary with such strings.
TEST(GifAnimation, LongRunsAndUnchangedPixelsDecodeToThePictureGiven) {
    struct Case {
        const char* name;
        int w, h;
        uint32_t (*pixel)(int x, int y, int frame);
    };
    const Case cases[] = {
        {"one colour, then a few pixels of another", 97, 61,
         [](int x, int y, int f) -> uint32_t {
             return f > 0 && (x * 7 + y * 3 + f) % 41 == 0 ? 0xFF00FF00u : 0xFFFF0000u;
         }},
        {"stripes moving a pixel a frame", 160, 90,
         [](int x, int y, int f) -> uint32_t {
             return ((x + f) / 5 + y / 30) % 3 == 0 ? 0xFF0000FFu : 0xFFFFFFFFu;
         }},
        {"two colours, about half the pixels changing each frame", 120, 80,
         [](int x, int y, int f) -> uint32_t {
             const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^
                                uint32_t(f / 2 + (x + y) % 2) * 83492791u;
             return (h >> 7) % 2 ? 0xFF00FF00u : 0xFF800080u;
         }},
        {"a band of runs moving over a still picture", 320, 240,
         [](int x, int y, int f) -> uint32_t {
             if (y > 60 + 10 * f && y < 140 + 10 * f)
                 return ((x + 3 * f) / 9) % 2 ? 0xFF102030u : 0xFF405060u;
             return (x / 13 + y / 11) % 4 == 0 ? 0xFFA0A000u : 0xFF000000u + uint32_t(y % 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Picture> frames;
        for (int f = 0; f < 6; ++f) {
            Picture p(size_t(c.w) * c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    p[size_t(y) * c.w + x] = c.pixel(x, y, f);
            frames.push_back(p);
        }
        for (const bool census : {true, false}) {
            const Decoded d = decode(make(c.w, c.h, frames, census));
            ASSERT_EQ(d.error, "");
            ASSERT_EQ(d.frames.size(), frames.size());
            for (size_t i = 0; i < frames.size(); ++i)
                ASSERT_TRUE(d.frames[i] == frames[i])
                    << "frame " << i << (census ? "" : ", no census");
        }
    }
}

// A frame's candidate encodings run on threads on the host and on one in the
// browser's module: the bytes must not depend on how many there are, nor on
// which finishes first.
TEST(GifAnimation, TheBytesAreTheSameOnAnyNumberOfThreads) {
    constexpr int w = 203, h = 117;
    const std::vector<Picture> frames = corners(w, h);
    const std::vector<uint8_t> one = make(w, h, frames, true, 1);
    ASSERT_EQ(decode(one).error, "");
    for (const int threads : {2, 3, 8, 0}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(make(w, h, frames, true, threads) == one);
    }
}

// A picture of few colours has a global table no larger than they need.
TEST(GifAnimation, TheGlobalTableHoldsTheColoursTheCensusCounted) {
    constexpr int w = 40, h = 30;
    std::vector<Picture> frames;
    for (int i = 0; i < 4; ++i) {
        Picture f(size_t(w) * h, 0xFF000000u);
        for (int x = 0; x < w; ++x)
            f[size_t(i) * w + x] = i % 2 ? 0xFFFF0000u : 0xFF00FF00u;
        frames.push_back(f);
    }
    const Decoded d = decode(make(w, h, frames));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.global_entries, 4);  // three colours, in a power of two
    ASSERT_EQ(d.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(d.frames[i] == frames[i]) << "frame " << i;
}

// More than 256 colours in a frame: libimagequant's 255 and the transparent
// index; every pixel near its colour (a gradient of 4,096 in 255: within 16).
TEST(GifAnimation, AFrameOfMoreColoursIsReducedNearThem) {
    constexpr int w = 64, h = 64;
    Picture f(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[size_t(y) * w + x] =
                0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x40;
    Picture g = f;
    for (int x = 0; x < w; ++x)
        g[x] = 0xFFFFFFFFu;
    const Decoded d = decode(make(w, h, {f, g}));
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.frames.size(), 2u);
    for (size_t i = 0; i < f.size(); ++i)
        for (int shift : {16, 8, 0}) {
            const int a = (d.frames[1][i] >> shift) & 0xFF, b = (g[i] >> shift) & 0xFF;
            ASSERT_LE(std::abs(a - b), 16) << "pixel " << i;  // 4,096 colours in 255
        }
}

TEST(GifAnimation, NoFrameIsAFailureAndWritesNothing) {
    gif::MemorySink sink;
    gif::Animation a(10, 10, {1, 100}, sink);
    EXPECT_FALSE(a.finish(1));
    EXPECT_EQ(a.error(), "no frames");
    EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
