// The logo reader on a PNG decompression bomb: a 320 x 200 picture in a file
// just under the 16 MiB intro-make reads, whose zlib stream runs on for
// nearly 16 GiB of zeros after the image rows. The reader stops inflating
// after the last row: the goal is well under a second of CPU (it took 46 s
// when the reader inflated the stream to its end), against the same
// picture without the tail.
//
// And on a GIF of the same size whose LZW data is millions of clear codes
// before the picture: giflib empties its table at each (0.36 us), which
// took 4.75 s for 14.7 MB; the reader cuts each run of them to one first.
// The goal is again well under a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lib/bytes/bytes.h"
#include "lib/io/output_file.h"
#include "lib/maker/logo.h"
#include "tests/support/picture_files.h"

namespace {

using Bytes = bytes::Bytes;

constexpr std::uint32_t width = 320, height = 200;

struct Bomb {
    Bytes file;
    std::uint64_t inflated = 0;  // bytes the stream holds (a GIF: its clear codes)
};

// The picture (a gradient) with as many MiB of zeros after its rows as fit
// in `max_bytes` (none with 0). Every MiB of zeros adds the same bytes to
// the file, so two small bombs tell how many fit.
Bomb png_with_tail(std::size_t max_bytes) {
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                   static_cast<std::uint8_t>(x ^ y)});
    const std::size_t bare = testing_support::png_bomb(width, height, rgb, 0).size();
    const std::size_t per_mib = testing_support::png_bomb(width, height, rgb, 1).size() - bare;
    const std::uint32_t tail =
        max_bytes > bare ? static_cast<std::uint32_t>((max_bytes - bare) / per_mib) : 0;
    Bomb bomb;
    bomb.file = testing_support::png_bomb(width, height, rgb, tail);
    bomb.inflated = std::uint64_t{height} * (width * 3 + 1) + (std::uint64_t{tail} << 20);
    return bomb;
}

void read(benchmark::State& state, const Bomb& bomb, const char* name = "bomb.png") {
    for (auto _ : state) {
        maker::Logo logo;
        if (std::string e = maker::read_logo(name, bomb.file, logo); !e.empty()) {
            state.SkipWithError(e.c_str());
            break;
        }
        benchmark::DoNotOptimize(logo.ordinary.get());
    }
    state.counters["file_MiB"] = static_cast<double>(bomb.file.size()) / (1 << 20);
}

void BM_ReadPngLogo(benchmark::State& state) {
    static const Bomb plain = png_with_tail(0);
    read(state, plain);
    state.counters["stream_GiB"] = static_cast<double>(plain.inflated) / (1u << 30);
}
BENCHMARK(BM_ReadPngLogo)->Unit(benchmark::kMillisecond);

void BM_ReadPngBomb(benchmark::State& state) {
    static const Bomb bomb = png_with_tail(io::max_input_bytes);
    read(state, bomb);
    state.counters["stream_GiB"] = static_cast<double>(bomb.inflated) / (1u << 30);
}
BENCHMARK(BM_ReadPngBomb)->Unit(benchmark::kMillisecond);

// The picture after as many 9-bit clear codes as fit in `max_bytes`.
Bomb gif_with_clears(std::size_t max_bytes) {
    Bytes pixels(std::size_t{width} * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 251);
    const std::size_t bare = testing_support::gif_clear_bomb(width, height, pixels, 0).size();
    // Nine bits a code, and a byte of sub-block length every 255.
    const std::uint64_t clears = max_bytes > bare ? (max_bytes - bare) * 255 / 256 * 8 / 9 : 0;
    Bomb bomb;
    bomb.file = testing_support::gif_clear_bomb(width, height, pixels, clears);
    bomb.inflated = clears;
    return bomb;
}

void BM_ReadGifClearCodes(benchmark::State& state) {
    static const Bomb bomb = gif_with_clears(io::max_input_bytes - 1024);
    read(state, bomb, "bomb.gif");
    state.counters["clear_codes_M"] = static_cast<double>(bomb.inflated) / 1e6;
}
BENCHMARK(BM_ReadGifClearCodes)->Unit(benchmark::kMillisecond);

void BM_ReadGifLogo(benchmark::State& state) {
    static const Bomb plain = gif_with_clears(0);
    read(state, plain, "plain.gif");
}
BENCHMARK(BM_ReadGifLogo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
