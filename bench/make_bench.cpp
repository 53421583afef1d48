// intro-make's work for an ordinary picture: a truecolour 320 x 200 PNG
// read, reduced to the intro's colours, stored as IFF, and the EXE written
// anew around it in memory (the file writes aside). The goal is well under
// 100 ms.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/exe/exe.h"
#include "lib/maker/maker.h"

namespace {

namespace fs = std::filesystem;

// A picture in far more than 248 colours: gradients in every hue and a disc;
// with `noise`, fine grain as a photograph has, which packs so badly that
// the reduction must step down to fit the segment.
std::vector<uint8_t> photo_png(bool noise) {
    std::vector<uint8_t> rgb(320 * 200 * 3);
    uint32_t seed = 7;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = noise ? static_cast<int>(seed >> 28) - 8 : 0;
            const int dx = x - 200, dy = y - 80;
            uint8_t* p = &rgb[(y * 320 + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / 319 + grain, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / 199 + grain, 0, 255));
            p[2] = static_cast<uint8_t>(dx * dx + dy * dy < 2500 ? 40 : 255 - (x + y) * 255 / 518);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 200;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

void BM_MakeWithTruecolourLogo(benchmark::State& state) {
    std::ifstream in(INTRO_EXE_FILE, std::ios::binary);
    const make::Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    make::Exe exe;
    if (std::string e = make::read_exe(file, INTRO_EXE_FILE, exe); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    const fs::path logo =
        fs::temp_directory_path() / ("intro-make-bench-" + std::to_string(::getpid()) + ".png");
    const std::vector<uint8_t> png = photo_png(state.range(0) != 0);
    std::ofstream(logo, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    make::Inputs inputs;
    inputs.logo = logo.string();
    inputs.panel_colour = make::Rgb{0x20, 0x30, 0x40};
    for (auto _ : state) {
        make::Stored stored;
        make::Bytes made;
        std::string e = make::make_stored(inputs, &exe.stored, stored, make::resource_room(exe));
        if (e.empty()) e = make::rebuild_exe(exe, stored, made);
        if (!e.empty()) {
            state.SkipWithError(e.c_str());
            break;
        }
        benchmark::DoNotOptimize(made.data());
    }
    fs::remove(logo);
}
// 0: a logo of clean gradients; 1: a grainy photograph.
BENCHMARK(BM_MakeWithTruecolourLogo)
    ->ArgName("grain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
